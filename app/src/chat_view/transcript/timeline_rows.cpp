/*
 * Draws the bodies of activity rows: thinking, replies, errors, single tool calls and groups of
 * calls. draw_timeline_row_body picks the drawing by row kind; single calls and group members
 * share one path, from draw_tool_node_header through draw_tool_call_body to draw_tool_line.
 * Whether a row is open, and how high a group's members were, lives in the context's memory under
 * widget ids, so the ids must stay the same from frame to frame. Clicks that concern the host
 * leave through ConversationSlots as a file link or a sign-in request. Frames behind content are
 * reserved as placeholders first and filled once the content's size is known.
 */
#include "chat_view/transcript/timeline_rows.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "chat_text/formats.hpp"
#include "chat_text/live_status.hpp"
#include "chat_text/run_footer.hpp"
#include "chat_text/text_helpers.hpp"
#include "chat_text/tool_actions.hpp"
#include "chat_text/tool_intent.hpp"
#include "chat_view/chrome_fx.hpp"
#include "chat_view/transcript/live_line.hpp"
#include "chat_view/transcript/message_row.hpp"
#include "chat_view/transcript/thinking_row.hpp"
#include "chat_view/transcript/timeline_rail.hpp"
#include "tool_cards/plain_result.hpp"
#include "tools/base/tool_table.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/ids.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"
#include "view_model/timeline_labels.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::agent_panel::transcript {

namespace {

using sessions::ProviderKind;
using sessions::ToolStatus;
using sessions::TranscriptTool;
using widgets::CardText;
using widgets::TextFit;
using vessarin::view_model::RowKind;

constexpr ui::Color32 kTlGreen = ui::Color32::rgb(63, 174, 90);
constexpr ui::Color32 kTlRed = ui::Color32::rgb(208, 87, 87);
// The clipper in tl_draw_progress_lines steps by this height and tl_progress_line fills exactly
// this much, so the two must change together or the lines drift away from the scroll position.
constexpr float kTlProgressRowHeight = 22;  // a progress row and the spacing under it
// Stands in until a member has been drawn once and draw_activity_group has stored its real height.
constexpr float kTlMemberHeightGuess = 34;  // an unmeasured closed member row
constexpr float kTlMemberOverscan = 40;
constexpr ui::Color32 kTlProgressBlue = ui::Color32::rgb(125, 170, 255);

CardText tl_small(ui::Color32 c, TextFit fit = TextFit::Extend, bool mono = false) {
  return {widgets::small_text_size(), mono ? ui::FontFamily::monospace() : ui::FontFamily::proportional(), c, fit};
}
CardText tl_body(ui::Color32 c, TextFit fit = TextFit::Extend) {
  return {ui::kProportionalSizes[0], ui::FontFamily::proportional(), c, fit};
}
float tl_avail() { return std::max(ImGui::GetContentRegionAvail().x, 1.0f); }
void tl_space(float h) { ImGui::Dummy(ImVec2(0, h)); }
// Turns a width that is NaN, infinite or below 1 into 1 and caps the rest at 100000, so the layout
// sums and the button sizes made from it stay finite and positive.
float tl_sane_width(float w) { return std::isfinite(w) && w >= 1 ? std::min(w, 100000.0f) : 1.0f; }
ui::Color32 tl_accent(const ui::Visuals& v) { return v.dark ? v.selection_stroke.color : v.selection_bg; }

bool tl_pointer_in(const ui::Rect& r) { return ImGui::IsMouseHoveringRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1)); }

// Reads the rectangle of the item submitted last, so it has to be called right after the item or
// EndGroup it is meant for.
ui::Rect tl_last_rect() {
  return ui::Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                  ImGui::GetItemRectMax().y};
}

// The open flag of a row under `id`, starting at `initial`.
bool& tl_open_flag(ui::Context& ctx, ui::WidgetId id, bool initial) { return ctx.memory().get_or_insert(id, initial); }

}  // namespace

ui::Color32 tool_line_color(ToolStatus status) {
  switch (status) {
    case ToolStatus::Running: return kLineRunning;
    case ToolStatus::Done: return kLineOk;
    case ToolStatus::Failed: break;
  }
  return kLineFailed;
}

// -- Delegations -------------------------------------------------------------

std::string_view agent_class_label(agent::roster::AgentClass cls) { return agent::roster::agent_class_word(cls); }

char32_t agent_class_icon(agent::roster::AgentClass cls) {
  using agent::roster::AgentClass;
  // The switch has no default, so a compiler that warns about unhandled enumerators points here
  // when a class is added. Scout shares the fallback return.
  switch (cls) {
    case AgentClass::Architect: return ui::code_point(ui::Icon::Compass);
    case AgentClass::Engineer: return ui::code_point(ui::Icon::Wrench);
    case AgentClass::Scribe: return ui::code_point(ui::Icon::Pencil);
    case AgentClass::Auditor: return ui::code_point(ui::Icon::MagnifyingGlass);
    case AgentClass::Scout: break;
  }
  return ui::code_point(ui::Icon::Binoculars);
}

bool agent_answers_to(const agent::roster::Agent& agent, std::string_view handle) {
  return chat_text::agent_answers_to(agent.id, agent.display_name, agent_class_label(agent.agent_class), handle);
}

// Takes the handle out of the call's summary and returns the first agent in roster order that
// answers to it; none when the summary holds no handle or nobody matches. The result borrows the
// agent from the roster and the portrait from the map, so it must not outlive either. An agent
// without a stats entry keeps the defaults of DelegateAgent.
std::optional<DelegateAgent> resolve_delegate_agent(std::string_view summary,
                                                    std::span<const agent::roster::Agent> roster,
                                                    const AgentStatsMap& stats, const PortraitMap& portraits) {
  const std::optional<std::string> handle = chat_text::delegate_handle(summary);
  if (!handle) return std::nullopt;
  for (const agent::roster::Agent& a : roster) {
    if (!agent_answers_to(a, *handle)) continue;
    DelegateAgent out;
    out.agent = &a;
    if (auto it = stats.find(a.id); it != stats.end()) {
      out.level = it->second.level;
      out.reliability = it->second.reliability;
    }
    // A texture id of zero counts as no portrait, which leaves the pointer unset and makes
    // draw_agent_avatar fall back to the coloured disc.
    if (auto it = portraits.find(a.id); it != portraits.end() && it->second.handle().id) {
      out.portrait = &it->second.handle();
    }
    return out;
  }
  return std::nullopt;
}

std::string agent_hover_stats_line(const DelegateAgent& agent) {
  // A reliability that is not finite shows as 0, and others are held to 0..1 before scaling: 0.874
  // becomes "87" and 1.3 becomes "100".
  const float r = std::isfinite(agent.reliability) ? std::clamp(agent.reliability, 0.0f, 1.0f) : 0.0f;
  char pct[16];
  std::snprintf(pct, sizeof pct, "%.0f", static_cast<double>(r) * 100.0);
  return std::string(agent_class_label(agent.agent->agent_class)) + " \u00B7 Lv " + std::to_string(agent.level) +
         " \u00B7 reliability " + pct + "%";
}

void draw_agent_avatar(ui::Context& ctx, const DelegateAgent& agent, float size) {
  const float s = tl_sane_width(size);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ui::Painter p = ui::Painter::window();
  // Claims the square in the layout before painting, because the painter calls below draw at
  // absolute positions and do not move the cursor.
  ImGui::Dummy(ImVec2(s, s));
  const ui::Rect r{at.x, at.y, at.x + s, at.y + s};
  if (agent.portrait) {
    // The corner radius is a quarter of the size, rounded: 4 for the 16 point avatars of a group
    // header and 5 for the 18 point one on a tool line.
    const float radius = std::clamp(std::round(s / 4), 0.0f, 255.0f);
    p.image(agent.portrait->id, r, ui::Rect{0, 0, 1, 1}, ui::Color32::rgb(255, 255, 255), ui::CornerRadii::same(radius));
  } else {
    const ui::Color32 disc =
        widgets::parse_hex_color(agent.agent->color).value_or(ui::Color32::rgb(160, 160, 160));
    const ImVec2 c(at.x + s / 2, at.y + s / 2);
    p.circle_filled(c, 0.45f * s, widgets::to_straight_alpha(disc));
    // The icon takes 0.6 of the size but at least 9 points: 10.8 at size 18, and 9 instead of 7.2
    // at size 12.
    const float icon_size = std::max(0.6f * s, 9.0f);
    p.paint_icon_glyph(c, ui::Align2::center_center(), agent_class_icon(agent.agent->agent_class),
                       ui::proportional_font(icon_size), icon_size, ui::Color32::rgb(255, 255, 255));
  }
  // The header around the avatar holds the pointer's hover, so the rectangle is tested itself.
  widgets::tooltip_while(ctx, "agent_avatar", ImGui::IsMouseHoveringRect(ImVec2(r.x0, r.y0), ImVec2(r.x1, r.y1)),
                            chat_text::replace_unsupported_glyphs(agent.agent->display_name) + " \u00B7 " +
                                std::string(agent_class_label(agent.agent->agent_class)) + " \u00B7 Lv " +
                                std::to_string(agent.level));
}

// Fills a tooltip the caller has already begun. Expertise that is blank after trimming and an
// empty loadout leave out their lines, so the card shrinks instead of showing empty labels.
void draw_agent_hover_card(ui::Context& ctx, const DelegateAgent& agent) {
  const ui::Visuals& v = ctx.visuals();
  const auto& a = *agent.agent;
  widgets::card_label(widgets::glyph_text(agent_class_icon(a.agent_class)) + " " +
                          chat_text::replace_unsupported_glyphs(a.display_name),
                      tl_body(widgets::strong_text_color(v)));
  widgets::card_label(agent_hover_stats_line(agent), tl_small(v.weak_text_color()));
  if (!text::trim(a.expertise).empty()) {
    widgets::card_label(chat_text::replace_unsupported_glyphs(a.expertise), tl_small(v.text_color(), TextFit::Wrap));
  }
  if (!a.loadout.empty()) {
    std::string joined;
    for (const std::string& slug : a.loadout) {
      if (!joined.empty()) joined += ", ";
      joined += slug;
    }
    widgets::card_label("loadout: " + chat_text::replace_unsupported_glyphs(joined), tl_small(v.weak_text_color(), TextFit::Wrap));
  }
}

// -- Tool lines ---------------------------------------------------------------

std::string tool_line_label(const TranscriptTool& tool, std::string_view word, float width) {
  // A refused call never ran: its line says so rather than "Ran command".
  const std::string label = chat_text::is_refused_tool_result(tool.result)
                                ? "Refused " + chat_text::replace_unsupported_glyphs(tool.name)
                            : chat_text::uses_summary_as_label(tool) ? chat_text::replace_unsupported_glyphs(tool.summary)
                                                                     : std::string(view_model::tool_action_label(word));
  // Shortening in the middle keeps both ends of the label, and the number of characters allowed
  // follows from the width of the whole line.
  return chat_text::ellipsize_middle(label, view_model::tool_label_chars(width));
}

// A recorded duration wins. Without one the time counts from the start on the steady clock, which
// changes to the system time do not disturb; a call with no start, or one lying ahead of now,
// shows as 0 ms.
std::string tool_line_time(const TranscriptTool& tool) {
  if (tool.elapsed_ms) return chat_text::format_duration_ms(*tool.elapsed_ms);
  std::uint64_t ms = 0;
  if (tool.started) {
    const auto d = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - *tool.started);
    ms = d.count() > 0 ? static_cast<std::uint64_t>(d.count()) : 0;
  }
  return chat_text::format_duration_ms(ms);
}

// Lays the line out from both ends: the time is measured first, the left part is clipped to what
// remains, and status and time are then placed at absolute positions on the right. A null tool
// draws nothing and takes no space.
void draw_tool_line(ui::Context& ctx, const ToolLineInputs& in) {
  if (!in.tool) return;
  const ui::Visuals& v = ctx.visuals();
  const TranscriptTool& tool = *in.tool;
  const float width = tl_sane_width(in.width);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  constexpr float kHeight = 18;
  constexpr float kGap = 6;
  // Keeps the time counting while no input arrives. It depends on the missing duration, not on the
  // status, because that is also what makes tool_line_time read the clock.
  if (!tool.elapsed_ms) ctx.request_repaint_after(std::chrono::milliseconds(500), "tool line elapsed");
  const std::string time = tool_line_time(tool);
  // The text must be measured in the small font it is drawn with, or the column on the right would
  // be sized wrongly.
  ImGui::PushFont(widgets::small_font(false));
  const float time_w = ImGui::CalcTextSize(time.c_str()).x;
  ImGui::PopFont();
  constexpr float kStatusW = 13;
  // With a width of 300 and a time 30 wide, the right part takes 30 + 6 + 13 = 49 and the left
  // part gets 300 - 49 - 6 = 245.
  const float right_w = time_w + kGap + kStatusW;
  const float left_w = std::max(width - right_w - kGap, 1.0f);

  // The left part: chevron, glyph or avatar, label.
  ImGui::PushClipRect(at, ImVec2(at.x + left_w, at.y + kHeight + 4), true);
  ImGui::BeginGroup();
  widgets::card_label(
      ui::icon_text(in.open ? ui::Icon::CaretDown : ui::Icon::CaretRight),
      tl_small(v.weak_text_color()));
  ImGui::SameLine(0, kGap);
  if (in.agent && in.agent->agent) {
    draw_agent_avatar(ctx, *in.agent, 18);
    ImGui::SameLine(0, kGap);
    widgets::card_label("Consulted", tl_body(in.color, TextFit::Truncate));
    ImGui::SameLine(0, kGap);
    const ui::Rect name_rect =
        widgets::card_label(chat_text::replace_unsupported_glyphs(in.agent->agent->display_name), tl_body(in.color));
    // The card opens over the name alone; the avatar beside it has a shorter tooltip of its own.
    if (ImGui::IsMouseHoveringRect(ImVec2(name_rect.x0, name_rect.y0), ImVec2(name_rect.x1, name_rect.y1))) {
      ImGui::BeginTooltip();
      draw_agent_hover_card(ctx, *in.agent);
      ImGui::EndTooltip();
      // A tooltip is measured on its first frame and shown on the next; an
      // idle window would not draw that next frame by itself.
      ctx.request_repaint("agent hover card");
    }
  } else {
    widgets::paint_activity_glyph(ctx, view_model::action_glyph(tool, in.word), in.color);
    ImGui::SameLine(0, kGap);
    widgets::card_label(tool_line_label(tool, in.word, width), tl_body(in.color, TextFit::Truncate));
  }
  ImGui::EndGroup();
  ImGui::PopClipRect();
  // Popping the clip does not submit an item, so this still measures the left group. An avatar or
  // a taller font can push the row above its 18 point minimum, and the right part is centred on
  // the result.
  const float left_h = ImGui::GetItemRectSize().y;
  const float row_h = std::max(left_h, kHeight);

  // The right part: status, then the time at the right end.
  ImGui::SetCursorScreenPos(ImVec2(at.x + width - right_w, at.y + (row_h - kStatusW) / 2));
  switch (tool.status) {
    case ToolStatus::Running: widgets::add_small_spinner(ctx, in.color); break;
    // The header around the line holds the pointer's hover, so the icons'
    // rectangles are tested themselves.
    case ToolStatus::Done: {
      const ui::Rect icon = widgets::card_label(ui::icon_text(ui::Icon::Check), tl_small(kTlGreen));
      widgets::tooltip_while(ctx, "tool_line_ok", tl_pointer_in(icon), "ok");
      break;
    }
    case ToolStatus::Failed: {
      const ui::Rect icon = widgets::card_label(ui::icon_text(ui::Icon::X), tl_small(kTlRed));
      widgets::tooltip_while(ctx, "tool_line_error", tl_pointer_in(icon), "error");
      break;
    }
  }
  ImGui::SetCursorScreenPos(ImVec2(at.x + width - time_w, at.y + (row_h - widgets::small_text_size()) / 2 - 1));
  widgets::card_label(time, tl_small(v.weak_text_color()));
  // Goes back to the start and submits the whole line as one item. Without this the next row would
  // be placed from the time label, whose position was set by hand, and the enclosing group would
  // measure the wrong extent.
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(ImVec2(width, row_h));
}

// Draws the tool line and, when there is a detail, a second line under it, all inside one group so
// that a caller can read the joint rectangle as the last item. The width given here replaces the
// one in the line inputs.
void draw_tool_call_body(ui::Context& ctx, float width, const ToolLineInputs& line, std::string_view tool_name,
                         std::string_view summary, std::string_view detail, ConversationSlots& slots) {
  const float w = tl_sane_width(width);
  ToolLineInputs in = line;
  in.width = w;
  ImGui::BeginGroup();
  draw_tool_line(ctx, in);
  if (!detail.empty()) {
    tl_space(2);
    const std::size_t n = view_model::detail_line_chars(w);
    const ui::Visuals& v = ctx.visuals();
    const tools::ToolDescriptor* called = tools::find_tool(tool_name);
    // Tools flagged as showing a path get their detail as a link, shortened in the middle so the
    // file name at the end survives. The others, and names the tool table does not know, get plain
    // text cut at the end.
    if (called != nullptr && called->has(tools::kShowsPath)) {
      const std::string shown = chat_text::replace_unsupported_glyphs(chat_text::ellipsize_middle(detail, n));
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const ui::Rect r = widgets::card_label(shown, tl_small(v.hyperlink, TextFit::Truncate));
      // The label takes no clicks, so an invisible button is laid over the same rectangle. It is
      // submitted before the header's own button, and Dear ImGui gives an overlapped spot to the
      // earlier item, so a click on the link does not also toggle the row.
      ImGui::SetCursorScreenPos(at);
      const bool clicked = ImGui::InvisibleButton("detail_link", ImVec2(std::max(r.width(), 1.0f), std::max(r.height(), 1.0f)));
      if (ImGui::IsItemHovered()) {
        ui::set_cursor(ui::Cursor::PointingHand);
        widgets::hover_tooltip(ctx, "detail_link", "Open in editor");
      }
      if (clicked) {
        // The path comes from the call's summary, since the text on screen may have been
        // shortened. A summary without a path leaves the slot as it was.
        if (std::optional<std::string> path = chat_text::path_from_call_summary(summary)) slots.file_link = std::move(*path);
      }
    } else {
      widgets::card_label(chat_text::replace_unsupported_glyphs(chat_text::truncate_chars(detail, n)),
                             tl_small(v.weak_text_color(), TextFit::Truncate));
    }
  }
  ImGui::EndGroup();
}

// Makes content that is already drawn clickable: the cursor goes back to the rectangle, an
// invisible button is submitted there, and the cursor returns to where it was. Afterwards the
// button is the last item, so a caller that needs the content's rectangle must read it before this
// call. The id is relative to the current id scope.
RowResponse make_row_clickable(ui::Context& ctx, const ui::Rect& rect, std::string_view id) {
  const ImVec2 resume = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(rect.x0, rect.y0));
  // A string_view need not end in a zero byte, which the Dear ImGui call relies on.
  const std::string label(id);
  RowResponse out;
  out.rect = rect;
  // Dear ImGui asserts on a button with a zero side, hence the minimum of 1 for an empty
  // rectangle.
  out.clicked = ImGui::InvisibleButton(label.c_str(), ImVec2(std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)));
  out.hovered = ImGui::IsItemHovered();
  ImGui::SetCursorScreenPos(resume);
  // Suppressed chrome effects take away the hand cursor and the outline, while hover and click are
  // still reported to the caller.
  if (out.hovered && !chrome_fx_suppressed(ctx)) {
    ui::set_cursor(ui::Cursor::PointingHand);
    ui::Painter::window().rect_stroke(rect, ui::CornerRadii::same(5),
                                      ui::Stroke{1, widgets::to_straight_alpha(ctx.visuals().hovered.bg_stroke.color)});
  }
  return out;
}

// Draws the line with its detail and turns the full row width, not just the drawn text, into the
// click target. The button's id is a constant, so callers have to open an id scope per call first,
// as tl_draw_single_tool and draw_activity_group do with call_key.
RowResponse draw_tool_node_header(ui::Context& ctx, const ToolLineInputs& line, std::string_view activity,
                                  ConversationSlots& slots) {
  const float w = tl_sane_width(line.width);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  draw_tool_call_body(ctx, w, line, line.tool ? std::string_view(line.tool->name) : std::string_view{},
                      line.tool ? std::string_view(line.tool->summary) : std::string_view{}, activity, slots);
  const ui::Rect drawn = tl_last_rect();
  return make_row_clickable(ctx, ui::Rect{at.x, at.y, at.x + w, std::max(drawn.y1, at.y + 1)}, "tool_node_header");
}

void draw_change_status_letter(ui::Context&, char32_t letter, ui::Color32 color) {
  std::string s;
  text::append_utf8(s, letter);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  widgets::card_label(s, CardText{ui::kProportionalSizes[0], ui::FontFamily::monospace(), color});
  // The monospace family has no bold face: strong is a second pass a pixel right.
  ImGui::GetWindowDrawList()->AddText(ui::monospace_font(ui::kProportionalSizes[0]), ui::kProportionalSizes[0],
                                      ImVec2(at.x + 1, at.y), widgets::to_straight_alpha(color).packed(), s.c_str());
}

// -- Sign-in recovery ---------------------------------------------------------

SignInTexts sign_in_texts(ProviderKind kind) {
  // The last value of each set is the request number that draw_resign_in_button returns on a click
  // and tl_draw_error_body writes into slots.sign_in_action.
  switch (kind) {
    case ProviderKind::Grok:
      return {"Grok sign-in expired", "The Grok subscription token was rejected. Re-sign in and retry the prompt.",
              "Re-sign in to Grok", 1};
    case ProviderKind::Codex:
      return {"ChatGPT sign-in expired",
              "The ChatGPT/Codex subscription session was rejected. Re-sign in and retry the prompt.",
              "Re-sign in with ChatGPT", 3};
    case ProviderKind::Copilot: break;
  }
  return {"GitHub Copilot sign-in needs attention",
          "Copilot access rides on GitHub auth. Connect GitHub again and retry the prompt.", "Connect GitHub", 5};
}

void draw_auth_recovery_text(ui::Context& ctx, ProviderKind kind, ui::Color32 color) {
  const SignInTexts t = sign_in_texts(kind);
  // The group keeps title and detail together as one block, so the detail starts under the title
  // and not under the icon that draw_auth_recovery_row puts to the left.
  ImGui::BeginGroup();
  widgets::card_label(t.title, tl_body(color, TextFit::Wrap));
  widgets::card_label(t.detail, tl_small(ctx.visuals().weak_text_color(), TextFit::Wrap));
  ImGui::EndGroup();
}

void draw_auth_recovery_row(ui::Context& ctx, ProviderKind kind, ui::Color32 color) {
  widgets::card_label(ui::icon_text(ui::Icon::WarningCircle), CardText{18, ui::FontFamily::proportional(), color});
  ImGui::SameLine(0, 4);
  draw_auth_recovery_text(ctx, kind, color);
}

std::optional<std::uint8_t> draw_resign_in_button(ui::Context& ctx, ProviderKind kind, ui::Color32 color) {
  const SignInTexts t = sign_in_texts(kind);
  const std::string label = ui::icon_text(ui::Icon::SignIn) + "  " + std::string(t.button);
  ImGui::PushStyleColor(ImGuiCol_Button, widgets::to_straight_alpha(ui::scale_color(color, 0.28f)).to_float());
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, widgets::to_straight_alpha(ui::scale_color(color, 0.45f)).to_float());
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, widgets::to_straight_alpha(ui::scale_color(color, 0.6f)).to_float());
  const bool clicked = ImGui::Button(label.c_str());
  // The three colours pushed above must come off before the tooltip, or it and what follows would
  // inherit them.
  ImGui::PopStyleColor(3);
  widgets::hover_tooltip(ctx, "resign_in", kResignInHover);
  if (clicked) return t.request;
  return std::nullopt;
}

// -- Row bodies ---------------------------------------------------------------

std::string call_key(const TranscriptTool& tool) {
  // This key names the row's widget memory, such as its open flag. A call without an id gets a key
  // built from its name, summary and result, which stays the same between frames as long as those
  // three do.
  return tool.id.empty() ? chat_text::synth_action_key(tool.name, tool.summary, tool.result) : tool.id;
}

namespace {

void tl_draw_error_body(ui::Context& ctx, const TimelineRowInputs& in, const sessions::TranscriptEntry& entry,
                     ConversationSlots& slots) {
  // An error with no provider to sign in to again is just wrapped red text. The rest of the
  // function draws the framed sign-in box.
  if (!entry.auth_recovery) {
    widgets::card_label(chat_text::replace_unsupported_glyphs(entry.text), tl_body(kTlRed, TextFit::Wrap));
    return;
  }
  const ProviderKind kind = *entry.auth_recovery;
  const ui::Visuals& v = ctx.visuals();
  const ui::Painter p = ui::Painter::window();
  // Reserves a place in the paint order beneath the content. The frame's height is known only
  // after the content is laid out, and painting it then without the placeholder would cover the
  // text.
  const ui::Placeholder back = p.placeholder();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float w = tl_avail();
  ImGui::SetCursorScreenPos(ImVec2(at.x + 10, at.y + 8));
  std::optional<std::uint8_t> request;
  ImGui::BeginGroup();
  ImGui::PushTextWrapPos(at.x + w - 10);
  draw_auth_recovery_row(ctx, kind, kTlRed);
  tl_space(8);
  request = draw_resign_in_button(ctx, kind, kTlRed);
  if (!text::trim(entry.text).empty()) {
    tl_space(4);
    // The part after "##" is not displayed but counts towards the id, so the Details nodes of two
    // failed prompts open and close separately.
    const std::string id = "Details##" + std::string(sessions::provider_kind_name(kind)) + "_" +
                           std::to_string(in.row.first);
    // With this flag an open node pushes nothing on the id stack, so there is no matching TreePop.
    if (ImGui::TreeNodeEx(id.c_str(), ImGuiTreeNodeFlags_NoTreePushOnOpen)) {
      draw_error_details_body(ctx, chat_text::replace_unsupported_glyphs(entry.text));
    }
  }
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  const float bottom = ImGui::GetItemRectMax().y + 8;
  const ui::Rect frame{at.x, at.y, at.x + w, bottom};
  p.fill_placeholder(back, [&] {
    const ui::CornerRadii radii = v.noninteractive.rounding;
    p.rect_filled(frame, radii, widgets::to_straight_alpha(v.faint_bg));
    p.rect_stroke(frame, radii, ui::Stroke{1.4f, widgets::to_straight_alpha(ui::Color32::rgba(177, 74, 74, 217))});
  });
  // Moves below the bottom padding and submits an empty item there, so the enclosing group's
  // extent includes the frame's full width and height.
  ImGui::SetCursorScreenPos(ImVec2(at.x, bottom));
  ImGui::Dummy(ImVec2(w, 0));
  if (request) slots.sign_in_action = *request;
}

tool_cards::ToolCallView tl_card_view(const std::string& key, const TranscriptTool& tool, const TimelineRowInputs& in,
                                   tool_cards::CardSlots& card_slots) {
  // The Markdown cache is dereferenced here, so both callers test in.markdown.cache first. They
  // also own the CardSlots and read a clicked link from it after the card has been drawn.
  return tool_cards::ToolCallView{key, tool.name, tool.result, *in.markdown.cache, in.markdown.path_index, card_slots,
                                  in.markdown.index_generation};
}

void tl_progress_line(ui::Context& ctx, const TranscriptTool& tool, std::size_t i, ui::Color32 status);

void tl_draw_progress_lines(ui::Context& ctx, const TranscriptTool& tool, ui::Color32 status) {
  const ui::Visuals& v = ctx.visuals();
  if (tool.progress.empty()) {
    widgets::add_small_spinner(ctx, v.weak_text_color());
    ImGui::SameLine(0, 6);
    widgets::card_label("working...", tl_small(v.weak_text_color()));
    return;
  }
  // A long log draws only the lines in view (each is one line high); the rest
  // keep their place.
  ImGuiListClipper clipper;
  // The clipper counts in int, so the size is capped at 2^30 before the cast.
  clipper.Begin(static_cast<int>(std::min<std::size_t>(tool.progress.size(), 1u << 30)), kTlProgressRowHeight);
  while (clipper.Step()) {
    for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row) {
      tl_progress_line(ctx, tool, static_cast<std::size_t>(row), status);
    }
  }
  clipper.End();
}

void tl_progress_line(ui::Context& ctx, const TranscriptTool& tool, std::size_t i, ui::Color32 status) {
  const ui::Visuals& v = ctx.visuals();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  {
    // Cuts the text to 72 characters, which keeps it to a single line as the fixed row height
    // demands.
    const std::string line = chat_text::replace_unsupported_glyphs(chat_text::truncate_chars(tool.progress[i], 72));
    // The newest line gets the spinner and the call's colour; the earlier ones count as finished
    // and get a tick.
    const bool last = i + 1 == tool.progress.size();
    if (last) {
      widgets::add_small_spinner(ctx, kTlProgressBlue);
      ImGui::SameLine(0, 6);
      widgets::card_label(line, tl_small(status, TextFit::Truncate));
    } else {
      widgets::card_label(ui::icon_text(ui::Icon::Check), tl_small(kTlGreen));
      ImGui::SameLine(0, 6);
      widgets::card_label(line, tl_small(v.weak_text_color(), TextFit::Truncate));
    }
  }
  // Discards the height the icon and label happened to take and claims the fixed one. Dear ImGui
  // adds the item spacing after an item, so with a spacing of 8 the filler is 14 high and the row
  // advances by 22.
  ImGui::SetCursorScreenPos(at);
  ImGui::Dummy(ImVec2(1, kTlProgressRowHeight - ImGui::GetStyle().ItemSpacing.y));
}

// Draws one call as a row that folds: the header comes first, then, when open, the technical name,
// the progress of a running call and the result card. The open flag is a reference into the
// context's memory, and the default for the call applies only when the flag is first created.
void tl_draw_single_tool(ui::Context& ctx, const TimelineRowInputs& in, const TranscriptTool& tool,
                      ConversationSlots& slots) {
  const ui::Visuals& v = ctx.visuals();
  const std::string_view word = view_model::action_word(tool.summary);
  ToolLineInputs line;
  if (in.stats && in.portraits) line.agent = resolve_delegate_agent(tool.summary, in.roster, *in.stats, *in.portraits);
  line.color = tool_line_color(tool.status);
  line.tool = &tool;
  line.word = word;
  line.width = tl_avail();
  std::string activity;
  // A running specialist shows whom it is waiting for. Otherwise the detail line is the call's
  // intent, left empty when the label already is the summary, so the same words do not appear
  // twice.
  if (tools::is_specialist_tool(word) && tool.status == ToolStatus::Running) {
    activity = chat_text::waiting_for_label(tool.summary);
  } else if (!chat_text::uses_summary_as_label(tool)) {
    activity = chat_text::tool_call_intent(tool.summary);
  }
  const std::string key = call_key(tool);
  ui::IdScope scope(ui::with_word(ImGui::GetID("tool_node"), key));
  bool& open = tl_open_flag(ctx, ImGui::GetID("open"), view_model::tool_row_opens_by_default(tool));
  line.open = open;
  const RowResponse header = draw_tool_node_header(ctx, line, activity, slots);
  // The flag flips before the body is drawn, so the body follows the click at once. The chevron
  // was already painted with the old state, which the requested repaint corrects.
  if (header.clicked) {
    open = !open;
    ctx.request_repaint("tool row toggled");
  }
  if (!open) return;
  if (!tool.name.empty()) {
    // A tool name can be one long run without spaces, which wrapping could not break, so breaks
    // are put in first.
    const std::string technical =
        chat_text::wrap_long_runs(chat_text::replace_unsupported_glyphs("Technical action: " + tool.name), chat_text::kToolRowRun);
    widgets::card_label(technical, tl_small(v.weak_text_color(), TextFit::Wrap, true));
  }
  if (tool.status == ToolStatus::Running) {
    tl_space(4);
    tl_draw_progress_lines(ctx, tool, line.color);
  }
  if (!tool.result.empty() && in.markdown.cache) {
    tl_space(6);
    ui::IdScope result_scope(ui::with_word(ImGui::GetID("tool_result"), key));
    tool_cards::CardSlots card_slots;
    tool_cards::draw_tool_result_entry(ctx, tl_card_view(key, tool, in, card_slots));
    // Copies the link over just when the card set one; an unconditional move would erase a link
    // already taken from the detail line in the same frame.
    if (card_slots.file_link) slots.file_link = std::move(card_slots.file_link);
  }
}

}  // namespace

void draw_timeline_row_body(ui::Context& ctx, const TimelineRowInputs& in, ConversationSlots& slots) {
  // Prompts and notices are not activity rows and draw nothing here.
  if (in.row.row_kind == RowKind::Prompt || in.row.row_kind == RowKind::Notice) return;
  // A row index can be older than the entries, so a row that points past their end is skipped
  // before the entry is read.
  if (in.row.first >= in.entries.size()) return;
  const sessions::TranscriptEntry& entry = in.entries[in.row.first];
  const float w = tl_avail();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::PushClipRect(ImVec2(at.x, -1e9f), ImVec2(at.x + w, 1e9f), true);
  // Sets the vertical spacing to 8 for the whole body, which the height sums for progress lines
  // and group members read back from the style. Group, style and clip are closed below in the
  // reverse order of their opening.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 8));
  ImGui::BeginGroup();
  switch (in.row.row_kind) {
    case RowKind::Thinking: {
      std::optional<std::string> status;
      // The last thinking row of a live transcript is replaced by the live action line when the
      // entries yield a status; without one it stays an ordinary thinking row.
      if (in.live_last) status = chat_text::live_status_line(in.entries);
      if (status) {
        draw_live_action_line(ctx, *status, in.reduced_effects);
      } else {
        ThinkingRowInputs t;
        t.row_key = in.row.first;
        // An unset streaming_entry compares unequal to every index, so the revealed character
        // count is passed on for the streaming entry alone.
        if (in.streaming_entry == in.row.first) t.live = in.revealed_chars;
        t.start_seconds = in.thinking_start_seconds;
        draw_thinking_row(ctx, t, entry);
      }
      break;
    }
    case RowKind::Reply: {
      // The entry index is part of the id, so two replies with the same text keep separate widget
      // state.
      ui::IdScope scope(ui::pair_id("amsg", in.row.first));
      draw_reply_bubble(ctx, tl_avail(), in.markdown, entry.text, ImGui::GetID(("assistant_md" + std::to_string(in.row.first)).c_str()));
      break;
    }
    case RowKind::Error: tl_draw_error_body(ctx, in, entry, slots); break;
    case RowKind::Tool:
      if (entry.tool) {
        tl_draw_single_tool(ctx, in, *entry.tool, slots);
      } else {
        // A tool row whose entry lost its record shows its text like any message.
        widgets::card_label(chat_text::replace_unsupported_glyphs(entry.text), tl_body(ctx.visuals().text_color(), TextFit::Wrap));
      }
      break;
    case RowKind::ToolGroup: draw_activity_group(ctx, in, slots); break;
    case RowKind::Prompt:
    case RowKind::Notice: break;
  }
  ImGui::EndGroup();
  ImGui::PopStyleVar();
  ImGui::PopClipRect();
}

// -- Activity groups ----------------------------------------------------------

namespace {

// An open member's body: its last five progress lines and its result card.
void tl_draw_member_body(ui::Context& ctx, const TranscriptTool& tool, const std::string& key,
                         const TimelineRowInputs& in, ConversationSlots& slots) {
  const ui::Visuals& v = ctx.visuals();
  const ImVec2 body_at = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(body_at.x + 20, body_at.y));
  ImGui::BeginGroup();
  // With 8 progress lines this starts at index 3 and shows 3 to 7; with 5 or fewer it starts at 0.
  const std::size_t from = tool.progress.size() > 5 ? tool.progress.size() - 5 : 0;
  for (std::size_t k = from; k < tool.progress.size(); ++k) {
    widgets::card_label(ui::icon_text(ui::Icon::ArrowBendDownRight), tl_small(v.weak_text_color()));
    ImGui::SameLine(0, 6);
    widgets::card_label(chat_text::replace_unsupported_glyphs(chat_text::truncate_chars(tool.progress[k], 72)),
                           tl_small(v.weak_text_color(), TextFit::Truncate));
  }
  if (!tool.result.empty() && in.markdown.cache) {
    ui::IdScope result_scope(ui::with_word(ImGui::GetID("tool_result"), key));
    tool_cards::CardSlots card_slots;
    tool_cards::draw_legacy_tool_result(ctx, tl_card_view(key, tool, in, card_slots));
    if (card_slots.file_link) slots.file_link = std::move(card_slots.file_link);
  }
  // Gives the group an item even when there is neither progress nor a result, so its rectangle,
  // which the caller reads for the end of the rail, is valid.
  ImGui::Dummy(ImVec2(1, 0));
  ImGui::EndGroup();
}

// Where the connectors between the group's node and its members go: the
// placeholders reserved under the members, the group's node and the first and
// last member's nodes.
struct GroupConnectors {
  ui::Placeholder into_first;
  ui::Placeholder back_to_rail;
  ImVec2 group_node;
  ImVec2 first_node;
  ImVec2 last_node;
};

// The line from the group's node into the first member and, once the group
// is no longer active, the one from the last member back to the rail.
void tl_paint_group_connectors(ui::Context& ctx, const ui::Painter& p, bool active, const GroupConnectors& at) {
  const ui::Visuals& v = ctx.visuals();
  const ui::Color32 c = active ? widgets::pulse_color(ctx, kRailAmber) : ui::scale_color(v.noninteractive.bg_stroke.color, 0.85f);
  // A fully transparent theme colour gets a stroke width of zero.
  const ui::Stroke stroke{c.a == 0 ? 0.0f : 1.0f, widgets::to_straight_alpha(c)};
  p.fill_placeholder(at.into_first, [&] {
    // Goes straight down from the group's node to 5 points above the first member's node, bends
    // through a quarter turn and runs right into that node.
    std::vector<ImVec2> path{at.group_node, ImVec2(at.group_node.x, at.first_node.y - 5)};
    widgets::push_quadratic_curve(path, ImVec2(at.group_node.x, at.first_node.y - 5),
                                  ImVec2(at.group_node.x, at.first_node.y), ImVec2(at.group_node.x + 5, at.first_node.y));
    path.push_back(at.first_node);
    p.polyline(path, stroke, false);
  });
  // While the group is active the second placeholder stays empty, so the branch remains open for
  // the next call. Afterwards the line drops 7 points from the last node, bends left and rejoins
  // the rail's x 12 points below that node.
  if (!active) {
    p.fill_placeholder(at.back_to_rail, [&] {
      std::vector<ImVec2> path{at.last_node, ImVec2(at.last_node.x, at.last_node.y + 7)};
      widgets::push_quadratic_curve(path, ImVec2(at.last_node.x, at.last_node.y + 7),
                                    ImVec2(at.last_node.x, at.last_node.y + 12),
                                    ImVec2(at.last_node.x - 5, at.last_node.y + 12));
      path.push_back(ImVec2(at.group_node.x, at.last_node.y + 12));
      p.polyline(path, stroke, false);
    });
  }
}

}  // namespace

// Draws a run of calls as a header with a foldable tree of members. The row's range is resolved to
// members, the header is drawn and made clickable, the members in view are laid out while their
// node positions are collected, and the connectors are painted last into places reserved before
// the members.
void draw_activity_group(ui::Context& ctx, const TimelineRowInputs& in, ConversationSlots& slots) {
  const ui::Visuals& v = ctx.visuals();
  // The row's range is forced into the entries, so 8..12 over 10 entries gives the two at 8 and 9.
  // Limiting first to the size also keeps the bounds of the clamp below in order, which std::clamp
  // requires.
  const std::size_t first = std::min(in.row.first, in.entries.size());
  const std::size_t end = std::clamp(in.row.end, first, in.entries.size());
  const auto range = in.entries.subspan(first, end - first);
  const std::vector<const TranscriptTool*> members = view_model::group_members(range);
  // The first member decides the class for the whole group.
  const view_model::ActivityClass kind =
      members.empty() ? view_model::ActivityClass::Other : view_model::activity_class(members.front()->summary);
  const bool running = view_model::group_running(members);
  // The group also counts as active between two calls at the live end, when none of them is
  // running.
  const bool active = running || in.live_tail;
  const std::optional<std::uint64_t> duration = view_model::group_duration_ms(members);
  const std::string line = view_model::group_activity_line(kind, active, members);
  const ui::Color32 acc = tl_accent(v);

  std::vector<DelegateAgent> specialists;
  if (kind == view_model::ActivityClass::Delegate && in.stats && in.portraits) {
    for (const TranscriptTool* m : members) {
      if (auto a = resolve_delegate_agent(m->summary, in.roster, *in.stats, *in.portraits)) specialists.push_back(*a);
    }
  }

  ui::IdScope scope(ui::pair_id("group_node", first));
  bool& stored = tl_open_flag(ctx, ImGui::GetID("open"), active);
  // An active group is held open whatever the stored flag says, except for delegations, which can
  // be folded while they run.
  const bool forced_open = active && kind != view_model::ActivityClass::Delegate;
  const bool open = forced_open || stored;

  // Header.
  const float w = tl_avail();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(at.x + 2, at.y + 2));
  ImGui::BeginGroup();
  {
    const float inner = std::max(w - 4, 1.0f);
    std::string steps = "\u00B7 " + std::to_string(members.size()) + " steps";
    if (duration) steps += " \u00B7 " + chat_text::format_duration_ms(*duration);
    ImGui::PushFont(widgets::small_font(false));
    // The right side is measured before anything is drawn, because the title is clipped to what it
    // leaves over. Each avatar adds 16 points and a gap of 6.
    float right_w = ImGui::CalcTextSize(steps.c_str()).x;
    std::string more;
    if (specialists.size() > 5) more = "+" + std::to_string(specialists.size() - 5);
    const float more_w = more.empty() ? 0 : ImGui::CalcTextSize(more.c_str()).x + 6;
    ImGui::PopFont();
    const std::size_t shown = std::min<std::size_t>(specialists.size(), 5);
    right_w += more_w + static_cast<float>(shown) * (16 + 6);
    const ImVec2 row = ImGui::GetCursorScreenPos();
    ImGui::PushClipRect(row, ImVec2(row.x + std::max(inner - right_w - 6, 1.0f), row.y + 40), true);
    ImGui::BeginGroup();
    widgets::card_label(
        ui::icon_text(open ? ui::Icon::CaretDown : ui::Icon::CaretRight),
        tl_small(v.weak_text_color()));
    ImGui::SameLine(0, 6);
    widgets::paint_activity_glyph(ctx, view_model::group_glyph(kind), acc);
    ImGui::SameLine(0, 6);
    widgets::card_label(view_model::group_title(kind, running), tl_body(acc, TextFit::Truncate));
    ImGui::EndGroup();
    ImGui::PopClipRect();
    const float row_h = std::max(ImGui::GetItemRectSize().y, 16.0f);
    float x = row.x + inner - right_w;
    if (!more.empty()) {
      ImGui::SetCursorScreenPos(ImVec2(x, row.y + 2));
      widgets::card_label(more, tl_small(v.weak_text_color()));
      x += more_w;
    }
    // Shows the last five specialists: of seven, indices 2 to 6 are drawn and the label in front
    // of them says "+2".
    for (std::size_t i = specialists.size() - shown; i < specialists.size(); ++i) {
      ImGui::SetCursorScreenPos(ImVec2(x, row.y + (row_h - 16) / 2));
      // The avatars share one tooltip id, so the index has to separate them.
      ImGui::PushID(static_cast<int>(i));
      draw_agent_avatar(ctx, specialists[i], 16);
      ImGui::PopID();
      x += 16 + 6;
    }
    ImGui::SetCursorScreenPos(ImVec2(x, row.y + 2));
    widgets::card_label(steps, tl_small(v.weak_text_color()));
    ImGui::SetCursorScreenPos(ImVec2(row.x, row.y + row_h));
    ImGui::Dummy(ImVec2(inner, 0));
    if (!line.empty()) {
      tl_space(2);
      widgets::card_label(chat_text::replace_unsupported_glyphs(chat_text::ellipsize_middle(line, view_model::group_line_chars(w))),
                             tl_small(v.weak_text_color(), TextFit::Truncate));
    }
  }
  ImGui::EndGroup();
  const float header_bottom = ImGui::GetItemRectMax().y + 2;
  const RowResponse header = make_row_clickable(ctx, ui::Rect{at.x, at.y, at.x + w, header_bottom}, "group_header");
  ImGui::SetCursorScreenPos(ImVec2(at.x, header_bottom));
  ImGui::Dummy(ImVec2(w, 0));
  // A click stores the opposite of what was shown and takes effect in the next frame, since open
  // was fixed above. Without a click the shown state is stored, so a group that was held open
  // stays open when its run ends instead of snapping shut.
  if (header.clicked) {
    stored = !open;
    ctx.request_repaint("group toggled");
  } else {
    stored = open;
  }
  if (!open || members.empty()) return;

  // Members, on a small tree hanging off the group's node.
  tl_space(5);
  const ui::Painter p = ui::Painter::window();
  // Reserved before the members so the connectors lie beneath their nodes, although the end points
  // are known only after the loop.
  const ui::Placeholder into_first = p.placeholder();
  const ui::Placeholder back_to_rail = p.placeholder();
  // Inside rail_row the body starts 22 points from the row's edge and the rail lies at 11, so
  // going back 11 lands on the rail. With the row at 100 the body is at 122 and x0 is 111.5. The
  // 12 in y0 matches rail_node_y for rows 32 points or higher.
  const float x0 = std::floor(at.x - 11) + 0.5f;
  const float y0 = std::floor(at.y + 12) + 0.5f;
  ImVec2 first_node{}, last_node{};
  // Members out of view keep their last measured height and are not drawn,
  // so an open group of hundreds of calls costs what its visible part costs.
  std::vector<float>& heights = ctx.memory().get_or_insert(ImGui::GetID("member_heights"), std::vector<float>{});
  // Existing measurements are kept when the group grows; new members start at 0, which means not
  // yet measured.
  heights.resize(members.size(), 0.0f);
  const float clip_top = ImGui::GetWindowDrawList()->GetClipRectMin().y;
  const float clip_bottom = ImGui::GetWindowDrawList()->GetClipRectMax().y;
  const float spacing_y = ImGui::GetStyle().ItemSpacing.y;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const TranscriptTool& tool = *members[i];
    const bool last = i + 1 == members.size();
    {
      const ImVec2 top = ImGui::GetCursorScreenPos();
      const float known = heights[i] > 0 ? heights[i] : kTlMemberHeightGuess;
      // Skips a member that lies more than 40 points outside the clip. The margin has members
      // drawn and measured shortly before they scroll into view.
      if (top.y + known < clip_top - kTlMemberOverscan || top.y > clip_bottom + kTlMemberOverscan) {
        // The stored height includes the item spacing, which Dear ImGui adds again after the
        // filler. An unmeasured member with a spacing of 8 thus takes 26 + 8 = 34 points, the same
        // as the guess.
        ImGui::Dummy(ImVec2(1, std::max(known - spacing_y, 0.0f)));
        // The connectors need end points even when the first or last member is out of view, so a
        // skipped member's node is assumed at half its height.
        const ImVec2 node(std::floor(top.x + 10) + 0.5f, std::floor(top.y + known / 2) + 0.5f);
        if (i == 0) first_node = node;
        last_node = node;
        continue;
      }
    }
    const std::string key = call_key(tool);
    ui::IdScope member_scope(ui::with_word(ImGui::GetID("activity_tool_line"), key));
    bool& member_open = tl_open_flag(ctx, ImGui::GetID("open"), view_model::group_member_opens_by_default(tool));
    const std::string_view word = view_model::action_word(tool.summary);
    ToolLineInputs li;
    if (in.stats && in.portraits) li.agent = resolve_delegate_agent(tool.summary, in.roster, *in.stats, *in.portraits);
    ui::Color32 node = kRailGreen;
    switch (tool.status) {
      case ToolStatus::Running: node = kRailAmber; break;
      case ToolStatus::Done: node = kRailGreen; break;
      case ToolStatus::Failed: node = kRailRed; break;
    }
    // Overrides the status colour: a member without a duration pulses amber, and so does the last
    // one while the group is the live tail, even when that call is done.
    if (!tool.elapsed_ms || (last && in.live_tail)) node = widgets::pulse_color(ctx, kRailAmber);
    li.color = tool_line_color(tool.status);
    li.tool = &tool;
    li.word = word;
    li.open = member_open;
    const std::string activity = tools::is_specialist_tool(word) && tool.status == ToolStatus::Running
                                     ? chat_text::waiting_for_label(tool.summary)
                                     : chat_text::tool_call_intent(tool.summary);
    const ImVec2 row_at = ImGui::GetCursorScreenPos();
    // One group per member: the member then takes the place a skipped one
    // takes (its extent, then the item spacing), so the group's height does
    // not depend on which members the view reaches; a height that moved with
    // the scroll made the pane correct the scroll every frame.
    ImGui::BeginGroup();
    const float row_w = std::max(tl_avail() - 20, 1.0f);
    // Holds the place of the member's background, whose height follows from the header drawn on
    // top of it.
    const ui::Placeholder member_back = p.placeholder();
    ImGui::SetCursorScreenPos(ImVec2(row_at.x + 20 + 7, row_at.y + 5));
    // With 320 points available the frame is 300 wide after the indent of 20, and the line inside
    // gets 286, leaving 7 points of padding on each side.
    li.width = std::max(row_w - 14, 1.0f);
    const RowResponse h = draw_tool_node_header(ctx, li, activity, slots);
    // The node sits level with the middle of the header, so opening a member does not move it down
    // along the body.
    const float header_c = (h.rect.y0 + h.rect.y1) / 2;
    const ui::Rect frame{row_at.x + 20, row_at.y, row_at.x + 20 + row_w, h.rect.y1 + 5};
    p.fill_placeholder(member_back, [&] {
      p.rect_filled(frame, ui::CornerRadii::same(4), widgets::to_straight_alpha(ui::scale_color(v.inactive.weak_bg_fill, 0.33f)));
    });
    ImGui::SetCursorScreenPos(ImVec2(row_at.x, frame.y1));
    ImGui::Dummy(ImVec2(1, 0));
    bool toggled = h.clicked;
    // The body is drawn with the state the chevron showed; the click is applied afterwards, so
    // this frame's measured height belongs to one state and the repaint brings the other.
    if (member_open) tl_draw_member_body(ctx, tool, key, in, slots);
    if (toggled) {
      member_open = !member_open;
      ctx.request_repaint("group member toggled");
    }
    const float drawn_bottom = ImGui::GetItemRectMax().y;
    const ImVec2 n(row_at.x + 10, header_c);
    // The first member's line begins at its node because the connector arrives there. Later ones
    // begin 7 points higher to meet the piece that the member above runs past its own bottom.
    const float seg_top = i == 0 ? header_c : row_at.y - 7;
    // The line ends at the last node only once that call has a duration and the group is not the
    // live tail; otherwise it runs on, ready for another member.
    const float seg_bottom = (last && tool.elapsed_ms && !in.live_tail) ? header_c : drawn_bottom + 7;
    paint_rail_node(p, v, n.x, n.y, seg_top, seg_bottom, node);
    // Rounded the same way paint_rail_node rounds the centre, so the connector meets the dot
    // exactly.
    if (i == 0) first_node = ImVec2(std::floor(n.x) + 0.5f, std::floor(n.y) + 0.5f);
    last_node = ImVec2(std::floor(n.x) + 0.5f, std::floor(n.y) + 0.5f);
    ImGui::EndGroup();
    // Taken from the cursor after the group has closed, so it includes the spacing that the
    // skipping branch subtracts again. The minimum of 1 keeps a measured member from looking like
    // an unmeasured 0.
    heights[i] = std::max(ImGui::GetCursorScreenPos().y - row_at.y, 1.0f);
  }

  // Connectors from the group's node into the first member and back.
  tl_paint_group_connectors(ctx, p, active,
                            GroupConnectors{into_first, back_to_rail, ImVec2(x0, y0), first_node, last_node});
}

}  // namespace vessarin::agent_panel::transcript
