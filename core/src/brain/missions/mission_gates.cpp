// The queries MissionComplete's gates ask before anything is written: the
// checklist, the registered commands, whether the work needs a command at
// all, whether evidence points at something that can be checked, and
// whether the agent's work waits for a reviewer.
#include <algorithm>
#include <array>

#include "agent/roster/progress.hpp"
#include "agent/roster/roster.hpp"
#include "brain/consolidate/closeout_review.hpp"
#include "brain/missions/change_records.hpp"
#include "brain/missions/mission_engine.hpp"
#include "files/checkpoints.hpp"
#include "util/text.hpp"

namespace vessarin::brain::missions {

namespace {

// Takes the list by value so the match can be moved out rather than copied. Ids must match
// exactly: a shortened id finds nothing, and the first of two equal ids wins.
std::optional<Quest> gates_exact_mission(std::vector<Quest> quests, std::string_view id) {
  for (Quest& q : quests) {
    if (q.id == id) return std::move(q);
  }
  return std::nullopt;
}

// Only whether a reference was found counts here; what the call leaves in `bounded` is not read.
bool gates_has_reference(std::string_view text) {
  bool bounded = false;
  return !consolidate::evidence_references(text, bounded).empty();
}

}  // namespace

// The top tier needs both a rate of at least 0.75 and a level above 2. A rate of 0.9 at level 2
// therefore falls through to tier 1, while 0.4 at level 10 meets neither test and keeps the tier
// that AgentTrust starts with.
AgentTrust trust_tier_for(float success_rate, std::uint32_t level) {
  AgentTrust out;
  out.success_rate = success_rate;
  if (success_rate >= 0.75F && level > 2) {
    out.tier = 2;
  } else if (success_rate >= 0.5F) {
    out.tier = 1;
  }
  return out;
}

// An id that is not in the list answers false, the same as a mission that is still open.
bool mission_is_completed(const std::vector<Quest>& quests, std::string_view mission_id) {
  return std::any_of(quests.begin(), quests.end(), [&](const Quest& q) {
    return q.id == mission_id && q.status == rpg::QuestStatus::Completed;
  });
}

// Looks for the words as plain substrings of the lowered name and description, so entries in the
// list must be lower case. "Update Docs" matches through "docs".
bool reads_as_non_code_work(std::string_view name, std::string_view description) {
  static constexpr std::array<std::string_view, 9> kNonCodeWords = {
      "research", "docs",         "documentation", "operator guide", "write-up",
      "writeup",  "changelog",    "release notes", "literature"};
  const std::string text = text::to_lower_ascii(std::string(name) + " " + std::string(description));
  return std::any_of(kNonCodeWords.begin(), kNonCodeWords.end(),
                     [&](std::string_view w) { return text.find(w) != std::string::npos; });
}

// A missing mission is an error, not an empty list, because an empty list means that nothing is
// left to tick.
Result<std::vector<std::string>> MissionEngine::unticked_checklist_items(const stdfs::path& workspace,
                                                                         std::string_view mission_id) {
  auto quest = gates_exact_mission(load_quests(workspace), mission_id);
  if (!quest) return Error(ErrorKind::NotFound, "Mission not found: " + std::string(mission_id));
  std::vector<std::string> out;
  for (const TodoItem& todo : quest->todos) {
    // Items in progress count as unticked, just like pending ones.
    if (todo.status == rpg::TodoStatus::Done) continue;
    const std::string_view t = text::trim(todo.text);
    // Blank items are dropped, so they cannot hold a mission open.
    if (!t.empty()) out.emplace_back(t);
  }
  return out;
}

// An unknown mission and a mission without command steps both give an empty list, so the caller
// cannot tell them apart here.
std::vector<std::string> MissionEngine::verification_commands(const stdfs::path& workspace,
                                                              std::string_view mission_id) {
  auto quest = gates_exact_mission(load_quests(workspace), mission_id);
  if (!quest) return {};
  std::vector<std::string> out;
  for (const rpg::VerificationStep& step : quest->verification_plan) {
    if (!text::equals_ignore_ascii_case(step.kind, "command")) continue;
    const std::string_view value = text::trim(step.value);
    if (!value.empty()) out.emplace_back(value);
  }
  return out;
}

bool MissionEngine::needs_code_gate(const stdfs::path& workspace, std::string_view mission_id,
                                    std::string_view session_id) {
  auto quest = gates_exact_mission(load_quests(workspace), mission_id);
  if (!quest) return false;
  // The session edited files: its edits are code work whatever the title says.
  if (!session_id.empty() && files::latest_checkpoint_seq(workspace, session_id) > 0) return true;
  for (const ChangeRecord& record : read_change_records(workspace)) {
    if (!record.files.empty()) return true;
  }
  // Asked before the non-code words, so a title that looks like code work needs the gate even when
  // it also mentions docs.
  if (looks_like_code_work(quest->name, quest->description)) return true;
  // Outside a campaign, work with no sign of code so far needs no gate; the default flips only for
  // campaign missions.
  if (!quest->campaign_id) return false;
  // Campaign work is code work unless it plainly says otherwise.
  return !reads_as_non_code_work(quest->name, quest->description);
}

// Tests only that a campaign id is set, not that the campaign can still be found.
bool MissionEngine::is_campaign_mission(const stdfs::path& workspace, std::string_view mission_id) {
  auto quest = gates_exact_mission(load_quests(workspace), mission_id);
  return quest && quest->campaign_id.has_value();
}

// The evidence passed in is tried first, so a hit there answers without loading the board, even
// for an unknown mission.
bool MissionEngine::has_artifact_backed_evidence(const stdfs::path& workspace, std::string_view mission_id,
                                                 const std::vector<std::string>& evidence) {
  for (const std::string& item : evidence) {
    const std::string_view t = text::trim(item);
    if (!t.empty() && gates_has_reference(t)) return true;
  }
  auto quest = gates_exact_mission(load_quests(workspace), mission_id);
  if (!quest) return false;
  // Evidence recorded by earlier events counts too, so a call that brings no new reference can
  // still pass on an older one.
  for (const rpg::MissionEvent& event : quest->event_log) {
    for (const std::string& item : event.evidence) {
      if (gates_has_reference(item)) return true;
    }
  }
  return false;
}

AgentTrust MissionEngine::agent_trust_tier(const stdfs::path& workspace, const agent::roster::Agent& agent) {
  const float rate = agent::roster::agent_reliability(workspace, agent, roster());
  return trust_tier_for(rate, agent::roster::agent_level(workspace, agent, roster()));
}

// Supervised means tier 0. A mission that is missing, has no agent, or names an agent no longer in
// the roster answers false.
bool MissionEngine::assigned_agent_is_supervised(const stdfs::path& workspace, std::string_view mission_id) {
  auto quest = gates_exact_mission(load_quests(workspace), mission_id);
  if (!quest || !quest->assigned_agent) return false;
  for (const agent::roster::Agent& a : agent::roster::load_agents(workspace)) {
    if (a.id == *quest->assigned_agent) return agent_trust_tier(workspace, a).tier == 0;
  }
  return false;
}

}  // namespace vessarin::brain::missions
