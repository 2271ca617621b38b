/*
 * Draws the pieces of the Missions side bar and carries out the writes they ask for. The draw
 * functions run in the frame and report clicks through return values, reference parameters or
 * fields of the board. The functions that touch the disk return a SidebarOutcome, or a plain bool
 * for the autonomy switch, and are meant to run as jobs. SidebarJobs runs such jobs one after
 * another on a pool, and its poll, called from the frame, turns each outcome into board fields and
 * chat lines. Clearing the board's loaded_workspace is how both Reload and a finished job ask for
 * a rebuild. AutonomyWatch reads the paused flag on the pool in the same non-blocking way.
 */
#include "board_tab/sidebar_pieces.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "board/board_text.hpp"
#include "board_tab/board_look.hpp"
#include "brain/base/write_lock.hpp"
#include "brain/missions/campaign_scheduling.hpp"
#include "brain/missions/campaign_tools.hpp"
#include "brain/missions/mission_threads.hpp"
#include "git/worktree/worktree.hpp"
#include "ui/icons.hpp"
#include "ui/visuals.hpp"
#include "util/blocking_pool.hpp"
#include "util/notice_sink.hpp"
#include "widgets/card_text.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::board_tab {

namespace {

// swarm_status_color spells out the same green and amber for Done and Blocked, so a change here
// does not reach the swarm rows.
constexpr ui::Color32 kSidebarGreen = ui::Color32::rgb(0x39, 0xD9, 0x8A);
constexpr ui::Color32 kSidebarAmber = ui::Color32::rgb(0xFF, 0xB4, 0x54);
constexpr ui::Color32 kSidebarRed = ui::Color32::rgb(0xFF, 0x6B, 0x6B);

void sidebar_small_text(ui::Color32 color, std::string_view text) {
  ImGui::PushFont(widgets::small_font(false));
  colored_text(color, text);
  ImGui::PopFont();
}

ImVec4 weak_color() { return ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled); }

}  // namespace

float campaigns_tab_width(std::size_t ready_for_review) { return ready_for_review > 0 ? 122.0f : 108.0f; }

std::string ready_for_review_tooltip(std::size_t count) {
  if (count == 1) return "1 campaign ready for review";
  return std::to_string(count) + " campaigns ready for review";
}

// The badge is painted on the window's draw list and is not an ImGui item, so the Selectable stays
// the last item. The hover test therefore covers the whole tab, not just the disc.
bool draw_section_tab(ui::Context& ctx, bool selected, std::string_view label, float width, bool badge,
                      std::size_t badge_count) {
  const std::string text = std::string(label) + (badge ? "  " : "") + "##tab_" + std::string(label);
  const bool clicked = ImGui::Selectable(text.c_str(), selected, ImGuiSelectableFlags_None, ImVec2(width, 30));
  if (!badge) return clicked;
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  // The disc has radius 9 and its centre lies 12 from the right edge, which leaves a gap of 3. The
  // ring in the window's background colour sets it off from the highlight of a selected tab.
  const ImVec2 centre(max.x - 12, (min.y + max.y) * 0.5f);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddCircleFilled(centre, 9, kSidebarAmber.packed());
  draw->AddCircle(centre, 9, ImGui::GetColorU32(ImGuiCol_WindowBg), 0, 1);
  const std::string count = std::to_string(badge_count);
  ImFont* font = ImGui::GetFont();
  // Measured at the same size 10 it is drawn with, so one digit and several digits both sit
  // centred on the disc.
  const ImVec2 size = font->CalcTextSizeA(10, FLT_MAX, 0, count.c_str());
  draw->AddText(font, 10, ImVec2(centre.x - size.x / 2, centre.y - size.y / 2), IM_COL32(20, 20, 20, 255),
                count.c_str());
  widgets::tooltip_while(ctx, "section_tab_badge", ImGui::IsItemHovered(), ready_for_review_tooltip(badge_count));
  return clicked;
}

// Each rectangle is taken right after its tab, because GetItemRectMin and GetItemRectMax speak of
// the last item. The choice between them is made after both tabs have handled clicks: when
// Campaigns is clicked while Missions was selected, this frame already returns the Campaigns
// rectangle although the highlight was drawn for Missions.
ui::Rect draw_board_section_switch(ui::Context& ctx, BoardSection& section, std::size_t ready_for_review) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
  ui::Rect rects[2];
  if (draw_section_tab(ctx, section == BoardSection::Missions, "Missions", kMissionsTabWidth, false, 0)) {
    section = BoardSection::Missions;
  }
  rects[0] = {ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
              ImGui::GetItemRectMax().y};
  ImGui::SameLine();
  if (draw_section_tab(ctx, section == BoardSection::Campaigns, "Campaigns", campaigns_tab_width(ready_for_review),
                       ready_for_review > 0, ready_for_review)) {
    section = BoardSection::Campaigns;
  }
  rects[1] = {ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
              ImGui::GetItemRectMax().y};
  ImGui::PopStyleVar();
  return rects[section == BoardSection::Campaigns ? 1 : 0];
}

std::string shown_total_line(std::size_t shown, std::string_view noun, std::size_t total) {
  return std::to_string(shown) + " " + std::string(noun) + " shown \u00b7 " + std::to_string(total) + " total";
}

std::optional<std::string> hidden_by_filters_line(std::size_t shown, std::size_t total) {
  // The counts are unsigned, so this test also keeps the subtraction from wrapping. With 3 shown
  // of 10 the line says 7 hidden; with 10 of 10 there is no line.
  if (shown >= total) return std::nullopt;
  return std::to_string(total - shown) + " hidden by filters";
}

void draw_missions_section_header(ui::Context& ctx, board::BoardTab& board) {
  (void)ctx;
  weak_text(shown_total_line(board.visible_mission_count(), "missions", board.missions.size()));
  ImGui::SameLine();
  // The next refresh rebuilds the model.
  if (ImGui::SmallButton("Reload")) board.loaded_workspace.reset();
}

void draw_campaigns_section_header(ui::Context& ctx, std::size_t shown, std::size_t total) {
  (void)ctx;
  weak_text(shown_total_line(shown, "campaigns", total));
  if (auto hidden = hidden_by_filters_line(shown, total)) weak_text(*hidden);
}

// The flags are flipped in place and the chip colour was chosen before the click, so a flipped
// chip changes its look in the next frame.
void draw_column_filter_chips(ui::Context& ctx, std::array<bool, board::kBoardColumnCount>& column_filter,
                              bool& show_archived) {
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 6));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8, 3));
  const float right = ImGui::GetContentRegionMax().x;
  // Draws one chip and leaves its button as the last ImGui item, which the Archived tooltip below
  // relies on for its hover test. The index makes up part of the id and tells the first chip,
  // which must not join the line before it.
  const auto chip = [&](std::size_t index, std::string_view label, bool on, ui::Color32 on_color) {
    const std::string id = std::string(label) + "##chip" + std::to_string(index);
    // The 16 is the frame padding of 8 on both sides. With a right edge at 200 and the cursor at
    // 150, a chip 60 wide would end at 210 and so goes to a new line.
    const float width = ImGui::CalcTextSize(std::string(label).c_str()).x + 16;
    // Chips wrap onto a new line instead of running past the side bar.
    if (index > 0) {
      ImGui::SameLine();
      if (ImGui::GetCursorPosX() + width > right) ImGui::NewLine();
    }
    ImGui::PushStyleColor(ImGuiCol_Text, on ? on_color.to_float() : weak_color());
    const bool clicked = ImGui::SmallButton(id.c_str()) || false;
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) ui::set_cursor(ui::Cursor::PointingHand);
    return clicked;
  };
  for (std::size_t i = 0; i < board::kBoardColumnCount; ++i) {
    const auto column = static_cast<board::BoardColumn>(i);
    if (chip(i, column_label(column), column_filter[i], column_color(column))) column_filter[i] = !column_filter[i];
  }
  if (chip(board::kBoardColumnCount, "Archived", show_archived, kSidebarGreen)) show_archived = !show_archived;
  widgets::tooltip_while(ctx, "archived_chip", ImGui::IsItemHovered(),
                         "Show archived (cleaned-up) missions so you can restore them");
  ImGui::PopStyleVar(2);
}

// Called each frame: it first collects a finished read, then starts another if one is wanted, then
// answers from what is stored. While a later read of the same workspace runs, the previous flag
// keeps being returned, so the switch does not flicker away.
std::optional<bool> AutonomyWatch::paused(const std::filesystem::path& workspace, double now) {
  if (reading_ && reading_->result.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
    Found found = reading_->result.get();
    // No flag means the stamp had not moved, so the stored flag still holds. The workspace is
    // taken from the read and not from the argument, since the caller may have switched workspaces
    // while the job ran.
    if (found.paused) {
      paused_ = *found.paused;
      workspace_ = std::move(reading_->workspace);
      read_ = true;
    }
    stamp_ = found.stamp;
    reading_.reset();
  }
  // The stored flag and stamp belong to another workspace, or nothing was read yet. Such a read
  // does not wait for the one-second interval.
  const bool other = !read_ || workspace_ != workspace;
  // Asked at 10.0, the next check is due at 11.0. A clock that went backwards counts as due, or
  // the watch would stay silent until it caught up.
  const bool due = !asked_at_ || now < *asked_at_ || now - *asked_at_ >= 1.0;
  // One read at a time. A force or a workspace change that comes during a read is not lost:
  // forced_ stays set and the workspace still differs when the running read has been collected.
  if (!reading_ && (forced_ || other || due)) {
    // Only a read of this workspace's file with the same stamp stands.
    const bool reread = forced_ || other;
    forced_ = false;
    asked_at_ = now;
    // The job captures copies of the workspace and the known stamp, so it touches no member of the
    // watch while the frame goes on using them.
    reading_.emplace(Reading{workspace, BlockingPool::global().submit([workspace, reread, known = stamp_] {
                               // The stamp is taken before the read, so a write meanwhile reads again.
                               Found found{brain::file_stamp(brain::missions::autonomy_path(workspace)), std::nullopt};
                               if (reread || found.stamp != known) {
                                 found.paused = brain::missions::AutonomyConfig::load(workspace).paused;
                               }
                               return found;
                             })});
  }
  // After a workspace change the old flag must not be shown for the new one, so there is no answer
  // until its own read is in.
  if (!read_ || workspace_ != workspace) return std::nullopt;
  return paused_;
}

// Blocks on the lock and the disk, so it belongs in a job. The lock is held until the function
// returns, which covers the read, the write and the log entry.
bool write_autonomy_switch(const std::filesystem::path& workspace, bool drawn_paused, brain::rpg::QuestStore& store) {
  Result<brain::BrainWriteLock> lock = brain::BrainWriteLock::acquire(workspace);
  if (!lock) return false;
  // Read afresh under the lock: another process may have changed the limits.
  brain::missions::AutonomyConfig config = brain::missions::AutonomyConfig::load(workspace);
  if (!brain::ensure_brain_layout(workspace)) return false;
  // Set from what the user saw and not by flipping the file's value. If the switch was drawn
  // active and another process has paused it since, a click on Pause still ends in paused.
  config.paused = !drawn_paused;
  if (!brain::write_file_atomically(brain::missions::autonomy_path(workspace),
                                    brain::missions::encode_autonomy(config))) {
    return false;
  }
  // The log entry is the record of who flipped it; a failed append does not
  // undo the switch.
  (void)store.append_log(workspace, "autonomy", drawn_paused ? "Autonomy resumed" : "Autonomy paused (kill switch)");
  return true;
}

bool draw_autonomy_toggle(ui::Context& ctx, bool paused) {
  (void)ctx;
  return ImGui::SmallButton(paused ? "Resume##autonomy" : "Pause##autonomy");
}

bool draw_autonomy_status_chip(ui::Context& ctx, bool paused) {
  if (paused) {
    colored_text(kSidebarAmber, "Autonomy paused");
  } else {
    colored_text(kSidebarGreen, "Autonomy active");
  }
  ImGui::SameLine();
  return draw_autonomy_toggle(ctx, paused);
}

// The switch has no default, so a compiler can warn about a new enumerator; the return after it
// serves values outside the enum.
std::string_view swarm_status_word(SwarmStatus status) {
  switch (status) {
    case SwarmStatus::Running: return "running";
    case SwarmStatus::Done: return "done";
    case SwarmStatus::Failed: return "failed";
    case SwarmStatus::Blocked: return "blocked";
  }
  return "running";
}

ui::Color32 swarm_status_color(SwarmStatus status) {
  switch (status) {
    case SwarmStatus::Running: return ui::Color32::rgb(0x5A, 0xD1, 0xE6);
    case SwarmStatus::Done: return ui::Color32::rgb(0x39, 0xD9, 0x8A);
    case SwarmStatus::Failed: return ui::Color32::rgb(0xD0, 0x57, 0x57);
    case SwarmStatus::Blocked: return ui::Color32::rgb(0xFF, 0xB4, 0x54);
  }
  return kCyan;
}

// pending_focus is written only on a click, so a request already waiting there survives a frame
// without one.
void draw_live_swarm(ui::Context& ctx, const std::vector<SwarmRow>& rows, ui::Color32 accent, float pulse,
                     std::optional<std::string>& pending_focus) {
  ImGui::TextUnformatted((ui::icon_text(ui::Icon::Lightning) + "  Live swarm").c_str());
  ImGui::SameLine();
  sidebar_small_text(accent, std::to_string(rows.size()) + " running");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const SwarmRow& row = rows[i];
    ImGui::PushID(static_cast<int>(i));
    const ui::Color32 color = swarm_status_color(row.status);
    const ImVec2 start = ImGui::GetCursorScreenPos();
    // The group makes dot, names, title and status one item, so the hover test and the end
    // rectangle below cover the whole row.
    ImGui::BeginGroup();
    ImGui::Dummy(ImVec2(12, 14));
    const ImVec2 cell = ImGui::GetItemRectMin();
    // The dot is centred in its 12 by 14 cell. As pulse goes from 0 to 1 the radius grows from 3.5
    // to 5 and the colour factor from 0.5 to 1.
    ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(cell.x + 6, cell.y + 7), 1.5f * pulse + 3.5f,
                                                ui::scale_color(color, 0.5f * pulse + 0.5f).packed());
    ImGui::SameLine();
    ImGui::TextUnformatted((shown(row.left) + " " + shown(row.right)).c_str());
    ImGui::SameLine();
    ImGui::PushFont(widgets::small_font(false));
    ImGui::TextUnformatted(board::truncate_with_dots(shown(row.mission_title), 22).c_str());
    ImGui::PopFont();
    ImGui::SameLine();
    sidebar_small_text(color, swarm_status_word(row.status));
    ImGui::EndGroup();
    const ImVec2 end = ImGui::GetItemRectMax();
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) {
      // The row's extent is known only after EndGroup, so the highlight is painted over the text
      // and has to stay faint.
      ImGui::GetWindowDrawList()->AddRectFilled(ImVec2(start.x - 3, start.y - 1), ImVec2(end.x + 3, end.y + 1),
                                                ui::scale_color(accent, 0.1f).packed(), 3);
      ui::set_cursor(ui::Cursor::PointingHand);
      if (ImGui::IsMouseClicked(0)) pending_focus = row.mission_id;
    }
    widgets::tooltip_while(ctx, "swarm_row", hovered, "Focus this mission on the blueprint");
    ImGui::PopID();
  }
}

std::string leftover_worktree_label(const board::CampaignWorktree& worktree) {
  std::string folder = worktree.path.filename().string();
  // A path that ends in a separator has an empty filename.
  if (folder.empty()) folder = "worktree";
  const std::string key = worktree.campaign_suffix ? *worktree.campaign_suffix : worktree.branch;
  return board::truncate_with_dots(folder + " \u00b7 " + key, 42);
}

std::optional<board::CampaignWorktree> draw_leftover_worktrees(ui::Context& ctx, ui::Color32 header,
                                                               const board::BoardTab& board) {
  std::optional<board::CampaignWorktree> clicked;
  colored_text(header, ui::icon_text(ui::Icon::Warning) + " Orphan campaign worktrees");
  ImGui::PushFont(widgets::small_font(false));
  ImGui::PushStyleColor(ImGuiCol_Text, weak_color());
  ImGui::TextWrapped(
      "Leftover integration trees from Done/Aborted campaigns. Remove frees disk like a successful promote "
      "cleanup.");
  ImGui::PopStyleColor();
  ImGui::PopFont();
  for (std::size_t i = 0; i < board.campaign_worktrees.size(); ++i) {
    const board::CampaignWorktree& wt = board.campaign_worktrees[i];
    ImGui::PushID(static_cast<int>(i));
    ImGui::PushFont(widgets::small_font(false));
    ImGui::TextUnformatted(shown(leftover_worktree_label(wt)).c_str());
    ImGui::PopFont();
    widgets::tooltip_while(ctx, "orphan_row", ImGui::IsItemHovered(), shown(wt.path.string() + "\n" + wt.branch));
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, kSidebarRed.to_float());
    ImGui::PushStyleColor(ImGuiCol_Border, kSidebarRed.to_float());
    ImGui::PushStyleColor(ImGuiCol_Button, ui::scale_color(kSidebarRed, 0.12f).to_float());
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 1);
    // A copy, so the request stays valid when the board rebuilds its worktree list before the
    // removal runs.
    if (ImGui::SmallButton((ui::icon_text(ui::Icon::Trash) + " Remove").c_str())) clicked = wt;
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(3);
    widgets::tooltip_while(ctx, "orphan_remove", ImGui::IsItemHovered(),
                           "Force-remove this leftover campaign worktree and its branch");
    ImGui::PopID();
  }
  return clicked;
}

SidebarOutcome remove_leftover_worktree(const std::filesystem::path& workspace,
                                        const board::CampaignWorktree& worktree) {
  SidebarOutcome out;
  // The reclaimed build cache's line is not worth a second notice here.
  const NoticeSink quiet([](const std::string&) {});
  const Status removed = git::worktree::remove_campaign_worktree(
      workspace, git::worktree::CampaignWorktree{worktree.path, worktree.branch}, quiet);
  std::string folder = worktree.path.filename().string();
  if (folder.empty()) folder = "worktree";
  if (removed) {
    out.notice = "Removed orphan worktree " + folder + " (" + worktree.branch + ")";
  } else {
    // Names the full path, where the success notice makes do with the folder, so the tree left
    // behind can be found on disk.
    out.error = "Couldn't remove orphan worktree " + worktree.path.string() + ": " + removed.error().message;
    // The list stays as it is: nothing on disk changed that a rebuild would show.
    out.reload = false;
  }
  return out;
}

// Reports through the chat line and sets neither notice nor error, so poll leaves the board's own
// notice and error as they are.
SidebarOutcome delete_campaign_from_board(brain::rpg::QuestStore& store, const std::filesystem::path& workspace,
                                          const std::string& campaign_id) {
  SidebarOutcome out;
  const Result<brain::missions::CampaignDeletion> deleted =
      brain::missions::delete_campaign(store, workspace, campaign_id);
  if (!deleted) {
    // removed_campaign stays empty, so the board keeps its focus and selection. reload keeps its
    // default of true, so the board is rebuilt from whatever the failed delete left on disk.
    out.chat = SidebarChatLine{"Couldn't delete the campaign: " + deleted.error().message, true};
    return out;
  }
  std::string text = "Deleted the campaign and its " + std::to_string(deleted->missions_deleted) +
                     " mission(s) from the board.";
  const std::optional<std::string> tidy = brain::missions::worktree_tidy_summary(
      git::worktree::TidyReport{deleted->worktrees_removed, deleted->worktree_failures});
  if (tidy) text += " Worktree tidy: " + *tidy + ".";
  out.chat = SidebarChatLine{std::move(text), false};
  out.removed_campaign = campaign_id;
  return out;
}

// Waits for the running job only. Jobs still queued are dropped without being started, so an owner
// that needs them done calls wait_idle first.
SidebarJobs::~SidebarJobs() {
  if (running_.valid()) running_.wait();
}

// A finished job keeps running_ valid until poll collects it, so a job added in between just
// queues. Without further calls to poll the queue does not advance.
void SidebarJobs::run(Job job) {
  queued_.push_back(std::move(job));
  if (!running_.valid()) start_next();
}

// Expects that no job is running, since it overwrites running_. Both callers make sure of that:
// run tests it, and poll has just emptied the future.
void SidebarJobs::start_next() {
  if (queued_.empty()) return;
  Job job = std::move(queued_.front());
  queued_.erase(queued_.begin());
  BlockingPool& pool = pool_ != nullptr ? *pool_ : BlockingPool::global();
  running_ = pool.submit(std::move(job));
}

// Applies at most one outcome per call. Without a board the chat line is still kept, but the rest
// of the outcome is dropped.
bool SidebarJobs::poll(board::BoardTab* board) {
  if (!running_.valid() || running_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
  // get leaves running_ invalid, which frees the slot for start_next. The outcome is a local by
  // then, so the next job can run while this one is applied.
  SidebarOutcome out = running_.get();
  start_next();
  if (out.chat) chat_lines_.push_back(std::move(*out.chat));
  if (board != nullptr) {
    if (out.removed_campaign) {
      if (board->pending_campaign_focus == out.removed_campaign) board->pending_campaign_focus.reset();
      board->collapsed_campaigns.erase(*out.removed_campaign);
      // A selected mission of the campaign went with it.
      for (const board::Quest& mission : board->missions) {
        if (mission.id == board->selected_mission && mission.campaign_id == out.removed_campaign) {
          board->selected_mission.reset();
          break;
        }
      }
    }
    // A notice clears an older error, while an error leaves the notice standing. The error is
    // applied second, so it remains when an outcome carries both.
    if (out.notice) {
      board->notice = std::move(out.notice);
      board->error.reset();
    }
    if (out.error) board->error = std::move(out.error);
    if (out.reload) board->loaded_workspace.reset();
  }
  return true;
}

void SidebarJobs::wait_idle(board::BoardTab* board) {
  // Each turn waits for one job, and poll applies it and starts the next. With one running and two
  // queued the loop ends after three turns.
  while (busy()) {
    if (running_.valid()) running_.wait();
    (void)poll(board);
  }
}

}  // namespace vessarin::board_tab
