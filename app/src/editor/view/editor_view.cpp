#include "editor/view/editor_view.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <string>
#include <tuple>
#include <utility>

#include "editor/view/completion_popup.hpp"
#include "ui/fonts.hpp"
#include "util/text.hpp"
#include "ui/visuals.hpp"

namespace vessarin::editor {

namespace {

constexpr float kGutterPad = 12;
constexpr double kBlinkHz = 1.6;
constexpr double kBlinkVisible = 0.55;
constexpr auto kBlinkRepaint = std::chrono::milliseconds(530);
constexpr float kRevealCaretX = 48;
constexpr float kMinWrapWidth = 48;

float round_to_32nd(float v) { return std::round(v * 32) / 32; }

std::size_t decimal_digits(std::size_t n) {
  std::size_t d = 1;
  while (n >= 10) {
    n /= 10;
    ++d;
  }
  return d;
}

}  // namespace

bool FoldState::is_hidden(std::size_t line) const {
  for (const FoldRange& r : ranges) {
    if (collapsed.count(r.start_line) != 0 && line > r.start_line && line <= r.end_line) return true;
  }
  return false;
}

void unfold_line(FoldState& folds, std::size_t line) {
  for (const FoldRange& r : folds.ranges) {
    if (r.start_line <= line && line <= r.end_line) folds.collapsed.erase(r.start_line);
  }
}

ViewColors view_colors(const ui::Visuals& visuals) {
  ViewColors c;
  c.text = visuals.text_color();
  c.weak = visuals.weak_text_color();
  c.selection = visuals.selection_bg;
  c.current_line = ui::scale_color(c.selection, 0.18f);
  if (visuals.dark) {
    c.find = ui::Color32::rgba(245, 166, 35, 90);
    c.find_current = ui::Color32::rgba(255, 153, 0, 150);
    c.find_outline = ui::Color32::rgb(255, 193, 7);
  } else {
    c.find = ui::Color32::rgba(196, 107, 0, 70);
    c.find_current = ui::Color32::rgba(196, 107, 0, 110);
    c.find_outline = ui::Color32::rgb(138, 75, 0);
  }
  return c;
}

float gutter_width(float digit_width, std::size_t line_count) {
  return digit_width * static_cast<float>(std::max<std::size_t>(decimal_digits(line_count), 3)) + kGutterPad;
}

std::pair<std::size_t, std::size_t> visible_code_rows(float top, float bottom, float line_height,
                                                      std::size_t line_count) {
  if (!(line_height > 0)) return {0, std::min<std::size_t>(line_count, 1)};
  const auto first = static_cast<std::size_t>(std::max(0.0f, std::floor(std::max(top, 0.0f) / line_height)));
  std::size_t end = static_cast<std::size_t>(std::max(0.0f, std::ceil(std::max(bottom, 0.0f) / line_height))) + 1;
  std::size_t start = first;
  if (end > line_count) {
    const std::size_t over = end - line_count;
    end = line_count;
    start = start > over ? start - over : 0;
  }
  return {std::min(start, end), end};
}

float reveal_offset(float y, float height, float offset, float viewport, float line_height) {
  const float margin = 2 * line_height;
  if (y < offset + margin) return std::max(y - margin, 0.0f);
  const float h = std::max(viewport, line_height);
  if (y + height > h + offset - margin) return std::max(margin + (y + height - h), 0.0f);
  return std::max(offset, 0.0f);
}

void settle_row_tops(const std::vector<float>& row_heights, std::vector<float>& row_tops, std::size_t from) {
  from = std::min(from, row_heights.size());
  row_tops.resize(row_heights.size() + 1);
  if (from == 0) row_tops[0] = 0;
  for (std::size_t l = from; l < row_heights.size(); ++l) row_tops[l + 1] = row_tops[l] + row_heights[l];
}

const std::vector<float>& TextView::settled_row_tops() {
  if (row_tops.size() != row_heights.size() + 1 || row_tops_valid < row_heights.size()) {
    const std::size_t from = row_tops.empty() ? 0 : std::min(row_tops_valid, row_tops.size() - 1);
    settle_row_tops(row_heights, row_tops, from);
    row_tops_valid = row_heights.size();
  }
  return row_tops;
}

WrappedRows visible_wrapped_rows(const std::vector<float>& row_heights, const std::vector<float>& row_tops,
                                 float top, float height, float line_height) {
  WrappedRows rows;
  const std::size_t n = row_heights.size();
  if (n == 0 || row_tops.size() != n + 1) return rows;
  // The first row whose bottom lies below `top`.
  const auto bottoms = row_tops.begin() + 1;
  std::size_t first = static_cast<std::size_t>(std::upper_bound(bottoms, row_tops.end(), top) - bottoms);
  float above = 0;
  if (first >= n) {
    first = n - 1;
    above = row_tops[n] - row_heights.back();
  } else {
    above = row_tops[first];
  }
  const float reach = top + std::max(height, line_height);
  const auto tops_from = row_tops.begin() + static_cast<std::ptrdiff_t>(first);
  std::size_t end = static_cast<std::size_t>(std::lower_bound(tops_from, row_tops.end(), reach) - row_tops.begin());
  end = std::min(end, n);
  rows.first = first;
  rows.end = std::max(end, first + 1);
  rows.above = above;
  return rows;
}

WrappedRows visible_wrapped_rows(const std::vector<float>& row_heights, float top, float height, float line_height) {
  std::vector<float> tops;
  settle_row_tops(row_heights, tops, 0);
  return visible_wrapped_rows(row_heights, tops, top, height, line_height);
}

void set_selection(ViewSelections& sel, std::size_t anchor, std::size_t head, RevealMode mode) {
  sel.selections = {Selection{std::nullopt, anchor, head}};
  sel.goal_column.reset();
  sel.reveal_caret = true;
  sel.reveal_mode = mode;
  sel.blink_reset = true;
}

void goto_line(ViewSelections& sel, const EditorDocument& doc, std::size_t line) { go_to_line(sel, doc, line); }

void EditorView::sync_with_document(EditorDocument& doc) {
  if (highlighting.synced_version.is_for(doc.version())) return;
  const std::size_t from_char = doc.first_changed_char();
  if (const std::optional<std::size_t> from = doc.take_first_changed_line()) {
    text.line_galleys.erase(text.line_galleys.lower_bound(*from), text.line_galleys.end());
    // The first changed line's table stays good up to the column that
    // changed: a keystroke in a line of millions of characters measures
    // again only from there (`long_line`).
    auto kept = text.line_windows.lower_bound(*from);
    if (kept != text.line_windows.end() && kept->first == *from && doc.line_len(*from) > kLongLineColumns) {
      keep_long_line_before(doc, kept->first, kept->second, from_char);
      ++kept;
    }
    text.line_windows.erase(kept, text.line_windows.end());
    // The heights from there on are measured again as the rows come in sight.
    if (text.row_heights.size() > *from) text.row_heights.resize(*from);
    text.row_heights_changed_from(*from);
    highlighting.line_spans.erase(highlighting.line_spans.lower_bound(*from), highlighting.line_spans.end());
    highlighting.rehighlight_from = std::min(*from, highlighting.rehighlight_from.value_or(*from));
  }
  highlighting.synced_version.mark(doc.version());
  hover_char_.reset();
  drop_stale_overlays(*this, doc.version());
}

void exchange_highlights(EditorView& view, const EditorDocument& doc, bool dark, const HighlightStarter& start) {
  // 1. The worker starts with the view's first frame.
  if (!view.highlighting.link && !view.highlighting.unavailable) {
    view.highlighting.link = start ? start() : nullptr;
    view.highlighting.unavailable = view.highlighting.link == nullptr;
  }
  // 2. The rows were coloured for the other brightness.
  if (dark != view.highlighting.last_dark) {
    view.highlighting.last_dark = dark;
    view.highlighting.line_spans.clear();
    view.text.line_galleys.clear();
    view.highlighting.rehighlight_all = true;
  }
  if (!view.highlighting.link) return;
  // 3. The text or the brightness changed since the last `Update`.
  if (view.highlighting.rehighlight_all ||
      (view.highlighting.rehighlight_from && !view.highlighting.sent_version.is_for(doc.version()))) {
    highlight_worker::HighlightUpdate update;
    if (view.path) {
      update.path = text::lossy_utf8(view.path->native());
      std::replace(update.path.begin(), update.path.end(), '\\', '/');
    }
    update.language = view.language;
    update.text = doc.snapshot();
    update.version = view.highlighting.exchange_version.known()
                         ? std::max(doc.version(), view.highlighting.exchange_version.at() + 1)
                         : doc.version();
    update.from_line = view.highlighting.rehighlight_all ? 0 : *view.highlighting.rehighlight_from;
    update.dark = dark;
    view.highlighting.exchange_version.mark(update.version);
    (void)view.highlighting.link->send(std::move(update));
    view.highlighting.sent_version.mark(doc.version());
    view.highlighting.rehighlight_from.reset();
    view.highlighting.rehighlight_all = false;
  }
  // 4. Results; those for another version are for text the view no longer has.
  while (std::optional<highlight_worker::HighlightedLine> line = view.highlighting.link->try_recv()) {
    if (!view.highlighting.exchange_version.is_for(line->version)) continue;
    // The same colours again (the lines before an edit) keep their laid-out
    // row: a keystroke then lays out again only the lines it recoloured.
    auto cached = view.highlighting.line_spans.find(line->line);
    if (cached != view.highlighting.line_spans.end() && cached->second == line->spans) continue;
    view.text.line_galleys.erase(line->line);
    view.highlighting.line_spans.insert_or_assign(line->line, std::move(line->spans));
  }
}

void EditorView::copy_settings(ViewSelections& sel, const settings::EditorSettings& settings) {
  options.auto_pairs = settings.auto_pairs;
  sel.auto_pairs = settings.auto_pairs;
  options.auto_completion = settings.completion_trigger != settings::CompletionTrigger::ManualOnly;
  options.indent_unit = settings.indent_style == settings::IndentStyle::Tabs
                            ? std::string("\t")
                            : std::string(std::clamp<std::size_t>(settings.indent_width, 1, 8), ' ');
  options.fuzzy_completion = settings.fuzzy_completion;
  options.semantic_highlight = settings.semantic_highlight;
  options.show_inlay_hints = settings.inlay_hints;
  if (!options.semantic_highlight && !options.show_inlay_hints) {
    // Switched off: nothing kept, and switched on again asks anew.
    language_state.semantic = {};
    language_state.inlay = {};
    language_state.range_request.reset();
  }
  sel.language = language;
  popups.completion.state.language = language;
  popups.completion.state.fuzzy_completion = options.fuzzy_completion;
}

EditorView::FrameShape EditorView::measure_frame(const ui::Visuals& visuals, const EditorDocument& doc,
                                                 float digit_width) {
  FrameShape shape;
  RowPaint& paint = shape.paint;
  const ImVec2 avail = ImGui::GetContentRegionAvail();
  shape.size = ImVec2(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f));
  // 8. Metrics.
  paint.line_height = std::max(1.0f, std::round(ImGui::GetTextLineHeight()));
  line_height_ = paint.line_height;
  paint.line_count = std::max<std::size_t>(doc.line_count(), 1);
  paint.gutter = gutter_width(digit_width, paint.line_count);
  // 9. Colours.
  paint.colors = view_colors(visuals);
  // 10. Markdown rows wrap, each as tall as its text; code rows are one
  // line height each.
  paint.markdown = is_markdown_language(language);
  shape.content_height = static_cast<float>(paint.line_count) * paint.line_height;
  if (paint.markdown) {
    text.row_heights_changed_from(text.row_heights.size());
    text.row_heights.resize(paint.line_count, paint.line_height);
    shape.content_height = text.settled_row_tops().back();
  }
  // 11. A document taller than the region gives the minimap a strip at the
  // right edge; the text area ends left of it.
  shape.region_min = ImGui::GetCursorScreenPos();
  shape.with_minimap = shape.content_height > shape.size.y + 1;
  minimap.shown = shape.with_minimap;
  shape.text_size =
      ImVec2(shape.with_minimap ? std::max(shape.size.x - kMinimapWidth, 1.0f) : shape.size.x, shape.size.y);
  if (paint.markdown) {
    // The wrap width follows the text area (the vertical bar is always
    // there); a change of more than half a point lays the rows out again.
    const float wrap = std::max(shape.text_size.x - ImGui::GetStyle().ScrollbarSize - paint.gutter - 8, kMinWrapWidth);
    if (std::abs(wrap - text.wrap_width) > 0.5f) {
      text.line_galleys.clear();
      text.wrap_width = wrap;
    }
    paint.wrap_width = text.wrap_width;
  } else {
    text.row_heights.clear();
    text.row_heights_changed_from(0);
    text.wrap_width = 0;
  }
  return shape;
}

EditorView::ScrollAsk EditorView::ask_scroll(const EditorDocument& doc, ViewSelections& sel, const FrameShape& shape) {
  const RowPaint& paint = shape.paint;
  ScrollAsk ask;
  // 12. Caret reveal, applied as this frame's offset.
  const std::size_t head = std::min(sel.selections.front().head, doc.size());
  ask.reveal_mode = sel.reveal_mode;
  if (sel.reveal_caret) {
    const std::size_t line = doc.line_of_char(head);
    float y = static_cast<float>(line) * paint.line_height;
    float height = paint.line_height;
    if (paint.markdown) {
      const std::vector<float>& tops = text.settled_row_tops();
      y = tops[std::min(line, text.row_heights.size())];
      if (line < text.row_heights.size()) height = text.row_heights[line];
    }
    ImVec2 to(-1.0f, reveal_offset(y, height, text.scroll_y, text.viewport_height, paint.line_height));
    // The scroll stops where the row's end meets the text area's right
    // edge: left of the minimap and of the vertical bar, which is always
    // there. The whole region's width would leave the caret under them.
    const float reveal_width = std::max(shape.text_size.x - ImGui::GetStyle().ScrollbarSize, paint.line_height);
    if (!paint.markdown && sel.reveal_mode == RevealMode::Both && doc.line_len(line) > kLongLineColumns) {
      // A long line is not laid out for this: its table places the caret.
      const LineWindow& w = long_line(doc, line);
      const float x = window_column_x(doc, line, w, head - doc.line_start(line));
      to.x = std::min(std::max(paint.gutter + x - kRevealCaretX, 0.0f),
                      std::max(paint.gutter + w.width + 8 - reveal_width, 0.0f));
    } else if (!paint.markdown && sel.reveal_mode == RevealMode::Both) {
      const auto spans = highlighting.line_spans.find(line);
      const ui::Galley g = layout_line(doc, line, spans == highlighting.line_spans.end() ? nullptr : &spans->second,
                                       kFontSize, paint.colors.text, 0);
      const float x = ui::cursor_rect(g, head - doc.line_start(line)).x;
      to.x = std::min(std::max(paint.gutter + x - kRevealCaretX, 0.0f),
                      std::max(paint.gutter + g.size.x + 8 - reveal_width, 0.0f));
    }
    ask.scroll = to;
    ask.revealed = true;
  }
  sel.reveal_caret = false;
  sel.reveal_mode = RevealMode::Vertical;
  // 13. A pending scroll replaces it.
  ask.from_pending = text.pending_scroll_y.has_value();
  if (text.pending_scroll_y) {
    ask.scroll = ImVec2(ask.scroll ? ask.scroll->x : -1.0f, std::max(0.0f, *text.pending_scroll_y));
    text.pending_scroll_y.reset();
  }
  // What the area could not take last frame (see hold_short_scroll) is
  // asked once more.
  ask.asked_again = std::exchange(scroll_asked_again_, false);
  return ask;
}

void EditorView::hold_short_scroll(ui::Context& ctx, ViewSelections& sel, const ScrollAsk& ask, float content_height) {
  // The toolkit clips a scroll to the content of the last frame: on the
  // view's first frame there is none yet (nor a known height of the area),
  // and a reveal far down (a search hit in a file just opened) would stay
  // at the top. Once the rows are laid out it is made again, one time.
  if (!ask.scroll || ask.asked_again) return;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float max_y = std::max(content_height - window->InnerRect.GetHeight(), 0.0f);
  const bool short_y = ask.scroll->y >= 0 && ImGui::GetScrollY() + 0.5f < std::min(ask.scroll->y, max_y);
  const bool short_x = ask.scroll->x >= 0 && ImGui::GetScrollX() + 0.5f < ask.scroll->x;
  if (!short_y && !short_x) return;
  if (ask.from_pending) {
    text.pending_scroll_y = ask.scroll->y;
  } else if (ask.revealed) {
    sel.reveal_caret = true;
    sel.reveal_mode = ask.reveal_mode;
  }
  scroll_asked_again_ = true;
  ctx.request_repaint("editor scroll held");
}

bool EditorView::take_focus(RowPaint& paint) {
  // 3. Focus: a primary click in the view takes it; any other widget
  // taking keyboard focus ends it.
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 wmin = window->InnerRect.Min;
  const ImVec2 wmax = window->InnerRect.Max;
  paint.text_area = ui::Rect{wmin.x, wmin.y, wmax.x, wmax.y};
  const bool hovered = ImGui::IsWindowHovered();
  if (hovered && ImGui::IsMouseHoveringRect(wmin, wmax) && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
    ImGui::SetFocusID(focus_id_, window);
  }
  // A click on the completion popup took the keyboard: it comes back.
  // The keys of the frame that handed the focus over (the Escape or Enter
  // that closed a bar) were the other widget's: the view reads from the
  // next frame on.
  const bool handed_focus = std::exchange(text.focus_request, false);
  if (popups.completion.accepted || handed_focus) {
    ImGui::FocusWindow(window);
    ImGui::SetFocusID(focus_id_, window);
  }
  text.focused = ImGui::GetFocusID() == focus_id_ && GImGui->NavWindow == window;
  if (hovered && ImGui::IsMouseHoveringRect(wmin, wmax)) ImGui::SetMouseCursor(ImGuiMouseCursor_TextInput);
  return handed_focus;
}

void EditorView::take_frame_input(ui::Context& ctx, EditorTab& tab, LanguageFeatures* lsp, bool handed_focus) {
  EditorDocument& doc = tab.document;
  // 4. The keys and typed text of the frame, while the view has focus.
  // A tab still loading, or held by a workspace edit writing its other
  // files, is read-only: its keys and text are not taken.
  if (text.focused && !tab.loading && !tab.edit_held && !handed_focus) {
    handle_view_input(*this, ctx, tab);
    // An entry with resolve data waits for the server's reply first.
    accept_completion(*this, tab, lsp);
    // An edit moves the rows: the caches follow before the rows are painted.
    sync_with_document(doc);
    // The caret is brought into sight by the next frame.
    if (tab.selections.reveal_caret) ctx.request_repaint("editor input");
  }
  // 5. The language features.
  language_state.range_step_ran = false;
  if (lsp != nullptr) {
    update_language_features(ctx, tab, *lsp);
  }
  // Without a link its popup waits for no reply and lists the document's own entries.
  if (lsp == nullptr) forget_language_requests(*this);
  // 6. The highlight exchange.
  exchange_highlights(*this, doc, ctx.visuals().dark, [&ctx]() -> std::unique_ptr<highlight_worker::HighlightLink> {
    const ui::Context handle = ctx;
    std::string why;
    auto link = highlight_worker::HighlightLink::start([handle] { handle.request_repaint("highlighted lines"); }, &why);
    if (!link) std::cerr << "[editor] no highlight worker (" << why << "): this view stays uncoloured\n";
    return link;
  });
}

void EditorView::blink_caret(ui::Context& ctx, ViewSelections& sel, RowPaint& paint) {
  // 7. Caret blink.
  const double now = ctx.time();
  if (sel.blink_reset) {
    text.blink_start = now;
    sel.blink_reset = false;
  }
  const double cycles = (now - text.blink_start) * kBlinkHz;
  const double phase = cycles - std::floor(cycles);
  paint.focused = text.focused;
  paint.caret_visible = phase < kBlinkVisible;
  if (text.focused && ctx.viewport().focused.value_or(true)) ctx.request_repaint_after(kBlinkRepaint, "caret blink");
}

void EditorView::draw_rows_in_sight(ui::Context& ctx, EditorTab& tab, const FrameShape& shape, bool revealed) {
  const RowPaint& paint = shape.paint;
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float top = ImGui::GetScrollY();
  const float visible = window->InnerRect.GetHeight();
  std::size_t first = 0;
  std::size_t end = 0;
  if (paint.markdown) {
    const WrappedRows rows =
        visible_wrapped_rows(text.row_heights, text.settled_row_tops(), top, visible, paint.line_height);
    first = rows.first;
    end = rows.end;
    ImGui::SetCursorPosY(round_to_32nd(rows.above));
    const float start_y = ImGui::GetCursorPosY();
    paint_rows(ctx, tab, first, end, paint);
    const float painted = ImGui::GetCursorPosY() - start_y;
    const float rest = std::max(std::max(shape.content_height, visible), 1.0f) - rows.above - painted;
    ImGui::Dummy(ImVec2(0, round_to_32nd(std::max(rest, 0.0f))));
    // The rows just measured moved the caret's row: the reveal is made
    // again with their heights until they hold still.
    if (revealed && heights_changed_ && !text.pending_scroll_y) tab.selections.reveal_caret = true;
  } else {
    std::tie(first, end) = visible_code_rows(top, top + visible, paint.line_height, paint.line_count);
    ImGui::SetCursorPosY(static_cast<float>(first) * paint.line_height);
    paint_rows(ctx, tab, first, end, paint);
    // The content keeps the height of every line, folded or not.
    ImGui::SetCursorPos(ImVec2(0, shape.content_height));
    ImGui::Dummy(ImVec2(0, 0));
  }
  text.scroll_y = ImGui::GetScrollY();
  text.scroll_x = ImGui::GetScrollX();
  text.viewport_height = window->InnerRect.GetHeight();
  text.drawn_first = first;
  text.drawn_end = end;
  // A scroll that brought other lines in sight asks for them next frame.
  if (language_state.range_step_ran && range_request_due(*this, tab.selections, tab.document.version()))
    ctx.request_repaint("semantic range");
}

void EditorView::show_over_text(ui::Context& ctx, EditorTab& tab, const FrameShape& shape) {
  // 15. The minimap.
  if (shape.with_minimap) {
    const ImVec2 at = shape.region_min;
    const ui::Rect strip{at.x + shape.size.x - kMinimapWidth, at.y, at.x + shape.size.x, at.y + shape.size.y};
    show_minimap(ctx, tab.document, strip, shape.content_height, text.viewport_height);
  }
  // 16. The completion popup hangs on the caret; the input-method area
  // follows the caret.
  if (text.focused) {
    completion_after_scan(*this, tab);
    show_completion_popup(*this, ctx);
    show_signature_popup(*this, ctx);
    show_hover_popup(*this, ctx);
  }
  // Sent when it moves: every command asks the window for a frame.
  if (text.focused && text.caret_valid) {
    const ui::Rect ime{text.caret_pos.x, text.caret_pos.y, text.caret_pos.x + 2,
                       text.caret_pos.y + std::max(shape.paint.line_height, 1.0f)};
    if (ime_rect_sent_ != ime) {
      ime_rect_sent_ = ime;
      ctx.send_viewport_command(ui::ViewportCommand::text_input_rect(ime.x0, ime.y0, ime.width(), ime.height()));
    }
  }
  // 17. Without focus the completion popup closes (a click on it is taken
  // first); hover texts join here.
  if (!text.focused && popups.completion.state.open && !popups.completion.accepted) popups.completion.state.close();
  if (!text.focused) {
    popups.hover.text.reset();
    popups.signature.help.reset();
  }
}

void EditorView::show(ui::Context& ctx, EditorTab& tab, const settings::EditorSettings& settings,
                      LanguageFeatures* lsp) {
  EditorDocument& doc = tab.document;
  ViewSelections& sel = tab.selections;
  // 1. Settings.
  copy_settings(sel, settings);
  // 2. The caches follow the document; painting finds the caret again.
  sync_with_document(doc);
  if (sel.selections.empty()) sel.selections = {Selection{}};
  text.caret_valid = false;
  ImFont* font = ui::monospace_font(kFontSize);
  ImGui::PushFont(font);
  // 8-11. The text area, its rows' metrics and colours, and the minimap's
  // strip.
  FrameShape shape = measure_frame(ctx.visuals(), doc, font->GetCharAdvance('0'));
  // 12-13. The scroll this frame asks for.
  const ScrollAsk ask = ask_scroll(doc, sel, shape);
  if (ask.scroll) ImGui::SetNextWindowScroll(*ask.scroll);
  // 14. The scroll area with the rows in sight.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  const ImGuiWindowFlags scroll_flags =
      ImGuiWindowFlags_AlwaysVerticalScrollbar | (shape.paint.markdown ? 0 : ImGuiWindowFlags_HorizontalScrollbar);
  if (ImGui::BeginChild("editor_view", shape.text_size, false, scroll_flags)) {
    focus_id_ = ImGui::GetCurrentWindow()->GetID("editor_view");
    hold_short_scroll(ctx, sel, ask, shape.content_height);
    const bool handed_focus = take_focus(shape.paint);
    take_frame_input(ctx, tab, lsp, handed_focus);
    blink_caret(ctx, sel, shape.paint);
    draw_rows_in_sight(ctx, tab, shape, ask.revealed);
  } else {
    text.focused = false;
  }
  ImGui::EndChild();
  ImGui::PopStyleVar(2);
  ImGui::PopFont();
  // 15-17. The minimap and the popups.
  show_over_text(ctx, tab, shape);
}

}  // namespace vessarin::editor
