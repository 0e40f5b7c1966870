#include "show_result.h"

#include "reply_decoding.h"
#include "results/result_messages.h"

namespace cardreader {

void ShowResult(ResponsePanel& panel) {
  const std::int32_t reason = ParseCode(panel.Text(Field::txtReasonCode));
  const std::int32_t ret = ParseCode(panel.Text(Field::txtReturnCode));
  if (reason == kDeviceProcessingFailed) {
    panel.SetStatusText(BankResponseMessage(ret));
    panel.SetStatusColour(Colour::kBlack);
  } else {
    panel.SetStatusText(DeviceResultMessage(ret));
    panel.SetStatusColour(ret == kDeviceSuccess ? Colour::kGreen : Colour::kRed);
  }
}

}  // namespace cardreader
