// The mission board's model of one workspace: its missions, campaigns,
// roster and leftover campaign worktrees as last loaded, the filters and
// search that pick what the board shows, and the blueprint layout of the
// shown cards. Every board view draws from this model and changes missions
// only by handing a `BoardAction` to `BoardTab::apply_action`.
//
// The model follows the brain files through two stamps (quests.json and
// campaigns.json): the change check costs two metadata queries and runs in
// the frame; the rebuild (hygiene, three JSON files, the git worktree
// listing) and every action that writes run as one blocking-pool job at a
// time, so a frame never waits on git or the brain write lock. The stamps
// a rebuild records are taken after its hygiene pass, so the pass's own
// writes trigger nothing.
//
// What the area holds (core/ARCHITECTURE.md points here): `BoardTab` with
// `refresh_if_changed`, `reload`, `apply_action` (and their inline forms for
// programs that wait), the filters, search and visible set, collapse,
// `layout_blueprint`, `focus_campaign`, `focus_mission`; `BoardAction`; the shared texts
// (board_text.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "agent/roster/roster.hpp"
#include "agent/roster/roster_services.hpp"
#include "brain/base/layout.hpp"
#include "brain/campaign/campaign.hpp"
#include "brain/rpg/quest_records.hpp"
#include "git/worktree/worktree.hpp"

namespace vessarin {
class BlockingPool;
class Clock;
}  // namespace vessarin

namespace vessarin::brain::missions {
class MissionEngine;
}

namespace vessarin::board {

namespace stdfs = std::filesystem;
using brain::FileStamp;
using brain::campaign::Campaign;
using brain::campaign::CampaignState;
using brain::rpg::BoardColumn;
using brain::rpg::Quest;
using brain::rpg::ReasoningEffort;

inline constexpr std::size_t kBoardColumnCount = 7;
// The idle limit of the hygiene pass before every rebuild: six hours.
inline constexpr std::uint64_t kBoardHygieneIdleSeconds = 21600;

// Layout constants, in canvas units.
inline constexpr float kCardPitch = 250;
inline constexpr float kRowPitch = 116;
inline constexpr float kLaneMargin = 150;
inline constexpr float kCollapsedLaneWidth = 400;

// The stamp of a file, none when its metadata cannot be read.
using BoardFileStamp = std::optional<FileStamp>;
BoardFileStamp quests_file_stamp(const stdfs::path& workspace);
BoardFileStamp campaigns_file_stamp(const stdfs::path& workspace);

struct ColumnGroup {
  BoardColumn column = BoardColumn::Hailing;
  std::vector<Quest> missions;
};

// A worktree on a campaign branch: its path, its branch and the text of the
// branch after "campaign-" (none when nothing follows).
using CampaignWorktree = git::worktree::OrphanCampaignWorktree;

// A roster agent as the board keeps it: the record and its index in the
// roster.
struct BoardAgent {
  agent::roster::Agent agent;
  std::size_t index = 0;
};

struct CanvasPoint {
  float x = 0;
  float y = 0;
  bool operator==(const CanvasPoint&) const = default;
};

// The one request a board view hands over per frame.
namespace action {
struct AssignBest {
  std::string mission_id;
  bool operator==(const AssignBest&) const = default;
};
struct SetRoute {
  std::string mission_id;
  std::optional<std::string> route;
  bool operator==(const SetRoute&) const = default;
};
struct SetEffort {
  std::string mission_id;
  std::optional<ReasoningEffort> effort;
  bool operator==(const SetEffort&) const = default;
};
struct MoveToColumn {
  std::string mission_id;
  BoardColumn column = BoardColumn::Hailing;
  bool operator==(const MoveToColumn&) const = default;
};
struct Abort {
  std::string mission_id;
  bool operator==(const Abort&) const = default;
};
struct Select {
  std::string mission_id;
  bool operator==(const Select&) const = default;
};
struct Resume {
  std::string mission_id;
  bool operator==(const Resume&) const = default;
};
struct ShowOnBoard {
  std::string mission_id;
  bool operator==(const ShowOnBoard&) const = default;
};
struct ArchiveFinished {
  bool operator==(const ArchiveFinished&) const = default;
};
struct Restore {
  std::string mission_id;
  bool operator==(const Restore&) const = default;
};
}  // namespace action

using BoardAction = std::variant<action::AssignBest, action::SetRoute, action::SetEffort, action::MoveToColumn,
                                 action::Abort, action::Select, action::Resume, action::ShowOnBoard,
                                 action::ArchiveFinished, action::Restore>;

// The board's search text trimmed and lower-cased.
std::string search_query(std::string_view search);
// True for an empty query (already trimmed and lower-cased), else when it
// occurs in the lower-cased name, description or next action.
bool matches_search(const Quest& mission, std::string_view query);

// The missions of one campaign among stored missions: how many carry its
// id, and how many of those are completed and how many blocked. The
// campaign views (the mission settings' campaign row, the campaign lists)
// read one campaign's progress from it.
struct CampaignMissionCounts {
  std::size_t completed = 0;
  std::size_t total = 0;
  std::size_t blocked = 0;
  bool operator==(const CampaignMissionCounts&) const = default;
};
CampaignMissionCounts campaign_mission_counts(const std::vector<Quest>& missions, std::string_view campaign_id);

// What the board's rebuilds and actions act through; copied into each job.
struct BoardServices {
  // The mission engine (its quest store, moves, archiving, assignment,
  // hygiene); required.
  std::shared_ptr<brain::missions::MissionEngine> engine;
  // What the agent recommendation reads the roster with; null: the
  // engine's.
  std::shared_ptr<const agent::roster::RosterServices> roster;
  // Where jobs run; null: the process-wide blocking pool.
  BlockingPool* pool = nullptr;
};

// What a rebuild read from the files; built off the UI thread, installed on
// it (board_reload.cpp).
struct BoardLoad;

class BoardTab {
 public:
  BoardTab();
  ~BoardTab();
  BoardTab(BoardTab&&) noexcept;
  BoardTab& operator=(BoardTab&&) noexcept;

  // -- The model (rebuilt by reload) --------------------------------------
  std::optional<stdfs::path> loaded_workspace;
  BoardFileStamp quests_stamp;
  BoardFileStamp campaigns_stamp;
  std::vector<Campaign> campaigns;  // newest first
  std::vector<CampaignWorktree> campaign_worktrees;
  std::set<std::string> agent_branches;
  bool worktrees_cached = false;
  std::map<std::string, bool, std::less<>> collapsed_campaigns;
  std::vector<ColumnGroup> column_groups;
  std::vector<Quest> missions;  // store order
  std::map<std::string, BoardAgent, std::less<>> agents;
  std::optional<std::string> notice;
  std::optional<std::string> error;
  std::optional<std::string> selected_mission;
  bool detail_open = false;
  std::optional<std::string> resume_request;

  // -- Filters, search and the blueprint ----------------------------------
  std::string search;
  // One flag per column in column order; every column but Aborted starts
  // shown.
  std::array<bool, kBoardColumnCount> column_filter{true, true, true, true, true, true, false};
  bool show_archived = false;
  std::unordered_map<std::string, CanvasPoint> card_positions;
  std::unordered_map<std::string, CanvasPoint> campaign_nodes;
  bool geometry_dirty = false;
  bool fit_requested = false;
  std::optional<std::string> pending_campaign_focus;
  std::optional<std::string> pending_card_focus;
  bool kanban_mode = false;

  // -- Filters and layout (board_layout.cpp) ------------------------------
  bool passes_filters(const Quest& mission) const;
  std::vector<std::size_t> visible_missions() const;
  std::size_t visible_mission_count() const;
  bool is_campaign_collapsed(std::string_view campaign_id) const;
  bool campaign_has_open_card(std::string_view campaign_id) const;
  void focus_campaign(std::string_view campaign_id);
  // A mission asked for from outside the board: it is selected, its
  // details asked open and its card asked into view, and a campaign focus
  // dropped. With a workspace (and an engine) the board is rebuilt first,
  // as a job like `reload`: the mission may be newer than the model, so its
  // card is asked into view again once that rebuild is installed.
  void focus_mission(const BoardServices& services, const std::optional<stdfs::path>& workspace,
                     std::string_view mission_id);
  void layout_blueprint();
  // The board column of a mission on the board's clock.
  BoardColumn column_of(const Quest& mission) const;
  // Campaigns in the ready-for-review state at the last rebuild.
  std::size_t ready_for_review_count() const;

  // -- Loading and actions (board_reload.cpp) -----------------------------
  // The change check: finishes a job that is done, then, unless a job still
  // runs, starts a rebuild when the workspace or either file's stamp differs
  // from the last rebuild's. Never waits. True when it installed a model.
  bool refresh_if_changed(const BoardServices& services, const stdfs::path& workspace);
  // Starts a rebuild (after the job in flight, when there is one).
  void reload(const BoardServices& services, const stdfs::path& workspace);
  // Select and Resume act at once; every other action runs as a job that
  // clears `error`, does its work, sets `notice` or `error` and rebuilds.
  void apply_action(const BoardServices& services, const stdfs::path& workspace,
                    const std::optional<BoardAction>& action);
  // Installs a finished job and starts the next queued one; never waits.
  // True when it installed a model.
  bool poll();
  // A job runs or waits.
  bool busy() const;
  // Waits until no job runs or waits, installing each (programs that may
  // wait: the headless driver, tests).
  void wait_idle();

  // The same, done inline on the calling thread.
  void reload_now(const BoardServices& services, const stdfs::path& workspace);
  void apply_action_now(const BoardServices& services, const stdfs::path& workspace,
                        const std::optional<BoardAction>& action);
  bool refresh_if_changed_now(const BoardServices& services, const stdfs::path& workspace);

  // The clock of the engine the model was last loaded through.
  const Clock& clock() const;

 private:
  struct Job;
  void install(BoardLoad load);
  void start_next();
  bool changed(const stdfs::path& workspace) const;

  const Clock* clock_ = nullptr;
  // The loaded workspace's quests.json and campaigns.json.
  stdfs::path quests_file_;
  stdfs::path campaigns_file_;
  std::unique_ptr<Job> running_;
  std::deque<std::unique_ptr<Job>> queued_;
};

}  // namespace vessarin::board
