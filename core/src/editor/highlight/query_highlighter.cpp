#include "editor/highlight/query_highlighter.hpp"

#include <algorithm>
#include <cstring>
#include <string>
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
  long_line_ = false;
  window_.reset();
  window_text_.clear();
  window_tree_ = code::SyntaxTree();
  window_starts_.clear();
  window_stale_ = true;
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

bool QueryHighlighter::windowed_for(std::size_t bytes) const {
  if (bytes <= kWholeParseBytes) return false;
  return bytes > kWindowOnlyBytes || tree_.empty() || long_line_;
}

bool QueryHighlighter::wants_whole_parse(std::size_t bytes) const {
  return query_ && bytes > kWholeParseBytes && bytes <= kWindowOnlyBytes && !long_line_ && (stale_ || tree_.empty());
}

bool QueryHighlighter::parse_whole(std::string_view text, const std::function<bool()>& give_up) {
  if (!query_) return false;
  std::vector<std::size_t> starts = line_starts_of(text);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    const std::size_t next = i + 1 < starts.size() ? starts[i + 1] : text.size();
    if (next - starts[i] > kWindowBytes) {
      // Colouring such a line whole would cost a pass over all of it per
      // request: its windows serve instead.
      long_line_ = true;
      return false;
    }
  }
  if (give_up) parser_->set_give_up(give_up);
  Reparsed next = reparse_incremental(*parser_, std::move(tree_), parsed_text_, std::string(text));
  if (give_up) parser_->set_give_up({});
  ++whole_parses_;
  tree_ = std::move(next.tree);
  if (tree_.empty()) {
    // Given up: the next whole parse starts from nothing.
    parsed_text_.clear();
    line_starts_.clear();
    stale_ = true;
    return false;
  }
  parsed_text_ = std::move(next.text);
  line_starts_ = std::move(starts);
  stale_ = false;
  return true;
}

HighlightedLines QueryHighlighter::highlight_lines(std::string_view text, std::size_t first, std::size_t to) {
  if (query_ && windowed_for(text.size())) {
    const std::vector<std::size_t> starts = line_starts_of(text);
    const auto line_byte = [&](std::size_t line) { return line < starts.size() ? starts[line] : text.size(); };
    // Lines asked for that do not fit in a window are coloured whole, as a
    // short document's are (the view's worker cuts them instead).
    const std::size_t end = std::min(starts.size(), to);
    if (first < end && line_byte(end) - line_byte(first) <= kWindowBytes) {
      // The whole text held as one string, with its line starts.
      class StringSource final : public LineSource {
       public:
        StringSource(std::string_view t, const std::vector<std::size_t>& s) : text_(t), starts_(s) {}
        std::size_t bytes() const override { return text_.size(); }
        std::size_t lines() const override { return starts_.size(); }
        std::size_t line_byte(std::size_t line) const override {
          return line < starts_.size() ? starts_[line] : text_.size();
        }
        std::string read(std::size_t from, std::size_t to_byte) const override {
          return std::string(text_.substr(from, to_byte - from));
        }

       private:
        std::string_view text_;
        const std::vector<std::size_t>& starts_;
      };
      return highlight_window(StringSource(text, starts), first, to);
    }
  }
  const bool fresh = !stale_ && !tree_.empty() && text.size() == parsed_text_.size();
  const std::size_t line_count =
      fresh ? line_starts_.size() : static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  const std::size_t end = std::min(line_count, to);
  if (first >= end) return {};
  if (!query_) return HighlightedLines(end - first);

  if (stale_ || tree_.empty()) {
    Reparsed next = reparse_incremental(*parser_, std::move(tree_), parsed_text_, std::string(text));
    ++whole_parses_;
    tree_ = std::move(next.tree);
    parsed_text_ = std::move(next.text);
    line_starts_ = line_starts_of(parsed_text_);
    stale_ = false;
    if (tree_.empty()) return HighlightedLines(end - first);
  }
  HighlightedLines out = paint(tree_, parsed_text_, line_starts_, 0, first, std::min(end, line_starts_.size()));
  // Lines past the parsed text's end (a caller's text ran longer) get none.
  out.resize(end - first);
  return out;
}

HighlightedLines QueryHighlighter::highlight_window(const LineSource& source, std::size_t first, std::size_t to) {
  const std::size_t end = std::min(source.lines(), to);
  if (first >= end) return {};
  if (!query_) return HighlightedLines(end - first);
  if (source.bytes() > kWindowOnlyBytes && !tree_.empty()) {
    // The document grew past the whole parse's reach: its old tree and text
    // would only hold memory.
    tree_ = code::SyntaxTree();
    parsed_text_ = std::string();
    line_starts_ = std::vector<std::size_t>();
    stale_ = true;
  }
  // A cut window serves again the request it was cut for: a new one would
  // be the same.
  const bool inside = window_ && !window_stale_ && first >= window_->first_line &&
                      (end <= window_->end_line || (window_->cut && first == window_->asked_first));
  if (!inside) {
    // The lines asked for with a margin each side; the margin before gives
    // way first, then the one after, then the window is cut.
    ParseWindow w;
    w.asked_first = first;
    w.first_line = first - std::min(first, kWindowMarginLines);
    w.end_line = std::min(source.lines(), end + kWindowMarginLines);
    const std::size_t range_start = source.line_byte(first);
    if (range_start - source.line_byte(w.first_line) > kWindowBytes / 4) w.first_line = first;
    w.start_byte = source.line_byte(w.first_line);
    std::size_t stop = source.line_byte(w.end_line);
    if (stop - w.start_byte > kWindowBytes) {
      w.end_line = end;
      stop = source.line_byte(end);
    }
    if (stop - w.start_byte > kWindowBytes) {
      w.first_line = first;
      w.start_byte = range_start;
      stop = w.start_byte + kCutWindowBytes;
      w.cut = true;
      // The window ends within the line that holds its last byte.
      std::size_t lo = first;
      std::size_t hi = end;  // the first line starting at or after `stop`
      while (lo + 1 < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (source.line_byte(mid) < stop) {
          lo = mid;
        } else {
          hi = mid;
        }
      }
      w.end_line = lo + 1;
    }
    window_text_ = source.read(w.start_byte, stop);
    if (w.cut) {
      // A character split at the cut is left out whole.
      std::size_t lead = window_text_.size();
      while (lead > 0 && is_utf8_continuation(window_text_[lead - 1])) --lead;
      if (lead > 0) {
        const auto byte = static_cast<unsigned char>(window_text_[lead - 1]);
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        if (window_text_.size() - (lead - 1) < length) window_text_.resize(lead - 1);
      }
    }
    window_starts_ = line_starts_of(window_text_);
    if (!w.cut && window_starts_.size() > w.end_line - w.first_line) {
      // The window's text ends with the "\n" of its last line.
      window_starts_.pop_back();
    }
    window_tree_ = code::SyntaxTree();
    auto tree = parser_->parse(window_text_);
    ++window_parses_;
    if (tree.ok()) window_tree_ = std::move(*tree);
    window_ = w;
    window_stale_ = false;
  }
  if (window_tree_.empty()) return HighlightedLines(end - first);
  const std::size_t last = std::min(end, window_->first_line + window_starts_.size());
  HighlightedLines out = paint(window_tree_, window_text_, window_starts_, window_->first_line, first, last);
  out.resize(end - first);
  return out;
}

HighlightedLines QueryHighlighter::paint(const code::SyntaxTree& tree, std::string_view source,
                                         const std::vector<std::size_t>& starts, std::size_t base, std::size_t first,
                                         std::size_t last) const {
  if (first >= last) return {};
  const std::size_t lines = starts.size();
  const auto line_start = [&](std::size_t line) { return starts[line - base]; };
  const auto sb = static_cast<std::uint32_t>(line_start(first));
  const auto eb = static_cast<std::uint32_t>(last - base < lines ? line_start(last) : source.size());

  std::vector<Record> records;
  query_->for_each_capture_in_order(tree, source, sb, eb, [&](const code::QueryCapture& capture) {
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
    const std::size_t begin = line_start(line);
    const std::size_t stop = line + 1 - base < lines ? std::min<std::size_t>(line_start(line + 1), eb) : eb;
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
  return out;
}

}  // namespace vessarin::editor::highlight
