#!/usr/bin/env python3
"""The file access gate passes allowed uses and finds each planted one, and only those.

A small window tree is written to a temporary folder: an allowed file at its
count, and the forms that are no use (a comment, a string, an include, a
longer name, util/fs's own calls); then each use is planted in a copy and
the gate must name it.
"""

import pathlib
import shutil
import subprocess
import sys
import tempfile

here = pathlib.Path(__file__).resolve().parent

LIMITS = """\
uses = 0  # target 0
uses old/reader.cpp = 2  # to util/fs
"""

TREE = {
    "app/src/old/reader.cpp": "#include <fstream>\nvoid r() { std::ifstream in(p); std::FILE* f = fopen(n, \"r\"); }\n",
    "app/src/clean/clean.cpp": (
        "#include <fstream>\n// std::ofstream out(p);\nconst char* s = \"fopen(x) directory_iterator\";\n"
        "void c() { my_fopen(x); auto t = fs::read_text(p); fstreamish = 1; }\n"),
    "core/src/util/fs.cpp": "void w() { std::ofstream out(p); }\n",
}

FAULTS = [
    ("an ifstream", {"app/src/new/a.cpp": "void a() {\n  std::ifstream in(path);\n}\n"}, "a.cpp:2: reaches files directly"),
    ("an ofstream unqualified", {"app/src/new/b.hpp": "using namespace std;\nofstream out;\n"}, "b.hpp:2: reaches files directly"),
    ("an fstream", {"app/src/new/c.cpp": "std::basic_fstream<char> io;\n"}, "c.cpp:1: reaches files directly"),
    ("a fopen", {"app/src/new/d.cpp": "\nauto* f = std::fopen(name, \"r\");\n"}, "d.cpp:2: reaches files directly"),
    ("a folder iterator", {"app/src/new/e.cpp": "for (auto& e : std::filesystem::directory_iterator(d)) {}\n"},
     "e.cpp:1: reaches files directly"),
    ("a recursive folder iterator", {"app/src/new/f.cpp": "stdfs::recursive_directory_iterator it(d);\n"},
     "f.cpp:1: reaches files directly"),
    ("an allowed file with one use more", {"app/src/old/reader.cpp": TREE["app/src/old/reader.cpp"] + "std::ofstream o;\n"},
     "reader.cpp:2: 3 direct file uses, more than the 2 it is allowed"),
]


def write(root, files):
    for rel, text in files.items():
        path = root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


def run(root):
    result = subprocess.run([sys.executable, str(here / "check_file_access.py"), str(root),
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
        for name, change, expected in FAULTS:
            case = pathlib.Path(scratch) / "case"
            shutil.rmtree(case, ignore_errors=True)
            shutil.copytree(clean, case)
            write(case, change)
            code, lines = run(case)
            if code != 1 or len(lines) != 1 or expected not in lines[0]:
                failures.append(f"{name}: expected one finding with '{expected}', got ({code}) {lines}")
    if failures:
        print("\n".join(failures))
        return 1
    print(f"the file access gate passed the clean tree and found all {len(FAULTS)} planted uses")
    return 0


if __name__ == "__main__":
    sys.exit(main())
