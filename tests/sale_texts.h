#pragma once

// The sale's texts as the tests expect them on the wire, written once: the request line and a
// typical reply.

#include <string>
#include <string_view>

namespace cardreader::testing_support {

/// The whole request line, without its CR LF, whose Amount member holds `in_quotes` exactly.
inline std::string RequestCarrying(std::string_view in_quotes) {
  return std::string(R"({"ServiceCode" :"1","Amount":")") + std::string(in_quotes) +
         R"(","PayerId":"108","PcID":"1234","MerchantMsg":""} )";
}

/// The request line for the default amount, 1000.
inline const std::string kDefaultRequest = RequestCarrying("1000");

/// A reply as a service writes it: the object's braces and the twelve members, one a line,
/// with CR LF; the card number in the clear, as a careless service sends it.
inline std::string TypicalReply(std::string_view more_members = {}) {
  return "{\r\n"
         "\"ReqID\": \"17\",\r\n"
         "\"SerialTransaction\": \"000123\",\r\n"
         "\"TraceNumber\": \"456789\",\r\n"
         "\"TerminalNo\": \"98765432\",\r\n"
         "\"TransactionDate\": \"1396/11/12\",\r\n"
         "\"TransactionTime\": \"10:25:13\",\r\n"
         "\"PAN\": \"6037991234567890\",\r\n"
         "\"BIN\": \"603799\",\r\n"
         "\"AccountNo\": \"0101234567\",\r\n"
         "\"ReasonCode\": \"0\",\r\n"
         "\"ReturnCode\": \"100\",\r\n"
         "\"PcID\": \"1234\"" +
         std::string(more_members.empty() ? "" : ",") + "\r\n" + std::string(more_members) +
         "}\r\n";
}

/// Status messages as the tests expect them, written out code point by code point rather than
/// taken from the tables under test: the device's success (100), the bank's code 51.
inline constexpr std::string_view kDeviceSuccessText =
    "\u0639\u0645\u0644\u064A\u0627\u062A \u0628\u0627 \u0645\u0648\u0641\u0642\u064A\u062A "
    "\u0635\u0648\u0631\u062A \u06AF\u0631\u0641\u062A";
inline constexpr std::string_view kBank51Text =
    "\u0645\u0648\u062C\u0648\u062F\u064A \u062D\u0633\u0627\u0628 \u06A9\u0627\u0641\u064A "
    "\u0646\u064A\u0633\u062A";

}  // namespace cardreader::testing_support
