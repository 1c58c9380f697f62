#!/usr/bin/env python3
"""Checks that every include inside the core points down its layers, that core has no Qt and
that the virtual bridge stays apart from the front ends. Prints each offending line; exit 1
when there is one."""
import pathlib
import re
import sys

# Lower numbers sit lower. A folder may include its own files and anything strictly below it.
LEVELS = {
    "util": 0, "res": 0,
    "base": 1,
    "settings": 2,
    "link": 3, "graph": 3,
    "production": 3,  # records of the flash tools; below them so they can hand records over
    "live": 4,
    "flash": 5, "tools": 5, "screen": 5,
    "gen": 6,  # generators build on the HEX image and its record rows
    "app": 7,
}
INCLUDE = re.compile(r'#\s*include\s*[<"]([^>"]+)[>"]')


def main(root: pathlib.Path) -> int:
    faults = []
    for path in sorted((root / "src").rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        rel = path.relative_to(root / "src").parts
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE.search(line)
            if not m:
                continue
            target = m.group(1)
            where = f"{path.relative_to(root)}:{number}: {target}"
            if rel[0] == "core":
                if target.startswith("Q") or target.startswith("qt"):
                    faults.append(f"{where} (Qt in core)")
                t = target.split("/")
                if len(t) >= 3 and t[0] == "core":
                    src, dst = rel[1], t[1]
                    if src not in LEVELS or dst not in LEVELS:
                        faults.append(f"{where} (folder without a layer)")
                    elif src != dst and LEVELS[dst] >= LEVELS[src]:
                        faults.append(f"{where} ({src} may not include {dst})")
            elif rel[0] == "sim" and (target.startswith("gui/") or target.startswith("cli/")):
                faults.append(f"{where} (virtual bridge includes a front end)")
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")))
