#pragma once

#include <string>

#include "exchange/wire_observer.h"

namespace cardreader::sale {

/// Writes `text` to standard error at once.
void Trace(const std::string& text);

/// Traces what goes over the wire on standard error, so that standard output stays the fields
/// or one JSON document: the request, each line as a read handed it over with its line end,
/// reads that ran out, and how the reply ended. Card numbers are masked, and every byte that is
/// not printable ASCII escaped.
class WireTrace final : public WireObserver {
 public:
  void Sent(std::string_view line, Time at) override;
  void Read(const ReadResult& result, std::chrono::milliseconds timeout) override;
};

}  // namespace cardreader::sale
