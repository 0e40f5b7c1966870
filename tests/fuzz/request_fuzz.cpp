// The sale request for any typed amount: always one line of 7-bit ASCII that a strict JSON
// reader takes as exactly the five members, with the amount decoding back to the typed text
// (digits of other scripts as ASCII digits, other non-ASCII characters as '?').
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "exchange/sale_request.h"
#include "exchange/utf8.h"
#include "fuzz_check.h"

using namespace cardreader;

namespace {

// A strict reader for one JSON object whose members are all strings; false on anything else.
class ObjectReader {
 public:
  explicit ObjectReader(std::string_view text) : text_(text) {}

  // Appends the members in the order they stand, repeated names included. At least one is
  // required, so "{}" is refused, as is a comma before the closing brace. After false, `members`
  // may hold those read so far.
  bool Read(std::vector<std::pair<std::string, std::string>>& members) {
    SkipBlanks();
    if (!Take('{')) return false;
    do {
      std::pair<std::string, std::string> member;
      SkipBlanks();
      if (!String(member.first)) return false;
      SkipBlanks();
      if (!Take(':')) return false;
      SkipBlanks();
      if (!String(member.second)) return false;
      SkipBlanks();
      members.push_back(std::move(member));
    } while (Take(','));
    if (!Take('}')) return false;
    SkipBlanks();
    // Anything but blanks after the closing brace, such as a second object, makes the line
    // invalid.
    return at_ == text_.size();
  }

 private:
  // Moves on only when the character matches, so a failed try leaves the position for the next
  // one.
  bool Take(char c) {
    if (at_ < text_.size() && text_[at_] == c) return ++at_, true;
    return false;
  }
  void SkipBlanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t')) ++at_;
  }
  // Appends the decoded text to `out`, without its quotes. A raw control character, or a text that
  // ends before the closing quote, gives false.
  bool String(std::string& out) {
    if (!Take('"')) return false;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      // Only an unescaped quote gets here, because the branch for escapes below also consumes the
      // character after the backslash.
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return false;
      const char escaped = text_[at_++];
      if (escaped == '"' || escaped == '\\' || escaped == '/') {
        out += escaped;
      } else if (escaped == 'u' && at_ + 4 <= text_.size()) {
        const unsigned value =
            static_cast<unsigned>(std::stoul(std::string(text_.substr(at_, 4)), nullptr, 16));
        at_ += 4;
        AppendUtf8(out, value);
      } else {
        return false;
      }
    }
    return false;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

// Builds the amount without the request's own code, one output character for each decoded step; an
// invalid step gives '?' as well.
std::string ExpectedAmount(std::string_view typed) {
  std::string out;
  for (std::size_t at = 0; at < typed.size();) {
    const Utf8Step step = DecodeUtf8At(typed, at);
    at += step.length;
    const char32_t c = step.code_point;
    if (step.valid && c < 0x80) {
      out += static_cast<char>(c);
    } else if (step.valid && c >= 0x06F0 && c <= 0x06F9) {
      // The digit keeps its distance from its script's zero: U+06F5 is 5 above U+06F0 and becomes
      // '5'.
      out += static_cast<char>('0' + (c - 0x06F0));
    } else if (step.valid && c >= 0x0660 && c <= 0x0669) {
      out += static_cast<char>('0' + (c - 0x0660));
    } else {
      out += '?';
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string amount(reinterpret_cast<const char*>(data), size);
  const std::string line = SaleRequestLine(amount);
  for (char c : line) {
    // Tested on the raw line, since after decoding an escaped character could not be told from one
    // sent as it is. 0x7F counts as allowed.
    const auto byte = static_cast<unsigned char>(c);
    fuzz::Check(byte >= 0x20 && byte <= 0x7F, "7-bit ASCII without control characters");
  }

  std::vector<std::pair<std::string, std::string>> members;
  fuzz::Check(ObjectReader(line).Read(members), "one JSON object of string members");
  // Vectors compare by position and length, so a reordered, repeated or additional member fails
  // too.
  const std::vector<std::pair<std::string, std::string>> expected{
      {"ServiceCode", "1"},
      {"Amount", ExpectedAmount(amount)},
      {"PayerId", "108"},
      {"PcID", "1234"},
      {"MerchantMsg", ""}};
  fuzz::Check(members == expected, "exactly the five members, the amount as typed");
  return 0;
}
