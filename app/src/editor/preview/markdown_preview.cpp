/*
 * Cuts Markdown into blocks and draws only those near the visible window, with empty space
 * standing in for the rest. show_markdown_preview runs the whole path in a frame: it stops at the
 * notice for a large text, takes in finished diagrams, reuses or rebuilds the blocks of the path,
 * turns their heights into a span and draws that span. Heights measured while drawing are written
 * back to the cached blocks, and a changed height asks for another frame. Text blocks are divided
 * once more as they are drawn, and the pieces need ids that stay the same from frame to frame
 * because the render cache is shared.
 */
#include "editor/preview/markdown_preview.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "markdown/show_markdown.hpp"
#include "perf/perf_recorder.hpp"
#include "ui/ids.hpp"
#include "ui/layout.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::editor {

namespace {

// Used both in the sums of preview_span and for the space drawn between blocks. The two must
// agree, or the content shifts while scrolling.
constexpr float kPartGap = 4;
constexpr float kMermaidEstimate = 180;

// The lines of `text` (ending at "\n", a "\r" before it dropped), the last
// one kept only when it is not empty.
std::vector<std::string_view> preview_lines(std::string_view text) {
  // The lines are views into `text`, which must outlive them. "a\r\nb\n" gives "a" and "b";
  // "a\n\n" gives "a" and an empty line.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

bool starts_with_backticks(std::string_view line) { return text::trim_start(line).starts_with("```"); }

bool opens_mermaid(std::string_view line) {
  const std::string_view rest = text::trim_start(line);
  if (!rest.starts_with("```")) return false;
  // The word must be all that follows the three backticks, in any case: "``` Mermaid" opens a
  // diagram, "```mermaid x" and "````mermaid" do not.
  const std::string_view word = text::trim(rest.substr(3));
  // The length check also keeps the index of the loop below within the word.
  if (word.size() != 7) return false;
  constexpr std::string_view kWord = "mermaid";
  for (std::size_t i = 0; i < 7; ++i) {
    char c = word[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kWord[i]) return false;
  }
  return true;
}

bool is_fence_line(std::string_view line) {
  const std::string_view rest = text::trim_start(line);
  return rest.size() >= 3 && (rest.starts_with("```") || rest.starts_with("~~~"));
}

int heading_level_of(std::string_view line) { return markdown_heading_level(text::trim_start(line)); }

void append_line(std::string& out, std::string_view line) {
  out.append(line);
  out.push_back('\n');
}

// The second pass over one stretch of markdown.
void split_markdown_segment(const std::vector<std::string_view>& lines, std::vector<PreviewBlock>& parts) {
  std::string current;
  std::size_t count = 0;
  bool fenced = false;
  for (std::string_view line : lines) {
    if (is_fence_line(line)) {
      // Either marker flips the state. It keeps a "# comment" line inside a code block from being
      // taken for a heading.
      fenced = !fenced;
    } else if (!fenced && heading_level_of(line) > 0) {
      // Blank lines alone do not make a block. They stay in `current` and lead the block that the
      // heading starts.
      if (!text::is_blank(current)) {
        flush_text_block(parts, current);
        count = 0;
      }
    }
    append_line(current, line);
    ++count;
    // The line count only permits a cut; the cut itself waits for a blank line outside a fence. A
    // paragraph of 40 lines therefore stays whole, and the blank line goes to the block it ends.
    if (!fenced && count >= kPreviewBlockLines && text::is_blank(line)) {
      flush_text_block(parts, current);
      count = 0;
    }
  }
  flush_text_block(parts, current);
}

// ("commonmark_part", n) within the enclosing id scope (the block's), so the
// shared render cache keeps one entry per piece of every block and file.
// The toolkit's hash is linear, so hashing one hash with another would make
// the ids of neighbouring blocks meet: the two are mixed instead.
ui::WidgetId piece_id(std::size_t n) {
  // Reads the id on top of the current window's stack, so the block's IdScope must be open when
  // this is called. That id fills the high half and the piece's own id is xored in.
  std::uint64_t x = (static_cast<std::uint64_t>(ImGui::GetCurrentWindow()->IDStack.back()) << 32) ^
                    ui::pair_id("commonmark_part", n);
  x += 0x9e3779b97f4a7c15ull;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
  x ^= x >> 31;
  const auto id = static_cast<ui::WidgetId>(x ^ (x >> 32));
  // ImGui uses 0 for "no id", so a hash that comes out as 0 is moved to 1.
  return id == 0 ? 1 : id;
}

// Rounds to the nearest 1/32 point: 10.02 * 32 = 320.64 becomes 321, which is 10.03125.
float rounded_32(float x) { return std::round(x * 32) / 32; }

// The three spacers are 1 + 5 + 2 = 8 points high, the same 8 that estimate_part_height adds for a
// level 1 or 2 heading.
void heading_rule(ui::Context& ctx) {
  const ui::Visuals& v = ctx.visuals();
  ImGui::Dummy(ImVec2(0, 1));
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  // Taken before the next spacer moves the cursor, so the line can be painted through the middle
  // of that spacer.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(width, 5));
  ui::Stroke stroke = v.noninteractive.bg_stroke;
  // A theme without a border stroke still gets a visible rule, one point wide in a dimmed text
  // color.
  if (stroke.width <= 0) stroke = ui::Stroke{1, ui::scale_color(v.text_color(), 0.3f)};
  ui::Painter::window().line(ImVec2(at.x, at.y + 2.5f), ImVec2(at.x + width, at.y + 2.5f), stroke);
  ImGui::Dummy(ImVec2(0, 2));
}

}  // namespace

std::vector<PreviewBlock> split_preview_parts(std::string_view text) {
  const std::vector<std::string_view> lines = preview_lines(text);
  std::vector<PreviewBlock> parts;
  std::vector<std::string_view> segment;
  std::size_t i = 0;
  while (i < lines.size()) {
    if (!opens_mermaid(lines[i])) {
      segment.push_back(lines[i]);
      ++i;
      continue;
    }
    // Text collected so far is cut and stored before the diagram, which keeps the blocks in
    // document order.
    if (!segment.empty()) {
      split_markdown_segment(segment, parts);
      segment.clear();
    }
    PreviewBlock diagram;
    diagram.kind = PreviewBlock::Kind::Mermaid;
    ++i;
    while (i < lines.size() && !starts_with_backticks(lines[i])) append_line(diagram.text, lines[i++]);
    // Without a closing fence the loop above has taken the rest of the text, and there is nothing
    // to step over. A diagram with no lines is still stored as a block.
    if (i < lines.size()) ++i;  // the closing fence belongs to neither
    parts.push_back(std::move(diagram));
  }
  if (!segment.empty()) split_markdown_segment(segment, parts);
  return parts;
}

float estimate_part_height(const PreviewBlock& part, float width) {
  // A height from an earlier drawing wins at whatever width, until the block is drawn again and
  // measured anew.
  if (part.measured_height) return *part.measured_height;
  if (part.kind == PreviewBlock::Kind::Mermaid) return kMermaidEstimate;
  // Counts 7.5 points a character and at least 28 columns. At width 600 that is 80 columns, so a
  // single line of 200 characters wraps to 3 rows and the block is estimated at 3 * 18 + 12 = 66.
  const float columns = std::max(width / 7.5f, 28.0f);
  float rows = 0;
  float headings = 0;
  for (std::string_view line : preview_lines(part.text)) {
    const float c = static_cast<float>(text::char_count(line));
    // An empty line still counts as one row.
    rows += std::max(std::ceil(std::max(c, 1.0f) / columns), 1.0f);
    const int level = heading_level_of(line);
    if (level == 1 || level == 2) headings += 8;
  }
  return std::max(rows * 18 + headings + 12, 32.0f);
}

PreviewSpan preview_span(const std::vector<float>& heights, float top, float bottom) {
  const std::size_t n = heights.size();
  // t[k] is the top of block k and t[n] the full height. Heights 100, 200 and 300 give 0, 104, 308
  // and 608, with no gap after the last block.
  std::vector<float> t(n + 1, 0);
  for (std::size_t k = 1; k <= n; ++k) t[k] = t[k - 1] + std::max(heights[k - 1], 1.0f) + (k < n ? kPartGap : 0);
  PreviewSpan span;
  span.total = t[n];
  // For a window from 900 to 1500 the range is 200 to 2200. With the heights above, block 0 ends
  // before 200 and is skipped, so the span is 1 to 3 and `before` is 104.
  const float lo = std::max(top - kPreviewOverscan, 0.0f);
  const float hi = bottom + kPreviewOverscan;
  std::size_t first = 0;
  while (first < n && t[first + 1] < lo) ++first;
  // The window lies below all blocks, or there are none. The total is already set, so the caller
  // can still reserve the full height.
  if (first == n) {
    span.first = span.end = n;
    return span;
  }
  std::size_t end = first + 1;
  while (end < n && t[end] <= hi) ++end;
  span.first = first;
  span.end = end;
  span.before = rounded_32(t[first]);
  span.after = rounded_32(std::max(t[n] - t[end], 0.0f));
  return span;
}

bool preview_paused(const MarkdownPreviewState& state, const stdfs::path& path, std::uint64_t revision,
                    std::size_t text_bytes) {
  if (text_bytes <= kPreviewFullBytes) return false;
  // Path and revision must both match, so an edit pauses the preview again. There is one slot, so
  // allowing a second large file pauses the first.
  return !(state.full_preview_allowed && state.full_preview_allowed->first == path &&
           state.full_preview_allowed->second == revision);
}

void show_large_preview_notice(ui::Context& ctx, MarkdownPreviewState& state, const stdfs::path& path,
                               std::uint64_t revision, std::size_t text_bytes) {
  const ui::Visuals& v = ctx.visuals();
  ImGui::Dummy(ImVec2(0, 12));
  ui::Frame frame;
  frame.margins(ui::Margin{10, 10, 10, 10}).stroked(v.noninteractive.bg_stroke).rounded(v.noninteractive.rounding);
  frame.show([&] {
    widgets::CardText title;
    title.size = ImGui::GetFontSize();
    title.color = widgets::strong_text_color(v);
    title.strong = true;
    title.fit = widgets::TextFit::Wrap;
    widgets::card_label("Large markdown preview paused", title);
    widgets::CardText body = title;
    body.strong = false;
    body.color = v.text_color();
    // Whole KiB, rounded down: 300000 bytes are shown as 292.
    widgets::card_label(std::to_string(text_bytes / 1024) +
                            " KB would be rendered in full; edit mode remains available.",
                        body);
    ImGui::Dummy(ImVec2(0, 6));
    if (ImGui::Button("Render full preview")) {
      state.full_preview_allowed = std::make_pair(path, revision);
      // This frame has already drawn the notice, so the full preview needs another one.
      ctx.request_repaint("full preview");
    }
  });
}

void flush_markdown_piece(ui::Context& ctx, markdown::MarkdownRenderCache& cache, std::string& text, std::size_t& n) {
  if (!text::is_blank(text)) {
    markdown::show_markdown_plain(ctx, cache, text, piece_id(n));
    // Only a drawn piece uses up a number. Blank text takes none, so the ids of a block depend on
    // its text alone.
    ++n;
  }
  text.clear();
}

void show_markdown_part(ui::Context& ctx, markdown::MarkdownRenderCache& cache, std::string_view text) {
  std::string piece;
  std::size_t n = 0;
  // Each block may start outside a fence because split_markdown_segment makes no cut inside one.
  bool fenced = false;
  for (std::string_view line : preview_lines(text)) {
    if (is_fence_line(line)) {
      fenced = !fenced;
    } else if (!fenced) {
      const int level = heading_level_of(line);
      if (level == 1 || level == 2) {
        // The text before the heading is drawn first. The heading then becomes a piece of its own,
        // while levels 3 and below stay in the running text.
        flush_markdown_piece(ctx, cache, piece, n);
        std::string heading(line);
        heading.push_back('\n');
        markdown::show_markdown_plain(ctx, cache, heading, piece_id(n));
        ++n;
        heading_rule(ctx);
        continue;
      }
    }
    append_line(piece, line);
  }
  flush_markdown_piece(ctx, cache, piece, n);
}

void show_markdown_preview(ui::Context& ctx, MarkdownPreviewState& state, const stdfs::path& path,
                           std::uint64_t revision, std::string_view text, float view_top, float view_bottom) {
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  // 0 wraps at the right edge of the content region. Each return below has to pop it again.
  ImGui::PushTextWrapPos(0);
  if (preview_paused(state, path, revision, text.size())) {
    show_large_preview_notice(ctx, state, path, revision, text.size());
    ImGui::PopTextWrapPos();
    return;
  }
  perf::PerfScope scope("markdown.preview");
  // Done before any block is drawn, so a diagram that has finished shows its picture in this same
  // frame.
  drain_mermaid_results(ctx, state.mermaid);
  auto found = state.parts_cache.find(path);
  // There is one entry per path. A new revision replaces it, and the measured heights go with the
  // old blocks.
  if (found == state.parts_cache.end() || found->second.revision != revision) {
    found = state.parts_cache.insert_or_assign(path, CachedPreview{split_preview_parts(text), revision}).first;
  }
  // A reference on purpose: the heights measured below must reach the cached blocks.
  CachedPreview& cached = found->second;
  std::vector<PreviewBlock>& parts = cached.parts;
  if (parts.empty()) {
    ImGui::PopTextWrapPos();
    return;
  }
  std::vector<float> heights;
  heights.reserve(parts.size());
  for (const PreviewBlock& part : parts) heights.push_back(estimate_part_height(part, width));
  const PreviewSpan span = preview_span(heights, view_top, view_bottom);
  if (span.first == span.end) {
    // Nothing is in reach of the window, but the full height is still reserved so that the scroll
    // range does not collapse.
    ImGui::Dummy(ImVec2(width, std::max(span.total, 1.0f)));
    ImGui::PopTextWrapPos();
    return;
  }
  const ImGuiStyle& style = ImGui::GetStyle();
  // Without vertical item spacing the spacers and gaps add up to exactly what preview_span
  // computed.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(style.ItemSpacing.x, 0));
  if (span.before > 0) ImGui::Dummy(ImVec2(width, span.before));
  bool settled = true;
  const std::string path_text = text::lossy_utf8(path.native());
  for (std::size_t k = span.first; k < span.end; ++k) {
    if (k > span.first) ImGui::Dummy(ImVec2(width, kPartGap));
    PreviewBlock& part = parts[k];
    const float start = ImGui::GetCursorPosY();
    {
      // The id comes from the path and the index in the whole document, not in the span, so it
      // survives scrolling and differs between files.
      const ui::IdScope part_scope(ui::pair_id(path_text, k));
      ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, style.ItemSpacing);
      ImGui::BeginGroup();
      if (part.kind == PreviewBlock::Kind::Text) {
        show_markdown_part(ctx, state.commonmark_cache, part.text);
      } else {
        show_mermaid_part(ctx, state.mermaid, part.text);
      }
      ImGui::EndGroup();
      ImGui::PopStyleVar();
    }
    const float height = std::max(ImGui::GetCursorPosY() - start, 1.0f);
    // Differences of up to one point are ignored. Otherwise tiny changes in layout could ask for
    // repaints without end.
    if (!part.measured_height || std::abs(*part.measured_height - height) > 1) {
      part.measured_height = height;
      settled = false;
    }
  }
  if (span.after > 0) ImGui::Dummy(ImVec2(width, span.after));
  ImGui::PopStyleVar();
  ImGui::PopTextWrapPos();
  // This frame was placed with estimates. The next one uses the measured heights.
  if (!settled) ctx.request_repaint("preview heights");
}

}  // namespace vessarin::editor
