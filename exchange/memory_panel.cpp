/*
 * Keeps the panel's texts, status and colour in plain members, so that what was set can be read
 * back.
 */
#include "memory_panel.h"

#include "sale_request.h"

namespace cardreader {

MemoryPanel::MemoryPanel()
    : texts_{{Field::txtAmount, std::string(kDefaultAmount)},
             {Field::Edt_Port, std::to_string(kDefaultPort)}} {}

std::string MemoryPanel::Text(Field field) const {
  // A lookup with [] would add an entry; a field never set reads as empty.
  const auto found = texts_.find(field);
  return found == texts_.end() ? std::string{} : found->second;
}

void MemoryPanel::SetText(Field field, std::string_view text) { texts_[field] = text; }

void MemoryPanel::SetStatusText(std::string_view text) {
  status_text_ = text;
  ++status_text_writes_;
}

void MemoryPanel::SetStatusColour(Colour colour) { status_colour_ = colour; }

}  // namespace cardreader
