#include "guarded_text.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include "card_number.h"
#include "hex.h"

namespace cardreader {

namespace {

// A member of a JSON line that holds bytes as pairs of hexadecimal digits (a recording's `hex`,
// the journal's `received_hex`): [begin, end) of its digits.
struct HexValue {
  std::size_t begin;
  std::size_t end;
};

std::vector<HexValue> HexValuesOf(std::string_view line) {
  static constexpr std::string_view kName = "hex\":\"";
  std::vector<HexValue> values;
  for (std::size_t at = line.find(kName); at != std::string_view::npos;
       at = line.find(kName, at + 1)) {
    const std::size_t begin = at + kName.size();
    std::size_t end = begin;
    while (end < line.size() && HexDigitValue(line[end]) >= 0) ++end;
    if (end < line.size() && line[end] == '"') values.push_back({begin, end});
  }
  return values;
}

// A JSON line concealed: its hexadecimal bytes are no text, and concealing their digits as text
// would change bytes at random, so the bytes they spell are concealed and spelled again; the rest
// of the line is concealed as text, with the hexadecimal digits standing as letters do there.
std::string ConcealedJsonLine(std::string_view line) {
  const std::vector<HexValue> values = HexValuesOf(line);
  std::string text(line);
  for (const HexValue& value : values) {
    std::fill(text.begin() + static_cast<std::ptrdiff_t>(value.begin),
              text.begin() + static_cast<std::ptrdiff_t>(value.end), 'x');
  }
  std::string out = ConcealCardNumbers(text, TextEnd::kWhole, Numbers::kPassingLuhn).text;
  for (const HexValue& value : values) {
    const std::string_view digits = line.substr(value.begin, value.end - value.begin);
    const std::optional<std::string> bytes = FromHex(digits);
    const std::string spelled =
        bytes ? Hex(ConcealCardNumbersByLine(*bytes, Numbers::kPassingLuhn, TextEnd::kWhole).text)
              : std::string(digits);
    out.replace(value.begin, spelled.size(), spelled);
  }
  return out;
}

std::string GuardedLine(std::string_view line, TextKind kind) {
  if (kind == TextKind::kPlain) return MaskCardNumbersIn(line, line, Numbers::kPassingLuhn);
  return ConcealedJsonLine(line);
}

}  // namespace

std::string GuardedText(std::string_view text, TextKind kind) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t lf = text.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf + 1;
    out += GuardedLine(text.substr(start, end - start), kind);
    start = end;
  }
  return out;
}

GuardedOutput::GuardedOutput(TextKind kind, Sink sink) : kind_(kind), sink_(std::move(sink)) {}

GuardedOutput::~GuardedOutput() { Flush(); }

void GuardedOutput::SetKind(TextKind kind) {
  const std::scoped_lock lock(mutex_);
  kind_ = kind;
}

bool GuardedOutput::Write(std::string_view text) {
  const std::scoped_lock lock(mutex_);
  const std::size_t lf = text.rfind('\n');
  if (lf == std::string_view::npos) {
    pending_.append(text);
    return true;
  }
  std::string lines = std::move(pending_);
  lines.append(text.substr(0, lf + 1));
  pending_.assign(text.substr(lf + 1));
  return sink_(GuardedText(lines, kind_));
}

bool GuardedOutput::Flush() {
  const std::scoped_lock lock(mutex_);
  if (pending_.empty()) return true;
  const std::string line = std::exchange(pending_, {});
  return sink_(GuardedText(line, kind_));
}

namespace {

bool WriteWithTheCLibrary(std::FILE* stream, std::string_view bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

std::atomic<StreamWriter> g_stream_writer{&WriteWithTheCLibrary};

}  // namespace

void UseStreamWriter(StreamWriter writer) { g_stream_writer = writer; }

GuardedOutput& StandardOutput() {
  static GuardedOutput output(TextKind::kPlain, [](std::string_view bytes) {
    return g_stream_writer.load()(stdout, bytes);
  });
  return output;
}

GuardedOutput& StandardError() {
  static GuardedOutput output(TextKind::kPlain, [](std::string_view bytes) {
    return g_stream_writer.load()(stderr, bytes);
  });
  return output;
}

}  // namespace cardreader
