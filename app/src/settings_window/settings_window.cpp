/*
 * Lays out the settings window anew each frame: the category list, a dividing line and the page
 * column side by side, then a bottom row. The open flag and the category belong to the caller and
 * are changed in place, while the rectangles drawn are returned. The list comes before the page,
 * so a click on a row already shows its page in the same frame. Escape and "Close" take effect
 * only after the window's contents are done.
 */
#include "settings_window/settings_window.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "cloud_account/cloud_account.hpp"
#include "theme/theme_section.hpp"
#include "theme/theme_visuals.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layout.hpp"
#include "ui/modal_chrome.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "util/text.hpp"

namespace vessarin::app {

namespace {

constexpr float kRowInset = 11;
constexpr float kIconGap = 9;
constexpr float kRowRadius = 4;
constexpr float kSelectedBarWidth = 2.5f;
constexpr float kLabelSize = 13.5f;
constexpr float kIconSize = 15;
// Either side of the line between the list and the page column.
constexpr float kColumnGap = 6;

// The order here is the display order and also the index into SettingsWindowLayout::rows, so a new
// row means raising the size 9 there and in the accessor as well. The first row doubles as the
// fallback of settings_category_row.
constexpr std::array<SettingsCategoryRow, 9> kSettingsRows = {{
    {SettingsCategory::General, ui::code_point(ui::Icon::Palette), "General"},
    {SettingsCategory::AccountCloud, ui::code_point(ui::Icon::UserCircle), "Account & Cloud"},
    {SettingsCategory::Phone, ui::code_point(ui::Icon::DeviceMobile), "Phone"},
    {SettingsCategory::AgentsMissions, ui::code_point(ui::Icon::Robot), "Agents & Missions"},
    {SettingsCategory::Safety, ui::code_point(ui::Icon::ShieldCheck), "Safety"},
    {SettingsCategory::Editor, ui::code_point(ui::Icon::Code), "Editor"},
    {SettingsCategory::DataBackup, ui::code_point(ui::Icon::HardDrives), "Data & Backup"},
    {SettingsCategory::Help, ui::code_point(ui::Icon::Question), "Help"},
    {SettingsCategory::About, ui::code_point(ui::Icon::Info), "About"},
}};

// Reads the item ImGui submitted last, so it must be called before anything else is submitted.
ui::Rect settings_item_rect() {
  const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
  return ui::Rect{a.x, a.y, b.x, b.y};
}

// The shell's accent: the selection stroke, or the selection fill when the
// stroke is fully transparent.
ui::Color32 settings_highlight(const ui::Visuals& v) {
  return v.selection_stroke.color.is_transparent() ? v.selection_bg : v.selection_stroke.color;
}

bool settings_escape_pressed(const ui::Context& ctx) {
  const auto& keys = ctx.input().keys;
  return std::any_of(keys.begin(), keys.end(), [](const ui::KeyPress& k) { return k.key == ui::Key::Escape; });
}

// One row of the list, the list's full width; true when clicked.
bool category_row(ui::Context& ctx, const SettingsCategoryRow& row, bool selected, ui::Rect& rect) {
  const ui::Visuals& v = ctx.visuals();
  // Every row's button has the same label; the category pushed as an ID keeps them apart.
  ImGui::PushID(static_cast<int>(row.category));
  // The button gives only the hit area and the layout space. The row's look is painted over its
  // rectangle afterwards.
  const bool clicked = ImGui::InvisibleButton("settings_category", ImVec2(kSettingsListWidth, kSettingsCategoryRowHeight));
  const bool hovered = ImGui::IsItemHovered();
  ImGui::PopID();
  rect = settings_item_rect();
  const ui::Painter p = ui::Painter::window();
  const ui::Color32 accent = settings_highlight(v);
  ui::Color32 icon_color = ui::scale_color(v.text_color(), 0.6f);
  ui::Color32 label_color = v.text_color();
  // Selection is tested before hover, so the selected row keeps its fill under the pointer.
  if (selected) {
    p.rect_filled(rect, ui::CornerRadii::same(kRowRadius), theme::lerp_color(v.window_fill, accent, 0.16f));
    // Rounded on its left only, along the row's left edge.
    p.rect_filled(ui::Rect{rect.x0, rect.y0, rect.x0 + kSelectedBarWidth, rect.y1},
                  ui::CornerRadii{kRowRadius, 0, kRowRadius, 0}, accent);
    icon_color = accent;
    label_color = v.active.fg_stroke.color;
  } else if (hovered) {
    p.rect_filled(rect, ui::CornerRadii::same(kRowRadius), v.hovered.weak_bg_fill);
  }
  if (hovered) ui::set_cursor(ui::Cursor::PointingHand);
  const float cy = (rect.y0 + rect.y1) * 0.5f;
  // Cuts a long label 11 points short of the row's right edge instead of letting it run into the
  // divider.
  ImGui::PushClipRect(ImVec2(rect.x0, rect.y0), ImVec2(rect.x1 - kRowInset, rect.y1), true);
  const ui::Rect icon = p.paint_icon_glyph(ImVec2(rect.x0 + kRowInset, cy), ui::Align2::left_center(), row.icon,
                                           ui::font_for(ui::FontFamily::named(ui::kIconFamily), kIconSize), kIconSize,
                                           icon_color);
  // A glyph with no width still gets its 15 points, so the label starts at x0 + 11 + 15 + 9 = x0 +
  // 35 and stays clear of the row's edge.
  const float label_x = (icon.width() > 0 ? icon.x1 : rect.x0 + kRowInset + kIconSize) + kIconGap;
  ImFont* font = ui::proportional_font(kLabelSize);
  const std::string label(row.label);
  // Rounded to a whole point to keep the text crisp: for a row from 100 to 126, cy is 113 and the
  // text starts at 113 - 8.1 = 104.9, so 105.
  p.list()->AddText(font, kLabelSize, ImVec2(label_x, std::round(cy - kLabelSize * 0.6f)), label_color.packed(),
                    label.c_str());
  ImGui::PopClipRect();
  return clicked;
}

}  // namespace

const std::array<SettingsCategoryRow, 9>& settings_category_rows() { return kSettingsRows; }

const SettingsCategoryRow& settings_category_row(SettingsCategory category) {
  for (const SettingsCategoryRow& row : kSettingsRows) {
    if (row.category == category) return row;
  }
  // A category without a row gets the first one, so the returned reference is valid for any input.
  return kSettingsRows.front();
}

float settings_max_height(float screen_height) {
  // std::max would let a NaN or an infinite height through. For finite ones, 900 gives 884, while
  // 410 gives 400 because 394 is under the floor.
  if (!std::isfinite(screen_height)) return 400;
  return std::max(screen_height - 16, 400.0f);
}

std::string settings_window_title() {
  std::string title;
  title += ui::icon_text(ui::Icon::GearSix);
  title += "  Settings";
  return title;
}

SettingsWindowLayout draw_settings_window(ui::Context& ctx, bool& open, SettingsCategory& category,
                                          const SettingsPageDraw& page, std::span<const SettingsCategory> listed) {
  SettingsWindowLayout out;
  if (!open) return out;
  const auto is_listed = [&](SettingsCategory c) {
    return listed.empty() || std::find(listed.begin(), listed.end(), c) != listed.end();
  };
  // The replacement follows the table's order, not that of listed: with {Editor, Safety} listed
  // and General chosen, Safety is taken. If no row is listed, the category stays as it was.
  if (!is_listed(category)) {
    for (const SettingsCategoryRow& row : kSettingsRows) {
      if (is_listed(row.category)) {
        category = row.category;
        break;
      }
    }
  }
  // 1. The update results are drained before this (the feature's first
  // step, set_first_step).
  ui::FloatingWindowOptions options;
  options.default_width = kSettingsDefaultWidth;
  options.min_width = kSettingsMinWidth;
  options.max_width = kSettingsMaxWidth;
  options.max_height = settings_max_height(ImGui::GetMainViewport()->Size.y);
  options.resizable = false;
  bool close_clicked = false;
  out.window = ui::floating_window(ctx, kSettingsWindowId, settings_window_title(), open, options, [&] {
    const ui::Visuals& v = ctx.visuals();
    const float w = std::max(std::min(ImGui::GetContentRegionAvail().x, kSettingsMaxWidth), 1.0f);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // With no item spacing the columns' widths add up exactly. It is popped before the page is
    // drawn, so the page gets the usual spacing.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    // The list, top to bottom.
    ImGui::BeginChild("settings_categories", ImVec2(kSettingsListWidth, kSettingsBodyHeight), false,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    for (std::size_t i = 0; i < kSettingsRows.size(); ++i) {
      if (!is_listed(kSettingsRows[i].category)) continue;
      // Indexed by the row's place in the full table, so a row that is not listed leaves an empty
      // rectangle at its index and the others do not shift.
      if (category_row(ctx, kSettingsRows[i], kSettingsRows[i].category == category, out.rows[i])) {
        category = kSettingsRows[i].category;
        ctx.request_repaint("settings category");
      }
    }
    ImGui::EndChild();
    // After EndChild the child itself is the last item, so this is the whole list's rectangle.
    out.list = settings_item_rect();
    // The line between the two columns.
    ImGui::SameLine(0, 0);
    const ImVec2 line_at = ImGui::GetCursorScreenPos();
    // Reserves 6 + 1 + 6 = 13 points. The line is drawn at 6.5, the middle of the one-point strip,
    // so that its stroke fills that strip.
    ImGui::Dummy(ImVec2(kColumnGap * 2 + 1, kSettingsBodyHeight));
    ui::Painter::window().line(ImVec2(line_at.x + kColumnGap + 0.5f, line_at.y),
                               ImVec2(line_at.x + kColumnGap + 0.5f, line_at.y + kSettingsBodyHeight),
                               ui::Stroke{1, v.noninteractive.bg_stroke.color});
    ImGui::SameLine(0, 0);
    // The page column: the rest of the row, its page in a scroll area.
    ImGui::PopStyleVar();
    // At the default 680 points, if all of it is available, the page gets 680 - 164 - 13 = 503.
    // The floor of 1 keeps the width positive in a very narrow window.
    const float page_width = std::max(w - kSettingsListWidth - (kColumnGap * 2 + 1), 1.0f);
    ui::ScrollAreaOptions scroll;
    scroll.width = page_width;
    scroll.height = kSettingsBodyHeight;
    out.page = ui::scroll_area(ctx, "settings_page", scroll, [&] {
                 if (page) page(ctx, category);
               }).rect;
    out.body = ui::Rect{origin.x, origin.y, origin.x + w, origin.y + kSettingsBodyHeight};
    // 6 points, the line across the body, then the bottom row.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    // Set from the body's own origin, so the bottom row's place does not depend on where the two
    // columns left the cursor.
    ImGui::SetCursorScreenPos(ImVec2(origin.x, out.body.y1));
    ImGui::Dummy(ImVec2(w, 6));
    ui::horizontal_rule(ctx, w);
    ImGui::Dummy(ImVec2(w, 6));
    ImGui::PopStyleVar();
    {
      const ui::RightEdgeScope edge(origin.x + w);
      ui::Row row(ctx, ui::text_id("settings_bottom_row"), ui::RowLayout::RightToLeft);
      // The click is only noted here and acted on once the window is finished, so open does not
      // change halfway through its contents.
      out.close = row.item(ui::measure_button("Close"), [&] { close_clicked = ImGui::Button("Close"); });
      row.finish();
    }
  });
  out.shown = true;
  // open is tested again because the title strip may have cleared it during the call above.
  if (open && (close_clicked || settings_escape_pressed(ctx))) {
    open = false;
    ctx.memory().remove(ui::modal_pos_key(kSettingsWindowId));
    ctx.request_repaint("settings closed");
  }
  return out;
}

}  // namespace vessarin::app
