// Frame stalls: each case drives the App while something slow happens behind
// it (a git that waits, a big file, a held lock) and reports each frame's
// thread CPU and wall time; the aim for both is p99 under 4 ms. The cases are
// in bench/frame_stall/, one file per area; this file only names the binary.
#include <benchmark/benchmark.h>
