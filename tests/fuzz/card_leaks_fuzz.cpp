// The card-data property of tests/card_leaks.h on a fuzzer's choices: no output of the exchange,
// the check, the recording, its replay or its reader shows a card number's digits between its
// first 6 and its last 4.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "card_leaks.h"
#include "fuzz_check.h"

namespace {

// Each choice from the next two bytes; zeros once they run out.
class FromBytes final : public cardreader::leaks::Choices {
 public:
  FromBytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::size_t Below(std::size_t n) override {
    std::size_t value = 0;
    for (int i = 0; i < 2 && at_ < size_; ++i) value = value * 256 + data_[at_++];
    return value % n;
  }
  bool MayStopInNumber() const override { return false; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FromBytes choose(data, size);
  const std::string broken = cardreader::leaks::Check(choose);
  if (!broken.empty()) std::fprintf(stderr, "%s\n", broken.c_str());
  cardreader::fuzz::Check(broken.empty(), "no card number in the clear");
  return 0;
}
