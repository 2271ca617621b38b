#!/usr/bin/env bash
# How long the project takes to build from a fresh clone of HEAD: once cold
# (an empty compiler cache) and once warm (the cache the cold build filled,
# a new build folder), each as wall time and CPU time (user + system of every
# compiler and linker).
#   bench/build_time.sh [jobs] [target ...]   (default: every core, everything)
# With targets, only they (and what they need) are built and timed, e.g.
# `bench/build_time.sh 2 vessarin_grammars` for the syntax-tree grammars.
# With VESSARIN_BUILD_TIME_LOGS=<folder>, each build's .ninja_log (start, end
# and output of every step) is kept there as <label>.ninja_log, to see where
# the time goes: bench/ninja_log_top.sh <folder>/cold.ninja_log.
# Run scripts/deps first; the clone borrows this checkout's .deps folder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="${1:-$(nproc)}"
shift || true
targets=()
for t in "$@"; do targets+=(--target "$t"); done
work="$(mktemp -d "${TMPDIR:-/tmp}/vessarin-build-time-XXXXXX")"
trap 'rm -rf "$work"' EXIT
git clone -q "$root" "$work/src"
ln -s "$root/.deps" "$work/src/.deps"
export CCACHE_DIR="$work/ccache"
export CCACHE_BASEDIR="$work/src" CCACHE_NOHASHDIR=true
export CCACHE_SLOPPINESS="pch_defines,time_macros"

measure() {
  local label="$1"
  rm -rf "$work/src/build"
  cmake -S "$work/src" -B "$work/src/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  local TIMEFORMAT="%R %U %S"
  local t
  t="$( { time cmake --build "$work/src/build" -j "$jobs" "${targets[@]}" >"$work/$label.log" 2>&1; } 2>&1 )"
  read -r wall user sys <<<"$t"
  awk -v l="$label" -v w="$wall" -v u="$user" -v s="$sys" -v j="$jobs" \
    'BEGIN { printf "%-5s  %2d jobs  wall %6.1f min  cpu %6.1f min\n", l, j, w / 60, (u + s) / 60 }'
  if [ -n "${VESSARIN_BUILD_TIME_LOGS:-}" ]; then
    mkdir -p "$VESSARIN_BUILD_TIME_LOGS"
    cp "$work/src/build/.ninja_log" "$VESSARIN_BUILD_TIME_LOGS/$label.ninja_log"
  fi
}

echo "fresh clone of $(git -C "$root" rev-parse --short HEAD)${*:+ (targets: $*)} on $(nproc) cores, load $(cut -d" " -f1-3 /proc/loadavg)"
measure cold
measure warm
echo "load afterwards $(cut -d" " -f1-3 /proc/loadavg)"

