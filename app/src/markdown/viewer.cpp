/*
 * Turns a parsed markdown document into positioned text fragments and filled rectangles, and
 * paints them at the cursor. Builder walks the blocks from top to bottom and starts a Flow for
 * each run of text; the Flow wraps words between two edges, appends to the same ViewerLayout and
 * tells Builder where to go on. layout_segments runs a single Flow without blocks. Coordinates are
 * relative to the layout's top left corner, so a layout can be kept and painted elsewhere while
 * width and style hold. paint_layout relies on the fragments being in order of y.
 */
#include "markdown/viewer.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "util/text.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"

namespace vessarin::markdown {

namespace {

// Row height over text size: 14 gives 18.9, rounded up to 19.
constexpr float kLineFactor = 1.35f;
constexpr float kItalicShear = 0.2f;
constexpr float kQuoteIndent = 14;
constexpr float kBulletIndent = 18;
// Nested lists and quotes indent only while their left edge stays in the
// first half of the width; deeper levels keep that edge, so a thousand
// levels still leave room for their text.
constexpr float kIndentLimitFactor = 0.5f;

// Indexed by heading level minus one. A body of 14 gives sizes of 22, 18, 16, 15, 14 and 14 after
// rounding.
const float kHeadingFactors[6] = {1.57f, 1.29f, 1.14f, 1.07f, 1.0f, 1.0f};

// Copied on the way down into nested formatting, so leaving an emphasis or a link needs no undo.
// link is an index into the layout's links, -1 for none.
struct RunStyle {
  bool strong = false;
  bool emphasis = false;
  bool code = false;
  bool weak = false;
  bool mono = false;
  std::int32_t link = -1;
  bool image = false;
  bool link_look = false;  // a link's colour and underline without its click
};

// Decides whether emit may extend a fragment. The link index counts too, or two links side by side
// would become one click area; the font family needs no test because kFragMono stands for it.
bool same_look(const Fragment& f, float size, ui::Color32 color, std::uint8_t flags, std::int32_t link) {
  return f.size == size && f.color == color && f.flags == flags && f.link == link;
}

// Places words from left to right; x_ and y_ are the spot for the next piece. The right edge is
// kept at least 1 beyond the left. The layout and the style are held by reference and have to
// outlive the flow.
class Flow {
 public:
  Flow(ViewerLayout& out, float left, float right, float top, float size, const ViewerStyle& style)
      : out_(out), left_(left), right_(std::max(right, left + 1)), x_(left), y_(top), size_(size), style_(style) {}

  // Cuts the text into words, each with the spaces behind it: "ab  cd" is placed as "ab" with two
  // spaces, then "cd". Leading spaces come with an empty word, which keeps the indentation of
  // code. A zero-width space ends a word and draws nothing, so a row can break there.
  void add_text(std::string_view text, const RunStyle& s) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
      if (text[i] == '\n') {
        hard_break();
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < n && text[j] != ' ' && text[j] != '\n' && !is_zwsp(text, j)) ++j;
      std::size_t k = j;
      while (k < n && text[k] == ' ') ++k;
      place(text.substr(i, j - i), text.substr(j, k - j), s);
      if (k < n && is_zwsp(text, k)) k += 3;
      i = k;
    }
  }

  void hard_break() {
    y_ += row_height();
    x_ = left_;
    any_ = true;
  }

  // The bottom of the flow (the row under the last text).
  float finish() const { return (any_ || x_ > left_) ? y_ + row_height() : y_; }

 private:
  static bool is_zwsp(std::string_view t, std::size_t at) {
    return at + 2 < t.size() && t[at] == '\xE2' && t[at + 1] == '\x80' && t[at + 2] == '\x8B';
  }
  // Taken from the flow's size, not the run's, so smaller code text leaves the rows even.
  float row_height() const { return std::ceil(size_ * kLineFactor); }

  // For the colour, later tests win: weak over strong, a link over weak, an image over a link.
  // Flags add up, so a link in strong text is bold and underlined in the link colour.
  void look(const RunStyle& s, float& size, ui::Color32& color, std::uint8_t& flags, ui::FontFamily& family) const {
    size = size_;
    color = style_.text;
    flags = 0;
    family = ui::FontFamily::proportional();
    if (s.strong) {
      color = style_.strong;
      flags |= kFragBold;
    }
    if (s.emphasis) flags |= kFragItalic;
    if (s.weak) color = style_.weak;
    if (s.code || s.mono) {
      family = ui::FontFamily::monospace();
      flags |= kFragMono;
      // Rounded to half points: 14 * 0.95 = 13.3 becomes 13.5.
      size = std::round(size_ * 0.95f * 2) / 2;
    }
    if (s.code) flags |= kFragCodeBg;
    if (s.link >= 0 && !s.image) {
      color = style_.link;
      flags |= kFragUnderline;
    }
    if (s.link_look) {
      color = style_.link;
      flags |= kFragUnderline;
    }
    if (s.image) {
      color = style_.weak;
      flags |= kFragItalic;
    }
  }

  void emit(std::string_view piece, float w, const RunStyle& s) {
    float size;
    ui::Color32 color;
    std::uint8_t flags;
    ui::FontFamily family;
    look(s, size, color, flags, family);
    if (!out_.fragments.empty()) {
      Fragment& last = out_.fragments.back();
      // Pieces that touch on one row with the same look become one fragment, so underlines and
      // code backgrounds run on across spaces.
      if (last.y == y_ && std::fabs(last.x + last.w - x_) < 0.01f && same_look(last, size, color, flags, s.link)) {
        last.text += piece;
        last.w += w;
        x_ += w;
        return;
      }
    }
    Fragment f;
    f.x = x_;
    f.y = y_;
    f.w = w;
    f.h = row_height();
    f.size = size;
    f.color = color;
    f.flags = flags;
    f.link = s.link;
    f.text = std::string(piece);
    out_.fragments.push_back(std::move(f));
    x_ += w;
  }

  // Trailing spaces are left out of the wrap test and may hang over the right edge. In a row 100
  // wide, words of 60 and 30 with spaces of 4 end at 98, so another word of 30 moves down. The
  // test for x_ > left_ avoids an empty row ahead of a word that is too wide anyway.
  void place(std::string_view word, std::string_view spaces, const RunStyle& s) {
    float size;
    ui::Color32 color;
    std::uint8_t flags;
    ui::FontFamily family;
    look(s, size, color, flags, family);
    const float ww = text_width(word, family, size);
    const float sw = spaces.empty() ? 0 : text_width(spaces, family, size);
    const float avail = right_ - left_;
    if (x_ > left_ && x_ + ww > right_) hard_break();
    if (ww > avail) {
      // A word wider than the row breaks between characters.
      std::size_t start = 0;
      // With characters 30 wide in a row of 100, a word of ten is cut into 3, 3, 3 and 1, and the
      // text goes on behind the last piece. A row takes at least one character however narrow it
      // is, and a decoded length of 0 counts as one byte, so the loop ends.
      while (start < word.size()) {
        std::size_t end = start;
        float used = 0;
        while (end < word.size()) {
          const auto d = text::decode_char(word.substr(end));
          const std::size_t len = std::max<std::size_t>(1, d.length);
          const float cw = text_width(word.substr(end, len), family, size);
          if (end > start && x_ + used + cw > right_) break;
          used += cw;
          end += len;
        }
        emit(word.substr(start, end - start), used, s);
        start = end;
        if (start < word.size()) hard_break();
      }
    } else if (!word.empty()) {
      emit(word, ww, s);
    }
    if (!spaces.empty()) emit(spaces, sw, s);
    any_ = true;
  }

  ViewerLayout& out_;
  float left_, right_;
  float x_, y_;
  float size_;
  const ViewerStyle& style_;
  // Tells an untouched flow, which finishes at its top, from one whose current row is empty but
  // counts: "a" with a line feed finishes two rows down.
  bool any_ = false;
};

class Builder {
 public:
  Builder(ViewerLayout& out, float width) : out_(out), width_(width) {}

  void block(const view_model::Node& n, float left, float right, bool tight) {
    const ViewerStyle& st = out_.style;
    const float gap = tight ? 2.0f : std::round(st.body_size * 0.5f);
    switch (n.kind) {
      case view_model::NodeKind::Document: children(n, left, right, false); break;
      case view_model::NodeKind::Paragraph: {
        Flow f(out_, left, right, y_, st.body_size, st);
        inlines(n, f, RunStyle{});
        y_ = f.finish() + gap;
        break;
      }
      case view_model::NodeKind::Heading: {
        // The level is clamped because it indexes the table. At a body of 14, a first level
        // heading takes 4 above, a row of 30, then 2, 3 for the rule and a gap of 7, 46 in total.
        const float size = std::round(st.body_size * kHeadingFactors[std::clamp(n.level, 1u, 6u) - 1]);
        y_ += n.level <= 2 ? 4 : 2;
        Flow f(out_, left, right, y_, size, st);
        RunStyle s;
        s.strong = true;
        inlines(n, f, s);
        y_ = f.finish() + 2;
        if (n.level <= 2) {
          out_.decorations.push_back({left, y_, right, y_ + 1, st.rule, 0});
          y_ += 3;
        }
        y_ += gap;
        break;
      }
      case view_model::NodeKind::Quote: {
        const float top = y_;
        const float inner = indent(left, kQuoteIndent);
        children(n, inner, right, false);
        // The bar's height is known only after the children are laid out. Taking off gap drops the
        // space behind the last child, and the minimum of 4 leaves a bar for an empty quote.
        out_.decorations.push_back({left + 2, top, left + 5, std::max(top + 4, y_ - gap), st.rule, 1});
        break;
      }
      case view_model::NodeKind::BulletList:
      case view_model::NodeKind::OrderedList: {
        unsigned number = n.start;
        for (const view_model::Node& item : n.children) {
          std::string marker;
          float indent_by = kBulletIndent;
          if (n.kind == view_model::NodeKind::OrderedList) {
            marker = std::to_string(number++) + (n.delimiter == ')' ? ")" : ".");
            // A wide number pushes the text further in: a marker 20 wide gives an indent of 26 and
            // starts at 26 - 20 - 5 = 1, while a bullet 5 wide keeps the indent of 18 and starts
            // at 8.
            indent_by = std::max(kBulletIndent, text_width(marker, ui::FontFamily::proportional(), st.body_size) + 6);
          } else {
            marker = "\xE2\x80\xA2";  // bullet
          }
          const float inner = indent(left, indent_by);
          Fragment m;
          m.size = st.body_size;
          m.color = st.weak;
          m.text = marker;
          m.w = text_width(marker, ui::FontFamily::proportional(), st.body_size);
          m.x = std::max(left, inner - m.w - 5);
          m.y = y_;
          m.h = std::ceil(st.body_size * kLineFactor);
          out_.fragments.push_back(std::move(m));
          const float before = y_;
          children(item, inner, right, n.tight);
          if (y_ == before) y_ += std::ceil(st.body_size * kLineFactor) + gap;  // an empty item
        }
        // A tight item's text ends with a gap of 2; this tops it up to half the body size, 2 + 5 =
        // 7 at 14.
        if (n.tight) y_ += std::round(st.body_size * 0.5f) - 2;
        break;
      }
      case view_model::NodeKind::Rule:
        y_ += std::round(st.body_size * 0.5f);
        out_.decorations.push_back({left, y_, right, y_ + 1, st.rule, 0});
        y_ += std::round(st.body_size * 0.5f) + 1;
        break;
      case view_model::NodeKind::CodeBlock:
      case view_model::NodeKind::HtmlBlock: {
        const bool code = n.kind == view_model::NodeKind::CodeBlock;
        const float top = y_;
        const float pad = code ? 6 : 0;
        y_ += pad;
        Flow f(out_, left + pad, right - pad, y_, st.body_size, st);
        RunStyle s;
        s.mono = true;
        s.weak = !code;
        // Each line feed left at the end would add an empty row to the block.
        std::string_view body = n.text;
        while (!body.empty() && body.back() == '\n') body.remove_suffix(1);
        f.add_text(body, s);
        y_ = f.finish() + pad;
        // Added once the bottom is known. It still lies behind the text, because paint_layout
        // fills decorations first.
        if (code) out_.decorations.push_back({left, top, right, y_, st.code_bg, 4});
        y_ += gap;
        break;
      }
      default: children(n, left, right, tight); break;
    }
  }

  // The children of a container; a run of inline children (the text of a
  // tight list item comes without a paragraph) flows as one paragraph.
  void children(const view_model::Node& n, float left, float right, bool tight) {
    const ViewerStyle& st = out_.style;
    std::size_t i = 0;
    while (i < n.children.size()) {
      if (view_model::is_block(n.children[i].kind)) {
        block(n.children[i], left, right, tight);
        ++i;
        continue;
      }
      Flow f(out_, left, right, y_, st.body_size, st);
      view_model::Node run;
      while (i < n.children.size() && !view_model::is_block(n.children[i].kind)) run.children.push_back(n.children[i++]);
      inlines(run, f, RunStyle{});
      y_ = f.finish() + (tight ? 2.0f : std::round(st.body_size * 0.5f));
    }
  }

  float y() const { return y_; }

 private:
  // At a width of 400 the limit is 200: eleven bullet levels reach 198 and the twelfth stays
  // there.
  float indent(float left, float by) const {
    return left + by <= width_ * kIndentLimitFactor ? left + by : left;
  }

  // Nested formatting changes a copy of the style, while the one Flow carries the position
  // through, so a paragraph wraps across its formatting.
  void inlines(const view_model::Node& n, Flow& f, const RunStyle& s) {
    for (const view_model::Node& c : n.children) {
      RunStyle cs = s;
      switch (c.kind) {
        case view_model::NodeKind::Text: f.add_text(c.text, s); break;
        case view_model::NodeKind::SoftBreak: f.add_text(" ", s); break;
        case view_model::NodeKind::HardBreak: f.hard_break(); break;
        case view_model::NodeKind::Code:
          cs.code = true;
          f.add_text(c.text, cs);
          break;
        case view_model::NodeKind::Html:
          cs.weak = true;
          f.add_text(c.text, cs);
          break;
        case view_model::NodeKind::Emphasis:
          cs.emphasis = true;
          inlines(c, f, cs);
          break;
        case view_model::NodeKind::Strong:
          cs.strong = true;
          inlines(c, f, cs);
          break;
        case view_model::NodeKind::Link:
          // Read before the push, so it is the index of the entry added next.
          cs.link = static_cast<std::int32_t>(out_.links.size());
          out_.links.push_back({c.target, c.title, false});
          inlines(c, f, cs);
          break;
        case view_model::NodeKind::Image: {
          cs.link = static_cast<std::int32_t>(out_.links.size());
          cs.image = true;
          out_.links.push_back({c.target, c.title, true});
          // An image is shown by its alternative text, or by a fixed word when that is blank.
          std::string alt = view_model::plain_text(c);
          if (text::is_blank(alt)) alt = "image";
          f.add_text(alt, cs);
          break;
        }
        default: inlines(c, f, s); break;
      }
    }
  }

  ViewerLayout& out_;
  float width_;
  float y_ = 0;
};

}  // namespace

// Measured as one line, without wrapping. Without a font the width is 0, and paint_fragment draws
// nothing either.
float text_width(std::string_view text, const ui::FontFamily& family, float size) {
  if (text.empty()) return 0;
  ImFont* font = ui::font_for(family, size);
  if (font == nullptr) return 0;
  return font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

ViewerStyle viewer_style(const ui::Visuals& v, float body_size) {
  ViewerStyle s;
  s.body_size = body_size;
  s.text = v.text_color();
  s.strong = widgets::strong_text_color(v);
  s.weak = v.weak_text_color();
  s.link = v.hyperlink;
  s.code_bg = v.code_bg;
  s.rule = v.noninteractive.bg_stroke.color;
  s.dark = v.dark;
  return s;
}

ViewerLayout layout_document(const view_model::Document& doc, float width, const ViewerStyle& style) {
  ViewerLayout out;
  out.width = width;
  out.style = style;
  Builder b(out, std::max(width, 1.0f));
  // One line of text at a size of 14 leaves y at 19 + 7 = 26 and a height of 19; an empty document
  // is held at 0.
  b.block(doc.root, 0, std::max(width, 1.0f), false);
  // The last block's gap is not part of the content.
  out.height = std::max(0.0f, b.y() - std::round(style.body_size * 0.5f));
  // paint_layout searches and stops by y. A stable sort keeps the pieces of one row in the order
  // they were added.
  std::stable_sort(out.fragments.begin(), out.fragments.end(),
                   [](const Fragment& a, const Fragment& b) { return a.y < b.y; });
  return out;
}

// Centres the text in its row, less one point: 14 in a row of 19 starts at 1.5. The font is looked
// up by family and size as in text_width, so the measured width fits what is drawn.
void paint_fragment(ImDrawList* list, ImVec2 origin, const Fragment& f) {
  const ui::FontFamily family = (f.flags & kFragMono) ? ui::FontFamily::monospace() : ui::FontFamily::proportional();
  ImFont* font = ui::font_for(family, f.size);
  if (font == nullptr) return;
  const float top = origin.y + f.y + (f.h - f.size) * 0.5f - 1;
  const float left = origin.x + f.x;
  const ImU32 col = widgets::to_straight_alpha(f.color).packed();
  // An index rather than a pointer, because AddText may move the vertex buffer. It is taken before
  // both text calls, so the second copy of bold text is slanted too.
  const int first_vertex = list->VtxBuffer.Size;
  const char* b = f.text.data();
  const char* e = b + f.text.size();
  list->AddText(font, f.size, ImVec2(left, top), col, b, e);
  if (f.flags & kFragBold) list->AddText(font, f.size, ImVec2(left + 0.5f, top), col, b, e);
  if (f.flags & kFragItalic) {
    const float baseline = top + f.size;
    for (int i = first_vertex; i < list->VtxBuffer.Size; ++i) {
      ImDrawVert& v = list->VtxBuffer[i];
      // Points at the baseline stay, and those 14 above it move 2.8 to the right.
      v.pos.x += (baseline - v.pos.y) * kItalicShear;
    }
  }
  if (f.flags & kFragUnderline) {
    const float y = std::round(top + f.size + 1.5f);
    list->AddLine(ImVec2(left, y), ImVec2(left + f.w, y), col, 1);
  }
}

ViewerLayout layout_segments(const std::vector<view_model::Segment>& segments, float width, const ViewerStyle& style,
                             bool strong) {
  ViewerLayout out;
  out.width = std::max(width, 1.0f);
  out.style = style;
  Flow f(out, 0, out.width, 0, style.body_size, style);
  RunStyle base;
  base.strong = strong;
  for (const view_model::Segment& seg : segments) {
    RunStyle s = base;
    switch (seg.kind) {
      case view_model::SegmentKind::Text: break;
      case view_model::SegmentKind::Strong: s.strong = true; break;
      case view_model::SegmentKind::Emphasis: s.emphasis = true; break;
      case view_model::SegmentKind::Code: s.code = true; break;
      // No link index is set, so paint_layout finds nothing to click.
      case view_model::SegmentKind::Link: s.link_look = true; break;
    }
    f.add_text(seg.text, s);
  }
  // Empty text still takes one row, which gives blank table cells their height.
  out.height = std::max(f.finish(), std::ceil(style.body_size * kLineFactor));
  return out;
}

ViewerResponse paint_layout(ui::Context& ctx, const ViewerLayout& layout) {
  ViewerResponse r;
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float w = std::max(layout.width, 1.0f);
  const float h = std::max(layout.height, 1.0f);
  // The space is taken before the visibility test, so a layout out of view still counts in the
  // scroll height. IsItemHovered asks about the last item and so has to follow directly.
  ImGui::Dummy(ImVec2(w, h));
  r.rect = ui::Rect{origin.x, origin.y, origin.x + w, origin.y + h};
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* list = ImGui::GetWindowDrawList();
  const ImVec2 clip_min = list->GetClipRectMin();
  const ImVec2 clip_max = list->GetClipRectMax();
  if (origin.y > clip_max.y || origin.y + h < clip_min.y) return r;
  for (const Decoration& d : layout.decorations) {
    // Decorations are not sorted, as a quote adds its bar after those of its children, so each one
    // is tested.
    if (origin.y + d.y1 < clip_min.y || origin.y + d.y0 > clip_max.y) continue;
    list->AddRectFilled(ImVec2(origin.x + d.x0, origin.y + d.y0), ImVec2(origin.x + d.x1, origin.y + d.y1),
                        widgets::to_straight_alpha(d.color).packed(), d.rounding);
  }
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  // Skips to the first fragment whose bottom reaches the visible top; the loop then ends at the
  // first one below the view. Both need the order by y.
  auto first = std::lower_bound(layout.fragments.begin(), layout.fragments.end(), clip_min.y - origin.y,
                                [](const Fragment& f, float top) { return f.y + f.h < top; });
  const ImU32 code_bg = widgets::to_straight_alpha(layout.style.code_bg).packed();
  for (auto it = first; it != layout.fragments.end() && origin.y + it->y <= clip_max.y; ++it) {
    if (it->flags & kFragCodeBg) {
      list->AddRectFilled(ImVec2(origin.x + it->x - 1, origin.y + it->y + 1),
                          ImVec2(origin.x + it->x + it->w + 1, origin.y + it->y + it->h - 1), code_bg, 2);
    }
    paint_fragment(list, origin, *it);
    // The right and bottom edges are left out, so a point where two fragments meet belongs to one
    // of them.
    if (hovered && it->link >= 0 && mouse.x >= origin.x + it->x && mouse.x < origin.x + it->x + it->w &&
        mouse.y >= origin.y + it->y && mouse.y < origin.y + it->y + it->h) {
      r.hovered_link = it->link;
    }
  }
  if (r.hovered_link >= 0) {
    const LinkInfo& link = layout.links[static_cast<std::size_t>(r.hovered_link)];
    if (!link.image) ui::set_cursor(ui::Cursor::PointingHand);
    widgets::hover_tooltip(ctx, "md_link_tip", link.target);
    // Reported on the press, not the release. An image gets the tooltip but no click, and acting
    // on a clicked link is left to the caller.
    if (!link.image && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) r.clicked_link = r.hovered_link;
  }
  return r;
}

}  // namespace vessarin::markdown
