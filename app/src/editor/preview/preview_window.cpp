/*
 * Draws the inside of the preview window in one pass: the header, its close button, the tab strip,
 * then the shown file's text. The input is only read; a click fills a field of the requests, and
 * the rectangles drawn go into the layout. Header pieces are placed by absolute screen position
 * over a bar painted beforehand, so the painting has to come first. The body must run between the
 * caller's `Begin` and `End`.
 */
#include "editor/preview/preview_window.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "editor/common/view_helpers.hpp"
#include "ui/ids.hpp"
#include "ui/layout.hpp"
#include "ui/layers.hpp"
#include "ui/modal_chrome.hpp"
#include "ui/painter.hpp"
#include "ui/text_layout.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::editor {

namespace {

constexpr float kHeaderHeight = 36;
constexpr float kCloseSize = 26;
// The widest a tab's name is drawn before it is cut with "…".
constexpr float kTabNameMax = 220;

// Right after `EndChild` the last item is the child window itself, which is how the body gets the
// scroll area's rectangle.
ui::Rect last_rect() {
  const ImVec2 a = ImGui::GetItemRectMin();
  const ImVec2 b = ImGui::GetItemRectMax();
  return ui::Rect{a.x, a.y, b.x, b.y};
}

// The label is drawn first to learn its size, then the cursor goes back and an invisible button of
// that size is laid over it. Both button ids are the same for every tab, so the caller must have
// opened an id scope for this one.
void show_preview_tab(ui::Context& ctx, const stdfs::path& path, bool active, PreviewWindowRequests& requests) {
  const ui::Visuals& v = ctx.visuals();
  const std::string name = text::lossy_utf8(path.filename().native());
  ui::TextFormat format;
  format.size = ImGui::GetFontSize();
  format.color = active ? widgets::strong_text_color(v) : v.weak_text_color();
  const std::string label = ui::cut_to_width(name, format, kTabNameMax);
  widgets::CardText style;
  style.size = format.size;
  style.color = format.color;
  style.strong = active;
  ImGui::AlignTextToFramePadding();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ui::Rect drawn = widgets::card_label(label, style);
  ImGui::SetCursorScreenPos(at);
  // ImGui asserts on an invisible button with a zero side, hence the floor of 1.
  if (ImGui::InvisibleButton("md_preview_tab_label", ImVec2(std::max(drawn.width(), 1.0f), std::max(drawn.height(), 1.0f)))) {
    requests.show_preview_request = path;
  }
  if (ImGui::IsItemHovered()) ui::set_cursor(ui::Cursor::PointingHand);
  ImGui::SameLine(0, 4);
  const ui::ButtonResponse close = tab_close_glyph(ctx, "md_preview_tab_close");
  if (close.hovered) ui::tooltip("Close preview");
  if (close.clicked) requests.close_preview_request = path;
}

void show_preview_tab_strip(ui::Context& ctx, const PreviewWindowInput& input, PreviewWindowRequests& requests,
                            PreviewWindowLayout& layout) {
  for (std::size_t i = 0; i < input.preview_windows.size(); ++i) {
    const stdfs::path& path = input.preview_windows[i];
    if (i > 0) ImGui::SameLine(0, 2);
    const bool active = path == input.shown;
    // The index goes into the id beside the path, so a path listed twice would still get two
    // separate tabs.
    const ui::IdScope scope(ui::pair_id(text::lossy_utf8(path.native()), i));
    layout.tabs.emplace_back(path, highlighted_tab_frame(ctx, active, ui::Margin{8, 8, 4, 4},
                                                         [&] { show_preview_tab(ctx, path, active, requests); }));
  }
}

}  // namespace

void show_preview_window_body(ui::Context& ctx, MarkdownPreviewState& state, const PreviewWindowInput& input,
                              PreviewWindowRequests& requests, PreviewWindowLayout& layout) {
  const ui::Visuals& v = ctx.visuals();
  // 1. The header bar.
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  const ImVec2 top = ImGui::GetCursorScreenPos();
  const ui::Rect header{top.x, top.y, top.x + width, top.y + kHeaderHeight};
  layout.header = header;
  const ui::Painter painter = ui::Painter::window();
  painter.rect_filled(header, ui::CornerRadii::same(6), v.noninteractive.bg_fill);
  // Half a point up keeps the line inside the bar: with y1 at 136 it is centred on 135.5 and
  // covers 135 to 136.
  painter.line(ImVec2(header.x0, header.y1 - 0.5f), ImVec2(header.x1, header.y1 - 0.5f), ui::Stroke{1, v.selection_bg});
  // 2. The close button, 20 points in from the right edge.
  const float cx = header.x1 - 20;
  const float cy = (header.y0 + header.y1) * 0.5f;
  const ui::Rect close{cx - kCloseSize / 2, cy - kCloseSize / 2, cx + kCloseSize / 2, cy + kCloseSize / 2};
  layout.close = close;
  if (ui::modal_close_button(ctx, close)) requests.close_window = true;
  // 3. The tab strip between the left edge and the close button.
  const float strip_width = std::max(close.x0 - 6 - (header.x0 + 6), 1.0f);
  ImGui::SetCursorScreenPos(ImVec2(header.x0 + 6, header.y0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  // For a header from 0 to 500 the close button starts at 467, so the strip runs from 6 to 461 and
  // is 455 wide. The width is kept at 1 or more because `BeginChild` reads zero or a negative size
  // as "the room that remains".
  if (ImGui::BeginChild("md_preview_tab_strip", ImVec2(strip_width, kHeaderHeight), false,
                        ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoBackground)) {
    // With a frame height of 20 the row starts at (36 - 20 - 8) / 2 = 4; from 28 up it starts at
    // 0.
    ImGui::SetCursorPosY(std::max(0.0f, (kHeaderHeight - ImGui::GetFrameHeight() - 8) * 0.5f));
    show_preview_tab_strip(ctx, input, requests, layout);
  }
  ImGui::EndChild();
  ImGui::PopStyleVar();
  // 4. Below: the shown file in a scroll area of its own.
  ImGui::SetCursorScreenPos(ImVec2(header.x0, header.y1));
  ImGui::Dummy(ImVec2(width, 8));
  // Measured after the spacer, so the gap under the header is already taken off.
  const float height = std::max(ImGui::GetContentRegionAvail().y, 1.0f);
  const ui::WidgetId scroll_id = ui::with_word(ui::text_id("md_preview_scroll"), text::lossy_utf8(input.shown.native()));
  if (ImGui::BeginChild(static_cast<ImGuiID>(scroll_id), ImVec2(width, height), false)) {
    // The visible span in the content's own coordinates: scrolled down by 300 in an area 400 high,
    // it is 300 to 700.
    const float view_top = ImGui::GetScrollY();
    const float view_bottom = view_top + ImGui::GetWindowHeight();
    show_markdown_preview(ctx, state, input.shown, input.revision, input.text, view_top, view_bottom);
    // These act on the current window, so they must be read before `EndChild`; when the child is
    // not visible the layout keeps its zeros.
    layout.scroll_y = ImGui::GetScrollY();
    layout.scroll_max_y = ImGui::GetScrollMaxY();
  }
  ImGui::EndChild();
  layout.scroll = last_rect();
}

}  // namespace vessarin::editor
