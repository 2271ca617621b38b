#include "agent/vessarin/memory_tools.hpp"

#include <optional>
#include <string>
#include <vector>

#include "agent/vessarin/brain_args.hpp"
#include "agent/vessarin/capture.hpp"
#include "agent/vessarin/dispatcher.hpp"
#include "agent/vessarin/recall_signals.hpp"
#include "agent/vessarin/result_helpers.hpp"
#include "brain/base/maintenance_services.hpp"
#include "brief/render.hpp"
#include "memory/ops.hpp"
#include "memory/store.hpp"
#include "memory/team.hpp"
#include "recall/artifacts.hpp"
#include "relaunch/mission_board.hpp"
#include "util/text.hpp"

namespace vessarin::agent::vessarin {

namespace {

using memory::MemoryKind;
using memory::MemoryOrigin;
using memory::MemoryRecord;
using tools::ToolCallContext;
using tools::ToolOutput;

std::string join_memory_words(const std::vector<std::string>& words, std::string_view separator) {
  std::string out;
  for (const std::string& w : words) {
    if (!out.empty()) out += separator;
    out += w;
  }
  return out;
}

std::optional<std::string> claimed_mission_of(const BrainToolServices& s, const RunContext& ctx) {
  if (!s.board || ctx.session_id.empty()) return std::nullopt;
  return s.board->find_claimed_mission(brain_workspace(ctx), ctx.session_id);
}

// -- What recall and use leave behind (best effort) ----------------------------

void record_memory_write_activity(const BrainToolServices& s, const std::filesystem::path& workspace,
                                  MemoryOrigin origin, const std::string& id, const std::string& session_id,
                                  const std::optional<std::string>& mission) {
  record_brain_activity(s.signals.feed, workspace, ActivityKind::MemoryWrite, {UsedMemory{id, origin, {}}},
                        session_id, mission);
}

// One explicit-recall event of the memory-use log (the project ids only).
void log_explicit_recall(const BrainToolServices& s, const std::filesystem::path& workspace,
                         std::vector<std::string> project_ids, const std::optional<std::string>& mission,
                         std::string_view query, std::string_view source) {
  const brain::MaintenanceServices* maintenance = s.signals.maintenance;
  if (maintenance == nullptr || !maintenance->use_log) return;
  brain::MemoryUse use;
  use.kind = brain::MemoryUseKind::ExplicitRecall;
  use.memory_ids = std::move(project_ids);
  use.mission_id = mission;
  use.query = std::string(query);
  use.source = std::string(source);
  maintenance->use_log->record_memory_use(workspace, use);
}

std::vector<std::string> project_ids_of(const std::vector<UsedMemory>& used) {
  std::vector<std::string> out;
  for (const UsedMemory& u : used) {
    if (u.origin == MemoryOrigin::Project) out.push_back(u.id);
  }
  return out;
}

// Stamps, the memory-use log and the activity feed, for a recall by a tool.
void record_tool_recall(const BrainToolServices& s, const RunContext& ctx, const std::vector<UsedMemory>& used,
                        std::string_view query, std::string_view source) {
  const std::filesystem::path workspace = brain_workspace(ctx);
  stamp_recalled_memories(s.signals, workspace, used);
  log_explicit_recall(s, workspace, project_ids_of(used), claimed_mission_of(s, ctx), query, source);
  note_memory_use_activity(s.signals, workspace, used, ctx.session_id);
}

// The installed skills and each one's body, read from its file (empty when
// it cannot be read).
std::vector<std::pair<brain::InstalledSkill, std::string>> brain_skill_bodies(const BrainToolServices& s,
                                                                            const std::filesystem::path& workspace) {
  std::vector<std::pair<brain::InstalledSkill, std::string>> out;
  const brain::ProgressionServices* progression = s.briefing.progression;
  if (progression == nullptr || !progression->skills) return out;
  for (brain::InstalledSkill& skill : progression->skills->list_skills(workspace)) {
    auto text = progression->skills->read_skill_file(workspace, skill.path);
    out.emplace_back(std::move(skill), text ? std::move(text->body) : std::string());
  }
  return out;
}

// -- MemoryRemember ------------------------------------------------------------

struct StoredMemory {
  std::string headline;
  MemoryRecord record;
  std::vector<std::string> retired;
  bool created = false;  // a new record of the plain or team capture
};

std::string remember_answer(const StoredMemory& stored, BrainScope scope) {
  std::string out = stored.headline + " as " + std::string(memory::to_text(stored.record.kind)) +
                    " (id=" + stored.record.id + ").\n\n" + std::string(text::trim(stored.record.text));
  if (!stored.record.tags.empty()) out += "\n\ntags: " + join_memory_words(stored.record.tags, ", ");
  if (scope == BrainScope::Global) {
    out += "\n\nscope: GLOBAL \u2014 saved to your cross-project / personal brain; it will surface in every "
           "project's recall.";
  } else if (scope == BrainScope::Team) {
    out += "\n\nscope: TEAM \u2014 saved to the shared team brain (.vessarin-team/). ";
    out += kTeamStagedLine;
  }
  if (!stored.retired.empty()) out += "\n\nretired (superseded, reversible): " + join_memory_words(stored.retired, ", ");
  return out;
}

}  // namespace

ToolOutput memory_remember_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  const RunContext& ctx = call.ctx;
  const std::string text = text_arg(args, "text");
  if (text.empty()) return ToolOutput::error("MemoryRemember: empty text");
  const bool object = args.is_object();
  const MemoryKind kind = parse_memory_kind(object && args.contains("kind") && args["kind"].is_string()
                                                ? args["kind"].get_ref<const std::string&>()
                                                : std::string_view{});
  const std::vector<std::string> tags = text_list_arg(args, "tags");
  const std::vector<std::string> ids = text_list_arg(args, "supersedes");
  const std::string scope_text = scope_text_arg(args);
  const BrainScope scope = scope_of(scope_text);

  bool retire = false;
  if (object && args.contains("retire_on_completion")) {
    const Json& v = args["retire_on_completion"];
    if (!v.is_boolean()) return ToolOutput::error("retire_on_completion must be a boolean.");
    retire = v.get<bool>();
    if (retire && (kind != MemoryKind::Handoff || !eq_ignore_ascii_case(scope_text, "project") || !ids.empty())) {
      return ToolOutput::error("retire_on_completion requires kind:handoff, scope:project and no supersedes.");
    }
  }

  const std::filesystem::path workspace = brain_workspace(ctx);
  StoredMemory stored;
  MemoryOrigin origin = MemoryOrigin::Project;
  if (scope == BrainScope::Team) {
    origin = MemoryOrigin::Team;
    auto team = remember_in_team(s.board.get(), workspace, kind, text, tags, s.memory);
    if (!team) return ToolOutput::error(team.error().message);
    stored.created = team->kind == TeamCaptureOutcome::Kind::New;
    stored.headline = stored.created ? "Remembered for the team" : "Already known \u2014 using existing team memory";
    stored.record = std::move(team->record);
  } else {
    std::filesystem::path root = workspace;
    if (scope == BrainScope::Global) {
      origin = MemoryOrigin::Global;
      if (!s.memory.global_brain) {
        return ToolOutput::error("MemoryRemember (scope " + scope_text +
                                 "): no global brain directory is available on this machine.");
      }
      root = *s.memory.global_brain;
    }
    if (retire) {
      auto handoff = remember_temporary_handoff(s.board.get(), root, ctx.session_id, text, tags, s.memory);
      if (!handoff) return ToolOutput::error(handoff.error().message);
      stored.headline = "Remembered temporary mission handoff (archives on successful completion)";
      stored.record = std::move(*handoff);
    } else if (!ids.empty()) {
      auto corrected = remember_correction(root, kind, text, tags, ids, s.memory);
      if (!corrected) return ToolOutput::error(corrected.error().message);
      stored.headline = corrected->superseded.empty() ? "Remembered" : "Remembered (corrects prior memory)";
      stored.record = std::move(corrected->record);
      stored.retired = std::move(corrected->superseded);
    } else {
      auto outcome = memory::remember_or_reinforce_memory(root, kind, text, tags, s.memory);
      if (!outcome) return ToolOutput::error(outcome.error().message);
      stored.created = !outcome->reinforced();
      stored.headline = stored.created ? "Remembered" : "Already known \u2014 reinforced existing memory";
      stored.record = std::move(outcome->record);
    }
  }

  if (stored.created && stored.record.kind != MemoryKind::Handoff) {
    record_memory_write_activity(s, workspace, origin, stored.record.id, ctx.session_id,
                                 claimed_mission_of(s, ctx));
  }
  return ToolOutput::success(remember_answer(stored, scope));
}

// -- MemoryList ----------------------------------------------------------------

ToolOutput memory_list_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  const std::int64_t limit = count_arg(args, "limit", 50, 200);
  const bool detailed = args.is_object() && args.contains("format") && args["format"] == "detailed";
  const BrainScope scope = scope_of(scope_text_arg(args));
  const std::filesystem::path workspace = brain_workspace(call.ctx);
  std::vector<MemoryRecord> records;
  switch (scope) {
    case BrainScope::Team:
      records = memory::read_memory_folder(memory::team_dir(workspace));
      if (records.empty()) {
        return ToolOutput::success(
            "No team memories yet \u2014 promote one with MemoryPromoteTeam or capture with MemoryRemember "
            "scope:team.");
      }
      break;
    case BrainScope::Global:
      if (s.memory.global_brain) records = memory::load_project_memories(*s.memory.global_brain);
      if (records.empty()) {
        return ToolOutput::success(
            "No personal/global memories yet \u2014 promote one with MemoryPromoteGlobal or capture with "
            "MemoryRemember scope:global.");
      }
      break;
    case BrainScope::Project:
      records = memory::load_project_memories(workspace);
      if (records.empty()) return ToolOutput::success("No memories stored yet.");
      break;
  }
  return ToolOutput::success(
      join_brain_lines(render_memory_list(records, static_cast<std::size_t>(limit), detailed)));
}

// -- BrainSearch ---------------------------------------------------------------

std::vector<SearchHit> search_brain_substrate(const BrainToolServices& s, const std::filesystem::path& workspace,
                                              std::string_view query, std::size_t limit) {
  std::vector<SearchHit> hits;
  const std::string_view trimmed = text::trim(query);
  if (trimmed.empty()) return hits;
  const std::string needle = text::to_lower_ascii(trimmed);
  auto holds = [&](std::string_view haystack) { return text::to_lower_ascii(haystack).find(needle) != std::string::npos; };
  for (const MemoryRecord& r : memory::load_project_memories(workspace)) {
    if (hits.size() >= limit) return hits;
    if (!memory::memory_in_force(r, MemoryOrigin::Project, s.clock()) || !holds(r.text)) continue;
    add_search_hit(hits, limit, "memory", memory::to_text(r.kind), r.text, trimmed);
  }
  if (hits.size() >= limit) return hits;
  for (const recall::Artifact& a : recall::load_artifacts(workspace)) {
    if (hits.size() >= limit) return hits;
    const std::string body = recall::read_artifact_body(workspace, a.slug, s.clock()).value_or(std::string());
    if (!holds(a.title) && !holds(body)) continue;
    add_search_hit(hits, limit, "artifact", a.title, body, trimmed);
  }
  if (hits.size() >= limit) return hits;
  for (const auto& [skill, body] : brain_skill_bodies(s, workspace)) {
    if (hits.size() >= limit) return hits;
    if (!holds(skill.name) && !holds(body)) continue;
    add_search_hit(hits, limit, "skill", skill.name, body, trimmed);
  }
  return hits;
}

ToolOutput brain_search_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  const std::string query = text_arg(args, "query");
  if (query.empty()) return ToolOutput::error("BrainSearch: missing query");
  const auto limit = static_cast<std::size_t>(count_arg(args, "limit", 12, 50));
  const std::vector<SearchHit> hits = search_brain_substrate(s, brain_workspace(call.ctx), query, limit);
  if (hits.empty()) {
    return ToolOutput::success("No substrate content matching \"" + query +
                               "\". (Try MemoryRecall for a semantic search.)");
  }
  return ToolOutput::success(join_brain_lines(render_search_hits(hits)));
}

// -- MemoryRecall ----------------------------------------------------------------

ToolOutput memory_recall_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  const RunContext& ctx = call.ctx;
  const std::string id = text_arg(args, "id");
  const std::filesystem::path workspace = brain_workspace(ctx);
  if (!id.empty()) {
    const std::string origin_text = text::to_lower_ascii(text_arg(args, "origin"));
    std::optional<MemoryOrigin> origin;
    if (origin_text == "project") {
      origin = MemoryOrigin::Project;
    } else if (origin_text == "global") {
      origin = MemoryOrigin::Global;
    } else if (origin_text == "team") {
      origin = MemoryOrigin::Team;
    } else if (!origin_text.empty()) {
      return ToolOutput::error("MemoryRecall: origin must be project, global, or team (got " + origin_text + ")");
    }
    auto found = memory::resolve_memory_by_id(workspace, origin, id, s.memory);
    if (!found) return ToolOutput::error(found.error().message);
    record_tool_recall(s, ctx, {UsedMemory{found->record.id, found->origin, {}}}, id, "MemoryRecall");
    std::string labels;
    for (const std::string& word : memory_flag_words(found->record)) labels += ", " + word;
    return ToolOutput::success("- [" + std::string(memory::to_text(found->record.kind)) + "] " + found->record.text +
                               " (id=" + found->record.id + ", origin=" + std::string(memory::to_text(found->origin)) +
                               labels + ")");
  }
  const std::string query = text_arg(args, "query");
  if (query.empty()) return ToolOutput::error("MemoryRecall: missing query or id");
  if (s.recall == nullptr) return ToolOutput::error("MemoryRecall: recall is not available here.");
  const auto limit = static_cast<std::size_t>(count_arg(args, "maxItems", 5, 20));
  const std::vector<brief::HydratedHit> hits = recall_memories_for_query(*s.recall, workspace, query, limit);
  if (hits.empty()) return ToolOutput::success("No matching memories for \"" + query + "\".");
  std::vector<UsedMemory> used;
  for (const brief::HydratedHit& h : hits) {
    used.push_back(UsedMemory{h.record.id, h.hit.origin.value_or(MemoryOrigin::Project), h.hit.via});
  }
  record_tool_recall(s, ctx, used, query, "MemoryRecall");
  return ToolOutput::success(join_brain_lines(render_recall_lines(hits)));
}

// -- VessarinPrepare ---------------------------------------------------------------

ToolOutput vessarin_prepare_arm(const Json& args, const ToolCallContext& call, const BrainToolServices& s) {
  const std::string task = text_arg(args, "task");
  if (task.empty()) return ToolOutput::error("VessarinPrepare: missing task");
  const RunContext& ctx = call.ctx;
  const std::filesystem::path workspace = brain_workspace(ctx);
  const brief::Briefing briefing = brief::compose_briefing(s.briefing, workspace, task, task, std::nullopt);

  std::vector<UsedMemory> used;
  for (const brief::BriefMemory& m : briefing.memories) used.push_back(UsedMemory{m.id, m.origin, {}});
  const std::vector<std::string> project_ids = project_ids_of(used);
  // Project memories recalled together are linked to each other.
  reinforce_recall_edges(s.signals, workspace, project_ids, {});
  record_tool_recall(s, ctx, used, task, kPrepareName);
  std::vector<std::string> artifact_ids;
  for (const brief::BriefArtifact& a : briefing.artifacts) {
    if (!a.id.empty()) artifact_ids.push_back(a.id);
  }
  if (!artifact_ids.empty()) bump_artifact_usage(workspace, artifact_ids, s.clock());
  std::string answer = brief::render_briefing(briefing);
  // How the window performed in the last runs, when the workspace has records.
  if (s.memory.maintenance != nullptr && s.memory.maintenance->perf_report) {
    const std::string report = s.memory.maintenance->perf_report->format_run_perf_report(workspace);
    if (!report.empty()) answer += "\n\n" + report;
  }
  return ToolOutput::success(answer);
}

}  // namespace vessarin::agent::vessarin
