// The injection engine's configuration set: one highlight configuration per
// grammar name, the colours of HIGHLIGHT_NAMES for the brightness in use,
// the language being highlighted and the span lists of every line of the
// last pass. One set per highlight worker.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "code/grammar.hpp"
#include "editor/highlight/highlight_names.hpp"
#include "editor/highlight/injection_highlighter.hpp"
#include "editor/highlight/query_highlighter.hpp"

namespace vessarin::editor::highlight {

using HighlightConfigMap = std::map<std::string, HighlightConfiguration, std::less<>>;

struct HighlightConfigSet {
  Highlighter highlighter;
  HighlightConfigMap configurations;
  std::array<Rgba, kHighlightNameCount> colors = highlight_colors(true);
  bool dark = true;
  std::optional<std::string> current;  // the grammar name in use
  HighlightedLines lines;              // one span list per document line
  bool stale = true;                   // `lines` must be rebuilt before use
  // Lines [0, ready_lines) of `lines` are coloured: all of them after a pass
  // over the whole text, fewer after a pass over its beginning.
  std::size_t ready_lines = 0;
  bool whole = false;                  // the last pass covered the whole text
};

// Texts up to this many bytes are always highlighted whole.
inline constexpr std::size_t kInjectedWholeBytes = std::size_t{64} << 10;
// A pass over the beginning of a text runs this many lines past the lines
// asked for, then to the next blank line (at most kInjectedCutSearchLines
// further), where a block of the document ends.
inline constexpr std::size_t kInjectedMarginLines = 200;
inline constexpr std::size_t kInjectedCutSearchLines = 2000;

// Builds a configuration and stores it under `name` (replacing one of that
// name); a query that does not compile leaves the map as it was.
void add_highlight_config(HighlightConfigMap& configurations, std::string_view name, code::Grammar grammar,
                          std::string_view highlights, std::string_view injections);

// The sixteen grammars' configurations with their packages' own queries:
// rust, javascript, typescript, tsx, json, python, toml, yaml, html, css, go,
// c, cpp, bash, markdown and markdown_inline. Never fails: a configuration
// whose queries do not compile is simply missing.
HighlightConfigSet build_highlight_configs();

// Whether the language's grammar (by `code::grammar_for_language`) has a
// configuration in the set.
bool highlight_configs_support(const HighlightConfigSet& set, std::string_view language_id);

// The configuration of a language's grammar (an injection's language name
// included); null when the set has none.
const HighlightConfiguration* highlight_config_for(const HighlightConfigSet& set, std::string_view language);

// Picks the configuration of the language's grammar (none without one) and
// marks the lines stale.
void select_highlight_language(HighlightConfigSet& set, std::string_view language_id);

// A new brightness replaces the colours and marks the lines stale.
void set_highlight_dark(HighlightConfigSet& set, bool dark);

// The text changed: the next request highlights the text again.
inline void mark_highlights_stale(HighlightConfigSet& set) { set.stale = true; }

// One span list per line of [first, to) that the text has. A stale set
// first highlights the text (every layer) and caches its lines; later ranges
// come from that cache. A text longer than kInjectedWholeBytes is first
// highlighted only from its start to a blank line past the lines asked for
// (so the lines in sight of a long document come first); a later range past
// those lines, or `highlight_injected_whole`, highlights the whole text.
HighlightedLines highlight_lines_injected(HighlightConfigSet& set, std::string_view text, std::size_t first,
                                          std::size_t to);

// Whether the cache holds only the beginning of the text.
inline bool injected_whole_pending(const HighlightConfigSet& set) { return !set.stale && !set.whole; }
// Whether the cache holds lines [0, to) of the current text.
inline bool injected_serves(const HighlightConfigSet& set, std::size_t to) {
  return !set.stale && (set.whole || to <= set.ready_lines);
}
// Lines the next pass over the beginning must cover to serve [.., to).
std::size_t injected_pass_lines(const HighlightConfigSet& set, std::size_t to);
// Highlights the whole text into the cache.
void highlight_injected_whole(HighlightConfigSet& set, std::string_view text);
// Highlights the text's beginning (up to just after a blank line's "\n")
// into the cache of a text of `total_lines` lines.
void highlight_injected_beginning(HighlightConfigSet& set, std::string_view beginning, std::size_t total_lines);
// The cached lines of [first, to).
HighlightedLines injected_cached_lines(const HighlightConfigSet& set, std::size_t first, std::size_t to);

}  // namespace vessarin::editor::highlight
