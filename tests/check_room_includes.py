#!/usr/bin/env python3
"""Fails, naming the file and line, where a quoted include would be found beside the including
file in another room than its own: a subfolder that is a room of its own, or a path up with
"..". The compiler looks beside the file before any include folder, so such an include would
reach past the rooms that the build keeps apart (cmake/rooms.cmake). A bare name is the file's
own room; a path names a room from the top of the tree.

Usage: check_room_includes.py SOURCE_DIR
"""
import pathlib
import re
import sys

ROOMS = ["app", "window", "exchange", "results", "inspection", "tools", "bench", "tests"]
# Its own fixture, which reaches past on purpose.
FIXTURE = pathlib.PurePosixPath("tests/rooms/beside")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def main() -> int:
    root = pathlib.Path(sys.argv[1])
    found = 0
    for room in ROOMS:
        for path in sorted((root / room).rglob("*")):
            if path.suffix not in (".h", ".cpp", ".inc") or not path.is_file():
                continue
            if FIXTURE in pathlib.PurePosixPath(path.relative_to(root).as_posix()).parents:
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            for match in INCLUDE.finditer(text):
                included = match.group(1)
                if "/" not in included:
                    continue
                beside = (path.parent / included).exists()
                if ".." in pathlib.PurePosixPath(included).parts or beside:
                    line = text.count("\n", 0, match.start()) + 1
                    print(f"{path.relative_to(root)}:{line}: \"{included}\" is found beside the "
                          "file, past the rooms: name it from the top of the tree")
                    found += 1
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
