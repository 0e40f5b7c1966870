#!/usr/bin/env python3
"""Fails, naming the file and line, where a program's code writes to an output (a standard
stream, a file, a message box, Qt's message log) other than through its guarded writer: every
such write would be a door that the card rule does not watch.

Usage: check_direct_writes.py SOURCE_DIR
"""
import pathlib
import re
import sys

ROOMS = ["app", "window", "exchange", "results", "inspection", "tools"]

# What writes to an output, by name.
WRITES = {
    "iostream": r"\bstd::(cout|cerr|clog|wcout|wcerr|wclog)\b|\bstd::(w?ofstream|w?fstream)\b",
    "stdio": r"\b(v?f?printf|f?puts|fputc|putc|putchar|fwrite|perror)\s*\(",
    "system write": r"(?<![\w:])(::|_)write\s*\(|\bWriteFile\s*\(|\bWriteConsole[AW]?\s*\(",
    "file opened for writing": r"\b(_w)?fopen\s*\([^;]*\"[wa+]|\b_?fdopen\s*\(|"
                               r"\bO_(WRONLY|RDWR)\b|\bGENERIC_WRITE\b|"
                               r"QIODevice::(WriteOnly|ReadWrite|Append)|\bQSaveFile\b|"
                               r"\bQTemporaryFile\b",
    "Qt message log": r"\bq(Debug|Info|Warning|Critical|Fatal)\s*\(",
    "message box": r"\bQMessageBox\b|\bMessageBox[AW]?\s*\(",
}

# The writers, each with what it may use: a file's guarded output and nothing else.
WRITERS = {
    "exchange/guarded_text.cpp": {"stdio"},  # the standard streams' writer until a program's own
    "tools/standard_stream.cpp": {"stdio", "system write"},  # a program's: console or bytes
    "tools/cardreader-sale/record_file.cpp": {"stdio", "file opened for writing"},
    "tools/cardreader-sim/journal.cpp": {"system write", "file opened for writing"},
    "tools/cardreader-sim/relayed_connection.cpp": {"file opened for writing"},  # --record-dir files
    "tools/cardreader-sim/main.cpp": {"file opened for writing"},  # --record-dir's probe, removed
    "app/with_simulator.cpp": {"message box"},
    # The console's input, which is flushed of keys pressed before its question: no output.
    "tools/console_window.cpp": {"file opened for writing"},
}


def main() -> int:
    root = pathlib.Path(sys.argv[1])
    patterns = {name: re.compile(pattern) for name, pattern in WRITES.items()}
    faults = []
    for room in ROOMS:
        for path in sorted((root / room).rglob("*")):
            if path.suffix not in {".c", ".cpp", ".h", ".inc"}:
                continue
            name = path.relative_to(root).as_posix()
            allowed = WRITERS.get(name, set())
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                code = line.split("//", 1)[0]
                for kind, pattern in patterns.items():
                    if kind not in allowed and pattern.search(code):
                        faults.append(f"{name}:{number}: {kind} outside the guarded writers: "
                                      f"{line.strip()}")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
