/*
 * Colours lines of a rope by running a TextMate tokenizer forward from the nearest stored parse
 * state. The walk takes the last checkpoint at or before the first line asked for, tokenizes up to
 * the end of the range and stores a checkpoint at each multiple of 100 it passes. Checkpoints hold
 * for one grammar and one text, so a new grammar clears them, and an edit must be reported through
 * invalidate_from before the next walk. Scopes become colours through a table of names kept per
 * scope stack.
 */
#include "editor/highlight_worker/textmate_engine.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "editor/highlight/highlight_names.hpp"

namespace vessarin::editor::highlight_worker {

namespace {

// Characters (code points) in the first `bytes` bytes of UTF-8 text.
std::size_t tm_chars_in(std::string_view text, std::size_t bytes) {
  // Counts the bytes that start a character: "é" is C3 A9, of which only C3 counts, so its two
  // bytes give 1.
  std::size_t chars = 0;
  for (std::size_t i = 0; i < bytes && i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++chars;
  }
  return chars;
}

}  // namespace

TextMateEngine::TextMateEngine(const textmate::GrammarSet& set)
    : set_(&set), grammar_name_(textmate::kPlainTextName) {}

void TextMateEngine::select_language(std::string_view language) {
  const textmate::GrammarEntry& entry = set_->lookup(language);
  // The resolved entry is compared, not the key, so two keys that lead to one grammar keep the
  // checkpoints.
  if (entry.name == grammar_name_) return;
  grammar_name_ = entry.name;
  checkpoints_.clear();
}

void TextMateEngine::set_dark(bool dark) {
  if (dark == dark_) return;
  dark_ = dark;
  checkpoints_.clear();
}

void TextMateEngine::invalidate_from(std::size_t from_line) {
  auto first_dropped = std::lower_bound(checkpoints_.begin(), checkpoints_.end(), from_line,
                                        [](const TextMateCheckpoint& c, std::size_t line) { return c.line < line; });
  checkpoints_.erase(first_dropped, checkpoints_.end());
}

std::string_view TextMateEngine::highlight_name_of(const textmate::Grammar& g, textmate::ScopeStackId id) {
  // Stack ids belong to one grammar, so names stored for another would be wrong here.
  if (names_of_ != &g) {
    names_of_ = &g;
    stack_names_.clear();
  }
  if (id < 0) return {};
  if (static_cast<std::size_t>(id) >= stack_names_.size()) stack_names_.resize(static_cast<std::size_t>(id) + 1);
  // The innermost scope with a name decides, as for a token's list: walk
  // outwards to a stack already known or a scope that names one, and keep
  // the answer for every stack passed. A loop, as stacks can be deep.
  std::string_view name;
  name_path_.clear();
  for (textmate::ScopeStackId at = id; at >= 0; at = g.outer_scopes(at)) {
    // The table was sized for `id` alone, so this relies on outer stacks having no larger ids.
    const std::optional<std::string_view>& known = stack_names_[static_cast<std::size_t>(at)];
    if (known) {
      name = *known;
      break;
    }
    name_path_.push_back(at);
    name = textmate::scope_highlight_name(g.innermost_scope(at));
    if (!name.empty()) break;
  }
  // An empty name is stored too: it means "known to have none", and spares the next lookup the
  // same walk outwards.
  for (textmate::ScopeStackId at : name_path_) stack_names_[static_cast<std::size_t>(at)] = name;
  return name;
}

textmate::Grammar& TextMateEngine::grammar() {
  auto it = compiled_.find(grammar_name_);
  if (it != compiled_.end()) return *it->second;
  const textmate::GrammarEntry& entry = set_->by_name(grammar_name_);
  std::unique_ptr<textmate::Grammar> made = textmate::Grammar::create(set_->registry(), entry.scope_name);
  // The fallback is stored under the name asked for, so a grammar that could not be made is not
  // tried again.
  if (!made) made = textmate::Grammar::create(set_->registry(), textmate::kPlainTextScope);
  return *compiled_.emplace(grammar_name_, std::move(made)).first->second;
}

highlight::HighlightedLines TextMateEngine::walk(const Rope& text, std::size_t first, std::size_t end) {
  highlight::HighlightedLines lines;
  if (first >= end) return lines;
  textmate::Grammar& g = grammar();
  if (checkpoints_.empty()) checkpoints_.push_back(TextMateCheckpoint{0, g.initial_state()});
  auto at = std::upper_bound(checkpoints_.begin(), checkpoints_.end(), first,
                             [](std::size_t line, const TextMateCheckpoint& c) { return line < c.line; });
  const TextMateCheckpoint& from = *std::prev(at);
  const std::size_t start_line = from.line;
  // A copy: tokenizing advances it, while the checkpoint must keep its state, and the insert below
  // may move the vector's elements.
  textmate::ParseState state = from.state;
  last_walk_start_ = start_line;
  last_walk_lines_ = 0;
  const highlight::Rgba plain = dark_ ? highlight::kDefaultTextDark : highlight::kDefaultTextLight;
  lines.reserve(end - first);
  for (std::size_t m = start_line; m < end; ++m) {
    if (m > start_line && m % kCheckpointEvery == 0) {
      auto pos = std::lower_bound(checkpoints_.begin(), checkpoints_.end(), m,
                                  [](const TextMateCheckpoint& c, std::size_t line) { return c.line < line; });
      // Here `state` is the one after line m - 1. Inserting in place keeps the order the binary
      // searches need.
      if (pos == checkpoints_.end() || pos->line != m) checkpoints_.insert(pos, TextMateCheckpoint{m, state});
    }
    // The rope's line lacks its "\n" or "\r\n"; a final lone "\r" goes too.
    std::size_t len = text.line_len(m);
    const std::size_t line_start = text.line_start(m);
    if (len > 0 && text.char_at(line_start + len - 1) == U'\r') --len;
    const std::string bytes = text.slice_utf8(line_start, line_start + len);
    const std::string_view utf8 = bytes;
    g.tokenize_line(utf8, state, line_tokens_);
    ++last_walk_lines_;
    // Earlier lines are tokenized only to advance the state, so lines[0] is line `first`.
    if (m < first) continue;
    std::vector<highlight::HighlightSpan>& spans = lines.emplace_back();
    std::size_t chars_before = 0;
    std::size_t bytes_before = 0;
    for (const textmate::ScopedSpan& token : line_tokens_.spans) {
      // Tokens come in bytes, spans go out in characters. The running counts avoid recounting the
      // line and need tokens in ascending order: after "é" at bytes [0, 2), a token at byte 2
      // starts at character 1.
      const std::size_t token_start = chars_before + tm_chars_in(utf8.substr(bytes_before), token.start - bytes_before);
      const std::size_t token_end = token_start + tm_chars_in(utf8.substr(token.start), token.end - token.start);
      chars_before = token_end;
      bytes_before = token.end;
      if (token_end <= token_start) continue;
      const std::string_view name = highlight_name_of(g, token.scopes);
      const highlight::Rgba color = name.empty() ? plain : highlight::highlight_color(name, dark_).value_or(plain);
      // Touching tokens of one colour become one span; a gap between them keeps them apart.
      if (!spans.empty() && spans.back().color == color && spans.back().end == token_start) {
        spans.back().end = static_cast<std::uint32_t>(token_end);
      } else {
        spans.push_back(highlight::HighlightSpan{static_cast<std::uint32_t>(token_start),
                                                 static_cast<std::uint32_t>(token_end), color});
      }
    }
  }
  return lines;
}

}  // namespace vessarin::editor::highlight_worker
