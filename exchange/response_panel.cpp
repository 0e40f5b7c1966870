#include "response_panel.h"

namespace cardreader {

std::string_view ControlName(Field field) {
  switch (field) {
    case Field::txtAmount:
      return "txtAmount";
    case Field::Edt_Port:
      return "Edt_Port";
    case Field::txtIDReq:
      return "txtIDReq";
    case Field::txtSerialTransaction:
      return "txtSerialTransaction";
    case Field::txtTraceNumber:
      return "txtTraceNumber";
    case Field::txtTerminalNo:
      return "txtTerminalNo";
    case Field::txtTransactionDate:
      return "txtTransactionDate";
    case Field::txtTransactionTime:
      return "txtTransactionTime";
    case Field::txtPAN:
      return "txtPAN";
    case Field::txtBIN:
      return "txtBIN";
    case Field::txtAccountNo:
      return "txtAccountNo";
    case Field::txtReasonCode:
      return "txtReasonCode";
    case Field::txtReturnCode:
      return "txtReturnCode";
    case Field::txtPcId:
      return "txtPcId";
  }
  return {};
}

void ClearReplyFields(ResponsePanel& panel) {
  for (Field field : kReplyFields) panel.SetText(field, {});
  panel.SetStatusText({});
}

}  // namespace cardreader
