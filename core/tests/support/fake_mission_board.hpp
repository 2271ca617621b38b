// An in-memory mission board for the tests of its users (relaunch, Verify,
// mission targets). Missions are found by exact id, and with `prefix_match`
// also by a prefix that begins exactly one id, as the real board finds them.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "memory/ops.hpp"
#include "relaunch/mission_board.hpp"

namespace vessarin::relaunch::testing {

// Holds missions, campaigns and team proposals in public members that a test fills, and answers
// board calls from them or from scripted results. Writes leave a trace: plain claims, checkpoints
// and team actions go into lists of their own, and the tool operations into the text log `calls`.
// Most tool writes pass through write(), which logs first and then applies the scripted failure,
// before any mission is changed. Apart from the publication counter nothing is synchronised, so
// threads may race on publish_to_team alone.
class FakeBoard final : public MissionBoard {
 public:
  // The parts it says it carries: all of them, unless a test takes one away.
  std::set<Part> parts{Part::MissionWork, Part::CampaignPlanning, Part::Campaigns, Part::TeamPublication};
  // A test takes a part away by erasing it from `parts`; the operations themselves do not consult
  // the set.
  bool carries(Part part) const override { return parts.count(part) != 0; }

  // Searched from front to back, so if a test puts in two missions with one id, the first is
  // found.
  std::vector<Quest> quests;
  std::vector<Campaign> campaigns;
  // find_claimed_mission returns this for whatever session asks. create_run_mission sets it; the
  // two claim operations do not.
  std::optional<std::string> claimed;  // the mission claimed by any session
  bool fail_checkpoint = false;
  // Off by default, so a shortened id is not found unless a test asks for it.
  bool prefix_match = false;
  std::optional<std::string> fail_upsert;  // the save error text, when saving must fail
  std::size_t upserts = 0;                 // saves asked for (failed ones included)

  // Keeps the number of evidence entries, not their texts.
  struct Checkpoint {
    std::string id, summary, next_action;
    std::size_t evidence = 0;
  };
  struct Claim {
    std::string id, session_id, agent_id, agent_name;
    std::uint64_t lease = 0;
  };
  std::vector<Checkpoint> checkpoints;
  std::vector<Claim> claims;
  // The team outbox: listing reads the real folder unless told to fail;
  // staged proposals are kept as (team folder, id).
  std::optional<std::string> fail_team_list;
  // The error text for staging; while it is set, nothing is added to `staged`.
  std::optional<std::string> fail_staging;
  std::vector<std::pair<stdfs::path, std::string>> staged;
  // A campaign that is starting, for Dispatch's guard.
  std::optional<CampaignStartConflict> starting_campaign;
  // Gives the same answer whichever mission or campaign is asked about.
  std::optional<CampaignStartConflict> campaign_start_conflict(const stdfs::path&, std::string_view) override {
    return starting_campaign;
  }

  // The system prompt's board services: the next step per campaign id and
  // the tidies asked for.
  std::map<std::string, NextRunnable> next_steps;
  std::vector<std::pair<stdfs::path, std::uint64_t>> hygiene_runs;
  Result<NextRunnable> next_runnable_mission(const stdfs::path&, std::string_view campaign_id) override {
    auto it = next_steps.find(std::string(campaign_id));
    // A campaign without a scripted step gives a default NextRunnable, not an error.
    return it == next_steps.end() ? NextRunnable{} : it->second;
  }
  Result<relaunch::BoardHygieneReport> board_hygiene(const stdfs::path& workspace, std::uint64_t idle_seconds,
                                                     bool) override {
    // Logs the request and tidies nothing; the last flag is not recorded.
    hygiene_runs.emplace_back(workspace, idle_seconds);
    return relaunch::BoardHygieneReport{};
  }

  Result<std::vector<Quest>> load_quests(const stdfs::path&) override { return quests; }
  std::optional<std::string> find_claimed_mission(const stdfs::path&, std::string_view) override { return claimed; }
  Result<Quest> find_mission(const stdfs::path&, std::string_view id) override {
    for (const Quest& q : quests) {
      // Exact ids win before prefixes are tried: with `m-1` and `m-10` on the board, `m-1` finds
      // the first, though it also begins the second.
      if (q.id == id) return q;
    }
    // An empty id begins every id, so without this check it would find the mission of a board that
    // holds just one.
    if (prefix_match && !id.empty()) {
      const Quest* found = nullptr;
      for (const Quest& q : quests) {
        if (!q.id.starts_with(id)) continue;
        // A second match makes the prefix ambiguous, and the error is the same as for no match.
        // With `m-1` and `m-2`, the prefix `m-` ends here.
        if (found != nullptr) return Error(ErrorKind::NotFound, "Mission not found.");
        found = &q;
      }
      if (found != nullptr) return *found;
    }
    return Error(ErrorKind::NotFound, "Mission not found.");
  }
  Status upsert_quest(const stdfs::path&, const Quest& quest) override {
    // Counted before the scripted failure, so a test can see that a save was tried.
    ++upserts;
    if (fail_upsert) return Error(*fail_upsert);
    for (Quest& q : quests) {
      if (q.id == quest.id) {
        // Replaces the whole mission in its place, which keeps the list's order; an unknown id is
        // appended instead.
        q = quest;
        return {};
      }
    }
    quests.push_back(quest);
    return {};
  }
  Status checkpoint_mission(const stdfs::path&, std::string_view id, std::string_view summary,
                            std::string_view next_action, const std::vector<std::string>& evidence) override {
    // A failed checkpoint returns before the record, so `checkpoints` holds successful ones alone.
    if (fail_checkpoint) return Error("quests.json: read-only file system");
    checkpoints.push_back({std::string(id), std::string(summary), std::string(next_action), evidence.size()});
    return {};
  }
  Status claim_mission(const stdfs::path&, std::string_view id, std::string_view session_id, std::string_view agent_id,
                       std::string_view agent_name, std::uint64_t lease_seconds) override {
    // Copies the views into strings, as the record outlives the call. The mission itself and
    // `claimed` stay as they were.
    claims.push_back({std::string(id), std::string(session_id), std::string(agent_id), std::string(agent_name),
                      lease_seconds});
    return {};
  }
  Result<std::vector<Campaign>> load_campaigns(const stdfs::path&) override { return campaigns; }
  Status set_restart_resume_pending(const stdfs::path&, const std::vector<std::string>& armed_ids) override {
    for (Campaign& c : campaigns) {
      // Sets the flag on every campaign, so those not listed are cleared: arming `c1` with `c1`
      // and `c2` on the board leaves `c2` false. Ids that match no campaign are ignored.
      c.restart_resume_pending = std::find(armed_ids.begin(), armed_ids.end(), c.id) != armed_ids.end();
    }
    return {};
  }
  Result<std::vector<memory::MemoryRecord>> list_team_records(const stdfs::path& team_folder) override {
    if (fail_team_list) return Error(*fail_team_list);
    return memory::read_memory_folder(team_folder);
  }
  // Team publication: the outbox as given (or its read error), recorded
  // proposals, and publications counted (thread-safe) with the report each
  // answers; credit events as given.
  std::vector<TeamPublicationProposal> outbox;
  std::optional<std::string> outbox_error;
  // Kept apart from `outbox`, so a proposal recorded here does not show up in load_team_outbox.
  std::vector<TeamPublicationProposal> recorded;
  Result<PublishReport> publish_result = PublishReport{"Nothing new to share.", 0, false};
  // Shared by copies of the board (the count is the one thing threads race on).
  std::shared_ptr<std::atomic<std::size_t>> publishes = std::make_shared<std::atomic<std::size_t>>(0);
  // The ids of the first publication. Empty both before any call and after a call without ids;
  // `publishes` tells the two apart.
  std::optional<std::vector<std::string>> published_ids;
  std::optional<bool> published_push;
  std::vector<CreditEvent> credit_events;
  Status record_team_publication_proposal(const stdfs::path&, std::string_view id, std::string_view rel_path,
                                          std::string_view kind) override {
    recorded.push_back({std::string(id), std::string(rel_path), "", std::string(kind), ""});
    return {};
  }
  Result<std::vector<TeamPublicationProposal>> load_team_outbox(const stdfs::path&) override {
    if (outbox_error) return Error(*outbox_error);
    return outbox;
  }
  Result<PublishReport> publish_to_team(const stdfs::path&, const std::optional<std::vector<std::string>>& ids,
                                        bool push) override {
    // fetch_add returns the old count, so exactly one caller sees 0 and writes the two fields,
    // which keeps threads publishing together from racing on them. Arguments of later calls are
    // not kept. Because copies share the counter, a copy used second records nothing either.
    if (publishes->fetch_add(1) == 0) {
      published_ids = ids;
      published_push = push;
    }
    return publish_result;
  }
  std::vector<CreditEvent> load_credit_events(const stdfs::path&) override { return credit_events; }
  Status stage_team_memory_publication(const stdfs::path& team_folder, std::string_view id) override {
    if (fail_staging) return Error(*fail_staging);
    staged.emplace_back(team_folder, std::string(id));
    return {};
  }

  // -- The mission and campaign tools' operations. Each call is logged as
  // "<operation> <mission>" (with its main arguments) in `calls`; a mission
  // id in `fail` makes every write to it fail with "<operation> failed".
  std::vector<std::string> calls;
  // Compared with the exact id handed to write(), so a prefix does not trigger it.
  std::optional<std::string> fail;
  std::string prompt_section;
  std::optional<std::string> card, checklist;
  std::vector<MissionMatch> matches;
  // This and `needs_review` are given as the answer for every mission.
  bool mutated = true;
  bool needs_review = true;
  std::vector<XpAward> awards{{"rust", 40, false, 1, 1, 0.5F}, {"testing", 25, false, 1, 1, 0.5F}};

  // Adds the force flag to what Claim holds. The separate list lets a test tell a claim made by a
  // tool from one made through claim_mission.
  struct ToolClaim {
    std::string id, session_id, agent_id, agent_name;
    std::uint64_t lease = 0;
    bool force = false;
  };
  std::vector<ToolClaim> tool_claims;

  // Matches exact ids whatever `prefix_match` says, and gives null for an unknown one. The pointer
  // goes into `quests`, so do not keep it across a push_back.
  Quest* mission(std::string_view id) {
    for (Quest& q : quests) {
      if (q.id == id) return &q;
    }
    return nullptr;
  }
  Status write(std::string_view op, std::string_view id, std::string detail = {}) {
    calls.push_back(std::string(op) + " " + std::string(id) + (detail.empty() ? "" : " " + detail));
    if (fail && *fail == id) return Error(std::string(op) + " failed");
    return {};
  }

  std::string mission_board_prompt_section(const stdfs::path&, std::string_view prompt) override {
    calls.push_back("scan " + std::string(prompt));
    return prompt_section;
  }
  // The full claim is stored before write() may refuse it, so `tool_claims` also holds failed
  // attempts.
  Status claim_mission_for_tool(const stdfs::path&, std::string_view id, std::string_view session_id,
                                std::string_view agent_id, std::string_view agent_name, std::uint64_t lease,
                                bool force) override {
    tool_claims.push_back({std::string(id), std::string(session_id), std::string(agent_id), std::string(agent_name),
                           lease, force});
    return write("claim", id);
  }
  std::optional<std::string> mission_card(const stdfs::path&, std::string_view) override { return card; }
  std::optional<std::string> mission_checklist_prompt(const stdfs::path&, std::string_view) override {
    return checklist;
  }
  std::vector<MissionMatch> search_missions(const stdfs::path&, std::string_view query) override {
    calls.push_back("search " + std::string(query));
    // The scripted matches come back whatever the query; the log shows what was searched for.
    return matches;
  }
  Status set_mission_todos(const stdfs::path&, std::string_view id, const std::vector<TodoItem>& todos,
                           const std::optional<std::string>& title) override {
    if (auto st = write("todos", id, std::to_string(todos.size())); !st) return st;
    // An unknown mission is passed over and the call still succeeds. Without a title the name
    // stays as it was.
    if (Quest* q = mission(id)) {
      q->todos = todos;
      if (title) q->name = *title;
    }
    return {};
  }
  Status block_mission(const stdfs::path&, std::string_view id, std::string_view reason,
                       const std::optional<std::string>& blocked_on) override {
    // Reason "needs key" with blocker `m-2` logs "block m-1 needs key on m-2". The mission's
    // status and column do not change.
    return write("block", id, std::string(reason) + (blocked_on ? " on " + *blocked_on : ""));
  }
  Status release_mission(const stdfs::path&, std::string_view id, const std::optional<std::string>& next_action,
                         std::string_view summary) override {
    // A missing next action is logged as "-", so summary "done" gives "release m-1 - / done".
    return write("release", id, next_action.value_or("-") + " / " + std::string(summary));
  }
  Result<std::string> abort_mission(const stdfs::path&, std::string_view id, std::string_view reason,
                                    std::string_view session_id, bool force) override {
    // Logs, for example, "abort m-1 stale by s1 forced", the last word only with `force`. The
    // mission keeps its status; the log line is the one effect.
    if (auto st = write("abort", id, std::string(reason) + " by " + std::string(session_id) +
                                         (force ? " forced" : ""));
        !st) {
      return st.error();
    }
    return "Aborted mission " + std::string(id) + ".";
  }
  bool mission_mutated_workspace(const stdfs::path&, std::string_view, std::string_view) override { return mutated; }
  bool mission_needs_review(const stdfs::path&, std::string_view) override { return needs_review; }
  Status set_mission_column(const stdfs::path&, std::string_view id, BoardColumn column) override {
    if (auto st = write("column", id, std::string(board_column_name(column))); !st) return st;
    // Changes the column alone. The status stays, so a test that needs both must set both.
    if (Quest* q = mission(id)) q->column = column;
    return {};
  }
  // Completion and failure are the real board's; here a move only moves.
  Status move_mission(const stdfs::path& workspace, std::string_view id, BoardColumn column) override {
    // Goes through the column operation, so a move is logged as "column", and a scripted failure
    // reads "column failed".
    return set_mission_column(workspace, id, column);
  }
  // Pays out once: the first finish marks the mission completed and returns `awards`, a repeat
  // succeeds with an empty list. Every attempt is logged with its evidence count, including those
  // for an unknown mission. The column is left alone.
  Result<std::vector<XpAward>> finish_mission(const stdfs::path&, std::string_view id,
                                              const std::vector<std::string>& evidence) override {
    if (auto st = write("finish", id, std::to_string(evidence.size())); !st) return st.error();
    Quest* q = mission(id);
    if (q == nullptr) return Error("Mission not found.");
    if (q->status == QuestStatus::Completed) return std::vector<XpAward>{};
    q->status = QuestStatus::Completed;
    return awards;
  }
  // The run start's operations: the topic score (none: the board has no
  // measure), the mission a topic change creates and claims (logged as
  // "create <id> <session> <lease>"; none: creation fails).
  std::optional<double> topic_score;
  std::optional<std::string> created_mission = std::string("m-new");
  std::size_t topic_asks = 0;
  Result<double> mission_topic_score(const stdfs::path&, std::string_view, std::string_view) override {
    // Counted before the check below, so asking a board that has no score counts too.
    ++topic_asks;
    if (!topic_score) return not_provided("mission topic scores");
    return *topic_score;
  }
  Result<std::string> create_run_mission(const stdfs::path&, std::string_view prompt, std::string_view session_id,
                                         std::string_view, std::string_view, std::uint64_t lease) override {
    // Logged even when creation is about to fail, with "-" in place of the id.
    calls.push_back("create " + created_mission.value_or("-") + " " + std::string(session_id) + " " +
                    std::to_string(lease));
    if (!created_mission) return Error("create failed");
    Quest q;
    q.id = *created_mission;
    q.name = std::string(prompt);
    // Does not look for an existing mission with this id, so change `created_mission` between two
    // calls that should give different missions.
    quests.push_back(q);
    // From here on find_claimed_mission reports the new mission, as after a real create and claim.
    claimed = *created_mission;
    return *created_mission;
  }
  Result<std::string> campaign_draft(const Json& args, const std::vector<agent::ConnectedRoute>& routes) override {
    // Logs the number of routes and the arguments as compact JSON, so tests can compare the line
    // as plain text.
    calls.push_back("campaign-draft " + std::to_string(routes.size()) + " " + args.dump());
    return std::string("draft ok");
  }
  Result<std::string> campaign_status(const stdfs::path& workspace, const Json& args) override {
    // Logs the workspace's last path component alone, so the line does not depend on where the
    // test's folder lies.
    calls.push_back("campaign-status " + workspace.filename().string() + " " + args.dump());
    return std::string("status ok");
  }
  Result<std::string> campaign_action(CampaignAction action, const agent::RunContext&, const Json& args) override {
    // The action appears as its enum number, so reordering CampaignAction changes the expected log
    // lines.
    calls.push_back("campaign-action " + std::to_string(static_cast<int>(action)) + " " + args.dump());
    // The presence of a "fail" key is enough; its value does not matter, so {"fail": false} is
    // refused too. The call has been logged by then.
    if (args.is_object() && args.contains("fail")) return Error("campaign engine refused");
    return std::string("action ok");
  }
};

// Builds a mission for `quests` with just id, name, status and campaign set; the other fields keep
// their defaults.
inline Quest quest(std::string id, QuestStatus status, std::optional<std::string> campaign = std::nullopt) {
  Quest q;
  q.id = std::move(id);
  // Reads `q.id`, since the parameter has been moved from by now: id `m-1` gives the name "Mission
  // m-1".
  q.name = "Mission " + q.id;
  q.status = status;
  q.campaign_id = std::move(campaign);
  return q;
}

}  // namespace vessarin::relaunch::testing
