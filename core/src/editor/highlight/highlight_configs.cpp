#include "editor/highlight/highlight_configs.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "editor/highlight/grammar_queries.hpp"

namespace vessarin::editor::highlight {

namespace {

struct RegistryEntry {
  std::string_view name;
  code::Grammar grammar;
  bool injections;  // whether the package's injections query is used
};

// The order configurations are registered in.
constexpr RegistryEntry kRegistry[] = {
    {"rust", code::Grammar::Rust, true},
    {"javascript", code::Grammar::JavaScript, true},
    {"typescript", code::Grammar::TypeScript, false},
    {"tsx", code::Grammar::Tsx, false},
    {"json", code::Grammar::Json, false},
    {"python", code::Grammar::Python, false},
    {"toml", code::Grammar::Toml, false},
    {"yaml", code::Grammar::Yaml, false},
    {"html", code::Grammar::Html, true},
    {"css", code::Grammar::Css, false},
    {"go", code::Grammar::Go, false},
    {"c", code::Grammar::C, false},
    {"cpp", code::Grammar::Cpp, false},
    {"bash", code::Grammar::Bash, false},
    {"markdown", code::Grammar::Markdown, true},
    {"markdown_inline", code::Grammar::MarkdownInline, true},
};

// Character index of every byte offset of the text (and of its end).
std::vector<std::uint32_t> char_indices(std::string_view text) {
  std::vector<std::uint32_t> out(text.size() + 1);
  std::uint32_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out[i] = chars;
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++chars;
  }
  // The end, and any continuation byte, counts up to its character's end.
  out[text.size()] = chars;
  return out;
}

void rebuild_lines(HighlightConfigSet& set, std::string_view text) {
  std::vector<std::uint32_t> line_starts{0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') line_starts.push_back(static_cast<std::uint32_t>(i + 1));
  }
  set.lines.assign(line_starts.size(), {});
  if (!set.current) return;
  auto config = set.configurations.find(*set.current);
  if (config == set.configurations.end()) return;
  const InjectionLookup lookup = [&set](std::string_view language) { return highlight_config_for(set, language); };
  auto events = set.highlighter.highlight(config->second, text, lookup);
  if (!events.ok()) return;
  const std::vector<std::uint32_t> chars = char_indices(text);
  std::vector<std::size_t> stack;
  std::size_t line = 0;
  for (const HighlightEvent& e : *events) {
    switch (e.kind) {
      case HighlightEvent::Kind::Start: stack.push_back(e.highlight); break;
      case HighlightEvent::Kind::End:
        if (!stack.empty()) stack.pop_back();
        break;
      case HighlightEvent::Kind::Source: {
        if (stack.empty() || stack.back() >= set.colors.size()) break;
        const Rgba color = set.colors[stack.back()];
        std::uint32_t a = e.start;
        const std::uint32_t b = std::min<std::uint32_t>(e.end, static_cast<std::uint32_t>(text.size()));
        // Sources come in byte order, so the line only moves forward.
        while (line + 1 < line_starts.size() && line_starts[line + 1] <= a) ++line;
        while (a < b) {
          const std::uint32_t line_end = line + 1 < line_starts.size() ? line_starts[line + 1] : b;
          const std::uint32_t piece_end = std::min(b, line_end);
          const std::uint32_t base = chars[line_starts[line]];
          if (piece_end > a) set.lines[line].push_back(HighlightSpan{chars[a] - base, chars[piece_end] - base, color});
          a = piece_end;
          if (a >= line_end && line + 1 < line_starts.size()) ++line;
        }
        break;
      }
    }
  }
}

}  // namespace

void add_highlight_config(HighlightConfigMap& configurations, std::string_view name, code::Grammar grammar,
                          std::string_view highlights, std::string_view injections) {
  auto config = make_highlight_configuration(grammar, name, highlights, injections);
  if (!config.ok()) return;
  configurations.insert_or_assign(std::string(name), std::move(*config));
}

HighlightConfigSet build_highlight_configs() {
  HighlightConfigSet set;
  for (const RegistryEntry& entry : kRegistry) {
    std::string highlights;
    if (auto joined = grammar_highlight_query(entry.name)) {
      highlights = std::move(joined->query);
    } else {
      highlights = std::string(code::published_query(entry.grammar, code::QueryFile::Highlights));
    }
    const std::string_view injections =
        entry.injections ? code::published_query(entry.grammar, code::QueryFile::Injections) : std::string_view();
    add_highlight_config(set.configurations, entry.name, entry.grammar, highlights, injections);
  }
  return set;
}

const HighlightConfiguration* highlight_config_for(const HighlightConfigSet& set, std::string_view language) {
  auto grammar = code::grammar_for_language(language);
  if (!grammar) return nullptr;
  auto it = set.configurations.find(code::grammar_name(*grammar));
  return it == set.configurations.end() ? nullptr : &it->second;
}

bool highlight_configs_support(const HighlightConfigSet& set, std::string_view language_id) {
  return highlight_config_for(set, language_id) != nullptr;
}

void select_highlight_language(HighlightConfigSet& set, std::string_view language_id) {
  set.current.reset();
  if (auto grammar = code::grammar_for_language(language_id)) {
    const std::string_view name = code::grammar_name(*grammar);
    if (set.configurations.contains(name)) set.current = std::string(name);
  }
  set.stale = true;
}

void set_highlight_dark(HighlightConfigSet& set, bool dark) {
  if (set.dark == dark) return;
  set.dark = dark;
  set.colors = highlight_colors(dark);
  set.stale = true;
}

namespace {

// Where a pass over the beginning of `text` may end for lines [0, to): just
// after a blank line kInjectedMarginLines or more past `to` (blocks end
// there, so the lines before colour as in the whole text); none when the
// text ends first or no blank line comes in time.
std::optional<std::size_t> prefix_cut(std::string_view text, std::size_t to) {
  std::size_t at = 0;
  std::size_t line = 0;
  const std::size_t from_line = to + kInjectedMarginLines;
  const std::size_t last_line = from_line + kInjectedCutSearchLines;
  bool blank = true;  // the line being read holds only spaces so far
  for (; at < text.size() && line < last_line; ++at) {
    const char c = text[at];
    if (c == '\n') {
      if (blank && line >= from_line) return at + 1;
      ++line;
      blank = true;
    } else if (c != ' ' && c != '\t' && c != '\r') {
      blank = false;
    }
  }
  return std::nullopt;
}

}  // namespace

void highlight_injected_whole(HighlightConfigSet& set, std::string_view text) {
  rebuild_lines(set, text);
  set.ready_lines = set.lines.size();
  set.whole = true;
  set.stale = false;
}

void highlight_injected_beginning(HighlightConfigSet& set, std::string_view beginning, std::size_t total_lines) {
  rebuild_lines(set, beginning);
  // The beginning ends with a "\n": its last, empty line is the first line
  // past it, not yet coloured.
  set.ready_lines = set.lines.size() - 1;
  set.lines.resize(std::max(total_lines, set.lines.size()));
  set.whole = false;
  set.stale = false;
}

std::size_t injected_pass_lines(const HighlightConfigSet& set, std::size_t to) {
  // A pass that falls short again runs at least twice as far as the last:
  // scrolling down a long text costs a few passes, not one per screen.
  return std::max(to, set.stale ? 0 : 2 * set.ready_lines);
}

HighlightedLines injected_cached_lines(const HighlightConfigSet& set, std::size_t first, std::size_t to) {
  const std::size_t end = std::min(set.lines.size(), to);
  if (first >= end) return {};
  return HighlightedLines(set.lines.begin() + static_cast<long>(first), set.lines.begin() + static_cast<long>(end));
}

HighlightedLines highlight_lines_injected(HighlightConfigSet& set, std::string_view text, std::size_t first,
                                          std::size_t to) {
  if (!injected_serves(set, to)) {
    const std::optional<std::size_t> cut =
        text.size() > kInjectedWholeBytes ? prefix_cut(text, injected_pass_lines(set, to)) : std::nullopt;
    if (cut && *cut < text.size()) {
      highlight_injected_beginning(set, text.substr(0, *cut),
                                   static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    } else {
      highlight_injected_whole(set, text);
    }
  }
  return injected_cached_lines(set, first, to);
}

}  // namespace vessarin::editor::highlight
