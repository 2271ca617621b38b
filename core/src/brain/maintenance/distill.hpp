// Distillation of episode memories: an episode records that work happened;
// a future agent needs what it taught. Up to three undistilled episodes that
// have a retrospective (an artifact linked by "relatedArtifacts", else the
// retrospective whose title the episode's words match best) are sent to the
// maintenance model one at a time for the one durable lesson, which replaces
// the episode's text. The previous text stays under "originalEpisodeText" and
// "distilled" marks the record, so it is never distilled twice.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "brain/maintenance/context.hpp"
#include "recall/artifacts.hpp"

namespace vessarin::brain::maintenance {

inline constexpr std::size_t kDistillBatch = 3;
inline constexpr std::size_t kRetrospectiveExcerptChars = 4000;
inline constexpr float kRetrospectiveTitleMatch = 0.6F;

extern const char* const kDistillSystemPrompt;

struct DistilledEpisode {
  std::string id;
  std::string before;
  std::string lesson;
};

// One episode ready for the model: its record and its retrospective's text.
struct EpisodeToDistill {
  memory::MemoryRecord episode;
  std::string retrospective;
};

// The distinct lower-cased runs of letters and digits of 3 bytes or more.
std::set<std::string, std::less<>> word_set(std::string_view text);

// The first three undistilled episodes (active, tagged "episode", without
// "distilled"), in store order, among those a retrospective is found for:
// one without stays undistilled but does not hold the others back.
std::vector<EpisodeToDistill> episodes_to_distill(const stdfs::path& workspace,
                                                  const std::vector<memory::MemoryRecord>& records,
                                                  const std::vector<recall::Artifact>& artifacts);

// The entries saved, in order; empty when nothing was distilled.
std::vector<DistilledEpisode> distill_episode_memories(const MaintenanceContext& ctx, const stdfs::path& workspace);

}  // namespace vessarin::brain::maintenance
