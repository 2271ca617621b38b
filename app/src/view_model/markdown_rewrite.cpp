/*
 * Prepares markdown for drawing in separate string passes that keep no state between calls.
 * rewrite_markdown fixes the order of the first three: code spans, then link targets, then the
 * collection of hooks from the finished text. The looks_like tests decide what becomes a private
 * link, and the private prefix keeps the second pass from wrapping links the first one made.
 * split_blocks and split_chunk cut text by lines, parse_inline_markdown reads a single run of
 * text, and the remaining functions size tables and judge or shorten link targets.
 */
#include "view_model/markdown_rewrite.hpp"

#include <algorithm>
#include <iterator>

#include "util/text.hpp"

namespace vessarin::view_model {

namespace {

constexpr std::string_view kFence = "```";
constexpr std::string_view kTildeFence = "~~~";
constexpr std::string_view kPrivatePrefix = "halvicor-";

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// A letter or digit for the underscore rule; bytes of other scripts count as letters.
bool is_word_byte(char c) { return is_ascii_alnum(c) || static_cast<unsigned char>(c) >= 0x80; }

std::string_view trim_lead(std::string_view s) { return text::trim_start(s); }

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// The lines of `text` (split at "\n", a trailing "\r" dropped).
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return lines;
}

// Entries are lower case and have no dot, because known_extension lowers its argument and compares
// whole strings.
constexpr std::string_view kFileExtensions[] = {
    "c", "h", "r", "a", "o",
    "rs", "ts", "js", "md", "py", "go", "kt", "cc", "cs", "rb", "sh", "ex", "hs", "ml", "fs", "jl", "el", "gz", "so",
    "tsx", "jsx", "mjs", "cjs", "yml", "txt", "css", "htm", "svg", "cpp", "hpp", "php", "zsh", "ps1", "bat", "cmd",
    "sql", "env", "ini", "cfg", "xml", "csv", "vue", "zig", "nim", "exs", "erl", "mli", "fsx", "lua", "vim", "clj",
    "edn", "png", "jpg", "gif", "ico", "pdf", "zip", "tgz", "dll", "obj", "lib", "exe",
    "json", "toml", "yaml", "scss", "html", "java", "bash", "lock", "conf", "wasm", "wgsl", "glsl", "vert", "frag",
    "cljs", "dart", "jpeg", "webp",
    "swift", "proto", "metal", "astro", "scala", "cmake", "plist", "ipynb", "dylib",
    "svelte", "groovy", "gradle",
    "graphql", "makefile", "gitignore", "dockerfile", "properties", "dockerignore"};

bool known_extension(std::string_view ext) {
  if (ext.empty()) return false;
  const std::string lower = text::to_lower_ascii(ext);
  return std::find(std::begin(kFileExtensions), std::end(kFileExtensions), std::string_view(lower)) !=
         std::end(kFileExtensions);
}

std::string private_link(std::string_view label, std::string_view scheme, std::string_view target) {
  std::string out;
  // The 4 is for "[", "](" and ")".
  out.reserve(label.size() + target.size() + scheme.size() + 4);
  out += '[';
  out += label;
  out += "](";
  out += scheme;
  out += target;
  out += ')';
  return out;
}

// Turns the content of one code span into a private link or puts it back between backticks. With
// "main.rs" indexed as "src/main.rs" the span gives [main.rs](halvicor-file:src/main.rs); without
// an index entry a bare name stays code, since nothing says which file it means.
std::string rewrite_span(std::string_view piece, const PathIndex* path_index) {
  const std::string_view span = text::trim(piece);
  if (looks_like_memory_id(span)) return private_link(span, kMemScheme, span);
  if (looks_like_path(span)) return private_link(span, kFileScheme, span);
  if (path_index != nullptr && looks_like_file_name(span)) {
    auto it = path_index->find(text::to_lower_ascii(span));
    if (it != path_index->end()) return private_link(span, kFileScheme, it->second);
  }
  // The untrimmed piece is used, so a span that is not rewritten comes out byte for byte as it
  // was.
  std::string out = "`";
  out += piece;
  out += '`';
  return out;
}

bool is_fence_line(std::string_view line) {
  const std::string_view lead = trim_lead(line);
  return starts_with(lead, kFence) || starts_with(lead, kTildeFence);
}

// Each cell needs three hyphens and may otherwise hold only colons and spaces: ":---:" passes,
// "--" does not. Asking for two cells keeps a plain "---" rule from making a table.
bool is_separator_row(const std::vector<std::string>& cells) {
  if (cells.size() <= 1) return false;
  for (const std::string& cell : cells) {
    if (std::count(cell.begin(), cell.end(), '-') < 3) return false;
    if (cell.find_first_not_of("-: ") != std::string::npos) return false;
  }
  return true;
}

}  // namespace

bool looks_like_path(std::string_view text) {
  const std::string_view t = text::trim(text);
  if (t.empty() || t.find(' ') != std::string_view::npos) return false;
  if (t.find('/') == std::string_view::npos && t.find('\\') == std::string_view::npos) return false;
  if (starts_with(t, "http")) return false;
  const std::size_t dot = t.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view ext = t.substr(dot + 1);
  // Requiring letters and digits also makes sure the last dot is in the last path component:
  // "v1.0/readme" has the extension "0/readme" and is refused because of the slash.
  return !ext.empty() && ext.size() <= 8 && std::all_of(ext.begin(), ext.end(), is_ascii_alnum);
}

bool looks_like_file_name(std::string_view text) {
  const std::string_view t = text::trim(text);
  if (t.empty() || t.find_first_of(" /\\[](") != std::string_view::npos) return false;
  if (starts_with(t, "http")) return false;
  const std::size_t dot = t.rfind('.');
  // A leading dot leaves no stem, so ".gitignore" is not taken as a file name here.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view stem = t.substr(0, dot);
  if (!std::all_of(stem.begin(), stem.end(),
                   [](char c) { return is_ascii_alnum(c) || c == '.' || c == '-' || c == '_'; })) {
    return false;
  }
  // A bare name has no slash to mark it as a path, so the extension must be a listed one:
  // "main.rs" passes, "foo.bar" does not.
  return known_extension(t.substr(dot + 1));
}

bool is_html_extension(std::string_view text) {
  const std::size_t dot = text.rfind('.');
  // Text without a dot is taken as the extension itself, so both "html" and "a/page.html" match.
  const std::string_view ext = dot == std::string_view::npos ? text : text.substr(dot + 1);
  return text::equals_ignore_ascii_case(ext, "html") || text::equals_ignore_ascii_case(ext, "htm");
}

bool looks_like_memory_id(std::string_view t) {
  if (t.size() <= 11 || !starts_with(t, "mem_")) return false;
  const std::string_view rest = t.substr(4);
  bool any = false;
  for (char c : rest) {
    if (c == '-') continue;
    if (!is_hex_digit(c)) return false;
    any = true;
  }
  // Refuses an id made of hyphens alone, such as "mem_--------".
  return any;
}

std::string rewrite_code_spans(std::string_view text, const PathIndex* path_index) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  bool in_fence = false;
  bool first = true;
  for (std::string_view line : split_lines(text)) {
    // The line feed goes between lines, not after each, so the number of lines and the presence of
    // a final line feed are kept. A "\r\n" comes out as "\n".
    if (!first) out += '\n';
    first = false;
    if (is_fence_line(line)) {
      in_fence = !in_fence;
      out += line;
      continue;
    }
    if (in_fence) {
      out += line;
      continue;
    }
    const auto ticks = std::count(line.begin(), line.end(), '`');
    // With an odd number of backticks the spans cannot be paired within the line, so the line is
    // copied unchanged.
    if (ticks == 0 || ticks % 2 != 0) {
      out += line;
      continue;
    }
    std::size_t start = 0;
    std::size_t index = 0;
    while (true) {
      const std::size_t tick = line.find('`', start);
      const std::string_view piece = line.substr(start, tick == std::string_view::npos ? std::string_view::npos : tick - start);
      // Splitting at every backtick puts text outside spans at even indexes and span content at
      // odd ones: "a `x` b" gives "a ", "x", " b". The even count of backticks makes the last
      // piece an outside one. For "``x``" the two empty spans are each written back as "``", which
      // restores the line.
      if (index % 2 == 0) out += piece;
      else out += rewrite_span(piece, path_index);
      if (tick == std::string_view::npos) break;
      start = tick + 1;
      ++index;
    }
  }
  return out;
}

std::string rewrite_link_targets(std::string_view text, const PathIndex* path_index) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t mark = text.find("](", pos);
    if (mark == std::string_view::npos) break;
    const std::size_t close = text.find(')', mark + 2);
    if (close == std::string_view::npos) break;
    // Takes the nearest "[" before the mark, and searches only from pos, so a bracket in text
    // already copied is never reused.
    const std::size_t open = text.substr(pos, mark - pos).rfind('[');
    if (open == std::string_view::npos) {
      out += text.substr(pos, close + 1 - pos);
      pos = close + 1;
      continue;
    }
    const std::size_t open_at = pos + open;
    const std::string_view raw_target = text.substr(mark + 2, close - mark - 2);
    const std::string_view target = text::trim(raw_target);
    // Links from the first pass arrive here with a private target such as
    // "halvicor-file:src/a.rs", which would itself pass looks_like_path. Without the prefix test
    // it would be given the scheme a second time.
    const bool left_alone = target.empty() || target.front() == '#' ||
                            (target.size() > 8 && starts_with(target, kPrivatePrefix)) ||
                            starts_with(target, "mailto:") || starts_with(target, "http://") ||
                            starts_with(target, "https://") || target.find("://") != std::string_view::npos;
    const bool file_name = looks_like_file_name(target);
    // The HTML test admits targets the other two refuse, such as "my page.html" with its space.
    if (!left_alone && (looks_like_path(target) || file_name || is_html_extension(target))) {
      std::string_view chosen = raw_target;
      // Declared outside the inner blocks because `chosen` may view it until private_link has
      // copied the text.
      std::string indexed;
      if (path_index != nullptr && file_name) {
        auto it = path_index->find(text::to_lower_ascii(raw_target));
        if (it != path_index->end()) {
          indexed = it->second;
          chosen = indexed;
        }
      }
      out += text.substr(pos, open_at - pos);
      out += private_link(text.substr(open_at + 1, mark - open_at - 1), kFileScheme, chosen);
    } else {
      out += text.substr(pos, close + 1 - pos);
    }
    pos = close + 1;
  }
  // Adds what follows the last link, including a link that was never closed. In "see
  // [doc](a/b.md)." the loop ends with pos 17, and only the final "." is left.
  if (pos < text.size()) out += text.substr(pos);
  return out;
}

std::vector<std::string> private_link_targets(std::string_view text) {
  std::vector<std::string> targets;
  constexpr std::string_view kMark = "](halvicor-";
  std::size_t pos = 0;
  while ((pos = text.find(kMark, pos)) != std::string_view::npos) {
    const std::size_t start = pos + 2;
    const std::size_t close = text.find(')', start);
    // A target with no ")" after it runs to the end of the text. Repeated targets are kept, one
    // for each appearance.
    targets.emplace_back(text.substr(start, close == std::string_view::npos ? std::string_view::npos : close - start));
    pos = start;
  }
  return targets;
}

Rewritten rewrite_markdown(std::string_view text, const PathIndex* path_index) {
  Rewritten r;
  r.text = rewrite_link_targets(rewrite_code_spans(text, path_index), path_index);
  // The hooks are read from the rewritten text, so they cover links made by both passes as well as
  // private links already in the input.
  r.hooks = private_link_targets(r.text);
  return r;
}

// Bars at both ends are stripped first, so "| a | b |" gives "a" and "b", while an empty cell in
// the middle, as in "a||b", is kept. The result has at least one cell, even for an empty line.
std::vector<std::string> split_table_row(std::string_view line) {
  std::string_view t = text::trim(line);
  while (!t.empty() && t.front() == '|') t.remove_prefix(1);
  while (!t.empty() && t.back() == '|') t.remove_suffix(1);
  std::vector<std::string> cells;
  std::size_t start = 0;
  while (true) {
    const std::size_t bar = t.find('|', start);
    cells.emplace_back(text::trim(t.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start)));
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  return cells;
}

std::vector<Block> split_blocks(std::string_view text) {
  std::vector<Block> blocks;
  const std::vector<std::string_view> lines = split_lines(text);
  std::string pending;
  std::size_t ordinal = 0;
  auto flush = [&] {
    // Returns without clearing, which lets blank lines before a code block or table lead the next
    // chunk. At the end of the text blank lines left over are dropped.
    if (text::is_blank(pending)) return;
    blocks.emplace_back(ChunkBlock{std::move(pending)});
    // A moved-from string has no specified content, so it is cleared before it is filled again.
    pending.clear();
  };
  std::size_t i = 0;
  while (i < lines.size()) {
    const std::string_view line = lines[i];
    const std::string_view lead = trim_lead(line);
    if (starts_with(lead, kFence) || starts_with(lead, kTildeFence)) {
      flush();
      const std::string_view fence = lead.substr(0, 3);
      std::string_view info = lead;
      while (starts_with(info, fence)) info.remove_prefix(3);
      info = text::trim(info);
      CodeBlockPart code;
      code.lang = std::string(info.substr(0, info.find_first_of(" \t")));
      code.ordinal = ordinal++;
      ++i;
      // Only a line starting with the same three marks ends the block, so "~~~" inside a "```"
      // block is content. A fence that is never closed takes all the remaining lines.
      while (i < lines.size() && !starts_with(trim_lead(lines[i]), fence)) {
        code.code += lines[i];
        code.code += '\n';
        ++i;
      }
      if (i < lines.size()) ++i;  // the closing line
      blocks.emplace_back(std::move(code));
      continue;
    }
    if (line.find('|') != std::string_view::npos && i + 1 < lines.size()) {
      std::vector<std::string> header = split_table_row(line);
      // A line with a bar opens a table only when a separator row follows; otherwise it falls
      // through to the pending text. The cell counts of the two rows are not compared.
      if (header.size() > 1 && is_separator_row(split_table_row(lines[i + 1]))) {
        flush();
        TableBlock table;
        table.header = std::move(header);
        table.ordinal = ordinal++;
        i += 2;
        // A blank line or a line without a bar ends the table and is left for the outer loop. Rows
        // may have more or fewer cells than the header.
        while (i < lines.size() && !text::is_blank(lines[i]) && lines[i].find('|') != std::string_view::npos) {
          table.rows.push_back(split_table_row(lines[i]));
          ++i;
        }
        blocks.emplace_back(std::move(table));
        continue;
      }
    }
    pending += line;
    pending += '\n';
    ++i;
  }
  flush();
  return blocks;
}

std::vector<ChunkPiece> split_chunk(std::string_view chunk) {
  auto holds_link = [](std::string_view s) {
    return s.find("](halvicor-file:") != std::string_view::npos || s.find("](halvicor-mem:") != std::string_view::npos;
  };
  std::vector<ChunkPiece> pieces;
  if (!holds_link(chunk)) {
    // Without a link the chunk is passed on whole and unchanged, with no test for blankness;
    // split_blocks does not produce blank chunks.
    pieces.push_back({false, std::string(chunk)});
    return pieces;
  }
  std::string collected;
  auto flush = [&] {
    if (!text::is_blank(collected)) pieces.push_back({false, collected});
    collected.clear();
  };
  std::vector<std::string_view> lines = split_lines(chunk);
  // A final "\n" makes split_lines give an extra empty line, which would come out as one line feed
  // too many.
  if (!lines.empty() && lines.back().empty() && !chunk.empty() && chunk.back() == '\n') lines.pop_back();
  for (std::string_view line : lines) {
    if (holds_link(line)) {
      flush();
      // A link line carries no line feed, while runs of ordinary lines end in one. Blank lines
      // between two link lines are dropped by flush.
      pieces.push_back({true, std::string(line)});
    } else {
      collected += line;
      collected += '\n';
    }
  }
  flush();
  return pieces;
}

std::vector<Segment> parse_inline_markdown(std::string_view t) {
  std::vector<Segment> out;
  std::string plain;
  auto close_text = [&] {
    if (!plain.empty()) out.push_back({SegmentKind::Text, std::move(plain), {}});
    plain.clear();
  };
  auto add = [&](SegmentKind kind, std::string_view body, std::string_view target = {}) {
    // Text gathered so far must go out first, or the segments would be out of order.
    close_text();
    out.push_back({kind, std::string(body), std::string(target)});
  };
  const std::size_t n = t.size();
  // Tries the span that opens at i; on a match adds it and gives the index
  // after its closing marker. An unmatched marker is plain text, and only
  // that one character is consumed, so the next one is read again (an
  // unmatched "**" must not let the single-character rules open an empty
  // span on its twin).
  auto span_at = [&](std::size_t i) -> std::optional<std::size_t> {
    const char c = t[i];
    if (c == '`') {
      const std::size_t end = t.find('`', i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      add(SegmentKind::Code, t.substr(i + 1, end - i - 1));
      return end + 1;
    }
    // Tested before the single-character rules, so "**a**" is read as one Strong segment and not
    // as emphasis.
    if ((c == '*' || c == '_') && i + 1 < n && t[i + 1] == c) {
      const char pair[2] = {c, c};
      const std::size_t end = t.find(std::string_view(pair, 2), i + 2);
      if (end == std::string_view::npos) return std::nullopt;
      add(SegmentKind::Strong, t.substr(i + 2, end - i - 2));
      return end + 2;
    }
    if (c == '[') {
      const std::size_t close = t.find(']', i + 1);
      // The "(" must follow the first "]" directly; "[a] (b)" stays plain text.
      if (close == std::string_view::npos || close + 1 >= n || t[close + 1] != '(') return std::nullopt;
      const std::size_t paren = t.find(')', close + 2);
      if (paren == std::string_view::npos) return std::nullopt;
      add(SegmentKind::Link, t.substr(i + 1, close - i - 1), t.substr(close + 2, paren - close - 2));
      return paren + 1;
    }
    if (c == '*') {
      const std::size_t end = t.find('*', i + 1);
      if (end == std::string_view::npos) return std::nullopt;
      add(SegmentKind::Emphasis, t.substr(i + 1, end - i - 1));
      return end + 1;
    }
    if (c == '_') {
      // Snake_case words keep their underscores.
      if (i > 0 && (is_word_byte(t[i - 1]) || t[i - 1] == '_')) return std::nullopt;
      const std::size_t end = t.find('_', i + 1);
      // Only the next underscore is tried as the closing one. It must enclose something and must
      // not run into a word, so "_a_" is emphasis while "_a_b" and "snake_case_name" stay plain.
      const bool closes = end != std::string_view::npos && end > i + 1 &&
                          (end + 1 >= n || !(is_word_byte(t[end + 1]) || t[end + 1] == '_'));
      if (!closes) return std::nullopt;
      add(SegmentKind::Emphasis, t.substr(i + 1, end - i - 1));
      return end + 1;
    }
    return std::nullopt;
  };
  std::size_t i = 0;
  while (i < n) {
    if (const auto next = span_at(i)) {
      // Every match returns an index beyond i, so the loop always advances.
      i = *next;
      continue;
    }
    plain += t[i];
    ++i;
  }
  close_text();
  return out;
}

std::string code_copy_text(std::string_view code) {
  while (!code.empty() && code.back() == '\n') code.remove_suffix(1);
  return std::string(code);
}

float estimate_cell_width(std::string_view cell) {
  std::size_t n = 0;
  std::size_t pos = 0;
  while (pos < cell.size()) {
    const char c = cell[pos];
    const std::size_t before = pos;
    const auto decoded = text::decode_char(cell.substr(pos));
    // Moving by at least one byte keeps the loop going even if the decoder reports a length of 0.
    pos += std::max<std::size_t>(1, decoded.length);
    // Markup characters are not counted, so "**ab**" counts as 2.
    if (pos - before == 1 && std::string_view("()*[]_`").find(c) != std::string_view::npos) continue;
    ++n;
  }
  if (n == 0) n = 1;
  // Ten counted characters give 90, five give 54 and are raised to 72, and 56 give 421.2 and are
  // cut to 420.
  return std::clamp(static_cast<float>(n) * 7.2f + 18.0f, 72.0f, 420.0f);
}

std::vector<float> table_column_widths(const std::vector<std::string>& header,
                                       const std::vector<std::vector<std::string>>& rows) {
  std::vector<float> widths;
  widths.reserve(header.size());
  for (const std::string& cell : header) widths.push_back(estimate_cell_width(cell));
  for (const auto& row : rows) {
    // The header fixes the number of columns: surplus cells in a row are ignored, and a short row
    // leaves the later widths as they are.
    for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c) {
      widths[c] = std::max(widths[c], estimate_cell_width(row[c]));
    }
  }
  return widths;
}

float table_width(const std::vector<float>& column_widths) {
  float sum = 0;
  for (float w : column_widths) sum += w;
  // Widths 90 and 72 give 174 with one gap. The test also keeps size() - 1 from wrapping round for
  // an empty table.
  if (column_widths.size() > 1) sum += 12.0f * static_cast<float>(column_widths.size() - 1);
  return sum;
}

TableLayout choose_table_layout(std::size_t columns, float width, float available) {
  // Comes first, so a table of five columns that is too wide scrolls and is not stacked. With 390
  // available, three columns of 400 in all scroll, while 395 is within the 8 of slack and gives a
  // grid.
  if (columns >= 3 && width > available + 8) return TableLayout::Scrolling;
  // Two columns in 200 leave 100 each and are stacked. The check for zero columns guards the
  // division.
  if (columns > 4 || (columns > 0 && available / static_cast<float>(columns) < 110)) return TableLayout::Stacked;
  return TableLayout::Grid;
}

bool external_link_allowed(std::string_view target) {
  for (char c : target) {
    // Where char is signed, bytes from 0x80 up are negative and would pass for control characters
    // without this cast.
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7F) return false;
  }
  for (std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
    if (text::starts_with_ignore_ascii_case(target, scheme) && target.size() > scheme.size()) return true;
  }
  return text::starts_with_ignore_ascii_case(target, "mailto:") && target.size() > 7;
}

// A "halvicor-mem:" target keeps its scheme and is shown whole.
std::string chip_hover_text(std::string_view target) {
  while (starts_with(target, kFileScheme)) target.remove_prefix(kFileScheme.size());
  return std::string(target);
}

}  // namespace vessarin::view_model
