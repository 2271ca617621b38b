#include "editor/highlight/query_highlighter.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "editor/highlight/reparse.hpp"

namespace vessarin::editor::highlight {

namespace {

std::vector<std::size_t> line_starts_of(std::string_view text) {
  std::vector<std::size_t> starts{0};
  const char* begin = text.data();
  const char* end = begin + text.size();
  for (const char* at = begin; at < end;) {
    const void* found = std::memchr(at, '\n', static_cast<std::size_t>(end - at));
    if (found == nullptr) break;
    at = static_cast<const char*>(found) + 1;
    starts.push_back(static_cast<std::size_t>(at - begin));
  }
  return starts;
}

// A painted cell's colour, packed; 0 is "no colour" (every colour here is
// opaque, so none packs to 0).
std::uint32_t pack(Rgba c) {
  return (std::uint32_t{c.r} << 24) | (std::uint32_t{c.g} << 16) | (std::uint32_t{c.b} << 8) | c.a;
}
Rgba unpack(std::uint32_t v) {
  return Rgba{static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 8),
              static_cast<std::uint8_t>(v)};
}

struct Record {
  std::uint32_t start;
  std::uint32_t end;
  std::uint32_t color;
};

}  // namespace

void QueryHighlighter::set_grammar(const GrammarHighlights& grammar) {
  query_.reset();
  capture_colors_.clear();
  if (parser_) {
    if (!parser_->set_grammar(grammar.grammar).ok()) parser_.reset();
  }
  if (!parser_) {
    auto created = code::Parser::create(grammar.grammar);
    if (created.ok()) parser_.emplace(std::move(*created));
  }
  if (parser_) {
    auto compiled = code::SyntaxQuery::compile(grammar.grammar, grammar.query);
    if (compiled.ok()) {
      query_.emplace(std::move(*compiled));
      rebuild_colors();
    }
  }
  tree_ = code::SyntaxTree();
  parsed_text_.clear();
  line_starts_.clear();
  stale_ = true;
}

void QueryHighlighter::set_dark(bool dark) {
  if (colors_dark_ == dark) return;
  colors_dark_ = dark;
  if (query_) rebuild_colors();
}

void QueryHighlighter::rebuild_colors() {
  capture_colors_.clear();
  for (std::uint32_t i = 0; i < query_->capture_count(); ++i) {
    capture_colors_.push_back(capture_color(query_->capture_name(i), colors_dark_));
  }
}

HighlightedLines QueryHighlighter::highlight_lines(std::string_view text, std::size_t first, std::size_t to) {
  const bool fresh = !stale_ && !tree_.empty() && text.size() == parsed_text_.size();
  const std::size_t line_count =
      fresh ? line_starts_.size() : static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  const std::size_t end = std::min(line_count, to);
  if (first >= end) return {};
  if (!query_) return HighlightedLines(end - first);

  if (stale_ || tree_.empty()) {
    Reparsed next = reparse_incremental(*parser_, std::move(tree_), parsed_text_, std::string(text));
    tree_ = std::move(next.tree);
    parsed_text_ = std::move(next.text);
    line_starts_ = line_starts_of(parsed_text_);
    stale_ = false;
    if (tree_.empty()) return HighlightedLines(end - first);
  }
  const std::string_view source = parsed_text_;
  const std::size_t lines = line_starts_.size();
  const std::size_t last = std::min(end, lines);
  if (first >= last) return {};

  const auto sb = static_cast<std::uint32_t>(line_starts_[first]);
  const auto eb = static_cast<std::uint32_t>(last < lines ? line_starts_[last] : source.size());

  std::vector<Record> records;
  query_->for_each_capture_in_order(tree_, source, sb, eb, [&](const code::QueryCapture& capture) {
    if (capture.index < capture_colors_.size() && capture_colors_[capture.index]) {
      std::uint32_t start = std::max(capture.node.start_byte(), sb);
      std::uint32_t stop = std::min(capture.node.end_byte(), eb);
      if (start < stop) records.push_back(Record{start, stop, pack(*capture_colors_[capture.index])});
    }
    return true;
  });
  // Outer ranges first, so inner ones paint over them; of equal ranges the
  // later capture paints last.
  std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
  });
  std::vector<std::uint32_t> cells(eb - sb, 0);
  for (const Record& r : records) std::fill(cells.begin() + (r.start - sb), cells.begin() + (r.end - sb), r.color);

  HighlightedLines out;
  out.reserve(last - first);
  for (std::size_t line = first; line < last; ++line) {
    std::vector<HighlightSpan> spans;
    const std::size_t begin = line_starts_[line];
    const std::size_t stop = line + 1 < lines ? std::min<std::size_t>(line_starts_[line + 1], eb) : eb;
    std::uint32_t chars = 0;  // characters of the line before byte `at`
    std::size_t at = begin;
    while (at < stop) {
      const std::uint32_t color = cells[at - sb];
      const std::uint32_t run_chars = chars;
      std::size_t run_end = at;
      while (run_end < stop && cells[run_end - sb] == color) {
        if (!is_utf8_continuation(source[run_end])) ++chars;
        ++run_end;
      }
      if (color != 0) spans.push_back(HighlightSpan{run_chars, chars, unpack(color)});
      at = run_end;
    }
    out.push_back(std::move(spans));
  }
  // Lines past the parsed text's end (a caller's text ran longer) get none.
  out.resize(end - first);
  return out;
}

}  // namespace vessarin::editor::highlight
