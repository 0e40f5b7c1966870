#include "response_panel.h"

namespace cardreader {

void ClearReplyFields(ResponsePanel& panel) {
  for (Field field : kReplyFields) panel.SetText(field, {});
  panel.SetStatusText({});
}

}  // namespace cardreader
