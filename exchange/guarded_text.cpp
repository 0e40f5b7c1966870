#include "guarded_text.h"

#include <utility>

#include "card_number.h"

namespace cardreader {

namespace {

std::string GuardedLine(std::string_view line, TextKind kind) {
  if (kind == TextKind::kPlain) return MaskCardNumbersIn(line, line, Numbers::kPassingLuhn);
  int concealed = 0;
  return ConcealCardNumbers(line, concealed, TextEnd::kWhole, Numbers::kPassingLuhn);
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

bool WriteToStream(std::FILE* stream, std::string_view bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

GuardedOutput& StandardOutput() {
  static GuardedOutput output(TextKind::kPlain,
                              [](std::string_view bytes) { return WriteToStream(stdout, bytes); });
  return output;
}

GuardedOutput& StandardError() {
  static GuardedOutput output(TextKind::kPlain,
                              [](std::string_view bytes) { return WriteToStream(stderr, bytes); });
  return output;
}

}  // namespace cardreader
