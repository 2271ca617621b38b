#!/usr/bin/env python3
"""The peer lookup gate finds what its fixture plants, and only that."""

import pathlib
import subprocess
import sys

here = pathlib.Path(__file__).resolve().parent
run = subprocess.run([sys.executable, str(here / "check_peer_lookups.py"), str(here / "peer_fixture")],
                     capture_output=True, text=True)
lines = [l for l in run.stdout.splitlines() if l]
ok = run.returncode == 1 and len(lines) == 2
ok = ok and any("planted_test.cpp:3:" in l for l in lines)
ok = ok and any("planted_test.cpp:7:" in l for l in lines)
if not ok:
    print("unexpected result:", run.returncode, run.stdout, run.stderr, sep="\n")
    sys.exit(1)
print("the peer lookup gate found both planted faults")
