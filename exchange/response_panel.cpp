/*
 * Turns status colours into words and empties a reply's traces through the panel interface, fields
 * in table order first, status text last.
 */
#include "response_panel.h"

namespace cardreader {

std::string_view ColourName(Colour colour) {
  switch (colour) {
    case kBlack:
      return "black";
    case kGreen:
      return "green";
    case kRed:
      return "red";
    case kWindowText:
      break;
  }
  return "none";
}

void ClearReplyFields(ResponsePanel& panel) {
  for (Field field : kReplyFields) panel.SetText(field, {});
  panel.SetStatusText({});
}

}  // namespace cardreader
