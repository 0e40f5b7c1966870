#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cardreader {

// The one list of the panel's named texts: the control that shows each (its name is also the
// field's name in code) and the reply key whose lines fill it; the two inputs of a sale have
// none. The reply fields stand in the order in which every reply line is tested against their
// keys, which is also the order in which clearing empties them. Everything else that names the
// fields (the enum, the tables below, the window's controls) is made from this list.
#define CARDREADER_PANEL_FIELDS(FIELD)             \
  FIELD(txtAmount, "")                             \
  FIELD(Edt_Port, "")                              \
  FIELD(txtIDReq, "ReqID")                         \
  FIELD(txtSerialTransaction, "SerialTransaction") \
  FIELD(txtTraceNumber, "TraceNumber")             \
  FIELD(txtTerminalNo, "TerminalNo")               \
  FIELD(txtTransactionDate, "TransactionDate")     \
  FIELD(txtTransactionTime, "TransactionTime")     \
  FIELD(txtPAN, "PAN")                             \
  FIELD(txtBIN, "BIN")                             \
  FIELD(txtAccountNo, "AccountNo")                 \
  FIELD(txtReasonCode, "ReasonCode")               \
  FIELD(txtReturnCode, "ReturnCode")               \
  FIELD(txtPcId, "PcID")

/// The named texts of the response panel, named as the window's controls are.
enum class Field {
#define CARDREADER_FIELD_ENUMERATOR(control, reply_key) control,
  CARDREADER_PANEL_FIELDS(CARDREADER_FIELD_ENUMERATOR)
#undef CARDREADER_FIELD_ENUMERATOR
};

struct FieldInfo {
  Field field;
  std::string_view control;    // "txtIDReq"
  std::string_view reply_key;  // "ReqID"; empty for the two inputs
};

inline constexpr FieldInfo kFieldTable[] = {
#define CARDREADER_FIELD_INFO(control, reply_key) {Field::control, #control, reply_key},
    CARDREADER_PANEL_FIELDS(CARDREADER_FIELD_INFO)
#undef CARDREADER_FIELD_INFO
};

inline constexpr std::size_t kFieldCount = std::size(kFieldTable);

/// A reply key and the field that its lines fill.
struct ReplyKey {
  std::string_view key;
  Field field;
};

/// How many fields a reply can fill: every field with a reply key.
inline constexpr std::size_t kReplyFieldCount = [] {
  std::size_t count = 0;
  for (const FieldInfo& info : kFieldTable) count += info.reply_key.empty() ? 0u : 1u;
  return count;
}();

/// The twelve reply keys, in the order every reply line is tested against them.
inline constexpr std::array<ReplyKey, kReplyFieldCount> kReplyKeys = [] {
  std::array<ReplyKey, kReplyFieldCount> keys{};
  std::size_t next = 0;
  for (const FieldInfo& info : kFieldTable) {
    if (!info.reply_key.empty()) keys[next++] = {info.reply_key, info.field};
  }
  return keys;
}();

/// The twelve reply fields, in the order in which clearing empties them.
inline constexpr std::array<Field, kReplyFieldCount> kReplyFields = [] {
  std::array<Field, kReplyFieldCount> fields{};
  for (std::size_t i = 0; i < kReplyFieldCount; ++i) fields[i] = kReplyKeys[i].field;
  return fields;
}();

/// The control name of a field, as the window's form names it ("txtIDReq").
constexpr std::string_view ControlName(Field field) {
  return kFieldTable[static_cast<std::size_t>(field)].control;
}

/// The reply key that fills a field ("ReqID"), empty for a field no reply fills.
constexpr std::string_view ReplyKeyOf(Field field) {
  return kFieldTable[static_cast<std::size_t>(field)].reply_key;
}

/// The status line's colour, by what it means: the window-text colour it starts with, black for
/// a bank's answer, green for the device's success, red for any other device result. The window
/// alone knows how each is drawn.
enum class Colour { kWindowText, kBlack, kGreen, kRed };

/// The colour's name in the command line's output: "green", "red", "black", or "none" while the
/// status line has the colour it started with.
std::string_view ColourName(Colour colour);

/// What the exchange and the status rule read and write. The window implements it on its
/// controls; tests and the command line use an in-memory one. Texts are UTF-8.
class ResponsePanel {
 public:
  virtual ~ResponsePanel() = default;
  virtual std::string Text(Field field) const = 0;
  virtual void SetText(Field field, std::string_view text) = 0;
  virtual void SetStatusText(std::string_view text) = 0;
  virtual void SetStatusColour(Colour colour) = 0;
};

/// Empties the twelve reply fields and the status text; inputs and status colour stay.
void ClearReplyFields(ResponsePanel& panel);

}  // namespace cardreader
