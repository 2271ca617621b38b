#!/usr/bin/env python3
"""A test never decides by itself that a missing program lets it pass.

A peer program a test needs goes through REQUIRE_PEER or PEER_UNAVAILABLE
(core/tests/support/peers.hpp): without the program the test is skipped on a
developer's machine and fails under VESSARIN_REQUIRE_PEERS=1, as CI runs.
A test's own `if` over a program lookup (`command -v`, `which`,
`find_executable`, `find_on_path`, `find_program`, `missing_peer`) that skips
or leaves out checks would pass silently without its program, so every such
`if` outside the test support library is a finding, unless its line hands the
case to PEER_UNAVAILABLE or the file is in peer_lookup_allowed.txt (each entry
with its reason).

Usage: check_peer_lookups.py ROOT
Exits 1 and lists every finding as "path:line: text"; exits 0 when there is none.
"""

import pathlib
import re
import sys

LOOKUP = re.compile(
    r"command -v|\"which |\bwhich\(|\bfind_executable\(|\bfind_on_path\(|\bfind_program\(|\bmissing_peer\(")
IF = re.compile(r"\bif\s*\(")
TEST_FOLDERS = ("core/tests", "app/tests", "companion/tests")
SUFFIXES = {".cpp", ".hpp", ".h", ".cc"}


def allowed_files(root):
    listing = pathlib.Path(__file__).resolve().parent / "peer_lookup_allowed.txt"
    names = set()
    if listing.is_file():
        for line in listing.read_text(encoding="utf-8").splitlines():
            line = line.split("#", 1)[0].strip()
            if line:
                names.add(line.split(":", 1)[0].strip())
    return names


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = pathlib.Path(argv[1])
    allowed = allowed_files(root)
    findings = []
    for folder in TEST_FOLDERS:
        base = root / folder
        if not base.is_dir():
            continue
        for path in sorted(p for p in base.rglob("*") if p.is_file() and p.suffix in SUFFIXES):
            rel = path.relative_to(root).as_posix()
            if "/support/" in rel or rel in allowed:
                continue
            for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
                code = line.split("//", 1)[0]
                if IF.search(code) and LOOKUP.search(code) and "PEER_UNAVAILABLE" not in code:
                    findings.append(f"{rel}:{number}: a test decides on a program lookup: {line.strip()}")
    for finding in findings:
        print(finding)
    if findings:
        print(f"{len(findings)} finding(s): use REQUIRE_PEER or PEER_UNAVAILABLE", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
