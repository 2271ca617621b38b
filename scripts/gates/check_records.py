#!/usr/bin/env python3
"""The records' figures: the window's root stays small and no record grows into a bag.

- app/src/main/app.hpp holds at most `app_hpp_lines` lines, and `App` (in it)
  at most `app_fields` fields, private ones included;
- `AgentPanel` at most `agent_panel_public_fields` public fields and
  `EditorView` at most `editor_view_public_fields`;
- no record in app/src, core/src or companion/src has more than
  `record_public_fields` public fields, and none more than
  `function_members` `std::function` members; a record named in the limits
  file (`<figure> <file>:<Record> = <n>`) may keep the figure it has today,
  and no more.

What counts as a record, a field and a `std::function` member is defined in
cxx_scan.py. The limits are in records_limits.txt, each with the figure it
aims at; a figure that fell below its entry is noted (tighten the entry).

Usage: check_records.py ROOT [--limits FILE]
Exits 1 and lists every finding as "path:line: text"; exits 0 when there is none.
"""

import sys

import cxx_scan

FOLDERS = ("app/src", "core/src", "companion/src")
APP_HPP = "app/src/main/app.hpp"

FIGURES = ("app_hpp_lines", "app_fields", "agent_panel_public_fields", "editor_view_public_fields",
           "record_public_fields", "function_members")


def main(argv):
    root, limits = cxx_scan.gate_arguments(argv, __doc__, "records_limits.txt", FIGURES)
    findings = cxx_scan.Findings()
    records = [r for scan in cxx_scan.scan_tree(root, FOLDERS) for r in scan.records]

    app_hpp = root / APP_HPP
    if app_hpp.is_file():
        lines = len(cxx_scan.read(app_hpp).splitlines())
        cxx_scan.check_figure(findings, limits, "app_hpp_lines", lines, APP_HPP, "the window root's header")
    for figure, name, count in (("app_fields", "App", lambda r: len(r.fields)),
                                ("agent_panel_public_fields", "AgentPanel", lambda r: len(r.public_fields)),
                                ("editor_view_public_fields", "EditorView", lambda r: len(r.public_fields))):
        for record in records:
            if record.name == name:
                cxx_scan.check_figure(findings, limits, figure, count(record), f"{record.path}:{record.line}",
                                      f"`{name}`'s {'fields' if figure == 'app_fields' else 'public fields'}")

    for figure, what, count in (("record_public_fields", "record", lambda r: len(r.public_fields)),
                                ("function_members", "std::function members of", lambda r: len(r.function_members))):
        limit = cxx_scan.limit_of(limits, figure)
        over = [(r.path, r.name, count(r), f"{r.path}:{r.line}") for r in records if count(r) > limit]
        cxx_scan.check_offenders(findings, limits, figure, over, what)
    return findings.finish("see scripts/gates/records_limits.txt")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
