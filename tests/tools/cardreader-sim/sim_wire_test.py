#!/usr/bin/env python3
"""cardreader-sim on the wire under load and faults, from outside.

Usage: sim_wire_test.py RUNNER SIMULATOR SCENARIO

A till and a service of the test's own, sharing no code with the project, drive one scenario
each (so that CTest runs them side by side): many tills at once, a standard error that nobody
reads, a relay whose till or service misbehaves, a disk that fills, simulators that forward to
each other, a replayed reply that the till never reads. RUNNER is empty for Linux programs and
the Wine loader for Windows programs.
"""
import fcntl
import json
import os
import re
import resource
import select
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

RUNNER, SIMULATOR, SCENARIO = sys.argv[1], sys.argv[2], sys.argv[3]
UNDER_WINE = bool(RUNNER)
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what, flush=True)


def program_path(path):
    """A file name as the simulator takes it: Wine sees the machine's root as drive Z:."""
    return "Z:" + path if UNDER_WINE else path


def wait_for(condition, what, seconds=30):
    deadline = time.monotonic() + seconds
    while not condition():
        if time.monotonic() > deadline:
            check(False, "timed out waiting for " + what)
            return False
        time.sleep(0.01)
    return True


REQUEST = b'{"ServiceCode" :"1","Amount":"1000","PayerId":"108","PcID":"1234","MerchantMsg":""} \r\n'


class Simulator:
    """cardreader-sim on a free port. Standard error is read as it comes unless `unread_errors`,
    when it is a pipe of the smallest size that nobody reads until the run ends."""

    def __init__(self, *arguments, unread_errors=False, limits=None):
        command = ([RUNNER] if RUNNER else []) + [SIMULATOR, "--port", "0", *arguments]
        self.process = subprocess.Popen(
            command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=limits,
            env=dict(os.environ, CARDREADER_ALLOW_CORE_DUMP="1"))
        self.errors = b""
        self.unread_errors = unread_errors
        if unread_errors:
            fcntl.fcntl(self.process.stderr.fileno(), fcntl.F_SETPIPE_SZ, 4096)
        else:
            self.error_reader = threading.Thread(target=self._read_errors, daemon=True)
            self.error_reader.start()
        first = self.process.stdout.readline()
        match = re.fullmatch(rb"listening on 127\.0\.0\.1:(\d+)\n", first)
        self.port = int(match.group(1)) if match else None
        self.rest = b""
        self.reader = threading.Thread(target=self._read_output, daemon=True)
        self.reader.start()
        check(self.port, "the simulator names its port: %r" % first)

    def _read_output(self):
        self.rest = self.process.stdout.read()

    def _read_errors(self):
        for line in self.process.stderr:
            self.errors += line

    def finish(self, timeout=120):
        """The exit status, standard output after the first line, and standard error: the run
        ends by itself (--requests, or a file it cannot write), as under Wine, where a signal
        does not reach the Windows program."""
        if self.unread_errors:
            self.errors = self.process.stderr.read()
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = None
        self.reader.join(10)
        if not self.unread_errors:
            self.error_reader.join(10)
        return status, self.rest, self.errors.decode(errors="replace")

    def resident_kib(self):
        """The simulator's resident memory (Linux; under Wine the loader's process)."""
        with open("/proc/%d/status" % self.process.pid) as status:
            for line in status:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0


def sale(port, data=REQUEST, half_close=False, give_up_after=20.0):
    """One sale: the reply bytes, how the connection ended (closed, reset, gave up) and the
    seconds it took."""
    started = time.monotonic()
    try:
        connection = socket.create_connection(("127.0.0.1", port), timeout=give_up_after)
    except OSError as error:
        return b"", "cannot connect: %s" % error, time.monotonic() - started
    reply, end = b"", "closed"
    try:
        connection.sendall(data)
        if half_close:
            connection.shutdown(socket.SHUT_WR)
        while True:
            piece = connection.recv(65536)
            if not piece:
                break
            reply += piece
    except socket.timeout:
        end = "gave up"
    except OSError:
        end = "reset"
    connection.close()
    return reply, end, time.monotonic() - started


def journal(path):
    with open(path, encoding="utf-8") as file:
        return [json.loads(line) for line in file]


def journalled(path):
    """How many connections the journal at `path` holds so far."""
    if not os.path.exists(path):
        return 0
    with open(path, encoding="utf-8") as file:
        return sum(1 for line in file if line.endswith("\n") and '"connection"' in line)


def connections(lines):
    return [line for line in lines if "connection" in line]


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * share))]


def run_tills(port, tills, sales, half_close_every=2):
    """`tills` tills at once, each `sales` sales in a row, every other one half-closing after its
    request: each sale's end and seconds."""
    results = [[] for _ in range(tills)]
    start = threading.Barrier(tills)

    def till(number):
        start.wait()
        for _ in range(sales):
            reply, end, seconds = sale(port, half_close=number % half_close_every == 0)
            results[number].append((b'"ReturnCode"' in reply and end == "closed", end, seconds))

    threads = [threading.Thread(target=till, args=(n,)) for n in range(tills)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    return [result for per_till in results for result in per_till]


MINIMAL_RESPONDER = r"""
import selectors, socket, sys
reply = b'{\r\n"ReturnCode": "100"\r\n}\r\n'
listener = socket.create_server(("127.0.0.1", 0), backlog=4096)
listener.setblocking(False)
print(listener.getsockname()[1], flush=True)
chooser = selectors.DefaultSelector()
chooser.register(listener, selectors.EVENT_READ)
while True:
    for key, _ in chooser.select():
        if key.fileobj is listener:
            try:
                connection, _ = listener.accept()
            except BlockingIOError:
                continue
            chooser.register(connection, selectors.EVENT_READ, b"")
            continue
        connection = key.fileobj
        try:
            got = connection.recv(65536)
        except OSError:
            got = b""
        seen = key.data + got
        if b"\n" in seen or not got:
            if got or seen:
                try:
                    connection.sendall(reply)
                except OSError:
                    pass
            chooser.unregister(connection)
            connection.close()
        else:
            chooser.modify(connection, selectors.EVENT_READ, seen)
"""


def test_parallel_tills(folder):
    """200 tills at once, 50 sales each, half of them half-closing: every sale answered whole,
    none reset, each journalled once with its request, and --requests ends the run. The p99
    beside a minimal responder's, measured in the same run, is printed, not judged."""
    tills, sales = 200, 50
    path = os.path.join(folder, "journal.jsonl")
    simulator = Simulator("--requests", str(tills * sales), "--journal", program_path(path))
    if simulator.port is None:
        return
    results = run_tills(simulator.port, tills, sales)
    status, _, errors = simulator.finish()
    answered = [ok for ok, _, _ in results]
    check(all(answered), "every sale is answered whole: %d of %d not, ends %r"
          % (answered.count(False), len(answered),
             sorted({end for ok, end, _ in results if not ok})))
    check(status == 0, "--requests ends the run with no findings: %r %s" % (status, errors[-2000:]))
    lines = connections(journal(path))
    check(len(lines) == tills * sales, "one journal line per sale: %d" % len(lines))
    check(sorted(line.get("request", 0) for line in lines) == list(range(1, tills * sales + 1)),
          "each request journalled once, numbered without a gap")
    lost = [line for line in lines if line["end"] != "replied and closed"]
    check(not lost, "every sale journalled as answered: %r" % lost[:3])

    responder = subprocess.Popen([sys.executable, "-c", MINIMAL_RESPONDER],
                                 stdout=subprocess.PIPE)
    try:
        baseline = run_tills(int(responder.stdout.readline()), tills, sales)
    finally:
        responder.kill()
        responder.wait()
    print("p99 of %d sales, %d tills at once: simulator %.1f ms, minimal responder %.1f ms"
          % (tills * sales, tills, 1000 * percentile([s for _, _, s in results], 0.99),
             1000 * percentile([s for _, _, s in baseline], 0.99)), flush=True)


def test_unread_standard_error(folder):
    """Over-long requests, each a finding said on standard error, to a simulator whose standard
    error is a small pipe that nobody reads until the end: every later sale is still answered at
    once, each message quotes a bounded excerpt, and what could not be said is counted."""
    simulator = Simulator("--requests", "50", unread_errors=True)
    if simulator.port is None:
        return
    overlong = b'{"ServiceCode":"1","MerchantMsg":"' + b"x" * 20000
    for _ in range(40):
        _, end, _ = sale(simulator.port, overlong)
        check(end in ("closed", "reset"), "an over-long request is ended: %s" % end)
    slow = []
    for _ in range(10):
        reply, end, seconds = sale(simulator.port, give_up_after=5)
        if b'"ReturnCode"' not in reply or seconds > 2:
            slow.append((end, seconds))
    check(not slow, "sales after them are answered at once: %r" % slow)
    status, _, errors = simulator.finish()
    check(status == 4, "the run's findings give status 4: %r" % status)
    lines = errors.splitlines()
    longest = max(len(line) for line in lines) if lines else 0
    check(longest < 1200, "each message is a bounded excerpt: the longest has %d bytes" % longest)
    said = sum(bool(re.match(r"cardreader-sim: request \d+, line", line)) for line in lines)
    dropped = re.search(r"(\d+) messages? could not be said", errors)
    check(said + (int(dropped.group(1)) if dropped else 0) >= 40,
          "each finding is said or counted: %d said, %r" % (said, lines[-6:]))
    check(any(line.startswith("cardreader-sim: summary: 50 requests") for line in lines),
          "the summary is said whole at the end: %r" % lines[-4:])


def test_descriptors_run_out(folder):
    """More tills at once than the simulator has descriptors for: those that do not fit wait in
    the listen queue and are answered as others end, with no core spent on them meanwhile."""
    if UNDER_WINE:
        print("Windows sets sockets no such limit: skipped")
        return

    def few_descriptors():
        resource.setrlimit(resource.RLIMIT_NOFILE, (48, 48))

    tills = 60
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    simulator = Simulator("--delay", "2000", "--requests", str(tills), limits=few_descriptors)
    if simulator.port is None:
        return
    results = run_tills(simulator.port, tills, 1)
    status, _, errors = simulator.finish()
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    check(all(ok for ok, _, _ in results) and status == 0,
          "every till is answered: %r %r %s" % (sorted({end for _, end, _ in results}), status,
                                               errors[-500:]))
    spent = (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime)
    waited = max(seconds for _, _, seconds in results)
    print("%.2f s of processor time in a run of %.1f s" % (spent, waited))
    check(spent < waited / 4, "no core is spent waiting for descriptors: %.1f s of processor time in"
          " a run of %.1f s" % (spent, waited))


class Service:
    """A service of the test's own on a free port: each connection gets the next of `plays`,
    called with the connection once it is accepted."""

    def __init__(self, plays, family=socket.AF_INET, host="127.0.0.1"):
        self.listener = socket.create_server((host, 0), family=family)
        self.port = self.listener.getsockname()[1]
        self.done = threading.Event()
        self.thread = threading.Thread(target=self._serve, args=(plays,), daemon=True)
        self.thread.start()

    def _serve(self, plays):
        for play in plays:
            connection, _ = self.listener.accept()
            with connection:
                connection.settimeout(20)
                try:
                    play(connection)
                except OSError:
                    pass
        self.listener.close()
        self.done.set()


REPLY = (b'{\r\n"ReqID": "7",\r\n"PAN": "4111111111111111",\r\n"ReasonCode": "0",\r\n'
         b'"ReturnCode": "100",\r\n"PcID": "1234"\r\n}\r\n')


def read_until_the_end(connection):
    """What the till sent, up to its end."""
    data = b""
    while True:
        piece = connection.recv(65536)
        if not piece:
            return data
        data += piece


def answer_once_the_till_has_ended(pieces):
    def play(connection):
        read_until_the_end(connection)
        for piece in pieces:
            connection.sendall(piece)
            time.sleep(0.05)
    return play


def test_relay_till_leaves(folder):
    """A till that ends its stream and then waits gets the reply and is journalled so; a till
    that closed entirely before the reply reached it is journalled as gone, whatever pieces the
    service wrote."""
    cases = [  # (what the till does, the service's pieces, the journal's end)
        ("half-closes", [REPLY], "relayed to the end"),
        ("closes", [REPLY], "client closed before the reply"),
        ("closes", [REPLY[:20], REPLY[20:]], "client closed before the reply"),
    ]
    service = Service([answer_once_the_till_has_ended(pieces) for _, pieces, _ in cases])
    path = os.path.join(folder, "journal.jsonl")
    simulator = Simulator("--forward", str(service.port), "--journal", program_path(path),
                          "--requests", str(len(cases)))
    if simulator.port is None:
        return
    for done, (what, _, _) in enumerate(cases):
        till = socket.create_connection(("127.0.0.1", simulator.port), timeout=20)
        till.sendall(REQUEST)
        if what == "half-closes":
            till.shutdown(socket.SHUT_WR)
            read_until_the_end(till)
        till.close()
        # One at a time, so that each of the service's plays meets its own till.
        wait_for(lambda: journalled(path) > done, "the relayed connection's journal line")
    status, _, errors = simulator.finish()
    ends = [line["end"] for line in connections(journal(path))]
    check(ends == [end for _, _, end in cases], "each till's leaving as it met the reply: %r %s"
          % (ends, errors[-1500:]))


def test_relay_reply_past_the_sales_limit(folder):
    """A reply that goes on past where a sale stops reading (more lines than a sale reads, over
    1 MiB) reaches the till whole, and is journalled and recorded up to there with what a sale
    concludes of it: no time running out that never did."""
    lines = b"".join(b'"Line": "%s"\r\n' % (b"%05d" % n + b"x" * 300) for n in range(6000))
    reply = b'{\r\n"ReturnCode": "100",\r\n' + lines + b"}\r\n"
    service = Service([lambda connection: (read_until_the_end(connection),
                                           connection.sendall(reply))])
    path = os.path.join(folder, "journal.jsonl")
    records = os.path.join(folder, "records")
    simulator = Simulator("--forward", str(service.port), "--journal", program_path(path),
                          "--record-dir", program_path(records), "--requests", "1")
    if simulator.port is None:
        return
    got, end, _ = sale(simulator.port, half_close=True)
    check(got == reply and end == "closed", "the till gets the whole reply: %d of %d bytes, %s"
          % (len(got), len(reply), end))
    status, _, errors = simulator.finish()
    [line] = connections(journal(path))
    check(line["reply_end"].startswith("the reply did not end within the line limit")
          and "the rest of the reply, past where a sale stops reading, was relayed and not kept"
          in line["reply_end"],
          "the reply's end is the line limit a sale stops at, the rest relayed: %r"
          % line["reply_end"])
    texts = " ".join(finding["text"] for finding in line["reply_findings"])
    check("in time" not in texts and "in time" not in line["reply_end"],
          "no time ran out: %r" % texts[:300])
    [recording] = os.listdir(records)
    with open(os.path.join(records, recording), encoding="utf-8") as file:
        last = json.loads(file.read().splitlines()[-1])
    check(last.get("exchange", "").startswith("the reply did not end within the line limit"),
          "the recording ends where a sale stops reading: %r" % last)
    check(status == 4, "the reply's findings give status 4: %r %s" % (status, errors[-500:]))


def limited_file_size(size):
    """For the simulator's process: no file it writes grows past `size` bytes, and a write past
    that fails instead of ending the program, as on a disk that is full."""
    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
    return limit


class UnlimitedWine:
    """Under Wine, a simulator without the limit, so that Wine's own server, which a program
    under the limit would start and which writes files of its own, runs without it."""

    def __enter__(self):
        self.simulator = Simulator() if UNDER_WINE else None
        return self

    def __exit__(self, *_):
        if self.simulator:
            self.simulator.process.kill()
            self.simulator.finish()


def test_journal_on_a_full_disk(folder):
    """A journal line that does not fit is not written at all: every line in the file is whole,
    and the run ends with status 3, saying so."""
    path = os.path.join(folder, "journal.jsonl")
    with UnlimitedWine():
        simulator = Simulator("--journal", program_path(path), limits=limited_file_size(3000))
        if simulator.port is None:
            return
        # The fourth or fifth line does not fit: the run ends then, by itself.
        for _ in range(20):
            sale(simulator.port)
            if simulator.process.poll() is not None:
                break
        status, _, errors = simulator.finish()
    with open(path, "rb") as file:
        data = file.read()
    check(data.endswith(b"\n") and all(json.loads(line) for line in data.splitlines()),
          "every journal line is whole: %r" % data[-200:])
    check(status == 3 and "cannot write the journal" in errors,
          "a journal it cannot write ends the run with status 3: %r %s" % (status, errors[-500:]))


def test_recordings_on_a_full_disk(folder):
    """A recording that cannot be written leaves no file, is journalled, and ends the run with
    status 3 once the sale in flight has ended."""
    reply = REPLY.replace(b'"ReqID": "7",', b'"ReqID": "7",\r\n"Note": "' + b"n" * 4000 + b'",')
    service = Service([lambda connection: (read_until_the_end(connection),
                                           connection.sendall(reply))])
    records = os.path.join(folder, "records")
    with UnlimitedWine():
        simulator = Simulator("--forward", str(service.port), "--journal", "-",
                              "--record-dir", program_path(records),
                              limits=limited_file_size(2048))
        if simulator.port is None:
            return
        got, end, _ = sale(simulator.port, half_close=True)
        check(got == reply, "the sale in flight ends as it would have: %s" % end)
        status, rest, errors = simulator.finish()
    left = [(name, os.path.getsize(os.path.join(records, name))) for name in os.listdir(records)]
    check(not left, "no empty or torn recording is left: %r" % left)
    lines = connections([json.loads(line) for line in rest.decode().splitlines()])
    check(len(lines) == 1 and "recording_error" in lines[0] and "recording" not in lines[0],
          "the journal says the recording could not be written: %r" % lines)
    check(status == 3 and "cannot write the recording" in errors,
          "a recording it cannot write ends the run with status 3: %r %s" % (status, errors[-500:]))


def test_simulators_that_forward_to_each_other(folder):
    """Two simulators that forward to each other find the loop at its first turn: the till's
    connection ends at once, unanswered, and the loop is a finding instead of connections
    without end."""
    # The second's port must be known before it starts: taken free from the system, then given.
    spare = socket.create_server(("127.0.0.1", 0))
    second_port = spare.getsockname()[1]
    spare.close()
    # Each has the till's one request: the first from the till, the second from the first.
    first = Simulator("--forward", str(second_port), "--journal", "-", "--requests", "1")
    if first.port is None:
        return
    command = ([RUNNER] if RUNNER else []) + [SIMULATOR, "--port", str(second_port), "--forward",
                                              str(first.port), "--journal", "-", "--requests", "1"]
    second = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    check(second.stdout.readline().startswith(b"listening on"), "the second simulator listens")
    reply, end, seconds = sale(first.port, give_up_after=10)
    check(not reply and end in ("reset", "closed") and seconds < 5,
          "the till's connection ends at once, unanswered: %r %s %.1f s" % (reply, end, seconds))
    second_out, second_errors = second.communicate(timeout=60)
    status, rest, errors = first.finish()
    found = errors + second_errors.decode(errors="replace")
    check("forwards to this one, and was refused" in found, "the loop is named: %s" % found[-1500:])
    lines = connections([json.loads(line) for line in rest.decode().splitlines()] +
                        [json.loads(line) for line in second_out.decode().splitlines()
                         if line.startswith("{")])
    # The till's and the one that came back on the first, the one relayed on the second.
    check(len(lines) == 3, "the loop went round once, not on: %d connections" % len(lines))
    check(status == 4, "the loop is a finding of the run: %r" % status)


def test_a_service_on_ipv6_loopback_only(folder):
    """A service that listens on ::1 alone cannot be relayed to, and the message names where it
    listens."""
    try:
        service = Service([lambda connection: None], family=socket.AF_INET6, host="::1")
    except OSError:
        print("no ::1 here: skipped")
        return
    path = os.path.join(folder, "journal.jsonl")
    simulator = Simulator("--forward", str(service.port), "--journal", program_path(path),
                          "--requests", "1")
    if simulator.port is None:
        return
    reply, end, _ = sale(simulator.port, half_close=True)
    check(not reply, "the till gets no answer: %r" % reply)
    status, _, errors = simulator.finish()
    where = "[::1]:%d" % service.port
    [line] = connections(journal(path))
    check(where in line.get("service_error", ""), "the journal names %s: %r" % (where, line))
    check(where in errors and status == 4, "the run's finding names %s: %r %s"
          % (where, status, errors[-800:]))


def write_big_recording(path, megabytes):
    """A recording of a reply of about `megabytes` MB, in lines as long as a sale reads."""
    line = "x" * 16000 + "\r\n"
    text = '{\r\n"ReturnCode": "100",\r\n' + line * (megabytes * 1000 * 1000 // len(line)) + "}\r\n"
    with open(path, "w", encoding="utf-8") as file:
        file.write('{"recording":"cardreader-sale reply","version":1,"concealed_card_numbers":0}\n')
        file.write(json.dumps({"request": REQUEST.decode().rstrip("\r\n")}) + "\n")
        for start in range(0, len(text), 1 << 19):
            file.write(json.dumps({"after_ms": 0, "text": text[start:start + (1 << 19)]}) + "\n")
        file.write(json.dumps({"after_ms": 0, "end": "closed",
                               "exchange": "the service closed the connection"}) + "\n")


def test_a_replayed_reply_the_till_never_reads(folder):
    """A 30 MB replayed reply to tills that never read it: the simulator's memory does not grow
    by the reply per till, and each till's leaving is journalled as it met the reply."""
    recording = os.path.join(folder, "big.jsonl")
    write_big_recording(recording, 30)
    path = os.path.join(folder, "journal.jsonl")
    simulator = Simulator("--replay", program_path(recording), "--journal", program_path(path),
                          "--requests", "3")
    if simulator.port is None:
        return
    before = simulator.resident_kib()
    tills = []
    for _ in range(3):
        till = socket.socket()
        till.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
        till.connect(("127.0.0.1", simulator.port))
        till.sendall(REQUEST)
        tills.append(till)
    for till in tills:
        wait_for(lambda: select.select([till], [], [], 0)[0], "the reply to start")
    # Until the system's buffers to each till are full, the simulator writes on; the most it
    # holds meanwhile is what is measured.
    highest, settled, last = 0, 0, None
    while settled < 20:
        highest = max(highest, simulator.resident_kib())
        now = simulator.resident_kib()
        settled = settled + 1 if last is not None and abs(now - last) < 256 else 0
        last = now
        threading.Event().wait(0.05)
    grown = (highest - before) // 1024
    check(grown < 20, "the simulator holds no whole reply per till: it grew by %d MiB" % grown)
    for till in tills:
        till.close()
    status, _, errors = simulator.finish()
    ends = [line["end"] for line in connections(journal(path))]
    check(ends == ["client closed before the end of the reply"] * 3 and status == 0,
          "each till left before the end of the reply: %r %r %s" % (ends, status, errors[-500:]))


SCENARIOS = {
    "parallel_tills": test_parallel_tills,
    "unread_standard_error": test_unread_standard_error,
    "descriptors_run_out": test_descriptors_run_out,
    "relay_till_leaves": test_relay_till_leaves,
    "relay_reply_past_the_sales_limit": test_relay_reply_past_the_sales_limit,
    "journal_on_a_full_disk": test_journal_on_a_full_disk,
    "recordings_on_a_full_disk": test_recordings_on_a_full_disk,
    "simulators_that_forward_to_each_other": test_simulators_that_forward_to_each_other,
    "service_on_ipv6_loopback_only": test_a_service_on_ipv6_loopback_only,
    "replayed_reply_never_read": test_a_replayed_reply_the_till_never_reads,
}


def main():
    with tempfile.TemporaryDirectory() as folder:
        SCENARIOS[SCENARIO](folder)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
