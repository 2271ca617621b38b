#!/usr/bin/env python3
"""The window gates find what the fixture plants, and only that."""

import pathlib
import subprocess
import sys

here = pathlib.Path(__file__).resolve().parent
run = subprocess.run([sys.executable, str(here / "check_window_gates.py"), str(here / "fixture")],
                     capture_output=True, text=True)
lines = [l for l in run.stdout.splitlines() if l]
ok = run.returncode == 1 and len(lines) == 2
ok = ok and any("planted.cpp:15: exchange of another object's field" in l for l in lines)
ok = ok and any("absent feature named" in l for l in lines)
if not ok:
    print("unexpected result:", run.returncode, run.stdout, run.stderr, sep="\n")
    sys.exit(1)
print("the gates found both planted faults")
