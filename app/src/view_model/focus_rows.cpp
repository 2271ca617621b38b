/*
 * Turns a transcript into the rows of the Focus view and works out how their groups, edit bodies
 * and initials look. refresh_focus_rows compares a signature of the entries with the cached one
 * and, when they differ, runs build_focus_rows, which gives entries their own rows and has
 * summarize_focus_actions fold the tool calls between them into groups. Rows hold indexes into the
 * entries, not copies of their text, so they must be read against the same transcript. For the
 * growth bump, note_group_total has to record a new total before group_bump_look is asked about
 * it, since the look takes its start time and difference from that record.
 */
#include "view_model/focus_rows.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "chat_text/chat_history.hpp"
#include "chat_text/live_status.hpp"
#include "chat_text/notice_records.hpp"
#include "chat_text/tool_actions.hpp"
#include "tools/base/tool_table.hpp"
#include "util/text.hpp"
#include "view_model/row_index.hpp"

namespace vessarin::view_model {

namespace {

using sessions::EntryRole;
using sessions::ToolStatus;
using sessions::TranscriptEntry;

bool starts_longer(std::string_view t, std::size_t more_than, std::string_view prefix) {
  return t.size() > more_than && t.starts_with(prefix);
}

bool is_closing_hook(std::string_view event) { return event == "PreMissionComplete" || event == "RunFinished"; }

}  // namespace

// Works by exclusion: a note passes unless one of the patterns matches its trimmed text or its
// hook record. A blank note with images matches none of them and passes.
bool focus_note_passes(std::string_view text, bool has_images, const FocusNoteHook* hook) {
  const std::string_view t = text::trim(text);
  if (t.empty() && !has_images) return false;
  if (starts_longer(t, 20, "Mission card is stale")) return false;
  // Sizes count UTF-8 bytes, not characters: the leading symbol takes three of these twelve.
  if (t.size() >= 12 && t.starts_with("\u25CE recalled")) return false;
  if (t.starts_with("\u2211") || starts_longer(t, 10, "\u25EB context")) return false;
  if (t.find("finished \u00B7 EndTurn") != std::string_view::npos) return false;
  if (t.size() >= 15 && t.starts_with("\u2192 Assigned to")) return false;
  // Needs the record to say both that the hook ran and that its detail starts with "Ran ", so this
  // test does not drop a closing hook that failed or reported something else.
  if (hook && is_closing_hook(hook->event) && hook->ran && text::trim(hook->detail).starts_with("Ran ")) return false;
  if (t.starts_with("Ran ") && (t.find("PreMissionComplete hook") != std::string_view::npos ||
                                t.find("RunFinished hook") != std::string_view::npos)) {
    return false;
  }
  return true;
}

// Running calls, specialist calls and tool loaders count for nothing here. A call is therefore
// never both a focus action and a finished delegate, and a running one is neither.
bool is_focus_action(const TranscriptEntry& entry) {
  if (entry.role != EntryRole::Tool || !entry.tool) return false;
  const sessions::TranscriptTool& t = *entry.tool;
  return t.status != ToolStatus::Running && !tools::is_specialist_tool(t.name) && !tools::is_tool_loader(t.name);
}

bool is_finished_delegate(const TranscriptEntry& entry) {
  return entry.role == EntryRole::Tool && entry.tool && tools::is_specialist_tool(entry.tool->name) &&
         entry.tool->status != ToolStatus::Running;
}

void summarize_focus_actions(std::span<const TranscriptEntry> entries, std::size_t a, std::size_t b,
                             std::vector<FocusRow>& rows) {
  b = std::min(b, entries.size());
  std::uint32_t count = 0, edits = 0, reads = 0, runs = 0;
  bool failed = false;
  // Ends up at the last action counted, which is the sole one when count is 1, the one case in
  // which the title reads it.
  const sessions::TranscriptTool* only = nullptr;
  for (std::size_t i = a; i < b; ++i) {
    const TranscriptEntry& e = entries[i];
    if (!is_focus_action(e)) continue;
    ++count;
    only = &*e.tool;
    if (e.tool->status == ToolStatus::Failed) failed = true;
    switch (chat_text::classify_tool_action(e.tool->name)) {
      case chat_text::ToolActionKind::Edit: ++edits; break;
      case chat_text::ToolActionKind::Read: ++reads; break;
      case chat_text::ToolActionKind::Run: ++runs; break;
      case chat_text::ToolActionKind::Other: break;
    }
  }
  if (count == 0) return;
  std::string title;
  // One failure replaces the whole title, however many other actions succeeded.
  if (failed) {
    title = kFocusAttentionTitle;
  } else {
    auto part = [&title](std::string_view p) {
      if (!title.empty()) title += ", ";
      title += p;
    };
    // The order is fixed as edits, runs, reads, whatever order the calls came in. Two edits, two
    // runs and three reads give "Edited 2 files, ran commands, read files".
    if (edits == 1) part("Edited a file");
    if (edits > 1) part("Edited " + std::to_string(edits) + " files");
    if (runs > 0) part(edits > 0 ? "ran commands" : runs == 1 ? "Ran a command" : "Ran commands");
    // A read part after another part starts in lower case.
    if (reads > 0) part(reads == 1 ? (title.empty() ? "Read a file" : "read a file") : (title.empty() ? "Read files" : "read files"));
    if (title.empty()) title = count == 1 ? chat_text::finished_status_label(only->name) : std::string("Worked on the task");
  }
  FocusRow row;
  row.kind = FocusRowKind::Group;
  // The start of the range, which need not be an action itself: it can be a reasoning entry before
  // the first call.
  row.entry = a;
  row.group = FocusGroup{std::move(title), a, b, count, failed};
  rows.push_back(std::move(row));
}

std::vector<FocusRow> build_focus_rows(std::span<const TranscriptEntry> entries) {
  std::vector<FocusRow> rows;
  rows.reserve(entries.size() / 2 + 1);
  // Start of the stretch not yet covered by a row. It moves only when an entry gets a row of its
  // own, so entries without one do not split a group. For prompt, tool, reasoning, tool, reply the
  // rows are the prompt, a group over [1, 4) and the reply.
  std::size_t s = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const TranscriptEntry& e = entries[i];
    if (is_empty_hook_notice(e) || is_bare_summary(e)) continue;
    std::optional<FocusRowKind> kind;
    switch (e.role) {
      case EntryRole::User:
        if (!chat_text::is_automatic_prompt(e.text)) kind = FocusRowKind::Prompt;
        break;
      case EntryRole::Assistant:
        if (!text::is_blank(e.text)) kind = FocusRowKind::Reply;
        break;
      case EntryRole::Reasoning: break;
      case EntryRole::Tool:
        if (is_finished_delegate(e)) kind = FocusRowKind::Delegate;
        break;
      case EntryRole::Summary:
      case EntryRole::Error: kind = FocusRowKind::Notice; break;
      case EntryRole::Note:
        // A hook's note carries its record while the run that made it is
        // live; a saved one is recognised by its text.
        if (const chat_text::HookRecord* r = e.notice && e.notice->hook ? &*e.notice->hook : nullptr) {
          const FocusNoteHook hook{r->event, r->detail, r->outcome == chat_text::HookOutcome::Ran};
          if (focus_note_passes(e.text, !e.images.empty(), &hook)) kind = FocusRowKind::Notice;
        } else if (focus_note_passes(e.text, !e.images.empty())) {
          kind = FocusRowKind::Notice;
        }
        break;
    }
    if (!kind) continue;
    // The group goes in before the entry that ends it, which keeps the rows in transcript order.
    // An empty stretch, as between two adjacent replies, adds nothing.
    summarize_focus_actions(entries, s, i, rows);
    rows.push_back(FocusRow{*kind, i, {}});
    s = i + 1;
  }
  // Picks up the actions after the last row, such as those of a turn that has no reply yet.
  summarize_focus_actions(entries, s, entries.size(), rows);
  return rows;
}

FocusRailEnds focus_rail_ends(std::span<const FocusRow> rows, std::size_t k, bool has_tail) {
  FocusRailEnds out;
  out.starts_at_node = k == 0;
  const bool next_is_prompt_or_none = k + 1 >= rows.size() || rows[k + 1].kind == FocusRowKind::Prompt;
  if (next_is_prompt_or_none) {
    bool prompt_follows = false;
    for (std::size_t j = k + 1; j < rows.size() && !prompt_follows; ++j) {
      prompt_follows = rows[j].kind == FocusRowKind::Prompt;
    }
    // Before a prompt the rail always ends at the node. On the last row it ends there only without
    // a tail.
    out.ends_at_node = !(has_tail && !prompt_follows);
  }
  return out;
}

std::uint64_t focus_rows_signature(std::span<const TranscriptEntry> entries, std::size_t from) {
  // A multiply-xor mix over a few words per entry: a frame with nothing
  // changed pays one short walk, not a hash of every text.
  std::uint64_t h = 0x9E3779B97F4A7C15ull ^ entries.size();
  // The start index is part of the signature, so a key can be compared only with one taken from
  // the same start.
  h ^= static_cast<std::uint64_t>(from) << 32;
  auto mix = [&h](std::uint64_t v) {
    h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
    h *= 0xFF51AFD7ED558CCDull;
  };
  for (std::size_t i = std::min(from, entries.size()); i < entries.size(); ++i) {
    const TranscriptEntry& e = entries[i];
    std::uint64_t word = static_cast<std::uint64_t>(e.role) | (static_cast<std::uint64_t>(e.images.size()) << 8);
    if (e.tool) {
      // The added one keeps a tool whose status has the value zero apart from an entry with no
      // tool.
      word |= (static_cast<std::uint64_t>(e.tool->status) + 1) << 40;
      word |= static_cast<std::uint64_t>(e.tool->name.size()) << 48;
    }
    mix(word);
    mix(e.text.size());
    // Zeroed first, so that a text shorter than eight bytes leaves the remaining bytes defined.
    std::uint64_t head = 0;
    std::memcpy(&head, e.text.data(), std::min<std::size_t>(e.text.size(), sizeof head));
    mix(head);
  }
  return h;
}

bool refresh_focus_rows(FocusRowsCache& cache, std::span<const TranscriptEntry> entries) {
  // Must use the start stored at the last rebuild, the one the key was made with. A cache without
  // a key is always rebuilt.
  if (cache.key && *cache.key == focus_rows_signature(entries, cache.watch_from)) return false;
  cache.rows = build_focus_rows(entries);
  // The window opens at the earlier of the newest 64 entries and the first running call. With 200
  // entries it starts at 136, or at 50 if the call there is still running, so that its finish is
  // noticed.
  std::size_t from = entries.size() > kFocusWatchedTail ? entries.size() - kFocusWatchedTail : 0;
  for (std::size_t i = 0; i < from; ++i) {
    const TranscriptEntry& e = entries[i];
    if (e.tool && e.tool->status == ToolStatus::Running) {
      from = i;
      break;
    }
  }
  cache.watch_from = from;
  cache.key = focus_rows_signature(entries, from);
  ++cache.generation;
  return true;
}

std::vector<std::size_t> focus_group_items(std::span<const TranscriptEntry> entries, std::size_t start,
                                           std::size_t end) {
  std::vector<std::size_t> items;
  end = std::min(end, entries.size());
  for (std::size_t i = start; i < end; ++i) {
    const TranscriptEntry& e = entries[i];
    if (e.role != EntryRole::Tool || !e.tool) continue;
    // Specialist calls are not filtered out as in is_focus_action; build_focus_rows ends a group's
    // range at a finished one.
    if (e.tool->status == ToolStatus::Running || tools::is_tool_loader(e.tool->name)) continue;
    items.push_back(i);
  }
  return items;
}

std::uint8_t tool_action_glyph(chat_text::ToolActionKind kind) {
  switch (kind) {
    case chat_text::ToolActionKind::Edit: return 1;
    case chat_text::ToolActionKind::Run: return 2;
    case chat_text::ToolActionKind::Read: return 4;
    case chat_text::ToolActionKind::Other: break;
  }
  return 3;
}

std::uint8_t focus_group_glyph(std::span<const TranscriptEntry> entries, std::span<const std::size_t> items) {
  bool edit = false, run = false, read = false;
  // Collects the kinds first and ranks them afterwards, so the order of the items does not matter:
  // one edit among ten reads still gives the edit glyph. Indexes outside the entries are skipped.
  for (std::size_t i : items) {
    if (i >= entries.size() || !entries[i].tool) continue;
    switch (chat_text::classify_tool_action(entries[i].tool->name)) {
      case chat_text::ToolActionKind::Edit: edit = true; break;
      case chat_text::ToolActionKind::Run: run = true; break;
      case chat_text::ToolActionKind::Read: read = true; break;
      case chat_text::ToolActionKind::Other: break;
    }
  }
  return tool_action_glyph(edit   ? chat_text::ToolActionKind::Edit
                           : run  ? chat_text::ToolActionKind::Run
                           : read ? chat_text::ToolActionKind::Read
                                  : chat_text::ToolActionKind::Other);
}

void note_group_total(GroupBump& bump, std::uint32_t total, double now) {
  // A first total starts no bump, because last_total is still 0. Going from 3 to 5 stores a
  // difference of 2; a 6 during that bump restarts it with a difference of 1.
  if (bump.last_total > 0 && bump.last_total < total) {
    bump.bump_time = now;
    bump.delta = total - bump.last_total;
  }
  bump.last_total = total;
}

// A pure function of the record and the clock, so it can be called again for the same frame. With
// reduced effects it goes straight to the end state: full total, no pulse, no animation, and the
// badge keeps the last difference.
BumpLook group_bump_look(const GroupBump& bump, std::uint32_t total, double now, bool reduced_effects) {
  BumpLook out;
  out.shown = total;
  if (total == 0) return out;
  float p = 0, l = 0;
  std::uint32_t d = 0;
  if (reduced_effects) {
    p = 1;
    d = bump.delta;
  } else if (bump.bump_time) {
    const double elapsed = now - *bump.bump_time;
    // A clock that is not a number ends the bump rather than freezing it.
    p = std::isfinite(elapsed) ? static_cast<float>(std::clamp(elapsed / kBumpSeconds, 0.0, 1.0)) : 1.0f;
    out.animating = p < 1;
    // Rises to 1 over the first 35 percent of the bump and falls back to 0 over the rest; both
    // branches give 1 where they meet.
    l = p <= 0.35f ? p / 0.35f : std::clamp((1 - p) / 0.65f, 0.0f, 1.0f);
    d = p < 1 ? bump.delta : 0;
  }
  // The total may have shrunk since the bump began; without this limit total - d below would wrap
  // round.
  d = std::min(d, total);
  out.progress = p;
  out.pulse = l;
  out.badge = d;
  if (d > 0) {
    const float inv = 1 - p;
    // A cubic ease-out, quick at first and slow near the end. With a total of 5, a difference of 2
    // and p at 0.2, the eased share is 0.488, which rounds to 1 step, so 4 is shown.
    const auto roll = static_cast<std::uint32_t>(std::lround((1 - inv * inv * inv) * static_cast<float>(d)));
    out.shown = total - d + std::min(d, roll);
  }
  return out;
}

// The returned lines are views into the result, which must outlive them. For "Edited a.cpp", "+x"
// and "-y", each ended by a line feed, the heading and the empty piece after the last line feed
// go, leaving two lines.
FocusDiffLines focus_diff_lines(std::string_view result) {
  FocusDiffLines out;
  std::vector<std::string_view> lines;
  std::size_t pos = 0;
  // The bound includes the size itself, so a result ending in a line feed yields one last empty
  // piece, and an empty result yields one that is cleared below.
  while (pos <= result.size()) {
    const std::size_t nl = result.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? result.size() : nl;
    lines.push_back(result.substr(pos, end - pos));
    if (nl == std::string_view::npos) break;
    pos = nl + 1;
  }
  if (!lines.empty() && !result.empty()) {
    const std::string_view first = lines.front();
    if (first.empty() || !(first.starts_with("+") || first.starts_with("-") || first.starts_with("@@"))) {
      lines.erase(lines.begin());
    }
  } else {
    lines.clear();
  }
  // A result that ends in a line feed has no line after it.
  if (!lines.empty() && lines.back().empty() && result.ends_with('\n')) lines.pop_back();
  if (lines.size() > kFocusDiffLines) {
    // Counted before the resize, which loses the number: 250 lines show 200 and hide 50.
    out.hidden = lines.size() - kFocusDiffLines;
    lines.resize(kFocusDiffLines);
  }
  out.lines = std::move(lines);
  return out;
}

std::string focus_delegate_initial(std::string_view name) {
  const std::string_view t = text::trim(name);
  if (t.empty()) return "S";
  const text::DecodedChar c = text::decode_char(t);
  if (!c.valid) return "?";
  char32_t cp = c.cp;
  // The scripts a roster name is written in: ASCII, Latin-1, Greek, Cyrillic.
  if (cp >= U'a' && cp <= U'z') {
    cp -= 0x20;
  } else if (cp == 0xDF) {
    // The capital form takes two letters, so it cannot go through the single code point below.
    return "SS";
  } else if ((cp >= 0xE0 && cp <= 0xFE && cp != 0xF7) || (cp >= 0x3B1 && cp <= 0x3C9 && cp != 0x3C2) ||
             (cp >= 0x430 && cp <= 0x44F)) {
    // In these ranges a small letter sits 0x20 above its capital: 0xE9 becomes 0xC9. The excluded
    // 0xF7 is the division sign, and 0x3C2 would land on an unassigned code point.
    cp -= 0x20;
  } else if (cp >= 0x450 && cp <= 0x45F) {
    // This Cyrillic block lies 0x50 above its capitals instead: 0x451 becomes 0x401.
    cp -= 0x50;
  }
  std::string out;
  text::append_utf8(out, cp);
  return out;
}

}  // namespace vessarin::view_model
