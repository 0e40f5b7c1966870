"""The test's own till and simulator process, for the simulator's outside tests.

A till of its own, sharing no code with the project: it sends a request as a till's software
does and reads the reply to its end. RUNNER is empty for Linux programs and the Wine loader for
Windows programs.
"""
import http.client
import json
import os
import re
import socket
import subprocess
import threading

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL: " + what, flush=True)
    return condition


def request(amount="1000", pc_id="1234", service_code="1", payer_id="108", message=""):
    return (json.dumps({"ServiceCode": service_code, "Amount": amount, "PayerId": payer_id,
                        "PcID": pc_id, "MerchantMsg": message}, separators=(",", ":"))
            + "\r\n").encode()


def sale(port, line, timeout=10, reset_ends=False):
    """Sends one request line and reads until the simulator closes (or, with `reset_ends`,
    resets): the reply's bytes."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as till:
        till.sendall(line)
        reply = b""
        while True:
            try:
                got = till.recv(65536)
            except ConnectionResetError:
                if not reset_ends:
                    raise
                got = b""
            if not got:
                return reply
            reply += got


def reply_members(reply):
    return json.loads(reply.decode())


class Simulator:
    """cardreader-sim on a free port, its first line read for the port (with `admin`, its second
    for the admin interface's), its standard error collected as it comes."""

    def __init__(self, runner, program, *arguments, cwd=None, admin=False):
        command = ([runner] if runner else []) + [program, "--port", "0", *arguments]
        if admin:
            command += ["--admin", "0"]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        cwd=cwd)
        self.errors = []
        self.rest = b""
        self.error_reader = threading.Thread(target=self._collect_errors, daemon=True)
        self.error_reader.start()
        self.first_line = self.process.stdout.readline()
        self.admin = None
        if admin:
            second = self.process.stdout.readline()
            match = re.fullmatch(rb"admin on http://127\.0\.0\.1:(\d+)\r?\n", second)
            self.admin = int(match.group(1)) if match else None
            check(self.admin, "the second line names the admin port: %r %s"
                  % (second, self.stderr()))
        self.reader = threading.Thread(target=self._collect_output, daemon=True)
        self.reader.start()
        match = re.fullmatch(rb"listening on 127\.0\.0\.1:(\d+)\r?\n", self.first_line)
        self.port = int(match.group(1)) if match else None
        check(self.port, "the simulator names its port: %r %s" % (self.first_line, self.stderr()))

    def _collect_output(self):
        self.rest = self.process.stdout.read()

    def _collect_errors(self):
        for line in self.process.stderr:
            self.errors.append(line.decode(errors="replace").rstrip("\r\n"))

    def stderr(self):
        return "\n".join(self.errors)

    def ask(self, method, path, body=None, headers=None, timeout=60):
        """One admin request: its status, its JSON answer (None when it is not JSON), and its
        headers."""
        connection = http.client.HTTPConnection("127.0.0.1", self.admin, timeout=timeout)
        if body is not None and not isinstance(body, (bytes, str)):
            body = json.dumps(body)
        connection.request(method, path, body=body, headers=headers or {})
        answer = connection.getresponse()
        raw = answer.read()
        connection.close()
        try:
            data = json.loads(raw)
        except ValueError:
            data = None
        return answer.status, data, dict(answer.getheaders())

    def finish(self, timeout=60):
        """The exit status, once standard output and error have been read to their ends."""
        try:
            status = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = self.process.wait()
            check(False, "the simulator ended within %s s: %s" % (timeout, self.stderr()))
        self.reader.join()
        self.error_reader.join()
        return status

    def journal(self):
        """The journal lines written to standard output (--journal -), once it has ended."""
        return [json.loads(line) for line in self.rest.decode().splitlines() if line.strip()]


def run(runner, program, arguments, cwd=None, timeout=20):
    """A run that ends by itself (bad usage, for one): its status and standard error; no status
    when it was still running after `timeout` seconds."""
    command = ([runner] if runner else []) + [program, *arguments]
    try:
        done = subprocess.run(command, capture_output=True, timeout=timeout, cwd=cwd)
    except subprocess.TimeoutExpired as running:
        return None, (running.stderr or b"").decode(errors="replace")
    return done.returncode, done.stderr.decode(errors="replace")


def write(folder, name, text, runner=""):
    """Writes a file: its name as the simulator takes it (Wine sees the machine's root as
    drive Z:)."""
    path = os.path.join(folder, name)
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)
    return "Z:" + path if runner else path
