#!/usr/bin/env python3
"""The sizes' figures: no function, production file or window area grows past its limit.

- no function in the production sources (app/src, core/src, companion/src,
  core/driver) is longer than `function_lines` lines;
- no production source file is longer than `file_lines` lines (a data
  table may be allowed its size, with its reason);
- no window area (an entry of app/layers.cmake: its folder's files, with
  SUBFOLDERS also those of folders below it that are no area of their own)
  holds more than `area_lines` lines.
Offenders named in the limits file may keep the figure they have today, and
no more: `function_lines <file>:<function> = <n>`, `file_lines <file> = <n>`,
`area_lines <area> = <n>`.

A function and its length are defined in cxx_scan.py; a file's and an
area's lines are all their lines, blank and comment lines included. The
limits are in sizes_limits.txt, each with the figure it aims at.

Usage: check_sizes.py ROOT [--limits FILE]
Exits 1 and lists every finding as "path:line: text"; exits 0 when there is none.
"""

import re
import sys

import cxx_scan

PRODUCTION = ("app/src", "core/src", "companion/src", "core/driver")
AREA = re.compile(r"vessarin_area\(\s*(\w+)\s+FOLDER\s+([\w/.-]+)([^)]*)\)", re.S)


def window_areas(root):
    """{folder under app/src: (area, takes in subfolders)} from app/layers.cmake."""
    table = root / "app/layers.cmake"
    areas = {}
    if table.is_file():
        text = "\n".join(l.split("#", 1)[0] for l in cxx_scan.read(table).splitlines())
        for match in AREA.finditer(text):
            areas[match.group(2)] = (match.group(1), "SUBFOLDERS" in match.group(3).split())
    return areas


def area_of(areas, rel_dir):
    """The area of a folder under app/src (None when it is in none), as the build decides it."""
    if rel_dir in areas:
        return areas[rel_dir][0]
    parts = rel_dir.split("/")
    while parts:
        parts.pop()
        folder = "/".join(parts)
        if folder in areas:
            return areas[folder][0] if areas[folder][1] else None
    return None

FIGURES = ("function_lines", "file_lines", "area_lines")


def main(argv):
    root, limits = cxx_scan.gate_arguments(argv, __doc__, "sizes_limits.txt", FIGURES)
    findings = cxx_scan.Findings()

    functions = [f for scan in cxx_scan.scan_tree(root, PRODUCTION) for f in scan.functions]
    limit = cxx_scan.limit_of(limits, "function_lines")
    over = [(f.path, f.name, f.lines, f"{f.path}:{f.first}") for f in functions if f.lines > limit]
    cxx_scan.check_offenders(findings, limits, "function_lines", over, "function")

    limit = cxx_scan.limit_of(limits, "file_lines")
    over = []
    lines_of = {}
    for folder in PRODUCTION:
        for path in cxx_scan.sources(root, folder):
            rel = path.relative_to(root).as_posix()
            count = len(cxx_scan.read(path).splitlines())
            lines_of[rel] = count
            if count > limit:
                over.append((rel, None, count, rel))
    cxx_scan.check_offenders(findings, limits, "file_lines", over, "file")

    areas = window_areas(root)
    totals = {}
    for rel, count in lines_of.items():
        if rel.startswith("app/src/"):
            area = area_of(areas, rel[len("app/src/"):].rpartition("/")[0])
            if area is not None:
                totals[area] = totals.get(area, 0) + count
    limit = cxx_scan.limit_of(limits, "area_lines")
    entries = limits.get("area_lines", {})
    for area, total in sorted(totals.items()):
        allowed = entries.get(area, limit)
        if total > allowed:
            findings.fault(f"app/layers.cmake: area {area} holds {total} lines, more than {allowed} (area_lines)")
        elif area in entries and total < allowed:
            findings.note(f"area_lines {area} could be lowered to {max(total, limit)} (now {allowed})")
    for area in entries:
        if area is not None and totals.get(area, 0) <= limit:
            findings.note(f"area_lines {area} is no longer over the limit: its entry can go")
    return findings.finish("see scripts/gates/sizes_limits.txt")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
