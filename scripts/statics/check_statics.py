#!/usr/bin/env python3
"""Lists the writable statics our libraries define and compares them with the allow-list.

A writable static is an object in a writable data section (.data, .bss and their
thread-local forms .tdata and .tbss; .data.rel.ro is read-only once loaded)
whose name lies in the vessarin namespace: a namespace-scope variable, a class's
static member, a function's static local or a thread_local. Constants built at
start (a const std::vector, a compiled pattern) land there too, since they are
written once while the program starts; the allow-list names them with their
reason like any other.

Usage: check_statics.py --allowed FILE [--objdump PROGRAM] LIBRARY_OR_OBJECT...

The allow-list has one entry a line, "<symbol> | <reason>", where <symbol> is
the demangled name with every parameter list and template argument list
emptied ("()", "<>"), ABI tags dropped and "(anonymous namespace)" written
"{anonymous}"; "#" starts a comment line. Exits 1
when a library defines a static the list does not name, or when an entry has
no reason; entries that match nothing are reported but do not fail the check
(another change may have removed the static), so the list is pruned by hand.
"""

import argparse
import concurrent.futures
import re
import subprocess
import sys

WRITABLE_SECTION = re.compile(r"^\.(bss|data|tbss|tdata)(\..*)?$")
READ_ONLY_AFTER_LOAD = re.compile(r"^\.data\.rel\.ro(\..*)?$")
# objdump -t: address, seven flag characters, section, tab, size, name.
SYMBOL_LINE = re.compile(r"^[0-9a-fA-F]+\s(.{7})\s(\S+)\t[0-9a-fA-F]+\s+(.*)$")
OUR_NAMESPACE = "vessarin::"


def empty_lists(name, opening, closing):
    """Empties every outermost `opening ... closing` group of `name`."""
    out = []
    depth = 0
    for ch in name:
        if ch == opening:
            if depth == 0:
                out.append(ch)
            depth += 1
        elif ch == closing and depth > 0:
            depth -= 1
            if depth == 0:
                out.append(ch)
        elif depth == 0:
            out.append(ch)
    return "".join(out)


def normalise(name):
    name = name.replace("[abi:cxx11]", "").replace("(anonymous namespace)", "{anonymous}")
    # "operator()" would read as an opening list: keep it whole.
    name = name.replace("operator()", "operator\x00")
    name = empty_lists(name, "(", ")")
    name = name.replace("operator<<", "operator\x01").replace("operator>>", "operator\x02")
    name = name.replace("operator<=", "operator\x03").replace("operator>=", "operator\x04")
    name = name.replace("operator<", "operator\x05").replace("operator>", "operator\x06")
    name = empty_lists(name, "<", ">")
    for code, text in (("\x00", "()"), ("\x01", "<<"), ("\x02", ">>"), ("\x03", "<="), ("\x04", ">="),
                       ("\x05", "<"), ("\x06", ">")):
        name = name.replace("operator" + code, "operator" + text)
    return name


def writable_statics(objdump, path):
    run = subprocess.run([objdump, "-t", "-C", path], capture_output=True, text=True)
    if run.returncode != 0:
        raise RuntimeError(f"{objdump} could not read {path}: {run.stderr.strip()}")
    found = set()
    for line in run.stdout.splitlines():
        m = SYMBOL_LINE.match(line)
        if not m:
            continue
        flags, section, name = m.group(1), m.group(2), m.group(3).strip()
        if "f" in flags or "F" in flags or "d" in flags[5:6]:
            continue  # files, functions, debugging symbols
        if not WRITABLE_SECTION.match(section) or READ_ONLY_AFTER_LOAD.match(section):
            continue
        if not name.startswith(OUR_NAMESPACE):
            continue  # guard variables, vtables, the runtime's and other libraries' own
        found.add(normalise(name))
    return found


def read_allowed(path):
    allowed = {}
    problems = []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            symbol, bar, reason = line.partition(" | ")
            if not bar or not reason.strip():
                problems.append(f"{path}:{number}: an entry needs \"<symbol> | <reason>\": {line}")
                continue
            allowed[symbol.strip()] = reason.strip()
    return allowed, problems


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--allowed", required=True)
    parser.add_argument("--objdump", default="objdump")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args(argv)

    allowed, problems = read_allowed(args.allowed)
    defined = set()
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        reads = [pool.submit(writable_statics, args.objdump, path) for path in args.files]
        for read in reads:
            try:
                defined |= read.result()
            except (OSError, RuntimeError) as e:
                problems.append(str(e))

    new = sorted(defined - allowed.keys())
    stale = sorted(allowed.keys() - defined)
    for symbol in new:
        problems.append(f"new mutable static: {symbol}")
    for symbol in stale:
        print(f"note: no library defines the allowed static {symbol} any more; drop its entry", file=sys.stderr)
    if problems:
        for p in problems:
            print(p, file=sys.stderr)
        print(f"statics check failed: {len(problems)} problem(s). State belongs to its owner (the Engine, a "
              f"run's Run); a static that must be one per process goes in {args.allowed} with its reason.",
              file=sys.stderr)
        return 1
    print(f"statics check passed: {len(defined)} allowed writable statics in {len(args.files)} files")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
