/*
 * Turns transcript entries into the pane's rows, the prompt recap and jump targets. Tool calls get
 * a class from their label, and activity_span_end uses that class to cut the entries into spans.
 * Counting, windowing and jumping all walk those spans through next_span, so their numbers agree.
 * The two builders compare a fresh key with the one stored in the caller's state and return false
 * when they match; otherwise they refill the list, store the key and raise a generation counter.
 */
#include "view_model/row_index.hpp"

#include <algorithm>
#include <array>

#include "chat_text/chat_history.hpp"
#include "chat_text/text_helpers.hpp"
#include "tools/base/tool_table.hpp"
#include "util/siphash.hpp"
#include "util/text.hpp"

namespace vessarin::view_model {

namespace {

using sessions::EntryRole;

// The commands that only read; "sed" and "git" pass with further checks.
constexpr std::array<std::string_view, 31> kReadingCommands{
    "ls",   "rg",   "wc",   "ps",   "df",   "du",   "cat",  "pwd",   "dir",    "env",   "awk",
    "sed",  "head", "tail", "find", "grep", "echo", "file", "tree",  "type",   "stat",  "date",
    "sort", "uniq", "true", "test", "which", "false", "printf", "whoami", "git"};
constexpr std::array<std::string_view, 12> kReadingGitCommands{
    "log", "diff", "show", "blame", "status", "branch", "remote", "config", "reflog", "ls-tree", "ls-files",
    "rev-parse"};
constexpr std::array<std::string_view, 4> kHookEvents{"SessionStart", "UserPromptSubmitted", "PreMissionComplete",
                                                      "RunFinished"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view word) {
  // An array declared larger than its initialisers ends in empty views, which an empty word would
  // match; this keeps that from happening.
  if (word.empty()) return false;
  return std::find(list.begin(), list.end(), word) != list.end();
}

std::vector<std::string_view> split_words(std::string_view piece) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < piece.size()) {
    while (i < piece.size() && text::is_ascii_white_space(piece[i])) ++i;
    const std::size_t start = i;
    while (i < piece.size() && !text::is_ascii_white_space(piece[i])) ++i;
    // Trailing white space leaves `start` at the end of the piece with nothing after it, so no
    // empty word is added. The words are views into `piece` and live no longer than its text.
    if (i > start) words.push_back(piece.substr(start, i - start));
  }
  return words;
}

bool is_env_assignment(std::string_view word) {
  if (word.find('=') == std::string_view::npos || word.empty()) return false;
  const char c = word.front();
  // Only the first character and the presence of "=" count. "LANG=C sort a.txt" goes on to "sort",
  // while "x=1 sort a.txt" stops at "x=1", which is no known command, and fails.
  return (c >= 'A' && c <= 'Z') || c == '_';
}

bool piece_reads_only(std::string_view piece) {
  const std::vector<std::string_view> words = split_words(piece);
  std::size_t w = 0;
  while (w < words.size() && is_env_assignment(words[w])) ++w;
  // Reached for a blank piece or one with assignments alone. It makes "ls || wc" fail, since
  // splitting at both bars leaves an empty piece between them.
  if (w == words.size()) return false;
  const std::string_view first = words[w];
  if (!one_of(kReadingCommands, first)) return false;
  // The search covers the whole piece, so "sed -i.bak" fails as well, and so does a script that
  // happens to contain " -i".
  if (first == "sed") return piece.find(" -i") == std::string_view::npos;
  // The sub-command has to be the very next word: "git log" passes, but "git -C dir log" fails
  // because "-C" is not in the list.
  if (first == "git") return w + 1 < words.size() && one_of(kReadingGitCommands, words[w + 1]);
  return true;
}

bool is_tool_with_record(const TranscriptEntry& e) { return e.role == EntryRole::Tool && e.tool.has_value(); }

std::optional<ActivityClass> class_of(const TranscriptEntry& e) {
  const auto label = tool_label(e);
  if (!label) return std::nullopt;
  return activity_class(*label);
}

// The end of the span at `i` and whether its first entry is visible.
std::size_t next_span(EntrySpan entries, std::size_t i, bool& visible) {
  // `i` must be below entries.size(). The first entry can speak for the span because longer spans
  // hold tool entries alone, and entry_visible hides none of those. The returned end is above `i`,
  // so the walks that use it always move on.
  visible = entry_visible(entries[i]);
  return activity_span_end(entries, i);
}

}  // namespace

std::string entry_summary(const TranscriptEntry& entry, std::size_t max_chars) {
  std::string s = chat_text::truncate_chars(text::collapse_white_space(entry.text), max_chars);
  if (s.empty() && (!entry.images.empty() || !entry.documents.empty())) return "Attached material";
  return s;
}

ActivityClass activity_class(std::string_view label) {
  const std::size_t space = label.find(' ');
  // With no space in the label, `space` is npos and substr takes the whole label as the tool name.
  const tools::ToolDescriptor* tool = tools::find_tool(label.substr(0, space));
  if (tool == nullptr) return ActivityClass::Other;
  // Tested before the icon, so a specialist call is a delegation whatever glyph its tool has.
  if (tool->activity == tools::ToolActivity::Specialist) return ActivityClass::Delegate;
  // The timeline's glyph classes are the activity classes.
  switch (tool->icon) {
    case tools::TimelineIcon::Read:
    case tools::TimelineIcon::Search:
      return ActivityClass::Explore;
    case tools::TimelineIcon::Edit:
      return ActivityClass::ModifyFiles;
    case tools::TimelineIcon::Command: {
      // A command label without an argument gives an empty command, which fails the read-only test
      // and so lands in RunCommands.
      const std::string_view command = space == std::string_view::npos ? std::string_view{} : label.substr(space + 1);
      return is_read_only_command(command) ? ActivityClass::Explore : ActivityClass::RunCommands;
    }
    case tools::TimelineIcon::Brain:
      return ActivityClass::ConsultMemory;
    case tools::TimelineIcon::Record:
      return ActivityClass::RecordMemory;
    case tools::TimelineIcon::Action:
      break;
  }
  return ActivityClass::Other;
}

bool activity_class_groups(ActivityClass c) {
  return c == ActivityClass::Explore || c == ActivityClass::ConsultMemory || c == ActivityClass::Delegate;
}

// Walks the pieces from left to right and stops at the first that fails. "cat a.txt | wc -l" is
// checked as "cat a.txt " and " wc -l"; the piece with no bar after it is the last.
bool is_read_only_command(std::string_view command) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = command.find('|', start);
    const std::string_view piece =
        command.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
    if (!piece_reads_only(piece)) return false;
    if (bar == std::string_view::npos) return true;
    start = bar + 1;
  }
}

std::optional<std::string_view> tool_label(const TranscriptEntry& entry) {
  if (!is_tool_with_record(entry)) return std::nullopt;
  const sessions::TranscriptTool& t = *entry.tool;
  // The view borrows the entry's own text, so it must not be kept after the entry changes or goes
  // away.
  return t.summary.empty() ? std::string_view(t.name) : std::string_view(t.summary);
}

std::size_t activity_span_end(EntrySpan entries, std::size_t i) {
  const std::size_t count = entries.size();
  if (i >= count) return count;
  const auto cls = class_of(entries[i]);
  if (!cls || !activity_class_groups(*cls)) return i + 1;
  // The comparison is between optionals: an entry without a tool record has no class, never equals
  // `cls`, and so ends the span just as a call of another class does.
  std::size_t end = i + 1;
  while (end < count && class_of(entries[end]) == cls) ++end;
  return end;
}

bool is_empty_hook_notice(const TranscriptEntry& entry) {
  if (entry.role != EntryRole::Note) return false;
  const std::string_view t = text::trim(entry.text);
  constexpr std::string_view kHead = "No ";
  constexpr std::string_view kTail = " hooks configured.";
  // The size test keeps the subtraction below from wrapping. "No hooks configured." has 20
  // characters and matches both ends by sharing one space, but head and tail need 21.
  if (!t.starts_with(kHead) || !t.ends_with(kTail) || t.size() < kHead.size() + kTail.size()) return false;
  const std::string_view event = t.substr(kHead.size(), t.size() - kHead.size() - kTail.size());
  return one_of(kHookEvents, event);
}

bool is_bare_summary(const TranscriptEntry& entry) {
  return entry.role == EntryRole::Summary && entry.card_entry && !entry.notice && text::is_blank(entry.text) &&
         !entry.run_record && !entry.context_breakdown;
}

bool entry_visible(const TranscriptEntry& entry) {
  if (entry.role == EntryRole::Assistant && text::is_blank(entry.text)) return false;
  return !is_empty_hook_notice(entry) && !is_bare_summary(entry);
}

std::uint64_t transcript_fingerprint(EntrySpan entries) {
  SipHasher13 h;
  h.write_u64_le(entries.size());
  for (const TranscriptEntry& e : entries) {
    h.write_u64_le(static_cast<std::uint64_t>(e.role));
    h.write(e.text);
    // The byte 0xFF never occurs in UTF-8, so it marks where the text ends and keeps text bytes
    // from being read as part of the counts that follow.
    h.write_u8(0xFF);
    // Counts are enough here, because entry_summary asks only whether there are attachments, not
    // what they hold.
    h.write_u64_le(e.images.size());
    h.write_u64_le(e.documents.size());
  }
  return h.finish();
}

std::size_t count_visible_spans(EntrySpan entries) {
  std::size_t visible_count = 0;
  for (std::size_t i = 0; i < entries.size();) {
    bool visible = false;
    i = next_span(entries, i, visible);
    if (visible) ++visible_count;
  }
  return visible_count;
}

bool build_display_rows(RowIndex& index, EntrySpan live) {
  RowIndex::Key key;
  key.show_all = index.show_all;
  key.length = live.size();
  if (!live.empty()) {
    const TranscriptEntry& last = live.back();
    key.last_class = class_of(last);
    key.last_role = last.role;
    key.last_visible = entry_visible(last);
    key.last_index = live.size() - 1;
  }
  // An unset key never equals a set one, so clearing index.key forces a rebuild. A reply that
  // grows after its first visible character leaves the key alone, which is fine since rows hold
  // indices and no text. A change to an earlier entry alone does not alter the key either.
  if (index.key == key) return false;

  index.visible_count = count_visible_spans(live);
  index.visible_len = live.size();
  index.window_start = 0;
  index.hidden_before = 0;
  if (!index.show_all && index.visible_count > kAllVisibleItems) {
    // Cannot wrap, as kShownItems is below kAllVisibleItems. With 80 visible spans, 20 are skipped
    // and 60 stay; with 76, nothing is skipped.
    const std::size_t skip = index.visible_count - kShownItems;
    std::size_t skipped = 0;
    std::size_t i = 0;
    while (i < live.size() && skipped < skip) {
      bool visible = false;
      i = next_span(live, i, visible);
      if (visible) ++skipped;
    }
    // The skipping goes span by span, so the window starts on a span boundary and never cuts a
    // tool group in two.
    index.window_start = i;
    index.hidden_before = skip;
  }

  index.rows.clear();
  // There is no increment in the loop header: each case must advance `i` itself, or the loop would
  // not end.
  for (std::size_t i = index.window_start; i < live.size();) {
    const TranscriptEntry& e = live[i];
    switch (e.role) {
      case EntryRole::User:
        if (!chat_text::is_automatic_prompt(e.text)) index.rows.push_back({RowKind::Prompt, i, i + 1});
        ++i;
        break;
      case EntryRole::Assistant:
        if (!text::is_blank(e.text)) index.rows.push_back({RowKind::Reply, i, i + 1});
        ++i;
        break;
      case EntryRole::Reasoning:
        index.rows.push_back({RowKind::Thinking, i, i + 1});
        ++i;
        break;
      case EntryRole::Tool: {
        const auto cls = class_of(e);
        if (!cls) {
          ++i;
          break;
        }
        const std::size_t end = activity_span_end(live, i);
        // A grouping call that stands alone becomes a plain Tool row, so a ToolGroup row covers at
        // least two entries.
        if (activity_class_groups(*cls) && end - i >= 2) {
          index.rows.push_back({RowKind::ToolGroup, i, end});
          i = end;
        } else {
          index.rows.push_back({RowKind::Tool, i, i + 1});
          ++i;
        }
        break;
      }
      case EntryRole::Summary:
      case EntryRole::Note:
        if (!is_empty_hook_notice(e) && !is_bare_summary(e)) index.rows.push_back({RowKind::Notice, i, i + 1});
        ++i;
        break;
      case EntryRole::Error:
        index.rows.push_back({RowKind::Error, i, i + 1});
        ++i;
        break;
    }
  }
  index.key = key;
  ++index.rows_generation;
  return true;
}

bool build_recap(RecapState& recap, EntrySpan live, EntrySpan earlier) {
  // The initialisers follow the field order of RecapState::Key: both lengths, then both
  // fingerprints, live before earlier.
  const RecapState::Key key{live.size(), earlier.size(), transcript_fingerprint(live), transcript_fingerprint(earlier)};
  if (recap.key == key) return false;

  std::vector<RecapRow> items;
  // An index and not a pointer, because push_back may move the items.
  std::optional<std::size_t> window;  // the item whose replies are being counted
  const auto walk = [&](EntrySpan entries, TranscriptPart part) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
      const TranscriptEntry& e = entries[i];
      if (e.role == EntryRole::User) {
        // Done before the checks below, so replies to an automatic or empty prompt are not
        // credited to the operator prompt before it.
        window.reset();
        if (chat_text::is_automatic_prompt(e.text)) continue;
        std::string summary = entry_summary(e, kRecapPromptChars);
        if (summary.empty()) continue;
        items.push_back({part, i, std::move(summary), {}, 0, part == TranscriptPart::Earlier});
        window = items.size() - 1;
      } else if (e.role == EntryRole::Assistant && window && !text::is_blank(e.text)) {
        RecapRow& item = items[*window];
        ++item.reply_count;
        if (item.reply.empty()) item.reply = entry_summary(e, kRecapReplyChars);
      }
    }
  };
  // Earlier entries go first so that the reverse below puts the latest prompt on top. `window`
  // survives between the two walks: a reply at the start of the live part still counts for the
  // last earlier prompt.
  walk(earlier, TranscriptPart::Earlier);
  walk(live, TranscriptPart::Live);
  std::reverse(items.begin(), items.end());
  recap.items = std::move(items);
  recap.key = key;
  ++recap.recap_generation;
  // The selection is a position in `items`, so one past the end of a shortened list is dropped.
  if (recap.recap_selection && *recap.recap_selection >= recap.items.size()) recap.recap_selection.reset();
  return true;
}

std::optional<JumpTarget> prompt_jump_target(EntrySpan entries, std::size_t index) {
  if (index >= entries.size()) return std::nullopt;
  std::size_t visible_count = 0;
  std::optional<std::size_t> target_rank;  // visible spans before the target's
  for (std::size_t i = 0; i < entries.size();) {
    bool visible = false;
    const std::size_t end = next_span(entries, i, visible);
    // An index inside a tool group never equals a span start, so it yields no target. The rank is
    // taken before this span is counted.
    if (i == index && visible && entries[i].role == EntryRole::User) target_rank = visible_count;
    if (visible) ++visible_count;
    i = end;
  }
  if (!target_rank) return std::nullopt;
  JumpTarget t{index, false};
  // Mirrors the window of build_display_rows and must change with it. With 80 visible spans, ranks
  // 0 to 19 need the whole history, and rank 20 is the first one shown.
  if (visible_count > kAllVisibleItems && *target_rank < visible_count - kShownItems) t.needs_show_all = true;
  return t;
}

}  // namespace vessarin::view_model
