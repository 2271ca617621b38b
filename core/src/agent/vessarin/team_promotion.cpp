/*
 * Moves project memories into the workspace's team folder, copies skills there, and previews which
 * memories qualify. For a new memory the portable copy is written and staged before the project
 * record is superseded, so a stop in between leaves the project record active rather than lost.
 * The previews and the promotion ask the same publish policy, so they agree on what is refused.
 * The mission board is optional: without it a free policy function and a plain folder read stand
 * in, and staging does nothing.
 */
#include "agent/vessarin/team_promotion.hpp"

#include <algorithm>
#include <map>

#include "brain/base/confine.hpp"
#include "brain/base/write_lock.hpp"
#include "memory/edits.hpp"
#include "memory/lifecycle.hpp"
#include "memory/store.hpp"
#include "memory/team.hpp"
#include "platform/paths.hpp"
#include "relaunch/mission_board.hpp"
#include "util/slug.hpp"
#include "util/text.hpp"

namespace vessarin::agent::vessarin {

using memory::MemoryRecord;

namespace {

// The text returned is the reason for refusing; an empty result means the record may be published.
std::optional<std::string> publish_refusal(const TeamPromotionEnv& env, const MemoryRecord& record) {
  return env.board != nullptr ? env.board->team_publish_policy(record) : relaunch::team_publish_policy(record);
}

// Adds one for each mention of an id in the board's credit events. Without a board the map is
// empty, so no memory can qualify as proven.
std::map<std::string, std::uint64_t, std::less<>> outcome_credits(const stdfs::path& workspace,
                                                                  const TeamPromotionEnv& env) {
  std::map<std::string, std::uint64_t, std::less<>> credits;
  if (env.board == nullptr) return credits;
  for (const relaunch::CreditEvent& event : env.board->load_credit_events(workspace)) {
    for (const std::string& id : event.memory_ids) ++credits[id];
  }
  return credits;
}

Result<std::vector<MemoryRecord>> list_team(const stdfs::path& workspace, const TeamPromotionEnv& env) {
  const stdfs::path team = memory::team_dir(workspace);
  if (env.board != nullptr) return env.board->list_team_records(team);
  return memory::read_memory_folder(team);
}

// Staging is the board's; a workspace without a board, or whose board keeps
// no outbox, stages nothing (the record is written all the same).
Status stage_memory(const stdfs::path& workspace, std::string_view id, const TeamPromotionEnv& env) {
  if (env.board == nullptr) return {};
  auto staged = env.board->stage_team_memory_publication(memory::team_dir(workspace), id);
  // A board that keeps no outbox counts as success; any other staging error goes back to the
  // caller.
  if (!staged && relaunch::MissionBoard::is_not_provided(staged.error())) return {};
  return staged;
}

std::string join_entries(const std::vector<std::string>& entries) {
  // Keeps the preview sentence readable for an empty list: "Eligible: none. Skipped: none."
  if (entries.empty()) return "none";
  std::string out;
  for (const std::string& e : entries) {
    if (!out.empty()) out += ", ";
    out += e;
  }
  return out;
}

}  // namespace

bool is_promotion_memory_id(std::string_view id) { return id.size() >= 4 && id.starts_with("mem_"); }

// Sorts the whole project store. A pin is enough by itself, and a record without one needs
// kProvenCreditThreshold credits. Records the policy refuses are reported only if they are pinned
// or have a credit; the others are left out of both lists.
Result<TeamPromotionPreview> team_promotion_candidates(const stdfs::path& workspace, const TeamPromotionEnv& env) {
  const auto credits = outcome_credits(workspace, env);
  auto records = memory::load_memory_store(workspace);
  if (!records) return records.error();
  TeamPromotionPreview preview;
  for (const MemoryRecord& r : *records) {
    const auto found = credits.find(r.id);
    const std::uint64_t n = found == credits.end() ? 0 : found->second;
    // A salience of 0 counts as not pinned, the same as none at all.
    const bool pinned = r.salience.has_value() && *r.salience > 0;
    // Asked before the basis is looked at, so neither a pin nor credits can override a refusal.
    if (auto reason = publish_refusal(env, r)) {
      if (pinned || n > 0) preview.skipped.push_back({r.id, *reason});
      continue;
    }
    if (pinned) {
      preview.eligible.push_back({r.id, PromotionBasis::Pinned, n});
    } else if (n >= kProvenCreditThreshold) {
      preview.eligible.push_back({r.id, PromotionBasis::Proven, n});
    } else {
      preview.skipped.push_back({r.id, "not pinned and has fewer than " + std::to_string(kProvenCreditThreshold) +
                                           " outcome credits; outcome credit is usage telemetry, not AI review"});
    }
  }
  return preview;
}

// Gives one entry per id asked for, in the order given, so an id listed twice appears twice.
// Neither pin nor credits matter here, because the caller's choice is the basis; the policy still
// applies.
Result<TeamPromotionPreview> team_promotion_preview(const stdfs::path& workspace, const std::vector<std::string>& ids,
                                                    const TeamPromotionEnv& env) {
  auto records = memory::load_memory_store(workspace);
  if (!records) return records.error();
  TeamPromotionPreview preview;
  for (const std::string& id : ids) {
    const auto it = std::find_if(records->begin(), records->end(), [&](const MemoryRecord& r) { return r.id == id; });
    if (it == records->end()) {
      preview.skipped.push_back({id, "no project memory with this id"});
    } else if (auto reason = publish_refusal(env, *it)) {
      preview.skipped.push_back({id, *reason});
    } else {
      // The 0 means that credits were not looked up; the text for an explicit choice does not
      // print them.
      preview.eligible.push_back({id, PromotionBasis::Explicit, 0});
    }
  }
  return preview;
}

std::string promotion_basis_text(PromotionBasis basis, std::uint64_t credits) {
  switch (basis) {
    case PromotionBasis::Explicit: return "explicitly selected durable memory";
    case PromotionBasis::Pinned: return "pinned by the operator";
    // Leaves the switch for the shared return below, the only text that uses the count: 1 gives "1
    // outcome credit", 3 gives "3 outcome credits".
    case PromotionBasis::Proven: break;
  }
  return std::to_string(credits) + " outcome credit" + (credits == 1 ? "" : "s") +
         " from actual completed work (usage telemetry, not AI review)";
}

std::string render_team_promotion_preview(const TeamPromotionPreview& preview) {
  std::vector<std::string> eligible;
  for (const EligiblePromotion& e : preview.eligible) {
    eligible.push_back(e.id + " (" + promotion_basis_text(e.basis, e.credits) + ")");
  }
  std::vector<std::string> skipped;
  for (const SkippedPromotion& s : preview.skipped) skipped.push_back(s.id + " (" + s.reason + ")");
  return "Eligible: " + join_entries(eligible) + ". Skipped: " + join_entries(skipped) + ".";
}

const MemoryRecord* find_team_record_by_text(const std::vector<MemoryRecord>& records, std::string_view text) {
  return memory::find_text_twin(records, text);
}

// promote_memory_to_team calls this while it holds the same workspace's lock, so the lock has to
// allow a nested acquire by its holder.
Status write_team_record(const stdfs::path& workspace, const MemoryRecord& record, const TeamPromotionEnv& env) {
  auto lock = brain::BrainWriteLock::acquire(workspace, env.memory.clock_or_system());
  if (!lock) return lock.error();
  // The listing itself is not used: a team folder that cannot be read stops the call before a
  // record is added to it.
  if (auto listed = list_team(workspace, env); !listed) return listed.error();
  return memory::write_team_record(workspace, record);
}

// Runs once the team copy exists, so both failures start with the same prefix, which tells the
// caller that only the retirement is still open. A failed supersede keeps its error kind, and an
// id that is not found becomes NotFound.
Status retire_promoted_project_copy(const stdfs::path& workspace, std::string_view project_id,
                                    std::string_view team_id, const TeamPromotionEnv& env) {
  const std::string prefix =
      "Team copy " + std::string(team_id) + " is saved; project retirement pending for " + std::string(project_id);
  auto retired = memory::supersede_memory(workspace, project_id, env.memory);
  if (!retired) {
    return Error(retired.error().kind,
                 prefix + ": " + retired.error().message + ". Safe to retry; team content will be preserved.");
  }
  if (!*retired) {
    return Error(ErrorKind::NotFound, prefix + " (not found). Safe to retry; team content will be preserved.");
  }
  return {};
}

// Holds the lock from the first read to the last write, so no other holder can change either store
// between check and write. The cases are tried in order: same id in the team, policy refusal,
// inactive text twin, active text twin, new record.
Result<MemoryRecord> promote_memory_to_team(const stdfs::path& workspace, std::string_view id,
                                            const TeamPromotionEnv& env) {
  auto lock = brain::BrainWriteLock::acquire(workspace, env.memory.clock_or_system());
  if (!lock) return lock.error();
  auto records = memory::load_memory_store(workspace);
  if (!records) return records.error();
  const auto it = std::find_if(records->begin(), records->end(), [&](const MemoryRecord& r) { return r.id == id; });
  if (it == records->end()) return Error(ErrorKind::NotFound, "No project memory with id " + std::string(id) + ".");
  const MemoryRecord project = *it;
  auto team = list_team(workspace, env);
  if (!team) return team.error();

  const auto same_id = std::find_if(team->begin(), team->end(), [&](const MemoryRecord& r) { return r.id == id; });
  // The team already holds this id, for instance because an earlier call stopped before the
  // retirement. Nothing is written to the team; the project copy is retired if it is still active.
  // The staging result is dropped, so a staging failure does not fail the call.
  if (same_id != team->end()) {
    if (project.status == memory::MemoryStatus::Active) {
      if (auto st = retire_promoted_project_copy(workspace, project.id, same_id->id, env); !st) return st.error();
    }
    (void)stage_memory(workspace, same_id->id, env);
    return *same_id;
  }
  if (auto reason = publish_refusal(env, project)) {
    return Error(ErrorKind::InvalidInput, "Cannot promote " + project.id + ": " + *reason + ".");
  }
  // A copy is changed, so the project record stays as loaded. The twins below are sought by the
  // portable text, the form in which the record would be written.
  MemoryRecord portable = project;
  memory::make_memory_portable(portable, workspace);
  // Tested before the active twin, so a text the team has made inactive is not brought back by a
  // promotion.
  if (memory::has_inactive_text_twin(*team, portable.text)) {
    return Error(ErrorKind::InvalidInput,
                 "Team has an inactive copy of " + project.id + "'s text; explicit review is required.");
  }
  // The team's own record wins over a second one with the same text: the project copy is retired
  // in its favour, and the caller gets the incumbent, whose id differs from the one asked for.
  if (const MemoryRecord* twin = find_team_record_by_text(*team, portable.text)) {
    const MemoryRecord incumbent = *twin;
    if (auto st = retire_promoted_project_copy(workspace, project.id, incumbent.id, env); !st) return st.error();
    (void)stage_memory(workspace, incumbent.id, env);
    return incumbent;
  }
  // The order matters: the project record is retired last, so an error in writing or staging
  // returns while it is still active.
  if (auto st = write_team_record(workspace, portable, env); !st) return st.error();
  if (auto st = stage_memory(workspace, portable.id, env); !st) return st.error();
  if (auto st = retire_promoted_project_copy(workspace, project.id, portable.id, env); !st) return st.error();
  return portable;
}

// The argument is brought into slug form first, so it need not be exact, and the slug actually
// used is returned. Unlike a promoted memory, the local skill stays in place.
Result<std::string> promote_skill_to_team(const stdfs::path& workspace, std::string_view slug_argument,
                                          const TeamPromotionEnv& env) {
  const std::string slug = text::slugify(slug_argument);
  if (slug.empty()) return Error(ErrorKind::InvalidInput, "SkillPromoteTeam: missing slug.");
  // Read only from inside the project's skills folder: a SKILL.md (or skill
  // folder) that links elsewhere cannot smuggle an outside file into the team.
  const stdfs::path skills = platform::WorkspacePaths{workspace}.dot() / "skills";
  auto bytes = brain::read_inside(workspace, skills, stdfs::path(slug) / "SKILL.md");
  if (!bytes) {
    // Only a missing file is reworded, to name the path that was tried; other read errors pass
    // through unchanged.
    if (bytes.error().kind == ErrorKind::NotFound) {
      return Error(ErrorKind::NotFound, "SkillPromoteTeam: no local skill `" + slug + "` at .vessarin/skills/" + slug +
                                            "/SKILL.md.");
    }
    return bytes.error();
  }
  if (auto st = memory::write_team_skill(workspace, slug, *bytes); !st) return st.error();
  // The skill is already in the team folder here, so a proposal error is returned with the file
  // left there. A board without an outbox is not treated as a failure.
  if (env.board != nullptr) {
    if (auto st = env.board->record_team_publication_proposal(
            workspace, "skill:" + slug, ".vessarin-team/skills/" + slug + "/SKILL.md", "skill");
        !st && !relaunch::MissionBoard::is_not_provided(st.error())) {
      return st.error();
    }
  }
  return slug;
}

// Expects the slug form, since the text puts it unchanged into the path.
std::string skill_promoted_text(std::string_view slug) {
  const std::string s(slug);
  return "Staged skill " + s + " in the local team brain (.vessarin-team/skills/" + s +
         "/SKILL.md). No Git commit or push was performed; publication uses the separate exact-content path.";
}

}  // namespace vessarin::agent::vessarin
