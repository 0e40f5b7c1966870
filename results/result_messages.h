#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace cardreader {

/// The device result that means success.
inline constexpr std::int32_t kDeviceSuccess = 100;
/// The device result after which the return code is a bank response.
inline constexpr std::int32_t kDeviceProcessingFailed = 109;

struct CodeMessage {
  std::int32_t code;
  std::string_view message;  // UTF-8
};

/// Every row of the device-result table (codes 100 to 125 and 200), in ascending order.
std::span<const CodeMessage> DeviceResultTable();
/// Every row of the bank-response table (codes 0 to 99), in ascending order.
std::span<const CodeMessage> BankResponseTable();

/// The Persian message for a device result, or the empty text for a code not in the table.
std::string_view DeviceResultMessage(std::int32_t code);
/// The Persian message for a bank response, or the empty text for a code not in the table.
std::string_view BankResponseMessage(std::int32_t code);

}  // namespace cardreader
