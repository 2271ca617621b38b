// Knowledge extraction after a run: the maintenance model reads the finished
// run's transcript (its first 24000 characters) and proposes at most two
// durable memories, each stored or, when a near-duplicate exists, reinforced
// in the project brain; the sleep-time rewrite then runs with the same
// transcript as recent context.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "brain/maintenance/context.hpp"

namespace vessarin::brain::maintenance {

inline constexpr std::size_t kExtractionTranscriptChars = 24000;
inline constexpr std::size_t kExtractionMaxCandidates = 2;

extern const char* const kExtractionSystemPrompt;

struct KnowledgeCandidate {
  std::string text;
  memory::MemoryKind kind = memory::MemoryKind::Lesson;
  std::vector<std::string> tags;  // always with "sleep-time"
};

std::optional<KnowledgeCandidate> parse_knowledge_candidate(const Json& value);

// The notices for the run's event stream, in order: what was kept
// ("Sleep-time memory: stored {n} from this run. …"), then the rewrite's
// ("Sleep-time dream: …"); each only when there is something to tell.
std::vector<std::string> extract_run_knowledge(const MaintenanceContext& ctx, const stdfs::path& workspace,
                                               const std::string& transcript);

}  // namespace vessarin::brain::maintenance
