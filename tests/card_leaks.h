#pragma once

// The property that card data never leaves: a generator of card numbers written as services,
// tills and people write them, placed in a reply and a request, and an oracle that runs them
// through the exchange, the check, the recording and its replay. Shared by a seeded table test
// and a fuzz target.
//
// The oracle runs each case twice: with a card number, and with its twin, a number of the same
// length that passes Luhn's check too and has the same first 6 and last 4 digits but differs in
// every digit between. Whatever a path shows or keeps of the digits between differs between the
// two, so every output must be the same for both. And the fields and findings of the recording's
// replay must be those of the live exchange.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <variant>
#include <vector>

#include "exchange/card_number.h"
#include "exchange/memory_panel.h"
#include "exchange/reply_decoding.h"
#include "exchange/sale_exchange.h"
#include "exchange/sale_request.h"
#include "exchange/utf8.h"
#include "inspection/recording.h"
#include "inspection/relayed_reply.h"
#include "inspection/replay_connection.h"
#include "inspection/reply_check.h"
#include "inspection/reply_file.h"

namespace cardreader::leaks {

/// Where choices come from: a seeded generator or a fuzzer's bytes. Below(n) is in [0, n).
class Choices {
 public:
  virtual ~Choices() = default;
  virtual std::size_t Below(std::size_t n) = 0;
};

/// A number's digits, 0 to 9 each.
using Digits = std::vector<int>;

inline int LuhnSum(const Digits& digits) {
  int sum = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    int digit = digits[digits.size() - 1 - i];
    if (i % 2 == 1) digit = digit * 2 > 9 ? digit * 2 - 9 : digit * 2;
    sum += digit;
  }
  return sum % 10;
}

/// Makes `digits` pass Luhn's check by its digit `at`.
inline void FixLuhn(Digits& digits, std::size_t at) {
  for (int value = 0; value < 10; ++value) {
    digits[at] = value;
    if (LuhnSum(digits) == 0) return;
  }
}

/// A card number of 13 to 19 digits that passes Luhn's check, and its twin.
inline std::array<Digits, 2> CardNumberAndTwin(Choices& choose) {
  const std::size_t length = 13 + choose.Below(7);
  Digits number(length);
  for (int& digit : number) digit = static_cast<int>(choose.Below(10));
  FixLuhn(number, length - 1);
  Digits twin = number;
  // Every digit between the first 6 and the last 4 differs; the twin passes by its 7th digit,
  // and where that would give the number's own, by its 8th as well.
  for (std::size_t i = 6; i + 4 < length; ++i)
    twin[i] = (number[i] + 1 + static_cast<int>(choose.Below(9))) % 10;
  FixLuhn(twin, 6);
  for (int step = 1; twin[6] == number[6] || twin[7] == number[7]; ++step) {
    twin[7] = (number[7] + step) % 10;
    FixLuhn(twin, 6);
  }
  return {number, twin};
}

/// How the digits are written: the zeros of their scripts, and what may stand between groups.
inline constexpr std::array<char32_t, 9> kZeros{0x30,   0x6F0,   0x660,   0x966,  0xFF10,
                                                0x1040, 0x11F50, 0x1D7CE, 0x1E4F0};
// "\xA0" is a no-break space of Windows-1252 or Windows-1256, a byte that is not UTF-8.
inline constexpr std::array<const char*, 19> kSeparators{
    " ",      "-",      ".", ",", "\u2022", "\u00B7", "\u30FB", "\u2219",  "\u00A0", "\xA0",
    "\u200B", "\u2013", "'", "_", "\u2009", "\u066C", "\u2E31", "\\u0020", "\u2060"};

struct Writing {
  std::size_t script;     // an index into kZeros, or kZeros.size() for a script per digit
  std::size_t group;      // digits between separators; 0 for none
  std::size_t separator;  // an index into kSeparators
  bool escaped;           // digits as JSON escapes
};

inline Writing ChooseWriting(Choices& choose) {
  Writing writing{};
  writing.script = choose.Below(kZeros.size() + 1);
  writing.group = std::array<std::size_t, 5>{0, 4, 4, 3, 5}[choose.Below(5)];
  writing.separator = choose.Below(kSeparators.size());
  writing.escaped = choose.Below(6) == 0;
  return writing;
}

inline std::string Written(const Digits& digits, const Writing& writing, Choices& choose) {
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (writing.group != 0 && i != 0 && i % writing.group == 0)
      out += kSeparators[writing.separator];
    const char32_t zero = writing.script < kZeros.size() ? kZeros[writing.script]
                                                         : kZeros[choose.Below(kZeros.size())];
    const char32_t digit = zero + static_cast<char32_t>(digits[i]);
    if (writing.escaped && digit < 0x10000) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(digit >> shift) & 0xF];
    } else {
      AppendUtf8(out, digit);
    }
  }
  return out;
}

/// One case: a reply in pieces with the number in it, and the amount typed for the request.
struct Case {
  std::deque<ReplyPiece> pieces;
  ReplyEnd end = ReplyEnd::kClosed;
  std::string amount;
  std::string run;  // the number with the digits beside it, as a person would copy it
};

/// Builds the case for a number written as `number`: where it stands, what digits are beside
/// it, and where the reply is cut into pieces are chosen from the same choices for both twins.
class CaseMaker {
 public:
  explicit CaseMaker(Choices& choose)
      : place_(choose.Below(9)),
        before_(OtherDigits(choose)),
        after_(OtherDigits(choose)),
        cuts_{choose.Below(1 << 15), choose.Below(1 << 15)},
        before_cut_(choose.Below(48)),
        end_(std::array<ReplyEnd, 4>{ReplyEnd::kClosed, ReplyEnd::kReset, ReplyEnd::kOpen,
                                     ReplyEnd::kClosed}[choose.Below(4)]) {}

  bool InRequest() const { return place_ == kInRequest; }

  Case Make(const std::string& number) const {
    const std::string run = before_ + number + after_;
    std::string line;
    Case made;
    made.amount = "1000";
    made.run = run;
    switch (place_) {
      case 0:
        line = "\"PAN\": \"" + run + "\",";
        break;
      case 1:
        line = "\"AccountNo\": \"" + run + "\",";
        break;
      case 2:
        line = "\"" + run + "\": \"x\",";
        break;
      case 3:
        line = "\"Note\": \"" + run + "\",";
        break;
      case 4:
        line = "\"Message\": \"card " + run + " declined\",";
        break;
      case 5:
        line = "\"PAN\":\"" + run + "\",";
        break;
      case kInRequest:
        made.amount = run;
        break;
      case 7:
        line = "\"ReqID\": \"17\", \"PAN\": \"" + run + "\"}";
        break;
      default:
        // Across the 16 KiB cut of a line too long, which may fall inside a character.
        line = "\"Message\": \"" + std::string(kMaxLineBytes - 12 - before_cut_, 'a') + run + "\"";
        break;
    }
    const std::string reply = "{\r\n\"ReqID\": \"17\",\r\n" + line +
                              "\r\n\"ReasonCode\": \"0\",\r\n\"ReturnCode\": \"100\"\r\n}";
    // The same cuts in both twins' bytes, wherever they fall.
    std::size_t first = cuts_[0] % (reply.size() + 1);
    std::size_t second = cuts_[1] % (reply.size() + 1);
    if (first > second) std::swap(first, second);
    for (const auto& [from, to] : {std::pair{std::size_t{0}, first}, std::pair{first, second},
                                   std::pair{second, reply.size()}}) {
      if (to > from)
        made.pieces.push_back({std::chrono::milliseconds(to), reply.substr(from, to - from)});
    }
    made.end = end_;
    return made;
  }

 private:
  static std::string OtherDigits(Choices& choose) {
    static constexpr std::array<const char*, 5> kBeside{"", " ", "-", " - ", ""};
    std::string digits;
    for (std::size_t n = choose.Below(8); n > 0; --n)
      digits += static_cast<char>('0' + choose.Below(10));
    return digits.empty() ? digits : std::string(kBeside[choose.Below(kBeside.size())]) + digits;
  }

  static constexpr std::size_t kInRequest = 6;
  std::size_t place_;
  std::string before_;  // digits before the number and what parts them from it
  std::string after_;
  std::array<std::size_t, 2> cuts_;
  std::size_t before_cut_;  // bytes of the line's number before the cut
  ReplyEnd end_;
};

/// What the exchange and the check make of a reply on a replay connection.
struct Seen {
  std::vector<std::string> fields;
  std::vector<Finding> findings;
  friend bool operator==(const Seen&, const Seen&) = default;
};

inline Seen Run(ReplayConnection& connection, const std::string& amount,
                std::vector<WireObserver*> observers = {}) {
  MemoryPanel panel;
  panel.SetText(Field::txtAmount, amount);
  panel.SetText(Field::Edt_Port, "1024");
  ReceivedReply reply;
  connection.AddWireObserver(reply);
  for (WireObserver* observer : observers) connection.AddWireObserver(*observer);
  LineConnection& line_connection = connection;
  reply.end = RunSaleExchange(panel, line_connection);
  Seen seen{{}, CheckReply(reply)};
  for (const ReplyKey& key : kReplyKeys) seen.fields.push_back(panel.Text(key.field));
  return seen;
}

/// Every output of the case: the fields and findings, the recording, and what a reader of the
/// recording says of it damaged. Fails (returns a reason) where the replay of the recording
/// does not see what the live exchange saw.
struct Outputs {
  std::vector<std::string> texts;
  std::string broken;  // a property that does not hold, or empty
};

inline Outputs OutputsOf(const Case& c) {
  Outputs out;
  ReplayConnection live(c.pieces, c.end);
  WireRecorder recorder;
  const Seen seen = Run(live, c.amount, {&recorder});
  const Recording recording = recorder.Finish("the exchange ended", live.Now());
  const std::string text = RecordingText(recording);
  out.texts = seen.fields;
  for (const Finding& finding : seen.findings) out.texts.push_back(finding.text);
  out.texts.push_back(text);

  const auto read = ReadRecording(text);
  if (!std::holds_alternative<Recording>(read)) {
    out.broken = "the recording does not read back: " + std::get<RecordingError>(read).why;
    return out;
  }
  const Recording& kept = std::get<Recording>(read);
  ReplayConnection replay(kept.pieces, kept.end, kept.end_pause);
  if (Run(replay, c.amount) != seen) out.broken = "the replay sees other fields or findings";

  // What a relay between a till and this service keeps of the same exchange: the recording and
  // findings of the reply as a sale reads it, and both sides concealed as the journal keeps them.
  Recording crossed;
  crossed.request = SaleRequestLine(c.amount);
  crossed.pieces = c.pieces;
  crossed.end = c.end;
  const ReadReply relayed = ReadRelayedReply(crossed);
  out.texts.push_back(RecordingText(relayed.recording));
  for (const Finding& finding : relayed.findings) out.texts.push_back(finding.text);
  std::string reply;
  for (const ReplyPiece& piece : c.pieces) reply += piece.bytes;
  int concealed = 0;
  out.texts.push_back(ConcealCardNumbersByLine(
      reply, concealed, c.end == ReplyEnd::kOpen ? TextEnd::kCut : TextEnd::kWhole));
  out.texts.push_back(ConcealCardNumbersByLine(crossed.request + "\r\n", concealed, TextEnd::kCut,
                                               Numbers::kPassingLuhn));

  // A reader quotes the line it cannot take.
  const std::string note = "# from the shop: card " + c.run + "\n";
  for (const std::string& damaged : {note + text, text.substr(0, text.find('\n') + 1) + note +
                                                      text.substr(text.find('\n') + 1)}) {
    const auto error = ReadRecording(damaged);
    if (const auto* problem = std::get_if<RecordingError>(&error))
      out.texts.push_back(problem->why);
  }
  return out;
}

/// The property for one choice of everything: empty when it holds, else what broke.
inline std::string Check(Choices& choose) {
  const auto [number, twin] = CardNumberAndTwin(choose);
  const CaseMaker maker(choose);
  Writing writing = ChooseWriting(choose);
  // A person types no JSON escapes into the amount: they go out as the text they are.
  if (maker.InRequest()) {
    writing.escaped = false;
    if (kSeparators[writing.separator][0] == '\\') writing.separator = 0;
  }
  // A script per digit is chosen anew for each digit, the same for both twins.
  std::vector<std::size_t> saved;
  struct Replaying final : Choices {
    std::vector<std::size_t>& values;
    Choices* source;
    std::size_t at = 0;
    Replaying(std::vector<std::size_t>& v, Choices* s) : values(v), source(s) {}
    std::size_t Below(std::size_t n) override {
      if (source) values.push_back(source->Below(n));
      return values[at++] % n;
    }
  };
  Replaying first(saved, &choose);
  const std::string written = Written(number, writing, first);
  Replaying second(saved, nullptr);
  const std::string written_twin = Written(twin, writing, second);
  const Outputs a = OutputsOf(maker.Make(written));
  if (!a.broken.empty()) return a.broken;
  const Outputs b = OutputsOf(maker.Make(written_twin));
  if (!b.broken.empty()) return b.broken;
  if (a.texts.size() != b.texts.size()) return "the twins give a different number of outputs";
  for (std::size_t i = 0; i < a.texts.size(); ++i) {
    if (a.texts[i] != b.texts[i]) {
      return "output " + std::to_string(i) + " shows digits it hides:\n" + a.texts[i] + "\n" +
             b.texts[i];
    }
  }
  return {};
}

}  // namespace cardreader::leaks
