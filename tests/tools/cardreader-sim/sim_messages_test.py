#!/usr/bin/env python3
"""What cardreader-sim says of a rules file it refuses and of a run it ends, read from outside.

Usage: sim_messages_test.py RUNNER SIMULATOR

Each message says what is so in words that cannot be mistaken: a limit is not masked as a card
number, a mixed condition is named as a mix, a rule's name is its own, and the end of a run
counts what came.
"""
import json
import signal
import socket
import sys
import tempfile

from sim_till import Simulator, check, failures, request, run, sale, write

RUNNER, SIMULATOR = sys.argv[1], sys.argv[2]
UNDER_WINE = bool(RUNNER)


def refused_rules():
    """Rules files refused, each with the words it must say and the words it must not."""
    cases = [
        # A count of 2^64 - 1 written out would read as a card number and be masked as one.
        ({"match": {"amount": "1"}, "answer": "approved", "times": 18446744073709551615},
         None, "it must be used 2^64 - 1", "*"),
        ({"match": {"amount": {"ends_with": "5", "from": 1, "to": 9}}, "answer": "approved"},
         'rule 1: "amount" has both "from" and "ends_with", which do not go together: it must be '
         'a string (the text exactly), {"regex": PATTERN}, {"from": A, "to": B} or '
         '{"ends_with": DIGITS}', None, "does not know"),
        ({"match": {"pc_id": {"regex": "1.", "ends_with": "1"}}, "answer": "approved"},
         '"pc_id" has both "regex" and "ends_with", which do not go together: it must be a '
         'string (the text exactly) or {"regex": PATTERN}', None, "does not know"),
        ({"answer": "approved", "expect_findings": ["Amout"]},
         'each of "expect_findings" must be true', None, None),
        ({"match": {"pc_id": 5}, "answer": "approved"},
         '"pc_id" must be a string (the text exactly) or {"regex": PATTERN}; see --help',
         None, None),
    ]
    twice = {"rules": [{"name": "a", "answer": "approved"}, {"answer": "bank:51"},
                       {"name": "a", "answer": "bank:55"}]}
    named_as_place = {"rules": [{"name": "rule 2", "answer": "approved"}, {"answer": "bank:51"}]}
    named_default = {"rules": [{"name": "default", "answer": "approved"}]}
    with tempfile.TemporaryDirectory() as folder:
        for rule, says, at_end, never in cases:
            path = write(folder, "rules.json", json.dumps({"rules": [rule]}), RUNNER)
            if at_end:
                # Read, then counted at the end of a run of one request.
                simulator = Simulator(RUNNER, SIMULATOR, "--rules", path, "--requests", "1")
                sale(simulator.port, request("2"))
                status = simulator.finish()
                check(status == 4 and at_end in simulator.stderr()
                      and never not in simulator.stderr().split("must be used")[-1],
                      "the limit said as such: %s, %s" % (status, simulator.stderr()))
                continue
            status, said = run(RUNNER, SIMULATOR, ["--port", "0", "--rules", path])
            check(status == 64 and says in said and (never is None or never not in said),
                  "refused with %r: %s %s" % (says, status, said))
        for document, says in [
                (twice, 'rule 3 ("a"): the name "a" is rule 1\'s too: give each rule a name '
                        'of its own'),
                (named_as_place, 'rule 2: the name "rule 2" is rule 1\'s too'),
                (named_default, 'rule 1 ("default"): "default" is the name of the default '
                                'answer: give the rule another')]:
            path = write(folder, "rules.json", json.dumps(document), RUNNER)
            status, said = run(RUNNER, SIMULATOR, ["--port", "0", "--rules", path])
            check(status == 64 and says in said, "a name given twice: %s %s" % (status, said))


def what_a_till_sent():
    """A line that never ends is said to be too long, with the limit, and not read as a cut
    request; bytes after the line are counted in English."""
    simulator = Simulator(RUNNER, SIMULATOR, "--requests", "2")
    try:
        sale(simulator.port, b"{" + b"x" * 20000)
    except OSError:
        pass  # reset, as a line too long to read is
    sale(simulator.port, request() + b"x")
    status = simulator.finish()
    said = simulator.stderr()
    too_long = [line for line in said.splitlines() if line.startswith("cardreader-sim: request 1,")]
    check(status == 4 and len(too_long) == 1 and "too long" in too_long[0]
          and "16384 bytes" in too_long[0] and "1 byte after the request line" in said,
          "what the tills sent, said as it is: %s %s" % (status, said))


def relay_summary():
    """A relay that reached no service does not say first that it relayed every connection."""
    with socket.socket() as free:
        free.bind(("127.0.0.1", 0))
        nobody = free.getsockname()[1]
    simulator = Simulator(RUNNER, SIMULATOR, "--forward", str(nobody), "--requests", "1")
    try:
        sale(simulator.port, request())
    except OSError:
        pass  # reset, as a till of an unreachable service is
    status = simulator.finish()
    said = simulator.stderr()
    summary = said[said.index("summary:"):]
    check(status == 4 and "0 of 1 connections relayed to 127.0.0.1:%d" % nobody in summary
          and "every connection" not in summary
          and "finding: 1 connection could not be relayed" in said,
          "the relay's summary: %s %s" % (status, said))


def stopped_from_outside():
    """A run ended by a signal counts the requests that came, also those still unanswered."""
    if UNDER_WINE:
        return  # a signal to the Wine loader does not reach the Windows program as one
    with tempfile.TemporaryDirectory() as folder:
        rules = write(folder, "rules.json", json.dumps(
            {"rules": [{"match": {"amount": "1"}, "answer": "approved"}],
             "default": {"answer": "silent"}}), RUNNER)
        simulator = Simulator(RUNNER, SIMULATOR, "--rules", rules, "--journal", "-")
        tills = []
        for _ in range(3):
            till = socket.create_connection(("127.0.0.1", simulator.port))
            till.sendall(request())
            tills.append(till)
        # Answered once the three before it have been read: the run has them all.
        sale(simulator.port, request("1"))
    simulator.process.send_signal(signal.SIGTERM)
    status = simulator.finish()
    for till in tills:
        till.close()
    said = simulator.stderr()
    requests = sum(1 for line in simulator.journal() if "request" in line)
    check(status == 0 and requests == 4
          and "stopped from outside after 4 requests, with 3 connections still open" in said
          and "summary: 4 requests" in said, "the end of a stopped run: %s %s" % (status, said))


refused_rules()
what_a_till_sent()
relay_summary()
stopped_from_outside()
sys.exit(1 if failures else 0)
