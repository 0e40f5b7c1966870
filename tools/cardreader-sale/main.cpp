// cardreader-sale: sale exchanges from the command line, exactly as the send button runs them,
// for scripts and integrators' CI. A plain blocking program: no event loop, no toolkit.
#include <CLI/CLI.hpp>

#include <cstdlib>
#include <string>

#include "console.h"
#include "exchange/card_number.h"
#include "exchange/guarded_text.h"
#include "exchange/sale_request.h"
#include "exchange/utf8.h"
#include "inspection/reply_file.h"
#include "interrupts.h"
#include "options.h"
#include "record_file.h"
#include "run_sales.h"
#include "tools/console_window.h"
#include "tools/exit_codes.h"
#include "tools/process/process_guard.h"
#include "tools/standard_stream.h"
#include "tools/usage_words.h"

namespace {

using namespace cardreader;
using namespace cardreader::sale;

// Upper end of the closed range that --repeat is checked against. It is a long so that CLI::Range
// gets two arguments of one type with 1L. The help texts spell the number out by hand in
// kExitStatusHelp, so a change here needs one there too.
constexpr long kMaxRepeat = 1000000;

// Exit 64's cases are the one list of what is bad usage: the manual page has them from here, and
// the reference page's exit-status table repeats them word for word (the test
// usage_cases_in_reference).
constexpr const char* kExitStatusHelp =
    "Exit status: 0 green, 1 red, 2 black (the status line's colour), 3 the exchange failed, the "
    "reply carried no return code, the recording could not be written (the system's reason) or had "
    "nothing to record, or standard output or error could not be written (\"write error:\" and the "
    "system's reason), 4 --check found something in the reply, 64 bad usage, before any connection "
    "is tried: no --port (nor --from); an unknown option, a missing value or a stray argument; a "
    "port text that reads as port 0 (empty, abc, 0, 65536), named with the reason; --repeat "
    "outside 1 to 1000000; --from with --port, --amount, --repeat or --stop-on-failure; "
    "--stop-on-failure without --repeat; a --from file that cannot be read, is empty or is a "
    "damaged recording, named with its line; a --record file that cannot be created or is not a "
    "regular file (or -). Where several apply, 64 wins, then 3, then 4, then the colour. Approvals "
    "are 0 (device success) and 2 with return code 0 (the bank's approval); 'Approved' says it "
    "whatever the status. With --repeat: 3 if any sale failed, 4 if any reply had findings, else "
    "the last sale's colour. A service that resets the connection instead of closing it ends the "
    "reply as a close does, as in the window: standard error says so, --check reports it (exit 4), "
    "and without --check the exit status is the colour's. Interrupted (Ctrl+C, a termination "
    "signal, any other signal that would end it, on Windows also the console's close) during a "
    "sale with --record, the program writes what was sent and received so far and then ends as the "
    "interrupt would have: 128 + the signal in a POSIX shell, 0xC000013A on Windows. A broken pipe "
    "on standard output or error during such a sale ends it only once the reply is read to its end "
    "and recorded, as SIGPIPE.";

// Works in stages whose order matters: parse, refuse combinations that make no sense, create the
// recording, open the played reply, then run the sales. Each refusal returns kExitUsage before
// RunSales is reached, so bad usage never opens a connection. The returned status is provisional,
// since main passes it through EndOutput.
int RunCommandLine(int argc, char* argv[]) {
  CLI::App app(
      "Runs a sale against the card-reader service on 127.0.0.1, as the tool's send button "
      "does, and prints the twelve reply fields, the status message and whether the sale was "
      "approved.",
      "cardreader-sale");
  app.footer(kExitStatusHelp);
  app.set_version_flag("--version", "cardreader-sale " CARDREADER_VERSION);
  // The parser writes straight into these fields by reference, so an option that is not given
  // leaves its field's initial value in place.
  Options options;
  // The returned pointer is kept so that count() can tell later whether the option was given,
  // which the bound value alone cannot show.
  CLI::Option* port =
      app.add_option("--port", options.port,
                     "The service's port, read as the port field reads it (0x400 is 1024, so are "
                     "its Persian or Arabic-Indic digits, with a thousands separator too, -1 is "
                     "65535, 70000 is 4464). Required, unless --from gives the reply.")
          ->type_name("PORT");
  std::string from;
  // The limits are built from the constants, so the help follows them; shifting right by 10 turns
  // bytes into KiB, as 65536 would print as 64. The exclusion of --port is enforced during parsing
  // and arrives as a CLI::ParseError, so the checks further down need not test for that pair.
  CLI::Option* from_option =
      app.add_option(
             "--from", from,
             "Instead of a service, play the reply from FILE (- for standard input): a "
             "recording made with --record, with its pieces, pauses and end, or plain "
             "reply bytes ended by a close. Shows and checks it as a live reply, at once: "
             "for a service writer's own tests. It is read only as far as a live reply "
             "is (" +
                 std::to_string(kMostLinesRead) + " lines, or a line of more than " +
                 std::to_string(kMaxLineBytes >> 10) +
                 " KiB). A file is a recording when a line in its first " +
                 std::to_string(kLookAheadBytes >> 10) +
                 " KiB (after any blank lines) is one of a recording's; it must then be whole. "
                 "--amount, --repeat and --stop-on-failure do not apply.")
          ->type_name("FILE")
          ->excludes(port);
  std::string record;
  CLI::Option* record_option =
      app.add_option("--record", record,
                     "Write what the exchange sent and received to FILE, to attach to a bug "
                     "report and replay with cardreader-sim --replay or --from: JSON Lines with "
                     "the request, every piece of bytes as it arrived and the pause before it, "
                     "and how the connection ended. Card numbers are concealed (first 6 and "
                     "last 4 digits kept), and the file says so. With --repeat, the last sale, "
                     "or the first that failed (a refused connection too). Written beside FILE "
                     "and moved into its place once whole: nothing to record leaves an earlier "
                     "FILE as it was. A link is followed; a FILE that is not a regular file "
                     "(folder, device, pipe, socket), or -, is bad usage. An interrupt during a "
                     "sale writes what crossed the wire "
                     "so far.")
          ->type_name("FILE");
  CLI::Option* amount =
      app.add_option(
             "--amount", options.amount,
             "The amount, sent as typed (default 1000); empty as --amount= or --amount \"\".")
          ->type_name("AMOUNT");
  // Without the override disabled, --json=false would be accepted and quietly switch the flag off;
  // now it is a parse error. The other flags follow the same rule.
  app.add_flag("--json", options.json,
               "Print one JSON object instead of Key: value lines; its Approved member is true "
               "for the device's success or the bank's answer 0.")
      ->disable_flag_override();
  app.add_flag("--raw", options.raw,
               "Also trace on standard error the request, every reply line as received "
               "(every byte outside printable ASCII escaped as \\xHH, Persian text too; card "
               "numbers masked) with its line end, a last "
               "piece without line end, how the service ended the connection (close, reset) and "
               "each round-trip time.")
      ->disable_flag_override();
  app.add_flag("--check", options.check,
               "After the exchange, list every place where the tool reads the reply differently "
               "from what its writer most likely meant.")
      ->disable_flag_override();
  // Both ends of the range are allowed: 1 and 1000000 pass, while 0 and 1000001 throw during
  // parsing and end as bad usage.
  CLI::Option* repeat =
      app.add_option("--repeat", options.repeat,
                     "Run N sales one after another, each from empty fields, and print how many "
                     "ended green, red, black and failed, and the round-trip times (min, median, "
                     "p99, max) besides the last reply.")
          ->type_name("N")
          ->check(CLI::Range(1L, kMaxRepeat));
  CLI::Option* stop_on_failure = app.add_flag("--stop-on-failure", options.stop_on_failure,
                                              "With --repeat, stop at the first sale that fails.")
                                     ->disable_flag_override();
  // What the parser leaves over is refused below, in the words the simulator uses too.
  app.allow_extras();
  // The parser reports help, version and errors alike by throwing. All these classes derive from
  // CLI::ParseError, so its handler has to stay last or it would swallow the others and turn
  // --help into bad usage.
  try {
    app.parse(ArgumentsForParsing(Utf8Arguments(argc, argv)));
    if (!app.remaining().empty()) {
      const std::string extra = app.remaining().front();
      // Just the first leftover is named. A leading dash makes it an unknown option, but a lone
      // "-" has size 1 and counts as a stray argument. The text is masked because a card number
      // may have been typed in the wrong place.
      Complain(MaskCardNumbers(extra.size() > 1 && extra.starts_with('-')
                                   ? UnknownOption(extra)
                                   : UnexpectedArgument(extra)) +
               "; see --help");
      return kExitUsage;
    }
    // Recorded apart from the number, because an explicit --repeat with the initial value would
    // otherwise look the same as none.
    options.repeat_given = repeat->count() > 0;
  } catch (const CLI::CallForHelp&) {
    // Going through Write means a failed write is remembered, so EndOutput can still turn this
    // success into kExitFailed.
    Write(stdout, app.help());
    return EXIT_SUCCESS;
  } catch (const CLI::CallForVersion& version) {
    Write(stdout, std::string(version.what()) + "\n");
    return EXIT_SUCCESS;
  } catch (const CLI::ArgumentMismatch& error) {
    // "--port: 1 required PORT missing", "--port: At Most 1 required but received 2": the
    // option is named before the colon.
    const std::string_view what = error.what();
    // If there is no colon, find gives npos and substr keeps the whole message. Both views point
    // into the exception's own text and are valid only inside this handler.
    const std::string_view option = what.substr(0, what.find(':'));
    // A message ending in " missing" becomes MissingValue("--port"), one with "At Most 1" becomes
    // GivenTwice("--port"), and others, such as a refused --json=false, keep the parser's words.
    // Masking comes before escaping, so it sees the text before any escape sequences are put in.
    Complain(EscapedText(MaskCardNumbers(what.ends_with(" missing") ? MissingValue(option)
                                         : what.find("At Most 1") != std::string_view::npos
                                             ? GivenTwice(option)
                                             : std::string(what)),
                         Escape::kControls) +
             "; see --help");
    return kExitUsage;
  } catch (const CLI::ParseError& error) {
    // The parser's message quotes arguments in its own way, as they stand: masked, and fit for
    // a terminal, as any quoted input is.
    Complain(EscapedText(MaskCardNumbers(error.what()), Escape::kControls) + "; see --help");
    return kExitUsage;
  }
  // Parsing has already refused both together, so past this check exactly one of the two was
  // given.
  if (port->count() == 0 && from_option->count() == 0) {
    Complain("--port (or --from) is required; see --help");
    return kExitUsage;
  }
  // Set before the sales print anything; help and version have returned by now and stay plain
  // text.
  if (options.json) StandardOutput().SetKind(TextKind::kJson);
  if (from_option->count() > 0) {
    // A played reply answers no request of this run: these would change nothing.
    for (const CLI::Option* unplayable : {amount, repeat, stop_on_failure}) {
      // Tests whether the option was given, not its value: --amount 1000 is refused here even
      // though it equals the default.
      if (unplayable->count() > 0) {
        Complain(unplayable->get_name() +
                 " does not apply to --from, which plays one reply as it is and sends nothing; "
                 "see --help");
        return kExitUsage;
      }
    }
  }
  if (stop_on_failure->count() > 0 && repeat->count() == 0) {
    // One sale has nothing to stop: the flag would be a silent no-op.
    Complain(
        "--stop-on-failure applies to --repeat only: one sale has nothing to stop; see --help");
    return kExitUsage;
  }
  // Declared outside the block because options.record and the interrupt callback both refer to it
  // while RunSales works.
  std::optional<KeptRecording> kept;
  if (record_option->count() > 0) {
    // Created before anything is read or sent, so a FILE that cannot be written is bad usage
    // rather than a failure after the sale.
    Expected<std::unique_ptr<RecordFile>> file = RecordFile::Create(record);
    if (!file) {
      Complain("cannot write --record " + QuotedName(record) + ": " + file.error());
      return kExitUsage;
    }
    // The optional takes ownership of the file; options holds a plain pointer to it.
    options.record = &kept.emplace(std::move(*file));
    // Installed once the recording exists and before the played file is read, which may block on a
    // pipe. On POSIX the signals are blocked in this thread and inherited by threads started
    // later, so no other thread should be started earlier. The callback runs on another thread
    // while the sale may be under way. Without --record the signals keep their usual effect.
    OnInterrupt([&kept](const std::string& name) {
      // Said once the file is written, so that it says what is true.
      const bool saved = kept->SaveInterrupted("the sale was interrupted by " + name);
      Complain("interrupted by " + name +
               (saved ? ": the recording keeps what was sent and received" : ""));
    });
  }
  std::optional<ReplyFile> replay;
  if (from_option->count() > 0) {
    options.replay_named = "--from " + QuotedName(from);
    Expected<ReadBytes> read = FileReader(from);
    if (!read) {
      Complain(ProblemText(options.replay_named, {0, read.error()}));
      return kExitUsage;
    }
    // The wrapper has to go around the reader before ReplyFile takes it, or the bytes read by Open
    // would miss the recording. The amount is the default here, as --amount was refused with
    // --from.
    if (options.record) {
      // An interrupt while the start of the file is still being read (a pipe still open)
      // records what came, as the reply to the request the sale would send.
      *read = options.record->KeepInput(std::move(*read), SaleRequestLine(options.amount));
    }
    replay.emplace(std::move(*read));
    // Opening already reads the start of the file, so an empty or damaged one is refused here,
    // before RunSales. Problem() is dereferenced only after Open has failed.
    if (!replay->Open()) {
      Complain(ProblemText(options.replay_named, *replay->Problem()));
      return kExitUsage;
    }
    // Points at the local optional, which outlives the RunSales call below.
    options.replay = &*replay;
  }
  return RunSales(options);
}

}  // namespace

int main(int argc, char* argv[]) {
  // A core file would hold the process memory, where arguments and replies stand unmasked, so this
  // comes before either is read.
  KeepCoreDumpsOff();
  // Set up before RunCommandLine, which may write a message as early as parsing.
  UseStreamWriter(&WriteToStandardStream);
  UseUtf8Console();
  // EndOutput must come after the last ordinary output, as it flushes both streams and may replace
  // the status: a run that gave 0 with standard output on a full device ends as kExitFailed. After
  // a broken pipe on POSIX it may end the process and not return.
  const int status = EndOutput(RunCommandLine(argc, argv));
  // Bad usage and a sale that failed end with a message.
  if (status == kExitUsage || status == kExitFailed) KeepOwnConsoleWindowUntilKey();
  return status;
}
