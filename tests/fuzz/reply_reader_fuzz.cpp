// Any byte stream, cut into pieces at any points, through the line framer and the whole sale
// exchange: the framer gives exactly the lines a plain split gives, and the exchange always
// ends with a panel of valid text and no card number in the clear.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "exchange/card_number.h"
#include "exchange/line_framer.h"
#include "exchange/memory_panel.h"
#include "exchange/sale_exchange.h"
#include "fuzz_check.h"

using namespace cardreader;

namespace {

// The lines of `stream` as the rules state them, up to the first line that is too long.
std::vector<ReadResult> ReferenceLines(std::string_view stream) {
  std::vector<ReadResult> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t lf = stream.find('\n', start);
    const std::size_t held = (lf == std::string_view::npos ? stream.size() : lf) - start;
    if (held > kMaxLineBytes) {
      lines.push_back({ReadStatus::kTooLong, {}});
      return lines;
    }
    if (lf == std::string_view::npos) return lines;
    std::string_view line = stream.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back({ReadStatus::kLine, std::string(line)});
    start = lf + 1;
  }
}

// A connection that hands the exchange the framer's lines, the stream arriving in pieces.
class PiecesConnection final : public LineConnection {
 public:
  explicit PiecesConnection(std::deque<std::string> pieces) : pieces_(std::move(pieces)) {}
  bool Connect(std::string_view, std::uint16_t port) override { return port != 0; }
  bool WriteLine(std::string_view) override { return true; }

 private:
  ReadResult ReceiveLine() override {
    for (;;) {
      if (auto line = framer_.TakeLine()) return *line;
      if (pieces_.empty()) return {ReadStatus::kClosed, {}};
      framer_.Append(pieces_.front());
      pieces_.pop_front();
    }
  }

  std::deque<std::string> pieces_;
  LineFramer framer_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte sets the size of the pieces; the rest is the stream.
  std::size_t piece = 1 + data[0] % 64 * (data[0] > 200 ? 512 : 1);
  std::string stream(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 7 == 0) {
    // Now and then the last line is made as long as the line limit, give or take a byte, out
    // of its own bytes, with or without its line end. Only that line grows and it arrives in
    // large pieces, so these inputs cost about what the others do.
    const std::size_t lf = stream.rfind('\n');
    const std::size_t line_start = lf == std::string::npos ? 0 : lf + 1;
    const std::string tail = line_start < stream.size() ? stream.substr(line_start) : "x";
    const std::size_t length = kMaxLineBytes - 1 + data[0] % 3;
    while (stream.size() - line_start < length) stream += tail;
    stream.resize(line_start + length);
    if (data[0] % 2 != 0) stream += "\r\n";
    piece = std::max<std::size_t>(piece, 4096);
  }
  std::deque<std::string> pieces;
  for (std::size_t at = 0; at < stream.size(); at += piece)
    pieces.push_back(stream.substr(at, piece));

  LineFramer framer;
  std::vector<ReadResult> framed;
  for (const std::string& p : pieces) {
    framer.Append(p);
    fuzz::Check(framer.Pending() <= kMaxLineBytes + piece, "the framer holds about one line");
    while (auto line = framer.TakeLine()) {
      framed.push_back(*line);
      if (line->status == ReadStatus::kTooLong) break;  // the stream is unusable from here
    }
    if (!framed.empty() && framed.back().status == ReadStatus::kTooLong) break;
  }
  const std::vector<ReadResult> reference = ReferenceLines(stream);
  fuzz::Check(framed.size() == reference.size(), "as many lines as a plain split");
  for (std::size_t i = 0; i < framed.size(); ++i) {
    fuzz::Check(framed[i].status == reference[i].status && framed[i].bytes == reference[i].bytes,
                "the same lines as a plain split");
  }

  MemoryPanel panel;
  PiecesConnection connection(std::move(pieces));
  RunSaleExchange(panel, connection);
  for (Field field : kReplyFields) fuzz::Check(fuzz::IsValidUtf8(panel.Text(field)), "valid text");
  const std::string pan = panel.Text(Field::txtPAN);
  fuzz::Check(MaskCardNumbers(pan) == pan, "no card number in the clear");
  return 0;
}
