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

}  // namespace cardreader::testing_support
