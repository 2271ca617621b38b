#include "agent/context/compaction.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <system_error>
#include <vector>

#include "agent/context/call_groups.hpp"
#include "agent/context/size_estimate.hpp"
#include "brain/base/maintenance_services.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::agent::context {

namespace stdfs = std::filesystem;

namespace {

constexpr std::size_t kNewestResultsKept = 6;
constexpr std::size_t kClearMinChars = 200;
constexpr std::size_t kShrinkKeepChars = 240;
constexpr std::size_t kSummaryMinChars = 960;
constexpr std::size_t kLineMaxChars = 800;
constexpr std::size_t kArgsMaxChars = 160;
constexpr std::size_t kTranscriptMaxChars = 24000;
constexpr std::size_t kMinMessagesForDrop = 11;

std::atomic<std::uint64_t> g_history_seq{1};

// Text appended up to a character limit without ever looking further into
// the pieces than the limit needs.
class BoundedLine {
 public:
  explicit BoundedLine(std::size_t limit) : limit_(limit) {}
  void add(std::string_view piece) {
    if (chars_ >= limit_ || piece.empty()) return;
    const std::string_view taken = text::take_chars(piece, limit_ - chars_);
    text_.append(taken);
    chars_ += text::char_count(taken);
  }
  const std::string& text() const { return text_; }
  std::size_t chars() const { return chars_; }

 private:
  std::size_t limit_;
  std::size_t chars_ = 0;
  std::string text_;
};

void render_line(const ChatMessage& m, BoundedLine& line) {
  if (const std::string* t = m.plain_text()) {
    line.add("system/user: ");
    line.add(*t);
  } else if (const auto* a = m.as<AssistantMessage>()) {
    line.add("assistant: ");
    if (a->content) line.add(*a->content);
    line.add(" tools=[");
    bool first = true;
    for (const ToolCall& call : a->tool_calls) {
      if (!first) line.add(", ");
      first = false;
      line.add(call.name);
      line.add("(");
      line.add(text::take_chars(call.arguments, kArgsMaxChars));
      line.add(")");
    }
    line.add("]");
  } else if (const auto* t = m.as<ToolMessage>()) {
    line.add("tool[");
    line.add(t->tool_call_id);
    line.add("]: ");
    line.add(t->content);
  } else {
    line.add("provider-compaction: [opaque]");
  }
}

// The text a shrink or a clear looks at; nullptr for messages they leave alone.
std::string* editable_text(ChatMessage& m) {
  if (auto* s = m.as<SystemMessage>()) return &s->text;
  if (auto* u = m.as<UserMessage>()) return &u->text;
  if (auto* a = m.as<AssistantMessage>()) return a->content ? &*a->content : nullptr;
  if (auto* t = m.as<ToolMessage>()) return &t->content;
  return nullptr;
}

void append_history_block(std::string& out, std::size_t i, const ChatMessage& m) {
  const std::string num = std::to_string(i);
  if (const std::string* t = m.plain_text()) {
    out += "## [" + num + "] system/user\n";
    out += *t;
    out += "\n\n";
  } else if (const auto* a = m.as<AssistantMessage>()) {
    out += "## [" + num + "] assistant\n";
    if (a->content) out += *a->content;
    out += "\n";
    for (const ToolCall& call : a->tool_calls) {
      out += "tool_call " + call.id + " " + call.name + " " + call.arguments + "\n";
    }
    out += "\n";
  } else if (const auto* t = m.as<ToolMessage>()) {
    out += "## [" + num + "] tool[" + t->tool_call_id + "]\n";
    out += t->content;
    out += "\n\n";
  } else {
    out += "## [" + num + "] provider-compaction\n[opaque]\n\n";
  }
}

std::size_t byte_size_hint(const ChatMessage& m) {
  if (const std::string* t = m.plain_text()) return t->size() + 32;
  if (const auto* a = m.as<AssistantMessage>()) {
    std::size_t n = (a->content ? a->content->size() : 0) + 32;
    for (const ToolCall& c : a->tool_calls) n += c.id.size() + c.name.size() + c.arguments.size() + 16;
    return n;
  }
  if (const auto* t = m.as<ToolMessage>()) return t->content.size() + t->tool_call_id.size() + 32;
  return 48;
}

// One past the last message a compaction may change or remove. The middle
// ends eight messages before the end, but the compaction note is appended
// before the later steps, which moves that boundary on by one; and old tool
// results are cleared wherever they stand, also in the last eight. The
// history file covers all of them, so nothing a compaction takes away is
// lost to the model.
std::size_t history_end(const Conversation& conversation) {
  const std::size_t count = conversation.size();
  std::size_t end = count > kKeptTail - 1 ? count - (kKeptTail - 1) : 0;
  std::size_t tools_after = 0;
  for (std::size_t i = count; i-- > 0;) {
    if (conversation[i].role() != Role::Tool) continue;
    if (++tools_after > kNewestResultsKept) {
      end = std::max(end, i + 1);
      break;
    }
  }
  return end;
}

// The working copy of one compaction: the conversation and its running size.
struct Compactor {
  Conversation& conv;
  SizeLedger ledger;
  std::uint64_t budget;

  bool over_budget() const { return ledger.total_tokens() > budget; }

  std::size_t clear_old_results() {
    std::vector<std::size_t> tools;
    for (std::size_t i = 0; i < conv.size(); ++i) {
      if (conv[i].role() == Role::Tool) tools.push_back(i);
    }
    if (tools.size() <= kNewestResultsKept) return 0;
    std::size_t cleared = 0;
    for (std::size_t k = 0; k + kNewestResultsKept < tools.size(); ++k) {
      const std::size_t i = tools[k];
      auto* t = conv[i].as<ToolMessage>();
      const std::uint64_t chars = ledger.chars_at(i);
      if (chars < kClearMinChars || t->content.starts_with(kClearedResultPrefix)) continue;
      t->content = std::string(kClearedResultPrefix) + " " + std::to_string(chars) +
                   " chars; full output is in the operator transcript, durable facts are in the brain]";
      ledger.refresh(conv, i);
      ++cleared;
    }
    return cleared;
  }

  void add_note(const std::optional<std::string>& history_path) {
    const std::size_t before = conv.size();
    add_compaction_note(conv, history_path);
    if (conv.size() != before) ledger.appended(conv);
  }

  bool summarise(brain::MaintenanceModel* model) {
    const CallGroups::Range middle = CallGroups(conv).middle();
    if (middle.empty()) return false;
    const std::string text = render_turns_for_summariser(
        std::span<const ChatMessage>(conv.data() + middle.begin, middle.size()));
    if (text::char_count(text) < kSummaryMinChars || model == nullptr) return false;
    std::optional<std::string> reply = model->ask(kSummariserSystemPrompt, text);
    if (!reply) return false;
    const std::string_view summary = text::trim(*reply);
    if (summary.empty()) return false;
    const auto first = conv.begin() + static_cast<std::ptrdiff_t>(middle.begin);
    conv.erase(first + 1, conv.begin() + static_cast<std::ptrdiff_t>(middle.end));
    conv[middle.begin] = ChatMessage::user(std::string(kSummaryPrefix) + std::string(summary));
    ledger.replace(conv, middle.begin, middle.end, 1);
    return true;
  }

  std::size_t shrink_middle() {
    const std::size_t count = conv.size();
    const std::size_t upto = count >= kKeptTail ? count - kKeptTail : 0;
    std::size_t cut = 0;
    for (std::size_t i = kKeptHead; i < upto; ++i) {
      if (ledger.chars_at(i) <= kShrinkKeepChars) continue;  // no text of it can be longer
      if (shrink_message(conv[i])) {
        ledger.refresh(conv, i);
        ++cut;
      }
    }
    return cut;
  }

  // Drops whole groups from the front of the middle until the conversation
  // fits or fewer than 11 messages remain. Provider items stay where they are.
  // Every removal is decided first and carried out in one pass.
  std::size_t drop_groups() {
    const CallGroups groups(conv);
    const CallGroups::Range middle = groups.middle();
    if (middle.empty()) return 0;
    std::vector<bool> keep(conv.size(), true);
    std::uint64_t total = ledger.total_chars();
    std::size_t remaining = conv.size();
    std::size_t dropped = 0;
    std::size_t p = middle.begin;
    while (p < middle.end && total / 4 > budget && remaining >= kMinMessagesForDrop) {
      const std::size_t q = groups.group_end(p);
      if (conv[p].role() != Role::Opaque) {
        for (std::size_t i = p; i < q; ++i) {
          keep[i] = false;
          total -= ledger.chars_at(i);
        }
        remaining -= q - p;
        dropped += q - p;
      }
      p = q;
    }
    if (dropped == 0) return 0;
    std::size_t out = 0;
    for (std::size_t i = 0; i < conv.size(); ++i) {
      if (!keep[i]) continue;
      if (out != i) conv[out] = std::move(conv[i]);
      ++out;
    }
    conv.erase(conv.begin() + static_cast<std::ptrdiff_t>(out), conv.end());
    ledger.keep_only(keep);
    return dropped;
  }
};

}  // namespace

std::uint64_t compaction_budget_tokens(std::uint64_t window_tokens, std::uint64_t reserve_tokens) {
  const std::uint64_t room = reserve_tokens >= window_tokens ? 0 : window_tokens - reserve_tokens;
  const double budget = static_cast<double>(room) * 0.6;
  if (!(budget > 0.0)) return 0;
  if (budget >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) {
    return std::numeric_limits<std::uint64_t>::max();
  }
  return static_cast<std::uint64_t>(budget);
}

std::size_t maybe_compact(Conversation& conversation, std::uint64_t window_tokens, std::uint64_t reserve_tokens,
                          const stdfs::path& workspace_root, const CompactionServices& services) {
  if (window_tokens == 0) return 0;
  Compactor c{conversation, SizeLedger(conversation), compaction_budget_tokens(window_tokens, reserve_tokens)};
  if (!c.over_budget()) return 0;

  // Before anything is changed, so every message this call removes or cuts
  // can be read back in full.
  const std::optional<std::string> history = write_compaction_history(
      workspace_root, conversation, services.clock != nullptr ? *services.clock : system_clock());

  std::size_t actions = c.clear_old_results();
  if (actions > 0) c.add_note(history);
  if (c.over_budget()) {
    if (c.summarise(services.model)) {
      actions += 1;
    } else {
      actions += c.shrink_middle();
    }
    if (actions > 0) c.add_note(history);
    if (c.over_budget()) actions += c.drop_groups();
  }
  return actions;
}

stdfs::path compaction_history_dir(const stdfs::path& workspace_root) {
  return workspace_root / ".vessarin" / "cache" / "compaction-history";
}

std::optional<std::string> write_compaction_history(const stdfs::path& workspace_root,
                                                    const Conversation& conversation, const Clock& clock) {
  const std::size_t end = history_end(conversation);
  if (end <= kKeptHead || workspace_root.empty()) return std::nullopt;
  const stdfs::path dir = compaction_history_dir(workspace_root);
  std::error_code ec;
  stdfs::create_directories(dir, ec);
  if (ec) return std::nullopt;

  std::size_t hint = kHistoryHeader.size();
  for (std::size_t i = kKeptHead; i < end; ++i) hint += byte_size_hint(conversation[i]);
  std::string text;
  text.reserve(hint);
  text += kHistoryHeader;
  for (std::size_t i = kKeptHead; i < end; ++i) append_history_block(text, i - kKeptHead, conversation[i]);

  const std::int64_t now = clock.now_ms();
  const std::string name = "compact-" + std::to_string(now < 0 ? 0 : now) + "-" +
                           std::to_string(g_history_seq.fetch_add(1)) + ".txt";
  // Written atomically, so a reader never sees half a file, but not synced to
  // disk: this is a cache the model may consult, and a sync of many megabytes
  // would hold up the turn.
  if (!fs::write_file_atomic(dir / name, text, fs::WriteOptions{.create_parents = false, .sync = false})) {
    return std::nullopt;
  }
  return ".vessarin/cache/compaction-history/" + name;
}

std::optional<std::string> write_compaction_history(const stdfs::path& workspace_root,
                                                    const Conversation& conversation) {
  return write_compaction_history(workspace_root, conversation, system_clock());
}

std::size_t clear_old_tool_results(Conversation& conversation) {
  Compactor c{conversation, SizeLedger(conversation), 0};
  return c.clear_old_results();
}

void add_compaction_note(Conversation& conversation, const std::optional<std::string>& history_path) {
  for (const ChatMessage& m : conversation) {
    const auto* u = m.as<UserMessage>();
    if (u != nullptr && u->text.starts_with(kCompactionNotePrefix)) return;
  }
  std::string note(kCompactionNotePrefix);
  if (history_path && !history_path->empty()) {
    note += " Earlier turns were written in full to `" + *history_path + "`. Grep/Read that file to recover details.";
  } else {
    note += " Re-read a file only when you need a specific span those notes do not include \u2014 use Read with "
            "offset and limit.";
  }
  conversation.push_back(ChatMessage::user(std::move(note)));
}

bool summarise_middle_turns(Conversation& conversation, brain::MaintenanceModel* model) {
  Compactor c{conversation, SizeLedger(conversation), 0};
  return c.summarise(model);
}

bool shrink_message(ChatMessage& message) {
  std::string* t = editable_text(message);
  if (t == nullptr) return false;
  // A cheap test first: a text of at most 240 bytes has at most 240 characters.
  if (t->size() <= kShrinkKeepChars) return false;
  const std::string_view head = text::take_chars(*t, kShrinkKeepChars);
  if (head.size() == t->size()) return false;
  std::string cut(head);
  cut += kShrinkSuffix;
  *t = std::move(cut);
  return true;
}

std::string render_turns_for_summariser(std::span<const ChatMessage> messages) {
  std::string out;
  std::size_t chars = 0;
  for (const ChatMessage& m : messages) {
    BoundedLine line(kLineMaxChars);
    render_line(m, line);
    out += line.text();
    out += '\n';
    chars += line.chars() + 1;
    if (chars > kTranscriptMaxChars) {
      out += "\u2026[truncated for summarizer]\n";
      break;
    }
  }
  return out;
}

std::string summarizer_transcript(const Conversation& conversation) {
  return render_turns_for_summariser(std::span<const ChatMessage>(conversation.data(), conversation.size()));
}

}  // namespace vessarin::agent::context
