#!/usr/bin/env python3
"""The records gate passes a tree at its limits and finds each planted fault, and only those.

A small tree is written to a temporary folder: app.hpp at its line limit,
records with as many fields as allowed (with members that are no fields
beside them: functions, statics, types, comments and strings), then each
fault is planted in a copy and the gate must name it.
"""

import pathlib
import shutil
import subprocess
import sys
import tempfile

here = pathlib.Path(__file__).resolve().parent

LIMITS = """\
app_hpp_lines = 30  # target 20
app_fields = 3
agent_panel_public_fields = 4
editor_view_public_fields = 2
record_public_fields = 5
record_public_fields big.hpp:Big = 6  # allowed as it is
function_members = 2
"""


def fields(count, prefix="f"):
    return "".join(f"  int {prefix}{i} = 0;\n" for i in range(count))


APP_HPP = """\
#pragma once
#include <functional>
class App final {
 public:
  static App create();
  void run();
  int visible = 0;
 private:
  struct Inner { int a; int b; int c; int d; };
  enum class Mode { A, B };
  using Id = int;
  static constexpr int kMax = 3;
  // int commented_out;
  const char* name_ = "a; b { c";
  App() = default;
  std::function<void(int)> hook_;
};
"""

TREE = {
    "app/src/main/app.hpp": APP_HPP + "\n" * (30 - APP_HPP.count("\n")),
    "app/src/agent_panel/agent_panel.hpp":
        "#pragma once\nclass AgentPanel {\n public:\n" + fields(4) + " private:\n" + fields(9, "p") + "};\n",
    "app/src/editor/view/editor_view.hpp":
        "#pragma once\nstruct EditorView {\n  int a, b;\n  void show();\n  static int count;\n};\n",
    "core/src/big/big.hpp": "#pragma once\nstruct Big {\n" + fields(6) + "  Big() : f0(1), f1{2} {}\n};\n",
    "core/src/ok/ok.cpp": (
        "#include <functional>\nnamespace {\nstruct Hooks {\n  std::function<void()> a;\n"
        "  std::function<int(int)> b = [](int x) { return x; };\n"
        "  std::vector<std::function<void()>> list;\n};\n"
        "struct Wide {\n" + fields(4) + "  struct Part { int x; } part;\n"
        "  bool operator==(const Wide&) const = default;\n  void f() { int local = 1; (void)local; }\n};\n}\n"),
}


def write(root, files):
    for rel, text in files.items():
        path = root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


def run(root):
    result = subprocess.run([sys.executable, str(here / "check_records.py"), str(root),
                             "--limits", str(root / "limits.txt")], capture_output=True, text=True)
    return result.returncode, [l for l in result.stdout.splitlines() if l and not l.startswith("note:")]


# Each fault: the files it changes, and a text each of the gate's findings must hold.
FAULTS = [
    ("app.hpp a line over", {"app/src/main/app.hpp": TREE["app/src/main/app.hpp"] + "\n"},
     "app.hpp: the window root's header is 31, more than 30"),
    ("App a field over", {"app/src/main/app.hpp": TREE["app/src/main/app.hpp"].replace(
        "  App() = default;", "  int extra_ = 0;")}, "`App`'s fields is 4, more than 3"),
    ("AgentPanel a public field over", {"app/src/agent_panel/agent_panel.hpp": TREE[
        "app/src/agent_panel/agent_panel.hpp"].replace(" private:", "  int more;\n private:")},
     "`AgentPanel`'s public fields is 5, more than 4"),
    ("EditorView a public field over", {"app/src/editor/view/editor_view.hpp": TREE[
        "app/src/editor/view/editor_view.hpp"].replace("int a, b;", "int a, b, c;")},
     "`EditorView`'s public fields is 3, more than 2"),
    ("an allowed record grown", {"core/src/big/big.hpp": TREE["core/src/big/big.hpp"].replace(
        "struct Big {\n", "struct Big {\n  int grown;\n")}, "`Big` has 7, more than the 6 it is allowed"),
    ("a new record over the limit", {"companion/src/new/wide.hpp": "struct Wider {\n" + fields(6) + "};\n"},
     "wide.hpp:1: record `Wider` has 6, over 5"),
    ("a third std::function", {"core/src/ok/ok.cpp": TREE["core/src/ok/ok.cpp"].replace(
        "  std::vector<std::function<void()>> list;", "  const std::function<void()> c;")},
     "std::function members of `Hooks` has 3, over 2"),
]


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
    print(f"the records gate passed the clean tree and found all {len(FAULTS)} planted faults")
    return 0


if __name__ == "__main__":
    sys.exit(main())
