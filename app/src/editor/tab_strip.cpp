/*
 * Draws the row of tabs and turns mouse actions on them into tab indexes written to `requests`.
 * For each tab, show_editor_tab_strip opens an id scope and a frame, inside which show_editor_tab
 * lays out the label, the buttons for the file type and the close glyph, then runs the context
 * menu. The menu's popup and the drag flag are both found through that id scope, which ties them
 * to one tab. The indexes refer to this frame's `tabs` span, so they must be used before tabs are
 * moved or removed.
 */
#include "editor/tab_strip.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "editor/common/view_helpers.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/ids.hpp"
#include "ui/layers.hpp"
#include "ui/layout.hpp"
#include "ui/painter.hpp"
#include "ui/text_layout.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"
#include "widgets/menu_fit.hpp"

namespace vessarin::editor {

namespace {

constexpr float kItemGap = 5;
constexpr float kMarkGap = 4;
constexpr float kIconSize = 13;
constexpr float kIconBox = 18;
constexpr float kDotRadius = 3.5f;
constexpr float kEmptyMark = 8;

ImVec2 centre_of(const ui::Rect& r) { return ImVec2((r.x0 + r.x1) * 0.5f, (r.y0 + r.y1) * 0.5f); }

// A thin upright line between the label and the buttons.
void strip_separator(const ui::Context& ctx, float height) {
  ImGui::SameLine(0, kItemGap);
  // The dummy reserves a one-point column and must be the last item when its rectangle is read.
  // The line runs down the column's middle (x0 + 0.5) and stops two points short at each end.
  ImGui::Dummy(ImVec2(1, height));
  const ui::Rect r = last_item_rect();
  ui::Painter::window().line(ImVec2(r.x0 + 0.5f, r.y0 + 2), ImVec2(r.x0 + 0.5f, r.y1 - 2),
                             ui::Stroke{1, ctx.visuals().noninteractive.bg_stroke.color});
}

// A small frameless glyph button in `colour`.
bool strip_glyph_button(ui::Context& ctx, const char* id, char32_t glyph, ui::Color32 colour, const char* hover) {
  ImGui::SameLine(0, kItemGap);
  const bool clicked = ImGui::InvisibleButton(id, ImVec2(kIconBox, kIconBox));
  const bool hovered = ImGui::IsItemHovered();
  const ui::Rect r = last_item_rect();
  const ui::Painter p = ui::Painter::window();
  // The fill is painted before the glyph, which would otherwise be covered by it.
  if (hovered) {
    p.rect_filled(r, ui::CornerRadii::same(3), ctx.visuals().hovered.weak_bg_fill);
    ui::set_cursor(ui::Cursor::PointingHand);
    ui::tooltip(hover);
  }
  ImFont* font = ui::font_for(ui::FontFamily::named(ui::kIconFamily), kIconSize);
  p.paint_icon_glyph(centre_of(r), ui::Align2::center_center(), glyph, font, kIconSize, colour);
  return clicked;
}

// A path that ends in a separator has an empty filename, so "notes/" is shown whole instead of as
// a blank tab.
std::string tab_label_text(const stdfs::path& path) {
  const stdfs::path name = path.filename();
  return text::lossy_utf8(name.empty() ? path.native() : name.native());
}

struct LabelClicks {
  bool primary = false;
  bool double_click = false;
  bool drag_start = false;
  bool secondary = false;
};

// The mark and the name in one area that senses clicks and drags.
LabelClicks tab_label(ui::Context& ctx, const OpenTab& tab, bool active, ui::Color32 pin_colour) {
  const ui::Visuals& v = ctx.visuals();
  const float font_size = ImGui::GetFontSize();
  ui::TextFormat format;
  format.size = font_size;
  format.color = active ? v.active.fg_stroke.color : v.weak_text_color();
  const ui::Galley name = ui::layout_text(tab_label_text(tab.file.path), format);
  ImFont* icons = ui::font_for(ui::FontFamily::named(ui::kIconFamily), kIconSize);
  // A pin takes precedence over the unsaved dot, so a pinned tab with changes shows only the pin.
  // The mark is 13 points wide when pinned, 2 * 3.5 + 2 = 9 when dirty and 8 otherwise.
  float mark_width = kEmptyMark;
  if (tab.pinned) {
    mark_width = kIconSize;
  } else if (tab.dirty()) {
    mark_width = 2 * kDotRadius + 2;
  }
  const float height = std::max(name.size.y, kIconBox);
  const ImVec2 size(mark_width + kMarkGap + name.size.x, height);
  // Read before the button below moves the cursor on; the mark and the name are painted from this
  // corner afterwards.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  LabelClicks out;
  out.primary = ImGui::InvisibleButton("##tab_label", size);
  const bool hovered = ImGui::IsItemHovered();
  // An invisible button answers to the left button only by default, so the right one is asked for
  // separately. It reports on the press, while `primary` comes on the release.
  out.secondary = ImGui::IsItemClicked(ImGuiMouseButton_Right);
  out.double_click = hovered && ctx.input().pointer.double_clicked[0];
  // A drag is reported once, on the frame it starts.
  const ui::WidgetId drag_key = ui::with_word(ImGui::GetID("##tab_label"), "vessarin_tab_drag");
  // The flag outlives the frame. On the first frame of a drag it is false, so drag_start becomes
  // true and the flag is set; later frames of the same drag find it set and report nothing. Only
  // releasing the button clears it.
  bool& dragging = ctx.memory().get_or_insert<bool>(drag_key, false);
  if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
    out.drag_start = !dragging;
    dragging = true;
  } else if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
    dragging = false;
  }
  if (hovered) ui::set_cursor(ui::Cursor::PointingHand);
  const ui::Painter p = ui::Painter::window();
  const float mid_y = at.y + height * 0.5f;
  if (tab.pinned) {
    p.paint_icon_glyph(ImVec2(at.x, mid_y), ui::Align2::left_center(), ui::code_point(ui::Icon::PushPin), icons,
                       kIconSize, pin_colour);
  } else if (tab.dirty()) {
    // The centre at 3.5 + 1 = 4.5 puts the dot in the middle of its 9-point mark.
    p.circle_filled(ImVec2(at.x + kDotRadius + 1, mid_y), kDotRadius,
                    ui::Color32::rgb(kUnsavedDotRgb[0], kUnsavedDotRgb[1], kUnsavedDotRgb[2]));
    const ImVec2 mouse = ImGui::GetMousePos();
    if (hovered && mouse.x < at.x + mark_width) ui::tooltip("Unsaved changes");
  }
  const ImVec2 text_at(at.x + mark_width + kMarkGap, at.y + (height - name.size.y) * 0.5f);
  ImDrawList* list = ImGui::GetWindowDrawList();
  // Noted before the name is painted, so that the slant moves only the vertices added after this
  // point and leaves the mark upright.
  const int first = list->VtxBuffer.Size;
  ui::paint_galley(list, text_at, name);
  if (tab.preview) ui::slant_painted_galley(list, first, text_at, name);
  return out;
}

// Must run in the id scope in which OpenPopup was called, since ImGui derives the popup's id from
// that scope. EndPopup is due only when BeginPopup returned true.
void tab_context_menu(ui::Context& ctx, std::size_t index, const OpenTab& tab, TabStripRequests& requests) {
  if (!ImGui::BeginPopup("vessarin_tab_menu")) return;
  {
    const widgets::MenuFillTint tint(ctx);
    const std::vector<std::string> items = tab_menu_items(tab);
    std::vector<std::string> labels;
    for (const std::string& item : items) {
      if (!item.empty()) labels.push_back(item);
    }
    const float width = widgets::set_width_to_fit(ctx, labels);
    for (const std::string& item : items) {
      if (item.empty()) {
        ImGui::Separator();
        continue;
      }
      if (!ImGui::Selectable(item.c_str(), false, 0, ImVec2(width, 0))) continue;
      // Entries are told apart by their text, so a wording changed in tab_menu_items must be
      // changed here too. The last branch takes whatever is not named, which today is the "Open in
      // default app" entry with its icon; a new entry needs its own branch or it would open the
      // file externally.
      if (item == "Pin" || item == "Unpin") {
        requests.toggle_pin = index;
      } else if (item == "Keep open") {
        requests.keep_open = index;
      } else if (item == "Close") {
        requests.close_tab = index;
      } else if (item == "Close others") {
        requests.close_other_tabs = index;
      } else {
        requests.open_externally = index;
      }
    }
  }
  ImGui::EndPopup();
}

// One tab's contents, five points between items.
void show_editor_tab(ui::Context& ctx, const TabStripInput& input, std::size_t index, TabStripRequests& requests) {
  const OpenTab& tab = input.tabs[index];
  const ui::Visuals& v = ctx.visuals();
  const bool active = index == input.active;
  const LabelClicks clicks = tab_label(ctx, tab, active, input.pin_colour);
  if (clicks.primary) requests.select_tab = index;
  // Asked for whether or not the tab is a preview, so the receiver must cope with a tab that is
  // already kept.
  if (clicks.double_click) requests.keep_open = index;
  if (clicks.drag_start) requests.drag_tab = index;
  if (clicks.secondary) ImGui::OpenPopup("vessarin_tab_menu");
  // The label is still the last item here. Its height sizes the separators and centres the close
  // glyph, so it is read before anything else is added.
  const float height = ImGui::GetItemRectSize().y;
  const TabButtons buttons = tab_buttons_for(tab.file.path);
  if (buttons.preview && input.previews_offered) {
    const bool previewed =
        std::find(input.preview_windows.begin(), input.preview_windows.end(), tab.file.path) != input.preview_windows.end();
    strip_separator(ctx, height);
    if (strip_glyph_button(ctx, "##tab_preview", ui::code_point(ui::Icon::Eye),
                           previewed ? v.active.fg_stroke.color : v.weak_text_color(),
                           previewed ? "Close preview" : "Open preview")) {
      // The eye also selects its tab, so toggling the preview of a background tab brings that tab
      // forward.
      requests.select_tab = index;
      requests.toggle_preview = index;
    }
  }
  if (buttons.browser) {
    strip_separator(ctx, height);
    if (strip_glyph_button(ctx, "##tab_browser", ui::code_point(ui::Icon::Globe), v.weak_text_color(),
                           "Open in browser")) {
      requests.open_externally = index;
    }
  }
  if (buttons.external) {
    strip_separator(ctx, height);
    if (strip_glyph_button(ctx, "##tab_external", ui::code_point(ui::Icon::ArrowSquareOut), v.weak_text_color(),
                           "Open in default app")) {
      requests.open_externally = index;
    }
  }
  // A pinned tab loses only this glyph; its context menu still offers "Close".
  if (!tab.pinned) {
    ImGui::SameLine(0, kItemGap);
    // Centred on the label's height.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + std::max(0.0f, (height - 16) * 0.5f));
    const ui::ButtonResponse close = tab_close_glyph(ctx, "tab_close");
    if (close.hovered) ui::tooltip("Close (Ctrl+W)");
    if (close.clicked) requests.close_tab = index;
  }
  tab_context_menu(ctx, index, tab, requests);
}

}  // namespace

// The three flags are independent: a path may get several buttons or none. The globe and the arrow
// both end in the same open_externally request.
TabButtons tab_buttons_for(const stdfs::path& path) {
  const std::string key = extension_key(path);
  TabButtons out;
  out.preview = is_markdown_path(path);
  out.browser = key == "html" || key == "htm";
  out.external = opens_in_default_app(path);
  return out;
}

// An unpinned preview tab gives six entries: open, separator, "Pin", "Keep open", "Close", "Close
// others". tab_context_menu compares these texts literally.
std::vector<std::string> tab_menu_items(const OpenTab& tab) {
  std::vector<std::string> items{ui::icon_text(ui::Icon::ArrowSquareOut) + "  Open in default app", ""};
  items.emplace_back(tab.pinned ? "Unpin" : "Pin");
  if (tab.preview) items.emplace_back("Keep open");
  items.emplace_back("Close");
  items.emplace_back("Close others");
  return items;
}

void show_editor_tab_strip(ui::Context& ctx, const TabStripInput& input, TabStripRequests& requests,
                           std::vector<TabRect>& rects) {
  for (std::size_t i = 0; i < input.tabs.size(); ++i) {
    if (i > 0) ImGui::SameLine(0, 1);
    // The id comes from the file's id and not from the position, so an open menu or a running drag
    // stays with its tab when the order changes.
    const ui::IdScope scope(ui::pair_id("vessarin_editor_tab", input.tabs[i].file.id));
    const ui::Rect drawn = highlighted_tab_frame(ctx, i == input.active, ui::Margin{10, 10, 5, 5},
                                                 [&] { show_editor_tab(ctx, input, i, requests); });
    // Appended without clearing, so the caller passes an empty list to get this frame's tabs only.
    rects.push_back(TabRect{i, drawn});
  }
}

}  // namespace vessarin::editor
