#include "recording_text.h"

#include "exchange/hex.h"
#include "exchange/json_string.h"
#include "exchange/utf8.h"
#include "recording_format.h"

namespace cardreader {

using namespace recording_format;

namespace {

std::string_view EndName(RecordedEnd end) {
  for (const auto& [value, name] : kEndNames) {
    if (value == end) return name;
  }
  return {};
}

std::string AfterMs(std::chrono::milliseconds pause) {
  return "{\"after_ms\":" + std::to_string(pause.count());
}

}  // namespace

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
  text +=
      "}\n{\"request\":" + JsonString(ToValidUtf8(recording.request), JsonLineEnds::kShort) + "}\n";
  for (const ReplyPiece& piece : recording.pieces) {
    text += AfterMs(piece.pause);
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

}  // namespace cardreader
