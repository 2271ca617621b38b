/*
 * Draws the conversation as a virtual list: only rows near the viewport are submitted, and two
 * spacers stand for the others. Row heights start as estimates from the text and are replaced by
 * measured ones, kept in a cache the caller owns and passes in again each frame. From the heights
 * come running offsets, from the offsets the range to draw. Heights that change above the view
 * yield a scroll correction, which the caller receives in the response together with clicks; other
 * requests go out through the shared slots.
 */
#include "chat_view/transcript/timeline_pane.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "chat_text/live_status.hpp"
#include "chat_text/notice_records.hpp"
#include "chat_view/transcript/message_row.hpp"
#include "chat_view/transcript/notice_rows.hpp"
#include "chat_view/transcript/timeline_rail.hpp"
#include "chat_view/view_text.hpp"
#include "perf/perf_recorder.hpp"
#include "tools/base/tool_table.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/ids.hpp"
#include "ui/layout.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"
#include "view_model/timeline_labels.hpp"

namespace vessarin::agent_panel::transcript {

namespace {

using view_model::RowKind;

// Rounds to the nearest 1/32 of a point: 10.02 becomes 321 / 32 = 10.03125.
float tp_pane_snap(float v) { return std::round(v * 32.0f) / 32.0f; }

float tp_sane_width(float width) { return std::isfinite(width) && width > 0 ? width : 0.0f; }

// Moves the cursor down by `dy` points; the space counts toward the content
// size through a zero-height item at its end.
void tp_pane_space(float dy) {
  // Written as a negation so that NaN is turned away along with zero and negative values.
  if (!(dy > 0)) return;
  // ImGui adds the item spacing after the empty item below; taking it off here makes the net move
  // exactly `dy`.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() + dy - ImGui::GetStyle().ItemSpacing.y);
  ImGui::Dummy(ImVec2(0, 0));
}

std::string_view tp_first_word(std::string_view s) {
  s = text::trim(s);
  const std::size_t end = s.find_first_of(" \t\n");
  return end == std::string_view::npos ? s : s.substr(0, end);
}

// The height of the result under a tool's header, 0 when the row is expected to be closed. Each
// kind has a line cap, so long output doesn't inflate the estimate: a file edit with 30 lines
// counts 12 and gives 12 * 15 + 46 = 226, a command with 5 lines gives 5 * 16 + 46 = 126.
float tp_tool_base(const sessions::TranscriptTool& tool, float width) {
  const std::string_view name = tp_first_word(tool.summary.empty() ? std::string_view(tool.name) : tool.summary);
  const bool failed = tool.status == sessions::ToolStatus::Failed;
  const bool running = tool.status == sessions::ToolStatus::Running;
  const tools::ToolDescriptor* called = tools::find_tool(name);
  const auto icon = called == nullptr ? tools::TimelineIcon::Action : called->icon;
  // Edits and commands count as open in any state, specialist tools only while they run. A failed
  // call counts as open whatever its kind.
  const bool open = icon == tools::TimelineIcon::Edit || icon == tools::TimelineIcon::Command ||
                    (tools::is_specialist_tool(name) && running);
  if (!failed && !open) return 0;
  if (tool.result.empty()) return 0;
  const float lines = static_cast<float>(estimated_lines(tool.result, width));
  if (called != nullptr && called->has(tools::kFileEdit)) {
    return std::min(lines, 12.0f) * 15 + 46;
  }
  if (icon == tools::TimelineIcon::Command || (called != nullptr && called->card == tools::ResultCard::Read)) {
    return std::min(lines, 18.0f) * 16 + 46;
  }
  return std::min(lines, 40.0f) * 15;
}

// The order of the tests matters: a campaign record wins over a dispatch, and both win over a note
// with images. A finished campaign with 3 lines of text gives 3 * 14 + 48 + 128 = 218; a completed
// dispatch with a 2-line summary gives 2 * 18 + 78 = 114.
float tp_notice_estimate(const sessions::TranscriptEntry& e, float width) {
  const chat_text::NoticeRecords* r = e.notice.get();
  if (r != nullptr && r->campaign) {
    const chat_text::CampaignCardRecord& c = *r->campaign;
    const float text_part = c.text.empty() ? 48.0f : static_cast<float>(estimated_lines(c.text, width)) * 14 + 48;
    return text_part + (c.finished ? 128.0f : 158.0f);
  }
  if (r != nullptr && r->dispatch) {
    const chat_text::DispatchCard& d = *r->dispatch;
    if (d.queued || d.running) return 58;
    return static_cast<float>(estimated_lines(d.summary, width)) * 18 + 78;
  }
  if (e.role == sessions::EntryRole::Note && !e.images.empty()) {
    return static_cast<float>(estimated_lines(e.text, width)) * 18 + 200;
  }
  return 28;
}

// The call keys of a Tool or ToolGroup row's calls.
bool tp_row_has_call(const RowView& view, std::string_view key) {
  if (view.kind == RowKind::Tool) return view.entry->tool && call_key(*view.entry->tool) == key;
  for (const sessions::TranscriptEntry& e : view.group) {
    if (e.tool && call_key(*e.tool) == key) return true;
  }
  return false;
}

void tp_scroll_rect_into_view(const ui::Rect& r) {
  // ImGui expects a position relative to the window, while the rect is in screen coordinates. The
  // ratio 0.5 below puts the row's centre in the middle of the view.
  const float centre = (r.y0 + r.y1) / 2 - ImGui::GetWindowPos().y;
  ImGui::SetScrollFromPosY(centre, 0.5f);
}

// Falls back to the selection background when the stroke colour is fully transparent, since the
// flash would otherwise not show.
ui::Color32 tp_flash_accent(const ui::Visuals& v) {
  return v.selection_stroke.color.a == 0 ? v.selection_bg : v.selection_stroke.color;
}

// The history header; its height is measured by the caller.
void tp_draw_history_header(ui::Context& ctx, const std::string& label, bool expand, ConversationSlots& slots) {
  ui::Frame frame;
  frame.margins(ui::Margin{10, 10, 6, 6}).filled(ctx.visuals().faint_bg).rounded(4);
  frame.fixed_width(std::max(ImGui::GetContentRegionAvail().x, 1.0f));
  frame.show([&] {
    ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().weak_text_color().to_float());
    ImGui::TextUnformatted(label.c_str());
    ImGui::PopStyleColor();
    ImGui::SameLine();
    if (ImGui::SmallButton(expand ? "Expand" : "Collapse")) {
      // The click only leaves a request in the slots; the rows of this frame stay as they are.
      slots.fold_toggle = expand ? FoldAction::Unfold : FoldAction::Fold;
    }
  });
  ImGui::Dummy(ImVec2(0, 6 - ImGui::GetStyle().ItemSpacing.y));
}

NodeInputs tp_node_inputs(const RowView& view, bool last, const TranscriptInputs& in) {
  NodeInputs node;
  node.kind = view.kind;
  node.last = last;
  node.busy = in.busy;
  node.reduced_effects = in.reduced_effects;
  if (view.kind == RowKind::Tool) {
    // Reads the tool without a test: `resolve_display_row` rejects a Tool row whose entry has
    // none, so pass only views that came from there.
    node.running = view.entry->tool->status == sessions::ToolStatus::Running;
    node.failed = view.entry->tool->status == sessions::ToolStatus::Failed;
  } else if (view.kind == RowKind::ToolGroup) {
    const auto members = view_model::group_members(view.group);
    node.running = view_model::group_running(members);
    node.failed = std::any_of(members.begin(), members.end(),
                              [](const auto* t) { return t->status == sessions::ToolStatus::Failed; });
  }
  return node;
}

std::optional<RowKind> tp_resolved_kind(std::span<const DisplayRow> rows, std::size_t k,
                                     std::span<const sessions::TranscriptEntry> entries) {
  // Callers may ask for the row after the last one; it reads as no neighbour.
  if (k >= rows.size()) return std::nullopt;
  const auto view = resolve_display_row(rows[k], entries);
  return view ? std::optional(view->kind) : std::nullopt;
}

}  // namespace

float pane_font_size(float chat_font_size) {
  // Clamping would let NaN through, so values that aren't finite get a fixed size first.
  if (!std::isfinite(chat_font_size)) return 12;
  return std::clamp(chat_font_size, 10.0f, 18.0f);
}

PaneTextStyles pane_text_styles(settings::ChatFont font, float chat_font_size) {
  const float s = pane_font_size(chat_font_size);
  // A chat size of 14 gives 12, 14, 14, 19 and 14. The clamp above makes 10 the smallest size, so
  // the first value is 8 at the least.
  return PaneTextStyles{std::max(s - 2, 8.0f), s, s, s + 5, s, font == settings::ChatFont::Monospace};
}

// Turns indices into pointers and spans over `entries`, so the view is valid only while that
// storage stands. Rows that no longer fit the entries, Tool rows without a tool and groups with an
// empty or overlong range give nothing instead of an access out of range.
std::optional<RowView> resolve_display_row(const DisplayRow& row, std::span<const sessions::TranscriptEntry> entries) {
  if (row.first >= entries.size()) return std::nullopt;
  RowView view;
  view.kind = row.row_kind;
  view.index = row.first;
  view.entry = &entries[row.first];
  if (row.row_kind == RowKind::Tool && !view.entry->tool) return std::nullopt;
  if (row.row_kind == RowKind::ToolGroup) {
    if (row.end <= row.first || row.end > entries.size()) return std::nullopt;
    view.group = entries.subspan(row.first, row.end - row.first);
    // The first entry of the group decides the activity class for the whole group.
    const auto label = view_model::tool_label(*view.entry);
    view.group_kind = label ? view_model::activity_class(*label) : view_model::ActivityClass::Other;
  }
  return view;
}

// Splits at newlines and wraps each piece by character count. At width 400 a line holds 50
// characters, so 120 characters take 3 lines. Blank lines count as one, and so does empty text; a
// trailing newline adds a line.
std::size_t estimated_lines(std::string_view text, float width) {
  // Assumes 8 points per character and at least 30 characters per line, so a zero or invalid width
  // can't cause a division by zero.
  const float cpl = std::max(tp_sane_width(width) * 0.125f, 30.0f);
  std::size_t total = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    const double n = static_cast<double>(std::max<std::size_t>(text::char_count(line), 1));
    total += std::max<std::size_t>(static_cast<std::size_t>(std::ceil(n / cpl)), 1);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::max<std::size_t>(total, 1);
}

// Needs no layout, so it can run for rows that were never drawn. The constants stand for the fixed
// parts around the text: a reply of 3 lines gives 3 * 18 + 20 = 74. Once a row has been drawn, its
// measured height takes over in the cache.
float estimate_row_height(const DisplayRow& row, std::span<const sessions::TranscriptEntry> entries, float width) {
  const auto view = resolve_display_row(row, entries);
  if (!view) return kUnresolvedRowHeight;
  const sessions::TranscriptEntry& e = *view->entry;
  const auto lines = [&](std::string_view t) { return static_cast<float>(estimated_lines(t, width)); };
  switch (view->kind) {
    case RowKind::Prompt: return lines(e.text) * 18 + 40;
    case RowKind::Notice: return tp_notice_estimate(e, width);
    case RowKind::Thinking: return 30;
    case RowKind::Reply: return lines(e.text) * 18 + 20;
    case RowKind::Error: return e.auth_recovery ? lines(e.text) * 14 + 112 : lines(e.text) * 18 + 16;
    case RowKind::Tool: return tp_tool_base(*e.tool, width) + 38;
    case RowKind::ToolGroup: {
      std::size_t calls = 0;
      bool running = false;
      for (const sessions::TranscriptEntry& m : view->group) {
        if (!m.tool) continue;
        ++calls;
        running = running || m.tool->status == sessions::ToolStatus::Running;
      }
      // A group with a running call is estimated as unfolded, one line per call: 4 calls give 4 *
      // 30 + 38 = 158. Otherwise only the header counts.
      return running ? 30.0f * static_cast<float>(calls) + 38 : 38.0f;
    }
  }
  return kUnresolvedRowHeight;
}

// Returns one more value than there are rows: entry k is the top of row k and the last is the
// total height. Heights of 30, 0 and 50 give 0, 30, 31, 81. The comparison turns NaN and anything
// up to 1 into 1, which keeps the offsets rising for the binary searches. No rows still give a
// single 0.
std::vector<float> row_offsets(std::span<const float> heights) {
  std::vector<float> out;
  out.reserve(heights.size() + 1);
  out.push_back(0);
  for (float h : heights) out.push_back(out.back() + (h > 1 ? h : 1.0f));
  return out;
}

// The map is ordered by row key, so the rows with the smallest keys lose their measurement first.
// They fall back to an estimate at the next rebuild of the heights.
void prune_row_heights(std::map<std::uint64_t, float>& measured) {
  while (measured.size() > kMeasuredHeightsKept) measured.erase(measured.begin());
}

// Finds the half-open range of rows that touch the viewport, with a margin on both sides. Leaving
// the margin and header aside, offsets 0, 30, 31, 81 with a view from 31 to 40 give first 1 and
// last 3. A view below the last row, or a top that isn't finite, leaves the full range.
PaneRange pane_visible_range(std::span<const float> offsets, float viewport_top, float viewport_bottom, float header,
                             bool busy, std::optional<std::size_t> target_row) {
  const std::size_t n = offsets.empty() ? 0 : offsets.size() - 1;
  const float o = busy ? kBusyOverscan : kIdleOverscan;
  PaneRange r{0, n};
  const float top = std::max(viewport_top - header - o, 0.0f);
  // first: the smallest k with top ≤ offsets[k+1].
  const auto ends = offsets.subspan(offsets.empty() ? 0 : 1);
  const auto f = std::lower_bound(ends.begin(), ends.end(), top);
  if (f != ends.end() && std::isfinite(top)) {
    r.first = static_cast<std::size_t>(f - ends.begin());
    const float bottom = viewport_bottom - header + o;
    // last: the smallest m ≥ first with bottom < offsets[m+1], plus one.
    const auto l = std::upper_bound(ends.begin() + static_cast<std::ptrdiff_t>(r.first), ends.end(), bottom);
    r.last = l == ends.end() ? n : static_cast<std::size_t>(l - ends.begin()) + 1;
    // At least one row is kept, and never one past the end.
    r.last = std::min(std::max(r.last, r.first + 1), n);
  }
  // The range stays contiguous, so the rows between are drawn too: a target in row 3 turns 10 to
  // 20 into 3 to 20.
  if (target_row && *target_row < n) {
    r.first = std::min(r.first, *target_row);
    r.last = std::max(r.last, *target_row + 1);
  }
  return r;
}

// Brings heights and offsets in line with the rows and returns whether it rebuilt them. It has to
// run before the visible range is computed and before heights are recorded, as both index these
// arrays.
bool refresh_height_cache(PaneHeightCache& cache, std::span<const DisplayRow> rows,
                          std::span<const sessions::TranscriptEntry> entries, std::uint64_t first_row_key,
                          float width) {
  const float w = tp_sane_width(width);
  // Text wraps differently at another width, so old measurements no longer hold. A change of up to
  // one point is tolerated, and the first call has nothing to drop.
  if (cache.last_width > 0 && std::abs(w - cache.last_width) > 1) {
    cache.measured.clear();
    cache.heights.clear();
    cache.offsets.clear();
    cache.key.reset();
  }
  cache.last_width = w;
  const PaneHeightCache::Key key{first_row_key, rows.size(),
                                 static_cast<std::int64_t>(std::min(std::round(w), 1e15f))};
  // The sizes are checked as well as the key, so a cache that was filled only in part is rebuilt.
  if (cache.key == key && cache.heights.size() == rows.size() && cache.offsets.size() == rows.size() + 1) {
    return false;
  }
  cache.heights.resize(rows.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    // Measurements are looked up by row key, not by position, and so still apply when the number
    // of rows in front changes along with the first key.
    const auto it = cache.measured.find(first_row_key + k);
    cache.heights[k] = it != cache.measured.end() ? it->second : estimate_row_height(rows[k], entries, w);
  }
  cache.offsets = row_offsets(cache.heights);
  cache.key = key;
  return true;
}

// Stores a drawn row's height and returns how far it moves the rows after it, but only if the row
// starts above the view; changes further down need no correction. An estimate of 74 that measures
// 90 above the view returns 16. The offsets stay untouched here; `dirty` tells the caller to
// rebuild them after its loop.
float record_row_height(PaneHeightCache& cache, std::size_t row, std::uint64_t row_key, float measured,
                        float viewport_top_after_header, bool& dirty) {
  if (row >= cache.heights.size()) return 0;
  const float m = std::max(measured, 1.0f);
  const float e = cache.heights[row];
  // Half a point of tolerance keeps rounding differences from asking for a new frame over and
  // over.
  if (std::abs(e - m) > 0.5f) {
    cache.measured[row_key] = m;
    cache.heights[row] = m;
    dirty = true;
    if (row < cache.offsets.size() && cache.offsets[row] < viewport_top_after_header - 0.5f) return m - e;
    return 0;
  }
  cache.measured.try_emplace(row_key, m);
  cache.heights[row] = m;
  return 0;
}

std::optional<std::string> history_header_label(std::size_t collapsed, std::size_t rows, bool show_all,
                                                bool long_history) {
  // Collapsed steps take precedence over the "showing all" label. With 40 collapsed and 60 rows
  // the text reads "40 of 100".
  if (collapsed != 0) {
    return "older history collapsed: " + std::to_string(collapsed) + " of " + std::to_string(collapsed + rows) +
           " timeline steps";
  }
  if (show_all && long_history) return "showing all " + std::to_string(rows) + " timeline steps";
  return std::nullopt;
}

namespace {

// The row a target prompt or the target tool call is in (the prompt's entry
// first, then the call's entry, else the row whose calls include the call).
std::optional<std::size_t> tp_target_row(std::span<const DisplayRow> rows, const TranscriptInputs& in) {
  std::optional<std::size_t> target_row;
  // A scroll target is preferred; the entry to flash counts only when there is none.
  const std::optional<std::size_t> target_entry = in.scroll_entry ? in.scroll_entry : in.flash_entry;
  if (target_entry) {
    for (std::size_t k = 0; k < rows.size(); ++k) {
      if (rows[k].row_kind == RowKind::Prompt && rows[k].first == *target_entry) {
        target_row = k;
        break;
      }
    }
  }
  if (!target_row && in.scroll_call && in.scroll_call_entry) {
    // The row that holds the call's entry: no key is built.
    for (std::size_t k = 0; k < rows.size(); ++k) {
      if (rows[k].row_kind != RowKind::Tool && rows[k].row_kind != RowKind::ToolGroup) continue;
      if (rows[k].first <= *in.scroll_call_entry && *in.scroll_call_entry < rows[k].end) {
        target_row = k;
        break;
      }
    }
  } else if (!target_row && in.scroll_call) {
    for (std::size_t k = 0; k < rows.size() && !target_row; ++k) {
      if (rows[k].row_kind != RowKind::Tool && rows[k].row_kind != RowKind::ToolGroup) continue;
      // The bound on the entry count covers rows whose end lies past the current entries.
      for (std::size_t i = rows[k].first; i < std::min(rows[k].end, in.entries.size()); ++i) {
        const sessions::TranscriptEntry& e = in.entries[i];
        if (e.tool && call_key(*e.tool) == *in.scroll_call) {
          target_row = k;
          break;
        }
      }
    }
  }
  return target_row;
}

// The live status line under the rows while a run is active, unless the last
// row is the reasoning it would repeat.
void tp_draw_tail(ui::Context& ctx, std::span<const DisplayRow> rows, const TranscriptInputs& in) {
  std::optional<std::string> status = chat_text::live_status_line(in.entries);
  // The connecting text is a fallback and doesn't replace a status that the entries already give.
  if (!status && in.connecting) status = std::string("Connecting to the agent\u2026");
  const std::optional<RowKind> last_kind = rows.empty() ? std::nullopt : tp_resolved_kind(rows, rows.size() - 1, in.entries);
  if (status && last_kind != RowKind::Thinking) {
    // Compares the enumerator's number, so reordering or inserting row kinds changes which last
    // rows count here.
    const bool connects = last_kind && static_cast<int>(*last_kind) >= 2;
    perf::PerfRecorder::global().record_count("agent_tail");
    draw_agent_tail(ctx, *status, !connects, in.reduced_effects);
  }
}

}  // namespace

// Every path out, including the early returns, has to close the group and pop the font. The bounds
// are read after that: `EndGroup` makes the whole pane the last item, and `PopFont` submits none.
// The viewport bounds are measured from the top of the pane, header included.
TranscriptResponse draw_transcript(ui::Context& ctx, float viewport_top, float viewport_bottom,
                                   const TranscriptInputs& in, PaneHeightCache& cache, ConversationSlots& slots) {
  TranscriptResponse out;
  const ui::Visuals& v = ctx.visuals();
  // Text styles: the chat font for the whole pane.
  const PaneTextStyles styles = pane_text_styles(in.font, in.font_size);
  const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
  ImGui::PushFont(ui::font_for(styles.monospace_family ? ui::FontFamily::monospace() : ui::FontFamily::proportional(),
                               styles.body));
  ImGui::BeginGroup();
  const float pane_top = ImGui::GetCursorScreenPos().y;

  if (in.entries.empty()) {
    draw_empty_state(ctx, ui::code_point(ui::Icon::ChatCenteredDots), kEmptyStateTitle, kEmptyStateBody);
    ImGui::EndGroup();
    ImGui::PopFont();
    out.last = ui::Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                        ImGui::GetItemRectMax().y};
    return out;
  }
  // View routing: the Recap or the Focus view when chosen and given; the
  // Timeline below is the default.
  const auto* other_view = in.view == TranscriptView::Recap && in.draw_recap  ? &in.draw_recap
                           : in.view == TranscriptView::Focus && in.draw_focus ? &in.draw_focus
                                                                               : nullptr;
  // A chosen view without its callback falls through to the timeline. Neither this path nor the
  // empty state touches the height cache.
  if (other_view) {
    (*other_view)(ctx, slots);
    ImGui::EndGroup();
    ImGui::PopFont();
    out.last = ui::Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                        ImGui::GetItemRectMax().y};
    return out;
  }

  // 1. The history header.
  const std::span<const DisplayRow> rows = in.rows;
  // Row keys start at the number of collapsed steps, so a step keeps its key, and with it its
  // height and widget ids, when older steps fold or unfold.
  const std::uint64_t base_key = in.collapsed;
  if (auto label = history_header_label(in.collapsed, rows.size(), in.show_all, in.long_history)) {
    tp_draw_history_header(ctx, *label, in.collapsed != 0, slots);
  }
  // Measured rather than assumed, because the header may be absent. Subtracting it converts
  // viewport positions to the rows' offsets.
  const float h = ImGui::GetCursorScreenPos().y - pane_top;
  out.header = h;

  // 2. The height cache.
  refresh_height_cache(cache, rows, in.entries, base_key, width);

  // 3. The visible range, widened to a target prompt or to the row of a
  // target tool call: a target row is drawn (and so reached) wherever the
  // view stands.
  const std::optional<std::size_t> target_row = tp_target_row(rows, in);
  const PaneRange range = pane_visible_range(cache.offsets, viewport_top, viewport_bottom, h, in.busy, target_row);
  out.range = range;

  // 4. The rows of the range between two spaces.
  tp_pane_space(tp_pane_snap(cache.offsets[range.first]));
  float shift = 0;
  bool dirty = false;
  const ui::Painter painter = ui::Painter::window();
  for (std::size_t k = range.first; k < range.last; ++k) {
    const auto view = resolve_display_row(rows[k], in.entries);
    if (!view) continue;
    const std::uint64_t key = base_key + k;
    const bool last = k + 1 == rows.size();
    ui::IdScope scope(ui::pair_id("timeline_row", key));
    const float before = ImGui::GetCursorScreenPos().y;
    ++out.drawn_rows;
    out.row_tops.emplace_back(k, before);
    switch (view->kind) {
      case RowKind::Prompt: {
        MessageRowInputs m;
        m.row_key = key;
        m.entry = view->entry;
        m.markdown = in.markdown;
        m.portrait = in.assistant_portrait;
        std::vector<ImageAttachment> images;
        if (in.images != nullptr && !view->entry->images.empty()) images = in.images->entry_images(view->entry->images);
        m.images = images;
        if (auto clicked = draw_message_row(ctx, m)) out.image_preview = std::move(clicked);
        const ui::Rect r{ImGui::GetItemRectMin().x, before, ImGui::GetItemRectMax().x, ImGui::GetItemRectMax().y};
        // An absent target compares unequal to any index. The slots report that the target was
        // reached, so the request can be ended outside this function.
        if (in.scroll_entry == view->index) {
          tp_scroll_rect_into_view(r);
          slots.entry_reached = true;
        }
        if (in.flash_entry == view->index) {
          paint_highlight_flash(ctx, painter, r, in.flash, tp_flash_accent(v));
          slots.highlight_shown = true;
        }
        break;
      }
      case RowKind::Notice: {
        NoticeRowInputs n;
        n.row_key = key;
        n.row = k;
        n.entry = view->entry;
        n.rows = rows;
        n.entries = in.entries;
        n.images = in.images;
        n.workspace_jobs = in.workspace_jobs;
        n.pending_campaigns = in.pending_campaigns;
        n.current_campaign = in.current_campaign;
        n.live_campaigns = in.live_campaigns;
        n.campaign_settings = in.campaign_settings;
        n.roster = in.roster;
        n.portraits = in.portraits;
        n.chrome_fx_suppressed = in.chrome_fx_suppressed;
        NoticeRowResponse r = draw_notice_row(ctx, n, slots);
        // Moved only when set, so a later row without a click can't erase an earlier row's result.
        if (r.image_preview) out.image_preview = std::move(r.image_preview);
        if (r.open_diff) out.open_diff = std::move(r.open_diff);
        if (r.open_mission) out.open_mission = std::move(r.open_mission);
        break;
      }
      default: {
        TimelineRowInputs t;
        t.row = rows[k];
        t.entries = in.entries;
        t.streaming_entry = in.streaming_entry;
        // Bounded to the 32-bit range first, since casting a larger or negative double would be
        // undefined.
        t.revealed_chars = static_cast<std::uint32_t>(std::clamp(in.revealed_chars, 0.0, 4294967295.0));
        t.live_last = last && in.busy;
        t.live_tail = last && in.busy;
        t.reduced_effects = in.reduced_effects;
        t.markdown = in.markdown;
        t.roster = in.roster;
        t.stats = in.stats;
        t.portraits = in.portraits;
        const ui::Rect r = rail_row(ctx, [&](ui::Context& c) { draw_timeline_row_body(c, t, slots); });
        // The neighbours come from the full row list, not from the drawn range, so the rail also
        // joins correctly at the edges of the range.
        paint_timeline_node(ctx, r, tp_node_inputs(*view, last, in),
                            rail_ends(k == 0 ? std::nullopt : tp_resolved_kind(rows, k - 1, in.entries),
                                      tp_resolved_kind(rows, k + 1, in.entries)));
        if (view->kind == RowKind::Tool || view->kind == RowKind::ToolGroup) {
          if (in.scroll_call && tp_row_has_call(*view, *in.scroll_call)) {
            tp_scroll_rect_into_view(r);
            slots.scroll_reached = *in.scroll_call;
          }
          if (in.flash_call && tp_row_has_call(*view, *in.flash_call)) {
            paint_highlight_flash(ctx, painter, r, in.flash, v.selection_bg);
            slots.highlight_shown = true;
          }
        }
        // Added before the end position is read, so the gap belongs to the recorded height.
        ImGui::Dummy(ImVec2(0, 6 - ImGui::GetStyle().ItemSpacing.y));
        break;
      }
    }
    const float after = ImGui::GetCursorScreenPos().y;
    const bool revealing = (view->kind == RowKind::Thinking || view->kind == RowKind::Reply) &&
                           in.streaming_entry == view->index &&
                           in.revealed_chars < static_cast<double>(text::char_count(view->entry->text));
    // A reply or reasoning that is still being revealed is shorter than its final height;
    // recording it would rewrite the cache as it grows.
    if (revealing) continue;
    const float top_offset = cache.offsets[k];
    const float row_shift = record_row_height(cache, k, key, after - before, viewport_top - h, dirty);
    shift += row_shift;
    // A row wholly above the view that changed height: the rows after it
    // are drawn where they stood, so nothing in view moves this frame; the
    // scroll correction keeps them there from the next frame on.
    if (row_shift != 0 && top_offset + std::max(after - before, 1.0f) <= viewport_top - h) {
      // Takes the change back from the cursor: a row that measured 16 points more than expected
      // lets the next one start 16 points higher, at its old place. The overlap lies above the
      // view. A row that is partly in view adds to `shift` but isn't pulled back.
      ImGui::SetCursorPosY(ImGui::GetCursorPosY() - row_shift);
    }
  }
  const float total = cache.offsets.back();
  // The space below still counts the old offsets: the content keeps its
  // length this frame and the correction moves the view next frame.
  tp_pane_space(tp_pane_snap(std::max(total - cache.offsets[range.last], 0.0f)));
  // Only now may the offsets change: the range, the shifts and both spacers of this frame rest on
  // the old ones.
  if (dirty) cache.offsets = row_offsets(cache.heights);
  // An absolute scroll position, not a difference: a view at 500 with a shift of 16 gives 516.
  if (std::abs(shift) > 0.5f) out.scroll_correction = std::max(viewport_top + shift, 0.0f);
  // The new heights and the correction take effect in the next frame, so one has to be requested
  // even without user input.
  if (dirty || out.scroll_correction) ctx.request_repaint("transcript heights");
  prune_row_heights(cache.measured);

  // 5. The tail while a run is active.
  if (in.busy) tp_draw_tail(ctx, rows, in);
  ImGui::EndGroup();
  ImGui::PopFont();
  out.last = ui::Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                      ImGui::GetItemRectMax().y};
  return out;
}

}  // namespace vessarin::agent_panel::transcript
