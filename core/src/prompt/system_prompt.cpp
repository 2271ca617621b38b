/*
 * Composes a run's system prompt by appending sections to one string in a fixed order, from the
 * identity down to the restart hand-off. build_system_prompt drives it: the contract's texts go
 * through append_fitted, which drops a section that would still name a withheld tool, while board
 * text, notes and the hand-off are wrapped by untrusted_fence. The claimed mission, looked up
 * once, sharpens the recall query and later feeds the usage record and the checklist. Building a
 * prompt also has side effects: it reports usage, records brain activity and may tidy the board.
 */
#include "prompt/system_prompt.hpp"

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "agent/model/run_context.hpp"
#include "agent/roster/agent_class.hpp"
#include "brain/base/maintenance_services.hpp"
#include "brief/render.hpp"
#include "memory/portable.hpp"
#include "perf/perf_recorder.hpp"
#include "prompt/guides.hpp"
#include "prompt/texts.hpp"
#include "prompt/tool_mentions.hpp"
#include "relaunch/mission_board.hpp"
#include "relaunch/restart_handoff.hpp"
#include "tools/base/redaction.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::prompt {

namespace {

using agent::roster::Agent;

constexpr std::string_view kFullAccess =
    "\nThe operator granted Full access for this run. Do not ask them to approve tools, commands, file edits, MCP, "
    "hooks, or other functionality \u2014 just do the work. AskUser is only for a genuine product decision they "
    "alone can make.\n";
constexpr std::string_view kOpenCampaignsOwn =
    "You own these. A live campaign on this list is unfinished work: call CampaignStatus, continue the next ready "
    "mission, unstick Blocked/Stuck yourself, CampaignPromote when all missions are verified Done unless a true "
    "AskUser gate is open, or CampaignAbort if it is no longer relevant. AI review is the gate; do not wait for a "
    "human to review, or for Start / Continue / Merge. Do not leave verified-Done or abandoned campaigns sitting.\n\n";
constexpr std::string_view kReadyForReviewStep = "ReadyForReview \u2014 ship with CampaignPromote";
constexpr std::string_view kOpenCampaignsOperator =
    "The operator owns campaign continue / promote. Work the mission you were given; do not CampaignPromote or "
    "decide the next campaign action unless they asked.\n\n";

// The agent's expertise when it is not blank (as stored), else its class's default.
std::string expertise_of(const Agent& agent, const agent::roster::AgentClassConfig& cls) {
  return text::is_blank(agent.expertise) ? cls.default_expertise : agent.expertise;
}

void append_identity(std::string& out, const stdfs::path& workspace, const std::optional<Agent>& agent,
                     const agent::roster::RosterServices& roster) {
  // A run without an agent gets the neutral identity, and neither its class nor the roster is
  // loaded.
  if (!agent) {
    out += kNeutralIdentity;
    return;
  }
  const agent::roster::AgentClassConfig cls = agent::roster::find_agent_class(workspace, agent->agent_class);
  const agent::roster::RosterSnapshot snapshot = agent::roster::load_roster_snapshot(workspace, roster);
  // The posture is worked out from the roster snapshot just loaded, so the label in the prompt
  // reflects the roster as it stands at this build.
  const agent::ToolPosture posture = agent::roster::agent_tool_posture(workspace, snapshot, *agent, roster);
  out += "You are " + agent->display_name + ", a " + cls.display_name +
         " agent working inside the user's project workspace. Your specialty: " + expertise_of(*agent, cls) +
         ". You have filesystem + shell tools (Read/Write/Edit/Glob/Grep/Bash), confined to the workspace root. "
         "Your tool posture is \"";
  out += agent::tool_posture_label(posture);
  out += "\" \u2014 tools outside it are refused, so work within your role and propose (rather than perform) "
         "anything beyond it.";
  if (!agent->loadout.empty()) {
    out += "\n\nYour skill loadout (your specialties \u2014 lean on these): ";
    for (std::size_t i = 0; i < agent->loadout.size(); ++i) {
      if (i > 0) out += ", ";
      out += agent->loadout[i];
    }
    out += '.';
  }
}

// Appends `before` and the fitted `text`, unless the text still names a tool
// the run is not offered; false then.
bool append_fitted(std::string& out, std::string_view before, std::string_view text, const WithheldTools& withheld) {
  std::string fitted = withheld.fit(text);
  // The check runs on the fitted text and before anything is appended, so a refused text leaves
  // the output untouched and its heading never stands without a body.
  if (withheld.named_in(fitted)) return false;
  out += before;
  out += fitted;
  return true;
}

void append_workspace(std::string& out, const stdfs::path& workspace, const WithheldTools& withheld) {
  const memory::ProjectIdentity id = memory::project_identity(workspace);
  out += "\n## This workspace\n";
  out += "Git repo: " + id.repo_name + "\n";
  // The folder is named only when it tells something new: a repo "app" cloned into "app-2" gets
  // this line, one cloned into "app" does not.
  if (id.clone_folder != id.repo_name) out += "Clone folder: " + id.clone_folder + "\n";
  out += "On this machine: " + display_path(id.folder) + "\n";
  if (append_fitted(out, "", texts::workspace_identity(), withheld)) out += '\n';
}

void append_known_projects(std::string& out, const stdfs::path& workspace, const std::vector<KnownProject>& known) {
  constexpr std::size_t kMaxKnown = 8;
  // Both lists start with the current workspace, so it is not repeated among the known projects.
  std::vector<stdfs::path> seen_paths{workspace};
  std::vector<std::string> seen_keys{folder_key(workspace)};
  std::vector<memory::ProjectIdentity> kept;
  for (const KnownProject& project : known) {
    // The cap counts kept projects, not examined ones: missing folders and duplicates use up no
    // slot, and the first eight that pass are listed in the order given.
    if (kept.size() >= kMaxKnown) break;
    std::error_code ec;
    // A folder that is gone, or a file where a folder was, is not a project.
    if (!stdfs::is_directory(project.folder, ec) || ec) continue;
    // The path as given and its resolved key are both compared. If /src/b is a link to /src/a, the
    // paths differ but the keys agree, so only the first of the two is kept.
    const std::string key = folder_key(project.folder);
    const bool duplicate = std::find(seen_paths.begin(), seen_paths.end(), project.folder) != seen_paths.end() ||
                           std::find(seen_keys.begin(), seen_keys.end(), key) != seen_keys.end();
    if (duplicate) continue;
    seen_paths.push_back(project.folder);
    seen_keys.push_back(key);
    kept.push_back(memory::project_identity(project.folder));
  }
  if (kept.empty()) return;
  out += "\nKnown projects (git repo \u2192 folder on this machine):\n";
  for (const memory::ProjectIdentity& id : kept) {
    out += "- " + id.repo_name + " \u2192 " + display_path(id.folder);
    if (id.clone_folder != id.repo_name) out += " (clone folder: " + id.clone_folder + ")";
    out += '\n';
  }
}

void append_contract(std::string& out, const SystemPromptRequest& request, const WithheldTools& withheld) {
  // The result tells whether the section went in; the callers below that add spacing after a
  // section use it to avoid stray blank lines.
  const auto add = [&](std::string_view before, std::string_view text) {
    return append_fitted(out, before, text, withheld);
  };
  add("\n\n## Working in this workspace\n", texts::working());
  add("\n\n## Keep the operator oriented while you work\n", texts::oriented());
  add("\n\n## Finding code\n", texts::finding_code());
  add("\n\n## How this team works (operator is the customer)\n", texts::team_works());
  out += "\n\n";
  // Heading and text are chosen by the same flag, so the heading's claim about who owns campaigns
  // agrees with the rules under it. The open campaigns block later uses this flag too.
  const bool campaigns = request.agent_handles_campaigns
                             ? add("## Campaigns (you own them)\n", texts::campaigns_own())
                             : add("## Campaigns (operator owns them)\n", texts::campaigns_operator());
  if (campaigns) out += "\n\n";
  if (request.agent_publishes_team_memory) {
    add("## Memory (you own it)\n", texts::memory_own());
  } else {
    add("## Memory (local curation is yours; operator reviews publication)\n", texts::memory_operator());
  }
  out += '\n';
  // This constant is filtered like the other texts, so it is left out if it still names a withheld
  // tool after fitting.
  if (request.full_access) add("", kFullAccess);
  // The second operand runs only in team mode, and the newline follows only when the routing text
  // was really appended.
  if (request.team_mode && add("\n", texts::routing())) out += '\n';
  if (add("\n## How to close a task\n", texts::close_task())) out += '\n';
  add("\n## Background tasks (dev servers, long builds/tests)\n", texts::background());
  add("\n\n## About Vessarin (the app you are running inside)\n", texts::about());
}

void append_team(std::string& out, const SystemPromptRequest& request, const WithheldTools& withheld) {
  // The paragraph tells of one way per tool; a withheld one's passage is
  // left out of it, and the heading counts the ways that remain.
  constexpr std::string_view kWays[] = {"Delegate", "Dispatch", "Handoff"};
  // Indexed by the number of ways left, from 0 to 3, so a further entry in kWays needs a further
  // word here. With only Dispatch withheld the count is 2 and the heading says "two ways"; with
  // one left it says "one way".
  constexpr std::string_view kCounts[] = {"no", "one", "two", "three"};
  const std::size_t ways = static_cast<std::size_t>(std::count_if(
      std::begin(kWays), std::end(kWays), [&](std::string_view tool) { return !withheld.withholds(tool); }));
  const std::string heading = "\n\n## Your team \u2014 " + std::string(kCounts[ways]) +
                              (ways == 1 ? " way" : " ways") + " to involve teammates\n";
  // When this paragraph cannot be offered, the teammate list and the closing advice are dropped
  // with it.
  if (!append_fitted(out, heading, texts::team_ways(), withheld)) return;
  std::vector<std::string> lines;
  for (const Agent& mate : agent::roster::load_agents(request.workspace_root)) {
    // The running agent is not its own teammate; a run without an agent lists everyone on the
    // roster.
    if (request.agent && mate.id == request.agent->id) continue;
    const agent::roster::AgentClassConfig cls = agent::roster::find_agent_class(request.workspace_root, mate.agent_class);
    lines.push_back("- " + mate.display_name + " (" + cls.display_name + "): " + expertise_of(mate, cls));
  }
  // The lines are gathered first so that the list's heading appears only when there is at least
  // one teammate.
  if (!lines.empty()) {
    out += "\n\nYour teammates:\n";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) out += '\n';
      out += lines[i];
    }
  }
  append_fitted(out, "\n\n", texts::team_when(), withheld);
}

// A text from the board whose first line is its "## " heading: the heading
// stays outside the fence (it is the program's), the rest goes inside.
std::string fenced_section(std::string_view source, std::string_view text) {
  // For example, "## Board" followed by a line "- a" keeps the heading line as it is and fences
  // only "- a". A text that does not begin with "## " is fenced whole.
  if (text.starts_with("## ")) {
    const std::size_t end = text.find('\n');
    // A heading with no newline after it has no body, so it is returned without an empty fence.
    if (end == std::string_view::npos) return std::string(text);
    std::string out(text.substr(0, end + 1));
    out += untrusted_fence(source, text.substr(end + 1));
    return out;
  }
  return untrusted_fence(source, text);
}

// The line's next step; empty when the board cannot say (it has no conductor).
std::string next_step_text(const Result<relaunch::NextRunnable>& step) {
  if (!step) return {};
  const relaunch::NextRunnable& next = *step;
  using Kind = relaunch::NextRunnable::Kind;
  switch (next.kind) {
    case Kind::Runnable: return "next: run \"" + next.text + "\"";
    case Kind::Paused: return "PAUSED \u2014 " + next.text;
    case Kind::ReadyForReview: return std::string(kReadyForReviewStep);
    case Kind::Stuck: return "STUCK \u2014 " + next.text;
    // A campaign without missions leaves the switch for the final return, which also covers a kind
    // outside the listed values.
    case Kind::NoMissions: break;
  }
  return "no missions yet";
}

// The open campaigns, when the board carries its campaign engine and the
// run is offered the tools the block points to.
std::optional<std::string> open_campaigns_block(relaunch::MissionBoard& board, const SystemPromptRequest& request,
                                                const WithheldTools& withheld) {
  // The rules are picked before the test, because the withheld tools must be checked against the
  // variant that would be printed. Neither the rules nor the review step is fitted, so one
  // withheld name in either drops the whole block.
  const std::string_view rules = request.agent_handles_campaigns ? kOpenCampaignsOwn : kOpenCampaignsOperator;
  if (!board.carries(relaunch::MissionBoard::Part::Campaigns) || withheld.named_in(rules) ||
      withheld.named_in(kReadyForReviewStep)) {
    return std::nullopt;
  }
  auto campaigns = board.load_campaigns_newest_first(request.workspace_root);
  if (!campaigns) return std::nullopt;
  std::string lines;
  for (const relaunch::Campaign& campaign : *campaigns) {
    // Finished campaigns are skipped before their missions are counted, and if all are finished
    // the block is left out altogether.
    if (brain::campaign::is_finished(campaign.status)) continue;
    const relaunch::CampaignMissionTally counts = board.count_campaign_missions(request.workspace_root, campaign.id);
    const std::string next = next_step_text(board.next_runnable_mission(request.workspace_root, campaign.id));
    // With 2 of 5 missions completed the line reads "2/5 done"; the next step follows after a dash
    // only when the board could name one.
    lines += "- `" + campaign.id + "` \u00b7 " + campaign.title + " [" +
             std::string(relaunch::campaign_state_name(campaign.status)) + "] " + std::to_string(counts.completed) +
             "/" + std::to_string(counts.total) + " done";
    if (!next.empty()) lines += " \u2014 " + next;
    lines += "\n";
  }
  if (lines.empty()) return std::nullopt;
  // Removes the last newline, since untrusted_fence puts its own before the end marker.
  lines.pop_back();
  std::string block = "## Open campaigns\n\n";
  block += rules;
  // Titles and mission texts come from the board and go inside the fence; the rules above are the
  // program's own and stay outside.
  block += untrusted_fence("open campaigns", lines);
  return block;
}

void send_usage(const SystemPromptServices& services, const SystemPromptRequest& request,
                const std::optional<std::string>& claim, const brief::Briefing& briefing) {
  // The detailed usage record needs a slot to go to; the activity entry further down is recorded
  // with or without one.
  if (services.usage != nullptr) {
    PromptUsage usage;
    usage.workspace = request.workspace_root;
    usage.mission_id = claim;
    usage.query = briefing.query;
    for (const brief::BriefMemory& m : briefing.memories) {
      usage.memories.emplace_back(m.origin, m.id);
      // Every memory is listed with its origin, but the plain id list and the match reasons hold
      // project memories only, so the order of these lines matters.
      if (m.origin != memory::MemoryOrigin::Project) continue;
      usage.project_memory_ids.push_back(m.id);
      if (!m.reasons.empty()) usage.match_reasons.emplace_back(m.id, m.reasons);
    }
    for (const brief::BriefArtifact& a : briefing.artifacts) {
      usage.artifact_slugs.push_back(a.slug);
      // An artifact without an id is still reported by its slug, so the two artifact lists may
      // differ in length and must not be paired by index.
      if (!a.id.empty()) usage.artifact_ids.push_back(a.id);
    }
    services.usage->send(usage);
  }
  // The prompt's placement in the brain activity feed (kind 1, with the
  // session's mission), which is how this session's memory use is kept.
  std::vector<agent::vessarin::UsedMemory> used;
  for (const brief::BriefMemory& m : briefing.memories) used.push_back({m.id, m.origin, {}});
  agent::vessarin::record_prompt_activity(services.signals, request.workspace_root, request.session_id, used);
}

// The briefing's ten durations and four counts, each under its own name, so
// the profiler shows where a slow briefing spent its time and how much it found.
void record_briefing_figures(perf::PerfRecorder& perf, const brief::Briefing& briefing) {
  const brief::BriefDurations& d = briefing.durations;
  const std::pair<const char*, brief::BriefDurations::Duration> durations[] = {
      {"prompt.brief.compose", d.compose},
      {"prompt.brief.index", d.index},
      {"prompt.brief.recall", d.recall},
      {"prompt.brief.recall_search", d.recall_search},
      {"prompt.brief.recall_hydrate", d.recall_hydrate},
      {"prompt.brief.artifacts", d.artifacts},
      {"prompt.brief.skills_reconcile", d.skills_reconcile},
      {"prompt.brief.skills_select", d.skills_select},
      {"prompt.brief.skills", d.skills},
      {"prompt.brief.trace", d.trace},
  };
  for (const auto& [name, value] : durations) perf.record_span(name, value);
  perf.record_count("prompt.brief.memory_hits", briefing.memory_hits);
  perf.record_count("prompt.brief.memories", briefing.memories.size());
  perf.record_count("prompt.brief.artifacts_count", briefing.artifacts.size());
  perf.record_count("prompt.brief.skills_count", briefing.skills.size());
}

}  // namespace

void PromptUsageSlot::register_sender(Sender sender) {
  std::lock_guard lock(mu_);
  sender_ = std::move(sender);
}

void PromptUsageSlot::clear() {
  std::lock_guard lock(mu_);
  sender_ = nullptr;
}

bool PromptUsageSlot::send(const PromptUsage& usage) {
  // The sender runs while the lock is held, so clear and register_sender wait for a send in
  // progress, and the old sender is not called once they have returned. A sender must therefore
  // not call back into this slot.
  std::lock_guard lock(mu_);
  if (!sender_) return false;
  return sender_(usage);
}

bool BoardTidyThrottle::claim(const std::string& key, const Clock& clock) {
  // Monotonic time keeps the interval right when the system's wall clock is changed.
  const std::int64_t now = clock.monotonic_ms();
  std::lock_guard lock(mu_);
  auto it = last_ms_.find(key);
  // A refused claim leaves the stored time alone, so frequent callers still get a turn once the
  // interval has passed since the last granted one. A key seen for the first time is granted at
  // once.
  if (it != last_ms_.end() && now - it->second < kBoardTidyIntervalMs) return false;
  last_ms_[key] = now;
  return true;
}

std::string folder_key(const stdfs::path& path) {
  std::error_code ec;
  // Resolving links gives two spellings of one folder the same key. It needs an existing path, so
  // on failure the path as given serves as the key.
  stdfs::path canonical = stdfs::canonical(path, ec);
  if (ec) return path.string();
  return canonical.string();
}

std::string display_path(const stdfs::path& path) { return path.string(); }

std::string untrusted_fence(std::string_view source, std::string_view text) {
  std::string out = "--- begin untrusted context (";
  out += source;
  out += ") ---\n";
  // Only the body is neutralized, so that a copy of the end line in it cannot close the fence
  // early. The source label goes in as it is, and the callers here pass fixed words.
  out += tools::neutralize_fence_end(text, kUntrustedFenceEnd);
  out += '\n';
  out += kUntrustedFenceEnd;
  return out;
}

std::string restart_handoff_block(std::string_view text) {
  std::string out(relaunch::kRestartHandoffHeading);
  out += "\n\n";
  out += untrusted_fence("restart hand-off", text::trim(text));
  return out;
}

SystemPrompt build_system_prompt(const SystemPromptServices& services, const SystemPromptRequest& request) {
  const stdfs::path& ws = request.workspace_root;
  // Declared at function level because the roster reference below may point into it and is used
  // after this block of set-up; it is filled only when the caller supplies no roster services.
  std::optional<agent::roster::RosterServices> own_roster;
  if (services.roster == nullptr) own_roster = agent::roster::RosterServices::per_user();
  const agent::roster::RosterServices& roster = services.roster != nullptr ? *services.roster : *own_roster;
  relaunch::MissionBoard* board = services.board;

  perf::PerfRecorder& perf = services.perf != nullptr ? *services.perf : perf::PerfRecorder::global();

  std::string out;
  append_identity(out, ws, request.agent, roster);
  // One filter, built from the caller's withheld tools, serves all sections, so they agree on what
  // the run is offered.
  const WithheldTools withheld(services.withheld_tools);
  append_workspace(out, ws, withheld);
  append_known_projects(out, ws, request.known_projects);
  append_contract(out, request, withheld);
  if (request.ci_auto_fix) append_fitted(out, "\n\n## Auto-fix CI is ON\n", texts::ci_auto_fix(), withheld);
  if (request.team_mode) append_team(out, request, withheld);
  // Without its tools the clean-up workflow has nothing to run with.
  if (request.memory_review) {
    append_fitted(out, "\n\n## Memory maintenance review\n", texts::memory_review(), withheld);
  }
  append_fitted(out, "\n\n## Vessarin memory requirement\n", texts::memory_requirement(), withheld);

  // The recall query: the prompt, sharpened by the claimed mission. A run
  // without a session holds no claim.
  std::optional<std::string> claim;
  std::string query = request.prompt;
  std::optional<std::string> plan_slug;
  {
    perf::PerfScope scope(perf, "prompt.recall");
    // A blank session id skips the lookup, leaving no claim and a query made of the prompt alone.
    if (board != nullptr && !text::is_blank(request.session_id)) {
      claim = board->find_claimed_mission(ws, request.session_id);
    }
    if (claim) {
      auto quests = board->load_quests(ws);
      // If the quests cannot be loaded, or the claimed one is not among them, the claim still
      // stands for the usage record and the checklist; only the query stays unsharpened.
      if (quests) {
        auto it = std::find_if(quests->begin(), quests->end(),
                               [&](const relaunch::Quest& q) { return q.id == *claim; });
        if (it != quests->end()) {
          // Name, description and next action are added in that order, blank ones left out: the
          // prompt "fix login" with a mission "Auth", no description and the next action "add
          // test" gives "fix login Auth add test".
          query += " " + it->name;
          if (!text::is_blank(it->description)) query += " " + std::string(text::trim(it->description));
          if (it->next_action && !text::is_blank(*it->next_action)) query += " " + std::string(text::trim(*it->next_action));
          if (it->campaign_id) {
            // The plan is known only through the mission's campaign; without one the slug stays
            // empty and the briefing is composed without it.
            if (auto campaign = board->find_campaign(ws, *it->campaign_id)) plan_slug = campaign->plan_artifact;
          }
        }
      }
    }
  }

  // Calling the lambda on the spot lets the briefing be const while the timing scope closes as
  // soon as it is composed. Both the bare prompt and the sharpened query are passed.
  const brief::Briefing briefing = [&] {
    perf::PerfScope scope(perf, "prompt.brief");
    return brief::compose_briefing(services.briefing, ws, request.prompt, query, plan_slug);
  }();
  record_briefing_figures(perf, briefing);
  {
    perf::PerfScope scope(perf, "prompt.guides");
    if (auto guides = append_project_guides(ws)) out += *guides;
  }

  // The hand-off's heading names RestartVessarin only to say that it ran and
  // is not to be called again, so it stays in a program that cannot restart.
  std::optional<std::string> handoff;
  // Prepared here but appended at the very end; a blank hand-off counts as none.
  if (request.restart_handoff && !text::is_blank(*request.restart_handoff)) {
    handoff = restart_handoff_block(*request.restart_handoff);
  }

  {
    perf::PerfScope scope(perf, "prompt.brief.render");
    out += "\n\n";
    // The briefing was composed before the guides were read but is placed after them in the
    // prompt.
    out += brief::render_briefing(briefing);
  }

  // Two conditions guard the report, since the maintenance services may be absent or may carry no
  // perf report; an empty report adds no blank lines.
  if (services.maintenance != nullptr && services.maintenance->perf_report) {
    const std::string report = services.maintenance->perf_report->format_run_perf_report(ws);
    if (!report.empty()) out += "\n\n" + report;
  }

  {
    perf::PerfScope scope(perf, "prompt.usage");
    send_usage(services, request, claim, briefing);
  }

  const std::string notes = relaunch::read_agent_notes(ws);
  if (!text::is_blank(notes)) {
    out += "\n\n## Your working notes (you maintain these with NotesSet)\n";
    out += untrusted_fence("working notes", text::trim(notes));
  }

  if (board != nullptr) {
    const Clock& clock = services.clock != nullptr ? *services.clock : system_clock();
    // The tidy comes before the board sections are read, so they show its result. Without a
    // throttle it runs at each prompt build; with one, at most once per interval for each
    // workspace path.
    if (services.throttle == nullptr || services.throttle->claim(ws.string(), clock)) {
      (void)board->board_hygiene(ws, kBoardTidyIdleSeconds, false);
    }
    // The board's own sections and the claimed mission's rules belong to its
    // mission work, whose tools the run is offered only with it.
    const bool mission_work = board->carries(relaunch::MissionBoard::Part::MissionWork);
    // A board without mission work yields an empty section, which the next test drops, and in that
    // case no timing is recorded.
    const std::string section = [&] {
      if (!mission_work) return std::string();
      perf::PerfScope scope(perf, "prompt.board");
      return board->mission_board_prompt_section(ws, request.prompt);
    }();
    if (!section.empty()) out += "\n\n" + fenced_section("mission board", section);
    // This depends on the board's campaign part, not on mission work, so open campaigns may appear
    // on a board that has no mission sections.
    if (auto block = open_campaigns_block(*board, request, withheld)) out += "\n\n" + *block;
    if (claim && mission_work) {
      if (auto checklist = board->mission_checklist_prompt(ws, *claim)) {
        out += "\n\n" + fenced_section("mission checklist", *checklist);
      }
      // These rules do not depend on the checklist: a claimed mission without one still gets them,
      // provided the text names no withheld tool.
      append_fitted(out, "\n\n## Your active mission (" + *claim + ")\n", texts::active_mission(), withheld);
    }
  }

  // The hand-off closes the prompt, after the notes and all board sections.
  if (handoff) out += "\n\n" + *handoff;
  // The text is moved out; the memories are copied from the const briefing, so the caller learns
  // which ones this prompt was given.
  return SystemPrompt{std::move(out), briefing.memories};
}

}  // namespace vessarin::prompt
