// The transcript's notice cards: the files a run touched, the progression
// card with its skill XP and memory credit popups, the mission completion
// row, the dispatch card of a delegated specialist, and the plain note row
// with its live background-wait banner. Cards only read their records; a
// click is written into the NoticeSlots the host hands in and carried out by
// the host after the frame.
//
// What this part of the window holds (the maps, core/ and app/ARCHITECTURE.md, point here):
// The notice cards (`app/src/chat_view/transcript/notice_cards.hpp`), drawn from records their caller passes;
// clicks land in the caller's `NoticeSlots` (`dispatch_action` as (kind, dispatch id), `file_link`, `open_diff`,
// `open_mission`): `draw_files_touched`, `draw_progression_card` with `xp_chip`/`xp_chip_button`, the skill XP and
// memory credit popups (`draw_skill_xp_popup`, `draw_memory_credit_block`, joined to their chip by
// `paint_popup_notch`), `draw_mission_completion_row`, `draw_dispatch_card` (`draw_dispatch_status`,
// `draw_dispatch_answer_button`, `draw_queued_task_actions`) and `draw_plain_note` with the background wait banner
// (`background_wait.cpp`: `derive_background_wait`, `jobs_of_workspace` over `jobs::same_path`, and
// `BackgroundJobsView`, one `JobTable::list()` snapshot a frame cut to the panel's workspace; the window's one view
// of a table is `background_jobs_view(ctx, table)`, kept in the toolkit's memory, through which the conversation
// host takes the frame's jobs for its background-task label and the banners). The Timeline's notice rows place them
// (`notice_rows.hpp`: `draw_notice_row` picks the card of a "summary" or "note" entry, see the Timeline pane
// below); the probe scene `notice_cards` (`app/probe/notice_card_scenes.cpp`) draws each alone. Italic and strong
// small labels are the tool cards' (`tool_cards::italic_small_label`, `strong_small_label`). Benchmark:
// `bench/notice_cards_bench.cpp` (the banner's snapshot with 200 jobs).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "chat_text/notice_records.hpp"
#include "jobs/job_table.hpp"
#include "mission_views/mission_completion_row.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/painter.hpp"
#include "ui/texture.hpp"
#include "view_model/file_changes.hpp"

namespace vessarin::agent_panel::transcript {

// What the notice cards ask of their host; each is read and cleared by the
// host after the frame, and a later click in a frame replaces an earlier one.
struct NoticeSlots {
  // (kind, dispatch id): 0 cancel the queued task, 1 run it next, 2 open its
  // chat to answer (the id is the dispatch chat's number).
  std::optional<std::pair<std::uint8_t, std::uint64_t>> dispatch_action;
  std::optional<std::string> file_link;  // open and reveal this path
  std::optional<std::string> open_diff;  // show this path's diff
  bool open_mission = false;             // the progression card's mission chip
};

inline constexpr ui::Color32 kNoticeGold = ui::Color32::rgb(242, 193, 78);
inline constexpr ui::Color32 kNoticeViolet = ui::Color32::rgb(157, 140, 255);
inline constexpr ui::Color32 kNoticeGreen = ui::Color32::rgb(63, 174, 90);
inline constexpr ui::Color32 kNoticeCyan = ui::Color32::rgb(90, 209, 230);
inline constexpr ui::Color32 kAddGreen = ui::Color32::rgb(96, 200, 120);
inline constexpr ui::Color32 kRemoveRed = ui::Color32::rgb(224, 112, 112);

ui::Color32 to_color(vessarin::chat_text::Rgba8 c);

// A clickable piece of a card.
struct ChipButtonResponse {
  bool clicked = false;
  bool hovered = false;
  ui::Rect rect;
};

// --- Files touched ---
// The block under a run's outcome row; nothing for an empty list. Returns
// where each chip's name and counts were drawn (for probes and tests).
struct FilesTouchedResponse {
  std::vector<ui::Rect> names;
  std::vector<ui::Rect> counts;
};
FilesTouchedResponse draw_files_touched(ui::Context& ctx, std::span<const vessarin::view_model::FileChangeRow> rows,
                        NoticeSlots& slots);

// --- Popup notch ---
// A base line over the popup's border, a triangle (x ± 8 at y + 0.75, apex
// at y − 7) in the fill, and its two slanted edges in the stroke.
void paint_popup_notch(const ui::Painter& painter, float x, float y, ui::Color32 fill, const ui::Stroke& stroke);

// --- Chips shared by the progression rows ---
ChipButtonResponse xp_chip_button(ui::Context& ctx, std::string_view id, char32_t icon, std::string_view text,
                                  ui::Color32 colour);

// --- Memory credit ---
void draw_memory_credit_block(ui::Context& ctx, std::span<const vessarin::chat_text::CreditedMemory> credited);
void draw_memory_strength_card(ui::Context& ctx, const vessarin::chat_text::CreditedMemory& memory,
                               ui::Color32 colour);

// --- Skill XP ---
void draw_skill_xp_popup(ui::Context& ctx, std::span<const vessarin::chat_text::SkillXp> skills, ui::Color32 colour);
void draw_skill_xp_row(ui::Context& ctx, const vessarin::chat_text::SkillXp& skill, ui::Color32 colour);

// --- Progression card ---
// The agent's roster entry as the avatar disc reads it.
struct RosterLook {
  std::string colour;  // "#rrggbb"; anything else gives the grey disc
  std::optional<std::string> sigil;
};
struct ProgressionInputs {
  const vessarin::chat_text::ProgressionRecord* record = nullptr;
  ui::Color32 fill = ui::Color32::transparent();
  bool open = false;
  float t = 1;          // opening animation 0..1
  float xp_shown = 0;   // the animated progress
  bool* open_mission = nullptr;
  const ui::Texture* avatar = nullptr;
  std::optional<RosterLook> roster;
  ui::Color32 accent = kNoticeGold;
  char32_t title_icon = ui::code_point(ui::Icon::Sparkle);
  std::string title;
  bool level_up = false;
};
struct ProgressionResponse {
  ui::Rect frame;
  ui::Rect skill_chip;   // empty when not drawn
  ui::Rect memory_chip;  // empty when not drawn
  std::optional<ui::Rect> skill_popup;
  std::optional<ui::Rect> memory_popup;
  std::optional<float> skill_notch_x;
};
ProgressionResponse draw_progression_card(ui::Context& ctx, const ProgressionInputs& inputs);

// --- Mission completion ---
// The mission card's completion row and its chips (mission_views/mission_completion_row.hpp).
using agent_panel::draw_mission_completion_row;
using agent_panel::xp_chip;

// --- Dispatch card ---
void draw_dispatch_status(ui::Context& ctx, const vessarin::chat_text::DispatchCard& card, ui::Color32 colour);
ChipButtonResponse draw_dispatch_answer_button(ui::Context& ctx, ui::Color32 colour,
                                 std::optional<std::pair<std::uint8_t, std::uint64_t>>& request_slot,
                                 const vessarin::chat_text::DispatchCard& card);
struct QueuedActionsResponse {
  ui::Rect cancel;
  ui::Rect run_next;
};
QueuedActionsResponse draw_queued_task_actions(ui::Context& ctx,
                                               std::optional<std::pair<std::uint8_t, std::uint64_t>>& request_slot,
                                               const vessarin::chat_text::DispatchCard& card);
// The buttons it drew (empty rectangles when absent).
struct DispatchCardResponse {
  ui::Rect card;
  ui::Rect cancel;
  ui::Rect run_next;
  ui::Rect answer;
};
DispatchCardResponse draw_dispatch_card(ui::Context& ctx, const vessarin::chat_text::DispatchCard& card, ui::Color32 chip_colour,
                        std::optional<std::pair<std::uint8_t, std::uint64_t>>& request_slot,
                        ui::Color32 attention_colour, ui::Color32 added_colour, ui::Color32 removed_colour);

// --- Background wait banner ---
inline constexpr std::string_view kBackgroundWaitPrefix = "Waiting on a background job";
bool is_background_wait_note(std::string_view text);

enum class WaitState : std::uint8_t { Complete, ServiceReady, Holding };
struct BackgroundWaitView {
  std::vector<const jobs::BackgroundJobInfo*> running;  // in snapshot order
  std::size_t finished = 0;
  bool has_issues = false;
  std::size_t ready = 0;
  WaitState state = WaitState::Complete;
  ui::Color32 colour;
  std::string title;
  std::string chip;
  std::string message;
};
// The banner's reading of the workspace's jobs (already filtered).
BackgroundWaitView derive_background_wait(std::span<const jobs::BackgroundJobInfo> jobs);
// The banner's status icon intensity at time t.
float background_wait_intensity(WaitState state, double t);

// One snapshot of the job table a frame, cut to the panel's workspace. The
// workspace is canonicalised once per workspace; each distinct job folder is
// compared once per snapshot.
class BackgroundJobsView {
 public:
  explicit BackgroundJobsView(const jobs::JobTable* table) : table_(table) {}
  // The jobs of the workspace (none without a workspace or a table), taken
  // once per frame number.
  std::span<const jobs::BackgroundJobInfo> jobs_of(const std::optional<std::filesystem::path>& workspace,
                                                   std::uint64_t frame);

 private:
  const jobs::JobTable* table_;
  std::optional<std::uint64_t> frame_;
  std::optional<std::filesystem::path> workspace_;
  std::filesystem::path canonical_;
  std::vector<jobs::BackgroundJobInfo> jobs_;
};
// The window's one view of `table`, kept in the window's temporary memory, so
// every part of a frame that reads the table's jobs shares one snapshot. The
// jobs a call of `jobs_of` returns stay valid until a call for another frame
// or another workspace.
BackgroundJobsView& background_jobs_view(ui::Context& ctx, const jobs::JobTable* table);
// The jobs of `all` that belong to the workspace (same_path), in order.
std::vector<jobs::BackgroundJobInfo> jobs_of_workspace(std::vector<jobs::BackgroundJobInfo> all,
                                                       const std::optional<std::filesystem::path>& workspace);

// A note row: the live banner for a background-wait note, else the text as
// a small weak centred line.
void draw_plain_note(ui::Context& ctx, std::uint64_t row_key, std::string_view text,
                     std::span<const jobs::BackgroundJobInfo> workspace_jobs);

}  // namespace vessarin::agent_panel::transcript
