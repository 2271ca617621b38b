// The board model's rebuild, change check and actions. A rebuild is split
// in two: `load_board` reads (hygiene, the three JSON files, the git
// worktree listing) and may run on a blocking-pool worker; `install` puts
// what it read into the model on the UI thread (collapse states, the
// selection, the layout), so the view state is never touched off it.
#include <algorithm>
#include <utility>

#include "agent/roster/roster.hpp"
#include "board/board_tab.hpp"
#include "board/board_text.hpp"
#include "brain/base/write_lock.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/rpg/quest_store.hpp"
#include "mission_board/agent_router.hpp"
#include "util/blocking_pool.hpp"
#include "util/overloaded.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::board {

struct BoardLoad {
  stdfs::path workspace;
  std::optional<std::string> hygiene;  // the notice of a pass that changed something
  BoardFileStamp quests_stamp;
  BoardFileStamp campaigns_stamp;
  std::vector<Campaign> campaigns;
  // The campaign file exists but could not be read: its failure.
  std::optional<std::string> campaigns_error;
  bool campaigns_unchanged = false;
  bool listed_worktrees = false;
  std::set<std::string> agent_branches;
  std::vector<CampaignWorktree> campaign_worktrees;
  std::vector<Quest> missions;
  std::vector<agent::roster::Agent> agents;
  // An action's outcome: it clears `error` first, then sets these.
  bool action = false;
  std::optional<std::string> notice;
  std::optional<std::string> error;
  const Clock* clock = nullptr;
};

// What a job reads of the model before it starts (so the worker never
// touches the model).
struct BoardJobInput {
  stdfs::path workspace;
  std::optional<stdfs::path> loaded_workspace;
  BoardFileStamp campaigns_stamp;
  bool worktrees_cached = false;
};

struct BoardTab::Job {
  BoardServices services;
  BoardJobInput input;
  std::optional<BoardAction> action;
  // A mission asked into view once this rebuild is installed.
  std::optional<std::string> focus;
  std::future<BoardLoad> result;
};

BoardFileStamp quests_file_stamp(const stdfs::path& workspace) {
  return brain::file_stamp(brain::rpg::quest_file_path(workspace));
}

BoardFileStamp campaigns_file_stamp(const stdfs::path& workspace) {
  return brain::file_stamp(brain::campaign::campaigns_path(workspace));
}

namespace {

// Paths compare by their components.
bool board_same_path(const std::optional<stdfs::path>& a, const stdfs::path& b) { return a && *a == b; }

// The campaigns newest first; a file that exists but cannot be read or
// parsed is reported rather than taken for no campaigns.
std::vector<Campaign> board_campaigns(const stdfs::path& workspace, const Clock& clock,
                                      std::optional<std::string>& failure) {
  auto loaded = brain::campaign::load_campaigns_newest_first_checked(workspace, clock);
  if (!loaded) {
    failure = "campaigns.json could not be read (" + loaded.error().message +
              "); leftover campaign worktrees are not listed";
    return {};
  }
  return std::move(*loaded);
}

BoardLoad load_board(const BoardServices& services, const BoardJobInput& in) {
  brain::missions::MissionEngine& engine = *services.engine;
  const Clock& clock = engine.clock();
  BoardLoad out;
  out.workspace = in.workspace;
  out.clock = &clock;
  // 1. The campaign file's check, against the stamp of the last rebuild of
  // the same workspace.
  out.campaigns_unchanged =
      board_same_path(in.loaded_workspace, in.workspace) && campaigns_file_stamp(in.workspace) == in.campaigns_stamp;
  const bool worktrees_cached = out.campaigns_unchanged && in.worktrees_cached;
  // 2. Hygiene; a failing pass is silent.
  if (auto report = engine.board_hygiene(in.workspace, kBoardHygieneIdleSeconds, false)) {
    out.hygiene = hygiene_notice(*report);
  }
  // 3. The stamps, after the pass's own writes.
  out.quests_stamp = quests_file_stamp(in.workspace);
  out.campaigns_stamp = campaigns_file_stamp(in.workspace);
  // 4. Campaigns.
  out.campaigns = board_campaigns(in.workspace, clock, out.campaigns_error);
  // 5. Worktrees, once per campaign-file change. Without a readable
  // campaign file no campaign counts as live, so nothing is offered for
  // removal.
  if (!worktrees_cached && !out.campaigns_error) {
    out.listed_worktrees = true;
    const stdfs::path root = git::worktree::main_worktree_root(in.workspace, clock);
    if (auto listed = git::worktree::list_campaign_worktrees(root, clock)) {
      for (const auto& w : *listed) out.agent_branches.insert(w.branch);
    }
    std::vector<std::string> live;
    for (const Campaign& c : out.campaigns) {
      if (c.status != CampaignState::Done && c.status != CampaignState::Aborted) live.push_back(c.id);
    }
    out.campaign_worktrees = git::worktree::list_orphan_campaign_worktrees(in.workspace, live, clock);
  }
  // 7-9. Missions and the roster.
  out.missions = engine.load_quests(in.workspace);
  out.agents = agent::roster::load_agents(in.workspace);
  return out;
}

const Quest* board_find(const std::vector<Quest>& quests, std::string_view id) {
  for (const Quest& q : quests) {
    if (q.id == id) return &q;
  }
  return nullptr;
}

// Read, change and write one mission under the brain write lock.
template <typename Change>
void board_modify_mission(brain::missions::MissionEngine& engine, const stdfs::path& workspace,
                          std::string_view id, BoardLoad& out, Change&& change) {
  auto lock = brain::BrainWriteLock::acquire(workspace, engine.clock());
  if (!lock) {
    out.error = lock.error().message;
    return;
  }
  brain::rpg::QuestStoreFile store = engine.store().load(workspace);
  auto it = std::find_if(store.quests.begin(), store.quests.end(), [&](const Quest& q) { return q.id == id; });
  if (it == store.quests.end()) {
    out.error = "Mission not found.";
    return;
  }
  change(*it);
  if (auto saved = engine.store().save(workspace, store); !saved) out.error = saved.error().message;
}

void board_archive_finished(brain::missions::MissionEngine& engine, const stdfs::path& workspace, BoardLoad& out) {
  auto lock = brain::BrainWriteLock::acquire(workspace, engine.clock());
  if (!lock) {
    out.error = lock.error().message;
    return;
  }
  std::uint64_t archived = 0;
  for (Quest q : engine.load_quests(workspace)) {
    if (q.archived) continue;
    const BoardColumn c = q.board_column(engine.clock());
    if (c != BoardColumn::Done && c != BoardColumn::Aborted) continue;
    q.archived = true;
    if (auto stored = engine.store().upsert(workspace, q); !stored) {
      out.error = stored.error().message;
      return;
    }
    ++archived;
  }
  out.notice = archived_notice(archived);
}

void board_assign_best(const BoardServices& services, const stdfs::path& workspace, std::string_view id,
                       BoardLoad& out) {
  brain::missions::MissionEngine& engine = *services.engine;
  const std::vector<Quest> quests = engine.load_quests(workspace);
  const Quest* mission = board_find(quests, id);
  if (mission == nullptr) return;
  const std::string& task = mission->description.empty() ? mission->name : mission->description;
  const agent::roster::RosterServices& roster = services.roster ? *services.roster : engine.roster_services();
  const auto pick = mission_board::recommend_agent_for_task(workspace, task, roster);
  if (!pick) {
    out.error = "No agents on the roster.";
    return;
  }
  if (auto assigned = engine.assign_mission_agent(workspace, id, pick->agent.id); !assigned) {
    out.error = assigned.error().message;
    return;
  }
  int index = 0;
  const std::vector<agent::roster::Agent> agents = agent::roster::load_agents(workspace);
  for (std::size_t i = 0; i < agents.size(); ++i) {
    if (agents[i].id == pick->agent.id) index = static_cast<int>(i);
  }
  out.notice = assigned_notice(agent_sigil_glyph(pick->agent.sigil, index), pick->agent.display_name,
                               static_cast<double>(pick->best_score));
}

void board_note_failure(const Status& status, BoardLoad& out) {
  if (!status) out.error = status.error().message;
}

// The write of an action; Select and Resume never get here.
void board_act(const BoardServices& services, const stdfs::path& workspace, const BoardAction& action,
               BoardLoad& out) {
  brain::missions::MissionEngine& engine = *services.engine;
  std::visit(Overloaded{
                 [&](const action::AssignBest& a) { board_assign_best(services, workspace, a.mission_id, out); },
                 [&](const action::SetRoute& a) {
                   board_modify_mission(engine, workspace, a.mission_id, out, [&](Quest& q) {
                     const std::string_view trimmed = a.route ? text::trim(*a.route) : std::string_view{};
                     if (trimmed.empty()) {
                       q.model_route.reset();
                     } else {
                       q.model_route = std::string(trimmed);
                     }
                   });
                 },
                 [&](const action::SetEffort& a) {
                   board_modify_mission(engine, workspace, a.mission_id, out,
                                        [&](Quest& q) { q.reasoning_effort = a.effort; });
                 },
                 [&](const action::MoveToColumn& a) {
                   board_note_failure(engine.move_mission(workspace, a.mission_id, a.column), out);
                 },
                 [&](const action::Abort& a) {
                   board_note_failure(engine.move_mission(workspace, a.mission_id, BoardColumn::Aborted), out);
                 },
                 [&](const action::ArchiveFinished&) { board_archive_finished(engine, workspace, out); },
                 [&](const action::Restore& a) {
                   board_note_failure(engine.archive_mission(workspace, a.mission_id, false), out);
                 },
                 [](const action::ShowOnBoard&) {},
                 [](const action::Select&) {},
                 [](const action::Resume&) {},
             },
             action);
}

BoardLoad run_board_job(const BoardServices& services, const BoardJobInput& input,
                        const std::optional<BoardAction>& action) {
  BoardLoad acted;
  if (action) board_act(services, input.workspace, *action, acted);
  BoardLoad out = load_board(services, input);
  out.action = action.has_value();
  out.notice = std::move(acted.notice);
  out.error = std::move(acted.error);
  return out;
}

bool board_acts_inline(const BoardAction& action) {
  return std::holds_alternative<action::Select>(action) || std::holds_alternative<action::Resume>(action);
}

}  // namespace

namespace {

std::vector<ColumnGroup> board_empty_groups() {
  std::vector<ColumnGroup> groups(kBoardColumnCount);
  for (std::size_t i = 0; i < kBoardColumnCount; ++i) groups[i].column = static_cast<BoardColumn>(i);
  return groups;
}

}  // namespace

BoardTab::BoardTab() : column_groups(board_empty_groups()) {}
BoardTab::~BoardTab() = default;
BoardTab::BoardTab(BoardTab&&) noexcept = default;
BoardTab& BoardTab::operator=(BoardTab&&) noexcept = default;

const Clock& BoardTab::clock() const { return clock_ != nullptr ? *clock_ : system_clock(); }

bool BoardTab::changed(const stdfs::path& workspace) const {
  // Two metadata queries on the paths of the loaded workspace's files.
  return !board_same_path(loaded_workspace, workspace) || brain::file_stamp(quests_file_) != quests_stamp ||
         brain::file_stamp(campaigns_file_) != campaigns_stamp;
}

void BoardTab::install(BoardLoad load) {
  clock_ = load.clock;
  if (load.action) error.reset();
  if (load.error) error = std::move(load.error);
  if (load.notice) notice = std::move(load.notice);
  // The rebuild after an action runs its hygiene pass last.
  if (load.hygiene) notice = std::move(load.hygiene);
  if (!load.campaigns_unchanged) worktrees_cached = false;
  quests_stamp = load.quests_stamp;
  campaigns_stamp = load.campaigns_stamp;
  campaigns = std::move(load.campaigns);
  if (load.campaigns_error) {
    campaign_worktrees.clear();
    agent_branches.clear();
    worktrees_cached = false;
    error = std::move(load.campaigns_error);
  } else if (load.listed_worktrees) {
    agent_branches = std::move(load.agent_branches);
    campaign_worktrees = std::move(load.campaign_worktrees);
    worktrees_cached = true;
  }
  // 6. Collapse states: gone campaigns lose theirs, new ones start
  // collapsed when finished; the operator's choices stay.
  std::erase_if(collapsed_campaigns, [&](const auto& entry) {
    return std::none_of(campaigns.begin(), campaigns.end(), [&](const Campaign& c) { return c.id == entry.first; });
  });
  for (const Campaign& c : campaigns) {
    collapsed_campaigns.try_emplace(c.id, c.status == CampaignState::Done || c.status == CampaignState::Aborted);
  }
  // 7-8. Missions, grouped by column.
  column_groups = board_empty_groups();
  for (const Quest& q : load.missions) column_groups[static_cast<std::size_t>(column_of(q))].missions.push_back(q);
  missions = std::move(load.missions);
  geometry_dirty = true;
  // 9. The roster by id; of two records with one id the later wins.
  agents.clear();
  for (std::size_t i = 0; i < load.agents.size(); ++i) {
    std::string id = load.agents[i].id;
    agents.insert_or_assign(std::move(id), BoardAgent{std::move(load.agents[i]), i});
  }
  // 10. A selection whose mission is gone.
  if (selected_mission && board_find(missions, *selected_mission) == nullptr) selected_mission.reset();
  // 12. The first layout of a workspace is fitted into view.
  const bool had_cards = !card_positions.empty();
  layout_blueprint();
  if (!had_cards) fit_requested = true;
  quests_file_ = brain::rpg::quest_file_path(load.workspace);
  campaigns_file_ = brain::campaign::campaigns_path(load.workspace);
  loaded_workspace = std::move(load.workspace);
}

void BoardTab::reload_now(const BoardServices& services, const stdfs::path& workspace) {
  install(run_board_job(services, {workspace, loaded_workspace, campaigns_stamp, worktrees_cached}, std::nullopt));
}

void BoardTab::apply_action_now(const BoardServices& services, const stdfs::path& workspace,
                                const std::optional<BoardAction>& action) {
  if (!action) return;
  if (const auto* select = std::get_if<action::Select>(&*action)) {
    selected_mission = select->mission_id;
    detail_open = true;
    return;
  }
  if (const auto* resume = std::get_if<action::Resume>(&*action)) {
    resume_request = resume->mission_id;
    return;
  }
  install(run_board_job(services, {workspace, loaded_workspace, campaigns_stamp, worktrees_cached}, action));
}

bool BoardTab::refresh_if_changed_now(const BoardServices& services, const stdfs::path& workspace) {
  if (!changed(workspace)) return false;
  reload_now(services, workspace);
  return true;
}

bool BoardTab::refresh_if_changed(const BoardServices& services, const stdfs::path& workspace) {
  const bool installed = poll();
  if (busy() || !changed(workspace)) return installed;
  reload(services, workspace);
  return installed;
}

void BoardTab::reload(const BoardServices& services, const stdfs::path& workspace) {
  auto job = std::make_unique<Job>();
  job->services = services;
  job->input.workspace = workspace;
  queued_.push_back(std::move(job));
  if (!running_) start_next();
}

void BoardTab::apply_action(const BoardServices& services, const stdfs::path& workspace,
                            const std::optional<BoardAction>& action) {
  if (!action) return;
  if (board_acts_inline(*action)) {
    apply_action_now(services, workspace, action);
    return;
  }
  auto job = std::make_unique<Job>();
  job->services = services;
  job->input.workspace = workspace;
  job->action = action;
  queued_.push_back(std::move(job));
  if (!running_) start_next();
}

void BoardTab::start_next() {
  if (running_ || queued_.empty()) return;
  running_ = std::move(queued_.front());
  queued_.pop_front();
  // The model's own values are read now, after the previous job was
  // installed, so each job compares with the stamps its predecessor took.
  running_->input.loaded_workspace = loaded_workspace;
  running_->input.campaigns_stamp = campaigns_stamp;
  running_->input.worktrees_cached = worktrees_cached;
  BlockingPool& pool = running_->services.pool != nullptr ? *running_->services.pool : BlockingPool::global();
  running_->result = pool.submit([services = running_->services, input = running_->input,
                                  action = running_->action] { return run_board_job(services, input, action); });
}

bool BoardTab::poll() {
  bool installed = false;
  while (running_ && running_->result.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    BoardLoad load = running_->result.get();
    const std::optional<std::string> focus = std::move(running_->focus);
    running_.reset();
    install(std::move(load));
    // The focused mission, read afresh: selected with its card brought into
    // view, unless the operator picked another meanwhile.
    if (focus && board_find(missions, *focus) != nullptr && (!selected_mission || *selected_mission == *focus)) {
      selected_mission = *focus;
      pending_card_focus = *focus;
    }
    installed = true;
    start_next();
  }
  return installed;
}

void BoardTab::focus_mission(const BoardServices& services, const std::optional<stdfs::path>& workspace,
                             std::string_view mission_id) {
  selected_mission = std::string(mission_id);
  detail_open = true;
  pending_campaign_focus.reset();
  pending_card_focus = std::string(mission_id);
  kanban_mode = false;
  if (!workspace || !services.engine) return;
  reload(services, *workspace);
  Job& job = queued_.empty() ? *running_ : *queued_.back();
  job.focus = std::string(mission_id);
}

bool BoardTab::busy() const { return running_ != nullptr || !queued_.empty(); }

void BoardTab::wait_idle() {
  while (running_) {
    running_->result.wait();
    poll();
  }
}

}  // namespace vessarin::board
