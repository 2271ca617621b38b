// The project briefing: before an agent starts, a short, task-specific digest
// of what the project brain knows: the few memories most relevant to the
// task, up to three artifacts (the campaign's plan first) and up to two
// installed skills that fit, some with an excerpt of their instructions.
// compose_briefing selects the content within fixed budgets (characters and
// the cheap token estimate, never a tokenizer); render_briefing (render.hpp)
// writes it as fenced, untrusted text for the system prompt and the prepare
// tools. Ranking itself is recall's (brain/index/ranking.hpp).
//
// What the area holds (core/ARCHITECTURE.md points here):
// The project briefing: `compose_briefing` (memories by recall depth, gists and the token budget, the campaign plan
// and linked artifacts, fitting skills with instruction excerpts) over a `BriefingServices` (the engine's recall
// and skills), `hydrate_recall_hits` (ranked hits joined to their records), `memory_flag_words`, `render_briefing`
// inside its untrusted-context fence (`tools::neutralize_fence_end`), and the recall trace
// (`.vessarin/debug/recall.jsonl`, one `write` per line).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "brain/base/progression_services.hpp"
#include "brain/index/ranking.hpp"
#include "brief/hydrate.hpp"
#include "memory/store.hpp"
#include "util/notice_sink.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}
namespace vessarin::brain::index {
class RecallService;
}

namespace vessarin::brief {

inline constexpr std::size_t kBaseRecallDepth = 5;
inline constexpr std::size_t kMaxRecallDepth = 12;  // reachable maximum: 10
inline constexpr std::size_t kMemoryTokenBudget = 1200;
inline constexpr std::size_t kMaxBriefMemories = 6;
inline constexpr std::size_t kGistThresholdChars = 600;
inline constexpr std::size_t kGistChars = 536;
inline constexpr std::size_t kGistBreakFloorBytes = 268;
inline constexpr std::size_t kArtifactHitsAsked = 3;
inline constexpr std::size_t kMaxBriefArtifacts = 3;
inline constexpr std::size_t kPlanExcerptChars = 1200;
inline constexpr std::size_t kMaxBriefSkills = 2;
inline constexpr std::size_t kSkillExcerptChars = 800;
inline constexpr std::size_t kSkillExcerptBudgetChars = 3600;

inline constexpr std::string_view kPlanNote = "Campaign plan \u2014 attached to this mission's campaign";

struct BriefMemory {
  std::string id;
  std::string kind;  // the kind's display name in lower case: "lesson", "openquestion", ...
  std::string text;  // possibly shortened to a gist
  std::vector<std::string> flags;
  std::vector<std::string> reasons;
  std::vector<std::pair<memory::MemoryOrigin, std::string>> also;  // further places; the composer leaves it empty
  memory::MemoryOrigin origin = memory::MemoryOrigin::Project;
  std::vector<std::string> via;  // the memory whose match spread to this one (empty or one id)
};

struct BriefArtifact {
  std::string id;  // the artifact record's id (for its use count); empty when unknown
  std::string slug;
  std::string title;
  std::string excerpt;
  std::optional<std::string> heading;
  std::optional<std::string> note;
};

struct BriefSkill {
  std::string slug;
  std::string name;
  std::string description;
  std::optional<std::string> guidance;
};

// One memory hit after the diversity selection, as the recall trace lists it.
struct BriefCandidate {
  brain::index::RecallHit hit;
  std::string kind;
  std::size_t tokens = 0;  // estimate of the record's full text
  std::uint32_t recalled = 0;
  std::uint32_t outcome = 0;
  bool included = false;
};

struct BriefDurations {
  using Duration = std::chrono::microseconds;
  Duration compose{0}, index{0}, recall{0}, recall_search{0}, recall_hydrate{0}, artifacts{0}, skills_reconcile{0},
      skills_select{0}, skills{0}, trace{0};
};

struct Briefing {
  std::string prompt;
  std::string query;
  std::vector<BriefMemory> memories;  // rank order, at most 6
  std::vector<BriefArtifact> artifacts;  // at most 3
  std::vector<BriefSkill> skills;  // at most 2
  std::size_t recall_depth = kBaseRecallDepth;
  std::size_t memory_hits = 0;
  std::size_t gisted = 0;
  std::size_t gist_tokens_saved = 0;
  BriefDurations durations;
  // The memory hits after the diversity selection, in rank order.
  std::vector<BriefCandidate> candidates;
};

// What the composer reads through. `recall` is required (null: an empty
// briefing); the skills come from `progression` (null pointers: no
// skills, no statistics, strength 0).
struct BriefingServices {
  brain::index::RecallService* recall = nullptr;
  const brain::ProgressionServices* progression = nullptr;
  const Clock* clock = nullptr;  // null: the system clock
  // Append a line to the recall trace (recall_trace_enabled() for programs).
  bool trace = false;
  // Whom the briefing's recall tells of a failure (a run's start: the run);
  // null: the recall service's own sink.
  const NoticeSink* notices = nullptr;
};

// Unicode scalar values divided by 4, rounded up.
std::size_t estimate_tokens(std::string_view text);

// Whitespace runs collapsed to one space; over 180 characters: the first 177,
// trailing whitespace trimmed, then "...".
std::string one_line_summary(std::string_view text);

// A keyword token of the text is in the query's set.
bool text_shares_query_token(std::string_view text, const brain::index::TokenSet& query_tokens);
// The name shares a token with the query; else (when the query has tokens)
// the description shares at least two.
bool skill_matches_query(std::string_view name, std::string_view description,
                         const brain::index::TokenSet& query_tokens);

// Texts over 600 characters become a gist: the first 536, cut back to the
// last whitespace when that lies beyond byte 268, trailing whitespace
// trimmed, and the note that the memory was elided. Others come back as they are.
std::string gist_memory_text(std::string_view text);

// The name and body of the first installed skill whose name is `name` or
// has the same slug form (brain::read_skill_by_name), read through the skills
// store; else (no store either) "No skill named \"<name>\". Call SkillsList
// to see the available skills."
Result<brain::SkillText> read_skill_by_name(const brain::ProgressionServices* progression,
                                            const stdfs::path& workspace, std::string_view name);

// The artifacts for the included memories: the artifacts they link
// ("relatedArtifacts"), taken from the hits or built from the store, then the
// remaining hits in rank order; at most 3, each slug once.
std::vector<BriefArtifact> select_brief_artifacts(const brain::index::RecallSources& sources,
                                                  const stdfs::path& workspace,
                                                  const std::vector<HydratedHit>& included,
                                                  const std::vector<brain::index::RecallHit>& artifact_hits,
                                                  const std::vector<brain::index::RecallArtifact>& stored);

// Selects the briefing's content. `query` is the text recalled with; `prompt`
// the task text shown; `plan_slug` the campaign plan artifact's slug. Never
// fails: missing stores, bodies and skill files give empty lists or excerpts.
Briefing compose_briefing(const BriefingServices& services, const stdfs::path& workspace, std::string_view prompt,
                          std::string_view query, const std::optional<std::string>& plan_slug);

}  // namespace vessarin::brief
