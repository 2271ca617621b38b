/*
 * Turns transcript entries and delegate tiles into the lists, titles and previews the bubbles
 * show, and works out the size, alpha and position of a bubble from its animation value. Prompts
 * are handed around as a part and an index, so a PromptRef fits only the live and earlier lists it
 * was built from. Delegate data goes one way: tool calls become tiles, tiles become rows, and the
 * rows decide the title. For geometry, bubble_shape comes first and place_bubble takes its result.
 * Nothing here keeps state between calls.
 */
#include "codec_bubbles/bubble_lists.hpp"

#include <algorithm>
#include <cmath>

#include "chat_text/chat_history.hpp"
#include "chat_text/text_helpers.hpp"
#include "chat_view/transcript/timeline_rows.hpp"
#include "tools/base/tool_table.hpp"
#include "util/text.hpp"
#include "widgets/chips.hpp"

namespace vessarin::agent_panel::codec_bubbles {

namespace {

// The automatic check comes first, so an automatic prompt is left out even when it carries
// attachments. A blank text still counts if there is at least one image or document.
bool bl_is_operator_prompt(const sessions::TranscriptEntry& e) {
  if (e.role != sessions::EntryRole::User) return false;
  if (chat_text::is_automatic_prompt(e.text)) return false;
  return !text::is_blank(e.text) || !e.images.empty() || !e.documents.empty();
}

void bl_collect(std::span<const sessions::TranscriptEntry> entries, view_model::TranscriptPart part,
                std::vector<PromptRef>& out) {
  // Testing before the decrement lets the unsigned index run down to 0 without wrapping, and an
  // empty list ends at once.
  for (std::size_t i = entries.size(); i-- > 0;) {
    if (bl_is_operator_prompt(entries[i])) out.push_back({part, i});
  }
}

std::string bl_counted(std::size_t n, std::string_view word) {
  return std::to_string(n) + " " + std::string(word) + (n == 1 ? "" : "s");
}

}  // namespace

std::vector<PromptRef> prompt_list(std::span<const sessions::TranscriptEntry> live,
                                   std::span<const sessions::TranscriptEntry> earlier) {
  std::vector<PromptRef> out;
  bl_collect(live, view_model::TranscriptPart::Live, out);
  bl_collect(earlier, view_model::TranscriptPart::Earlier, out);
  return out;
}

// The pointer leads into the span's own entries and lasts no longer than they do. An index past
// the end of its part gives null, so callers must check.
const sessions::TranscriptEntry* prompt_entry(const PromptRef& ref, std::span<const sessions::TranscriptEntry> live,
                                              std::span<const sessions::TranscriptEntry> earlier) {
  const auto list = ref.part == view_model::TranscriptPart::Live ? live : earlier;
  return ref.index < list.size() ? &list[ref.index] : nullptr;
}

// Index 0 is the newest prompt. With 3 prompts, index 1 gives the title "Earlier · 2 of 3" and the
// subtitle "3 in this chat".
PromptTitles prompt_bubble_titles(std::size_t count, std::size_t index) {
  if (count < 2) return {"Your prompts", std::nullopt};
  if (index == 0) return {"Your prompts", std::to_string(count) + " in this chat \u00B7 latest"};
  return {"Earlier \u00B7 " + std::to_string(index + 1) + " of " + std::to_string(count),
          std::to_string(count) + " in this chat"};
}

std::size_t step_prompt_index(std::size_t index, long long step, std::size_t count) {
  if (count == 0) return 0;
  const long long last = static_cast<long long>(count - 1);
  const long long cur = static_cast<long long>(std::min(index, count - 1));
  // Saturating: a huge step must not wrap.
  long long next = cur;
  // Comparing the step with the room left avoids adding first. With 5 prompts at index 3 the room
  // is 1, so a step of 2 lands on 4.
  if (step > 0) next = step > last - cur ? last : cur + step;
  if (step < 0) next = -step > cur ? 0 : cur + step;
  return static_cast<std::size_t>(next);
}

std::string history_row_preview(std::string_view text_in, std::size_t images, std::size_t documents) {
  const std::string_view trimmed = text::trim(text_in);
  if (trimmed.empty()) {
    std::vector<std::string> parts;
    if (images > 0) parts.push_back(bl_counted(images, "image"));
    if (documents > 0) parts.push_back(bl_counted(documents, "doc"));
    return text::join(parts, " \u00B7 ");
  }
  // Only the head of a very long prompt can show; a head whose whitespace
  // collapses to nearly nothing falls back to the whole text.
  constexpr std::size_t kHeadBytes = 8192;
  std::string flat;
  if (trimmed.size() > kHeadBytes) {
    flat = text::collapse_white_space(text::take_bytes(trimmed, kHeadBytes));
    if (text::char_count(flat) <= 72) flat = text::collapse_white_space(trimmed);
  } else {
    flat = text::collapse_white_space(trimmed);
  }
  flat = std::string(text::trim(flat));
  if (text::char_count(flat) <= 72) return flat;
  // 69 characters plus three dots make 72, so a cut preview is never longer than the longest uncut
  // one: 72 characters stay whole, 73 become 69 and the dots.
  return std::string(text::take_chars(flat, 69)) + "...";
}

// "→ Scout: check: logs" gives "check: logs", since only the first colon splits. "→ Scout:" has
// nothing after it and falls back to "Scout:". A summary whose task line is blank gives none.
std::optional<std::string> delegate_detail(std::string_view summary) {
  std::string_view line = summary;
  constexpr std::string_view kArrow = "\u2192";
  // The arrow is cut before the line break is looked for, so a break ahead of the arrow does not
  // end the task line early.
  if (const std::size_t a = line.find(kArrow); a != std::string_view::npos) line = line.substr(a + kArrow.size());
  if (const std::size_t nl = line.find('\n'); nl != std::string_view::npos) line = line.substr(0, nl);
  std::string_view detail = line;
  if (const std::size_t colon = line.find(':'); colon != std::string_view::npos) detail = line.substr(colon + 1);
  detail = text::trim(detail);
  if (detail.empty()) detail = text::trim(line);
  if (detail.empty()) return std::nullopt;
  return std::string(detail);
}

std::vector<codec::DelegateTile> delegate_tiles(const DelegateInputs& in) {
  std::vector<codec::DelegateTile> out;
  if (!in.active) return out;
  std::vector<const agent::roster::Agent*> listed;
  for (const sessions::TranscriptEntry& e : in.live) {
    // Entries are walked from the front, so once the cap is reached it is the later calls that get
    // no tile.
    if (out.size() >= kMaxDelegateTiles) break;
    if (e.role != sessions::EntryRole::Tool || !e.tool || !e.tool->started) continue;
    const sessions::TranscriptTool& tool = *e.tool;
    if (!tools::is_specialist_tool(tool.name)) continue;
    const double started = std::chrono::duration<double>(tool.started->time_since_epoch()).count();
    // The start time is seconds since its clock's epoch, so window_start must count from the same
    // epoch. A call started exactly at window_start is kept.
    if (started < in.window_start) continue;
    const std::optional<std::string> handle = chat_text::delegate_handle(tool.summary);
    if (!handle) continue;
    const agent::roster::Agent* agent = nullptr;
    for (const agent::roster::Agent& a : in.roster) {
      if (transcript::agent_answers_to(a, *handle)) {
        agent = &a;
        break;
      }
    }
    // Agents are compared by their address in the roster, which holds because the span is not
    // changed during the call. Two handles that lead to the same agent therefore share one tile,
    // and that tile keeps the detail and state of the earlier call.
    if (!agent || std::find(listed.begin(), listed.end(), agent) != listed.end()) continue;
    listed.push_back(agent);
    codec::DelegateTile tile;
    tile.name = agent->display_name;
    tile.detail = delegate_detail(tool.summary);
    tile.accent = widgets::parse_hex_color(agent->color).value_or(ui::Color32::rgb(160, 160, 160));
    if (in.avatar) tile.avatar = in.avatar(agent->id);
    // Whatever is neither Running nor Done is shown as Failed.
    tile.state = tool.status == sessions::ToolStatus::Running ? codec::DelegateState::Working
                 : tool.status == sessions::ToolStatus::Done  ? codec::DelegateState::Done
                                                              : codec::DelegateState::Failed;
    out.push_back(std::move(tile));
  }
  return out;
}

std::vector<DelegateRow> delegate_rows(std::span<const codec::DelegateTile> tiles) {
  std::vector<DelegateRow> rows;
  rows.reserve(tiles.size());
  for (const codec::DelegateTile& t : tiles) {
    rows.push_back({t.name, t.detail.value_or(std::string(kWorkingDetail)), t.state == codec::DelegateState::Working});
  }
  return rows;
}

std::string_view delegate_bubble_title(std::span<const DelegateRow> rows) {
  // One working row is enough for the WORKING title.
  const bool working = std::any_of(rows.begin(), rows.end(), [](const DelegateRow& r) { return r.working; });
  return working ? "WORKING \u00B7 live" : "CONSULTING \u00B7 live";
}

BubbleShape bubble_shape(float t, bool opening, bool suppressed) {
  BubbleShape s;
  if (suppressed) {
    s = {1, t, 4, 1 - t};
  } else if (opening) {
    // Cubic ease-out: at t 0.5 the size is already 0.875 and the alpha 0.8, with an eighth of the
    // slide left. Alpha is full from t 0.625.
    const float size = 1 - std::pow(1 - t, 3.0f);
    s = {size, std::min(1.0f, 1.6f * t), -8, 1 - size};
  } else {
    // Closing shrinks with the cube of t but stops at 0.18: t 0.5 would give 0.125 and is held at
    // 0.18 while alpha goes on fading.
    s = {std::max(t * t * t, 0.18f), t, -6, 1 - t};
  }
  return s;
}

// A panel 300 wide gives a prompt bubble of 284, one 600 wide gives 520. A very narrow panel still
// gives 264, which can be wider than the panel itself.
float bubble_final_width(BubbleKind kind, float w) {
  switch (kind) {
    case BubbleKind::Prompt: return std::clamp(std::min(std::max(w, 280.0f), 560.0f) - 16, 260.0f, 520.0f);
    case BubbleKind::Delegate: return std::clamp(std::min(std::max(w, 260.0f), 520.0f) - 16, 240.0f, 420.0f);
    case BubbleKind::Ask: break;
  }
  return std::clamp(std::min(std::max(w, 280.0f), 560.0f) - 16, 260.0f, 480.0f);
}

BubblePlacement place_bubble(BubbleKind kind, const BubbleShape& shape, const ui::Rect& panel,
                             const std::optional<ui::Rect>& anchor_in) {
  BubblePlacement p;
  p.width = std::max(72.0f, bubble_final_width(kind, panel.width()) * std::clamp(shape.s, 0.28f, 1.0f));
  const bool prompt = kind == BubbleKind::Prompt;
  p.anchor = anchor_in.value_or(prompt ? ui::Rect{panel.x0, panel.y0, panel.x0 + 96, panel.y0 + 96}
                                       : ui::Rect{panel.x1 - 16 - 96, panel.y0, panel.x1 - 16, panel.y0 + 96});
  float final_left = prompt ? p.anchor.x0 - 8 : p.anchor.x1 + 8 - p.width;
  // The right margin is applied before the left one, so when the bubble does not fit, its left
  // edge stays 8 inside the panel and the right side runs over.
  final_left = std::min(final_left, panel.x1 - 8 - p.width);
  final_left = std::max(final_left, panel.x0 + 8);
  const float cx = (p.anchor.x0 + p.anchor.x1) / 2;
  // The left edge of a bubble centred under its anchor, where the growth starts. The inner max
  // keeps the upper bound from falling below the lower one, which std::clamp requires.
  const float from =
      std::clamp(cx, final_left + 14, std::max(final_left + 14, final_left + p.width - 14)) - p.width / 2;
  const float s = std::clamp(shape.s, 0.0f, 1.0f);
  // Moves from the centred position at size 0 to the final one at size 1. A prompt bubble without
  // an anchor in a panel from 0 to 400 ends at left 8, width 384 and top 110.
  p.left = from + (final_left - from) * s;
  p.top = p.anchor.y1 + 14 + shape.settle * shape.d;
  return p;
}

}  // namespace vessarin::agent_panel::codec_bubbles
