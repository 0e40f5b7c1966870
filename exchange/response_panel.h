#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace cardreader {

/// The named texts of the response panel: the two inputs of a sale, then the twelve reply
/// fields. The names are those of the window's controls.
enum class Field {
  txtAmount,
  Edt_Port,
  txtIDReq,
  txtSerialTransaction,
  txtTraceNumber,
  txtTerminalNo,
  txtTransactionDate,
  txtTransactionTime,
  txtPAN,
  txtBIN,
  txtAccountNo,
  txtReasonCode,
  txtReturnCode,
  txtPcId,
};

/// The twelve reply fields, in the order in which clearing empties them.
inline constexpr std::array<Field, 12> kReplyFields{
    Field::txtIDReq,
    Field::txtSerialTransaction,
    Field::txtTraceNumber,
    Field::txtTerminalNo,
    Field::txtTransactionDate,
    Field::txtTransactionTime,
    Field::txtPAN,
    Field::txtBIN,
    Field::txtAccountNo,
    Field::txtReasonCode,
    Field::txtReturnCode,
    Field::txtPcId,
};

/// The control name of a field, as the window's form names it ("txtIDReq").
std::string_view ControlName(Field field);

struct Colour {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
  friend bool operator==(const Colour&, const Colour&) = default;
};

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
