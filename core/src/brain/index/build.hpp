// Building a recall index from a workspace's brain. The build never fails:
// whatever cannot be read is left out. It fixes the recall tuning of the
// environment (learned low and high, MMR lambda, part weights) into the index,
// so an index ranks the same way for its whole life.
#pragma once

#include <filesystem>

#include "brain/index/recall_index.hpp"
#include "brain/index/sources.hpp"

namespace vessarin::brain::index {

// Used when the learned bounds from the environment would make the vector
// rescale divide by zero, a negative number or a non-finite one.
inline constexpr float kDefaultLearnedLow = 0.62F;
inline constexpr float kDefaultLearnedHigh = 0.9F;

struct LearnedBounds {
  float low = 0.0F;
  float high = 1.0F;
};
// The bounds the build uses for the switch and the environment's values.
LearnedBounds learned_bounds(bool embedding_switch, float env_low, float env_high);

// `embedding_switch`: use the configured provider's learned vectors when every
// entry has one.
RecallIndex build_recall_index(const stdfs::path& workspace, bool embedding_switch, const RecallSources& sources);

}  // namespace vessarin::brain::index
