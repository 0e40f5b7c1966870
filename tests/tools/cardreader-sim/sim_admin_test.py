#!/usr/bin/env python3
"""A till's CI driving cardreader-sim through its admin interface, from outside.

Usage: sim_admin_test.py RUNNER SIMULATOR SCENARIO

A CI suite of its own, sharing no code with the programs: the simulator's test till
(sim_till.py), which sends sale requests over TCP and asks the admin interface over HTTP with
Python's standard library, drives one simulator between the test cases (reset, rules, wait,
count, near misses, verdict, shutdown), as a till team's CI would.
Each scenario is its own test, so that they run side by side; every simulator takes free ports.
The JUnit scenario reads the report with junitparser, as CI systems read it. RUNNER is empty
for Linux programs and the Wine loader for Windows programs.
"""
import http.client
import json
import os
import re
import socket
import stat
import subprocess
import sys
import tempfile
import threading

from sim_till import Simulator, check, failures
from sim_till import sale as till_sale

RUNNER, SIMULATOR, SCENARIO = sys.argv[1], sys.argv[2], sys.argv[3]
UNDER_WINE = bool(RUNNER)

# A card number (it passes the Luhn check) and the part of it that may never leave.
CARD_NUMBER = "4111111111111111"
HIDDEN = CARD_NUMBER[6:12]

RULES = {
    "rules": [
        {"name": "approved", "match": {"amount": "1000"}, "answer": "approved"},
        {"name": "declined", "match": {"amount": "1051"}, "answer": "bank:51"},
        {"name": "the second till", "match": {"amount": "3000", "pc_id": "5678"},
         "answer": "device:104"},
    ],
    "default": {"answer": "approved"},
}


def program_path(path):
    """A file name as the simulator takes it: Wine sees the machine's root as drive Z:."""
    return "Z:" + path if UNDER_WINE else path


def sale(port, amount="1000", pc_id="1234", merchant_msg="", line_end="\r\n"):
    """One sale as a till sends it: the reply bytes, read until the simulator closes."""
    line = ('{"ServiceCode" :"1","Amount":"%s","PayerId":"108","PcID":"%s","MerchantMsg":"%s"} %s'
            % (amount, pc_id, merchant_msg, line_end))
    return send(port, line.encode())


def send(port, data):
    return till_sale(port, data, timeout=30, reset_ends=True)


def admin_simulator(*arguments):
    """cardreader-sim on free ports with its admin interface."""
    return Simulator(RUNNER, SIMULATOR, *arguments, admin=True)


def start_wait(simulator, body):
    """A POST /requests/wait whose request is out when this returns; join() gives its status
    and answer. A question asked after it on another connection, once answered, was asked after
    the simulator had read this one: the two reach one event loop."""
    connection = socket.create_connection(("127.0.0.1", simulator.admin), timeout=120)
    data = json.dumps(body).encode()
    connection.sendall(b"POST /requests/wait HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                       b"Content-Type: application/json\r\nContent-Length: %d\r\n\r\n"
                       % (simulator.admin, len(data)) + data)
    result = {}

    def read():
        answer = http.client.HTTPResponse(connection)
        answer.begin()
        result["value"] = (answer.status, json.loads(answer.read()))
        connection.close()
    thread = threading.Thread(target=read)
    thread.start()
    simulator.ask("GET", "/verdict")

    class Pending:
        def join(self):
            thread.join(120)
            return result.get("value", (None, None))
    return Pending()


def scenario_ci_suite(folder):
    """Test cases separated by reset on one simulator: rules replaced and refused, waits that
    are answered and that run out, counts, near misses, the verdict and its exit status, and a
    shutdown that ends the run with that status."""
    rules_path = os.path.join(folder, "rules.json")
    with open(rules_path, "w") as file:
        json.dump(RULES, file)
    simulator = admin_simulator("--rules", program_path(rules_path))

    # Case 1: a clean sale, waited for and counted.
    status, verdict, _ = simulator.ask("POST", "/reset")
    check(status == 200 and verdict.get("exit_status") == 0, "a first reset: %r" % (verdict,))
    pending = start_wait(simulator, {"match": {"amount": "1051"}, "timeout_ms": 60000})
    check(b'"ReturnCode": "51"' in sale(simulator.port, "1051"), "the declined rule answers")
    status, arrived = pending.join()
    check(status == 200 and arrived and arrived.get("rule") == "declined",
          "the wait is answered by the request that came: %r %r" % (status, arrived))
    sale(simulator.port, "1000", merchant_msg=CARD_NUMBER)
    status, counted, _ = simulator.ask("POST", "/requests/count", {"amount": "1000"})
    check(status == 200 and counted == {"count": 1}, "one request of 1000: %r" % (counted,))
    status, counted, _ = simulator.ask("POST", "/requests/count", {})
    check(counted == {"count": 2}, "two requests in the scope: %r" % (counted,))
    status, requests, _ = simulator.ask("GET", "/requests")
    check(status == 200 and len(requests) == 2, "the scope's requests: %r" % (requests,))
    check(HIDDEN not in json.dumps(requests) and CARD_NUMBER[-4:] in json.dumps(requests),
          "the requests keep the card number concealed, as the journal does: %r" % (requests,))
    status, verdict, _ = simulator.ask("GET", "/verdict")
    check(verdict.get("exit_status") == 0 and verdict.get("findings") == [],
          "a clean scope's verdict: %r" % (verdict,))

    # Case 2: a request with a finding, then reset: the ended scope's verdict, and a new scope.
    sale(simulator.port, "1,000")
    status, verdict, _ = simulator.ask("GET", "/verdict")
    check(verdict.get("exit_status") == 4 and len(verdict.get("findings", [])) >= 1,
          "a finding gives exit status 4: %r" % (verdict,))
    status, ended, _ = simulator.ask("POST", "/reset")
    check(status == 200 and ended.get("exit_status") == 4, "reset answers the ended scope's "
          "verdict: %r" % (ended,))
    status, verdict, _ = simulator.ask("GET", "/verdict")
    check(verdict.get("exit_status") == 0, "the new scope starts clean: %r" % (verdict,))
    status, counted, _ = simulator.ask("POST", "/requests/count", {})
    check(counted == {"count": 0}, "the new scope has no requests: %r" % (counted,))

    # Case 3: rules replaced, then refused whole; a wait that runs out; a near miss.
    replaced = {"rules": [{"name": "only", "match": {"amount": "2000", "pc_id": "1234"},
                           "answer": "bank:55"}], "default": {"answer": "device:124"}}
    status, rules, _ = simulator.ask("PUT", "/rules", replaced)
    check(status == 200, "good rules are taken: %r %r" % (status, rules))
    status, refused, _ = simulator.ask("PUT", "/rules", {"rules": [{"match": {"amout": "1"}}]})
    check(status == 400 and "amout" in refused.get("error", ""),
          "bad rules are refused with the reason: %r %r" % (status, refused))
    status, in_force, _ = simulator.ask("GET", "/rules")
    check(status == 200 and "only" in json.dumps(in_force), "the good rules still answer: %r"
          % (in_force,))
    check(b'"ReturnCode": "55"' in sale(simulator.port, "2000"), "the replaced rules answer")
    status, timed_out, _ = simulator.ask("POST", "/requests/wait",
                                         {"match": {"amount": "9999"}, "timeout_ms": 200})
    check(status == 408 and "error" in timed_out, "a wait runs out: %r %r" % (status, timed_out))
    check(b'"ReturnCode": "124"' in sale(simulator.port, "2000", pc_id="77"),
          "the default answers a near miss")
    status, misses, _ = simulator.ask("GET", "/near-misses")
    check(status == 200 and "only" in json.dumps(misses) and "pc_id" in json.dumps(misses),
          "the near miss names the rule and the member that differed: %r" % (misses,))

    # Case 4: a wait that the end of its scope answers.
    pending = start_wait(simulator, {"match": {"amount": "4242"}, "timeout_ms": 60000})
    simulator.ask("POST", "/reset")
    status, ended = pending.join()
    check(status == 409 and "error" in ended, "a reset ends the scope's waits: %r %r"
          % (status, ended))

    # The end: a finding in the last scope, then shutdown with its verdict.
    sale(simulator.port, "12.5")
    status, verdict, _ = simulator.ask("POST", "/shutdown")
    check(status == 200 and verdict.get("exit_status") == 4, "shutdown answers the verdict: %r"
          % (verdict,))
    code = simulator.finish()
    check(code == 4, "the run ends with the verdict's status: %r, %s" % (code, simulator.stderr()))


def scenario_refusals(folder):
    """What may not drive the simulator, and what it cannot use: another Host, a web page's
    Origin, unknown paths and methods, bodies that are not JSON or no match, a wait without
    bounds; the service port never answers as the admin interface; an admin port that is the
    service's is bad usage."""
    simulator = admin_simulator()
    cases = [
        # (what, method, path, body, headers, status, words in the error)
        ("another host", "GET", "/verdict", None, {"Host": "evil.example"}, 403, "Host"),
        ("a rebinding name", "GET", "/verdict", None,
         {"Host": "127.0.0.1.evil.example:%d" % simulator.admin}, 403, "Host"),
        ("a web page", "POST", "/reset", None, {"Origin": "http://evil.example"}, 403, "Origin"),
        ("the page's own origin", "GET", "/verdict", None,
         {"Origin": "http://127.0.0.1:%d" % simulator.admin}, 403, "Origin"),
        ("an unknown path", "GET", "/nothing", None, None, 404, "/nothing"),
        ("a path with a slash more", "GET", "/verdict/", None, None, 404, "/verdict/"),
        ("a method the path does not take", "DELETE", "/rules", None, None, 405, "GET, PUT"),
        ("GET for a POST", "GET", "/reset", None, None, 405, "POST"),
        ("a body that is not JSON", "POST", "/requests/count", "{amount", None, 400, "JSON"),
        ("a match that is no match", "POST", "/requests/count", {"amout": "1"}, None, 400,
         "amout"),
        # A JSON reader would keep the last of two: refused, as a rules file's are.
        ("a match naming a member twice", "POST", "/requests/count",
         '{"amount": "1", "amount": "2"}', None, 400, '"amount" is given more than once'),
        ("a wait giving its time twice", "POST", "/requests/wait",
         '{"match": {}, "timeout_ms": 10, "timeout_ms": 20}', None, 400,
         '"timeout_ms" is given more than once'),
        ("a wait without match", "POST", "/requests/wait", {"timeout_ms": 10}, None, 400,
         "match"),
        ("a wait too long", "POST", "/requests/wait", {"match": {}, "timeout_ms": 600001}, None,
         400, "600000"),
        ("a wait with a negative time", "POST", "/requests/wait",
         {"match": {}, "timeout_ms": -1}, None, 400, "timeout_ms"),
        ("a wait with a misspelt member", "POST", "/requests/wait",
         {"match": {}, "timeout": 10}, None, 400, "timeout"),
        ("rules that are not JSON", "PUT", "/rules", "{", None, 400, ""),
        ("a path that is empty", "GET", "//verdict", None, None, 404, 'no such path: ""'),
        ("a wait without time", "POST", "/requests/wait", {"match": {}}, None, 400, "missing"),
        ("rules with an unknown member", "PUT", "/rules", {"rules": [], "rulez": 1}, None, 400,
         "the rules document has a member"),
        ("a body with a NUL after its value", "POST", "/requests/count", b"{}\0", None, 400,
         "NUL"),
    ]
    for what, method, path, body, headers, status, words in cases:
        got, answer, answer_headers = simulator.ask(method, path, body, headers)
        check(got == status and isinstance(answer, dict) and words in answer.get("error", ""),
              "%s: %r %r" % (what, got, answer))
        if status == 405:
            check(answer_headers.get("Allow") == words, "%s names what it allows: %r"
                  % (what, answer_headers))
    # Heads that Qt HTTP Server would take its own way, or wait on: each answered at once.
    heads = [
        # (what, bytes, status line's start, words in the error)
        ("a length over the bound", b"PUT /rules HTTP/1.1\r\nHost: 127.0.0.1\r\n"
         b"Content-Length: 99999999\r\n\r\n", b"HTTP/1.1 413", "bytes"),
        ("lengths that differ", b"POST /requests/count HTTP/1.1\r\nHost: 127.0.0.1\r\n"
         b"Content-Length: 2\r\nContent-Length: 3\r\n\r\n{}", b"HTTP/1.1 400", "differ"),
        ("a negative length", b"POST /requests/count HTTP/1.1\r\nHost: 127.0.0.1\r\n"
         b"Content-Length: -1\r\n\r\n{}", b"HTTP/1.1 400", "whole number"),
        ("an absolute target elsewhere", b"GET http://evil.com/verdict HTTP/1.1\r\n"
         b"Host: 127.0.0.1\r\n\r\n", b"HTTP/1.1 403", "target"),
        ("bytes that are no request", b"\x00\x01garbage\r\n\r\n", b"HTTP/1.1 400", "HTTP/1.1"),
        ("HTTP/0.9", b"GET /verdict\r\n", b"HTTP/1.1 400", "HTTP/1.1"),
        ("HTTP/2 prior knowledge", b"PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n", b"HTTP/1.1 400",
         "HTTP/1.1"),
    ]
    for what, head, status_line, words in heads:
        with socket.create_connection(("127.0.0.1", simulator.admin), timeout=5) as raw:
            raw.sendall(head)
            answer = raw.recv(65536)  # at once: the timeout is far below the request time
        check(answer.startswith(status_line) and words.encode() in answer,
              "%s: %r" % (what, answer[:200]))
    # A client that half-closes after its request still gets its answer, a wait's too.
    for body, path, status_line in [(None, "/verdict", b"HTTP/1.1 200"),
                                    (b'{"match":{},"timeout_ms":100}', "/requests/wait",
                                     b"HTTP/1.1 408")]:
        with socket.create_connection(("127.0.0.1", simulator.admin), timeout=30) as raw:
            method = b"POST" if body else b"GET"
            raw.sendall(b"%s %s HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: %d\r\n\r\n%s"
                        % (method, path.encode(), len(body or b""), body or b""))
            raw.shutdown(socket.SHUT_WR)
            answer = raw.recv(65536)
        check(answer.startswith(status_line), "a half-closed %s: %r" % (path, answer[:100]))
    # HTTP on the service port is a request that is not a sale: device result 102.
    reply = send(simulator.port, b"GET /verdict HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
    check(b'"ReturnCode": "102"' in reply and b"exit_status" not in reply,
          "the service port answers HTTP as a till's bad request: %r" % reply[:200])
    status, verdict, _ = simulator.ask("GET", "/verdict")
    check(status == 200 and verdict.get("exit_status") == 4,
          "that request is a finding of the scope: %r" % (verdict,))
    simulator.ask("POST", "/shutdown")
    check(simulator.finish() == 4, "shut down with its verdict")

    # The admin interface on the service's port is refused before anything listens.
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    same = subprocess.run(([RUNNER] if RUNNER else []) +
                          [SIMULATOR, "--port", str(port), "--admin", str(port)],
                          capture_output=True, timeout=60)
    check(same.returncode == 64 and same.stdout == b"" and b"--admin" in same.stderr,
          "--admin on the service's port is bad usage: %r %r" % (same.returncode, same.stderr))


def write_recording(path, return_code):
    with open(path, "w", encoding="utf-8") as file:
        file.write('{"recording":"cardreader-sale reply","version":1,"concealed_card_numbers":0}\n')
        file.write(json.dumps({"request": '{"ServiceCode":"1","Amount":"1000"}'}) + "\n")
        file.write(json.dumps({"after_ms": 0, "text": '{\r\n"ReturnCode": "%s"\r\n}\r\n'
                               % return_code}) + "\n")
        file.write(json.dumps({"after_ms": 0, "end": "closed",
                               "exchange": "the service closed the connection"}) + "\n")


def scenario_outside_recordings(folder):
    """Rules that come over the admin interface play recordings from the rules file's folder
    only, after symlinks: any other file is refused without a word of what it holds. The user's
    own rules file names recordings anywhere."""
    rules_folder = os.path.join(folder, "rules")
    os.mkdir(rules_folder)
    secret = os.path.join(folder, "secret.txt")
    with open(secret, "w") as file:
        file.write("SECRET-FIRST-LINE\n")
    write_recording(os.path.join(folder, "outside.jsonl"), "51")
    write_recording(os.path.join(rules_folder, "inside.jsonl"), "55")
    rules_path = os.path.join(rules_folder, "rules.json")
    with open(rules_path, "w") as file:
        json.dump({"rules": [{"match": {"amount": "2000"},
                              "answer": {"replay": "../outside.jsonl"}}],
                   "default": {"answer": "approved"}}, file)
    simulator = admin_simulator("--rules", program_path(rules_path))
    check(b'"ReturnCode": "51"' in sale(simulator.port, "2000"),
          "the rules file plays a recording outside its folder")
    refused = [
        ("an absolute path", program_path(secret), "is an absolute path"),
        ("a path out of the folder", "../secret.txt", "is outside that folder"),
        ("a path out and back in by another name", "../rules/../secret.txt",
         "is outside that folder"),
    ]
    if not UNDER_WINE:  # Wine resolves a Unix symlink before the program sees it
        os.symlink(secret, os.path.join(rules_folder, "link.jsonl"))
        refused.append(("a symlink out of the folder", "link.jsonl", "is outside that folder"))
    for what, name, words in refused:
        status, answer, _ = simulator.ask("PUT", "/rules",
                                          {"rules": [{"answer": {"replay": name}}]})
        text = json.dumps(answer)
        check(status == 400 and words in text and "SECRET" not in text,
              "%s is refused, quoting nothing of the file: %r %r" % (what, status, answer))
    status, answer, _ = simulator.ask("PUT", "/rules", {"rules": [
        {"match": {"amount": "3000"}, "answer": {"replay": "./inside.jsonl"}}]})
    check(status == 200, "a recording in the rules' folder is taken: %r %r" % (status, answer))
    check(b'"ReturnCode": "55"' in sale(simulator.port, "3000"), "and played")
    simulator.ask("POST", "/shutdown")
    simulator.finish()


def scenario_bounds(folder):
    """A body past the bound gets 413 and is read no further; a client that stalls in its head
    gets 408 and is closed; neither stops the simulator answering."""
    simulator = admin_simulator()
    big = b'{"rules": [], "pad": "' + b"x" * (2 << 20) + b'"}'
    status, answer, _ = simulator.ask("PUT", "/rules", big)
    check(status == 413 and "bytes" in answer.get("error", ""), "a big body: %r %r"
          % (status, answer))
    status, rules, _ = simulator.ask("GET", "/rules")
    check(status == 200, "the rules are as they were after a big body: %r" % (rules,))
    # A head that never ends: the simulator answers 408 by itself and closes.
    with socket.create_connection(("127.0.0.1", simulator.admin), timeout=60) as stalled:
        stalled.sendall(b"GET /verdict HTTP/1.1\r\nHost: 127.0.0.1\r\n")
        answer = b""
        while True:
            piece = stalled.recv(65536)
            if not piece:
                break
            answer += piece
    check(answer.startswith(b"HTTP/1.1 408 "), "a stalled head gets 408: %r" % answer[:100])
    check(b'"ReturnCode": "100"' in sale(simulator.port), "the service still answers")
    status, verdict, _ = simulator.ask("GET", "/verdict")
    check(status == 200 and verdict.get("exit_status") == 0, "and the admin interface too")
    simulator.ask("POST", "/shutdown")
    check(simulator.finish() == 0, "shut down clean")


def scenario_junit(folder):
    """The JUnit report of two scopes, read by a JUnit parser: a suite per scope, a case per
    request checked with its findings as failures, card numbers concealed; a report that cannot
    be written is exit 3 and leaves no file."""
    import junitparser  # Debian's python3-junitparser, as a CI's reader

    report = os.path.join(folder, "report.xml")
    simulator = admin_simulator("--junit", program_path(report))
    sale(simulator.port, "1000")
    simulator.ask("POST", "/reset")
    # A finding that quotes a card number and markup, and a clean request.
    sale(simulator.port, "1000", pc_id=CARD_NUMBER + "<&>")
    sale(simulator.port, "1000")
    status, verdict, _ = simulator.ask("POST", "/shutdown")
    check(simulator.finish() == 4, "the run with a finding ends 4: %s" % simulator.stderr())
    with open(report, "rb") as file:
        text = file.read()
    check(HIDDEN.encode() not in text, "the report conceals the card number")
    xml = junitparser.JUnitXml.fromfile(report)
    suites = list(xml)
    check(len(suites) == 2, "a suite per scope: %d" % len(suites))
    if len(suites) == 2:
        first, second = suites
        check(first.tests == 1 and first.failures == 0, "the first scope: one clean request: %r"
              % ((first.tests, first.failures),))
        check(second.tests == 2 and second.failures == 1, "the second scope: two requests, one "
              "failed: %r" % ((second.tests, second.failures),))
        failed = [case for case in second if case.result]
        messages = [result.message for case in failed for result in case.result]
        check(len(failed) == 1 and any("PcID" in (m or "") and "<&>" in (m or "")
                                       for m in messages),
              "the failure names the finding in the journal's words: %r" % messages)
    check(xml.tests == 3 and xml.failures == 1, "the totals: %r" % ((xml.tests, xml.failures),))

    # Into a folder that does not exist: exit 3, a message, and no file; the shutdown's answer
    # and the journal's summary say 3 too, as they come after the report.
    missing = os.path.join(folder, "none", "report.xml")
    journal = os.path.join(folder, "unwritable-report.jsonl")
    simulator = admin_simulator("--junit", program_path(missing), "--journal", program_path(journal))
    status, verdict, _ = simulator.ask("POST", "/shutdown")
    check(simulator.finish() == 3, "a report that cannot be written is exit 3: %s"
          % simulator.stderr())
    check(status == 200 and verdict.get("exit_status") == 3, "the shutdown says 3: %r" % verdict)
    with open(journal, encoding="utf-8") as file:
        summary = json.loads(file.read().splitlines()[-1])
    check(summary.get("event") == "summary" and summary.get("exit_status") == 3,
          "the journal's summary says 3: %r" % summary)
    check("--junit" in simulator.stderr(), "the message names the report: %s" % simulator.stderr())
    check(not os.path.exists(os.path.dirname(missing)), "no file is left")

    if UNDER_WINE:
        return
    # A FIFO (as a device node would be) is written into, not replaced by a file.
    fifo = os.path.join(folder, "report.fifo")
    os.mkfifo(fifo)
    read = {}
    reader = threading.Thread(target=lambda: read.setdefault("text", open(fifo, "rb").read()))
    reader.start()
    simulator = admin_simulator("--junit", fifo)
    simulator.ask("POST", "/shutdown")
    check(simulator.finish() == 0, "a report into a FIFO: %s" % simulator.stderr())
    reader.join(60)
    check(read.get("text", b"").startswith(b"<?xml"), "the FIFO's reader gets the report")
    check(stat.S_ISFIFO(os.stat(fifo).st_mode), "the FIFO is still a FIFO")


def scenario_run_end(folder):
    """What the end of a run tells: the verdict's two statuses after a reset, the shutdown's
    status as the process's, waits still pending answered as the run ends, and an end that a
    standard error nobody reads does not hold up."""
    simulator = admin_simulator("--requests", "3")
    sale(simulator.port, "1000", line_end="\n")  # a finding, in the first scope
    simulator.ask("POST", "/reset")
    status, verdict, _ = simulator.ask("GET", "/verdict")
    check(status == 200 and verdict.get("exit_status") == 0 and verdict.get("run_exit_status") == 4,
          "after a reset the scope is clean but the run is not: %r" % verdict)
    pending = start_wait(simulator, {"match": {"amount": "9"}, "timeout_ms": 60000})
    status, verdict, _ = simulator.ask("POST", "/shutdown")
    ended = simulator.finish()
    check(ended == 4 and verdict.get("exit_status") == 4,
          "the shutdown says the status the run ends with: %r, exit %r" % (verdict, ended))
    status, answer = pending.join()
    check(status == 409 and "ended" in (answer or {}).get("error", ""),
          "a pending wait is answered when the run ends: %r %r" % (status, answer))

    if UNDER_WINE:
        return
    # SIGTERM with a wait pending, and with a standard error that nobody reads and that is full:
    # the run still ends soon, with its verdict, and the journal counts what was lost.
    journal = os.path.join(folder, "stalled.jsonl")
    command = [SIMULATOR, "--port", "0", "--admin", "0", "--journal", journal]
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    port = int(re.fullmatch(rb"listening on 127\.0\.0\.1:(\d+)\n",
                            process.stdout.readline()).group(1))
    admin = int(re.fullmatch(rb"admin on http://127\.0\.0\.1:(\d+)\n",
                             process.stdout.readline()).group(1))
    simulator.admin = admin  # start_wait asks this simulator's admin interface
    # Each finding says about 100 bytes: these fill a pipe's 64 KiB and keep the writer waiting.
    for _ in range(1000):
        sale(port, "1000", line_end="\n")
    pending = start_wait(simulator, {"match": {"amount": "9"}, "timeout_ms": 60000})
    process.terminate()
    try:
        ended = process.wait(30)
    except subprocess.TimeoutExpired:
        process.kill()
        ended = None
    check(ended == 4, "SIGTERM with standard error full ends with the verdict: %r" % ended)
    status, answer = pending.join()
    check(status == 409, "the pending wait is answered on SIGTERM: %r %r" % (status, answer))
    with open(journal, encoding="utf-8") as file:
        summary = json.loads(file.read().splitlines()[-1])
    check(summary.get("exit_status") == 4 and summary.get("messages_lost", 0) > 0,
          "the summary counts the messages lost: %r" % summary)
    process.stderr.close()


SCENARIOS = {
    "ci_suite": scenario_ci_suite,
    "refusals": scenario_refusals,
    "bounds": scenario_bounds,
    "junit": scenario_junit,
    "run_end": scenario_run_end,
    "outside_recordings": scenario_outside_recordings,
}


def main():
    with tempfile.TemporaryDirectory() as folder:
        SCENARIOS[SCENARIO](folder)
    if failures:
        print("%d failed" % len(failures))
        return 1
    print("%s: passed" % SCENARIO)
    return 0


if __name__ == "__main__":
    sys.exit(main())
