#!/usr/bin/env python3
"""The window's structural figures: the agent panel, the editor and the settings stay in their parts.

Over app/src (comments and literals blanked, so a comment naming a type
counts for nothing):
- `agent_panel_top_files`: files directly in app/src/agent_panel/ besides
  the panel and its pass (agent_panel.* and agent_panel_pass.*);
- `agent_panel_ref_header_lines`: header lines (.hpp, .h) that take an
  `AgentPanel&` (const or not);
- `agent_panel_hpp_units`: window translation units (.cpp under app/src)
  that include agent_panel/agent_panel.hpp, directly or through other
  headers (quoted includes, found beside the file, then under app/src,
  core/src and companion/src);
- `folder_include_pairs <top folder>`: pairs of folders under one top
  folder of app/src (its own files and each folder below it) whose files
  include each other's;
- `mutable_settings_headers`: headers that name a `Settings&` or
  `Settings*` that is not const;
- `settings_save_files`: files that save the settings: a call
  `x.save(<...file...>)` or `x->save(...)` (the settings value's save taking
  its settings file), or `x.save()` (a save hook a page was handed);
- `phone_command_shapes`: of the types named in `phone_command_shape_names`,
  how many are defined (as a record or a `using` alias) in app/src,
  core/src or companion/src: the shapes a phone command takes on its way
  from the socket to the window.
Each figure may be at most its entry in window_structure_limits.txt (the
figure the tree has today, with the issue's aim beside it); a figure that
fell is noted, so the entry can be lowered.

Usage: check_window_structure.py ROOT [--limits FILE]
Exits 1 and lists every finding as "path: text"; exits 0 when there is none.
"""

import re
import sys

import cxx_scan

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]*"([^"\n]+)"', re.M)
PANEL_FILE = re.compile(r"^agent_panel(?:_pass)?\.(?:hpp|cpp|h)$")
PANEL_REF = re.compile(r"(?<![\w:])(?:\w+::)*AgentPanel\s*&")
SETTINGS_REF = re.compile(r"(?<![\w:])((?:\w+::)*)Settings(\s+const)?\s*[&*]")
SAVE_CALL = re.compile(r"(?:\.|->)\s*save\s*\(\s*(?:[^()]*file[^()]*)?\)")
HEADER_SUFFIXES = (".hpp", ".h")


def includes_of(root, rel, cache):
    """The files a file's quoted includes name (paths relative to root)."""
    if rel in cache:
        return cache[rel]
    found = []
    path = root / rel
    text = cxx_scan.read(path) if path.is_file() else ""
    here = path.parent
    for name in INCLUDE.findall(text):
        for base in (here, root / "app/src", root / "core/src", root / "companion/src"):
            candidate = base / name
            if candidate.is_file():
                try:
                    found.append(candidate.resolve().relative_to(root.resolve()).as_posix())
                except ValueError:
                    pass  # a file outside the checkout (through a link): not the window's
                break
    cache[rel] = found
    return found


def reaches(root, rel, target, cache, memo):
    """Whether `rel` includes `target`, directly or through its includes."""
    seen = set()
    stack = [rel]
    while stack:
        current = stack.pop()
        if current in seen:
            continue
        seen.add(current)
        for included in includes_of(root, current, cache):
            if included == target:
                return True
            if included in memo:
                if memo[included]:
                    return True
                continue
            stack.append(included)
    return False

FIGURES = ("agent_panel_top_files", "agent_panel_ref_header_lines", "agent_panel_hpp_units", "folder_include_pairs",
           "mutable_settings_headers", "settings_save_files", "phone_command_shape_names", "phone_command_shapes")


def main(argv):
    root, limits = cxx_scan.gate_arguments(argv, __doc__, "window_structure_limits.txt", FIGURES)
    findings = cxx_scan.Findings()
    code = cxx_scan.blanked_tree(root, ["app/src"])

    def figure(name, value, where, what):
        cxx_scan.check_figure(findings, limits, name, value, where, what)

    panel = root / "app/src/agent_panel"
    others = sorted(p.name for p in panel.iterdir() if p.is_file() and not PANEL_FILE.match(p.name)) \
        if panel.is_dir() else []
    figure("agent_panel_top_files", len(others), "app/src/agent_panel",
           "the files beside the panel and its pass")

    ref_lines = sum(1 for rel, text in code.items() if rel.endswith(HEADER_SUFFIXES)
                    for line in text.splitlines() if PANEL_REF.search(line))
    figure("agent_panel_ref_header_lines", ref_lines, "app/src", "the header lines taking an `AgentPanel&`")

    target = "app/src/agent_panel/agent_panel.hpp"
    cache = {}
    memo = {}
    units = 0
    if (root / target).is_file():
        for rel in sorted(r for r in code if r.endswith(".cpp")):
            if reaches(root, rel, target, cache, memo):
                units += 1
    figure("agent_panel_hpp_units", units, target, "the window translation units including it")

    # Folder pairs that include each other, under each top folder of app/src.
    edges = set()
    for rel in code:
        folder = rel.rpartition("/")[0]
        for included in includes_of(root, rel, cache):
            other = included.rpartition("/")[0]
            if other != folder and included.startswith("app/src/") and \
                    folder.split("/")[2:3] == other.split("/")[2:3]:
                edges.add((folder, other))
    pairs = {}
    for a, b in edges:
        if a < b and (b, a) in edges:
            pairs.setdefault(a.split("/")[2], []).append(f"{a[len('app/src/'):]} <-> {b[len('app/src/'):]}")
    entries = limits.get("folder_include_pairs", {})
    limit = cxx_scan.limit_of(limits, "folder_include_pairs")
    for top in sorted(set(pairs) | {k for k in entries if k}):
        count = len(pairs.get(top, []))
        allowed = entries.get(top, limit)
        if count > allowed:
            findings.fault(f"app/src/{top}: {count} folder pairs include each other, more than {allowed} "
                           f"(folder_include_pairs): {'; '.join(sorted(pairs[top]))}")
        elif top in entries and count < allowed:
            findings.note(f"folder_include_pairs {top} could be lowered to {count} (now {allowed})")

    holders = sorted(rel for rel, text in code.items() if rel.endswith(HEADER_SUFFIXES) and any(
        (m.group(1) in ("", "settings::", "::settings::")) and not m.group(2) and
        not re.search(r"\bconst\s+$", text[max(0, m.start() - 12):m.start()])
        for m in SETTINGS_REF.finditer(text)))
    figure("mutable_settings_headers", len(holders), "app/src", "the headers holding a mutable `Settings&`")

    savers = sorted(rel for rel, text in code.items() if SAVE_CALL.search(text))
    figure("settings_save_files", len(savers), "app/src", "the files that save the settings")

    names = str(limits.get("phone_command_shape_names", {}).get(None, "")).split()
    shapes = set()
    for folder in ("app/src", "core/src", "companion/src"):
        for path in cxx_scan.sources(root, folder):
            text = cxx_scan.read(path)
            if any(name in text for name in names):
                text = cxx_scan.blank_code(text)
            for name in names:
                if name in text and re.search(
                        r"(?:\b(?:struct|class|union)\s+%s\b[^;{()]*\{|\busing\s+%s\s*=)" % (name, name), text):
                    shapes.add(name)
    figure("phone_command_shapes", len(shapes), "app/src", f"the shapes of a phone command ({' '.join(sorted(shapes))})")
    return findings.finish("see scripts/gates/window_structure_limits.txt")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
