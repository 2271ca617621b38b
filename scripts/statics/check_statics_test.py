#!/usr/bin/env python3
"""The statics check on a fixture object: its planted statics fail the check
until the allow-list names each with a reason, and its constants never count.

Usage: check_statics_test.py OBJDUMP FIXTURE_OBJECT...
"""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECKER = os.path.join(HERE, "check_statics.py")
OBJDUMP = sys.argv[1] if len(sys.argv) > 1 else "objdump"
FIXTURE = sys.argv[2:]

PLANTED = [
    "vessarin::statics_fixture::planted_counter",
    "vessarin::statics_fixture::{anonymous}::planted_switch",
    "vessarin::statics_fixture::Holder::planted_member",
    "vessarin::statics_fixture::planted_local()::value",
    "vessarin::statics_fixture::planted_thread_value()::value",
]


def run_check(allowed_lines):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
        f.write("# fixture allow-list\n" + "".join(line + "\n" for line in allowed_lines))
        allowed = f.name
    try:
        return subprocess.run([sys.executable, CHECKER, "--allowed", allowed, "--objdump", OBJDUMP, *FIXTURE],
                              capture_output=True, text=True)
    finally:
        os.unlink(allowed)


class StaticsCheck(unittest.TestCase):
    def test_every_planted_static_fails_the_check_and_no_constant_does(self):
        run = run_check([])
        self.assertEqual(run.returncode, 1, run.stderr)
        reported = sorted(line.removeprefix("new mutable static: ")
                          for line in run.stderr.splitlines() if line.startswith("new mutable static: "))
        self.assertEqual(reported, sorted(PLANTED))

    def test_allowed_entries(self):
        cases = [
            # (allow-list, exit code, text the output must hold)
            ([f"{s} | fixture" for s in PLANTED], 0, "statics check passed: 5 allowed"),
            ([f"{s} | fixture" for s in PLANTED[1:]], 1, "new mutable static: " + PLANTED[0]),
            ([f"{s} | fixture" for s in PLANTED[1:]] + [PLANTED[0]], 1, "an entry needs"),
            ([f"{s} | fixture" for s in PLANTED] + ["vessarin::gone | removed"], 0,
             "no library defines the allowed static vessarin::gone"),
        ]
        for allowed, code, text in cases:
            with self.subTest(allowed=allowed):
                run = run_check(allowed)
                self.assertEqual(run.returncode, code, run.stdout + run.stderr)
                self.assertIn(text, run.stdout + run.stderr)

    def test_an_unreadable_file_fails_the_check(self):
        run = subprocess.run([sys.executable, CHECKER, "--allowed", os.devnull, "--objdump", OBJDUMP,
                              os.path.join(HERE, "no-such-library.a")], capture_output=True, text=True)
        self.assertEqual(run.returncode, 1)
        self.assertIn("could not read", run.stderr)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]])
