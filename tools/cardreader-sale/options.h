#pragma once

// What the command line is asked to do, as its options say it.

#include <string>
#include <vector>

#include "exchange/sale_request.h"
#include "inspection/reply_file.h"
#include "record_file.h"

namespace cardreader::sale {

struct Options {
  std::string port;
  std::string amount{kDefaultAmount};
  bool json = false;
  bool raw = false;
  bool check = false;
  long repeat = 1;
  bool repeat_given = false;
  ReplyFile* replay = nullptr;      // --from: the reply to play instead of a service's
  std::string replay_named;         // --from and its file, as messages name them
  KeptRecording* record = nullptr;  // --record: what crossed the wire, kept
  bool stop_on_failure = false;
};

/// CLI11 reads "--name=" as "--name" whose value is still to come, so "--amount= --check" would
// send "--check" as the amount. Written so, the value is the empty value, as "--name ''" is.
// CLI11 takes the list last argument first. Windows' /? asks for --help.
std::vector<std::string> ArgumentsForParsing(std::vector<std::string> arguments);

}  // namespace cardreader::sale
