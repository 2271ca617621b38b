/*
 * Draws the small pieces of a tab and answers plain questions about paths and Markdown text. The
 * drawing functions submit an ImGui item or frame first and paint afterwards, because the
 * rectangle and hover state are known only then. The path and Markdown functions make no ImGui
 * calls and work from their arguments alone; flush_text_block also changes the buffer and list it
 * is given.
 */
#include "editor/common/view_helpers.hpp"

#include <imgui.h>

#include <algorithm>

#include "editor/base/file_tab.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"

namespace vessarin::editor {

namespace {

constexpr float kCloseSide = 16;
constexpr float kCloseGlyphSize = 11;

}  // namespace

// Reads ImGui's record of the latest item, so it has to be called before another item is
// submitted.
ui::Rect last_item_rect() {
  return ui::Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                  ImGui::GetItemRectMax().y};
}

ui::ButtonResponse tab_close_glyph(ui::Context& ctx, std::string_view id) {
  const ui::Visuals& v = ctx.visuals();
  ui::ButtonResponse out;
  // The button's label is the same for every glyph, so the pushed id is what tells them apart. The
  // copy into a string supplies the terminating zero that a string_view does not promise.
  ImGui::PushID(std::string(id).c_str());
  out.clicked = ImGui::InvisibleButton("##close_glyph", ImVec2(kCloseSide, kCloseSide));
  out.hovered = ImGui::IsItemHovered();
  const bool active = ImGui::IsItemActive();
  ImGui::PopID();
  out.rect = last_item_rect();
  const ui::WidgetVisuals& w = v.state(true, out.hovered, active);
  const ui::Painter p = ui::Painter::window();
  if (out.hovered) {
    p.rect_filled(out.rect, ui::CornerRadii::same(3), w.weak_bg_fill);
    ui::set_cursor(ui::Cursor::PointingHand);
  }
  const ui::Color32 colour = out.hovered ? v.hovered.fg_stroke.color : v.weak_text_color();
  ImFont* font = ui::font_for(ui::FontFamily::named(ui::kIconFamily), kCloseGlyphSize);
  p.paint_icon_glyph(ImVec2((out.rect.x0 + out.rect.x1) * 0.5f, (out.rect.y0 + out.rect.y1) * 0.5f),
                     ui::Align2::center_center(), ui::code_point(ui::Icon::X), font, kCloseGlyphSize, colour);
  return out;
}

void draw_unsaved_dot(ui::Context& /*ctx*/, float radius) {
  // Leaves 1 point around the circle: radius 4 gives a 10-point square.
  const float side = 2 * radius + 2;
  ImGui::Dummy(ImVec2(side, side));
  // Only the painting is skipped when the dot is clipped; the Dummy has already taken its space,
  // so the layout stays the same.
  if (ImGui::IsItemVisible()) {
    const ui::Rect r = last_item_rect();
    ui::Painter::window().circle_filled(ImVec2((r.x0 + r.x1) * 0.5f, (r.y0 + r.y1) * 0.5f), radius,
                                        ui::Color32::rgb(kUnsavedDotRgb[0], kUnsavedDotRgb[1], kUnsavedDotRgb[2]));
  }
  ui::hover_text("Unsaved changes");
}

bool is_markdown_path(const stdfs::path& path) {
  const std::string key = extension_key(path);
  return key == "md" || key == "markdown";
}

stdfs::path strip_verbatim_prefix(const stdfs::path& path) { return path; }

// Walks both paths in step. With folder /w/proj, /w/proj/src/a.cpp gives "src/a.cpp",
// /w/project/a.cpp gives nothing, and the folder itself gives an empty string.
std::optional<std::string> workspace_relative_path(const stdfs::path& path, const stdfs::path& folder) {
  const stdfs::path root = strip_verbatim_prefix(folder);
  auto p = path.begin();
  for (auto f = root.begin(); f != root.end(); ++f, ++p) {
    // A trailing separator of the folder is an empty last component.
    if (f->empty() && std::next(f) == root.end()) break;
    // The end test comes first, since a path shorter than the folder has no component left to
    // read.
    if (p == path.end() || *p != *f) return std::nullopt;
  }
  std::string out;
  for (; p != path.end(); ++p) {
    if (p->empty()) continue;
    // With an empty folder the first component of an absolute path is "/" itself, and a further
    // separator would give "//w".
    if (!out.empty() && out.back() != '/') out += '/';
    out += text::lossy_utf8(p->native());
  }
  return out;
}

ui::Rect highlighted_tab_frame(const ui::Context& ctx, bool active, ui::Margin inner,
                               const std::function<void()>& content) {
  const ui::Color32 highlight = ctx.visuals().selection_bg;
  ui::Frame frame;
  frame.inner = inner;
  frame.radius = ui::CornerRadii{5, 5, 0, 0};
  if (active) frame.fill = ui::scale_color(highlight, 0.45f);
  const ui::FrameResponse drawn = frame.show(content);
  if (active) {
    ui::Painter::window().rect_filled(ui::Rect{drawn.rect.x0, drawn.rect.y1 - 3, drawn.rect.x1, drawn.rect.y1 - 1}, {},
                                      highlight);
  }
  return drawn.rect;
}

// Counting starts at the first character, so an indented heading gives 0. "## A" and a bare "##"
// give 2; "#tag" and seven "#" give 0.
int markdown_heading_level(std::string_view line) {
  std::size_t n = 0;
  while (n < line.size() && line[n] == '#') ++n;
  if (n < 1 || n > 6) return 0;
  if (n < line.size() && line[n] != ' ' && line[n] != '\t') return 0;
  return static_cast<int>(n);
}

// The state is the second argument here but the last field of the row.
CheckRow check_row(std::string_view title, CheckState state, std::string_view detail) {
  return CheckRow{std::string(title), std::string(detail), state};
}

void flush_text_block(std::vector<PreviewBlock>& blocks, std::string& buffer) {
  if (text::is_blank(buffer)) {
    buffer.clear();  // the storage stays for the next block
    return;
  }
  blocks.push_back(PreviewBlock{PreviewBlock::Kind::Text, std::move(buffer), std::nullopt});
  // A moved-from string has no promised content, so a fresh one makes sure the next block starts
  // empty.
  buffer = std::string();
}

}  // namespace vessarin::editor
