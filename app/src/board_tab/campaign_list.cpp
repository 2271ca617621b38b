/*
 * Draws the campaign cards under group headings, the delete and cancel questions, and the form
 * that plans a new campaign. A card takes its group, buttons and height from its row; a click
 * changes nothing in the campaign itself but leaves a request, a write or a pending question in
 * CampaignListState for the caller. Cancel and Delete only set a question, the other buttons set a
 * request at once. The height estimate uses the same action list and labels as the drawing, so a
 * change to a card's layout has to be made in both.
 */
#include "board_tab/campaign_list.hpp"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "board/board_text.hpp"
#include "board_tab/blueprint_canvas.hpp"
#include "board_tab/board_look.hpp"
#include "brain/missions/campaign_scheduling.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/modal_chrome.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::board_tab {

namespace {

using board::CampaignState;

// Cyan, orange, green and the cancel red have the same values as kCyan, kAmber, kGreen and kRed in
// board_look.hpp. kCardAmber and kCardRed are different shades from kAmber and kRed, so they
// cannot be swapped for them.
constexpr ui::Color32 kCardCyan = ui::Color32::rgb(90, 209, 230);
constexpr ui::Color32 kCardOrange = ui::Color32::rgb(255, 180, 84);
constexpr ui::Color32 kCardViolet = ui::Color32::rgb(157, 140, 255);
constexpr ui::Color32 kCardGreen = ui::Color32::rgb(57, 217, 138);
constexpr ui::Color32 kCardRed = ui::Color32::rgb(208, 87, 87);
constexpr ui::Color32 kCardAmber = ui::Color32::rgb(216, 162, 0);
constexpr ui::Color32 kCancelRed = ui::Color32::rgb(255, 107, 107);

bool is_blank(std::string_view s) { return text::trim(s).empty(); }

// Comparisons by rank rest on the order in which CampaignState declares its values. Moving a value
// across ReadyForReview changes both the grouping and which campaigns can start.
int status_rank(CampaignState s) { return static_cast<int>(s); }

// The wide label the height estimate measures (its characters).
std::string wide_label(CampaignAction action, bool merges, bool shipping) {
  return campaign_action_label(action, false, merges, shipping);
}

// The box is painted through the draw list, which does not move the cursor. The Dummy at the end
// reserves the same area, so a following SameLine places the next pill beside it. The 12 and 4
// added to the size are the text's margins, 6 at each side and 2 above and below.
void campaign_pill(std::string_view text, ui::Color32 color) {
  ImGui::PushFont(widgets::small_font(false));
  const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 end(at.x + size.x + 12, at.y + size.y + 4);
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->AddRectFilled(at, end, ui::scale_color(color, 0.10f).packed(), 5);
  draw->AddRect(at, end, ui::scale_color(color, 0.35f).packed(), 5);
  draw->AddText(ImVec2(at.x + 6, at.y + 2), color.packed(), text.data(), text.data() + text.size());
  ImGui::Dummy(ImVec2(end.x - at.x, end.y - at.y));
  ImGui::PopFont();
}

// Counts characters by skipping UTF-8 continuation bytes, those of the form 10xxxxxx. "Shipping"
// with the one-character ellipsis is 11 bytes but counts as 9.
std::size_t utf8_length(std::string_view s) {
  std::size_t n = 0;
  for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

}  // namespace

// The first matching rule wins: driving before review, then blocked or paused, then the status
// alone. A running campaign with one blocked mission is group 1 when idle but group 0 while
// driven, and a finished one that still counts a blocked mission is group 1, not 4. The result
// indexes the headings and colours below, so the three must keep the same order.
std::size_t campaign_group(const CampaignRow& row) {
  const CampaignState s = row.campaign.status;
  if (row.driving && status_rank(s) < status_rank(CampaignState::ReadyForReview)) return 0;
  if (row.blocked != 0 || s == CampaignState::Paused) return 1;
  // Paused has returned above already; its case here keeps the switch complete over the states.
  switch (s) {
    case CampaignState::Planning:
    case CampaignState::Running: return 2;
    case CampaignState::ReadyForReview: return 3;
    case CampaignState::Promoting: return 0;
    case CampaignState::Done: return 4;
    case CampaignState::Aborted: return 5;
    case CampaignState::Paused: return 1;
  }
  return 2;
}

std::string_view campaign_group_header(std::size_t group) {
  static constexpr std::string_view kHeaders[] = {"Driving now",      "Needs attention",   "Ready to run",
                                                  "Ready for review", "Completed history", "Abandoned"};
  // A number past the last group is clamped to it, so 7 gives "Abandoned" instead of reading
  // beyond the table.
  return kHeaders[std::min<std::size_t>(group, 5)];
}

ui::Color32 campaign_group_color(std::size_t group) {
  static constexpr ui::Color32 kColors[] = {kCardCyan, kCardOrange, kCardCyan, kCardViolet, kCardGreen, kCardRed};
  return kColors[std::min<std::size_t>(group, 5)];
}

// Either sign is enough: the id in the caller's set, or the stored status Promoting. The card so
// shows shipping even while only one of the two says it.
bool campaign_is_shipping(const CampaignRow& row, const std::set<std::string, std::less<>>& shipping_ids) {
  return shipping_ids.contains(row.campaign.id) || row.campaign.status == CampaignState::Promoting;
}

// Needs a status before ReadyForReview and a mission left to do. With 0 of 0 missions the second
// test is false, so an empty campaign is not offered Start.
bool campaign_can_start(const CampaignRow& row) {
  return status_rank(row.campaign.status) < status_rank(CampaignState::ReadyForReview) && row.done < row.total;
}

// The buttons come out in the order they are drawn. A paused, idle campaign at 2 of 5 without a
// report gives Cancel, Resume, Delete; the same one while driven gives Cancel alone. One ready for
// review gives Launch, Finish, Delete.
std::vector<CampaignAction> campaign_actions(const CampaignRow& row) {
  std::vector<CampaignAction> out;
  const CampaignState s = row.campaign.status;
  if (row.campaign.report_artifact) out.push_back(CampaignAction::ViewReport);
  if (s == CampaignState::ReadyForReview || s == CampaignState::Promoting) {
    out.push_back(CampaignAction::Launch);
    out.push_back(CampaignAction::Finish);
  }
  if (s == CampaignState::Planning || s == CampaignState::Running || s == CampaignState::Paused) {
    out.push_back(CampaignAction::Cancel);
    // Leaving here keeps Delete away from a campaign that is being driven; it has to be cancelled
    // or come to rest first.
    if (row.driving) return out;
  }
  if (!row.driving && campaign_can_start(row)) {
    out.push_back(s == CampaignState::Paused ? CampaignAction::Resume : CampaignAction::Start);
  }
  out.push_back(CampaignAction::Delete);
  return out;
}

// Compact labels keep only the glyph, except "View report", which has none and stays in words.
// While shipping, the word of Finish changes but its glyph still tells merge from commit.
std::string campaign_action_label(CampaignAction action, bool compact, bool merges, bool shipping) {
  const auto pick = [compact](char32_t glyph, std::string_view word) {
    return compact ? widgets::glyph_text(glyph) : widgets::glyph_label(glyph, word);
  };
  switch (action) {
    case CampaignAction::ViewReport: return "View report";
    case CampaignAction::Launch: return pick(ui::code_point(ui::Icon::Play), "Launch");
    case CampaignAction::Finish: {
      const char32_t glyph = merges ? ui::code_point(ui::Icon::GitMerge) : ui::code_point(ui::Icon::GitCommit);
      if (shipping) return pick(glyph, "Shipping\u2026");
      return pick(glyph, merges ? "Merge to main" : "Commit / finalize");
    }
    case CampaignAction::Cancel: return pick(ui::code_point(ui::Icon::X), "Cancel");
    case CampaignAction::Start: return pick(ui::code_point(ui::Icon::Play), "Start");
    case CampaignAction::Resume: return pick(ui::code_point(ui::Icon::Play), "Resume");
    case CampaignAction::Delete: return pick(ui::code_point(ui::Icon::Trash), "Delete");
  }
  return {};
}

std::string_view campaign_action_tooltip(CampaignAction action, bool merges, bool shipping) {
  switch (action) {
    case CampaignAction::ViewReport: return "Open the campaign's report in the editor.";
    case CampaignAction::Launch: return "Ask the AI to launch the project so you can test before promoting.";
    case CampaignAction::Finish:
      if (shipping) {
        return "Fmt + check is running. The campaign closes when it finishes \u2014 watch chat for the result.";
      }
      return merges ? "Run the final Grade gate (can take a few minutes), merge into main, clean up, and close it. "
                      "Progress shows on this card and in chat."
                    : "Run the final Grade gate (can take a few minutes), commit/finalize on local main, and close "
                      "it. Progress shows on this card and in chat.";
    case CampaignAction::Cancel:
      return "Abort this campaign \u2014 stops the Conductor, force-removes its integration worktree/branch, and "
             "leaves missions on the board.";
    case CampaignAction::Start: return "Start running this campaign.";
    case CampaignAction::Resume: return "Resume running this campaign.";
    case CampaignAction::Delete: return "Permanently remove this campaign and its missions from the board.";
  }
  return {};
}

// Adds up fixed heights for the parts the card will show, without laying anything out, so that a
// card out of view can be skipped. With no goal, no model route, no shipping and one line of
// buttons it is 61 + 47 + 22 + 28 + 7 = 165; shipping adds 36 and a goal 19. The drawn card is
// padded up to this value, so an estimate that is too small makes the list shift when a card
// scrolls into view.
float campaign_card_height_estimate(const CampaignRow& row, bool shipping, bool merges, float inner_width) {
  float h = shipping ? 97 : 61;
  if (!is_blank(row.campaign.goal)) h += 19;
  h += 47;
  if (row.campaign.model_route && !is_blank(*row.campaign.model_route)) h += 22;
  h += 22;
  const bool compact = inner_width < kCompactCardWidth;
  std::size_t lines = 1;
  float x = 0;
  bool first = true;
  for (const CampaignAction a : campaign_actions(row)) {
    // A wide button is guessed at 7.6 per character, at least 28, plus 22 around it: "View report"
    // has 11 characters and gets 83.6 + 22 = 105.6. The 22 belongs to the wide case only; a
    // compact button is 38 in all.
    const float w = compact ? 38.0f
                            : std::max(28.0f, 7.6f * static_cast<float>(utf8_length(wide_label(a, merges, shipping)))) + 22;
    // Wraps by the same rule as the drawn buttons, with a gap of 5. Three compact buttons need 38
    // + 5 + 38 + 5 + 38 = 124, so an inner width of 120 puts the third on a second line.
    if (!first && x + 5 + w > inner_width) {
      ++lines;
      x = w;
    } else {
      x += (first ? 0 : 5) + w;
    }
    first = false;
  }
  h += 28.0f * static_cast<float>(lines);
  return h + 7;
}

bool has_integration_worktree(std::string_view campaign_id, const std::vector<std::string>& paths) {
  // The leading slash makes the whole last path component match: for the id "7" a path ending in
  // "/campaign-7" counts and one ending in "/campaign-17" does not.
  const std::string suffix = "/campaign-" + std::string(campaign_id);
  return std::any_of(paths.begin(), paths.end(), [&](const std::string& p) { return p.ends_with(suffix); });
}

// Turns a width into a character limit by an average character width, without measuring the text.
// A width of 100 at 6.5 per character gives 15. A negative width counts as 0 and yields the floor,
// and the cap of a million keeps the conversion to an integer in range.
std::string cut_for_width(std::string_view text, float width, float per_char, std::size_t floor) {
  const float n = std::floor(std::max(0.0f, width) / per_char);
  const std::size_t limit = std::max<std::size_t>(floor, static_cast<std::size_t>(std::min(n, 1.0e6f)));
  return board::truncate_with_dots(text, limit);
}

namespace {

void draw_campaign_card(ui::Context& ctx, const CampaignRow& row, const CampaignListInput& input,
                        CampaignListState& state, float card_width) {
  const board::Campaign& c = row.campaign;
  const float w = std::max(0.0f, card_width - 16);
  const bool shipping = campaign_is_shipping(row, input.shipping_ids);
  const StatusBadge badge = campaign_status_badge(c.status, row.driving);
  const bool worktree = has_integration_worktree(c.id, input.worktree_paths);
  // A stored approach decides; without one, an existing integration worktree is taken to mean
  // isolated.
  const bool isolated = c.approach ? *c.approach == brain::campaign::CampaignApproach::Isolated : worktree;
  // Stands before the visibility test, so campaigns scrolled out of view are reported too. It is
  // added again on each draw until the approach is stored; BoardFeature::carry_out remembers the
  // ids and starts one job for each.
  if (!c.approach) {
    state.writes.push_back(CampaignWrite{CampaignWrite::Kind::Approach, c.id, std::nullopt, worktree});
  }
  const brain::missions::FinishLabel finish = brain::missions::campaign_finish_label(c.id, isolated, worktree);
  const float estimate = campaign_card_height_estimate(row, shipping, finish.merges, w);

  const ImVec2 top = ImGui::GetCursorScreenPos();
  // A card out of view is passed over at its estimated height.
  if (!ImGui::IsRectVisible(ImVec2(card_width, estimate))) {
    ImGui::Dummy(ImVec2(card_width, estimate));
    return;
  }
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // The card's height is known only after its content, yet its background must lie underneath. The
  // content therefore goes to channel 1, the frame later to channel 0, and the merge puts them in
  // order. The early return above comes before the split, so no split is left open.
  draw->ChannelsSplit(2);
  draw->ChannelsSetCurrent(1);
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(card_width, 6));
  ImGui::Indent(8);
  // Set after the indent, as the wrap position is counted from the cursor and would otherwise lie
  // 8 too far left.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + w);

  // 1. The title line and its counter.
  {
    const std::string counter = std::to_string(row.done) + "/" + std::to_string(row.total);
    ImGui::PushFont(widgets::small_font(false));
    const float counter_w = ImGui::CalcTextSize(counter.c_str()).x + 10;
    ImGui::PopFont();
    const std::string title = cut_for_width(shown(c.title), w - counter_w - 8, 7, 4);
    const ImVec2 line_at = ImGui::GetCursorScreenPos();
    // Reserves the whole line as one item, so hovering and clicking work on its full width. The
    // title and counter are then painted over it without moving the cursor.
    ImGui::Dummy(ImVec2(w, 22));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) draw->AddRectFilled(line_at, ImVec2(line_at.x + w, line_at.y + 22), ui::scale_color(badge.color, 0.12f).packed(), 4);
    const float ty = line_at.y + (22 - ImGui::GetTextLineHeight()) / 2;
    draw->AddText(ImVec2(line_at.x, ty), ImGui::GetColorU32(ImGuiCol_Text), title.c_str());
    ImFont* font = ImGui::GetFont();
    const ImVec2 cs = font->CalcTextSizeA(12, FLT_MAX, 0, counter.c_str());
    // Right-aligns the counter's box and centres it in the line of 22: text 12 high makes a box of
    // 16 with 3 above and below.
    const ImVec2 cmin(line_at.x + w - cs.x - 10, line_at.y + (22 - cs.y - 4) / 2);
    draw->AddRect(cmin, ImVec2(cmin.x + cs.x + 10, cmin.y + cs.y + 4), badge.color.packed(), 4);
    draw->AddText(font, 12, ImVec2(cmin.x + 5, cmin.y + 2), badge.color.packed(), counter.c_str());
    widgets::tooltip_while(ctx, "campaign_title", hovered, "Show this campaign's missions on the board");
    if (hovered && ImGui::IsMouseClicked(0)) state.focus_campaign = c.id;
  }
  // 2. The pills.
  campaign_pill(badge.label, badge.color);
  if (shipping) {
    ImGui::SameLine(0, 4);
    campaign_pill("shipping", kCardAmber);
  }
  if (row.driving && (c.status == CampaignState::Planning || c.status == CampaignState::Running ||
                      c.status == CampaignState::Paused)) {
    ImGui::SameLine(0, 4);
    campaign_pill("driving now", kCardCyan);
  }
  if (row.blocked != 0) {
    ImGui::SameLine(0, 4);
    campaign_pill(std::to_string(row.blocked) + " blocked", kCardOrange);
  }
  // 3. The shipping line.
  if (shipping) {
    ImGui::PushStyleColor(ImGuiCol_Text, kCardAmber.to_float());
    ImGui::TextWrapped("%s", "Shipping \u2014 fmt + check. Stay on this card until it finishes.");
    ImGui::PopStyleColor();
  }
  // 4. The goal.
  if (!is_blank(c.goal)) weak_text(cut_for_width(shown(text::trim(c.goal)), w, 6.5f, 8));
  // 5. The default model route.
  weak_text("Default model");
  ImGui::SameLine();
  // An empty result means nothing was picked this frame, which differs from a pick whose value
  // clears the route. The campaign's id in the key keeps the pickers of several cards apart.
  if (auto change = route_picker(ctx, "campaign_model_route" + c.id, c.model_route, "Inherit assigned agent / app",
                                 input.route_choices)) {
    state.writes.push_back(CampaignWrite{CampaignWrite::Kind::ModelRoute, c.id, change->value, false});
  }
  if (c.model_route && !is_blank(*c.model_route)) {
    if (ImGui::SmallButton("Reset##campaign_route")) {
      state.writes.push_back(CampaignWrite{CampaignWrite::Kind::ModelRoute, c.id, std::nullopt, false});
    }
    widgets::tooltip_while(ctx, "campaign_route_reset", ImGui::IsItemHovered(),
                           "Clear the campaign default so missions inherit the assigned agent, then the app.");
  }
  // 6. The integration line.
  weak_text(worktree ? "bytes on: campaign-" + c.id : std::string("bytes on: main"));
  ImGui::SameLine();
  // The label tells the approach, the colour whether it is in place: an isolated campaign whose
  // worktree does not exist is still called isolated, but in grey.
  campaign_pill(isolated ? "isolated" : "serial",
                isolated && worktree ? kCardCyan : ui::Color32::from_packed(ImGui::GetColorU32(ImGuiCol_TextDisabled)));
  // 7. The actions.
  const bool compact = w < kCompactCardWidth;
  float x = 0;
  bool first = true;
  for (const CampaignAction a : campaign_actions(row)) {
    const std::string label = campaign_action_label(a, compact, finish.merges, shipping);
    const float bw = ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
    if (!first) {
      // Real text widths are used here, where the estimate guesses. With w at 250 and buttons of
      // 100, 100 and 60, the first two take 205 and the third would reach 270, so it starts a new
      // line and x becomes 60.
      if (x + 5 + bw <= w) {
        ImGui::SameLine(0, 5);
        x += 5 + bw;
      } else {
        x = bw;
      }
    } else {
      x = bw;
    }
    first = false;
    ImGui::PushID(static_cast<int>(a));
    const bool disabled = (a == CampaignAction::Finish && shipping) ||
                          (a == CampaignAction::Cancel && input.aborting_ids.contains(c.id));
    // Counts the pushed colours, since only some buttons push one; the pop below must take back
    // exactly that many.
    int colours = 0;
    if (a == CampaignAction::Start || a == CampaignAction::Resume) {
      ImGui::PushStyleColor(ImGuiCol_Text, badge.color.to_float());
      colours = 1;
    } else if (a == CampaignAction::Cancel) {
      ImGui::PushStyleColor(ImGuiCol_Text, kCancelRed.to_float());
      colours = 1;
    }
    ImGui::BeginDisabled(disabled);
    const bool clicked = ImGui::Button(label.c_str());
    ImGui::EndDisabled();
    ImGui::PopStyleColor(colours);
    // A disabled item does not normally count as hovered. The flag lets the tooltip of a disabled
    // Finish still explain that shipping is running.
    widgets::tooltip_while(ctx, "campaign_action", ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled),
                           campaign_action_tooltip(a, finish.merges, shipping));
    ImGui::PopID();
    if (!clicked) continue;
    switch (a) {
      case CampaignAction::ViewReport:
        // The payload is the report's artifact, while the other requests carry the campaign's id.
        // The button is offered only when there is a report, so the empty fallback is not expected
        // to be used.
        state.request = CampaignCardRequest{CampaignRequestKind::OpenReport, c.report_artifact.value_or("")};
        break;
      case CampaignAction::Launch: state.request = CampaignCardRequest{CampaignRequestKind::LaunchTest, c.id}; break;
      case CampaignAction::Finish: state.request = CampaignCardRequest{CampaignRequestKind::Finish, c.id}; break;
      // Cancelling removes the integration worktree and branch, so it asks
      // first, like Delete.
      case CampaignAction::Cancel: state.pending_cancel = CampaignQuestion{c.id, c.title}; break;
      case CampaignAction::Start:
      case CampaignAction::Resume: state.request = CampaignCardRequest{CampaignRequestKind::Start, c.id}; break;
      case CampaignAction::Delete: state.pending_delete = CampaignQuestion{c.id, c.title}; break;
    }
  }
  ImGui::PopTextWrapPos();
  ImGui::Unindent(8);
  ImGui::Dummy(ImVec2(card_width, 6));
  ImGui::EndGroup();
  // The frame behind the content, as tall as the content or the estimate.
  const float bottom = std::max(ImGui::GetItemRectMax().y, top.y + estimate);
  // The filler starts one item spacing below the group, so that spacing is taken off its height.
  // Content ending at 150 with a bottom of 170 and a spacing of 4 needs 16, from 154 to 170.
  if (bottom > ImGui::GetItemRectMax().y) ImGui::Dummy(ImVec2(card_width, bottom - ImGui::GetItemRectMax().y - ImGui::GetStyle().ItemSpacing.y));
  draw->ChannelsSetCurrent(0);
  const ImVec2 br(top.x + card_width, bottom);
  draw->AddRectFilled(top, br, ImGui::GetColorU32(ImGuiCol_FrameBg), 6);
  if (row.driving) {
    // Driving takes precedence over blocked. The border never fades out entirely: a pulse of 0
    // leaves 0.4 of the colour and a pulse of 1 gives all of it.
    draw->AddRect(top, br, ui::scale_color(badge.color, input.pulse * 0.6f + 0.4f).packed(), 6, 0, 1.5f);
  } else if (row.blocked != 0) {
    draw->AddRect(top, br, IM_COL32(191, 135, 63, 191), 6, 0, 1.2f);
  } else {
    draw->AddRect(top, br, ImGui::GetColorU32(ImGuiCol_Border), 6, 0, 1.0f);
  }
  draw->ChannelsMerge();
}

}  // namespace

// Expects rows already sorted by group, as a heading is drawn at each change of group and unsorted
// rows would repeat headings. The last group lives in the state, so a second call with the same
// state continues under the heading already shown. A width of 312 gives cards of 300 with 284
// inside.
void draw_campaign_list(ui::Context& ctx, const std::vector<CampaignRow>& rows, const CampaignListInput& input,
                        CampaignListState& state, float width) {
  const float card_width = std::max(0.0f, width - 12);
  for (const CampaignRow& row : rows) {
    const std::size_t group = campaign_group(row);
    if (state.last_group != group) {
      if (state.last_group) ImGui::Dummy(ImVec2(0, 5));
      colored_text(campaign_group_color(group), campaign_group_header(group));
      state.last_group = group;
    }
    state.any_driving = state.any_driving || row.driving;
    // Puts the campaign's id into the widget ids, since the cards otherwise use the same labels,
    // such as "Reset##campaign_route".
    ImGui::PushID(row.campaign.id.c_str());
    draw_campaign_card(ctx, row, input, state, card_width);
    ImGui::PopID();
    ImGui::Dummy(ImVec2(0, 4));
  }
  if (rows.empty()) {
    ImGui::Dummy(ImVec2(0, 8));
    weak_text("No campaigns match these filters.");
  }
}

namespace {

// Paints its tinted box behind the text in the same way as a card, with the content in channel 1
// and the box in channel 0 once the height is known.
void question_header(ui::Color32 danger, std::string_view heading, std::string_view body) {
  ImDrawList* draw = ImGui::GetWindowDrawList();
  draw->ChannelsSplit(2);
  draw->ChannelsSetCurrent(1);
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  ImGui::BeginGroup();
  ImGui::Dummy(ImVec2(width, 6));
  ImGui::Indent(8);
  colored_text(danger, ui::icon_text(ui::Icon::WarningCircle));
  ImGui::SameLine();
  ImGui::BeginGroup();
  ImGui::PushFont(ui::font_for(ui::FontFamily::proportional(), 18));
  ImGui::TextUnformatted(heading.data(), heading.data() + heading.size());
  ImGui::PopFont();
  ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
  ImGui::PushTextWrapPos(ImGui::GetWindowContentRegionMax().x - 8);
  // The length is passed along because a string_view need not end in a null.
  ImGui::TextWrapped("%.*s", static_cast<int>(body.size()), body.data());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::EndGroup();
  ImGui::Unindent(8);
  ImGui::Dummy(ImVec2(width, 6));
  ImGui::EndGroup();
  draw->ChannelsSetCurrent(0);
  const ImVec2 br(top.x + width, ImGui::GetItemRectMax().y);
  draw->AddRectFilled(top, br, ui::scale_color(danger, 0.16f).packed(), 8);
  draw->AddRect(top, br, ui::scale_color(danger, 0.80f).packed(), 8, 0, 1);
  draw->ChannelsMerge();
}

// Returns true in the frame the confirm button is clicked. The dismissed flag is only ever set,
// never cleared, so the caller must start it as false. The given widths are minimums, and a longer
// label widens its button.
bool question_buttons(ui::Color32 danger, const std::string& confirm, float confirm_width, const char* dismiss,
                      bool& dismissed) {
  ImGui::PushStyleColor(ImGuiCol_Text, danger.to_float());
  const bool yes = ImGui::Button(confirm.c_str(), ImVec2(std::max(confirm_width, ImGui::CalcTextSize(confirm.c_str()).x + 16), 28));
  ImGui::PopStyleColor();
  ImGui::SameLine();
  if (ImGui::Button(dismiss, ImVec2(std::max(86.0f, ImGui::CalcTextSize(dismiss).x + 16), 28))) dismissed = true;
  return yes;
}

}  // namespace

void draw_delete_campaign_header(ui::Context& ctx, ui::Color32 danger) {
  (void)ctx;
  question_header(danger, "Delete this campaign?", "This removes the campaign and every mission in it.");
}

bool draw_delete_campaign_buttons(ui::Context& ctx, ui::Color32 danger, bool& cancel) {
  (void)ctx;
  return question_buttons(danger, ui::icon_label(ui::Icon::Trash, "Delete campaign"), 132, "Cancel", cancel);
}

void draw_cancel_campaign_header(ui::Context& ctx, ui::Color32 danger) {
  (void)ctx;
  question_header(danger, "Cancel this campaign?",
                  "Its missions stop and its campaign worktrees and branch are removed.");
}

bool draw_cancel_campaign_buttons(ui::Context& ctx, ui::Color32 danger, bool& keep) {
  (void)ctx;
  return question_buttons(danger, "Cancel campaign", 132, "Keep running", keep);
}

// A blank title drops out of the sentence: title " Fix " gives "Plan a campaign titled "Fix" for
// this goal: ", a blank one "Plan a campaign for this goal: ". The goal is trimmed but not
// checked, which the form does by disabling its button.
std::string new_campaign_prompt(std::string_view title, std::string_view goal) {
  const std::string_view t = text::trim(title);
  std::string out = "Plan a campaign";
  if (!t.empty()) out += " titled \"" + std::string(t) + "\"";
  out += " for this goal: " + std::string(text::trim(goal)) +
         ". Decompose it into missions with verification commands and dependencies, then call CampaignPlan to "
         "materialize it so I can run it from the board.";
  return out;
}

bool draw_plan_campaign_button(ui::Context& ctx) {
  const bool clicked = ImGui::SmallButton("+  Plan a campaign");
  widgets::tooltip_while(ctx, "plan_campaign", ImGui::IsItemHovered(),
                         "Describe a multi-mission goal; the agent decomposes and materializes it.");
  return clicked;
}

// Returns a request only in the frame "Plan it" is clicked, with the finished prompt as its
// payload. That button also empties both fields, while Cancel leaves the typed text in the state
// for the next opening.
std::optional<CampaignCardRequest> draw_new_campaign_window(ui::Context& ctx, NewCampaignState& state) {
  if (!state.open) return std::nullopt;
  std::optional<CampaignCardRequest> request;
  bool closed_by_choice = false;
  ui::FloatingWindowOptions options;
  options.default_width = 440;
  options.min_width = 440;
  options.max_width = 440;
  const ui::WidgetId place_key = ui::modal_pos_key(kNewCampaignWindowId);
  std::optional<ImVec2> place;
  ui::floating_window(ctx, kNewCampaignWindowId, "Plan a new campaign", state.open, options, [&] {
    // Copied by value while the window is open, because closing removes the stored entry and a
    // pointer to it could not be used afterwards.
    if (const ImVec2* at = ctx.memory().get<ImVec2>(place_key)) place = *at;
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::TextUnformatted("Title");
    ImGui::SetNextItemWidth(width);
    ImGui::InputTextWithHint("##new_campaign_title", "Optional \u2014 e.g. Harden the substrate", &state.title);
    ImGui::Dummy(ImVec2(0, 6));
    ImGui::TextUnformatted("Goal");
    ImGui::InputTextMultiline("##new_campaign_goal", &state.goal,
                              ImVec2(width, ImGui::GetTextLineHeight() * 4 + ImGui::GetStyle().FramePadding.y * 2));
    if (state.goal.empty()) {
      // The multi-line field has no hint of its own: drawn over it while empty.
      const ImVec2 at(ImGui::GetItemRectMin().x + ImGui::GetStyle().FramePadding.x,
                      ImGui::GetItemRectMin().y + ImGui::GetStyle().FramePadding.y);
      const char* hint =
          "Describe the multi-mission goal. The agent decomposes it into missions with verification commands and "
          "dependencies.";
      ImGui::GetWindowDrawList()->AddText(ImGui::GetFont(), ImGui::GetFontSize(), at,
                                          ImGui::GetColorU32(ImGuiCol_TextDisabled), hint, nullptr,
                                          width - ImGui::GetStyle().FramePadding.x * 2);
    }
    ImGui::Dummy(ImVec2(0, 8));
    weak_text("Materialized via CampaignPlan; run it from the bar when ready.");
    // A goal of spaces alone keeps the button disabled, although the hint above has already gone,
    // as that tests for a truly empty text.
    ImGui::BeginDisabled(is_blank(state.goal));
    if (ImGui::Button("Plan it")) {
      // The prompt has to be built before the fields are cleared below.
      request = CampaignCardRequest{CampaignRequestKind::ComposePrompt, new_campaign_prompt(state.title, state.goal)};
      state.title.clear();
      state.goal.clear();
      state.open = false;
      closed_by_choice = true;
    }
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("Cancel##new_campaign")) {
      state.open = false;
      closed_by_choice = true;
    }
  });
  // Plan it and Cancel keep the window's place for the next opening; the
  // close button forgets it (the floating window forgets it on any close).
  if (closed_by_choice && place) ctx.memory().insert(place_key, *place);
  return request;
}

}  // namespace vessarin::board_tab
