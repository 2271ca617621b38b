#!/usr/bin/env bash
# Where a build's time went, from a ninja log (build/.ninja_log, or one kept by
# bench/build_time.sh): seconds per kind of step (compiling, precompiled
# headers, linking, other), per target, and the slowest single steps.
#   bench/ninja_log_top.sh <ninja_log> [how many steps]
# Times are each step's wall time, so with a loaded machine they run high;
# their shares are what to read.
set -euo pipefail
log="$1"
top="${2:-25}"
# Only the last entry per output counts (a log holds earlier builds too); a
# step with several outputs (a test program and its test list) counts once,
# under its program or object.
awk -F'\t' '!/^#/ { t[$4] = ($2 - $1) / 1000; e[$4] = $1 "/" $2 "/" $5 }
  END {
    for (o in t) {
      k = e[o]
      if (!(k in name) || o ~ /^bin\// || o ~ /\.(o|gch)$/) { name[k] = o; secs[k] = t[o] }
    }
    for (k in name) print secs[k] "\t" name[k]
  }' "$log" >"${TMPDIR:-/tmp}/ninja_log_top.$$"
trap 'rm -f "${TMPDIR:-/tmp}/ninja_log_top.$$"' EXIT
steps="${TMPDIR:-/tmp}/ninja_log_top.$$"
echo "== seconds per kind"
awk -F'\t' '{
  o = $2
  if (o ~ /cmake_pch\.[hc]xx\.gch$/) k = "pch"
  else if (o ~ /\.o$/) k = "compile"
  else if (o ~ /^bin\// || o ~ /\.a$/) k = "link"
  else k = "other"
  s[k] += $1; n[k]++; total += $1
} END { for (k in s) printf "%-8s %8.1f s  %5d steps  %4.1f%%\n", k, s[k], n[k], 100 * s[k] / total
        printf "%-8s %8.1f s\n", "total", total }' "$steps" | sort -k2 -rn
echo "== seconds per target (compile + pch + link)"
awk -F'\t' '{
  o = $2; t = o
  if (match(o, /CMakeFiles\/[^\/]+\.dir\//)) { t = substr(o, RSTART + 11, RLENGTH - 16) }
  else if (o ~ /^bin\//) { t = substr(o, 5) }
  s[t] += $1
} END { for (t in s) printf "%8.1f  %s\n", s[t], t }' "$steps" | sort -rn | head -n "$top"
echo "== slowest steps"
sort -rn "$steps" | head -n "$top" | awk -F'\t' '{ printf "%8.1f  %s\n", $1, $2 }'
