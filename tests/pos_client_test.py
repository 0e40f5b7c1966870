#!/usr/bin/env python3
"""Point-of-sale software tested against cardreader-sim, from outside.

Usage: pos_client_test.py RUNNER SIMULATOR DOCS_DIR [SCENARIO...]

A client of its own, sharing no code with the project: it sends requests as a till's software
does, well and badly formed, some with its sending side shut down right after the request (as
nc -N does), to simulators started on free ports, several at once, and checks the answers, their
order, the journals, the findings and the exit statuses. RUNNER is empty for Linux programs and
the Wine loader for Windows programs.
"""
import json
import os
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

RUNNER, SIMULATOR, DOCS = sys.argv[1], sys.argv[2], os.path.abspath(sys.argv[3])
UNDER_WINE = bool(RUNNER)
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what, flush=True)


def program_path(path):
    """A file name as the simulator takes it: Wine sees the machine's root as drive Z:."""
    return "Z:" + path if UNDER_WINE else path


def request(amount="1000", pc_id="1234", line_end="\r\n"):
    return ('{"ServiceCode" :"1","Amount":"%s","PayerId":"108","PcID":"%s","MerchantMsg":""} %s'
            % (amount, pc_id, line_end)).encode()


class Simulator:
    """cardreader-sim on a free port, its first line read for the port."""

    def __init__(self, *arguments):
        command = ([RUNNER] if RUNNER else []) + [SIMULATOR, "--port", "0", *arguments]
        # A program that keeps core dumps off keeps /proc/PID/fd (open_sockets) from its own
        # user too; the dumps are tested elsewhere.
        environment = dict(os.environ, CARDREADER_ALLOW_CORE_DUMP="1")
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=environment)
        self.errors = []
        self.raw_errors = []
        self.rest = b""
        self.error_reader = threading.Thread(target=self._collect_errors, daemon=True)
        self.error_reader.start()
        self.first_raw = self.process.stdout.readline()
        self.first_line = self.first_raw.decode().strip()
        self.reader = threading.Thread(target=self._collect_output, daemon=True)
        self.reader.start()
        match = re.fullmatch(rb"listening on 127\.0\.0\.1:(\d+)\n", self.first_raw)
        self.port = int(match.group(1)) if match else None
        check(self.port, "the simulator's first line names its port, ended by LF alone: %r, %s"
              % (self.first_raw, self.stderr()))

    def _collect_output(self):
        self.rest = self.process.stdout.read()

    def _collect_errors(self):
        for line in self.process.stderr:
            self.raw_errors.append(line)
            self.errors.append(line.decode(errors="replace").rstrip("\r\n"))

    def stderr(self):
        return "\n".join(self.errors)

    def finish(self, timeout=60):
        """The exit status and the rest of standard output."""
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = None
        self.reader.join(10)
        self.error_reader.join(10)
        return status, self.rest

    def open_sockets(self):
        """How many sockets the simulator holds (Linux): one more once it has taken a
        connection."""
        folder = "/proc/%d/fd" % self.process.pid
        count = 0
        for fd in os.listdir(folder):
            try:
                count += os.readlink(os.path.join(folder, fd)).startswith("socket:")
            except OSError:
                pass  # closed while listed
        return count

    def wait_until_taken(self, before):
        """Waits until the simulator holds more sockets than `before`: it has taken the
        connection that the test opened since."""
        wait_for(lambda: self.open_sockets() > before, "the simulator to take the connection")


def exchange(port, data, half_close=False, give_up_after=10.0, expected_bytes=None):
    """Sends `data` on one connection and reads until the simulator ends it: the reply bytes,
    how it ended (closed, reset, or the client gave up), and the seconds it took. With
    `expected_bytes`, the wait for them is as long as a slow machine needs, and only the silence
    after them is bounded by `give_up_after`."""
    started = time.monotonic()
    connection = socket.create_connection(("127.0.0.1", port),
                                          timeout=give_up_after if expected_bytes is None else 60)
    connection.sendall(data)
    if half_close:
        connection.shutdown(socket.SHUT_WR)
    reply, end = b"", "closed"
    try:
        while True:
            if expected_bytes is not None and len(reply) >= expected_bytes:
                connection.settimeout(give_up_after)
            piece = connection.recv(65536)
            if not piece:
                break
            reply += piece
    except socket.timeout:
        end = "gave up"
    except ConnectionResetError:
        end = "reset"
    connection.close()
    return reply, end, time.monotonic() - started


def codes(reply):
    """The reason and return codes of a reply, as text."""
    found = dict(re.findall(rb'"(ReasonCode|ReturnCode)": "(\d+)"', reply))
    return found.get(b"ReasonCode", b"").decode(), found.get(b"ReturnCode", b"").decode()


def whole_reply(reply):
    keys = [b"ReqID", b"SerialTransaction", b"TraceNumber", b"TerminalNo", b"TransactionDate",
            b"TransactionTime", b"PAN", b"BIN", b"AccountNo", b"ReasonCode", b"ReturnCode",
            b"PcID"]
    return all(b'"' + key + b'"' in reply for key in keys) and reply.rstrip(b"\r\n").endswith(b"}")


def recording_bytes(path):
    """The reply bytes a recording holds, read as any reader of JSON Lines reads them."""
    pieces = b""
    with open(path, encoding="utf-8") as file:
        for line in file:
            event = json.loads(line)
            if "text" in event:
                pieces += event["text"].encode()
            elif "hex" in event:
                pieces += bytes.fromhex(event["hex"])
    return pieces


def valid_utf8(data):
    try:
        data.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


def by_what_answer(lines, suite, what):
    entry = next(entry for entry, case in zip(lines, suite) if case[0] == what)
    return entry.get("answer"), entry.get("rule_answer")


def journal_lines(text):
    """The journal's lines but its last, the run's summary entry."""
    lines = [json.loads(line) for line in text.splitlines() if line.strip()]
    return [line for line in lines if line.get("event") != "summary"]


def test_a_suite_against_the_example_rules(folder):
    """The documents' rules file (docs/example-rules.json), a suite of a till's requests in
    order: each gets its rule's answer, sequences included; the journal has every request with
    its rule and findings."""
    journal = os.path.join(folder, "journal.jsonl")
    card_number = "4111111111111111"  # passes the Luhn check, as card numbers do
    suite = [
        # (what, bytes, half-closed, rule, answer, reason and return code or None for silence,
        #  whether the check finds something)
        ("approved", request("1000"), False, "approved", ("0", "100"), False),
        ("card not swiped", request("1124"), False, "card not swiped", ("124", "124"), False),
        ("insufficient funds, half-closed", request("1051"), True, "insufficient funds",
         ("109", "51"), False),
        ("wrong PIN, LF alone", request("1055", line_end="\n"), False, "wrong PIN",
         ("109", "55"), True),
        ("sequence 1", request("3000"), False, "declined on the second try", ("0", "100"), False),
        ("sequence 2, half-closed", request("3000"), True, "declined on the second try",
         ("109", "51"), False),
        ("sequence 3", request("3000"), False, "declined on the second try", None, False),
        ("sequence, the last repeats", request("3000"), False, "declined on the second try",
         None, False),
        ("the second till", request("4000", pc_id="5678"), False, "the second till",
         ("104", "104"), False),
        ("thousands separator", request("1,000"), False, "default", ("104", "104"), True),
        ("slow bank, half-closed", request("2500"), True, "slow bank", ("0", "100"), False),
        ("a second request on the connection", request("5") + request("6"), False, "default",
         ("0", "100"), True),
        ("a card number in the message",
         request("6000").replace(b'"MerchantMsg":""', b'"MerchantMsg":"' +
                                 card_number.encode() + b'"'), False, "default", ("0", "100"),
         False),
        ("a card number as a member's name",
         request("6001").replace(b'"MerchantMsg"', b'"' + card_number.encode() + b'"'), False,
         "default", ("0", "100"), True),
        ("Persian digits", request("\u06f1\u06f0\u06f0\u06f0"), False, "default", ("104", "104"),
         True),
        ("an amount past 64 bits", request("18446744073709551616"), False, "default",
         ("0", "100"), False),
        # A rule's recording (or silence) is kept to whatever the request: no 102 or 104.
        ("a recording for a bad amount", request("1,077"), False, "a customer's service",
         "replay", True),
    ]
    replay_at = 9  # a recording, half-closed, in the middle of the suite
    suite.insert(replay_at, ("a customer's service, half-closed", request("1077"), True,
                             "a customer's service", "replay", False))
    simulator = Simulator("--rules", program_path(os.path.join(DOCS, "example-rules.json")),
                          "--journal", program_path(journal), "--requests", str(len(suite)))
    if simulator.port is None:
        return
    for what, data, half_close, _, answer, _ in suite:
        reply, end, took = exchange(simulator.port, data, half_close,
                                    give_up_after=1.5 if answer is None else 10)
        if answer is None:
            check(reply == b"" and end == "gave up", "%s: silence, got %r (%s)" % (what, reply, end))
        elif answer == "replay":
            expected = recording_bytes(os.path.join(DOCS, "example-recording.jsonl"))
            check(reply == expected and end == "reset",
                  "%s: the recording's bytes and its reset, got %r (%s)" % (what, reply, end))
        else:
            check(whole_reply(reply) and codes(reply) == answer,
                  "%s: a whole reply with %s, got %r (%s)" % (what, answer, reply, end))
        if what.startswith("slow bank"):
            check(took >= 1.0, "%s: answered after its delay of 1 to 3 s, took %.2f s" % (what, took))
    status, _ = simulator.finish()
    check(status == 4, "the suite had requests with findings: exit 4, got %s" % status)
    with open(journal, encoding="utf-8") as file:
        text = file.read()
    lines = journal_lines(text)
    check(len(lines) == len(suite), "a journal line per request: %d" % len(lines))
    for entry, (what, data, half_close, rule, answer, has_findings) in zip(lines, suite):
        check(entry.get("rule") == rule, "%s: journalled rule %r" % (what, entry.get("rule")))
        check(bool(entry.get("findings")) == has_findings,
              "%s: findings %r" % (what, entry.get("findings")))
        check(entry.get("members", {}).get("ServiceCode") == "1", "%s: members read" % what)
        for member in ("connection", "at", "request", "received", "answer", "delay_ms", "end"):
            check(member in entry, "%s: the journal line has %s: %r" % (what, member, entry))
    check(card_number not in text and card_number not in simulator.stderr(),
          "no card number in the clear in the journal")
    check(all(valid_utf8(line) for line in simulator.raw_errors),
          "standard error is UTF-8: %r" % simulator.raw_errors)
    check(by_what_answer(lines, suite, "thousands separator") == ("device:104", "approved"),
          "the journal says what was sent, and the rule's answer beside it")
    check(by_what_answer(lines, suite, "a recording for a bad amount")
          == ("replay example-recording.jsonl", None), "a recording is what was sent")
    check(re.search(r'"concealed_card_numbers":[1-9]', text), "the journal says it concealed card numbers")
    by_what = {what: entry for entry, (what, *_) in zip(lines, suite)}
    for what in ("a card number in the message", "a card number as a member's name"):
        check(by_what[what].get("concealed_card_numbers") == 1,
              "%s: one card number counted once, though it stands in received, members and "
              "findings: %r" % (what, by_what[what].get("concealed_card_numbers")))
    check(by_what["sequence 3"]["end"] == "client closed before the reply",
          "silence: %r" % by_what["sequence 3"]["end"])
    check(by_what["wrong PIN, LF alone"]["findings"][0]["text"].startswith(
        "the line ends with LF alone"), "LF alone is a finding")
    check(by_what["a second request on the connection"]["findings"][0]["line"] == 2,
          "a second request is a finding on line 2")
    check(by_what["thousands separator"]["findings"][0]["member"] == "Amount",
          "a thousands separator is a finding on Amount")
    check("request 4, line 1: the line ends with LF alone" in simulator.stderr(),
          "findings on standard error: " + simulator.stderr())


def test_every_outcome_answers_a_half_closed_request(folder):
    """Every outcome and a replay, each from a simulator of its own, all at once on free ports,
    to a client that shuts down its sending side right after a request."""
    outcomes = {"approved": ("0", "100"), "device:124": ("124", "124"), "bank:51": ("109", "51"),
                "no-blank": None, "commas-in-value": ("0", "100"), "return-first": ("0", "100"),
                "cut-last-line": ("0", "100"), "late-close": ("0", "100"), "silent": None}
    simulators = {name: Simulator("--outcome", name, "--delay", "200", "--requests", "1",
                                  "--journal", "-") for name in outcomes}
    replay = Simulator("--replay", program_path(os.path.join(DOCS, "example-recording.jsonl")),
                       "--requests", "1")
    # A recording of a service that held the connection open after its reply.
    held_recording = os.path.join(folder, "held-open.jsonl")
    with open(os.path.join(DOCS, "example-recording.jsonl"), encoding="utf-8") as file:
        events = [json.loads(line) for line in file]
    events[-1] = {"after_ms": events[-1]["after_ms"], "end": "open"}
    with open(held_recording, "w", encoding="utf-8") as file:
        file.writelines(json.dumps(event) + "\n" for event in events)
    # Played after a delay, as the outcomes are, so that the client's shutdown comes before the
    # reply: one that comes after it reads as a client that closed when the reply was in, which
    # a simulator cannot tell from a close, and ends the hold.
    held_rules = os.path.join(folder, "held-open.json")
    with open(held_rules, "w", encoding="utf-8") as file:
        json.dump({"rules": [], "default": {"answer": {"replay": program_path(held_recording)},
                                            "delay_ms": 200}}, file)
    held = Simulator("--rules", program_path(held_rules), "--requests", "1", "--journal", "-")
    # Clients that leave during the delay, closing entirely, and one that only stops sending.
    leaving_journal = os.path.join(folder, "leaving.jsonl")
    leaving = Simulator("--delay", "500", "--requests", "2", "--journal",
                        program_path(leaving_journal))
    ports = [s.port for s in simulators.values()] + [replay.port, held.port, leaving.port]
    check(None not in ports and len(set(ports)) == len(ports), "each a port of its own: %s" % ports)
    if None in ports:
        return
    results = {}

    def run(name, port):
        results[name] = exchange(port, request(), half_close=True,
                                 give_up_after=1.5 if name == "silent" else 10)

    threads = [threading.Thread(target=run, args=(name, s.port)) for name, s in simulators.items()]
    threads.append(threading.Thread(target=run, args=("replay", replay.port)))
    threads.append(threading.Thread(target=run, args=("held", held.port)))

    def leave_then_stop_sending():
        connection = socket.create_connection(("127.0.0.1", leaving.port))
        connection.sendall(request())
        connection.close()
        # Its reply has gone to the closed socket once the simulator journals it.
        wait_for(lambda: os.path.exists(leaving_journal) and os.path.getsize(leaving_journal) > 0,
                 "the journal line of the client that left")
        results["leaving"] = exchange(leaving.port, request(), half_close=True)

    threads.append(threading.Thread(target=leave_then_stop_sending))
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    for name, expected in outcomes.items():
        reply, end, took = results[name]
        if name == "late-close":
            check(took >= 5.5, "late-close: held open about 6 s after the reply, took %.2f s" % took)
        if name == "silent":
            check(reply == b"", "silent: no bytes, got %r" % reply)
        elif name == "no-blank":
            check(b'"ReturnCode":"100"' in reply and reply.endswith(b"}\r\n"),
                  "no-blank: a whole reply, got %r" % reply)
        else:
            check(whole_reply(reply) and codes(reply) == expected,
                  "%s: a whole reply with %s, got %r (%s)" % (name, expected, reply, end))
        status, rest = simulators[name].finish()
        check(status == 0, "%s: one clean request: exit 0, got %s" % (name, status))
        entry = journal_lines(rest.decode())
        check(len(entry) == 1 and entry[0]["answer"] == name and entry[0]["findings"] == [],
              "%s: the journal on standard output: %r" % (name, rest))
    reply, end, _ = results["replay"]
    expected = recording_bytes(os.path.join(DOCS, "example-recording.jsonl"))
    check(reply == expected and end == "reset", "replay: the recording, got %r (%s)" % (reply, end))
    check(replay.finish()[0] == 0, "replay: exit 0")
    reply, end, took = results["held"]
    check(reply == expected and end == "closed" and took >= 5.5,
          "a recording held open: its bytes, held about 6 s, got %r (%s) after %.2f s"
          % (reply, end, took))
    status, rest = held.finish()
    check(status == 0 and '"end":"replied and closed"' in rest.decode(),
          "held: exit 0, the journal %r" % rest)
    reply, end, _ = results["leaving"]
    check(whole_reply(reply) and end == "closed", "half-closed after a client that left: %r" % reply)
    status, _ = leaving.finish()
    with open(leaving_journal, encoding="utf-8") as file:
        ends = [(entry["end"], entry["stopped_sending_before_reply"])
                for entry in journal_lines(file.read())]
    check(status == 0 and ends == [("client closed before the reply", True),
                                   ("replied and closed", True)],
          "a client that closed is told from one that stopped sending: %s %r" % (status, ends))


def test_bad_rules_files_are_bad_usage(folder):
    """A rules file that cannot be used stops the simulator before it listens, naming the rule
    and the reason."""
    cases = [
        ('{"rules": [', [], "not JSON"),
        ('{"rules": [{"answer": "approved"}, {"name": "x", "match": {"amout": "5"}, '
         '"answer": "approved"}]}', [], 'rule 2 ("x"): "match" has a member "amout"'),
        ('{"rules": [{"answer": "device:99"}]}', [], 'rule 1: "device:99" is not an outcome'),
        ('{"rules": [{"match": {"amount": {"from": 9, "to": 1}}, "answer": "approved"}]}', [],
         'rule 1: "amount" "from" is above its "to"'),
        ('{"rules": [{"answer": ["approved", {"replay": "nope.jsonl"}]}]}', [],
         'rule 1: cannot read the recording "nope.jsonl"'),
        ('{"rules": [], "default": {"answer": "silent"}}', ["--outcome", "bank:51"],
         "the default: the rules document names a default answer, and so does the command line"),
        ('{"rules": [{"match": {"request": 0}, "answer": "approved"}]}', [],
         'rule 1: "request" must be a whole number from 1 to'),
        # A pattern's error is its own, at its own place, not that of the anchoring around it.
        ('{"rules": [{"match": {"amount": {"regex": "["}}, "answer": "approved"}]}', [],
         'rule 1: "amount" "regex" is not a regular expression: missing terminating ] for '
         'character class at character 1'),
        ('{"rules": [{"match": {"pc_id": {"regex": "a)|(b"}}, "answer": "approved"}]}', [],
         'rule 1: "pc_id" "regex" is not a regular expression: unmatched closing parenthesis at '
         'character 1'),
        ('{"rules": [{"match": {"pc_id": {"regex": "(?x)1 # till"}}, "answer": "approved"}]}',
         [], 'rule 1: "pc_id" "regex" cannot be matched whole: it ends inside \\Q or a comment'),
        ('{"rules": [{"match": {"amount": {"ends_with": ""}}, "answer": "approved"}]}', [],
         'rule 1: "amount" "ends_with" must be ASCII digits'),
        ('{"rules": [{"match": {"amount": {"ends_with": "7a"}}, "answer": "approved"}]}', [],
         'rule 1: "amount" "ends_with" must be ASCII digits'),
        ('{"rules": [{"answer": "approved"}, {"name": "twice", "match": {"amount": "1"}, '
         '"match": {"amount": "2"}, "answer": "approved"}]}', [],
         'rule 2 ("twice"): "match" is given more than once'),
        ('{"rules": [{"match": {"pc_id": "1", "pc_id": "2"}, "answer": "approved"}]}', [],
         'rule 1: "pc_id" is given more than once'),
        ('{"rules": [], "rules": [{"answer": "approved"}]}', [],
         '"rules" is given more than once'),
        ('{"rules": [], "default": {"answer": "silent"}, "default": {"answer": "approved"}}', [],
         '"default" is given more than once'),
        ('{"rules": [], "default": {"answer": "silent", "answer": "approved"}}', [],
         'the default: "answer" is given more than once'),
        # What a terminal would obey, and a NUL, are shown escaped; bytes that are not UTF-8 too.
        ('{"rules": [{"name": "a\\u0000b\\u001b[31m\\nc", "answer": "nope"}]}', [],
         'rule 1 ("a\\x00b\\x1B[31m\\x0Ac"): "nope" is not an outcome'),
        (b'{"rules": [{"name": "\xdb\xff"}]}', [], "not JSON: "),
    ]
    for number, (text, more, says) in enumerate(cases):
        path = os.path.join(folder, "bad-%d.json" % number)
        with open(path, "wb") as file:
            file.write(text if isinstance(text, bytes) else text.encode())
        command = ([RUNNER] if RUNNER else []) + [SIMULATOR, "--port", "0", "--rules",
                                                  program_path(path), *more]
        run = subprocess.run(command, capture_output=True, timeout=60)
        err = run.stderr.decode(errors="replace")
        check(valid_utf8(run.stderr), "%r: standard error is UTF-8: %r" % (text, run.stderr))
        check(run.returncode == 64 and says in err and run.stdout == b"",
              "%s: exit 64 naming %r before listening, got %d: %s %r"
              % (text, says, run.returncode, err, run.stdout))


def test_a_taken_port_and_a_stopped_run(folder):
    """A port another simulator holds: nothing on standard output, exit 1. A run stopped before
    its requests are in, or whose journal cannot be written: exit 3, with the journal of what
    came."""
    holder = Simulator()
    if holder.port is None:
        return
    command = ([RUNNER] if RUNNER else []) + [SIMULATOR, "--port", str(holder.port)]
    run = subprocess.run(command, capture_output=True, timeout=60)
    check(run.returncode == 1 and run.stdout == b"" and b"cannot listen" in run.stderr,
          "a taken port: exit 1, got %d %r %r" % (run.returncode, run.stdout, run.stderr))
    holder.process.kill()
    holder.finish()
    if UNDER_WINE:
        return  # a signal to the Wine loader does not reach the Windows program as one
    journal = os.path.join(folder, "stopped.jsonl")
    stopped = Simulator("--requests", "3", "--journal", journal, "--delay", "1000")
    exchange(stopped.port, request())
    before = stopped.open_sockets()
    gone = socket.create_connection(("127.0.0.1", stopped.port))
    gone.sendall(request())
    stopped.wait_until_taken(before)
    gone.close()  # during the delay
    stopped.process.send_signal(signal.SIGTERM)
    status, _ = stopped.finish()
    # Two of the three requests expected came: a finding, and a verdict rather than the signal's.
    check(status == 4 and "finding: 2 requests came: the run expects 3" in stopped.stderr(),
          "stopped by a signal short of --requests: exit 4 naming it, got %s: %s"
          % (status, stopped.stderr()))
    with open(journal, encoding="utf-8") as file:
        lines = journal_lines(file.read())
    # Without a reply written, TCP does not tell a client that closed from one that only stopped
    # sending: the journal says it had ended its stream.
    check([(line["end"], line["stopped_sending_before_reply"]) for line in lines]
          == [("replied and closed", False), ("simulator stopped", True)],
          "the journal of the two requests: %r" % lines)
    full = Simulator("--requests", "1", "--journal", "/dev/full")
    exchange(full.port, request())
    status, _ = full.finish()
    check(status == 3 and "cannot write the journal" in full.stderr(),
          "a journal that cannot be written: exit 3, got %s: %s" % (status, full.stderr()))


def write_rules(folder, name, rules):
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as file:
        json.dump(rules, file)
    return path


def test_a_double_charge_fails_the_run(folder):
    """--requests 1 and an answer that waits: a retry sent meanwhile is answered as usual,
    journalled, and is a finding; the run ends once both connections have, with exit 4."""
    simulator = Simulator("--requests", "1", "--delay", "300", "--journal", "-")
    if simulator.port is None:
        return
    results = []
    # The sale and its retry at once: whichever comes second is the unexpected one, while the
    # first waits out its delay.
    first = threading.Thread(target=lambda: results.append(exchange(simulator.port, request())))
    first.start()
    results.append(exchange(simulator.port, request()))
    first.join()
    check(all(whole_reply(reply) and codes(reply) == ("0", "100") for reply, _, _ in results),
          "both the sale and its retry are answered: %r" % results)
    status, rest = simulator.finish()
    lines = journal_lines(rest.decode())
    check(status == 4, "a double charge: exit 4, got %s" % status)
    unexpected = [line for line in lines
                  if any(f["text"].startswith("an unexpected request") for f in line["findings"])]
    check(len(lines) == 2 and len(unexpected) == 1 and unexpected[0]["request"] == 2
          and unexpected[0]["end"] == "replied and closed",
          "the journal has both, the second an unexpected request: %r" % lines)
    check("request 2, line 1: an unexpected request" in simulator.stderr()
          and "summary: 2 requests, 1 with findings" in simulator.stderr(),
          "standard error names it and sums up: " + simulator.stderr())


def test_counts_matches_fields_and_two_tills(folder):
    """Rules that match members by regular expression, fix reply fields, keep a sequence per
    till and must be used a number of times; two tills interleaved on one simulator."""
    rules = write_rules(folder, "tills.json", {"rules": [
        {"name": "retry", "match": {"amount": "3000"}, "per_till": True, "times": 4,
         "answer": ["approved", "bank:51"]},
        {"name": "receipt", "match": {"merchant_msg": {"regex": "INV-[0-9]+"}},
         "fields": {"TraceNumber": "777001"}, "answer": "approved"},
        {"name": "never", "match": {"amount": {"from": 0, "to": 0}}, "times": 0,
         "answer": "approved"},
        {"name": "twice", "match": {"pc_id": "9"}, "times": 2, "answer": "approved"}]})
    simulator = Simulator("--rules", program_path(rules), "--requests", "7", "--journal", "-")
    if simulator.port is None:
        return
    answers = []
    for amount, till in (("3000", "11"), ("3000", "22"), ("3000", "22"), ("3000", "11")):
        reply, _, _ = exchange(simulator.port, request(amount, pc_id=till))
        answers.append((till, codes(reply),
                        re.search(rb'"ReqID": "(\d+)"', reply).group(1).decode()))
    check(answers == [("11", ("0", "100"), "1"), ("22", ("0", "100"), "2"),
                      ("22", ("109", "51"), "3"), ("11", ("109", "51"), "4")],
          "each till its own sequence, the request numbers run through: %r" % answers)
    invoice = "2026121610313"  # 13 digits that are no card number: kept as they came
    reply, _, _ = exchange(simulator.port, request("5").replace(
        b'"MerchantMsg":""', b'"MerchantMsg":"INV-' + invoice.encode() + b'"'))
    check(b'"TraceNumber": "777001"' in reply and codes(reply) == ("0", "100"),
          "a fixed reply field: %r" % reply)
    for _ in range(2):
        exchange(simulator.port, request("0"))  # the range 0 to 0, which must never be used
    status, rest = simulator.finish()
    lines = journal_lines(rest.decode())
    check(status == 4, "a rule used outside its times: exit 4, got %s" % status)
    check([line["rule"] for line in lines[4:]] == ["receipt", "never", "never"],
          "the range 0 to 0 takes the amount 0: %r" % [line.get("rule") for line in lines])
    check(all(line.get("schema") == 1 for line in lines), "every line has its schema: %r" % lines)
    check(lines[4]["members"]["MerchantMsg"] == "INV-" + invoice and invoice in lines[4]["received"]
          and "concealed_card_numbers" not in lines[4],
          "a till's own reference stays exact in the journal: %r" % lines[4])
    errors = simulator.stderr()
    check('finding: the rule "never" was used 2 times: it must be used 0' in errors
          and 'finding: the rule "twice" was used 0 times: it must be used 2' in errors
          and 'rule "retry": used 4 times' in errors,
          "the summary names each rule's count and the unmet ones: " + errors)


def test_the_journal_keeps_inputs_and_is_complete(folder):
    """A journal that names the rules file is refused before anything is written; a journal
    is appended to, by two simulators at once in whole lines, and every line is in the file by
    the time its till has seen the end of the reply."""
    rules = write_rules(folder, "kept.json", {"rules": [], "default": {"answer": "approved"}})
    with open(rules, "rb") as file:
        before = file.read()
    for journal in (rules, os.path.join(folder, ".", "kept.json")):
        command = ([RUNNER] if RUNNER else []) + [SIMULATOR, "--port", "0", "--rules",
                                                  program_path(rules), "--journal",
                                                  program_path(journal)]
        run = subprocess.run(command, capture_output=True, timeout=60)
        check(run.returncode == 64 and b"which the simulator reads" in run.stderr
              and run.stdout == b"",
              "a journal naming the rules file is bad usage: %d %r" % (run.returncode, run.stderr))
    with open(rules, "rb") as file:
        check(file.read() == before, "the rules file is untouched")
    shared = os.path.join(folder, "shared.jsonl")
    with open(shared, "w", encoding="utf-8") as file:
        file.write('{"kept": true}\n')
    sales = 20
    simulators = [Simulator("--journal", program_path(shared), "--requests", str(sales))
                  for _ in range(2)]
    if None in [s.port for s in simulators]:
        return
    seen_late = []

    def sell(port, till):
        for number in range(sales):
            # A long message, so that interleaved pieces of two lines would show.
            data = request(str(number + 1), pc_id=till).replace(
                b'"MerchantMsg":""', b'"MerchantMsg":"' + b"m" * 3000 + b'"')
            exchange(port, data, half_close=(number % 2 == 1))
            with open(shared, encoding="utf-8") as file:
                mine = [line for line in file if '"PcID":"%s"' % till in line]
            if len(mine) != number + 1:
                seen_late.append((till, number, len(mine)))

    threads = [threading.Thread(target=sell, args=(s.port, till))
               for s, till in zip(simulators, ("1", "2"))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    check(seen_late == [], "each journal line is in the file when its sale ends: %r" % seen_late)
    for simulator in simulators:
        check(simulator.finish()[0] == 0, "a clean run: exit 0")
    with open(shared, "rb") as file:
        raw = file.read()
    check(b"\r" not in raw, "the journal's lines end in LF alone")
    lines = raw.decode().splitlines()
    # Each simulator's sales, and its summary entry last.
    check(lines[0] == '{"kept": true}' and len(lines) == 1 + 2 * sales + 2
          and all(json.loads(line) for line in lines),
          "appended after what was there, whole lines from both: %d lines" % len(lines))


def test_requests_that_never_end_their_line(folder):
    """A request too long and one closed before its line end count as requests, are not
    answered, and are journalled with how they ended."""
    simulator = Simulator("--requests", "3", "--journal", "-")
    if simulator.port is None:
        return
    reply, end, _ = exchange(simulator.port, b"{" * 20000)
    check(reply == b"" and end in ("reset", "closed"), "a request too long: %r %s" % (reply, end))
    reply, _, _ = exchange(simulator.port, request()[:-2], half_close=True)
    check(reply == b"", "a request without its line end is not answered: %r" % reply)
    exchange(simulator.port, request())
    status, rest = simulator.finish()
    ends = [line["end"] for line in journal_lines(rest.decode())]
    check(status == 4 and ends == ["request too long", "client closed before the line end",
                                   "replied and closed"],
          "each journalled, with findings: exit 4, got %s %r" % (status, ends))


def test_a_signal_gives_a_verdict(folder):
    """Without --requests, SIGTERM ends the run with a summary and a verdict; a connection still
    open is journalled."""
    if UNDER_WINE:
        return  # a signal to the Wine loader does not reach the Windows program as one
    simulator = Simulator("--journal", "-")
    if simulator.port is None:
        return
    exchange(simulator.port, request("1,000"))
    before = simulator.open_sockets()
    waiting = socket.create_connection(("127.0.0.1", simulator.port))
    waiting.sendall(b'{"ServiceCode"')  # still sending when the run ends
    simulator.wait_until_taken(before)
    simulator.process.send_signal(signal.SIGTERM)
    status, rest = simulator.finish()
    waiting.close()
    ends = [line["end"] for line in journal_lines(rest.decode())]
    check(status == 4, "findings in the requests: exit 4 by the verdict, got %s" % status)
    check(ends == ["replied and closed", "simulator stopped"],
          "each connection journalled: %r" % ends)
    check("summary: 2 requests, 2 with findings" in simulator.stderr(),
          "a summary: " + simulator.stderr())
    clean = Simulator()
    exchange(clean.port, request())
    clean.process.send_signal(signal.SIGINT)
    status, _ = clean.finish()
    check(status == 0, "a clean run ended by SIGINT: exit 0, got %s" % status)
    if not RUNNER:
        # Every other signal of the system's list that would end it: but those whose default
        # ignores, stops or continues, SIGKILL, the faults a program raises itself, SIGPIPE (a
        # reader of the journal gone) and SIGHUP (above).
        passed = {signal.SIGCHLD, signal.SIGCONT, signal.SIGSTOP, signal.SIGTSTP, signal.SIGTTIN,
                  signal.SIGTTOU, signal.SIGURG, signal.SIGWINCH, signal.SIGKILL, signal.SIGSEGV,
                  signal.SIGBUS, signal.SIGFPE, signal.SIGILL, signal.SIGSYS, signal.SIGPIPE,
                  signal.SIGHUP, signal.SIGINT, signal.SIGTERM}
        for number in sorted(signal.valid_signals() - passed):
            ended = Simulator("--journal", "-")
            before = ended.open_sockets()
            waiting = socket.create_connection(("127.0.0.1", ended.port))
            ended.wait_until_taken(before)
            ended.process.send_signal(number)
            status, rest = ended.finish()
            waiting.close()
            ends = [line["end"] for line in journal_lines(rest.decode())]
            check(status == 0 and ends == ["simulator stopped"],
                  "signal %d: the open connection journalled and a verdict, got %s %r"
                  % (number, status, ends))
    if not RUNNER:  # Windows has no hangup
        hung_up = Simulator()
        exchange(hung_up.port, request())
        hung_up.process.send_signal(signal.SIGHUP)
        status, _ = hung_up.finish()
        check(status == 0 and "summary: 1 request" in hung_up.stderr(),
              "a run without rules ended by SIGHUP: exit 0 with a summary, got %s %s"
              % (status, hung_up.stderr()))


def test_help_and_version_go_to_the_output(folder):
    """--help and --version print to redirected output and end (on Windows: no message box)."""
    for option, says in (("--help", b"--requests"), ("--version", b"cardreader-sim ")):
        command = ([RUNNER] if RUNNER else []) + [SIMULATOR, option]
        run = subprocess.run(command, capture_output=True, timeout=60)
        check(run.returncode == 0 and says in run.stdout, "%s: %d %r" % (option, run.returncode,
                                                                         run.stdout[:200]))


def wait_for(condition, what, seconds=20):
    """Waits for `condition` (a bound, not a pause that decides the test)."""
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            check(False, "waited in vain for " + what)
            return False
        time.sleep(0.02)
    return True


def test_rules_are_read_again_while_serving(folder):
    """A change of the rules file answers the next requests, on the same port, its sequences
    from the start; a damaged change keeps the last good rules and says why; SIGHUP reads the
    file again too."""
    path = os.path.join(folder, "live.json")

    def replace_rules(text):
        with open(path + ".new", "w", encoding="utf-8") as file:
            file.write(text)
        os.replace(path + ".new", path)  # as editors save

    replace_rules(json.dumps({"rules": [], "default": {"answer": ["approved", "bank:51"]}}))
    simulator = Simulator("--rules", program_path(path), "--journal", "-")
    if simulator.port is None:
        return

    def answer():
        return codes(exchange(simulator.port, request())[0])

    check(answer() == ("0", "100") and answer() == ("109", "51"), "the first rules answer")
    replace_rules(json.dumps({"rules": [], "default": {"answer": ["device:124", "bank:55"]}}))
    wait_for(lambda: "read again" in simulator.stderr(), "the change to be read")
    check(answer() == ("124", "124"), "the changed rules answer, from their first answer")
    replace_rules('{"rules": [')
    wait_for(lambda: "cannot be used" in simulator.stderr(), "the damaged change to be refused")
    check(answer() == ("109", "55"), "a damaged change keeps the last good rules")
    if not UNDER_WINE:
        replace_rules(json.dumps({"rules": [], "default": {"answer": ["device:124", "bank:55"]}}))
        wait_for(lambda: simulator.stderr().count("read again") == 2, "the mended file")
        check(answer() == ("124", "124"), "the mended rules answer")
        simulator.process.send_signal(signal.SIGHUP)
        wait_for(lambda: simulator.stderr().count("read again") == 3, "SIGHUP to read the file")
        check(answer() == ("124", "124"), "SIGHUP starts the sequences again")
    simulator.process.terminate() if not UNDER_WINE else simulator.process.kill()
    status, rest = simulator.finish()
    events = [line["event"] for line in journal_lines(rest.decode()) if "event" in line]
    check(events[:2] == ["rules reloaded", "rules kept"],
          "the journal says what became of each change: %r" % events)


class RealService:
    """A service of the test's own on a free port: each connection gets the next of `plays`,
    which reads the request and answers; the connection closes when it returns."""

    def __init__(self, plays):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.thread = threading.Thread(target=self._serve, args=(plays,), daemon=True)
        self.thread.start()

    def _serve(self, plays):
        for play in plays:
            connection, _ = self.listener.accept()
            with connection:
                connection.settimeout(10)
                play(connection, lambda: connection.recv(65536))
        self.listener.close()


SERVICE_REPLY = [b'{\r\n"ReqID": "7",\r\n"PAN": "4111111111111111",\r\n',
                 b'"ReasonCode": "0",\r\n"ReturnCode": "100",\r\n',
                 b'"PcID": "1234"\r\n}\r\n']


def read_line(receive):
    data = b""
    while not data.endswith(b"\n"):
        piece = receive()
        if not piece:
            break
        data += piece
    return data


def in_pieces(connection, receive):
    """Answers once the request line is in, in three pieces 150 ms apart, then closes."""
    read_line(receive)
    for piece in SERVICE_REPLY:
        time.sleep(0.15)
        connection.sendall(piece)


def half_then_reset(connection, receive):
    read_line(receive)
    connection.sendall(SERVICE_REPLY[0])
    time.sleep(0.1)
    connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\0\0\0\0\0\0\0")


def after_the_till_stops_sending(connection, receive):
    """Answers only once the till has ended its stream: the till's half-close must come through."""
    while receive():
        pass
    connection.sendall(b"".join(SERVICE_REPLY))


def long_after_the_till_stops_sending(connection, receive):
    """A reply that goes on far past the longest line, sent once the till has ended its
    stream."""
    while receive():
        pass
    connection.sendall(b"".join(SERVICE_REPLY) + b"x" * 100000)


def late_to_a_till_that_left(connection, receive):
    """Would answer only after the till has gone: the relay passes the till's reset on first."""
    read_line(receive)
    try:
        receive()  # the reset, passed on
        connection.sendall(b"".join(SERVICE_REPLY))
    except OSError:
        pass


def test_forward_relays_journals_and_records(folder):
    """--forward between a till and a service of the test's own: the bytes and their pieces both
    ways, a reset and a half-close passed on, both sides journalled with the card number
    concealed, and a recording per connection that --replay plays back."""
    service = RealService([in_pieces, half_then_reset, after_the_till_stops_sending,
                           long_after_the_till_stops_sending, late_to_a_till_that_left])
    records = os.path.join(folder, "forwarded")
    simulator = Simulator("--forward", str(service.port), "--record-dir", program_path(records),
                          "--journal", "-", "--requests", "5")
    if simulator.port is None:
        return
    till_request = request(amount="2500", line_end="\n")
    connection = socket.create_connection(("127.0.0.1", simulator.port), timeout=10)
    connection.sendall(till_request)
    pieces = []
    while piece := connection.recv(65536):
        pieces.append(piece)
    connection.close()
    check(b"".join(pieces) == b"".join(SERVICE_REPLY) and len(pieces) == 3,
          "the till gets the service's bytes unchanged, in its three pieces: %r" % pieces)
    reset = exchange(simulator.port, request())
    check(reset[0] == SERVICE_REPLY[0] and reset[1] == "reset",
          "a reset by the service reaches the till as a reset: %r" % (reset,))
    half_closed = exchange(simulator.port, request(), half_close=True)
    check(half_closed[0] == b"".join(SERVICE_REPLY) and half_closed[1] == "closed",
          "a till's half-close reaches the service, whose reply still reaches the till: %r"
          % (half_closed,))
    # A request that never ends its line: the reply is relayed, journalled and recorded all
    # the same.
    unended = exchange(simulator.port, request().rstrip(b"\r\n"), half_close=True)
    check(unended[0].startswith(b"".join(SERVICE_REPLY)) and len(unended[0]) > 100000,
          "a request without its line end still gets the service's whole reply: %d bytes"
          % len(unended[0]))
    # A till that resets before the reply: nothing is found against the service.
    leaving = socket.create_connection(("127.0.0.1", simulator.port), timeout=10)
    leaving.sendall(request())
    leaving.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\0\0\0\0\0\0\0")
    leaving.close()
    status, rest = simulator.finish()
    service.thread.join(10)
    lines = sorted(journal_lines(rest.decode()), key=lambda line: line["connection"])
    check(len(lines) == 5 and "reply_end" in lines[3] and lines[3].get("recording"),
          "the unended request's reply is read and recorded: %r" % lines[3:])
    check(len(lines) == 5 and lines[4]["end"] == "client reset the connection"
          and lines[4]["reply_end"].startswith("not ended by the service")
          and lines[4]["reply_findings"] == [],
          "a reply cut short by the till is no finding against the service: %r" % lines[4:])
    lines = lines[:3]
    check([line.get("request") for line in lines] == [1, 2, 3],
          "requests numbered in the order they came: %r" % lines)
    check(status == 4, "the reset reply is a finding of the run: exit 4, got %s, %s"
          % (status, simulator.stderr()))
    check([line.get("received", "").encode() for line in lines[:1]] == [till_request],
          "the journal keeps the till's request as it came: %r" % lines[:1])
    check(len(lines) == 3 and all(line.get("forward") == "127.0.0.1:%d" % service.port
                                  for line in lines),
          "one journal line per relayed connection: %r" % lines)
    check(all("4111111111111111" not in json.dumps(line) for line in lines)
          and all("411111" in line.get("reply", "") for line in lines),
          "the journal keeps each reply with its card number concealed: %r" % lines)
    ends = [line.get("reply_end", "") for line in lines]
    check(ends[0] == ends[2] == "the service closed the connection" and "reset" in ends[1]
          and lines[1]["reply_findings"],
          "the journal reads each reply's end as the tool does: %r" % lines)
    names = sorted(os.listdir(records), key=lambda name: name.split("-")[1]) \
        if os.path.isdir(records) else []
    check(len(names) == 5, "one recording per connection: %r" % names)
    if len(names) != 5:
        return
    first = os.path.join(records, names[0])
    recorded = recording_bytes(first)
    check(len(recorded) == len(b"".join(SERVICE_REPLY)) and b"4111111111111111" not in recorded,
          "the recording keeps the reply with its card number concealed: %r" % recorded)
    pauses = [json.loads(line).get("after_ms") for line in open(first, encoding="utf-8")]
    check(sum(1 for pause in pauses if pause is not None and pause >= 100) >= 3,
          "the recording keeps the pauses between the pieces: %r" % pauses)
    # The long reply is kept as far as a sale reads it, which gives up on the connection still
    # open, so that the readers take it too.
    for name, ends in ((names[0], "closed"), (names[3], "gave up")):
        path = os.path.join(records, name)
        replay = Simulator("--replay", program_path(path), "--requests", "1")
        if replay.port is not None:
            # A close may come late on a loaded machine; a connection held open stays open.
            played = exchange(replay.port, request(), give_up_after=60 if ends == "closed" else 1,
                              expected_bytes=len(recording_bytes(path)))
            check(played[0] == recording_bytes(path) and played[1] == ends,
                  "--replay plays %s back: %r" % (name, played))
            check(replay.finish()[0] == 0, "--replay takes %s" % name)
    refused_records = os.path.join(folder, "refused")
    refused = Simulator("--forward", str(service.port), "--journal", "-", "--requests", "1",
                        "--record-dir", program_path(refused_records))
    if refused.port is not None:
        answer = exchange(refused.port, request())
        status, rest = refused.finish()
        lines = journal_lines(rest.decode())
        check(answer[:2] == (b"", "reset") and status == 4 and len(lines) == 1
              and lines[0]["end"] == "the service could not be reached"
              and lines[0].get("service_error") and lines[0].get("request") == 1
              and "1 connection could not be relayed" in refused.stderr(),
              "a service that is not there resets the till, is a finding, and the journal keeps "
              "what the till sent: %s %r %r %s" % (status, answer, lines, refused.stderr()))
        kept = os.listdir(refused_records) if os.path.isdir(refused_records) else []
        check(len(kept) == 1 and '"end":"refused"' in open(
            os.path.join(refused_records, kept[0]), encoding="utf-8").read(),
              "the refused connection is recorded as refused: %r" % kept)
    # Where it cannot stand: between a till and itself, or with no folder to record in.
    free = socket.create_server(("127.0.0.1", 0))
    own_port = free.getsockname()[1]
    free.close()
    a_file = os.path.join(folder, "not-a-folder")
    open(a_file, "w").close()
    for arguments in (["--port", str(own_port), "--forward", str(own_port)],
                      ["--port", "0", "--forward", "1024", "--record-dir", program_path(a_file)]):
        run = subprocess.run(([RUNNER] if RUNNER else []) + [SIMULATOR, *arguments],
                             capture_output=True, timeout=60)
        check(run.returncode == 64 and b"--" in run.stderr and run.stdout == b"",
              "%s: bad usage, got %s %r" % (arguments, run.returncode, run.stderr))


def main():
    """Runs the scenario named after the usage's arguments (a test_ function without its
    prefix), or every scenario when none is named."""
    scenarios = {name[len("test_"):]: test for name, test in globals().items()
                 if name.startswith("test_")}
    chosen = sys.argv[4:] or list(scenarios)
    unknown = [name for name in chosen if name not in scenarios]
    if unknown:
        print("no such scenario: %s; there are: %s" % (", ".join(unknown), ", ".join(scenarios)))
        return 2
    with tempfile.TemporaryDirectory() as folder:
        for name in chosen:
            scenarios[name](folder)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
