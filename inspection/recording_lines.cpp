#include "recording_lines.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "exchange/hex.h"
#include "exchange/quoting.h"
#include "exchange/utf8.h"
#include "inspection/json_error.h"
#include "recording_format.h"

namespace cardreader {

using namespace recording_format;

namespace {

using Json = nlohmann::json;

/// No pause in a recording is longer: far past any bound of the exchange, and safe to scale.
constexpr std::chrono::milliseconds kLongestPause = std::chrono::hours(24);

/// `line` parsed as a JSON object, or the reason it is not one.
Expected<Json> JsonObject(std::string_view line) {
  // The parser takes a NUL for the end of its input, which would hide the rest of the line.
  if (line.find('\0') != std::string_view::npos) {
    return Unexpected{"a NUL byte in the line: a recording writes its bytes as \\u0000 or hex"};
  }
  try {
    Json object = Json::parse(line);
    if (object.is_object()) return object;
    return Unexpected{"not a JSON object"};
  } catch (const Json::exception& problem) {  // a syntax error or a number out of range
    return Unexpected{"not JSON: " + JsonLineErrorText(problem, line)};
  }
}

// The members of one line of a recording, each looked up with the reason for a wrong one.
class LineMembers {
 public:
  explicit LineMembers(Json object) : object_(std::move(object)) {}

  bool Has(const char* name) const { return object_.contains(name); }

  Expected<std::string> String(const char* name) const {
    const auto member = object_.find(name);
    if (member == object_.end() || !member->is_string()) {
      return Unexpected{std::string("\"") + name + "\" must be a string"};
    }
    return member->get<std::string>();
  }

  /// A whole number from 0 to `most`.
  Expected<std::uint64_t> Whole(const char* name, std::uint64_t most) const {
    const auto member = object_.find(name);
    if (member == object_.end() || !member->is_number_unsigned() ||
        member->get<std::uint64_t>() > most) {
      return Unexpected{std::string("\"") + name + "\" must be a whole number from 0 to " +
                        std::to_string(most)};
    }
    return member->get<std::uint64_t>();
  }

  Expected<std::chrono::milliseconds> Pause() const {
    const Expected<std::uint64_t> pause =
        Whole("after_ms", static_cast<std::uint64_t>(kLongestPause.count()));
    if (!pause) return Unexpected{pause.error()};
    return std::chrono::milliseconds(static_cast<std::int64_t>(*pause));
  }

  /// The member quoted for a message, as all input is: a string by its text, anything else (a
  /// damaged header's number) as the file writes it.
  std::string Shown(const char* name) const {
    const Json& member = object_.at(name);
    return QuotedInput(member.is_string() ? member.get<std::string>() : member.dump(),
                       QuoteStyle::kName);
  }

 private:
  Json object_;
};

}  // namespace

namespace {

std::string RecordingHeaderExample() {
  return "{\"recording\":\"" + std::string(kFormat) + "\",\"version\":" + std::to_string(kVersion) +
         ",...}";
}

}  // namespace

std::string NotAHeader(std::string_view line, bool damaged) {
  // Enough of the line to know it again.
  constexpr std::size_t kShownBytes = 60;
  return std::string(damaged ? "a damaged recording" : "not a recording") + ": this line is " +
         QuotedInput(line, QuoteStyle::kText, kShownBytes) +
         ", where a recording's first line is its header " + RecordingHeaderExample();
}

bool IsRecordingLine(std::string_view line) {
  // Only what may be a JSON object is parsed: reply lines are many and rarely are.
  const std::size_t first = BlanksAtStart(line);
  if (first == line.size() || line[first] != '{') return false;
  const Expected<Json> object = JsonObject(line);
  return object && (object->contains("recording") || object->contains("request") ||
                    object->contains("after_ms"));
}

// What one line of the file adds to the recording, in the order the lines must come.
class RecordingLines::Reader {
 public:
  Expected<std::optional<ReplyPiece>> Take(std::string_view line) {
    if (next_ == Next::kNothing) return Unexpected{"a line after the end line"};
    Expected<Json> object = JsonObject(line);
    if (!object) {
      return Unexpected{next_ == Next::kFormatLine ? NotAHeader(line, true) : object.error()};
    }
    const LineMembers members(std::move(*object));
    switch (next_) {
      case Next::kFormatLine:
        return Nothing(ReadFormat(members, line));
      case Next::kRequestLine: {
        Expected<std::string> request = members.String("request");
        if (!request) return Unexpected{request.error()};
        recording_.request = std::move(*request);
        next_ = Next::kPieceOrEnd;
        return std::optional<ReplyPiece>{};
      }
      case Next::kPieceOrEnd:
        return ReadPieceOrEnd(members);
      case Next::kNothing:
        break;
    }
    return Unexpected{"a line after the end line"};
  }

  bool HasRequest() const { return next_ == Next::kPieceOrEnd || next_ == Next::kNothing; }
  bool Complete() const { return next_ == Next::kNothing; }
  std::string_view Missing() const {
    switch (next_) {
      case Next::kFormatLine:
        return "the file is empty";
      case Next::kRequestLine:
        return "the recording ends here, without its request line";
      case Next::kPieceOrEnd:
      case Next::kNothing:
        break;
    }
    return "the recording ends here, cut short: its end line is missing";
  }
  const Recording& Read() const { return recording_; }

 private:
  enum class Next { kFormatLine, kRequestLine, kPieceOrEnd, kNothing };

  // A line that adds no piece: nothing to hand out, or why it is not what its place needs.
  static Expected<std::optional<ReplyPiece>> Nothing(const Expected<void>& read) {
    if (!read) return Unexpected{read.error()};
    return std::optional<ReplyPiece>{};
  }

  Expected<void> ReadFormat(const LineMembers& line, std::string_view text) {
    if (!line.Has("recording")) return Unexpected{NotAHeader(text, true)};
    const Expected<std::string> format = line.String("recording");
    if (!format || *format != kFormat) {
      return Unexpected{"not a recording of this program: its header names " +
                        line.Shown("recording") + ", where a recording's header is " +
                        RecordingHeaderExample()};
    }
    const Expected<std::uint64_t> version = line.Whole("version", 1000);
    if (!version) return Unexpected{version.error()};
    if (*version != kVersion) {
      return Unexpected{"a recording of version " + std::to_string(*version) +
                        ", and this program reads " + std::to_string(kVersion)};
    }
    if (line.Has("concealed_card_numbers")) {
      const Expected<std::uint64_t> concealed = line.Whole("concealed_card_numbers", 1000000);
      if (!concealed) return Unexpected{concealed.error()};
      recording_.concealed_card_numbers = static_cast<int>(*concealed);
    }
    next_ = Next::kRequestLine;
    return {};
  }

  Expected<std::optional<ReplyPiece>> ReadPieceOrEnd(const LineMembers& line) {
    const Expected<std::chrono::milliseconds> pause = line.Pause();
    if (!pause) return Unexpected{pause.error()};
    if (line.Has("end")) return Nothing(ReadEnd(line, *pause));
    if (line.Has("text") == line.Has("hex")) {
      return Unexpected{"a piece needs either \"text\" or \"hex\", and the end line \"end\""};
    }
    Expected<std::string> bytes = line.Has("text") ? line.String("text") : HexBytes(line);
    if (!bytes) return Unexpected{bytes.error()};
    ++pieces_;
    return std::optional<ReplyPiece>{ReplyPiece{*pause, std::move(*bytes)}};
  }

  static Expected<std::string> HexBytes(const LineMembers& line) {
    const Expected<std::string> hex = line.String("hex");
    if (!hex) return hex;
    std::optional<std::string> bytes = FromHex(*hex);
    if (!bytes) return Unexpected{"\"hex\" must be pairs of hexadecimal digits"};
    return std::move(*bytes);
  }

  Expected<void> ReadEnd(const LineMembers& line, std::chrono::milliseconds pause) {
    if (line.Has("text") || line.Has("hex")) {
      return Unexpected{"the end line holds \"text\" or \"hex\": no bytes come with the end"};
    }
    const Expected<std::string> end = line.String("end");
    if (!end) return Unexpected{end.error()};
    const auto named = std::find_if(kEndNames.begin(), kEndNames.end(),
                                    [&](const auto& entry) { return entry.second == *end; });
    if (named == kEndNames.end()) {
      return Unexpected{"\"end\" must be closed, reset, broken, open or refused"};
    }
    if (named->first == RecordedEnd::kRefused && pieces_ > 0) {
      return Unexpected{
          "\"end\" is refused after pieces of a reply: a refused connection receives nothing"};
    }
    recording_.end = named->first;
    recording_.end_pause = pause;
    if (line.Has("exchange")) {
      Expected<std::string> exchange = line.String("exchange");
      if (!exchange) return Unexpected{exchange.error()};
      recording_.exchange_end = std::move(*exchange);
    }
    next_ = Next::kNothing;
    return {};
  }

  Recording recording_;
  std::size_t pieces_ = 0;
  Next next_ = Next::kFormatLine;
};

RecordingLines::RecordingLines() : reader_(std::make_unique<Reader>()) {}
RecordingLines::~RecordingLines() = default;
RecordingLines::RecordingLines(RecordingLines&&) noexcept = default;
RecordingLines& RecordingLines::operator=(RecordingLines&&) noexcept = default;

Expected<std::optional<ReplyPiece>> RecordingLines::Take(std::string_view line) {
  return reader_->Take(line);
}
bool RecordingLines::HasRequest() const { return reader_->HasRequest(); }
bool RecordingLines::Complete() const { return reader_->Complete(); }
std::string_view RecordingLines::Missing() const { return reader_->Missing(); }
const Recording& RecordingLines::Read() const { return reader_->Read(); }

}  // namespace cardreader
