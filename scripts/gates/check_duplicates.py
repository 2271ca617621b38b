#!/usr/bin/env python3
"""No new identical run of code between production files.

The production sources (C++ under app/src, core/src, companion/src and
core/driver) are read as lines with their comments removed and white space
folded; blank lines, lines of lone punctuation (braces, brackets, `;`, `,`)
and preprocessor lines (includes, pragmas) are passed over, as the
`duplicates` tool does. A run is `run_lines` or more such lines in a row that
stand the same, to the letter, in two places: two files, or two places of
one file that do not overlap. Every run is a finding unless its two files
are a pair in duplicates_allowed.txt (`shared_lines <file> <file> = <n>`,
path suffixes in either order, with the reason): that pair may share at
most n lines in runs (its figure today), and no more.

Usage: check_duplicates.py ROOT [--limits FILE]
Exits 1 and lists every finding as "a:10-24 ~ b:40-54: text"; exits 0 when there is none.
"""

import re
import sys

import cxx_scan

PRODUCTION = ("app/src", "core/src", "companion/src", "core/driver")
SKIPPED = re.compile(r"^[{}()\[\];,\s]*$")


def _comment(match):
    if match.lastgroup in ("line", "block"):
        return cxx_scan.NOT_NEWLINE.sub(" ", match.group(0))
    if match.lastgroup == "pp":
        start = match.string.rfind("\n", 0, match.start()) + 1
        if not match.string[start:match.start()].strip():
            return cxx_scan.NOT_NEWLINE.sub(" ", match.group(0))
    return match.group(0)


def kept_lines(text):
    """[(line number, folded text)] of the lines that count."""
    out = []
    for number, line in enumerate(cxx_scan.LEXEME.sub(_comment, text).splitlines(), 1):
        folded = " ".join(line.split())
        if folded and not SKIPPED.match(folded):
            out.append((number, folded))
    return out


def _read(job):
    path, rel = job
    return rel, kept_lines(cxx_scan.read(path))


def find_runs(files, size):
    """[(rel a, first, last, rel b, first, last, lines)] of every run of `size` or more lines."""
    names = sorted(files)
    places = {}
    for index, rel in enumerate(names):
        lines = [text for _, text in files[rel]]
        for at in range(len(lines) - size + 1):
            places.setdefault(hash(tuple(lines[at:at + size])), []).append((index, at))
    # Windows shared by two places, grouped by the pair of files and their offset.
    diagonals = {}
    for spots in places.values():
        if len(spots) < 2:
            continue
        for i in range(len(spots)):
            for j in range(i + 1, len(spots)):
                (fa, a), (fb, b) = spots[i], spots[j]
                if fa == fb and abs(a - b) < size:
                    continue
                diagonals.setdefault((fa, fb, a - b), set()).add(a)
    runs = []
    for (fa, fb, offset), starts in diagonals.items():
        ordered = sorted(starts)
        first = previous = ordered[0]
        for at in ordered[1:] + [None]:
            if at is not None and at == previous + 1:
                previous = at
                continue
            la, lb = files[names[fa]], files[names[fb]]
            end = previous + size - 1
            runs.append((names[fa], la[first][0], la[end][0], names[fb], lb[first - offset][0],
                         lb[end - offset][0], end - first + 1))
            if at is not None:
                first = previous = at
    return sorted(runs)

FIGURES = ("run_lines", "shared_lines")


def main(argv):
    root, limits = cxx_scan.gate_arguments(argv, __doc__, "duplicates_allowed.txt", FIGURES)
    findings = cxx_scan.Findings()
    size = cxx_scan.limit_of(limits, "run_lines")
    files = dict(cxx_scan._map(_read, cxx_scan._jobs(root, PRODUCTION)))
    runs = find_runs(files, size)

    pairs = {}
    for subject, value in limits.get("shared_lines", {}).items():
        if subject is None:
            continue
        a, b = subject.split()
        pairs[(a, b)] = value
    shared = {}
    for run in runs:
        a, a_first, a_last, b, b_first, b_last, count = run
        key = next((k for k in pairs if (cxx_scan.suffix_matches(k[0], a) and cxx_scan.suffix_matches(k[1], b)) or
                    (cxx_scan.suffix_matches(k[0], b) and cxx_scan.suffix_matches(k[1], a))), None)
        if key is None:
            findings.fault(f"{a}:{a_first}-{a_last} ~ {b}:{b_first}-{b_last}: {count} identical lines "
                           f"(run_lines {size}): one piece of code should serve both")
        else:
            shared.setdefault(key, []).append(run)
    for key, allowed in pairs.items():
        runs_of_pair = shared.get(key, [])
        total = sum(r[6] for r in runs_of_pair)
        if total > allowed:
            where = "; ".join(f"{r[0]}:{r[1]}-{r[2]} ~ {r[3]}:{r[4]}-{r[5]}" for r in runs_of_pair)
            findings.fault(f"{where}: {key[0]} and {key[1]} share {total} lines in runs, more than the "
                           f"{allowed} they are allowed (shared_lines)")
        elif total < allowed:
            findings.note(f"shared_lines {key[0]} {key[1]} could be lowered to {total} (now {allowed})"
                          if total else f"shared_lines {key[0]} {key[1]}: no run is left, its entry can go")
    return findings.finish("see scripts/gates/duplicates_allowed.txt")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
