/*
 * Draws the board's mission views and keeps the rules for counting, filtering and ordering what
 * they list. draw_missions_view runs once per frame and, by state.section, draws either the
 * campaigns or the missions. Searches, filters and open questions live in MissionsViewState and
 * the BoardTab between frames, while requests, actions and the animation flag go back through a
 * fresh MissionsViewOutput. For campaigns, campaign_rows counts the missions, shown_campaign_rows
 * filters and sorts, and the list is drawn from the result. The mission detail window is a
 * separate call, driven by the selection and the detail_open flag that the mission list sets.
 */
#include "board_tab/missions_view.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <unordered_map>

#include "board/board_text.hpp"
#include "board_tab/board_look.hpp"
#include "board_tab/mission_details.hpp"
#include "board_tab/mission_board.hpp"
#include "board_tab/mission_list.hpp"
#include "perf/perf_recorder.hpp"
#include "ui/icons.hpp"
#include "ui/modal_chrome.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::board_tab {

namespace {

using board::CampaignState;

constexpr ui::Color32 kViewCyan = ui::Color32::rgb(0x5A, 0xD1, 0xE6);
constexpr ui::Color32 kViewAmber = ui::Color32::rgb(0xFF, 0xB4, 0x54);
constexpr ui::Color32 kViewDanger = ui::Color32::rgb(0xFF, 0x6B, 0x6B);
constexpr ui::Color32 kOrphanStroke = ui::Color32::rgba(119, 89, 0, 140);

// A frame around `body`: a stroke of `stroke` and, when given, a fill.
template <typename Body>
void view_frame(ui::Color32 stroke, std::optional<ui::Color32> fill, float margin_x, float margin_y, float radius,
                Body&& body) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // The frame's height is known only after the body is drawn, so the body goes to channel 1 first
  // and the frame to channel 0 afterwards. The merge puts channel 0 underneath; drawn in plain
  // order, a fill would cover the content. A draw list cannot be split twice, so `body` must not
  // open another view_frame in the same window.
  draw->ChannelsSplit(2);
  draw->ChannelsSetCurrent(1);
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::BeginGroup();
  // The full-width spacer gives the top margin and also stretches the group to the whole width,
  // however narrow the body is.
  ImGui::Dummy(ImVec2(width, margin_y));
  ImGui::Indent(margin_x);
  // The cursor already stands at the left margin, so both margins come off the width. With a width
  // of 300 and margins of 8, text starts 8 points in and wraps at 8 + 284 = 292.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width - 2 * margin_x);
  body();
  ImGui::PopTextWrapPos();
  ImGui::Unindent(margin_x);
  ImGui::Dummy(ImVec2(width, margin_y));
  ImGui::EndGroup();
  draw->ChannelsSetCurrent(0);
  // Right after EndGroup the last item is the whole group, so its lower edge includes the body and
  // both margins. Another item drawn in between would give the wrong height.
  const ImVec2 br(top.x + width, ImGui::GetItemRectMax().y);
  if (fill) draw->AddRectFilled(top, br, fill->packed(), radius);
  draw->AddRect(top, br, stroke.packed(), radius, 0, 1);
  draw->ChannelsMerge();
}

// Follows the style: frames are rounded by 6 points when the style rounds its own at all, else
// square.
float widget_radius() { return ImGui::GetStyle().FrameRounding > 0 ? 6.0f : 0.0f; }

// Stable, so equal keys keep the board's order at every size.
template <typename T, typename Less>
void stable_order(std::vector<T>& items, Less less) {
  std::stable_sort(items.begin(), items.end(), less);
}

// Animations advance only when a frame is drawn, so each animated frame asks for the next one.
// That gives about 20 frames a second with focus and 8 without; an unknown focus counts as
// focused.
void request_animation_repaint(ui::Context& ctx, const char* cause) {
  const bool focused = ctx.viewport().focused.value_or(true);
  ctx.request_repaint_after(std::chrono::milliseconds(focused ? 50 : 125), cause);
}

}  // namespace

std::string_view campaign_status_name(CampaignState state) {
  // Indexed by the state's number, so the names must keep the enum's order. The cap at 6 makes a
  // value beyond the table read "aborted" instead of reaching past its end.
  static constexpr std::string_view kNames[] = {"planning", "ready", "paused", "review",
                                                "shipping", "done",  "aborted"};
  return kNames[std::min<std::size_t>(static_cast<std::size_t>(state), 6)];
}

ui::Color32 campaign_status_chip_color(CampaignState state) {
  // Parallel to the names in campaign_status_name, with the same cap. Planning and shipping share
  // one colour, so the label has to tell them apart.
  static constexpr ui::Color32 kColors[] = {
      ui::Color32::rgb(0xD8, 0xA2, 0x00), ui::Color32::rgb(0x5A, 0xD1, 0xE6), ui::Color32::rgb(0xFF, 0xB4, 0x54),
      ui::Color32::rgb(0x9D, 0x8C, 0xFF), ui::Color32::rgb(0xD8, 0xA2, 0x00), ui::Color32::rgb(0x39, 0xD9, 0x8A),
      ui::Color32::rgb(0xD0, 0x57, 0x57)};
  return kColors[std::min<std::size_t>(static_cast<std::size_t>(state), 6)];
}

// Takes one pass over the campaigns and one over the grouped missions, with a hash index between
// them, instead of scanning all missions for each campaign. The rows keep the board's order and
// hold copies of the campaigns.
std::vector<CampaignRow> campaign_rows(const board::BoardTab& board, const CampaignActivity& activity) {
  std::vector<CampaignRow> rows;
  rows.reserve(board.campaigns.size());
  // The keys view the id strings inside board.campaigns, not those in the row copies, so moving
  // rows about cannot leave them dangling. The board must not change while the index is in use.
  std::unordered_map<std::string_view, std::size_t> index;
  index.reserve(board.campaigns.size());
  for (const board::Campaign& c : board.campaigns) {
    // The size before push_back is the index this row is about to get. With duplicate ids emplace
    // keeps the first, so the missions count towards that row and the later one stays at 0.
    index.emplace(c.id, rows.size());
    CampaignRow row;
    row.campaign = c;
    row.driving = activity.conductor_campaign == c.id;
    rows.push_back(std::move(row));
  }
  // The rebuild's column groups already hold each mission's column (working
  // it out again costs a clock reading and time parsing per mission).
  for (const board::ColumnGroup& group : board.column_groups) {
    for (const board::Quest& q : group.missions) {
      if (!q.campaign_id) continue;
      const auto it = index.find(*q.campaign_id);
      // Missions that name a campaign the board does not hold are left out of the counts.
      if (it == index.end()) continue;
      CampaignRow& row = rows[it->second];
      // Missions of every column count towards the total. Two in Done, one in Blocked and one
      // elsewhere give total 4, done 2, blocked 1.
      ++row.total;
      if (group.column == board::BoardColumn::Done) ++row.done;
      if (group.column == board::BoardColumn::Blocked) ++row.blocked;
    }
  }
  return rows;
}

bool campaign_row_matches(const CampaignRow& row, std::string_view query) {
  if (query.empty()) return true;
  const std::string q = text::to_lower_ascii(query);
  const auto has = [&q](std::string_view field) { return text::to_lower_ascii(field).find(q) != std::string::npos; };
  const board::Campaign& c = row.campaign;
  // Both the shown name and the state's own text are searched, so a running campaign is found
  // under the "ready" its chip shows as well as under its state text.
  if (has(c.title) || has(c.goal) || has(c.id) || has(campaign_status_name(c.status)) ||
      has(brain::campaign::campaign_state_text(c.status))) {
    return true;
  }
  // Here the query is looked up inside the word, so "block" already finds rows with blocked
  // missions, while a longer text such as "blocked by" does not.
  return row.blocked > 0 && std::string_view("blocked").find(q) != std::string_view::npos;
}

// Smaller pairs come first, by the first number and then by the second. The order is: driven,
// shipping, blocked, paused, planning, running, review, done, aborted.
std::pair<int, int> campaign_priority(const CampaignRow& row) {
  const CampaignState s = row.campaign.status;
  const bool live = row.driving;
  // Being driven lifts a campaign only in these three states. In review, for example, it keeps the
  // rank it would have anyway.
  if (live && (s == CampaignState::Planning || s == CampaignState::Running || s == CampaignState::Paused)) return {0, 0};
  // Tested before the state, so one blocked mission gives {1, 0} whatever the state: a planning
  // campaign rises from {2, 0}, and a shipping one drops from {0, 1}.
  if (row.blocked > 0) return {1, 0};
  switch (s) {
    case CampaignState::Paused: return {1, 1};
    case CampaignState::Promoting: return {0, 1};
    case CampaignState::Planning: return {2, 0};
    case CampaignState::Running: return {2, 1};
    case CampaignState::ReadyForReview: return {3, 0};
    case CampaignState::Done: return {4, 0};
    case CampaignState::Aborted: return {5, 0};
  }
  return {5, 0};
}

// Takes the rows by value and filters and sorts that copy, so a caller that no longer needs its
// vector can move it in.
std::vector<CampaignRow> shown_campaign_rows(std::vector<CampaignRow> rows,
                                             const std::array<bool, kCampaignStatusCount>& filter,
                                             std::string_view search) {
  // Trimmed first, so a search of spaces only becomes empty and hides nothing.
  const std::string query = text::to_lower_ascii(text::trim(search));
  std::erase_if(rows, [&](const CampaignRow& row) {
    // The filter is indexed like the name table, cap included, so the chip with a given name
    // governs just the rows that show that name.
    return !filter[std::min<std::size_t>(static_cast<std::size_t>(row.campaign.status), 6)] ||
           !campaign_row_matches(row, query);
  });
  std::vector<CampaignRow>& out = rows;
  stable_order(out, [](const CampaignRow& a, const CampaignRow& b) {
    const auto pa = campaign_priority(a);
    const auto pb = campaign_priority(b);
    if (pa != pb) return pa < pb;
    // Within one priority the greater created_at comes first, then the title in ascending order. A
    // full tie keeps the board's order, since the sort is stable.
    if (a.campaign.created_at != b.campaign.created_at) return a.campaign.created_at > b.campaign.created_at;
    return a.campaign.title < b.campaign.title;
  });
  return out;
}

// Keeps the board's missions that the activity reports as running. A running id that the board
// does not hold gives no row.
std::vector<SwarmRow> live_mission_rows(const board::BoardTab& board, const CampaignActivity& activity) {
  std::vector<SwarmRow> rows;
  if (activity.running_missions.empty()) return rows;
  for (const board::Quest& q : board.missions) {
    if (!activity.running_missions.contains(q.id)) continue;
    const board::BoardColumn column = board.column_of(q);
    // The column outranks the activity: a mission already done or aborted is dropped even while
    // its id is still reported as running.
    if (column == board::BoardColumn::Done || column == board::BoardColumn::Aborted) continue;
    SwarmRow row;
    row.mission_id = q.id;
    row.mission_title = q.name;
    // The robot and the plain word "agent" remain when no agent is assigned or the board does not
    // know the assigned one, so the row has both its sides.
    char32_t glyph = ui::code_point(ui::Icon::Robot);
    std::string name = "agent";
    if (q.assigned_agent) {
      if (const auto it = board.agents.find(*q.assigned_agent); it != board.agents.end()) {
        glyph = board::agent_sigil_glyph(it->second.agent.sigil, static_cast<int>(it->second.index));
        name = it->second.agent.display_name;
      }
    }
    row.left = widgets::glyph_text(glyph);
    row.right = name;
    row.status = column == board::BoardColumn::Blocked ? SwarmStatus::Blocked : SwarmStatus::Running;
    rows.push_back(std::move(row));
  }
  // Byte-wise by title, a shorter title first on a common prefix.
  stable_order(rows, [](const SwarmRow& a, const SwarmRow& b) { return a.mission_title < b.mission_title; });
  return rows;
}

std::size_t completed_mission_count(const board::BoardTab& board) {
  return static_cast<std::size_t>(std::count_if(board.missions.begin(), board.missions.end(), [&](const board::Quest& q) {
    // Archived missions are left out although their column may still be Done or Aborted. The
    // clean-up button is hidden at 0, so counting them would keep it on screen after everything
    // was archived.
    if (q.archived) return false;
    const board::BoardColumn c = board.column_of(q);
    return c == board::BoardColumn::Done || c == board::BoardColumn::Aborted;
  }));
}

float campaign_pulse(double seconds) {
  const double phase = seconds / 1.1;
  const double frac = phase - std::floor(phase);
  return static_cast<float>(1.0 - std::abs(2.0 * frac - 1.0));
}

std::string clean_up_label(std::size_t count) { return "Clean up " + std::to_string(count) + " completed"; }

namespace {

void draw_mode_underline(const ui::Rect& tab) {
  // A scale of 0 would make the division below fail, so it counts as 1.
  const float ppp = ImGui::GetIO().DisplayFramebufferScale.y > 0 ? ImGui::GetIO().DisplayFramebufferScale.y : 1.0f;
  // Moves the line to the centre of a pixel row so that it stays crisp. With y1 = 30.3 and a scale
  // of 2: 60.6 - 0.5 rounds to 60, plus 0.5 is 60.5, which is 30.25 points.
  const float y = (std::round(tab.y1 * ppp - 0.5f) + 0.5f) / ppp;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 clip_min = draw->GetClipRectMin();
  const ImVec2 clip_max = draw->GetClipRectMax();
  const ImU32 stroke = ImGui::GetColorU32(ImGuiCol_Separator);
  // The separator is drawn in two pieces that leave out the active tab. The thicker bar below
  // fills that gap.
  draw->AddLine(ImVec2(clip_min.x, y), ImVec2(tab.x0, y), stroke, 1);
  draw->AddLine(ImVec2(tab.x1, y), ImVec2(clip_max.x, y), stroke, 1);
  draw->AddRectFilled(ImVec2(tab.x0 + 1, y - 1), ImVec2(tab.x1 - 1, y + 1), ImGui::GetColorU32(ImGuiCol_Header));
}

void draw_status_chips(std::array<bool, kCampaignStatusCount>& filter) {
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(7, 3));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 5));
  const float right = ImGui::GetContentRegionMax().x;
  for (std::size_t i = 0; i < kCampaignStatusCount; ++i) {
    const auto state = static_cast<CampaignState>(i);
    const std::string label(campaign_status_name(state));
    // The 14 is the frame padding of 7 set above, once for each side, so the two must change
    // together.
    const float width = ImGui::CalcTextSize(label.c_str()).x + 14;
    if (i > 0) {
      ImGui::SameLine();
      // SameLine has already moved the cursor behind the preceding chip. If this chip would pass
      // the right edge, NewLine takes it to the next row.
      if (ImGui::GetCursorPosX() + width > right) ImGui::NewLine();
    }
    // The colour is chosen before the button can flip the filter, so a toggled chip changes its
    // look on the next frame.
    ImGui::PushStyleColor(ImGuiCol_Text, filter[i] ? campaign_status_chip_color(state).to_float()
                                                   : ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    if (ImGui::SmallButton((label + "##status_chip").c_str())) filter[i] = !filter[i];
    ImGui::PopStyleColor();
  }
  ImGui::PopStyleVar(2);
}

// The order of the steps matters: the list can raise a delete or cancel question, and the windows
// at the end draw it in the same frame. Requests share one slot in `out`, so the last one set in a
// frame wins.
void draw_campaigns_mode(ui::Context& ctx, MissionsViewState& state, board::BoardTab& board,
                         const CampaignActivity& activity, std::span<const RouteChoice> route_choices,
                         MissionsViewOutput& out) {
  perf::PerfScope scope("board.campaign_sidebar");
  const float pulse = campaign_pulse(ctx.time());
  // 1-2. The live missions.
  const std::vector<SwarmRow> live = live_mission_rows(board, activity);
  if (!live.empty()) {
    std::optional<std::string> focus;
    // The factor runs from 0.4 to 1, so the frame dims but never vanishes; at a pulse of 0.5 it is
    // 0.7.
    view_frame(ui::scale_color(kViewCyan, 0.4f + 0.6f * pulse), std::nullopt, 8, 6, widget_radius(),
               [&] { draw_live_swarm(ctx, live, kViewCyan, pulse, focus); });
    if (focus) {
      // Focusing a live mission selects it, queues its card for focus and drops a requested fit,
      // all in one step.
      board.selected_mission = *focus;
      board.pending_card_focus = *focus;
      board.fit_requested = false;
    }
    request_animation_repaint(ctx, "campaign.live");
    out.animating = true;
    ImGui::Dummy(ImVec2(0, 6));
  }
  // 3. The heading.
  ImGui::TextUnformatted((ui::icon_text(ui::Icon::Broadcast) + "  Campaigns").c_str());
  {
    const char* plan = "+  Plan a campaign";
    const float w = ImGui::CalcTextSize(plan).x + ImGui::GetStyle().FramePadding.x * 2;
    // Places the button its own width in from the right edge. In a narrow panel the maximum keeps
    // it from starting left of the line's beginning.
    ImGui::SameLine(std::max(ImGui::GetCursorPosX(), ImGui::GetContentRegionMax().x - w));
    if (draw_plan_campaign_button(ctx)) state.new_campaign.open = true;
  }
  // Tests the board's campaigns, not the filtered rows. When the filters hide everything, the
  // search field and the chips stay on screen and can be changed back.
  if (board.campaigns.empty()) {
    // 5. The empty state.
    ImGui::Dummy(ImVec2(0, 12));
    weak_text(ui::icon_text(ui::Icon::Flag));
    ImGui::TextUnformatted("No campaigns yet");
    weak_text("Plan one to run a multi-mission goal end to end.");
  } else {
    // 4.1-4.6. Search, chips, counts.
    ImGui::Dummy(ImVec2(0, 3));
    ImGui::SetNextItemWidth(-1);
    ImGui::InputTextWithHint("##campaign_search", "Search campaigns...", &state.campaign_search);
    draw_status_chips(state.campaign_filter);
    std::vector<CampaignRow> all = campaign_rows(board, activity);
    // The total and the shipping flag must be taken here, because `all` is moved away below. Both
    // cover the hidden rows too, so a filtered-out shipping campaign still keeps the view
    // animating.
    const std::size_t total = all.size();
    const bool shipping = std::any_of(all.begin(), all.end(), [&](const CampaignRow& r) {
      return campaign_is_shipping(r, activity.shipping);
    });
    const std::vector<CampaignRow> rows =
        shown_campaign_rows(std::move(all), state.campaign_filter, state.campaign_search);
    draw_campaigns_section_header(ctx, rows.size(), total);
    weak_text("Prioritized by live, blocked, runnable, then review; history is opt-in.");
    // 4.7. The leftover worktrees.
    if (!board.campaign_worktrees.empty()) {
      ImGui::Dummy(ImVec2(0, 6));
      view_frame(kOrphanStroke, std::nullopt, 8, 6, widget_radius(), [&] {
        if (auto removed = draw_leftover_worktrees(ctx, kOrphanHeaderColor, board)) out.remove_worktree = *removed;
      });
      ImGui::Dummy(ImVec2(0, 4));
    }
    // 4.8. The list.
    CampaignListInput input;
    input.shipping_ids = activity.shipping;
    input.aborting_ids = activity.aborting;
    input.pulse = pulse;
    for (const board::CampaignWorktree& wt : board.campaign_worktrees) input.worktree_paths.push_back(wt.path.string());
    // The agent worktrees' branches are "halvicor/{worktree name}": an
    // integration worktree's branch ends in "/campaign-{id}" like its path.
    for (const std::string& branch : board.agent_branches) input.worktree_paths.push_back(branch);
    input.route_choices = route_choices;
    // New in each frame, so it holds only what the user did in this one. What has to outlast the
    // frame is copied to `state` below.
    CampaignListState list;
    ImGui::BeginChild("campaign_list_scroll", ImVec2(0, 0), false);
    draw_campaign_list(ctx, rows, input, list, ImGui::GetContentRegionAvail().x);
    ImGui::EndChild();
    if (list.focus_campaign) out.focus_campaign = list.focus_campaign;
    if (list.request) out.request = list.request;
    // Kept in the state because the question window stays open over many frames. The copy happens
    // only when the list raised a question; an unconditional one would close an open window on the
    // next frame.
    if (list.pending_delete) state.pending_delete = list.pending_delete;
    if (list.pending_cancel) state.pending_cancel = list.pending_cancel;
    out.writes = std::move(list.writes);
    // 4.9. Animation while something moves.
    if (shipping || list.any_driving) {
      request_animation_repaint(ctx, "campaign.pulse");
      out.animating = true;
    }
  }
  // 4.10-11. The windows.
  if (auto compose = draw_new_campaign_window(ctx, state.new_campaign)) out.request = compose;
  if (auto confirmed = draw_delete_campaign_window(ctx, state.pending_delete)) out.request = confirmed;
  if (auto confirmed = draw_cancel_campaign_window(ctx, state.pending_cancel)) out.request = confirmed;
}

void draw_missions_mode(ui::Context& ctx, MissionsViewState& state, board::BoardTab& board,
                        const std::filesystem::path& workspace, const AgentAvatars* avatars, MissionsViewOutput& out) {
  // Until the flag's first read answered the chip shows paused and waits.
  const std::optional<bool> known = state.autonomy.paused(workspace, ctx.time());
  const bool paused = known.value_or(true);
  // Blocks the chip while the flag is unknown. BeginDisabled is called in either case, so it pairs
  // with EndDisabled whatever the flag is.
  ImGui::BeginDisabled(!known.has_value());
  const bool clicked = draw_autonomy_status_chip(ctx, paused);
  ImGui::EndDisabled();
  // The read answers through a future: frames look again until it has.
  if (state.autonomy.reading()) ctx.request_repaint_after(std::chrono::milliseconds(50), "autonomy read");
  // Sends true for a click on the paused chip and false for one on the running chip. The test of
  // `known` keeps the assumed paused state from being sent as if it had been read.
  if (clicked && known) out.autonomy_switch = paused;
  ImGui::Separator();
  ImGui::SetNextItemWidth(-1);
  ImGui::InputTextWithHint("##mission_search", "Search missions\u2026", &board.search);
  draw_missions_section_header(ctx, board);
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::TextWrapped("%s", "Showing active work by default. Turn on Done/Aborted when you need the archive.");
  ImGui::PopStyleColor();
  draw_column_filter_chips(ctx, board.column_filter, board.show_archived);
  const std::size_t completed = completed_mission_count(board);
  if (completed > 0) {
    if (ImGui::SmallButton(clean_up_label(completed).c_str())) out.action = board::action::ArchiveFinished{};
    widgets::tooltip_while(ctx, "clean_up", ImGui::IsItemHovered(),
                           "Archive all Done + Aborted missions off the board. They're kept and restorable from the "
                           "Archived filter \u2014 never deleted.");
  }
  ImGui::Separator();
  // Size 0, 0 takes the room that is left, so only the list scrolls while the search field and the
  // chips stay in place.
  ImGui::BeginChild("mission_list_scroll", ImVec2(0, 0), false);
  const MissionListOutput list = draw_mission_list(ctx, board, board::search_query(board.search), avatars);
  ImGui::EndChild();
  // Locating selects the mission and queues its card for focus; opening selects it and raises
  // detail_open, which draw_mission_detail_window reads.
  if (list.locate) {
    board.selected_mission = *list.locate;
    board.pending_card_focus = *list.locate;
  }
  if (list.open) {
    board.selected_mission = *list.open;
    board.detail_open = true;
  }
  // Copied only when set, so that an idle list does not erase a clean-up click from the same
  // frame.
  if (list.action) out.action = list.action;
}

}  // namespace

MissionsViewOutput draw_missions_view(ui::Context& ctx, MissionsViewState& state,
                                      const std::optional<std::filesystem::path>& workspace, board::BoardTab* board,
                                      const CampaignActivity& activity, std::span<const RouteChoice> route_choices,
                                      const AgentAvatars* avatars) {
  MissionsViewOutput out;
  // Both are needed, as the modes below take references to the board and the workspace. The
  // returned output then asks for nothing.
  if (!workspace || board == nullptr) {
    ImGui::TextUnformatted("No folder open.");
    return out;
  }
  const std::size_t review = state.review_count_hidden ? 0 : board->ready_for_review_count();
  // Drawn before the section is tested, so a switch made here shows its new mode in the same
  // frame.
  const ui::Rect tab = draw_board_section_switch(ctx, state.section, review);
  draw_mode_underline(tab);
  ImGui::Dummy(ImVec2(0, 4));
  if (state.section == BoardSection::Campaigns) {
    draw_campaigns_mode(ctx, state, *board, activity, route_choices, out);
  } else {
    draw_missions_mode(ctx, state, *board, *workspace, avatars, out);
  }
  return out;
}

namespace {

// Draws one question for both windows; `deleting` picks the texts, the buttons and the kind of
// request. `pending` is both the subject and the open flag: while it holds a campaign the window
// is drawn each frame, and answering or closing empties it.
std::optional<CampaignCardRequest> question_window(ui::Context& ctx, std::string_view id, std::string_view title,
                                                   std::optional<CampaignQuestion>& pending, bool deleting) {
  if (!pending) return std::nullopt;
  bool open = true;
  bool confirmed = false;
  bool dismissed = false;
  ui::FloatingWindowOptions options;
  // Default, minimum and maximum are equal, which fixes the width at 420 points.
  options.default_width = 420;
  options.min_width = 420;
  options.max_width = 420;
  ui::floating_window(ctx, id, title, open, options, [&] {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 6));
    if (deleting) {
      draw_delete_campaign_header(ctx, kViewDanger);
      view_frame(ui::scale_color(kViewAmber, 0.55f), ui::Color32::from_packed(ImGui::GetColorU32(ImGuiCol_FrameBg)), 10,
                 8, 7, [&] {
                   colored_text(kViewAmber, ui::icon_text(ui::Icon::Trash));
                   ImGui::SameLine();
                   // The group keeps both lines of text together to the right of the icon; without
                   // it the second line would start below the icon.
                   ImGui::BeginGroup();
                   ImGui::TextUnformatted(("Campaign selected for deletion: " + shown(board::truncate_with_dots(pending->title, 60))).c_str());
                   weak_text("This cannot be undone; its missions leave the board too.");
                   ImGui::EndGroup();
                 });
      ImGui::Separator();
      confirmed = draw_delete_campaign_buttons(ctx, kViewDanger, dismissed);
    } else {
      draw_cancel_campaign_header(ctx, kViewDanger);
      ImGui::TextUnformatted(shown(board::truncate_with_dots(pending->title, 60)).c_str());
      ImGui::Separator();
      confirmed = draw_cancel_campaign_buttons(ctx, kViewDanger, dismissed);
    }
    ImGui::PopStyleVar();
  });
  std::optional<CampaignCardRequest> request;
  if (confirmed) {
    // The request must be built before the reset, since it reads the campaign's id from `pending`.
    // A confirmation is tested first, so it counts even if the window closes in the same frame.
    request = CampaignCardRequest{deleting ? CampaignRequestKind::Delete : CampaignRequestKind::Cancel, pending->id};
    pending.reset();
  } else if (!open || dismissed) {
    // Closed without confirming: the campaign stays, and the next question
    // opens at the default place.
    ctx.memory().remove(ui::modal_pos_key(id));
    pending.reset();
  }
  return request;
}

}  // namespace

std::optional<CampaignCardRequest> draw_delete_campaign_window(ui::Context& ctx,
                                                               std::optional<CampaignQuestion>& pending) {
  return question_window(ctx, "delete_campaign_modal", "Delete campaign", pending, true);
}

std::optional<CampaignCardRequest> draw_cancel_campaign_window(ui::Context& ctx,
                                                               std::optional<CampaignQuestion>& pending) {
  return question_window(ctx, "cancel_campaign_modal", "Cancel campaign", pending, false);
}

std::optional<board::BoardAction> draw_mission_detail_window(ui::Context& ctx, board::BoardTab& board,
                                                             std::span<const RouteChoice> route_choices,
                                                             bool& shown_on_board) {
  // Cleared on every call, so a true from an earlier frame cannot linger through the early
  // returns.
  shown_on_board = false;
  if (!board.detail_open) return std::nullopt;
  // No selection gives the end iterator, the same as an id that is not found, so one test covers
  // both.
  const auto it = board.selected_mission
                      ? std::find_if(board.missions.begin(), board.missions.end(),
                                     [&](const board::Quest& q) { return q.id == *board.selected_mission; })
                      : board.missions.end();
  if (it == board.missions.end()) {
    // A mission asked open before the board's rebuild answered is drawn once
    // the model holds it; one the rebuilt model lacks closes its window.
    if (!board.busy()) board.detail_open = false;
    return std::nullopt;
  }
  // A copy: the action may rebuild the model.
  const board::Quest mission = *it;
  const board::BoardColumn column = board.column_of(mission);
  std::optional<board::BoardAction> action;
  ui::FloatingWindowOptions options;
  options.default_width = 440;
  options.min_width = 360;
  options.max_height = 600;
  options.resizable = true;
  bool open = true;
  ui::floating_window(ctx, "mission_detail_modal", "Mission / " + std::string(column_label(column)), open, options,
                      [&] {
                        // The card scrolls inside the window, which stays within 600
                        // points and within a low screen.
                        const float screen_h = ImGui::GetIO().DisplaySize.y;
                        // Leaves 120 points of the screen for the rest and stays between 120 and
                        // 540. A screen of 1080 gives 540, one of 500 gives 380, and one of 200
                        // gives 120, not 80.
                        const float body_h = std::max(120.0f, std::min(540.0f, screen_h - 120.0f));
                        ImGui::BeginChild("mission_detail_scroll", ImVec2(0, body_h), false);
                        ImGui::PushTextWrapPos(0);
                        draw_mission_details(ctx, mission, column, board, route_choices, action);
                        ImGui::PopTextWrapPos();
                        ImGui::EndChild();
                      });
  // Closing clears only the flag; the mission stays selected on the board.
  if (!open) board.detail_open = false;
  // Showing a mission on the board changes only the board passed in, so it is carried out here and
  // not returned. The caller learns of it through shown_on_board, and other actions go back as
  // they are.
  if (action && std::holds_alternative<board::action::ShowOnBoard>(*action)) {
    show_on_board(board, std::get<board::action::ShowOnBoard>(*action).mission_id);
    shown_on_board = true;
    return std::nullopt;
  }
  return action;
}

}  // namespace vessarin::board_tab
