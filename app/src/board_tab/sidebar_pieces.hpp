// The pieces of the Missions side bar that belong to the board: the
// Missions/Campaigns switch with its review badge, the count lines, the
// column filter chips, the autonomy line with its Pause/Resume kill switch,
// the live campaign workers and the leftover campaign worktrees. The side
// bar view (missions_view.hpp) places them and hands each its data.
//
// What writes (the autonomy switch, a worktree removal) never runs in the
// frame: it goes to `SidebarJobs`, one pool job at a time, and its result
// is applied to the board at the next frame.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "board/board_tab.hpp"
#include "brain/base/layout.hpp"
#include "brain/rpg/quest_store.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin {
class BlockingPool;
}

namespace vessarin::board_tab {

// -- The section switch ----------------------------------------------------
enum class BoardSection : int { Missions = 0, Campaigns = 1 };

inline constexpr float kMissionsTabWidth = 94;
// The Campaigns tab's width: 122 with a badge (a campaign ready for review),
// else 108.
float campaigns_tab_width(std::size_t ready_for_review);
// "1 campaign ready for review" or "{} campaigns ready for review".
std::string ready_for_review_tooltip(std::size_t count);

// One tab 30 high; true when clicked.
bool draw_section_tab(ui::Context& ctx, bool selected, std::string_view label, float width, bool badge,
                      std::size_t badge_count);
// Both tabs; the rectangle of the tab selected after the clicks.
ui::Rect draw_board_section_switch(ui::Context& ctx, BoardSection& section, std::size_t ready_for_review);

// -- Count lines and filters -----------------------------------------------
// "{shown} {noun} shown · {total} total".
std::string shown_total_line(std::size_t shown, std::string_view noun, std::size_t total);
// "{} hidden by filters" when some are hidden (never below zero), else none.
std::optional<std::string> hidden_by_filters_line(std::size_t shown, std::size_t total);
// The count line and Reload (which makes the next refresh rebuild).
void draw_missions_section_header(ui::Context& ctx, board::BoardTab& board);
void draw_campaigns_section_header(ui::Context& ctx, std::size_t shown, std::size_t total);
// The seven column chips and "Archived"; a click flips the flag.
void draw_column_filter_chips(ui::Context& ctx, std::array<bool, board::kBoardColumnCount>& column_filter,
                              bool& show_archived);

// -- The autonomy switch ---------------------------------------------------
// The workspace's autonomy paused flag, watched by a blocking-pool job at
// most once a second of `now` (UI clock seconds): it reads the file's stamp
// and reads the file again only when the stamp moved, so a change shows
// within about a second; the frame never asks the disk nor waits.
class AutonomyWatch {
 public:
  // The flag as last read for this workspace; none until its first read
  // answered (the switch waits for it).
  std::optional<bool> paused(const std::filesystem::path& workspace, double now);
  // Reads again even when the stamp looks the same (after the switch wrote).
  void invalidate() { forced_ = true; }
  // A read runs.
  bool reading() const { return reading_.has_value(); }

 private:
  // The job's answer: the stamp it found and, when it read the file, the
  // flag (none: the stamp had not moved).
  struct Found {
    std::optional<brain::FileStamp> stamp;
    std::optional<bool> paused;
  };
  struct Reading {
    std::filesystem::path workspace;
    std::future<Found> result;
  };
  std::optional<std::filesystem::path> workspace_;
  std::optional<brain::FileStamp> stamp_;
  std::optional<double> asked_at_;
  bool read_ = false;
  bool forced_ = false;
  bool paused_ = true;
  std::optional<Reading> reading_;
};

// What the switch's write did: true when autonomy.json was written (and the
// log entry appended); false when the lock could not be taken or any step
// failed, in which case nothing was written.
bool write_autonomy_switch(const std::filesystem::path& workspace, bool drawn_paused,
                           brain::rpg::QuestStore& store);

// "Autonomy paused" (amber) or "Autonomy active" (green) and the switch
// ("Resume" / "Pause"); true when the switch was clicked.
bool draw_autonomy_status_chip(ui::Context& ctx, bool paused);
bool draw_autonomy_toggle(ui::Context& ctx, bool paused);

// -- Live workers ----------------------------------------------------------
enum class SwarmStatus : std::uint8_t { Running, Done, Failed, Blocked };
struct SwarmRow {
  std::string mission_id;
  std::string mission_title;
  std::string left;
  std::string right;
  SwarmStatus status = SwarmStatus::Running;
};
std::string_view swarm_status_word(SwarmStatus status);
ui::Color32 swarm_status_color(SwarmStatus status);
// The rows; a click puts the row's mission into `pending_focus`.
void draw_live_swarm(ui::Context& ctx, const std::vector<SwarmRow>& rows, ui::Color32 accent, float pulse,
                     std::optional<std::string>& pending_focus);

// -- Leftover campaign worktrees -------------------------------------------
inline constexpr ui::Color32 kOrphanHeaderColor = ui::Color32::rgb(0xD8, 0xA2, 0x00);
// "{folder} · {campaign key or branch}", cut to 42 characters.
std::string leftover_worktree_label(const board::CampaignWorktree& worktree);
// The rows; the entry whose Remove was clicked last this frame.
std::optional<board::CampaignWorktree> draw_leftover_worktrees(ui::Context& ctx, ui::Color32 header,
                                                               const board::BoardTab& board);
// What a removal reports: "Removed orphan worktree {} ({})" or "Couldn't
// remove orphan worktree {}: {}".
// A line for the shown chat rather than the board's notice line.
struct SidebarChatLine {
  std::string text;
  bool error = false;
  bool operator==(const SidebarChatLine&) const = default;
};
struct SidebarOutcome {
  std::optional<std::string> notice;
  std::optional<std::string> error;
  // Rebuild the board (the files changed, or might have).
  bool reload = true;
  std::optional<SidebarChatLine> chat;
  // A campaign that is gone: the board's focus on it and its collapsed
  // entry go with it.
  std::optional<std::string> removed_campaign;
};
SidebarOutcome remove_leftover_worktree(const std::filesystem::path& workspace,
                                        const board::CampaignWorktree& worktree);
// Deletes the campaign with its missions and worktrees; its outcome is told
// in the chat: "Deleted the campaign and its {} mission(s) from the board."
// with " Worktree tidy: {}." when worktrees were removed or kept, or the
// error "Couldn't delete the campaign: {}".
SidebarOutcome delete_campaign_from_board(brain::rpg::QuestStore& store, const std::filesystem::path& workspace,
                                          const std::string& campaign_id);

// -- One write at a time ---------------------------------------------------
// The side bar's writes as pool jobs, one running and the rest waiting in
// order; `poll` applies a finished one to the board: its notice or error,
// and a rebuild at the next refresh.
class SidebarJobs {
 public:
  using Job = std::function<SidebarOutcome()>;
  explicit SidebarJobs(BlockingPool* pool = nullptr) : pool_(pool) {}
  ~SidebarJobs();
  void run(Job job);
  // True when an outcome was applied.
  bool poll(board::BoardTab* board);
  bool busy() const { return running_.valid() || !queued_.empty(); }
  // The chat lines of the outcomes applied so far, oldest first; taken once.
  std::vector<SidebarChatLine> take_chat_lines() { return std::exchange(chat_lines_, {}); }
  // Waits for every job and applies each (tests, the window's end).
  void wait_idle(board::BoardTab* board);

 private:
  void start_next();
  BlockingPool* pool_;
  std::future<SidebarOutcome> running_;
  std::vector<Job> queued_;
  std::vector<SidebarChatLine> chat_lines_;
};

}  // namespace vessarin::board_tab
