#include "response_panel.h"

namespace cardreader {

std::string_view ColourName(Colour colour) {
  switch (colour) {
    case Colour::kBlack:
      return "black";
    case Colour::kGreen:
      return "green";
    case Colour::kRed:
      return "red";
    case Colour::kWindowText:
      break;
  }
  return "none";
}

void ClearReplyFields(ResponsePanel& panel) {
  for (Field field : kReplyFields) panel.SetText(field, {});
  panel.SetStatusText({});
}

}  // namespace cardreader
