#!/usr/bin/env python3
"""No card number leaves the built programs, from outside, over generated inputs.

Usage: card_leaks_programs.py RUNNER SALE SIMULATOR [CASES [SEED]]

A generator of its own, sharing no code with the project, writes card numbers as careless
services, tills and people write them: digits of every script and of every other kind
(superscript, circled), anything between them that is not a letter, a slash, a colon or a plus
(controls and NUL, marks, blanks, symbols, punctuation, private-use and unassigned code points,
bytes that are not UTF-8), JSON escapes, whole replies and requests in UTF-16 or UTF-32. It puts
the number in every input that a person or a peer controls (a reply, the request, --amount,
--port, --from files and damaged recordings, file names, the simulator's requests, rules files,
--replay files and a relayed reply) and reads every output of each run: standard output and
error, the recording, the journal and the relay's recordings.

The oracle runs each case twice, with a card number and with its twin: a number of the same
length that passes Luhn's check too and has the same first 6 and last 4 digits but differs in
every digit between. Whatever a program shows or keeps of those digits differs between the two,
so after the parts that differ from run to run by nature (times, ports, the case's folder) are
set aside, every output of the two runs must be the same, byte for byte, and so must the exit
status. RUNNER is empty for Linux programs and the Wine loader for Windows programs.
"""
import concurrent.futures
import json
import os
import random
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading

RUNNER = sys.argv[1]
SALE, SIMULATOR = os.path.abspath(sys.argv[2]), os.path.abspath(sys.argv[3])
CASES = int(sys.argv[4]) if len(sys.argv) > 4 else 200
SEED = int(sys.argv[5]) if len(sys.argv) > 5 else int(os.environ.get("CARD_LEAKS_SEED", "3"))
UNDER_WINE = bool(RUNNER)
UNICODE_DATA = "/usr/share/unicode/UnicodeData.txt"
# A run that hangs is a failure of its own; none of these takes more than a second when sound.
PROCESS_LIMIT_S = 60


def program_path(path):
    """A file name as the programs take it: Wine sees the machine's root as drive Z:."""
    return "Z:" + path if UNDER_WINE else path


# --- The characters, read from the Unicode data the system ships -------------------------------

def has_line_feed_byte(code):
    """Whether a byte of the code point in UTF-16 or UTF-32 is a line feed: it would cut the
    line there, and twins would be cut in other places."""
    return any((code >> shift) & 0xFF == 0x0A for shift in (0, 8, 16))


class Characters:
    """Code points by what they are: decimal digits by their zero, other digits by their value,
    and the separators' pool by general category (letters and digits left out)."""

    def __init__(self):
        self.zeros = []
        by_length = {}
        self.by_category = {}
        self.known = set()
        first = None
        with open(UNICODE_DATA, encoding="ascii") as data:
            for line in data:
                fields = line.split(";")
                code, name, category = int(fields[0], 16), fields[1], fields[2]
                if name.endswith(", First>"):
                    first = code
                    continue
                codes = range(first, code + 1) if name.endswith(", Last>") else (code,)
                for c in (codes if len(codes) < 4096 else (codes[0], codes[-1])):
                    self.known.add(c)
                    if has_line_feed_byte(c):
                        continue
                    if category == "Nd":
                        if fields[6] == "0":
                            self.zeros.append(c)
                    elif fields[7] != "":
                        by_length.setdefault(len(chr(c).encode()), {}).setdefault(
                            int(fields[7]), []).append(c)
                    elif fields[8] != "":
                        pass  # a number that some reader may take as a digit: neither
                    elif (not category.startswith("L") and category != "Cs"
                          and c not in (0x0A, ord("/"), ord(":"), ord("+"))):
                        self.by_category.setdefault(category, []).append(c)
        # A script whose digits are all usable, in any encoding.
        self.zeros = [z for z in self.zeros if not any(has_line_feed_byte(z + d) for d in range(10))]
        # Other digits by the length of their UTF-8, where each of the ten values has some, so
        # that twins are written in as many bytes, but for their digits' own.
        self.other_digits = [[sorted(values[d]) for d in range(10)]
                             for _, values in sorted(by_length.items()) if len(values) == 10]
        self.categories = sorted(self.by_category)

    def unknown(self, choose):
        """A code point the data does not know: planes 4 to 13 hold none yet, and the
        noncharacters are never assigned."""
        while True:
            code = choose.choice([choose.randrange(0x40000, 0xE0000),
                                  choose.randrange(0xFDD0, 0xFDF0), 0xFFFE, 0x1FFFF])
            if code not in self.known and not has_line_feed_byte(code):
                return code


CHARACTERS = Characters()
NOT_UTF8 = [b"\xff", b"\xa0", b"\x80", b"\xc0\xaf", b"\xed\xa0\x80", b"\xf8\x88\x80\x80\x80"]


def separator(choose, text_only, wide=False):
    """Something that stands between a number's digits. `text_only` keeps to code points, for
    texts that are re-encoded or typed. In a `wide` text (UTF-16, UTF-32), none whose code units
    hold the byte of an ASCII digit: the rule reads a wide text in UTF-8 too, where that byte is
    a digit, and such a separator may join or part runs as that digit would (a limit the
    reference states)."""
    while True:
        kind = choose.randrange(8 if text_only else 9)
        if kind == 0:
            chosen = "\0"
        elif kind == 1:
            chosen = chr(choose.choice([c for c in range(0x20) if c != 0x0A] + [0x7F]
                                       + list(range(0x80, 0xA0))))
        elif kind == 2:
            chosen = chr(CHARACTERS.unknown(choose))
        elif kind == 8:
            return choose.choice(NOT_UTF8)
        else:
            chosen = chr(choose.choice(CHARACTERS.by_category[choose.choice(CHARACTERS.categories)]))
        if not wide or not any(0x30 <= byte <= 0x39 for encoding in ("utf-16-le", "utf-32-le")
                               for byte in chosen.encode(encoding, "surrogatepass")):
            return chosen


# --- Card numbers and their twins --------------------------------------------------------------

def luhn_sum(digits):
    total = 0
    for i, digit in enumerate(reversed(digits)):
        if i % 2 == 1:
            digit = digit * 2 - 9 if digit * 2 > 9 else digit * 2
        total += digit
    return total % 10


def fix_luhn(digits, at):
    for value in range(10):
        digits[at] = value
        if luhn_sum(digits) == 0:
            return


def number_and_twin(choose):
    """13 to 19 digits that pass Luhn's check, and a twin that differs in every digit between
    the first 6 and the last 4 and passes too."""
    length = choose.randrange(13, 20)
    number = [choose.randrange(10) for _ in range(length)]
    fix_luhn(number, length - 1)
    twin = list(number)
    for i in range(6, length - 4):
        twin[i] = (number[i] + 1 + choose.randrange(9)) % 10
    fix_luhn(twin, 6)
    step = 1
    while twin[6] == number[6] or twin[7] == number[7]:
        twin[7] = (number[7] + step) % 10
        fix_luhn(twin, 6)
        step += 1
    return number, twin


class Writing:
    """How one number is written; chosen once, used for both twins alike."""

    def __init__(self, choose, text_only, escapes, argument, wide):
        self.argument = argument  # a command line's argument holds no NUL
        self.wide = wide
        self.seed = choose.randrange(1 << 30)
        self.group = choose.choice([0, 1, 1, 2, 3, 4, 4, 5])
        self.text_only = text_only
        self.escaped = escapes and choose.randrange(6) == 0
        # 0 ASCII, 1 one script, 2 a script per digit, 3 other digits too; in UTF-16 and UTF-32,
        # where the rule reads decimal digits only, no other digits.
        self.script = choose.randrange(3 if wide else 4)

    def write(self, digits):
        # Every choice is drawn by the digit's place alone, never by its value, so that both
        # twins are written alike but for the digits that differ.
        choose = random.Random(self.seed)
        zero = choose.choice(CHARACTERS.zeros)
        same_separator = (separator(choose, self.text_only, self.wide) if choose.randrange(2)
                          else None)
        out = []
        for i, digit in enumerate(digits):
            at = random.Random(self.seed * 31 + i)
            if self.group and i and i % self.group == 0:
                out.append(same_separator or separator(at, self.text_only, self.wide))
            script_zero, other = at.choice(CHARACTERS.zeros), at.randrange(2)
            family, pick = at.choice(CHARACTERS.other_digits), at.random()
            if self.script == 0:
                code = 0x30 + digit
            elif self.script == 1:
                code = zero + digit
            elif self.script == 2:
                code = script_zero + digit
            else:
                code = (family[digit][int(pick * len(family[digit]))] if other
                        else script_zero + digit)
            if self.escaped and code < 0x10000:
                out.append("\\u%04x" % code)
            else:
                out.append(chr(code))
        written = b"".join(piece if isinstance(piece, bytes) else
                           piece.encode("utf-8", "surrogatepass") for piece in out)
        return written.replace(b"\0", b"\x01") if self.argument else written


# --- Inputs ------------------------------------------------------------------------------------

REPLY_LINES = ['"ReqID": "17",', '"SerialTransaction": "100001",', '"TraceNumber": "200001",',
               '"PAN": "603799******1001",', '"AccountNo": "0101234567",',
               '"ReasonCode": "0",', '"ReturnCode": "100"']
REPLY_PLACES = ['"PAN": "%s",', '"AccountNo": "%s",', '"%s": "x",', '"Note": "%s",',
                '"Message": "card %s declined",', '"PAN":"%s"', '%s', '"TerminalNo": "%s",']


def reply_with(run, place, encoding):
    lines = [line.encode() for line in REPLY_LINES]
    lines.insert(3, REPLY_PLACES[place].encode() .replace(b"%s", run))
    reply = b"{\r\n" + b"\r\n".join(lines) + b"\r\n}\r\n"
    if encoding:
        reply = reply.decode("utf-8", "surrogatepass").encode(encoding, "surrogatepass")
    return reply


REQUEST_MEMBERS = ["ServiceCode", "Amount", "PayerId", "PcID", "MerchantMsg"]


def request_with(run, member, form, encoding):
    values = {"ServiceCode": b"1", "Amount": b"1000", "PayerId": b"108", "PcID": b"1234",
              "MerchantMsg": b""}
    if member == "key":
        members = b",".join(b'"%s":"%s"' % (k.encode(), v) for k, v in values.items())
        members += b',"' + run + b'":"1"'
    else:
        values[member] = run
        members = b",".join(b'"%s":"%s"' % (k.encode(), v) for k, v in values.items())
    line = b"{" + members + b"}"
    if form == 1:
        line = line[:-1]  # not JSON: no closing brace
    elif form == 2:
        line = line.replace(b'"Amount":', b'"Amount"')  # not JSON: no colon
    line += b"\r\n"
    if encoding:
        line = line.decode("utf-8", "surrogatepass").encode(encoding, "surrogatepass")
    return line


RECORDING_HEADER = (b'{"recording":"cardreader-sale reply","version":1,'
                    b'"concealed_card_numbers":0,"concealed":"none"}\n')
RECORDING_REQUEST = b'{"request":"{\\"ServiceCode\\":\\"1\\",\\"Amount\\":\\"1000\\"}"}\n'
RECORDING_PIECE = b'{"after_ms":1,"text":"{\\r\\n\\"ReturnCode\\": \\"100\\"\\r\\n}\\r\\n"}\n'
RECORDING_END = b'{"after_ms":1,"end":"closed","exchange":"the service closed the connection"}\n'


def damaged_recording(run, how):
    """A recording with the number where a reader stops: a line that is no JSON, a header's
    words, an unterminated last line, an end line's words."""
    header, request, piece, end = RECORDING_HEADER, RECORDING_REQUEST, RECORDING_PIECE, RECORDING_END
    if how == 0:
        piece = b"# from the shop: card " + run + b"\n" + piece
    elif how == 1:
        header = header.replace(b'"none"', b'"' + run + b'"').replace(b'"version":1',
                                                                      b'"version":' + run)
    elif how == 2:
        end = end[:-2] + b',"extra":"' + run + b'"'
    elif how == 3:
        end = end.replace(b'"closed"', b'"' + run + b'"')
    else:
        header = header.replace(b"cardreader-sale reply", run)
    return header + request + piece + end


def rules_with(run, how):
    quoted = json.dumps(run.decode("utf-8", "surrogatepass"), ensure_ascii=how % 2 == 0)
    forms = [
        '{"rules":[{"name":%s,"match":{"amount":"1000"},"answer":"approved"}]}',
        '{"rules":[{"match":{"amount":%s},"answer":"approved"}],"default":{"answer":"bank:51"}}',
        '{"rules":[{"match":{"merchant_msg":{"regex":%s}},"answer":"approved"}]}',
        '{"rules":[{"answer":"approved","fields":{"TraceNumber":%s}}]}',
        '{"rules":[{"match":{%s:"1"},"answer":"approved"}]}',
        '{"rules":[{"name":"x","answer":%s}]}',
        '{"rules":[{"match":{"amount":{"ends_with":%s}},"answer":"approved"}]}',
        '{"rules":[{"name":%s,"times":0}]}',
        '{"rules":[{"name":%s,"match":{"amount":"1000"},"answer":"approved"}]',
        '{"rules":[{"match":{"pc_id":"1234"},"answer":{"replay":%s}}]}',
    ]
    return (forms[how] % quoted).encode()


# --- Running the programs ----------------------------------------------------------------------

class Service:
    """A service of the case's own on a free port: it reads the request line and answers with
    `reply`, then closes."""

    def __init__(self, reply):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.settimeout(PROCESS_LIMIT_S)
        self.port = self.listener.getsockname()[1]
        self.reply = reply
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        try:
            connection, _ = self.listener.accept()
        except OSError:
            return
        with connection:
            connection.settimeout(PROCESS_LIMIT_S)
            received = b""
            try:
                while b"\n" not in received:
                    piece = connection.recv(65536)
                    if not piece:
                        break
                    received += piece
                connection.sendall(self.reply)
            except OSError:
                pass

    def close(self):
        self.listener.close()
        self.thread.join(PROCESS_LIMIT_S)


def run(arguments, folder):
    """Runs a program to its end: its exit status (or "hung"), standard output and error."""
    command = ([RUNNER] if RUNNER else []) + arguments
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=PROCESS_LIMIT_S, cwd=folder)
        return done.returncode, done.stdout, done.stderr
    except subprocess.TimeoutExpired as expired:
        return "hung", expired.stdout or b"", expired.stderr or b""


def files_of(folder, skip):
    """Every file a run left in its folder, by name in the order of their names."""
    outputs = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if name in skip:
            continue
        if os.path.isdir(path):
            for inner in sorted(os.listdir(path)):
                with open(os.path.join(path, inner), "rb") as kept:
                    outputs["%s/file %d" % (name, len(outputs))] = kept.read()
        else:
            with open(path, "rb") as kept:
                outputs["file " + name] = kept.read()
    return outputs


class Simulator:
    """cardreader-sim on a free port; a till sends `till_bytes` once it listens (unless it
    does not start), and the run ends after that one request."""

    @staticmethod
    def run(arguments, folder, till_bytes):
        command = ([RUNNER] if RUNNER else []) + [SIMULATOR, "--port", "0", *arguments]
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, cwd=folder)
        errors = []
        reader = threading.Thread(target=lambda: errors.append(process.stderr.read()),
                                  daemon=True)
        reader.start()
        first = process.stdout.readline()
        listening = re.fullmatch(rb"listening on 127\.0\.0\.1:(\d+)\r?\n", first)
        if listening:
            try:
                with socket.create_connection(("127.0.0.1", int(listening.group(1))),
                                              timeout=PROCESS_LIMIT_S) as till:
                    # The till keeps its sending side open: whether a shut-down side arrives
                    # before the reply is the machine's timing, which the journal tells.
                    till.sendall(till_bytes)
                    while till.recv(65536):
                        pass
            except OSError:
                pass
        try:
            rest = process.stdout.read()
            status = process.wait(PROCESS_LIMIT_S)
        except subprocess.TimeoutExpired:
            process.kill()
            status, rest = "hung", b""
        reader.join(PROCESS_LIMIT_S)
        return status, first + rest, b"".join(errors)


# Parts of an output that differ from run to run by nature, whatever the card number.
VARYING = [
    (rb"127\.0\.0\.1:\d+", b"127.0.0.1:PORT"),
    (rb'"at":"[0-9T:.Z-]+"', b'"at":"WHEN"'),
    (rb'"after_ms":\d+', b'"after_ms":N'),
    (rb"round trip \d+\.\d+ ms", b"round trip N ms"),
    # The simulator's date and time of the sale, in a reply line, --json and the plain report.
    (rb'(TransactionDate"?: ?"?)\d{4}/\d\d/\d\d', rb"\1DATE"),
    (rb'(TransactionTime"?: ?"?)\d\d:\d\d:\d\d', rb"\1TIME"),
    (rb'"(duration|round_trip|took)_ms":[0-9.]+', b'"\\1_ms":N'),
    (rb"\d{8}T\d{6}(\.\d+)?Z?", b"WHEN"),
]


def normalized(output, folder):
    windows = program_path(folder).replace("/", "\\")
    # As it stands, as Wine names it, and as a JSON string writes Wine's backslashes.
    for variant in (folder, program_path(folder), windows, windows.replace("\\", "\\\\")):
        output = output.replace(variant.encode(), b"FOLDER")
    for pattern, replacement in VARYING:
        output = re.sub(pattern, replacement, output)
    return output


def outputs_of(make_case, digits, writing):
    """Every output of one case's run for one twin, set in a folder of its own."""
    folder = tempfile.mkdtemp(prefix="leak")
    try:
        run_bytes = writing.write(digits)
        status, out, err, files = make_case(run_bytes, folder)
        outputs = {"exit status": str(status).encode(), "standard output": out,
                   "standard error": err}
        outputs.update(files)
        return {name: normalized(value, folder) for name, value in outputs.items()}
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def file_name_of(run_bytes):
    """The number as a file name: what a file system takes of it (no NUL, no slash)."""
    name = run_bytes.replace(b"\0", b"_").replace(b"/", b"_").replace(b"\\", b"_")
    if UNDER_WINE:
        # Windows takes names in UTF-16: the number as text, without the characters it forbids.
        text = name.decode("utf-8", "replace")
        text = "".join(c if c not in '<>:"|?*' and ord(c) >= 0x20 else "_" for c in text)
        return text
    return name.decode("utf-8", "surrogateescape")


# --- The cases ---------------------------------------------------------------------------------

def sale_case(choose):
    """A case for cardreader-sale: what it is, whether digits stand as text only, and a maker
    that runs it for one written number."""
    kind = choose.choice(["reply", "reply", "from", "damaged", "amount", "port", "record name",
                          "from name"])
    place = choose.randrange(len(REPLY_PLACES))
    encoding = choose.choice([None, None, None, "utf-16-le", "utf-16-be", "utf-32-le"])
    options = choose.choice([["--raw", "--check"], ["--json", "--check"], ["--raw", "--json"],
                             []])
    how = choose.randrange(5)

    def make(run_bytes, folder):
        record = os.path.join(folder, "r.jsonl")
        files = {}
        if kind in ("reply", "amount"):
            reply = reply_with(run_bytes if kind == "reply" else b"4", place,
                               encoding if kind == "reply" else None)
            service = Service(reply)
            amount = (run_bytes.decode("utf-8", "surrogateescape") if kind == "amount"
                      else "1000")
            status, out, err = run([SALE, "--port", str(service.port), "--amount", amount,
                                    "--record", program_path(record), *options], folder)
            service.close()
        elif kind == "from":
            with open(os.path.join(folder, "reply"), "wb") as reply:
                reply.write(reply_with(run_bytes, place, encoding))
            status, out, err = run([SALE, "--from", program_path(os.path.join(folder, "reply")),
                                    "--record", program_path(record), *options], folder)
        elif kind == "damaged":
            with open(os.path.join(folder, "reply"), "wb") as reply:
                reply.write(damaged_recording(run_bytes, how))
            status, out, err = run([SALE, "--from", program_path(os.path.join(folder, "reply")),
                                    *options], folder)
        elif kind == "port":
            status, out, err = run([SALE, "--port", run_bytes.decode("utf-8", "surrogateescape"),
                                    *options], folder)
        elif kind == "record name":
            with open(os.path.join(folder, "reply"), "wb") as reply:
                reply.write(reply_with(b"4", place, None))
            missing = os.path.join(folder, "missing", file_name_of(run_bytes))
            status, out, err = run([SALE, "--from", program_path(os.path.join(folder, "reply")),
                                    "--record", program_path(missing)], folder)
        else:
            missing = os.path.join(folder, file_name_of(run_bytes))
            status, out, err = run([SALE, "--from", program_path(missing)], folder)
        files.update(files_of(folder, {"reply"}))
        return status, out, err, files

    argument = kind in ("amount", "port", "record name", "from name")
    text_only = argument or encoding is not None
    escapes = kind in ("reply", "from", "damaged") and encoding is None
    wide = encoding is not None
    return ("sale %s %s %s %s" % (kind, place, encoding, options), text_only, escapes, argument,
            wide, make)


def sim_case(choose):
    kind = choose.choice(["request", "request", "rules", "replay", "forward", "journal name"])
    member = choose.choice(REQUEST_MEMBERS + ["key"])
    form = choose.choice([0, 0, 1, 2])
    encoding = choose.choice([None, None, None, "utf-16-le", "utf-16-be", "utf-32-be"])
    how = choose.randrange(10)
    place = choose.randrange(len(REPLY_PLACES))
    fixed_request = request_with(b"1000", "Amount", 0, None)

    def make(run_bytes, folder):
        journal = os.path.join(folder, "journal.jsonl")
        common = ["--journal", program_path(journal), "--requests", "1"]
        if kind == "request":
            status, out, err = Simulator.run(common, folder,
                                             request_with(run_bytes, member, form, encoding))
        elif kind == "rules":
            with open(os.path.join(folder, "rules.json"), "wb") as rules:
                rules.write(rules_with(run_bytes, how))
            status, out, err = Simulator.run(
                ["--rules", program_path(os.path.join(folder, "rules.json")), *common], folder,
                fixed_request)
        elif kind == "replay":
            with open(os.path.join(folder, "reply"), "wb") as reply:
                reply.write(reply_with(run_bytes, place, encoding))
            status, out, err = Simulator.run(
                ["--replay", program_path(os.path.join(folder, "reply")), *common], folder,
                fixed_request)
        elif kind == "forward":
            service = Service(reply_with(run_bytes, place, encoding))
            status, out, err = Simulator.run(
                ["--forward", str(service.port), "--record-dir",
                 program_path(os.path.join(folder, "recordings")), *common], folder,
                fixed_request)
            service.close()
        else:
            missing = os.path.join(folder, "missing", file_name_of(run_bytes))
            status, out, err = Simulator.run(["--journal", program_path(missing)], folder,
                                             fixed_request)
        return status, out, err, files_of(folder, {"reply", "rules.json"})

    argument = kind == "journal name"
    text_only = argument or encoding is not None or kind == "rules"
    escapes = kind in ("request", "replay", "forward") and encoding is None
    wide = encoding is not None
    return ("simulator %s %s %s %s %s" % (kind, member, form, encoding, how), text_only, escapes,
            argument, wide, make)


def check_case(index):
    choose = random.Random(SEED * 1000003 + index)
    number, twin = number_and_twin(choose)
    what, text_only, escapes, argument, wide, make = (sale_case if choose.randrange(2)
                                                       else sim_case)(choose)
    writing = Writing(choose, text_only, escapes, argument, wide)
    first = outputs_of(make, number, writing)
    second = outputs_of(make, twin, writing)
    if first.keys() != second.keys():
        return "case %d (%s): the twins leave other outputs: %s, %s" % (
            index, what, sorted(first), sorted(second))
    for name in first:
        if first[name] != second[name]:
            return ("case %d (%s), number %s written %r: %s shows digits it hides:\n%r\n%r" % (
                index, what, "".join(map(str, number)), writing.write(number), name,
                first[name][:3000], second[name][:3000]))
    if b"hung" in (first["exit status"], second["exit status"]):
        return "case %d (%s): a run did not end" % (index, what)
    return None


def main():
    print("seed %d, %d cases" % (SEED, CASES), flush=True)
    failures = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=4 if UNDER_WINE else 8) as pool:
        for problem in pool.map(check_case, range(CASES)):
            if problem:
                failures += 1
                print("FAIL: " + problem, flush=True)
    print("%d of %d cases failed" % (failures, CASES))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
