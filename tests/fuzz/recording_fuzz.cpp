// Any file offered as a recording: it is read or refused with a line and a reason, never a
// crash or a hang; what is read writes back to text that reads as the same recording, and
// plays through the exchange to an end.
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "exchange/memory_panel.h"
#include "exchange/sale_exchange.h"
#include "fuzz_check.h"
#include "inspection/recording.h"
#include "inspection/recording_text.h"
#include "inspection/replay_connection.h"
#include "inspection/reply_file.h"

using namespace cardreader;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const auto read = ReadRecording(text);
  if (const auto* error = std::get_if<RecordingError>(&read)) {
    fuzz::Check(error->line >= 1 && !error->why.empty(), "a refusal names a line and a reason");
    return 0;
  }
  const Recording& recording = std::get<Recording>(read);
  const std::string written = RecordingText(recording);
  fuzz::Check(LooksLikeRecording(written), "what is written looks like a recording");
  const auto again = ReadRecording(written);
  fuzz::Check(std::holds_alternative<Recording>(again) && std::get<Recording>(again) == recording,
              "what is written reads back as the same recording");

  MemoryPanel panel;
  panel.SetText(Field::Edt_Port, "1024");
  ReplayConnection replay(recording.pieces, recording.end, recording.end_pause);
  RunSaleExchange(panel, replay);
  return 0;
}
