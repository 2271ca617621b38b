// The closeout review a mission completion carries: older project memories
// that share evidence references (memory ids, web addresses, relative file
// paths) with what the completed mission recorded. It only points; it never
// changes a memory, and every input is capped so that a large brain costs no
// more than a small one. When a cap cuts anything, the text says so.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "brain/rpg/quest_records.hpp"
#include "memory/record.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::brain::consolidate {

using EvidenceSet = std::set<std::string, std::less<>>;

// One word as a reference, or none.
std::optional<std::string> evidence_reference(std::string_view word);
// At most 32 references of the first 4096 characters and 128 words.
EvidenceSet collect_evidence_references(std::string_view text);
// collect_evidence_references, setting `bounded` when a cap was reached.
EvidenceSet evidence_references(std::string_view text, bool& bounded);

struct CloseoutReviewItem {
  std::string memory_id;
  std::string claim;
  std::vector<std::string> shared_references;
  bool operator==(const CloseoutReviewItem&) const = default;
};
struct CloseoutReview {
  std::vector<CloseoutReviewItem> items;
  bool bounded = false;
};

inline constexpr std::size_t kCloseoutStoreLimit = 4U * 1024U * 1024U;

CloseoutReview build_closeout_review(const std::vector<memory::MemoryRecord>& memories, std::size_t count,
                                     const rpg::Quest& mission, const Clock& clock);
std::string format_closeout_review(const CloseoutReview& review);

inline constexpr std::string_view kCloseoutSkipped =
    "\n\nMemory closeout review skipped: project stores unavailable, malformed, or over the 4 MiB per-store limit. "
    "No review mutations attempted.";

// Empty, or the review's text starting with two line feeds.
std::string memory_closeout_review(const std::filesystem::path& workspace, std::string_view mission_id,
                                   const Clock& clock);

}  // namespace vessarin::brain::consolidate
