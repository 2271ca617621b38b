// A small deterministic generator, so every run of a benchmark measures the
// same data.
#pragma once

#include <cstdint>

namespace vessarin::bench {

struct Lcg {
  std::uint64_t state = 0x2545F4914F6CDD1DULL;
  // A number below `bound` (which must not be 0).
  std::uint32_t next(std::uint32_t bound) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state >> 33) % bound;
  }
};

}  // namespace vessarin::bench
