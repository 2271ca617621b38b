// The memory views drawn: the side bar list, the memory centre, a record's
// actions and text, the detail window, the remember form; and the activity
// dashboard and the progress view. Each draws from the state it is given and
// reports what was asked (a close, a click) through it or its result.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "memory_views/activity_state.hpp"
#include "memory_views/memory_tab.hpp"
#include "memory_views/team_share.hpp"
#include "tool_cards/tier_badges.hpp"
#include "ui/context.hpp"
#include "window_api/app_command.hpp"

namespace vessarin::memory_views {

inline constexpr std::string_view kMemoryDetailWindow = "memory_detail_modal";
inline constexpr std::string_view kRememberModal = "remember_memory_modal";
inline constexpr std::string_view kUsageDashboardModal = "usage_dashboard_modal";
inline constexpr std::string_view kProgressModal = "progress_modal";

// A long text laid out in blocks of a few kilobytes, each measured once per
// wrap width (`cache`, built for the text `key` names): only the blocks in
// view are drawn, so a text of megabytes never overfills a draw list.
void draw_long_text(std::string_view text, std::string_view key, TextBlocks& cache);

// A window laid out from its content is measured on its first frame and
// placed on its next ones: while `rect` (this frame's) differs from the last
// one kept under `id`, another frame is asked for, so it settles without
// input. `open` false forgets it.
void settle_window(ui::Context& ctx, std::string_view id, const ui::Rect& rect, bool open);

// One selectable label per kind, in the form's order; a click makes it the kind.
void draw_memory_kind_choice(ui::Context& ctx, memory::MemoryKind& kind);

// A header row with the kind (and `other`, when not empty), the "Show in
// graph" button (a click raises `show_in_graph`), a separator, the text, the
// summary when it differs from the text, then the labels joined by " / ".
void draw_memory_node_actions(ui::Context& ctx, memory::MemoryKind kind, std::string_view text,
                              std::string_view summary, const std::vector<std::string>& labels,
                              std::string_view other, bool& show_in_graph, TextBlocks* blocks = nullptr,
                              std::string_view blocks_key = {});

// The side bar: the filter field and "Remember…", the team row (with
// `team`), then the kind chips and one-line texts, newest first; a click
// selects the record and places the detail request.
void draw_memory_sidebar(ui::Context& ctx, MemoryTab& tab, const std::optional<stdfs::path>& workspace,
                         bool reduced_effects, TeamShareRow* team = nullptr);
// "{n} ready to share" and "Share" (off while a share runs or nothing is
// ready), then the last share's sentence; drawn only with something to say.
void draw_team_share_row(ui::Context& ctx, TeamShareRow& team, const stdfs::path& workspace);
// The centre: the brain map, then the selected record in full (or what to
// do to pick one). "Show in graph" pins and centres the record's node.
void draw_memory_centre(MemoryViews& views, ui::Context& ctx, const std::optional<stdfs::path>& workspace,
                        bool reduced_effects);

// The detail window while `tab.detail_id` names a loaded record; "Show in
// graph" raises the graph's focus request, closes it and pushes the Memory
// side bar and centre on `commands`.
void draw_memory_detail_window(ui::Context& ctx, MemoryTab& tab, app::CommandList& commands);

// The remember form's content; true when it asks to close.
bool draw_remember_dialog(ui::Context& ctx, MemoryTab& tab, const std::optional<stdfs::path>& workspace);
// The dashboard's content over `data` (none: nothing loaded); true on close.
bool draw_shipping_activity_card(ui::Context& ctx, const brain::telemetry::UsageSummary* data);
// The tier tiles of the achievements, in their order: each one's icon key,
// tiers reached, title, value and next threshold (0 once every tier is reached).
std::vector<tool_cards::Badge> achievement_badges(const std::vector<brain::progress::AchievementProgress>& achievements);
// The progress view's content; true on close.
bool draw_progress_view(ui::Context& ctx, const ProgressState& progress);

// The hosted modals: each drawn while its flag is set, the flag lowered when
// the content asks to close, on Escape or on a click outside it.
void show_remember_modal(ui::Context& ctx, MemoryTab& tab, const std::optional<stdfs::path>& workspace);
void show_usage_dashboard_modal(ui::Context& ctx, ActivityDashboard& dashboard,
                                const std::optional<stdfs::path>& workspace);
void show_progress_modal(ui::Context& ctx, ProgressState& progress);

}  // namespace vessarin::memory_views
