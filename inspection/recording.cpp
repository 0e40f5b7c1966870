#include "recording.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "exchange/card_number.h"
#include "exchange/json_string.h"
#include "exchange/sale_exchange.h"
#include "exchange/utf8.h"

namespace cardreader {

namespace {

// Part of the file format: ReadFormat accepts this exact text and the exact version below, so
// changing either makes recordings already written unreadable.
constexpr std::string_view kFormat = "cardreader-sale reply";
constexpr int kVersion = 1;
/// No pause in a recording is longer: far past any bound of the exchange, and safe to scale.
constexpr std::chrono::milliseconds kLongestPause = std::chrono::hours(24);

constexpr std::array<std::pair<ReplyEnd, std::string_view>, 4> kEndNames{{
    {ReplyEnd::kClosed, "closed"},
    {ReplyEnd::kReset, "reset"},
    {ReplyEnd::kBroken, "broken"},
    {ReplyEnd::kOpen, "open"},
}};

}  // namespace

std::chrono::milliseconds WireRecorder::PauseSinceLast() {
  const auto now = std::chrono::steady_clock::now();
  const auto pause = std::chrono::round<std::chrono::milliseconds>(now - last_);
  last_ = now;
  return pause;
}

void WireRecorder::Sent(std::string_view line) {
  recording_.request = line;
  last_ = std::chrono::steady_clock::now();
  started_ = true;
}

void WireRecorder::Received(std::string_view bytes) {
  if (!started_ || ended_ || bytes.empty()) return;
  recording_.pieces.push_back({PauseSinceLast(), std::string(bytes)});
}

void WireRecorder::Ended(ReplyEnd end) {
  if (!started_ || ended_) return;
  recording_.end = end;
  recording_.end_pause = PauseSinceLast();
  ended_ = true;
}

Recording WireRecorder::Finish(std::string exchange_end) {
  if (!ended_) {
    recording_.end = ReplyEnd::kOpen;
    recording_.end_pause = started_ ? PauseSinceLast() : std::chrono::milliseconds{0};
  }
  FinishRecording(recording_, std::move(exchange_end));
  return std::move(recording_);
}

void FinishRecording(Recording& recording, std::string exchange_end) {
  recording.exchange_end = std::move(exchange_end);
  ConcealCardNumbers(recording);
}

void ConcealCardNumbers(Recording& recording) {
  int& count = recording.concealed_card_numbers;
  count = 0;
  recording.request = ConcealRequestCardNumbers(recording.request, count);

  // A number may be cut across pieces, so the reply is looked at whole, line by line.
  std::string reply;
  for (const ReplyPiece& piece : recording.pieces) reply += piece.bytes;
  std::string concealed;
  concealed.reserve(reply.size());
  for (std::size_t start = 0; start < reply.size();) {
    const std::size_t lf = reply.find('\n', start);
    const std::size_t end = lf == std::string::npos ? reply.size() : lf + 1;
    const std::string_view line = std::string_view(reply).substr(start, end - start);
    const bool fills_pan = KeysNamedIn(DecodedLine(line)).Contains(Field::txtPAN);
    concealed += ConcealCardNumbers(line, fills_pan, count);
    start = end;
  }
  std::size_t at = 0;
  for (ReplyPiece& piece : recording.pieces) {
    piece.bytes = concealed.substr(at, piece.bytes.size());
    at += piece.bytes.size();
  }
}

std::string Hex(std::string_view bytes) {
  constexpr std::string_view kDigits = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0xF];
  }
  return out;
}

namespace {

std::string_view EndName(ReplyEnd end) {
  for (const auto& [value, name] : kEndNames) {
    if (value == end) return name;
  }
  return {};
}

// Leaves the object open: the caller adds its members and the closing brace with the line feed.
std::string AfterMs(std::chrono::milliseconds pause) {
  return "{\"after_ms\":" + std::to_string(pause.count());
}

}  // namespace

// Writes the lines in the order that Reader expects them. The header's "concealed" sentence is for
// people; Reader does not look at it.
std::string RecordingText(const Recording& recording) {
  std::string text =
      "{\"recording\":" + JsonString(kFormat) + ",\"version\":" + std::to_string(kVersion) +
      ",\"concealed_card_numbers\":" + std::to_string(recording.concealed_card_numbers);
  if (recording.concealed_card_numbers > 0) {
    text += ",\"concealed\":" +
            JsonString(
                "in each card number the digits between the first 6 and the last 4 are "
                "zeros but one, which keeps the number's Luhn check as it was");
  }
  // Bytes of the request that are not UTF-8 become U+FFFD, so unlike the pieces it has no hex form
  // to bring them back.
  text +=
      "}\n{\"request\":" + JsonString(ToValidUtf8(recording.request), JsonLineEnds::kShort) + "}\n";
  for (const ReplyPiece& piece : recording.pieces) {
    text += AfterMs(piece.pause);
    // ToValidUtf8 leaves valid input unchanged, so equality is the test for valid UTF-8. A
    // character cut between two pieces makes both of them hex, although the reply as a whole is
    // valid.
    if (ToValidUtf8(piece.bytes) == piece.bytes) {
      text += ",\"text\":" + JsonString(piece.bytes, JsonLineEnds::kShort) + "}\n";
    } else {
      // The bytes that are not UTF-8 as \xNN beside, for the reader; `hex` is what plays.
      text += ",\"hex\":\"" + Hex(piece.bytes) +
              "\",\"as_text\":" + JsonString(EscapedText(piece.bytes, Escape::kControls)) + "}\n";
    }
  }
  text += AfterMs(recording.end_pause) + ",\"end\":" + JsonString(EndName(recording.end)) +
          ",\"exchange\":" + JsonString(recording.exchange_end) + "}\n";
  return text;
}

bool LooksLikeRecording(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  const auto skip_blanks = [&text] {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  };
  skip_blanks();
  if (!text.starts_with('{')) return false;
  text.remove_prefix(1);
  skip_blanks();
  return text.starts_with("\"recording\"");
}

namespace {

using Json = nlohmann::json;

std::string NotARecording() {
  return "not a recording: its first line names \"" + std::string(kFormat) +
         "\" (cardreader-sale --record writes one)";
}

// One line of a recording, read; its members looked up with the reason for a wrong one.
class EventLine {
 public:
  // The value must be a JSON object, which JsonObject has checked. The lookups set `why` only when
  // they fail.
  explicit EventLine(Json object) : object_(std::move(object)) {}

  bool Has(const char* name) const { return object_.contains(name); }

  std::optional<std::string> String(const char* name, std::string& why) const {
    const auto member = object_.find(name);
    if (member == object_.end() || !member->is_string()) {
      why = std::string("\"") + name + "\" must be a string";
      return std::nullopt;
    }
    return member->get<std::string>();
  }

  /// A whole number from 0 to `most`.
  std::optional<std::uint64_t> Whole(const char* name, std::uint64_t most, std::string& why) const {
    // The parser stores a plain 5 as unsigned, but -1 as signed and 5.0 as floating point, so the
    // type test refuses both before the value is read and compared.
    const auto member = object_.find(name);
    if (member == object_.end() || !member->is_number_unsigned() ||
        member->get<std::uint64_t>() > most) {
      why =
          std::string("\"") + name + "\" must be a whole number from 0 to " + std::to_string(most);
      return std::nullopt;
    }
    return member->get<std::uint64_t>();
  }

  // Every piece line and the end line need this member. The limit of 24 hours is 86400000 ms, so
  // the cast to a signed count cannot overflow.
  std::optional<std::chrono::milliseconds> Pause(std::string& why) const {
    const std::optional<std::uint64_t> pause =
        Whole("after_ms", static_cast<std::uint64_t>(kLongestPause.count()), why);
    if (!pause) return std::nullopt;
    return std::chrono::milliseconds(static_cast<std::int64_t>(*pause));
  }

 private:
  Json object_;
};

std::optional<std::string> FromHex(std::string_view hex) {
  const auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string bytes;
  for (std::size_t at = 0; at < hex.size(); at += 2) {
    const int high = value(hex[at]);
    const int low = value(hex[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes += static_cast<char>(high * 16 + low);
  }
  return bytes;
}

// What one line of the file adds to `recording`, in the order the lines must come. False, with
// the reason, when the line is not what its place needs.
class RecordingReader {
 public:
  bool Read(const EventLine& line, std::string& why) {
    switch (next_) {
      case Next::kFormatLine:
        return ReadFormat(line, why);
      case Next::kRequestLine: {
        const std::optional<std::string> request = line.String("request", why);
        if (!request) return false;
        recording_.request = *request;
        next_ = Next::kPieceOrEnd;
        return true;
      }
      case Next::kPieceOrEnd:
        return ReadPieceOrEnd(line, why);
      case Next::kNothing:
        why = "a line after the end line";
        return false;
    }
    return false;
  }

  bool AtStart() const { return next_ == Next::kFormatLine; }
  bool Complete() const { return next_ == Next::kNothing; }
  std::string_view Missing() const {
    switch (next_) {
      case Next::kFormatLine:
        return "the file is empty";
      case Next::kRequestLine:
        return "the request line is missing";
      default:
        return "the end line is missing: the recording is cut short";
    }
  }
  Recording Take() { return std::move(recording_); }

 private:
  enum class Next { kFormatLine, kRequestLine, kPieceOrEnd, kNothing };

  bool ReadFormat(const EventLine& line, std::string& why) {
    const std::optional<std::string> format = line.String("recording", why);
    if (!format || *format != kFormat) {
      why = NotARecording();
      return false;
    }
    const std::optional<std::uint64_t> version = line.Whole("version", 1000, why);
    if (!version) return false;
    if (*version != kVersion) {
      why = "a recording of version " + std::to_string(*version) + ", and this program reads " +
            std::to_string(kVersion);
      return false;
    }
    if (line.Has("concealed_card_numbers")) {
      const std::optional<std::uint64_t> concealed =
          line.Whole("concealed_card_numbers", 1000000, why);
      if (!concealed) return false;
      recording_.concealed_card_numbers = static_cast<int>(*concealed);
    }
    next_ = Next::kRequestLine;
    return true;
  }

  bool ReadPieceOrEnd(const EventLine& line, std::string& why) {
    const std::optional<std::chrono::milliseconds> pause = line.Pause(why);
    if (!pause) return false;
    if (line.Has("end")) {
      const std::optional<std::string> end = line.String("end", why);
      if (!end) return false;
      const auto named = std::find_if(kEndNames.begin(), kEndNames.end(),
                                      [&](const auto& entry) { return entry.second == *end; });
      if (named == kEndNames.end()) {
        why = "\"end\" must be closed, reset, broken or open";
        return false;
      }
      recording_.end = named->first;
      recording_.end_pause = *pause;
      if (line.Has("exchange")) {
        const std::optional<std::string> exchange = line.String("exchange", why);
        if (!exchange) return false;
        recording_.exchange_end = *exchange;
      }
      next_ = Next::kNothing;
      return true;
    }
    std::optional<std::string> bytes;
    if (line.Has("text") == line.Has("hex")) {
      why = "a piece needs either \"text\" or \"hex\", and the end line \"end\"";
      return false;
    }
    if (line.Has("text")) {
      bytes = line.String("text", why);
    } else if (const std::optional<std::string> hex = line.String("hex", why)) {
      bytes = FromHex(*hex);
      if (!bytes) why = "\"hex\" must be pairs of hexadecimal digits";
    }
    if (!bytes) return false;
    recording_.pieces.push_back({*pause, std::move(*bytes)});
    return true;
  }

  Recording recording_;
  Next next_ = Next::kFormatLine;
};

}  // namespace

std::variant<Recording, RecordingError> ReadRecording(std::string_view text) {
  RecordingReader reader;
  std::size_t number = 0;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t lf = text.find('\n', start);
    std::string_view line = text.substr(start, lf == std::string_view::npos ? lf : lf - start);
    start = lf == std::string_view::npos ? text.size() : lf + 1;
    ++number;
    // A file that went through a Windows editor may have gained CR LF line ends.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.find_first_not_of(" \t") == std::string_view::npos) continue;
    Json object;
    try {
      object = Json::parse(line);
    } catch (const Json::exception& error) {  // a syntax error or a number out of range
      if (reader.AtStart()) return RecordingError{number, NotARecording()};
      std::string why = error.what();
      // The library's own prefix, "[json.exception.parse_error.101] ", tells the reader nothing.
      if (const std::size_t bracket = why.find("] "); bracket != std::string::npos) {
        why.erase(0, bracket + 2);
      }
      // It parses one line at a time: its line number is always 1.
      if (const std::size_t at = why.find("at line 1, "); at != std::string::npos) {
        why.erase(at + 3, 8);
      }
      return RecordingError{number, "not JSON: " + why};
    }
    if (!object.is_object()) {
      return RecordingError{number, reader.AtStart() ? NotARecording() : "not a JSON object"};
    }
    std::string why;
    if (!reader.Read(EventLine(std::move(object)), why)) return RecordingError{number, why};
  }
  if (!reader.Complete()) return RecordingError{number + 1, std::string(reader.Missing())};
  Recording recording = reader.Take();
  return recording;
}

}  // namespace cardreader
