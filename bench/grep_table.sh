#!/usr/bin/env bash
# Builds walk_bench and the headless driver, runs the Grep rows of
# walk_bench (ours beside rg and rg -j1, interleaved per iteration, medians
# of 11) and prints them as one table. Run it on an idle machine: the
# figures are wall times. Extra arguments go to walk_bench (for example
# --benchmark_filter=BM_GrepTree20k to run fewer rows).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/deps" >/dev/null
"$root/scripts/build" --target walk_bench vessarin-agent >/dev/null
out="$(mktemp)"
trap 'rm -f "$out" "$out.err"' EXIT
echo "machine: $(nproc) processors, load average $(cut -d' ' -f1-3 /proc/loadavg) before the run" >&2
"$root/build/bin/walk_bench" --benchmark_filter='BM_Grep' --benchmark_out="$out" --benchmark_out_format=json \
  "$@" >/dev/null 2>"$out.err" || { cat "$out.err" >&2; exit 1; }
rm -f "$out.err"
echo "load average after the run: $(cut -d' ' -f1-3 /proc/loadavg)" >&2
python3 - "$out" <<'EOF'
import json, sys
rows = json.load(open(sys.argv[1]))["benchmarks"]
print("| row | ours ms | rg ms | ours/rg | ours 1 thread ms | rg -j1 ms | ours_1/rg_j1 |")
print("| --- | ---: | ---: | ---: | ---: | ---: | ---: |")
for r in rows:
    if "error_occurred" in r and r["error_occurred"]:
        print(f"| {r['name']} | {r.get('error_message', 'error')} | | | | | |")
        continue
    print("| {} | {:.0f} | {:.0f} | {:.2f} | {:.0f} | {:.0f} | {:.2f} |".format(
        r.get("label", r["name"]), r["ours_ms"], r["rg_ms"], r["ours/rg"], r["ours_1_ms"], r["rg_j1_ms"],
        r["ours_1/rg_j1"]))
EOF
