#!/usr/bin/env python3
"""The window reaches files only through util/fs and the platform walk.

In app/src (comments and literals blanked), a use is a name of a file
stream (`std::ifstream`, `std::ofstream`, `std::fstream` and their
`basic_` forms, qualified or not), a call of `fopen` and a
`std::filesystem` folder iterator (`directory_iterator`,
`recursive_directory_iterator`). The engine's util/fs and the platform
walk are where the blocking check sees file work on the window's thread;
a direct use is not seen. Every file with a use must be in
file_access_allowed.txt (`uses <file> = <count>`, with its reason), with at
most the uses it has today.

Usage: check_file_access.py ROOT [--limits FILE]
Exits 1 and lists every finding as "path:line: text"; exits 0 when there is none.
"""

import re
import sys

import cxx_scan

USE = re.compile(r"(?<![\w:])(?:std::)?(?:basic_)?[io]?fstream\b|(?<![\w])(?:std::)?fopen\s*\(|"
                 r"\b(?:recursive_)?directory_iterator\b")

FIGURES = ("uses",)


def main(argv):
    root, limits = cxx_scan.gate_arguments(argv, __doc__, "file_access_allowed.txt", FIGURES)
    findings = cxx_scan.Findings()
    entries = limits.get("uses", {})
    limit = cxx_scan.limit_of(limits, "uses")
    used = set()
    for rel, text in sorted(cxx_scan.blanked_tree(root, ["app/src"]).items()):
        uses = [(text.count("\n", 0, m.start()) + 1, m.group(0).strip()) for m in USE.finditer(text)]
        if len(uses) <= limit:
            continue
        allowed = cxx_scan.allowance(entries, rel)
        where = ", ".join(f"{line}: {name}" for line, name in uses)
        if allowed is None:
            findings.fault(f"{rel}:{uses[0][0]}: reaches files directly ({where}): use util/fs or the platform walk")
            continue
        used.update(k for k in entries if k and cxx_scan.suffix_matches(k, rel))
        if len(uses) > allowed:
            findings.fault(f"{rel}:{uses[0][0]}: {len(uses)} direct file uses, more than the {allowed} "
                           f"it is allowed ({where})")
        elif len(uses) < allowed:
            findings.note(f"uses {rel} could be lowered to {len(uses)} (now {allowed})")
    for key in entries:
        if key and key not in used:
            findings.note(f"uses {key}: no direct use is left, its entry can go")
    return findings.finish("see scripts/gates/file_access_allowed.txt")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
