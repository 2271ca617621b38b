// The CommonMark viewer: lays a document model (view_model/markdown_document.hpp) out at
// a width into positioned text fragments and decorations, and draws that
// layout with Dear ImGui. Paragraphs wrap at spaces and at U+200B (a break
// opportunity that is never drawn); headings, lists, quotes, emphasis, code
// spans, rules and links have their own look; raw HTML is drawn as literal
// text and an image as its alt text with its address on hover, nothing
// fetched. A layout is kept with its model and redone only when the width or
// the text size changes, so a cached frame only paints what is in view.
#pragma once

#include <imgui.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"
#include "ui/visuals.hpp"
#include "view_model/markdown_document.hpp"
#include "view_model/markdown_rewrite.hpp"

namespace vessarin::markdown {

class MarkdownRenderCache;

struct ViewerStyle {
  float body_size = 14;
  ui::Color32 text;
  ui::Color32 strong;
  ui::Color32 weak;
  ui::Color32 link;
  ui::Color32 code_bg;
  ui::Color32 rule;
  bool dark = true;
  bool operator==(const ViewerStyle&) const = default;
};
ViewerStyle viewer_style(const ui::Visuals& visuals, float body_size);

// Fragment flags.
enum : std::uint8_t {
  kFragItalic = 1,
  kFragBold = 2,
  kFragUnderline = 4,
  kFragCodeBg = 8,
  kFragMono = 16,
};

// One piece of text on one row, relative to the layout's top left.
struct Fragment {
  float x = 0, y = 0, w = 0, h = 0;
  float size = 14;
  ui::Color32 color;
  std::uint8_t flags = 0;
  std::int32_t link = -1;  // index into the layout's links
  std::string text;
};

// A filled rectangle or line behind the text (quote bars, rules, code backgrounds).
struct Decoration {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  ui::Color32 color;
  float rounding = 0;
};

struct LinkInfo {
  std::string target;
  std::string title;
  bool image = false;
};

struct ViewerLayout {
  float width = -1;
  ViewerStyle style;
  float height = 0;
  std::vector<Decoration> decorations;  // sorted by y0
  std::vector<Fragment> fragments;      // sorted by y
  std::vector<LinkInfo> links;
};

ViewerLayout layout_document(const view_model::Document& doc, float width, const ViewerStyle& style);

// One wrapping layout of inline segments (a table cell): Text in the base
// colour (the strong colour when `strong`), Strong in the strong colour,
// Emphasis italic, Code monospace at 0.95 of the size on the code background,
// Link in the link colour, underlined and not clickable. Line breaks are kept.
ViewerLayout layout_segments(const std::vector<view_model::Segment>& segments, float width, const ViewerStyle& style, bool strong);

// What a frame of the viewer saw: a link hovered (its target, shown as the
// hover text) and a link clicked.
struct ViewerResponse {
  std::int32_t hovered_link = -1;
  std::int32_t clicked_link = -1;
  ui::Rect rect;
};

// Paints `layout` at the cursor (taking its space) and reports the pointer on links.
ViewerResponse paint_layout(ui::Context& ctx, const ViewerLayout& layout);

// Paints one fragment at `origin` (screen); italic text is sheared, bold
// drawn twice half a point apart.
void paint_fragment(ImDrawList* list, ImVec2 origin, const Fragment& fragment);

// The width of `text` in the family at `size` points.
float text_width(std::string_view text, const ui::FontFamily& family, float size);

}  // namespace vessarin::markdown
