/*
 * Draws the panel's narrow left column from top to bottom: a strip of project chips, a button for
 * a new chat, and one tile for each chat channel. Chips are worked out anew on each draw from the
 * project list and the run-status lookup, then ranked so that the most urgent come first. Drawing
 * changes no chat or project itself: clicks on chips become commands, and clicks on tiles or the
 * button are written to the outcomes for the caller to carry out.
 */
#include "agent_panel/parts/agent_rail.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "agent_panel/parts/panel_helpers.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "widgets/row_widgets.hpp"
#include "window_api/app_command.hpp"

namespace vessarin::agent_panel {

namespace {

// Chips, tiles, the button and both scroll areas share this width, so they line up.
constexpr float kRailColumn = 40;

// The codes are 2 for needs input, 1 for working, 0 for idle and 255 for no known status.
// `chip_rank`, `chip_suffix` and the chip borders test these same numbers, so they must change
// together.
std::uint8_t rail_chip_activity(const ProjectRunLookup& run_status, const std::string& root) {
  // An unset lookup gives no status instead of being called, which would throw.
  const std::optional<ProjectRunStatus> s = run_status ? run_status(std::filesystem::path(root)) : std::nullopt;
  if (!s) return 255;
  switch (*s) {
    case ProjectRunStatus::NeedsInput:
      return 2;
    case ProjectRunStatus::Working:
      return 1;
    case ProjectRunStatus::Idle:
      break;
  }
  return 0;
}

// `centre` is the middle of the text: a text measuring 20 by 12 at (100, 50) is drawn from (90,
// 44).
void rail_text_at_centre(ImDrawList* dl, ImFont* font, float size, ImVec2 centre, ui::Color32 color, const std::string& text) {
  const ImVec2 ext = font->CalcTextSizeA(size, FLT_MAX, 0.0f, text.c_str());
  dl->AddText(font, size, ImVec2(centre.x - ext.x * 0.5f, centre.y - ext.y * 0.5f), color.packed(), text.c_str());
}

ui::Color32 rail_strong_text(const ui::Visuals& v) { return v.active.fg_stroke.color; }

}  // namespace

// A lower rank comes first. Activity is tested before `active`, so an open project that is working
// ranks 1, while an open one that is idle or has no status ranks 2, ahead of other idle ones at 3.
int chip_rank(const ProjectChip& chip) {
  if (chip.activity == 2) return 0;
  if (chip.activity == 1) return 1;
  if (chip.active) return 2;
  if (chip.activity == 0) return 3;
  return 4;
}

std::string chip_suffix(const ProjectChip& chip) {
  switch (chip.activity) {
    case 0:
      return " \u00b7 idle";
    case 1:
      return " \u00b7 working";
    case 2:
      return " \u00b7 needs input";
    default:
      // "open" appears only when no run status is known; otherwise the status is shown, even for
      // the open project.
      return chip.active ? " \u00b7 open" : "";
  }
}

// 9 stays "9" and 10 becomes "9+", so the text is never longer than two characters.
std::string unread_badge_text(std::uint32_t unread) { return unread > 9 ? "9+" : std::to_string(unread); }

// Gives the texture coordinates (left, top, right, bottom) of the centred part that fills the box
// without distortion.
std::array<float, 4> cover_crop(float tex_w, float tex_h, float box_w, float box_h) {
  // The negated tests also catch NaN, and a zero size would otherwise be divided by; both give the
  // whole texture.
  if (!(tex_w > 0) || !(tex_h > 0) || !(box_w > 0) || !(box_h > 0)) return {0, 0, 1, 1};
  const float tex_aspect = tex_w / tex_h;
  const float box_aspect = box_w / box_h;
  // The texture is wider than the box, so its sides are cut. For 200 by 100 in a 50 by 50 box the
  // aspects are 2 and 1, half is kept, and the result is {0.25, 0, 0.75, 1}.
  if (tex_aspect > box_aspect) {
    const float keep = box_aspect / tex_aspect;
    const float cut = (1.0f - keep) * 0.5f;
    return {cut, 0, 1.0f - cut, 1};
  }
  // Here the texture is taller, or the shapes match. 100 by 200 in the same box gives {0, 0.25, 1,
  // 0.75}; equal shapes give a cut of 0.
  const float keep = tex_aspect / box_aspect;
  const float cut = (1.0f - keep) * 0.5f;
  return {0, cut, 1, 1.0f - cut};
}

std::vector<ProjectChip> rail_project_chips(const ProjectRunLookup& run_status,
                                            const std::vector<ProjectEntry>& projects) {
  std::vector<ProjectChip> chips;
  for (const ProjectEntry& p : projects) {
    if (!p.active && !p.running) continue;
    chips.push_back(ProjectChip{p.name, p.root, p.active, rail_chip_activity(run_status, p.root)});
  }
  // A single project leaves nothing to switch to, so an empty list is returned and
  // `draw_agent_rail` leaves out the strip.
  if (chips.size() < 2) return {};
  std::stable_sort(chips.begin(), chips.end(), [](const ProjectChip& a, const ProjectChip& b) {
    const int ra = chip_rank(a), rb = chip_rank(b);
    if (ra != rb) return ra < rb;
    // The root path settles equal ranks, so chips keep their places when the project list arrives
    // in another order.
    return a.root < b.root;
  });
  return chips;
}

void draw_project_chips(ui::Context& ctx, app::CommandList& commands, const std::vector<ProjectChip>& chips,
                        ui::Color32 accent) {
  const ui::Visuals& v = ctx.visuals();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ui::Painter painter(dl);
  for (const ProjectChip& chip : chips) {
    // The root serves as the id, since two projects in different folders may share a name.
    ImGui::PushID(chip.root.c_str());
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The invisible button takes the mouse and the space, and the chip is painted over its area.
    // The hover test must follow directly, because it refers to the last item.
    const bool clicked = ImGui::InvisibleButton("chip", ImVec2(kRailColumn, 30));
    const bool hovered = ImGui::IsItemHovered();
    const ui::Rect r{at.x, at.y, at.x + kRailColumn, at.y + 30};
    const ui::Color32 hue = name_hue_color(chip.root);
    ui::Color32 caption = v.weak_text_color();
    ui::Stroke stroke{1.0f, ui::scale_color(hue, 0.7f)};
    // The open project's accent border wins over the activity colours, so its activity shows only
    // in the tooltip.
    if (chip.active) {
      caption = rail_strong_text(v);
      stroke = ui::Stroke{2.5f, accent};
    } else if (chip.activity == 1) {
      stroke = ui::Stroke{1.8f, widgets::pulse_color(ctx, kStatusCyan)};
    } else if (chip.activity == 2) {
      stroke = ui::Stroke{1.8f, widgets::pulse_color(ctx, kStatusAmber)};
    }
    painter.rect_filled(r, ui::CornerRadii::same(9), ui::scale_color(hue, chip.active ? 0.55f : 0.16f));
    painter.rect_stroke(r, ui::CornerRadii::same(9), stroke);
    rail_text_at_centre(dl, ui::proportional_font(12.5f), 12.5f, ImVec2(at.x + kRailColumn * 0.5f, at.y + 15), caption,
                   name_initials(chip.name));
    if (hovered) {
      ui::tooltip(chip.name + chip_suffix(chip));
      ui::set_cursor(ui::Cursor::PointingHand);
    }
    // A click on the project that is already open does nothing.
    if (clicked && !chip.active) commands.push(app::cmd::OpenWorkspace{std::filesystem::path(chip.root)});
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PopID();
  }
}

void draw_channel_tiles(ui::Context& ctx, const std::vector<ChannelTab>& tabs, RailOutcomes& out) {
  const ui::Visuals& v = ctx.visuals();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ui::Painter painter(dl);
  const ui::Color32 lead_color = v.selection_stroke.color.is_transparent() ? v.selection_bg : v.selection_stroke.color;
  for (const ChannelTab& tab : tabs) {
    // The mask keeps the low 31 bits, so the id fits a non-negative int.
    ImGui::PushID(static_cast<int>(tab.sort_key & 0x7fffffff));
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("tile", ImVec2(kRailColumn, 44));
    const bool hovered = ImGui::IsItemHovered();
    const ui::Rect r{at.x, at.y, at.x + kRailColumn, at.y + 44};
    const ImVec2 close_centre(r.x1 - 8, r.y0 + 8);
    // A 15 by 15 square at the tile's upper right corner. It isn't an item of its own: a click
    // there is a click on the tile, told apart by the mouse position.
    const ui::Rect close_zone{close_centre.x - 7.5f, close_centre.y - 7.5f, close_centre.x + 7.5f, close_centre.y + 7.5f};
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    const bool over_close = hovered && close_zone.contains(mouse.x, mouse.y);
    const ui::Color32 fill = tab.is_foreground ? v.selection_bg : hovered ? v.hovered.bg_fill : v.inactive.bg_fill;
    painter.rect_filled(r, ui::CornerRadii::same(6), fill);
    const ImVec2 centre(at.x + kRailColumn * 0.5f, at.y + 22);
    if (tab.is_lead) {
      painter.rect_stroke(r, ui::CornerRadii::same(6), ui::Stroke{tab.is_foreground ? 1.8f : 1.3f, lead_color});
      const ui::Color32 glyph_color = tab.is_foreground ? lead_color : ui::scale_color(lead_color, 0.85f);
      rail_text_at_centre(
          dl, ui::font_with_glyph(ui::proportional_font(19), ui::code_point(ui::Icon::ChatCenteredDots), 19), 19,
          centre, glyph_color, ui::icon_text(ui::Icon::ChatCenteredDots));
      if (hovered) ui::tooltip("Command console \u00b7 your one continuous conversation");
    } else {
      if (tab.is_foreground) painter.rect_stroke(r, ui::CornerRadii::same(6), ui::Stroke{1.5f, tab.status_color});
      // A missing avatar, or one without a texture id, falls back to the initials.
      if (tab.avatar && tab.avatar->id) {
        // The 3 pixel inset leaves 34 by 38 for the picture and keeps the border visible. A square
        // avatar then has about 5% cut from each side.
        const ui::Rect inset{r.x0 + 3, r.y0 + 3, r.x1 - 3, r.y1 - 3};
        const auto uv = cover_crop(static_cast<float>(tab.avatar->width), static_cast<float>(tab.avatar->height),
                                   inset.width(), inset.height());
        painter.image(tab.avatar->id, inset, ui::Rect{uv[0], uv[1], uv[2], uv[3]});
      } else {
        rail_text_at_centre(dl, ui::proportional_font(13), 13, centre, tab.is_foreground ? rail_strong_text(v) : v.text_color(),
                       tab.initials);
      }
      if (hovered) ui::tooltip(tab.label);
    }
    // While hovered, a tile shows the close cross in the corner where its status dot otherwise
    // sits. The lead tile gets no cross and keeps its dot.
    if (hovered && !tab.is_lead) {
      painter.circle_filled(close_centre, 7, v.active.bg_fill);
      const ui::Stroke cross{1.6f, rail_strong_text(v)};
      painter.line(ImVec2(close_centre.x - 3.2f, close_centre.y - 3.2f), ImVec2(close_centre.x + 3.2f, close_centre.y + 3.2f),
                   cross);
      painter.line(ImVec2(close_centre.x + 3.2f, close_centre.y - 3.2f), ImVec2(close_centre.x - 3.2f, close_centre.y + 3.2f),
                   cross);
    } else {
      painter.circle_filled(ImVec2(r.x1 - 7, r.y0 + 7), 4, tab.status_color);
    }
    if (tab.unread != 0) {
      // The badge sits in the lower right corner, clear of the cross and the status dot above it.
      const ImVec2 badge(r.x1 - 8, r.y1 - 8);
      painter.circle_filled(badge, 7.5f, kStatusRed);
      rail_text_at_centre(dl, ui::proportional_font(9), 9, badge, ui::Color32::rgb(255, 255, 255), unread_badge_text(tab.unread));
    }
    if (hovered) ui::set_cursor(ui::Cursor::PointingHand);
    if (clicked) {
      // The close zone is tested first, so closing a channel doesn't also switch to it.
      if (over_close) {
        out.close_request = tab.index;
      } else if (tab.index) {
        out.switch_request = *tab.index;
      }
    }
    ImGui::Dummy(ImVec2(0, 4));
    ImGui::PopID();
  }
}

void draw_agent_rail(ui::Context& ctx, app::CommandList& commands, const RailInputs& inputs,
                     const std::vector<ChannelTab>& tabs, RailOutcomes& out) {
  ImGui::Dummy(ImVec2(0, 4));
  const std::vector<ProjectChip> chips = rail_project_chips(inputs.run_status, inputs.projects);
  if (!chips.empty()) {
    ui::ScrollAreaOptions strip;
    // 34 is a chip's height of 30 plus the gap of 4. Five chips give a strip 102 high, room for
    // three, and the rest are reached by scrolling.
    strip.height = static_cast<float>(std::min<std::size_t>(chips.size(), 3)) * 34.0f;
    strip.width = kRailColumn;
    ui::scroll_area(ctx, "agent_project_strip", strip, [&] { draw_project_chips(ctx, commands, chips, inputs.accent); });
    // With more than three chips, a small downward arrow under the strip hints that it scrolls.
    if (chips.size() > 3) {
      const ImVec2 at = ImGui::GetCursorScreenPos();
      ImGui::Dummy(ImVec2(kRailColumn, 8));
      const ImVec2 c(at.x + kRailColumn * 0.5f, at.y + 4);
      const ImVec2 pts[3] = {ImVec2(c.x - 4, c.y - 1.5f), ImVec2(c.x, c.y + 1.5f), ImVec2(c.x + 4, c.y - 1.5f)};
      ui::Painter(ImGui::GetWindowDrawList())
          .polyline(pts, ui::Stroke{1.2f, ui::scale_color(ctx.visuals().weak_text_color(), 0.7f)});
    }
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 4));
  }
  ImGui::PushFont(ui::proportional_font(18));
  // The flag is only ever set here, so the caller must clear it between frames.
  if (ImGui::Button("+", ImVec2(kRailColumn, 28))) out.new_chat = true;
  // The large font is popped before the tooltip is drawn, so that it applies to the plus sign
  // alone. Popping adds no item, so the hover test still refers to the button.
  ImGui::PopFont();
  if (ImGui::IsItemHovered()) ui::tooltip("New agent chat in this project");
  ImGui::Dummy(ImVec2(0, 6));
  ui::ScrollAreaOptions tiles;
  tiles.width = kRailColumn;
  ui::scroll_area(ctx, "agent_channel_tiles", tiles, [&] { draw_channel_tiles(ctx, tabs, out); });
}

}  // namespace vessarin::agent_panel
