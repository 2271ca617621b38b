#!/usr/bin/env python3
"""The duplicate gate passes a tree with only allowed runs and finds each planted copy, and only those.

A small tree is written to a temporary folder: an allowed pair sharing its
figure, runs one line short of the limit, lines that differ only in what
does not count (comments, white space, includes, lone braces) but are too
few; then each fault is planted in a copy and the gate must name it.
"""

import pathlib
import shutil
import subprocess
import sys
import tempfile

here = pathlib.Path(__file__).resolve().parent

LIMITS = """\
run_lines = 8  # target 8
shared_lines old/a.cpp b.cpp = 9  # an old copy, to go
"""


def code(tag, count, first=0):
    return "".join(f"  total_{tag} += value({first + i});\n" for i in range(count))


RUN = code("x", 8)

TREE = {
    "core/src/old/a.cpp": "void f() {\n" + code("a", 9) + "}\n",
    "app/src/old/b.cpp": "#include <b>\nvoid g() {\n" + code("a", 9) + "}\n",
    "core/src/seven/one.cpp": "void h() {\n" + code("s", 7) + "}\n",
    "core/driver/two.cpp": "// seven again\n#include <two>\nvoid k() {\n" + code("s", 7) + "}\n",
    "companion/src/looks/alike.cpp": (
        "void m() {\n" + code("s", 3) + "  // a comment between\n  {\n    }\n#include <x>\n"
        + code("t", 4) + "}\n"),
}

FAULTS = [
    ("a new run between two files", {"app/src/new/c.cpp": "void n() {\n" + RUN + "}\n",
                                     "core/src/new/d.cpp": "int q;\n" + RUN.replace("  ", "\t ") + "\n"},
     "app/src/new/c.cpp:2-9 ~ core/src/new/d.cpp:2-9: 8 identical lines"),
    ("a run within one file", {"core/src/new/e.cpp": "void a() {\n" + RUN + "}\nvoid b() {\n  // the same again\n" + RUN + "}\n"},
     "core/src/new/e.cpp:2-9 ~ core/src/new/e.cpp:13-20: 8 identical lines"),
    ("a run through comments and braces", {
        "core/src/new/f.cpp": code("r", 4) + "  /* between */\n  }\n  {\n" + code("r", 4, 4),
        "core/src/new/g.cpp": code("r", 4) + code("r", 4, 4)},
     "core/src/new/f.cpp:1-11 ~ core/src/new/g.cpp:1-8: 8 identical lines"),
    ("the allowed pair grown", {"core/src/old/a.cpp": "void f() {\n" + code("a", 10) + "}\n",
                                "app/src/old/b.cpp": "void g() {\n" + code("a", 10) + "}\n"},
     "old/a.cpp and b.cpp share 10 lines in runs, more than the 9 they are allowed"),
]


def write(root, files):
    for rel, text in files.items():
        path = root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


def run(root):
    result = subprocess.run([sys.executable, str(here / "check_duplicates.py"), str(root),
                             "--limits", str(root / "limits.txt")], capture_output=True, text=True)
    return result.returncode, [l for l in result.stdout.splitlines() if l and not l.startswith("note:")]


def main():
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        clean = pathlib.Path(scratch) / "clean"
        write(clean, TREE)
        (clean / "limits.txt").write_text(LIMITS, encoding="utf-8")
        code_, lines = run(clean)
        if code_ != 0 or lines:
            failures.append(f"the clean tree was refused ({code_}): {lines}")
        for name, change, expected in FAULTS:
            case = pathlib.Path(scratch) / "case"
            shutil.rmtree(case, ignore_errors=True)
            shutil.copytree(clean, case)
            write(case, change)
            code_, lines = run(case)
            if code_ != 1 or len(lines) != 1 or expected not in lines[0]:
                failures.append(f"{name}: expected one finding with '{expected}', got ({code_}) {lines}")
    if failures:
        print("\n".join(failures))
        return 1
    print(f"the duplicate gate passed the clean tree and found all {len(FAULTS)} planted copies")
    return 0


if __name__ == "__main__":
    sys.exit(main())
