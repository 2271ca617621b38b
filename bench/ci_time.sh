#!/usr/bin/env bash
# What CI's run (.ci/run, that is scripts/test) costs on a small machine: a
# fresh clone of HEAD, pinned to two cores (taskset -c 0,1; every build and
# ctest with -j2), runs the passes of a full scripts/test one by one and
# prints each one's wall time and CPU time (user + system of everything it
# started). nproc answers 2 inside, so the sanitizer passes pick their
# few-core scopes as they would on such a machine.
#   bench/ci_time.sh                 every pass: build tests fuzz sanitize tsan
#   bench/ci_time.sh --cold          the same (the cache starts empty either way)
#   bench/ci_time.sh build tests     only these passes, in this order
# The compiler cache starts empty, as on a fresh CI machine;
# VESSARIN_CI_TIME_CACHE=shared uses this checkout's cache instead (to time
# the passes themselves quickly). VESSARIN_CI_TIME_CORES=0,1 picks the cores.
# The clone starts from a copy of this checkout's .deps folder (run scripts/deps
# first): a copy, not a link, because every pass runs scripts/deps, which would
# reinstall this checkout's packages from the clone's lists if they differ.
# A failing pass is reported ("fail") and the next one still runs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cores="${VESSARIN_CI_TIME_CORES:-0,1}"
# --cold says it outright: an empty compiler cache, as without the flag
# (unless VESSARIN_CI_TIME_CACHE=shared).
passes=()
for arg in "$@"; do
  if [ "$arg" = --cold ]; then unset VESSARIN_CI_TIME_CACHE; else passes+=("$arg"); fi
done
[ ${#passes[@]} -gt 0 ] || passes=(build tests fuzz sanitize tsan)
work="$(mktemp -d "${TMPDIR:-/tmp}/vessarin-ci-time-XXXXXX")"
trap 'rm -rf "$work"' EXIT
git clone -q "$root" "$work/src"
cp -a "$root/.deps" "$work/src/.deps"
src="$work/src"
if [ "${VESSARIN_CI_TIME_CACHE:-}" != shared ]; then export CCACHE_DIR="$work/ccache"; fi
export VESSARIN_REQUIRE_PEERS=1 VESSARIN_JOBS=2 VESSARIN_TEST_JOBS=2
# As scripts/test sets them for its passes.
export VESSARIN_TEST_ARTIFACTS="$src/test-artifacts" MAGICK_THREAD_LIMIT=1
mkdir -p "$VESSARIN_TEST_ARTIFACTS"
pin=(taskset -c "$cores")

run_pass() {
  case "$1" in
    build) "${pin[@]}" "$src/scripts/build" ;;
    tests) (cd "$src/build" && "${pin[@]}" ctest --output-on-failure -j 2) ;;
    fuzz) "${pin[@]}" "$src/scripts/fuzz" --check ;;
    sanitize) "${pin[@]}" "$src/scripts/test" --sanitize -L '^(unit|integration)$' ;;
    tsan) "${pin[@]}" "$src/scripts/test" --tsan -L '^(unit|integration)$' ;;
    *)
      echo "unknown pass: $1 (build tests fuzz sanitize tsan)" >&2
      return 2
      ;;
  esac
}

echo "fresh clone of $(git -C "$root" rev-parse --short HEAD), cores $cores ($("${pin[@]}" nproc) seen)," \
  "load $(cut -d" " -f1-3 /proc/loadavg)"
total_wall=0
total_cpu=0
for pass in "${passes[@]}"; do
  TIMEFORMAT="%R %U %S"
  status=ok
  t="$( { time run_pass "$pass" >"$work/$pass.log" 2>&1; } 2>&1 )" || status=fail
  t="$(tail -n 1 <<<"$t")"
  read -r wall user sys <<<"$t"
  awk -v p="$pass" -v w="$wall" -v u="$user" -v s="$sys" -v st="$status" \
    'BEGIN { printf "%-9s wall %6.1f min  cpu %6.1f min  %s\n", p, w / 60, (u + s) / 60, st }'
  if [ "$status" = fail ]; then
    mkdir -p "$root/test-artifacts"
    cp "$work/$pass.log" "$root/test-artifacts/ci_time_$pass.log"
    echo "          (its output: test-artifacts/ci_time_$pass.log)"
  fi
  total_wall="$(awk -v a="$total_wall" -v b="$wall" 'BEGIN { print a + b }')"
  total_cpu="$(awk -v a="$total_cpu" -v u="$user" -v s="$sys" 'BEGIN { print a + u + s }')"
done
awk -v w="$total_wall" -v c="$total_cpu" 'BEGIN { printf "%-9s wall %6.1f min  cpu %6.1f min\n", "total", w / 60, c / 60 }'
