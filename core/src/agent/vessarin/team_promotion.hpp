// Moving project knowledge into the team brain (".vessarin-team"): choosing
// the memories worth sharing, the eligible/skipped preview, the promotion of
// one memory (the team copy written and staged, the project copy retired) and
// of one skill. Promotion is local: it changes the team folder, the team
// outbox and the project store, never git; publication is MemoryPublishTeam.
// Team files are named only through the checked team paths (memory/team.hpp),
// so an id or slug cannot name a file outside the team folder and no link in
// the way is written through.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "memory/ops.hpp"
#include "memory/record.hpp"
#include "util/result.hpp"

namespace vessarin::relaunch {
class MissionBoard;
}

namespace vessarin::agent::vessarin {

namespace stdfs = std::filesystem;

// Why a memory is eligible (the ordinals are fixed).
enum class PromotionBasis : std::uint8_t { Explicit = 0, Pinned = 1, Proven = 2 };

// Outcome credits that make an unpinned shareable memory Proven.
inline constexpr std::uint64_t kProvenCreditThreshold = 3;

struct EligiblePromotion {
  std::string id;
  PromotionBasis basis = PromotionBasis::Explicit;
  std::uint64_t credits = 0;
  bool operator==(const EligiblePromotion&) const = default;
};
struct SkippedPromotion {
  std::string id;
  std::string reason;
  bool operator==(const SkippedPromotion&) const = default;
};
struct TeamPromotionPreview {
  std::vector<EligiblePromotion> eligible;
  std::vector<SkippedPromotion> skipped;
};

// Where promotion reads and stages through. Without a board the team folder
// is read directly, the publish rule is the pure one, no credit events exist
// and nothing is staged.
struct TeamPromotionEnv {
  relaunch::MissionBoard* board = nullptr;
  memory::MemoryOpsEnv memory;
};

// The shareable memories that are pinned (Pinned) or have at least 3 outcome
// credits (Proven), in store order; the rest that are pinned or credited are
// skipped with their reason. Takes no lock.
Result<TeamPromotionPreview> team_promotion_candidates(const stdfs::path& workspace, const TeamPromotionEnv& env);

// Each requested id in order: eligible (Explicit) when it may be published,
// else skipped with the rule's reason or "no project memory with this id".
Result<TeamPromotionPreview> team_promotion_preview(const stdfs::path& workspace, const std::vector<std::string>& ids,
                                                    const TeamPromotionEnv& env);

// "Eligible: {}. Skipped: {}." with "{id} ({basis or reason})" entries
// joined by ", ", "none" for an empty list.
std::string render_team_promotion_preview(const TeamPromotionPreview& preview);

std::string promotion_basis_text(PromotionBasis basis, std::uint64_t credits);

// The first team record whose trimmed text equals the trimmed text.
const memory::MemoryRecord* find_team_record_by_text(const std::vector<memory::MemoryRecord>& records,
                                                     std::string_view text);

// Writes the record as "<id>.json" of the workspace's team folder (pretty
// JSON, final line feed) under the workspace's brain write lock, after the
// team folder's records could be listed.
Status write_team_record(const stdfs::path& workspace, const memory::MemoryRecord& record,
                         const TeamPromotionEnv& env);

// Supersedes the project copy in favour of the team record; the failure
// texts say the team copy is saved and a retry is safe.
Status retire_promoted_project_copy(const stdfs::path& workspace, std::string_view project_id,
                                    std::string_view team_id, const TeamPromotionEnv& env);

// Promotes one project memory; returns the team record that now stands for
// it (the project record's portable copy, or an active team twin).
Result<memory::MemoryRecord> promote_memory_to_team(const stdfs::path& workspace, std::string_view id,
                                                    const TeamPromotionEnv& env);

// Copies the project skill's SKILL.md (read only from inside the project's
// skills folder) to "skills/<slug>/SKILL.md" of the team folder and stages it.
// Returns the slug.
Result<std::string> promote_skill_to_team(const stdfs::path& workspace, std::string_view slug_argument,
                                          const TeamPromotionEnv& env);

// SkillPromoteTeam's success text for the slug.
std::string skill_promoted_text(std::string_view slug);

// MemoryPromoteTeam's texts.
inline constexpr const char* kPromoteTeamMissingIds =
    "MemoryPromoteTeam: pass id, ids, or important:true (and have pinned/proven project memories).";

// A memory id of the promotion tools: at least four bytes, beginning "mem_".
bool is_promotion_memory_id(std::string_view id);

}  // namespace vessarin::agent::vessarin
