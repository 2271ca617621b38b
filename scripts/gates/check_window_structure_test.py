#!/usr/bin/env python3
"""The window structure gate passes a tree at its limits and finds each planted fault, and only those.

A small window tree is written to a temporary folder with each figure at
its limit (and the forms that must not count beside them: comments, const
references, includes one way only), then each fault is planted in a copy
and the gate must name it.
"""

import pathlib
import shutil
import subprocess
import sys
import tempfile

here = pathlib.Path(__file__).resolve().parent

LIMITS = """\
agent_panel_top_files = 1  # target 0
agent_panel_ref_header_lines = 2
agent_panel_hpp_units = 2
folder_include_pairs = 0
folder_include_pairs editor = 1
mutable_settings_headers = 1
settings_save_files = 2
phone_command_shape_names = Frame Requests Commands
phone_command_shapes = 2
"""

TREE = {
    "app/src/agent_panel/agent_panel.hpp": "#pragma once\nclass AgentPanel {};\n",
    "app/src/agent_panel/agent_panel.cpp": '#include "agent_panel/agent_panel.hpp"\n',
    "app/src/agent_panel/agent_panel_pass.hpp": "#pragma once\n",
    "app/src/agent_panel/helper.hpp": (
        '#pragma once\n#include "agent_panel.hpp"\nvoid draw(AgentPanel& panel);\n'
        "void look(const AgentPanel &panel);\n// void commented(AgentPanel& panel);\n"
        "bool operator==(const ShowAgentPanel&) const;\n"),
    "app/src/chat/view.cpp": '#include "agent_panel/helper.hpp"\n',
    "app/src/chat/far.cpp": '#include "chat/far.hpp"\n',
    "app/src/chat/far.hpp": '#pragma once\n#include "chat/near.hpp"\n',
    "app/src/chat/near.hpp": "#pragma once\n",
    "app/src/editor/editor.hpp": '#pragma once\n#include "editor/lsp/client.hpp"\n',
    "app/src/editor/lsp/client.hpp": '#pragma once\n#include "editor/editor.hpp"\n#include "editor/view/view.hpp"\n',
    "app/src/editor/view/view.hpp": "#pragma once\n",
    "app/src/settings_pages/page.hpp": (
        "#pragma once\nvoid draw(const settings::Settings& s);\nvoid keep(settings::Settings const& s);\n"
        "struct Page { settings::Settings& settings; theme::ThemeSettings& theme; };\n"),
    "app/src/settings_pages/page.cpp": "void a() { s.save(file); parts.save(); /* s.save(file) */ doc.save(path); }\n",
    "app/src/main/root.cpp": "void b() { settings_->save(*settings_file_); }\n",
    "companion/src/phone/frame.hpp": "using Frame = std::variant<int>;\n// struct Commands {\n",
    "companion/src/phone/hub.hpp": "struct Requests final : Base {\n};\n",
}

FAULTS = [
    ("a file beside the panel", {"app/src/agent_panel/more.cpp": "\n"}, "agent_panel_top_files"),
    ("a header taking the panel", {"app/src/chat/view.hpp": "void take(AgentPanel& p);\n"},
     "agent_panel_ref_header_lines"),
    ("a header taking the panel by its namespaced name",
     {"app/src/main/side.hpp": "agent_panel::AgentPanel& panel() { return *panel_; }\n"},
     "agent_panel_ref_header_lines"),
    ("a unit reaching the panel's header", {"app/src/chat/near.hpp": '#pragma once\n#include "agent_panel/agent_panel.hpp"\n'},
     "agent_panel_hpp_units"),
    ("a new folder pair", {"app/src/editor/view/view.hpp": '#pragma once\n#include "editor/lsp/client.hpp"\n'},
     "folder_include_pairs): editor <-> editor/lsp; editor/lsp <-> editor/view"),
    ("a pair under another top folder", {"app/src/chat/sub/x.hpp": '#include "chat/far.hpp"\n',
                                          "app/src/chat/near.hpp": '#include "chat/sub/x.hpp"\n'},
     "app/src/chat: 1 folder pairs include each other, more than 0"),
    ("a header holding the settings mutably", {"app/src/tours/tours.hpp": "settings::Settings* settings = nullptr;\n"},
     "mutable_settings_headers"),
    ("another file saving", {"app/src/tours/tours.cpp": "void c() { (void)settings_.save(settings_file_); }\n"},
     "settings_save_files"),
    ("another phone command shape", {"app/src/phone/commands.hpp": "struct Commands {\n  int a;\n};\n"},
     "phone_command_shapes"),
]


def write(root, files):
    for rel, text in files.items():
        path = root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


def run(root):
    result = subprocess.run([sys.executable, str(here / "check_window_structure.py"), str(root),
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
    print(f"the window structure gate passed the clean tree and found all {len(FAULTS)} planted faults")
    return 0


if __name__ == "__main__":
    sys.exit(main())
