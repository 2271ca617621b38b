/*
 * Runs the curation tools of the brain: each arm reads its JSON arguments, calls a memory, board
 * or maintenance service on the call's workspace, and turns the result into one text answer. Team
 * promotion of memories and team publication take two steps: a call without confirm returns a
 * preview, and a call with confirm:true acts. The review and the scorecard keep loading apart from
 * drawing: the arm gathers candidates, records and use events, then a render function builds the
 * text from those values. Services can be absent, so an arm that cannot work without one tests for
 * it first and answers with an error.
 */
#include "agent/vessarin/curation_tools.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "agent/vessarin/brain_args.hpp"
#include "agent/vessarin/dispatcher.hpp"
#include "agent/vessarin/result_helpers.hpp"
#include "agent/vessarin/team_promotion.hpp"
#include "brain/base/progression_services.hpp"
#include "brain/index/recall_service.hpp"
#include "memory/edits.hpp"
#include "memory/lifecycle.hpp"
#include "memory/merge.hpp"
#include "memory/store.hpp"
#include "perf/perf_recorder.hpp"
#include "recall/artifacts.hpp"
#include "relaunch/mission_board.hpp"
#include "tools/base/tool_args.hpp"
#include "util/text.hpp"

namespace vessarin::agent::vessarin {

using tools::ToolCallContext;
using tools::ToolOutput;

namespace {

// Rounds for display: fixed(0.456, 2) gives "0.46". snprintf is bounded by the buffer, so a huge
// value is cut at 63 characters instead of running past the end.
std::string fixed(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

std::string n(std::uint64_t value) { return std::to_string(value); }

// The separator goes in once the output has content, so empty parts at the front leave no trace:
// {"", "a"} gives "a", while {"a", "", "b"} with ", " gives "a, , b".
std::string join(const std::vector<std::string>& parts, std::string_view separator) {
  std::string out;
  for (const std::string& p : parts) {
    if (!out.empty()) out += separator;
    out += p;
  }
  return out;
}

// Returns an owned copy, so the shortened text does not depend on the record or view it was cut
// from.
std::string first_chars(std::string_view s, std::size_t count) { return std::string(text::take_chars(s, count)); }

// Passes on the message alone; the error's kind does not reach the tool's output.
ToolOutput from_error(const Error& e) { return ToolOutput::error(e.message); }

// The board goes in as a borrowed pointer, null when there is no board, so the result must not
// outlive the services it was built from.
TeamPromotionEnv promotion_env(const BrainToolServices& s) { return TeamPromotionEnv{s.board.get(), s.memory}; }

// Folds two cases into one null: no maintenance bundle at all, and a bundle without this service.
// Callers need a single test. use_log below follows the same rule.
brain::BrainMaintenance* maintenance(const BrainToolServices& s) {
  return s.memory.maintenance != nullptr ? s.memory.maintenance->maintenance.get() : nullptr;
}
brain::MemoryUseLog* use_log(const BrainToolServices& s) {
  return s.memory.maintenance != nullptr ? s.memory.maintenance->use_log.get() : nullptr;
}

std::string cluster_line(const std::vector<memory::MemoryRecord>& records, const std::vector<std::string>& ids) {
  std::vector<std::string> labels;
  for (const std::string& id : ids) labels.push_back(review_memory_label(records, id));
  return join(labels, kClusterSeparator);
}

// The label of a memory line of the scorecard: the id and the first 60
// characters of its summary (its text when the summary is blank).
std::string memory_line_label(const std::vector<memory::MemoryRecord>& records, std::string_view id) {
  const memory::MemoryRecord* found = nullptr;
  for (const memory::MemoryRecord& r : records) {
    if (r.id == id) found = &r;  // a later record with a repeated id wins
  }
  // An id that no record holds is still shown, bare, so a row does not vanish from the report
  // because its memory is gone.
  if (found == nullptr) return std::string(id);
  const std::string_view summary = text::trim(found->summary);
  const std::string_view shown = summary.empty() ? text::trim(found->text) : summary;
  return std::string(id) + " - \"" + first_chars(shown, 60) + "\"";
}

std::string format_memory_score_line(const std::vector<memory::MemoryRecord>& records, const UseTally& tally,
                                     const brain::ScoreRow& row) {
  // A missing age is kept apart from an age of zero: a set value of 0 prints "0d old", an unset
  // one "age unknown". The tier is printed as the scoring gave it.
  return memory_line_label(records, row.id) + " [" + row.tier + "; recalled " + n(row.recall_count) + "; outcome " +
         n(row.outcome_count) + "; strength " + fixed(row.strength, 2) + "; ~" + n(row.tokens) + " tokens; " +
         (row.age_days ? n(*row.age_days) + "d old" : std::string("age unknown")) + "; " +
         use_status_text(tally, row.id) + "]";
}

std::string lifecycle_name(const std::optional<memory::MemoryLifecycleClass>& c) {
  return c ? text::to_lower_ascii(memory::to_text(*c)) : std::string("n/a");
}

// Builds the optional section that the scorecard places after its summary. It starts with its own
// newline and heading, and reports a missing recall service or an empty result as text, so the
// rest of the scorecard is still delivered. The heading shortens the query to 60 characters, but
// the search gets it whole.
std::string recall_inspector(const BrainToolServices& s, const std::filesystem::path& workspace,
                             std::string_view query, std::size_t max_items, const UseTally& tally) {
  std::string out = "\n## Recall inspector for \"" + first_chars(query, 60) + "\"\n";
  if (s.recall == nullptr) return out + "Recall is not available here.\n\n";
  const auto results = s.recall->inspect(workspace, query, max_items);
  if (results.empty()) return out + "No memory matches for this query.\n\n";
  out +=
      "Score parts are weighted kw/sparse/vector/trail/salience/recency/activation contributions. Included means the "
      "item appears in this inspector result set, not that it was written into a prompt.\n";
  std::size_t position = 0;
  for (const brain::index::RecallInspection& r : results) {
    const auto& p = r.parts;
    // A rough estimate of four bytes per token, rounded up, with a floor of one: 9 bytes give (9 +
    // 3) / 4 = 3, and an empty text gives 1 instead of 0.
    const std::uint64_t tokens = std::max<std::uint64_t>(1, (r.text.size() + 3) / 4);
    // The seven numbers after "parts" have to stay in the order the legend above announces. The
    // seventh, activation, comes from the result itself and not from its parts. The position is
    // raised before printing, so numbering starts at 1.
    out += n(++position) + ". " + r.id + " - \"" + first_chars(text::trim(r.text), 60) + "\" [" +
           lifecycle_name(r.lifecycle) + "; score " + fixed(r.total, 3) + "; parts " + fixed(p.kw, 3) + "/" +
           fixed(p.sparse, 3) + "/" + fixed(p.vector, 3) + "/" + fixed(p.trail, 3) + "/" + fixed(p.salience, 3) +
           "/" + fixed(p.recency, 3) + "/" + fixed(r.activation, 3) + "; ~" + n(tokens) + " tokens; " +
           use_status_text(tally, r.id) + "; " + (r.links.empty() ? std::string("direct") : "via " + join(r.links, ", ")) +
           "; reasons: " + (r.reasons.empty() ? std::string("no explicit reason tags") : join(r.reasons, ", ")) +
           "]\n";
  }
  return out;
}

std::string not_available(std::string_view tool, std::string_view what) {
  return std::string(tool) + ": " + std::string(what) + " is not available here (brain maintenance is not running).";
}

}  // namespace

// -- Single-memory edits --------------------------------------------------------

ToolOutput memory_archive_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  const std::string id = text_arg(args, "id");
  if (id.empty()) return ToolOutput::error("MemoryArchive: missing id");
  auto archived = memory::archive_memory(brain_workspace(call.ctx), id, s.memory);
  if (!archived) return from_error(archived.error());
  // Two levels of result: the outer one holds a failure of the store, the inner bool says whether
  // the id was found. An unknown id is therefore a successful answer with a plain message, not a
  // tool error. memory_supersede_arm reads its result the same way.
  return ToolOutput::success(*archived ? "Archived " + id + " (reversible)." : "No memory with id " + id + ".");
}

ToolOutput memory_restore_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  const std::string id = text_arg(args, "id");
  if (id.empty()) return ToolOutput::error("MemoryRestore: missing id");
  auto restored = memory::restore_memory(brain_workspace(call.ctx), id, s.memory);
  if (!restored) return from_error(restored.error());
  // Restored and NotFound return from inside the switch. Conflict breaks out to the error below,
  // which names the active correction standing in the way. A new kind added to the enum without a
  // case here would end in that same message.
  switch (restored->kind) {
    case memory::RestoreOutcome::Kind::Restored:
      return ToolOutput::success("Restored " + id + " to Active in this brain (text unchanged).");
    case memory::RestoreOutcome::Kind::NotFound: return ToolOutput::success("No memory with id " + id + ".");
    case memory::RestoreOutcome::Kind::Conflict: break;
  }
  return ToolOutput::error("MemoryRestore: " + id + " is superseded by active " + restored->active_correction +
                           ". Archive or restore that correction first so authored data is not forked.");
}

ToolOutput memory_supersede_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  const std::string id = text_arg(args, "id");
  if (id.empty()) return ToolOutput::error("MemorySupersede: missing id");
  auto superseded = memory::supersede_memory(brain_workspace(call.ctx), id, s.memory);
  if (!superseded) return from_error(superseded.error());
  return ToolOutput::success(*superseded ? "Marked " + id + " as superseded (dropped from recall, kept on disk)."
                                         : "No memory with id " + id + ".");
}

// Unlike the other single edits, this arm does not test the ids for being empty; they go to
// merge_memories as read, and whatever error it returns is passed on.
ToolOutput memory_merge_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  const std::string keeper_id = text_arg(args, "keeper_id");
  const std::string loser_id = text_arg(args, "loser_id");
  auto merged =
      memory::merge_memories(brain_workspace(call.ctx), keeper_id, loser_id, text_arg(args, "merged_text"), s.memory);
  if (!merged) return from_error(merged.error());
  // A merge call that succeeded still has to yield a keeper: keeper_after_merge turns the outcome
  // into the kept record or an error. It consumes the outcome, so merged must not be read after
  // this line.
  auto keeper = keeper_after_merge(std::move(*merged));
  if (!keeper) return from_error(keeper.error());
  return ToolOutput::success("Merged " + loser_id + " into " + keeper_id + "; loser archived. Keeper now: \"" +
                             first_chars(keeper->summary, 60) + "\".");
}

// -- Promotion ------------------------------------------------------------------

ToolOutput memory_promote_global_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  const std::string id = text_arg(args, "id");
  if (id.empty()) return ToolOutput::error("MemoryPromoteGlobal: missing id");
  // The shape of the id is checked before the global brain is looked up or any store is touched,
  // so a malformed id gets its own message even where no global brain exists.
  if (!is_promotion_memory_id(id)) {
    return ToolOutput::error("MemoryPromoteGlobal: invalid id " + id + " \u2014 expected a mem_\u2026 id");
  }
  if (!s.memory.global_brain) {
    return ToolOutput::error("MemoryPromoteGlobal: no global brain directory is available on this machine.");
  }
  auto outcome = memory::promote_memory_to_global(brain_workspace(call.ctx), *s.memory.global_brain, id, s.memory);
  // Adds the tool's name to the message, which from_error would not do.
  if (!outcome) return ToolOutput::error("MemoryPromoteGlobal: " + outcome.error().message);
  // Linked means that the global brain already held a matching record. The answer then names that
  // record's id, which can differ from the one asked for.
  if (outcome->kind == memory::PromoteOutcome::Kind::Linked) {
    return ToolOutput::success("Linked " + id + " to the existing GLOBAL incumbent " + outcome->record.id +
                               " without overwriting it, and superseded the project copy.");
  }
  return ToolOutput::success("Promoted " + id +
                             " to the GLOBAL brain (stored there) and superseded the project copy so it no longer "
                             "appears in project recall.");
}

// Collects ids from "ids", "id" and, with important set, the eligible candidates; checks them all;
// then previews or promotes. The preview is computed on every call, so a confirming call acts on
// the state it finds and not on what an earlier preview showed.
ToolOutput memory_promote_team_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  const std::filesystem::path workspace = brain_workspace(call.ctx);
  const TeamPromotionEnv env = promotion_env(s);
  std::vector<std::string> ids = text_list_arg(args, "ids");
  if (std::string id = text_arg(args, "id"); !id.empty()) ids.push_back(std::move(id));
  // unique drops neighbours that are equal, so the sort must come first: mem_b, mem_a, mem_b
  // becomes mem_a, mem_b.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  if (bool_arg(args, "important")) {
    auto candidates = team_promotion_candidates(workspace, env);
    if (!candidates) return from_error(candidates.error());
    for (const EligiblePromotion& e : candidates->eligible) {
      // Candidates are added after the duplicates were removed, so each one is looked up first.
      // They follow the sorted ids in the order the candidate list gives them.
      if (std::find(ids.begin(), ids.end(), e.id) == ids.end()) ids.push_back(e.id);
    }
  }
  if (ids.empty()) return ToolOutput::error(kPromoteTeamMissingIds);
  // One malformed id refuses the whole call before the preview, so a valid id beside it is not
  // promoted either.
  for (const std::string& id : ids) {
    if (!is_promotion_memory_id(id)) {
      return ToolOutput::error("MemoryPromoteTeam: invalid id " + id + " \u2014 expected a mem_\u2026 id");
    }
  }
  auto preview = team_promotion_preview(workspace, ids, env);
  if (!preview) return from_error(preview.error());
  const std::string rendered = render_team_promotion_preview(*preview);
  // Stops here unless confirm is set; everything above this line reads and checks, and the
  // promotions come after it.
  if (!bool_arg(args, "confirm")) {
    return ToolOutput::success("Team promotion preview (no memory or Git state changed): " + rendered +
                               " Call MemoryPromoteTeam again with confirm:true to perform the local move; use Share "
                               "to team separately to commit/push .vessarin-team/.");
  }
  // Tested after the confirm step, so an unconfirmed call with nothing eligible still gets its
  // preview, while a confirmed one gets an error that carries the same text.
  if (preview->eligible.empty()) {
    return ToolOutput::error("MemoryPromoteTeam: no eligible memories to promote. " + rendered);
  }
  std::vector<std::string> team_ids;
  for (const EligiblePromotion& e : preview->eligible) {
    // Each memory is promoted by a call of its own, and the first error ends the loop and becomes
    // the answer. Ids that were asked for but are not eligible are not tried; the rendered preview
    // in the final text covers them.
    auto promoted = promote_memory_to_team(workspace, e.id, env);
    if (!promoted) return from_error(promoted.error());
    // Takes the id from the returned record, so the answer names what the team brain holds.
    team_ids.push_back(promoted->id);
  }
  return ToolOutput::success("Promoted " + join(team_ids, ", ") + " to the TEAM brain and superseded the project cop" +
                             (team_ids.size() == 1 ? "y" : "ies") +
                             ". No Git commit or push was performed; use MemoryPublishTeam or Share to team for "
                             "exact-content publication. " +
                             rendered);
}

ToolOutput skill_promote_team_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  // The slug is not tested here; an empty or unknown one is left to promote_skill_to_team, whose
  // error is passed on.
  auto slug = promote_skill_to_team(brain_workspace(call.ctx), text_arg(args, "slug"), promotion_env(s));
  if (!slug) return from_error(slug.error());
  return ToolOutput::success(skill_promoted_text(*slug));
}

// -- Publication -------------------------------------------------------------------

ToolOutput memory_publish_team_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  const RunContext& ctx = call.ctx;
  const std::filesystem::path workspace = brain_workspace(ctx);
  if (!s.board) {
    return ToolOutput::error("MemoryPublishTeam: team publication is not available here (no mission board).");
  }
  std::vector<std::string> ids = text_list_arg(args, "ids");
  if (std::string id = text_arg(args, "id"); !id.empty()) ids.push_back(std::move(id));
  // Sorting and dropping repeats matters from two ids up. The ids keep their sorted order in the
  // preview and in the publish call.
  if (ids.size() >= 2) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  }
  // Loaded even when ids were named, so an outbox that cannot be read is reported before any
  // preview or permission step.
  auto outbox = s.board->load_team_outbox(workspace);
  if (!outbox) return from_error(outbox.error());
  std::string listing = join(ids, ", ");
  // Without named ids the preview lists the whole outbox with paths. ids itself stays empty, which
  // later tells the publish call that no selection was made.
  if (ids.empty()) {
    std::vector<std::string> entries;
    for (const relaunch::TeamPublicationProposal& p : *outbox) entries.push_back(p.id + " (" + p.rel_path + ")");
    listing = join(entries, ", ");
  }
  // The preview returns ahead of the permission tests, so it also works in plan mode and does not
  // use up a one-time grant.
  if (!bool_arg(args, "confirm")) {
    return ToolOutput::success("Team publication preview (no Git state changed): " +
                               (listing.empty() ? std::string("outbox is empty") : listing) +
                               ". Call MemoryPublishTeam with confirm:true to publish exact outbox content. Unrelated "
                               "team files, staged operator work, and non-team branch commits are never included.");
  }
  // From here on the call may change Git state, so the gates run in order: plan mode refuses
  // first, then a posture that is set and is not Full. Both come before the grant, so a refusal by
  // either leaves the grant unspent.
  if (ctx.plan_mode) return ToolOutput::error(kPublishRefusal);
  if (ctx.tool_posture && *ctx.tool_posture != ToolPosture::Full) return ToolOutput::error(kPublishRefusal);
  bool by_grant = false;
  if (!ctx.team_publish_permission) {
    bool expected = true;
    // Spends the one-time grant in a single atomic step, true to false, so of two calls running at
    // once just one gets through. A missing grant and one already spent give the same refusal.
    // With a standing permission this block is skipped and the grant stays as it was.
    if (!ctx.team_publish_grant || !ctx.team_publish_grant->compare_exchange_strong(expected, false)) {
      return ToolOutput::error(kPublishRefusal);
    }
    by_grant = true;
  }
  // Pushing is the default: it is turned off when the argument reads as false, not when it is left
  // out.
  const bool push = !tools::arg_is_false(args, "push");
  // No ids are passed as nullopt and not as an empty list, which keeps "no selection" apart from
  // "a selection of nothing".
  auto report = s.board->publish_to_team(
      workspace, ids.empty() ? std::nullopt : std::optional<std::vector<std::string>>(ids), push);
  if (!report) return from_error(report.error());
  // Gives the grant back when the run neither committed a file nor pushed, so a publication with
  // no effect does not cost the permission. A grant that was not taken by this call is left alone,
  // and an error return above leaves it spent.
  if (by_grant && report->files_committed == 0 && !report->pushed) ctx.team_publish_grant->store(true);
  return ToolOutput::success(report->summary +
                             " Exact-content publication does not include unrelated outbox items, operator staging, "
                             "or non-team branch history.");
}

// -- Consolidation and the reports ---------------------------------------------------

std::string consolidation_text(const brain::ConsolidationOutcome& r) {
  // All three counters must be zero for the tidy message, so at least one part is present in the
  // list below and the sentence cannot come out empty.
  if (r.clusters == 0 && r.retired == 0 && r.deprecated_skills == 0) {
    return "Nothing to consolidate \u2014 no duplicate clusters, supersede pairs, or unused skills are pending. The "
           "brain is already tidy.";
  }
  std::vector<std::string> parts;
  // With one cluster, two retired memories and no smart merge, the answer reads "1 duplicate
  // cluster deduped (kept the best, retired the rest), 2 memories retired", followed by the note
  // about the missing model.
  if (r.clusters != 0) {
    parts.push_back(n(r.clusters) + " duplicate " + (r.clusters == 1 ? "cluster" : "clusters") + " " +
                    (r.smart_merged ? "merged" : "deduped (kept the best, retired the rest)"));
  }
  if (r.retired != 0) parts.push_back(n(r.retired) + " memories retired");
  if (r.deprecated_skills != 0) parts.push_back(n(r.deprecated_skills) + " unused skills deprecated");
  return "Consolidated the brain \u2014 " + join(parts, ", ") + ". All reversible in the Memory tab." +
         (r.smart_merged ? ""
                         : " (No maintenance model configured, so duplicates were deduped deterministically rather "
                           "than smart-merged.)");
}

ToolOutput memory_consolidate_arm(const Json&, const ToolCallContext& call, const BrainToolServices& s) {
  // Consolidation is a service of its own in the bundle, apart from the one maintenance() returns,
  // so it needs its own test for both nulls.
  brain::BrainConsolidation* m =
      s.memory.maintenance != nullptr ? s.memory.maintenance->consolidation.get() : nullptr;
  if (m == nullptr) {
    return ToolOutput::error(not_available("MemoryConsolidate", "brain consolidation"));
  }
  auto report = m->consolidate_brain(brain_workspace(call.ctx));
  if (!report) return from_error(report.error());
  return ToolOutput::success(consolidation_text(*report));
}

// Draws the report from its arguments alone and loads nothing. A section appears when its list has
// entries. Ids missing from the records, artifacts or skill stats are still listed with whatever
// is known, so a caller may pass empty lists for data it did not load.
std::string render_review_report(const brain::ReviewCandidates& r, const std::vector<memory::MemoryRecord>& records,
                                 const std::vector<recall::Artifact>& artifacts,
                                 const std::vector<brain::SkillStat>& skill_stats) {
  std::string out = "# Memory maintenance report\n";
  out += n(r.total) + " total memories: " + n(r.visible_active) + " visible active, " + n(r.hidden) + " hidden (" +
         n(r.episode) + " episode/history, " + n(r.dormant) + " dormant, " + n(r.archived) + " archived, " +
         n(r.superseded) + " superseded), " + n(r.proven) + " proven/useful, " + n(r.frequently_recalled) +
         " frequently recalled but unproven, " + n(r.stale_but_strong) + " stale-but-strong, " +
         n(r.never_recalled) + " never recalled.\n\n";
  out +=
      "Usefulness signals are evidence, not proof of causation: recall means the memory was surfaced; outcome means "
      "it rode a clean mission completion while still active; earned links come from actual use trails/provenance, "
      "while inferred links are deterministic similarity/entity edges.\n";
  // The counts and the note on signals are already in place at this point, so a report without
  // candidates still shows the totals.
  if (brain::review_report_is_empty(r)) {
    out +=
        "No review candidates surfaced. That means there is no deterministic maintenance action to propose right "
        "now; it does not mean every hidden/history/dormant record is current active knowledge. Keep destructive "
        "changes human-approved.";
    return std::string(text::trim(out));
  }
  out +=
      "Destructive/reversible changes (archive, supersede, merge, skill deprecation) require explicit human approval "
      "before applying. Proven memories are keep/distill signals, not cleanup chores.\n";
  // Both helpers append to out by reference and write nothing for an empty list, so the order of
  // the calls below is the order of the sections.
  const auto clusters = [&](std::string_view heading, const std::vector<std::vector<std::string>>& groups) {
    if (groups.empty()) return;
    out += "\n## " + std::string(heading) + " (" + n(groups.size()) + ")\n";
    for (std::size_t i = 0; i < groups.size(); ++i) out += "  " + n(i + 1) + ". " + cluster_line(records, groups[i]) + "\n";
  };
  const auto memories = [&](std::string_view heading, const std::vector<std::string>& ids, std::string_view tail = "") {
    if (ids.empty()) return;
    out += "\n## " + std::string(heading) + " (" + n(ids.size()) + ")" + std::string(tail) + "\n";
    for (const std::string& id : ids) out += "- " + review_memory_label(records, id) + "\n";
  };
  clusters("Duplicate merge candidates", r.duplicate_clusters);
  if (!r.supersession_pairs.empty()) {
    out += "\n## Supersession candidates (" + n(r.supersession_pairs.size()) + ")\n";
    // Each pair holds the newer id first and the older second; swapping the two names would turn
    // the proposal round.
    for (const auto& [newer, older] : r.supersession_pairs) {
      out += "- newer " + review_memory_label(records, newer) + "  supersedes  older " +
             review_memory_label(records, older) + "\n";
    }
  }
  memories("Archive/prune candidates", r.archive_candidates);
  memories("Dormant/demotion candidates", r.dormant_candidates);
  clusters("Episode clusters ready for distillation", r.episode_clusters);
  if (!r.retrospective_artifacts.empty()) {
    out += "\n## Retrospectives ready for pattern distillation (" + n(r.retrospective_artifacts.size()) + ")\n";
    for (const std::string& id : r.retrospective_artifacts) {
      const auto it = std::find_if(artifacts.begin(), artifacts.end(), [&](const recall::Artifact& a) { return a.id == id; });
      // An artifact that was not loaded, or is gone, is listed by its id without usage, quality or
      // title.
      if (it == artifacts.end()) {
        out += "- " + id + "\n";
      } else {
        out += "- " + id + " [used " + n(it->usage_count) + " \u00b7 quality " + fixed(it->quality, 2) +
               "] \u2014 \"" + first_chars(it->title, 60) + "\"\n";
      }
    }
  }
  memories("Proven/useful memories", r.proven_memories, " \u2014 keep active; consider distilling only if reusable");
  // Holds pointers into r.usefulness_rows, which stays unchanged while the report is built.
  std::vector<const brain::ReviewUsefulnessRow*> explained;
  for (const brain::ReviewUsefulnessRow& row : r.usefulness_rows) {
    // The limit counts rows that were kept, not rows that were read: those with the verdict "some
    // evidence" are skipped without using up a place. The heading shows the kept number, so it can
    // be lower than the number of matching rows.
    if (explained.size() == kExplainedUsefulnessRows) break;
    if (row.verdict != "some evidence") explained.push_back(&row);
  }
  if (!explained.empty()) {
    out += "\n## Memory usefulness explanations (" + n(explained.size()) + ")\n";
    out +=
        "Categories: proven/useful, frequently recalled but unproven, stale but strong, never recalled, dormant. These "
        "explain why a memory is trusted, watched, or demoted without overclaiming that it caused success.\n";
    for (const brain::ReviewUsefulnessRow* row : explained) {
      const auto it = std::find_if(records.begin(), records.end(),
                                   [&](const memory::MemoryRecord& m) { return m.id == row->id; });
      // Falls back to the id when the record is missing, so the quoted text is not left blank.
      const std::string shown = it == records.end() ? row->id : first_chars(it->text, 60);
      out += "- " + row->id + " [" + row->verdict + " \u00b7 recalled " + n(row->recall_count) + " \u00b7 outcome " +
             n(row->outcome_count) + " \u00b7 strength " + fixed(row->strength, 2) + " \u00b7 earned links " +
             n(row->earned_links) + " \u00b7 inferred links " + n(row->inferred_links) + " \u00b7 pin " +
             (row->pinned ? "true" : "false") + "] \u2014 \"" + shown + "\" \u2014 " + row->explanation + "\n";
    }
  }
  if (!r.unused_skills.empty()) {
    out += "\n## Skills to deprecate (" + n(r.unused_skills.size()) + ") \u2014 installed but unused\n";
    for (const std::string& slug : r.unused_skills) {
      const auto it = std::find_if(skill_stats.begin(), skill_stats.end(),
                                   [&](const brain::SkillStat& st) { return st.slug == slug; });
      // A skill without loaded stats keeps its slug and shows an empty name in quotes.
      out += "- " + slug + " \u2014 \"" + (it == skill_stats.end() ? std::string() : first_chars(it->name, 60)) +
             "\"\n";
    }
  }
  return std::string(text::trim(out));
}

ToolOutput memory_review_candidates_arm(const Json&, const ToolCallContext& call, const BrainToolServices& s) {
  brain::BrainMaintenance* m = maintenance(s);
  if (m == nullptr) {
    return ToolOutput::error(not_available("MemoryReviewCandidates", "the memory review"));
  }
  const std::filesystem::path workspace = brain_workspace(call.ctx);
  const brain::ReviewCandidates review = m->build_review_candidates(workspace);
  std::vector<brain::SkillStat> stats;
  const brain::ProgressionServices* progression = s.briefing.progression;
  // Skill stats serve just the names in the unused-skills section, so they are loaded when that
  // section will appear and the service exists. Otherwise the empty list is passed on, and the
  // renderer copes with it. Artifacts below follow the same rule.
  if (progression != nullptr && progression->stats && !review.unused_skills.empty()) {
    stats = progression->stats->load_skill_stats(workspace);
  }
  const std::vector<recall::Artifact> artifacts =
      review.retrospective_artifacts.empty() ? std::vector<recall::Artifact>{} : recall::load_artifacts(workspace);
  return ToolOutput::success(render_review_report(review, memory::load_project_memories(workspace), artifacts, stats));
}

// Counts use events per memory, with one slot for each kind of use. Ids that no record holds are
// dropped, so events about removed memories do not enter the tally.
UseTally tally_memory_use(const std::vector<brain::MemoryUse>& events,
                          const std::vector<memory::MemoryRecord>& records) {
  std::map<std::string, bool, std::less<>> known;
  for (const memory::MemoryRecord& r : records) known[r.id] = true;
  UseTally tally;
  for (const brain::MemoryUse& e : events) {
    for (const std::string& id : e.memory_ids) {
      // The kind is used directly as an index into four slots, so its enum values must stay within
      // 0 to 3 and in the order use_status_text reads them: surfaced, explicit, evidence,
      // completion. A first sighting starts from zeros, and an id listed twice in one event counts
      // twice.
      if (known.contains(id)) ++tally[id][static_cast<std::size_t>(e.kind)];
    }
  }
  return tally;
}

std::string use_status_text(const UseTally& tally, std::string_view id) {
  // Zeroed first, so a memory without a tally entry reads as four zeros and not as an error.
  std::array<std::uint64_t, 4> c{};
  if (const auto it = tally.find(id); it != tally.end()) c = it->second;
  // Explicit or evidence use wins over any amount of passive use: {5, 1, 0, 0} is "active-use
  // observed", {3, 0, 0, 1} is "passive-only so far", and four zeros mean no telemetry yet.
  const char* status = (c[1] > 0 || c[2] > 0)    ? "active-use observed"
                       : (c[0] == 0 && c[3] == 0) ? "no use telemetry yet"
                                                  : "passive-only so far";
  return std::string(status) + "; surfaced " + n(c[0]) + ", explicit " + n(c[1]) + ", evidence " + n(c[2]) +
         ", completion " + n(c[3]);
}

std::string render_scorecard(const brain::MemoryScorecard& c, const std::vector<memory::MemoryRecord>& records,
                             const UseTally& tally, std::string_view inspector) {
  std::string out = "# Memory scorecard\n";
  out += n(c.total) + " memories: " + n(c.active) + " active, " + n(c.visible_active) + " visible active, " +
         n(c.hidden) + " hidden (" + n(c.episode) + " episode/history, " + n(c.dormant) + " dormant, " +
         n(c.archived) + " archived, " + n(c.superseded) + " superseded).\n";
  out += "Token pressure: ~" + n(c.tokens_all) + " total, ~" + n(c.tokens_active) + " active, ~" +
         n(c.tokens_visible_active) + " visible-active, ~" + n(c.tokens_dormant) + " dormant, ~" +
         n(c.tokens_episode) + " episode/history tokens.\n";
  out += "Review signals: " + n(c.proven) + " proven/useful, " + n(c.frequently_recalled_count) +
         " frequently recalled but unproven, " + n(c.stale_but_strong) + " stale-but-strong, " +
         n(c.never_recalled) + " never recalled; " + n(c.passive_credit_hubs.size()) + " passive-credit hubs; " +
         n(c.distillation_backlog()) + " distillation backlog items.\n";
  out +=
      "Active-use status counts explicit recalls and evidence links as active use. Surfaced and completion-credit-only "
      "events are passive context signals, useful for review but not proof that the memory was deliberately used.\n";
  // Inserted as it stands: the section brings its own newline and heading, and an empty string
  // adds nothing.
  out += inspector;
  if (!c.passive_credit_hubs.empty()) {
    out += "\n## Passive-credit hubs\n";
    for (const brain::PassiveCreditHub& h : c.passive_credit_hubs) {
      out += "- " + h.id + " [surfaced " + n(h.surfaced) + "; explicit " + n(h.explicit_recall) + "; evidence " +
             n(h.evidence) + "; completion " + n(h.completion) + "; legacy recalled " + n(h.recall_count) +
             "; legacy outcome " + n(h.outcome_count) + "] - " + h.reason + "\n";
    }
  }
  // Skips an empty list together with its heading. The top-cost section below is written out by
  // hand because its lines are shorter and leave out recall, outcome, strength and age.
  const auto rows = [&](std::string_view heading, const std::vector<brain::ScoreRow>& list) {
    if (list.empty()) return;
    out += "\n## " + std::string(heading) + "\n";
    for (const brain::ScoreRow& row : list) out += "- " + format_memory_score_line(records, tally, row) + "\n";
  };
  rows("Frequently recalled but unproven", c.frequently_recalled);
  rows("Aged never-recalled memories", c.aged_never_recalled);
  if (!c.top_token_cost.empty()) {
    out += "\n## Top token-cost active memories\n";
    for (const brain::ScoreRow& row : c.top_token_cost) {
      out += "- " + memory_line_label(records, row.id) + " [" + row.tier + "; ~" + n(row.tokens) + " tokens; " +
             use_status_text(tally, row.id) + "]\n";
    }
  }
  // One test on the backlog guards the whole section, so the artifact line and the cluster line
  // appear together.
  if (c.distillation_backlog() > 0) {
    out += "\n## Focused distillation review\n";
    out += "- Retrospective artifacts ready: " + n(c.ready_retrospective_artifacts.size()) + " (" +
           join(c.ready_retrospective_artifacts, ", ") + ")\n";
    out += "- Episode clusters ready: " + n(c.episode_clusters.size()) + "\n";
    // At most ten clusters are listed, while the line above gives the full number: with 12
    // clusters it says 12 and ten lines follow.
    for (std::size_t i = 0; i < c.episode_clusters.size() && i < 10; ++i) {
      out += "  " + n(i + 1) + ". " + join(c.episode_clusters[i], ", ") + "\n";
    }
  }
  return std::string(text::trim(out));
}

ToolOutput memory_scorecard_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  brain::BrainMaintenance* m = maintenance(s);
  if (m == nullptr) {
    return ToolOutput::error(not_available("MemoryScorecard", "the memory scorecard"));
  }
  const std::string query = text_arg(args, "query");
  const auto max_items = static_cast<std::size_t>(count_arg(args, "maxItems", 10, 25));
  const std::filesystem::path workspace = brain_workspace(call.ctx);
  // Loaded once and shared by the card, the tally and the renderer, so all three describe the same
  // set of memories.
  const std::vector<memory::MemoryRecord> records = memory::load_project_memories(workspace);
  // Lives to the end of the function, so the measured span covers the scoring, the tally, the
  // inspector and the rendering, but not the loading of records above.
  perf::PerfScope scope("memory.scorecard");
  const brain::MemoryScorecard card = m->memory_scorecard(workspace, records);
  // The use log is optional here, unlike the maintenance service: without it the tally is empty
  // and the memories read "no use telemetry yet".
  const UseTally tally = tally_memory_use(
      use_log(s) != nullptr ? use_log(s)->read_memory_use_events(workspace) : std::vector<brain::MemoryUse>{},
      records);
  // Recall runs just when a query was given; without one max_items has no effect and the scorecard
  // has no inspector section.
  const std::string inspector = query.empty() ? std::string() : recall_inspector(s, workspace, query, max_items, tally);
  return ToolOutput::success(render_scorecard(card, records, tally, inspector));
}

}  // namespace vessarin::agent::vessarin
