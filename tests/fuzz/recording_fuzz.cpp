// Any file offered as a recording: it is read or refused with a line and a reason, never a
// crash or a hang; what is read writes back to text that reads as the same recording, and
// plays through the exchange to an end.
#include <cstddef>
#include <cstdint>
#include <string>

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
  const Expected<Recording> read = ReadRecording(text);
  if (!read) {
    const std::string& reason = read.error();
    const std::size_t colon = reason.find(": ");
    fuzz::Check(reason.starts_with("the recording line ") && colon != std::string::npos &&
                    colon + 2 < reason.size(),
                "a refusal names a line and a reason");
    return 0;
  }
  const Recording& recording = *read;
  const std::string written = RecordingText(recording);
  fuzz::Check(LooksLikeRecording(written), "what is written looks like a recording");
  const Expected<Recording> again = ReadRecording(written);
  fuzz::Check(again && *again == recording, "what is written reads back as the same recording");

  MemoryPanel panel;
  panel.SetText(Field::Edt_Port, "1024");
  ReplayConnection replay(recording.pieces, recording.end, recording.end_pause);
  RunSaleExchange(panel, replay);
  return 0;
}
