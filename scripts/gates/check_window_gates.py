#!/usr/bin/env python3
"""Two rules of the window's code, checked over the source tree.

1. The window takes nothing from another object by swapping it out: in
   app/src/main (the composition root), no `std::exchange` of another
   object's field (`std::exchange(x.field, ...)`, `std::exchange(p->field,
   ...)`). A one-shot ask of a feature is a typed command it pushes, carried
   out by the command's handler; a value the App parks is its own field.
2. Absent means absent: no source file says a feature is "not part of this
   build" (a message or a note standing in for a feature that is not there).

Usage: check_window_gates.py ROOT
ROOT is the checkout (or a fixture laid out like one). Exits 1 and lists every
finding as "path:line: rule: text"; exits 0 when there is none.
"""

import pathlib
import re
import sys

EXCHANGE = re.compile(r"std::exchange\(\s*[A-Za-z_]\w*(?:\(\))?\s*(?:\.|->)")
ABSENT = re.compile(r"not\s+part\s+of\s+this\s+build", re.IGNORECASE)
SOURCE_SUFFIXES = {".cpp", ".hpp", ".h", ".cc", ".js", ".mjs", ".html"}


def sources(root, relative):
    base = root / relative
    if not base.is_dir():
        return []
    return sorted(p for p in base.rglob("*") if p.is_file() and p.suffix in SOURCE_SUFFIXES)


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = pathlib.Path(argv[1])
    findings = []
    for path in sources(root, "app/src/main"):
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            if EXCHANGE.search(line):
                findings.append(f"{path.relative_to(root)}:{number}: exchange of another object's field: {line.strip()}")
    for area in ("app/src", "core/src", "companion/src", "companion/web"):
        for path in sources(root, area):
            text = path.read_text(encoding="utf-8", errors="replace")
            # The phrase may wrap across a comment's lines.
            flat = re.sub(r"\s*\n\s*(?://\s*)?", " ", text)
            for match in ABSENT.finditer(flat):
                findings.append(f"{path.relative_to(root)}: absent feature named: ...{flat[max(0, match.start() - 40):match.end() + 20]}...")
    for finding in findings:
        print(finding)
    if findings:
        print(f"{len(findings)} finding(s)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
