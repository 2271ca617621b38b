/*
 * Draws a consultant's report in a window of its own, with a header and a markdown body that can
 * be collapsed away. draw_consult_report_window finds the agent and picture and sets size and
 * limits before the window begins. draw_consult_report draws from its inputs and reports clicks
 * through the slots. After the window ends, the slots are written back to the chat's view, so the
 * body hides at once on a collapse while the window's size follows in the next frame.
 */
#include "agent_panel/parts/consult_report.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "agent_panel/parts/panel_parts.hpp"
#include "chat_parts/chat_channel.hpp"
#include "chat_text/text_helpers.hpp"
#include "chat_view/transcript/timeline_rows.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/ids.hpp"
#include "ui/modal_chrome.hpp"
#include "ui/painter.hpp"
#include "ui/text_layout.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::agent_panel {

namespace {

constexpr float kTitleSize = 14;
constexpr float kButton = 26;
constexpr float kAvatar = 26;

// Also turns away NaN and infinity, which would otherwise spread through the size limits.
bool finite_positive(float v) { return std::isfinite(v) && v > 0; }

ui::TextFormat title_format(ui::Color32 color) {
  ui::TextFormat f;
  f.size = kTitleSize;
  f.family = ui::FontFamily::proportional();
  f.color = color;
  return f;
}

bool escape_in_input(const ui::Context& ctx) {
  const auto& keys = ctx.input().keys;
  // Looks at the key presses in the context's input without removing any of them.
  return std::any_of(keys.begin(), keys.end(), [](const ui::KeyPress& k) { return k.key == ui::Key::Escape; });
}

// The collapse toggle: a 26-point square centred at `centre`; true on a click.
bool collapse_toggle(ui::Context& ctx, ImVec2 centre, bool collapsed) {
  const ui::Rect r{centre.x - kButton / 2, centre.y - kButton / 2, centre.x + kButton / 2, centre.y + kButton / 2};
  // The layout cursor is put back after the button, so placing it over the header does not shift
  // what is drawn below.
  const ImVec2 resume = ImGui::GetCursorScreenPos();
  ImGui::SetCursorScreenPos(ImVec2(r.x0, r.y0));
  const bool clicked = ImGui::InvisibleButton("consult_report_collapse", ImVec2(kButton, kButton));
  const bool hovered = ImGui::IsItemHovered();
  ImGui::SetCursorScreenPos(resume);
  const ui::Visuals& v = ctx.visuals();
  const ui::Painter p = ui::Painter::window();
  if (hovered) {
    ui::set_cursor(ui::Cursor::PointingHand);
    // The highlight reaches one point past the clickable square on each side.
    p.rect_filled(ui::Rect{r.x0 - 1, r.y0 - 1, r.x1 + 1, r.y1 + 1}, ui::CornerRadii::same(5), v.hovered.weak_bg_fill);
  }
  ImFont* icons = ui::font_for(ui::FontFamily::named(ui::kIconFamily), 16);
  p.paint_icon_glyph(centre, ui::Align2::center_center(),
                     collapsed ? ui::code_point(ui::Icon::CaretDown) : ui::code_point(ui::Icon::CaretUp), icons, 16,
                     v.text_color());
  widgets::tooltip_while(ctx, "consult_report_collapse", hovered, collapsed ? "Expand report" : "Collapse report");
  return clicked;
}

}  // namespace

const agent::roster::Agent* find_consultant(std::span<const agent::roster::Agent> roster, std::string_view name) {
  for (const agent::roster::Agent& a : roster) {
    // The first match in roster order wins. The pointer leads into the roster's storage and is
    // valid only as long as that is.
    if (transcript::agent_answers_to(a, name)) return &a;
  }
  return nullptr;
}

ConsultWindowLimits consult_window_limits(float screen_w, float screen_h, bool collapsed) {
  const float w = finite_positive(screen_w) ? screen_w : 1;
  const float h = finite_positive(screen_h) ? screen_h : 1;
  // A screen 1280 wide gives widths from 300 to 1264. At 200 wide both limits are 200, because the
  // maximum is never let below the minimum.
  const float min_w = std::clamp(w, 120.0f, 300.0f);
  const float max_w = std::max(min_w, w - 16);
  ConsultWindowLimits out;
  if (collapsed) {
    const float cw = std::min(max_w, 420.0f);
    // Equal limits fix the collapsed size: at most 420 wide and 52 high.
    out.min = out.max = ImVec2(cw, 52);
    out.resizable = false;
  } else {
    out.min = ImVec2(min_w, 180);
    // On a screen 150 high the first steps give 126, and the outer maximum lifts that to 180 to
    // match the minimum height.
    out.max = ImVec2(max_w, std::max(180.0f, std::max(120.0f, h - 24)));
    out.resizable = true;
  }
  return out;
}

float consult_title_width(float left, float right) {
  // The 67 is the left edge of the collapse button: its centre lies 54 from the right and half its
  // width is 13. Another 8 points are left free, and a narrow header still gives a width of 1.
  return std::max(1.0f, (right - 67) - (left + kConsultTitleLeft) - 8);
}

ConsultHeaderLayout draw_consult_report(ui::Context& ctx, const ConsultReportInputs& in, ConsultReportSlots& slots) {
  ConsultHeaderLayout out;
  const float avail = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  const ImVec2 at = ImGui::GetCursorScreenPos();
  // Reserves the header's space in the layout; its parts are then placed over it at absolute
  // positions.
  ImGui::Dummy(ImVec2(avail, kConsultHeaderHeight));
  const float left = at.x, right = at.x + avail, top = at.y, bottom = at.y + kConsultHeaderHeight;
  const float mid = (top + bottom) / 2;
  out.header = ui::Rect{left, top, right, bottom};
  const ui::Painter p = ui::Painter::window();
  p.rect_filled(out.header, ui::CornerRadii::same(6), ui::scale_color(in.header_fill, 0.96f));
  p.line(ImVec2(left, bottom), ImVec2(right, bottom), ui::Stroke{1, ui::scale_color(in.accent, 0.62f)});
  if (in.agent) {
    transcript::DelegateAgent shown;
    shown.agent = in.agent;
    shown.portrait = in.avatar;
    const ImVec2 resume = ImGui::GetCursorScreenPos();
    // Centres the picture 22 points from the left edge, so it covers 9 to 35.
    ImGui::SetCursorScreenPos(ImVec2(left + 22 - kAvatar / 2, mid - kAvatar / 2));
    transcript::draw_agent_avatar(ctx, shown, kAvatar);
    ImGui::SetCursorScreenPos(resume);
    out.avatar_drawn = true;
  }
  const ui::TextFormat format = title_format(ui::scale_color(in.accent, 0.92f));
  // Glyphs are replaced before the text is measured, so the cut fits what is really drawn.
  const std::string title = chat_text::replace_unsupported_glyphs(in.consultant_name) + " \u00B7 report";
  const std::string cut = ui::cut_to_width(title, format, consult_title_width(left, right));
  out.title_text = cut;
  if (!cut.empty()) {
    ImFont* font = ui::proportional_font(kTitleSize);
    const ImVec2 size = font->CalcTextSizeA(kTitleSize, FLT_MAX, 0, cut.data(), cut.data() + cut.size());
    // The height is rounded to a whole coordinate; the measured size would often put the line
    // between two.
    const ImVec2 pos(left + kConsultTitleLeft, std::round(mid - size.y / 2));
    p.list()->AddText(font, kTitleSize, pos, format.color.packed(), cut.data(), cut.data() + cut.size());
    out.title = ui::Rect{pos.x, pos.y, pos.x + size.x, pos.y + size.y};
  }
  ImGui::PushID("consult_report");
  if (collapse_toggle(ctx, ImVec2(right - 54, mid), slots.collapsed)) {
    slots.collapsed = !slots.collapsed;
    ctx.request_repaint("consult report collapsed");
  }
  ImGui::PopID();
  // The button spans 33 to 7 points from the right edge and the collapse button 67 to 41, which
  // leaves 8 points between them.
  const ui::Rect close{right - 20 - kButton / 2, mid - kButton / 2, right - 20 + kButton / 2, mid + kButton / 2};
  if (ui::modal_close_button(ctx, close)) slots.window_open = false;
  // Reads the flag after the toggle above may have changed it.
  if (!slots.collapsed) {
    // ImGui puts its own spacing between items, so one spacing is taken off the 8 points.
    ImGui::Dummy(ImVec2(1, 8 - ImGui::GetStyle().ItemSpacing.y));
    if (ImGui::BeginChild("consult_report_md", ImVec2(0, 0), false)) {
      if (in.cache) draw_consult_report_body(ctx, *in.cache, in.report_markdown);
    }
    // Called whatever BeginChild returned, as ImGui requires.
    ImGui::EndChild();
  }
  return out;
}

void draw_consult_report_body(ui::Context& ctx, markdown::MarkdownRenderCache& cache, std::string_view report) {
  const float w = std::max(1.0f, ImGui::GetContentRegionAvail().x);
  ImGui::PushItemWidth(w);
  // A report of nothing but white space gets the notice as well, instead of an empty body.
  if (text::trim(report).empty()) {
    ImGui::TextUnformatted("No report body.");
  } else {
    // Caps the text before the markdown is laid out, which bounds the work for a very long report.
    const std::string cut = chat_text::truncate_chars(report, markdown::kToolMarkdownChars);
    markdown::show_markdown(ctx, cache, cut, ui::text_id("consult_report_md_body"), nullptr);
  }
  ImGui::PopItemWidth();
}

void draw_consult_report_window(ui::Context& ctx, ChatChannel& chat, const ConsultWindowParts& parts) {
  if (!chat.view.consult_report) return;
  // A copy, so the name and text used while drawing do not depend on the optional that is reset at
  // the end.
  const ConsultReport report = *chat.view.consult_report;
  const agent::roster::Agent* agent = find_consultant(parts.roster, report.agent_name);
  const ui::TextureHandle* avatar = nullptr;
  if (agent) {
    const auto& avatars = parts.avatars.agent_avatars;
    // A texture handle whose id is zero counts as no picture.
    if (auto it = avatars.find(agent->id); it != avatars.end() && it->second.handle().id) avatar = &it->second.handle();
  }
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImVec2 screen_pos = vp->Pos;
  const ImVec2 screen = vp->Size;
  const bool collapsed = !chat.view.consult_expanded;
  const ConsultWindowLimits limits = consult_window_limits(screen.x, screen.y, collapsed);
  // Half of 520 by 420 is 260 by 210, so the window first opens centred; on later frames it stays
  // where the operator left it.
  ImGui::SetNextWindowPos(ImVec2(screen_pos.x + screen.x / 2 - 260, screen_pos.y + screen.y / 2 - 210),
                          ImGuiCond_FirstUseEver);
  ImGui::SetNextWindowSize(ImVec2(520, 420), ImGuiCond_FirstUseEver);
  // The size the operator gave the expanded window comes back when it
  // expands again: collapsing sets the window's own size.
  const ui::WidgetId kept_key = ui::text_id("consult_report_expanded_size");
  const ImVec2* kept = ctx.memory().get<ImVec2>(kept_key);
  const ImGuiWindow* existing = ImGui::FindWindowByName(kConsultWindowId);
  if (collapsed) {
    // Set in each collapsed frame, overriding the size the window had when expanded.
    ImGui::SetNextWindowSize(limits.min, ImGuiCond_Always);
  } else if (existing && existing->Size.y < limits.min.y) {
    // An expanded window below the minimum height has just left its collapsed 52 points, so the
    // kept size is put back, or the first size when none was kept.
    ImGui::SetNextWindowSize(kept ? *kept : ImVec2(520, 420), ImGuiCond_Always);
  }
  // The limits also apply to a size set above, so a kept size larger than the present screen
  // allows is reduced.
  ImGui::SetNextWindowSizeConstraints(limits.min, limits.max);
  ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoScrollbar |
                           ImGuiWindowFlags_NoScrollWithMouse;
  if (!limits.resizable) flags |= ImGuiWindowFlags_NoResize;
  ConsultReportSlots slots;
  slots.collapsed = collapsed;
  if (ImGui::Begin(kConsultWindowId, nullptr, flags)) {
    ConsultReportInputs in;
    in.agent = agent;
    in.avatar = avatar;
    in.consultant_name = report.agent_name;
    in.report_markdown = report.text;
    in.cache = &parts.cache;
    draw_consult_report(ctx, in, slots);
    // Tests the state from the start of the frame: when collapse is clicked the window still has
    // its expanded size, and when expand is clicked it is still 52 high and must not be kept.
    if (!collapsed) ctx.memory().insert(kept_key, ImGui::GetWindowSize());
  }
  // Needed even when Begin returned false, as ImGui pairs the two calls.
  ImGui::End();
  chat.view.consult_expanded = !slots.collapsed;
  if (!slots.window_open || (slots.close_on_escape && escape_in_input(ctx))) {
    chat.view.consult_report.reset();
    // Overrides the state stored just above, so the next report opens expanded even if this one
    // was closed while collapsed.
    chat.view.consult_expanded = true;
    ctx.request_repaint("consult report closed");
  }
}

}  // namespace vessarin::agent_panel
