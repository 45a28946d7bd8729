#!/usr/bin/env python3
"""Fails when an include runs up a floor.

The program's folders are its floors, lowest first: src/os (the platform),
src/setup (the engine), src/host (page host, commands, bridge, the shell's
interface), src/shell (the window's backends), src/main (the entry). A file
may include its own floor's headers and those of the floors below, never one
above. Prints each offending line and exits 1; silent otherwise.

    python3 tools/check_layers.py [SOURCE_ROOT]
"""
import pathlib
import re
import sys

FLOORS = ["os", "setup", "host", "shell", "main"]
INCLUDE = re.compile(r'^\s*#\s*include\s*"src/([a-z0-9_]+)/')

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
wrong = []
for floor in FLOORS:
    for path in sorted((root / "src" / floor).rglob("*")):
        if path.suffix not in (".h", ".cpp", ".c"):
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            target = m.group(1)
            if target not in FLOORS:
                wrong.append(f"{path.relative_to(root)}:{number}: includes src/{target}/, which is no floor")
            elif FLOORS.index(target) > FLOORS.index(floor):
                wrong.append(f"{path.relative_to(root)}:{number}: src/{floor} includes src/{target}/, a floor above it")
for line in wrong:
    print(line, file=sys.stderr)
sys.exit(1 if wrong else 0)
