#!/usr/bin/env python3
"""The sizes gate passes a tree at its limits and finds each planted fault, and only those.

A small tree is written to a temporary folder: functions of every kind at
the line limit (free, member in and out of its class, a constructor with an
initialiser list, one with a lambda and a local struct inside), a file at its
limit and a data table allowed over it, areas of app/layers.cmake at theirs;
then each fault is planted in a copy and the gate must name it.
"""

import pathlib
import shutil
import subprocess
import sys
import tempfile

here = pathlib.Path(__file__).resolve().parent

LIMITS = """\
function_lines = 10  # target 8
function_lines long.cpp:legacy = 12
file_lines = 70
file_lines table.inc = 80  # a data table
area_lines = 60
area_lines big = 70
"""

LAYERS = """\
vessarin_area(small FOLDER small)
# vessarin_area(ghost FOLDER ghost)
vessarin_area(big   FOLDER big SUBFOLDERS
              DEPENDS small)
vessarin_area(own   FOLDER big/own DEPENDS big)
"""


def body(lines):
    """A function body of `lines` lines in all, its head and closing brace included."""
    return "\n".join(["  int x = 0;"] * (lines - 2))


TREE = {
    "app/layers.cmake": LAYERS,
    "core/src/f/funcs.cpp": (
        "namespace n {\nint free_one(int a,\n             int b) {\n" + body(9) + "\n}\n"
        "struct S {\n  S(int v) : v_(v), w_{v} {\n" + body(9) + "\n  }\n"
        "  void inside() const {\n" + body(10) + "\n  }\n  int v_, w_;\n};\n"
        "void S_out();\nint S::* member_pointer = nullptr;\n"
        "void with_lambda() {\n  auto f = [](int q) {\n    return q;\n  };\n"
        "  struct Local { void g() {} };\n" + body(6) + "\n}\n"
        "const int table[] = {\n" + ",\n".join(["1"] * 20) + "\n};\n}  // namespace n\n"),
    "core/src/f/long.cpp": "void legacy() {\n" + body(12) + "\n}\n",
    "core/src/f/at_limit.cpp": "\n" * 70,
    "app/src/view_model/table.inc": "\n" * 80,
    "app/src/small/a.cpp": "\n" * 30,
    "app/src/small/b.hpp": "\n" * 30,
    "app/src/big/a.cpp": "\n" * 35,
    "app/src/big/sub/b.cpp": "\n" * 35,
    "app/src/big/own/c.cpp": "\n" * 39,
}

FAULTS = [
    ("a function a line over", {"core/src/f/funcs.cpp": TREE["core/src/f/funcs.cpp"].replace(
        "  void inside() const {\n", "  void inside() const {\n  int y = 0;\n")},
     "funcs.cpp:", "function `S::inside` has 11, over 10"),
    ("a function a line over, outside its class", {"companion/src/g/g.cpp":
        "#include <x>\nint S::outside(\n  int a) const noexcept {\n" + body(10) + "\n}\n"},
     "g.cpp:2:", "function `S::outside` has 11, over 10"),
    ("an allowed function grown", {"core/src/f/long.cpp": "void legacy() {\n" + body(13) + "\n}\n"},
     "long.cpp:1:", "has 13, more than the 12 it is allowed"),
    ("a file a line over", {"core/src/f/at_limit.cpp": "\n" * 71},
     "at_limit.cpp", "has 71, over 70"),
    ("the data table grown", {"app/src/view_model/table.inc": "\n" * 81},
     "table.inc", "has 81, more than the 80 it is allowed"),
    ("an area over", {"app/src/small/c.hpp": "\n" * 1},
     "app/layers.cmake", "area small holds 61 lines, more than 60"),
    ("an allowed area grown (through its subfolder)", {"app/src/big/sub/d.cpp": "\n"},
     "app/layers.cmake", "area big holds 71 lines, more than 70"),
]


def write(root, files):
    for rel, text in files.items():
        path = root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


def run(root):
    result = subprocess.run([sys.executable, str(here / "check_sizes.py"), str(root),
                             "--limits", str(root / "limits.txt")], capture_output=True, text=True)
    return result.returncode, [l for l in result.stdout.splitlines() if l and not l.startswith("note:")]


def main():
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        clean = pathlib.Path(scratch) / "clean"
        write(clean, TREE)
        (clean / "limits.txt").write_text(LIMITS, encoding="utf-8")
        code, lines = run(clean)
        if code != 0 or lines:
            failures.append(f"the clean tree was refused ({code}): {lines}")
        for name, change, where, expected in FAULTS:
            case = pathlib.Path(scratch) / "case"
            shutil.rmtree(case, ignore_errors=True)
            shutil.copytree(clean, case)
            write(case, change)
            code, lines = run(case)
            if code != 1 or len(lines) != 1 or expected not in lines[0] or where not in lines[0]:
                failures.append(f"{name}: expected one finding at '{where}' with '{expected}', got ({code}) {lines}")
    if failures:
        print("\n".join(failures))
        return 1
    print(f"the sizes gate passed the clean tree and found all {len(FAULTS)} planted faults")
    return 0


if __name__ == "__main__":
    sys.exit(main())
