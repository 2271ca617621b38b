// The query engine of syntax-tree highlighting: one grammar, its document's
// tree kept up to date by incremental re-parses, and the grammar's
// highlights query run over the byte range of the lines asked for. Owned by
// one highlight worker; never shared between threads.
//
// A long document is first coloured from a window: the lines asked for and a
// margin of lines around them, at most kWindowBytes, parsed on their own. So
// the first screen of a large file is ready long before the whole file could
// be parsed, and a minified line of megabytes costs one window per request.
// Up to kWindowOnlyBytes the worker parses the whole document afterwards
// while it has nothing else to do (`parse_whole`); from then on the whole
// tree serves, kept by incremental re-parses. Longer documents are only ever
// parsed in windows, so an edit costs a window, never the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "code/syntax_tree.hpp"
#include "editor/highlight/grammar_queries.hpp"
#include "editor/highlight/highlight_names.hpp"

namespace vessarin::editor::highlight {

// A coloured stretch of one line, in characters (Unicode scalar values)
// from the line's first character; `end` is exclusive.
struct HighlightSpan {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  Rgba color;
  bool operator==(const HighlightSpan&) const = default;
};

using HighlightedLines = std::vector<std::vector<HighlightSpan>>;

// Documents up to this many bytes are parsed whole at their first request.
inline constexpr std::size_t kWholeParseBytes = std::size_t{1} << 20;
// Documents longer than this are never parsed whole: past it a whole parse
// holds a core for seconds, and every edit would copy and compare the whole
// text again.
inline constexpr std::size_t kWindowOnlyBytes = std::size_t{4} << 20;
// A window's lines before and after the lines asked for.
inline constexpr std::size_t kWindowMarginLines = 400;
// A window's bytes at most.
inline constexpr std::size_t kWindowBytes = std::size_t{256} << 10;
// Lines asked for that do not fit in kWindowBytes (a minified line) are cut
// after this many bytes: what a screen shows of them, parsed in a few
// milliseconds.
inline constexpr std::size_t kCutWindowBytes = std::size_t{32} << 10;

// What a window is cut from: the document's size in bytes and lines, the
// byte where each line starts (`lines` gives the end), and its bytes
// [from, to) as UTF-8 (`to` may fall inside a character; the engine cuts
// back). A view's rope gives these without the whole text as one string.
class LineSource {
 public:
  virtual ~LineSource() = default;
  virtual std::size_t bytes() const = 0;
  virtual std::size_t lines() const = 0;
  virtual std::size_t line_byte(std::size_t line) const = 0;
  virtual std::string read(std::size_t from, std::size_t to) const = 0;
};

// The lines and bytes a window covers.
struct ParseWindow {
  std::size_t first_line = 0;
  std::size_t end_line = 0;     // exclusive
  std::size_t start_byte = 0;   // the document byte of the window's first byte
  bool cut = false;             // the window ends inside line end_line - 1
  std::size_t asked_first = 0;  // the first line of the request it was made for
};

class QueryHighlighter {
 public:
  QueryHighlighter() = default;

  // Takes a grammar and compiles its query; a query that does not compile
  // leaves the engine without one (every request then gives empty lists).
  // The tree is dropped and the engine is stale.
  void set_grammar(const GrammarHighlights& grammar);
  // Rebuilds the capture colours when the brightness changes.
  void set_dark(bool dark);
  // The text changed: the next request re-parses (incrementally, or its
  // window afresh).
  void mark_stale() {
    stale_ = true;
    window_stale_ = true;
  }

  bool has_query() const { return query_.has_value(); }

  // One span list per line of [first, to) that the text has (a line is what
  // lies between "\n"s). `text` is the whole document as UTF-8; it is parsed
  // only when the engine is stale or has no tree; a document longer than
  // kWholeParseBytes without a current whole tree is coloured from a window
  // when the lines asked for fit in one (else they are coloured whole).
  HighlightedLines highlight_lines(std::string_view text, std::size_t first, std::size_t to);

  // The same from a window of `source` alone (the whole text never read),
  // for a document that wants one (`windowed_for`); lines asked for that do
  // not fit in kWindowBytes are coloured up to the window's cut.
  HighlightedLines highlight_window(const LineSource& source, std::size_t first, std::size_t to);

  // Whether a document of `bytes` is coloured from windows now.
  bool windowed_for(std::size_t bytes) const;
  // Whether the whole document of `bytes` is still to be parsed (it is
  // coloured from windows until then).
  bool wants_whole_parse(std::size_t bytes) const;
  // Parses the whole `text` (incrementally when an old whole tree is kept);
  // false when `give_up` ended the parse, or when a line of the text is
  // longer than kWindowBytes (its windows then keep serving).
  bool parse_whole(std::string_view text, const std::function<bool()>& give_up = {});
  // The window the last windowed request was served from.
  const std::optional<ParseWindow>& window() const { return window_; }
  // How many windows were parsed, and how many whole parses ran.
  std::uint64_t window_parses() const { return window_parses_; }
  std::uint64_t whole_parses() const { return whole_parses_; }

 private:
  void rebuild_colors();
  // Spans of lines [first, last) of a tree of `source`, whose line `base`
  // starts at source byte 0 and whose line starts are `starts`.
  HighlightedLines paint(const code::SyntaxTree& tree, std::string_view source, const std::vector<std::size_t>& starts,
                         std::size_t base, std::size_t first, std::size_t last) const;

  std::optional<code::Parser> parser_;
  std::optional<code::SyntaxQuery> query_;
  std::vector<std::optional<Rgba>> capture_colors_;  // per capture index, when there is a query
  bool colors_dark_ = true;
  code::SyntaxTree tree_;
  std::string parsed_text_;
  std::vector<std::size_t> line_starts_;  // byte offsets of the lines of parsed_text_
  bool stale_ = true;
  // A line of parsed_text_ runs longer than kWindowBytes.
  bool long_line_ = false;
  // The window parse: its place, its own text, tree and line starts; stale
  // after every change of the text.
  std::optional<ParseWindow> window_;
  std::string window_text_;
  code::SyntaxTree window_tree_;
  std::vector<std::size_t> window_starts_;
  bool window_stale_ = true;
  std::uint64_t window_parses_ = 0;
  std::uint64_t whole_parses_ = 0;
};

}  // namespace vessarin::editor::highlight
