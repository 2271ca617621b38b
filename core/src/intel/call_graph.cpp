/*
 * Answers which functions call a symbol, or which calls a function makes, for the Rust files of
 * one folder. call_graph_tool settles the symbol and the folder, walk_call_graph_files reads the
 * sources, SyntaxTreeCache parses them, and collect_call_edges runs one query over the trees to
 * make the rows that the tool prints. An entry's text and tree must stay in step, because the byte
 * offsets in a tree mean something only against the text it was parsed from. Matching goes by bare
 * name, without types or modules, so same-named functions are not told apart.
 */
#include "intel/call_graph.hpp"

#include <algorithm>
#include <atomic>
#include <thread>
#include <system_error>
#include <unordered_set>

#include "intel/positions.hpp"
#include "platform/tree_walk.hpp"
#include "tools/base/redaction.hpp"
#include "tools/base/tool_args.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "workspace/workspace_paths.hpp"

namespace vessarin::intel {

using tools::ToolOutput;

namespace {

// Plain calls, method calls, path calls and macro invocations; each match
// captures the called name.
constexpr std::string_view kCalleeQuery = R"(
(call_expression function: (identifier) @callee)
(call_expression function: (field_expression field: (field_identifier) @callee))
(call_expression function: (scoped_identifier name: (identifier) @callee))
(macro_invocation macro: (identifier) @callee)
)";

// Compiles the query on the first call and keeps the outcome, a failure included, for the life of
// the process. After a failure it returns nullptr, which collect_call_edges turns into an empty
// result.
const code::SyntaxQuery* callee_query() {
  static const std::optional<code::SyntaxQuery> query = []() -> std::optional<code::SyntaxQuery> {
    auto compiled = code::SyntaxQuery::compile(code::Grammar::Rust, kCalleeQuery);
    if (!compiled) return std::nullopt;
    return std::move(*compiled);
  }();
  return query ? &*query : nullptr;
}

// UTF-8 bytes after the first of a character have the form 10xxxxxx, so a cut just before such a
// byte would split the character.
bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Row and column are 0-based and the column counts bytes: offset 3 in "a\nbc" has one newline
// before it, at 1, so it gives row 1, column 3 - 1 - 1 = 1.
code::TextPoint point_at(std::string_view text, std::size_t offset) {
  std::string_view head = text.substr(0, offset);
  code::TextPoint p;
  p.row = static_cast<std::uint32_t>(std::count(head.begin(), head.end(), '\n'));
  std::size_t last = head.rfind('\n');
  p.column = static_cast<std::uint32_t>(last == std::string_view::npos ? offset : offset - last - 1);
  return p;
}

// Names are compared whole, so "target" is left out while "target.rs" stays. The empty test comes
// first because name[0] is read next.
bool skipped_name(std::string_view name) {
  return name.empty() || name[0] == '.' || name == "dist" || name == "build" || name == "target" ||
         name == "node_modules";
}

// The line of `row` in `text`, found from a table of line starts built on
// first use.
class LineTable {
 public:
  // Holds only a view, so the text must outlive the table.
  explicit LineTable(std::string_view text) : text_(text) {}
  std::string_view line(std::uint32_t row) {
    // Start 0 is stored even for an empty text, so an empty table can only mean that it is not
    // built yet.
    if (starts_.empty()) {
      starts_.push_back(0);
      for (std::size_t i = 0; i < text_.size(); ++i) {
        if (text_[i] == '\n') starts_.push_back(i + 1);
      }
    }
    if (row >= starts_.size()) return {};
    std::size_t begin = starts_[row];
    // Stepping back one from the next start drops the "\n": "ab\ncd" has starts 0 and 3, so row 0
    // is the bytes from 0 up to 2. The last row has no next start and runs to the end of the text.
    std::size_t end = row + 1 < starts_.size() ? starts_[row + 1] - 1 : text_.size();
    std::string_view out = text_.substr(begin, end - begin);
    if (!out.empty() && out.back() == '\r') out.remove_suffix(1);
    return out;
  }

 private:
  std::string_view text_;
  std::vector<std::size_t> starts_;
};

// The standard library has no hash for tuples, so the three field hashes are mixed here. A
// collision costs time only, since the set still compares the tuples themselves.
struct SeenKeyHash {
  std::size_t operator()(const std::tuple<std::string, std::uint32_t, std::string>& k) const {
    std::size_t h = std::hash<std::string>()(std::get<0>(k));
    h ^= std::hash<std::uint32_t>()(std::get<1>(k)) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    h ^= std::hash<std::string>()(std::get<2>(k)) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    return h;
  }
};

}  // namespace

// ---- SyntaxTreeCache ----------------------------------------------------------

SyntaxTreeCache::SyntaxTreeCache(code::Parser parser) : parser_(std::move(parser)) {}

// The pointer leads into the entries vector, so storing another new key can invalidate it.
const SyntaxTreeCache::Entry* SyntaxTreeCache::find(std::string_view key) const {
  auto it = index_.find(slash_path(key));
  return it == index_.end() ? nullptr : &entries_[it->second];
}

code::TextEdit text_edit_between(std::string_view old_text, std::string_view new_text) {
  std::size_t limit = std::min(old_text.size(), new_text.size());
  std::size_t prefix = 0;
  while (prefix < limit && old_text[prefix] == new_text[prefix]) ++prefix;
  // Bytes can agree inside a character that differs: "é" (C3 A9) and "è" (C3 A8) share C3.
  // Stepping back to the lead byte keeps the edit from starting mid-character.
  while (prefix > 0 && ((prefix < old_text.size() && is_continuation(old_text[prefix])) ||
                        (prefix < new_text.size() && is_continuation(new_text[prefix])))) {
    --prefix;
  }
  // The suffix may use only what the prefix left over. For "aa" to "aaa" the prefix is 2 and rest
  // is 0, giving an insertion at 2 with old end 2 and new end 3; without this bound the suffix
  // would overlap the prefix and put the old end before the start.
  std::size_t rest = std::min(old_text.size(), new_text.size()) - prefix;
  std::size_t suffix = 0;
  while (suffix < rest && old_text[old_text.size() - 1 - suffix] == new_text[new_text.size() - 1 - suffix]) ++suffix;
  while (suffix > 0 && is_continuation(old_text[old_text.size() - suffix])) --suffix;

  code::TextEdit edit;
  edit.start_byte = static_cast<std::uint32_t>(prefix);
  edit.old_end_byte = static_cast<std::uint32_t>(old_text.size() - suffix);
  edit.new_end_byte = static_cast<std::uint32_t>(new_text.size() - suffix);
  edit.start_point = point_at(old_text, prefix);
  // Each end point is measured in its own text, since the inserted or removed part can change the
  // number of lines.
  edit.old_end_point = point_at(old_text, edit.old_end_byte);
  edit.new_end_point = point_at(new_text, edit.new_end_byte);
  return edit;
}

void SyntaxTreeCache::update(std::string_view key_text, std::string text) {
  std::string key = slash_path(key_text);
  auto it = index_.find(key);
  if (it == index_.end()) {
    Entry entry{key, std::move(text), std::nullopt};
    // A text over the limit is still stored, without a tree, so its key counts as known and
    // collect_call_edges passes over it.
    if (entry.text.size() <= kCallGraphMaxFileBytes) {
      auto tree = parser_.parse(entry.text);
      if (tree) entry.tree.emplace(std::move(*tree));
    }
    index_.emplace(key, entries_.size());
    entries_.push_back(std::move(entry));
    return;
  }
  Entry& entry = entries_[it->second];
  if (entry.text == text) return;
  if (text.size() > kCallGraphMaxFileBytes) {
    entry.text = std::move(text);
    entry.tree.reset();
    return;
  }
  std::optional<code::SyntaxTree> tree;
  if (entry.tree) {
    // The old tree must be told of the edit before it is handed to the parser, which reuses its
    // unchanged parts. From here on it no longer fits entry.text, so it is replaced below even
    // when the parse fails and leaves no tree.
    entry.tree->apply_edit(text_edit_between(entry.text, text));
    auto parsed = parser_.parse(text, &*entry.tree);
    if (parsed) tree.emplace(std::move(*parsed));
  } else {
    auto parsed = parser_.parse(text);
    if (parsed) tree.emplace(std::move(*parsed));
  }
  entry.text = std::move(text);
  entry.tree = std::move(tree);
}

void SyntaxTreeCache::update_all(std::vector<std::pair<std::string, std::string>> texts, std::size_t threads) {
  // New keys (first occurrence only) are parsed ahead in parallel; the rest
  // go through `update` in order, so the outcome equals one update per text.
  std::vector<std::optional<code::SyntaxTree>> parsed(texts.size());
  // Indices into texts of the entries worth parsing ahead.
  std::vector<std::size_t> fresh;
  {
    std::unordered_map<std::string, bool> seen;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      texts[i].first = slash_path(texts[i].first);
      // A repeated key is left to update, which must see the earlier text first. The first
      // occurrence claims the key even when its text turns out too large to parse.
      if (index_.count(texts[i].first) > 0 || !seen.emplace(texts[i].first, true).second) continue;
      if (texts[i].second.size() <= kCallGraphMaxFileBytes) fresh.push_back(i);
    }
  }
  // Workers draw the next position in fresh from this counter, so no text is parsed twice here.
  // Each writes only its own slot of parsed, which is sized beforehand, so the slots need no lock.
  std::atomic<std::size_t> next{0};
  auto work = [&](code::Parser* parser) {
    for (std::size_t k = next++; k < fresh.size(); k = next++) {
      auto tree = parser->parse(texts[fresh[k]].second);
      if (tree) parsed[fresh[k]].emplace(std::move(*tree));
    }
  };
  // The calling thread works too, so it is taken off the count: 4 threads and 10 new texts give 3
  // helpers, a single new text gives none.
  std::size_t helpers = std::min(threads, fresh.size()) > 1 ? std::min(threads, fresh.size()) - 1 : 0;
  // All parsers are created before a thread starts, because the threads hold pointers into this
  // vector and growth would move its elements. If one cannot be created, the work goes on with
  // fewer helpers.
  std::vector<code::Parser> parsers;
  for (std::size_t h = 0; h < helpers; ++h) {
    auto parser = code::Parser::create(code::Grammar::Rust);
    if (!parser) break;
    parsers.push_back(std::move(*parser));
  }
  {
    // Leaving this scope joins the threads, so the loop below reads parsed only after all writes
    // are done.
    std::vector<std::jthread> pool;
    for (code::Parser& parser : parsers) pool.emplace_back(work, &parser);
    work(&parser_);
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    auto& [key, text] = texts[i];
    // Entries are stored in input order whatever order the parses finished in. A text whose early
    // parse failed goes to update, which tries it again.
    if (parsed[i] && index_.count(key) == 0) {
      index_.emplace(key, entries_.size());
      entries_.push_back(Entry{key, std::move(text), std::move(parsed[i])});
    } else {
      update(key, std::move(text));
    }
  }
}

// ---- Walk and edges -------------------------------------------------------------

std::vector<CallGraphSource> walk_call_graph_files(const stdfs::path& base, std::size_t cap) {
  std::vector<CallGraphSource> out;
  // The cap is tested only after a file is added, so a cap of zero has to be caught here.
  if (cap == 0) return out;
  // Each folder's entries by name, a subfolder walked where it sorts; names
  // starting with "." and the build folders are left out. Links are never
  // followed: a link to a folder could lead out of the workspace or back into
  // the walk, and a link to a file out of it.
  platform::TreeWalkOptions options;
  options.order = platform::TreeOrder::SortedByName;
  options.enter_folder = [](std::string_view name) { return !skipped_name(name); };
  options.keep_file = [](std::string_view name) { return !skipped_name(name) && name.ends_with(".rs"); };
  std::string full = base.native();
  if (!full.empty() && full.back() != '/') full += '/';
  const std::size_t lead = full.size();
  platform::walk_tree(base.native(), options, [&](std::string_view rel) {
    // One buffer serves the whole walk: it is cut back to the base and its slash before each
    // relative path is appended.
    full.resize(lead);
    full.append(rel);
    std::error_code sec;
    const std::uintmax_t size = stdfs::file_size(full, sec);
    if (sec || size > kCallGraphMaxFileBytes) return true;
    auto bytes = fs::read_file(full);
    // The size is tested again on the bytes read, as the file can grow between the two calls.
    // Returning true skips the file and lets the walk go on.
    if (!bytes || bytes->size() > kCallGraphMaxFileBytes || !text::is_valid_utf8(*bytes)) return true;
    out.push_back(CallGraphSource{std::string(rel), std::move(*bytes)});
    return out.size() < cap;
  });
  return out;
}

std::vector<CallEdgeRow> collect_call_edges(const SyntaxTreeCache& cache, std::string_view symbol,
                                            CallDirection direction, std::size_t limit) {
  std::vector<CallEdgeRow> rows;
  const code::SyntaxQuery* query = callee_query();
  if (query == nullptr || limit == 0) return rows;
  std::unordered_set<std::tuple<std::string, std::uint32_t, std::string>, SeenKeyHash> seen;
  for (const SyntaxTreeCache::Entry& entry : cache.entries()) {
    if (!entry.tree || rows.size() >= limit) continue;
    const std::string_view source = entry.text;
    LineTable lines(source);
    query->for_each_capture(*entry.tree, [&](std::string_view, const code::SyntaxNode& node) {
      std::string_view called = node.text(source);
      if (called.empty() || !text::is_valid_utf8(called)) return true;
      if (direction == CallDirection::Callers && called != symbol) return true;
      code::SyntaxNode scope = node.parent();
      // The climb stops at the nearest function or closure. A call in a closure inside `outer`
      // therefore belongs to "<closure>" and is not listed among the callees of `outer`.
      while (!scope.is_null() && scope.kind() != "function_item" && scope.kind() != "closure_expression") {
        scope = scope.parent();
      }
      if (scope.is_null()) return true;  // outside any function (a static initialiser, say)
      std::string_view enclosing = "<closure>";
      if (scope.kind() == "function_item") {
        code::SyntaxNode name = scope.child_by_field("name");
        if (!name.is_null()) enclosing = name.text(source);
      }
      if (direction == CallDirection::Callees && enclosing != symbol) return true;
      code::TextPoint start = node.start_point();
      CallEdgeRow row;
      row.path = entry.key;
      row.line = start.row + 1;
      row.column = start.column + 1;
      row.name = std::string(direction == CallDirection::Callers ? enclosing : called);
      // The column is not in the key, so `foo(foo(1))` on one line of a function gives one row,
      // while calls on separate lines give a row each.
      auto key = std::make_tuple(row.path, row.line, row.name);
      if (!seen.insert(std::move(key)).second) return true;
      row.snippet = std::string(text::take_chars(text::trim(lines.line(start.row)), 120));
      row.symbol = std::string(symbol);
      rows.push_back(std::move(row));
      return rows.size() < limit;
    });
  }
  return rows;
}

// ---- Tool body ------------------------------------------------------------------

ToolOutput call_graph_tool(const Json& args, const stdfs::path& workspace_root, CallDirection direction) {
  const std::string_view tool = direction == CallDirection::Callers ? "Callers" : "Callees";
  const stdfs::path root = workspace::canonical_root_or_normal(workspace_root);
  std::string symbol(text::trim(tools::arg_string(args, "symbol")));
  const std::string path(text::trim(tools::arg_string(args, "path")));
  const std::int64_t line = tools::arg_i64(args, "line", 0);
  const std::int64_t column = tools::arg_i64(args, "column", 0);
  const std::int64_t max_arg = tools::arg_i64(args, "max", 40);
  // Out-of-range requests are pulled in rather than refused: 0 becomes 1 and 500 becomes 80.
  const std::size_t max = static_cast<std::size_t>(std::clamp<std::int64_t>(max_arg, 1, kCallGraphMaxRows));

  // A position is used only when no symbol was given; if nothing is found there, symbol stays
  // empty and the error below answers.
  if (symbol.empty() && line >= 1 && column >= 1 && !path.empty()) {
    auto inferred = identifier_at_position(root, path, line, column);
    if (inferred) symbol = std::move(*inferred);
  }
  if (symbol.empty()) {
    return ToolOutput::error("Callers/Callees need `symbol`, or `path`+`line`+`column` so the identifier can be inferred.");
  }

  stdfs::path base = root;
  if (!path.empty()) {
    auto resolved = workspace::resolve_workspace_path(root, path);
    if (!resolved) return ToolOutput::error(resolved.error().message);
    std::error_code ec;
    // For a file the folder around it is walked, so callers in neighbouring files are found too.
    if (stdfs::is_regular_file(*resolved, ec)) {
      base = resolved->has_parent_path() ? resolved->parent_path() : root;
    } else {
      base = *resolved;
    }
  }

  auto parser = code::Parser::create(code::Grammar::Rust);
  if (!parser) return ToolOutput::success("Callers/Callees unavailable — tree-sitter Rust grammar failed to load.");
  SyntaxTreeCache cache(std::move(*parser));
  std::vector<std::pair<std::string, std::string>> texts;
  for (CallGraphSource& source : walk_call_graph_files(base)) texts.emplace_back(std::move(source.key), std::move(source.text));
  // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into 1.
  cache.update_all(std::move(texts), std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4));

  // One row more than asked for shows that there are more: a max of 40 collects up to 41, and the
  // 41st is cut off again. The total never passes kCallGraphMaxRows.
  const std::size_t collect_limit = std::min<std::size_t>(max, kCallGraphMaxRows - 1) + 1;
  std::vector<CallEdgeRow> rows = collect_call_edges(cache, symbol, direction, collect_limit);
  const bool truncated = rows.size() > max;
  if (truncated) rows.resize(max);

  std::string answer;
  if (rows.empty()) {
    answer = std::string(tool) + " of `" + symbol +
             "` — no tree-sitter call edges found. This is a parse-tree call graph (not identifier-level References "
             "/ ChangeImpact).";
  } else {
    answer = std::string(tool) + " of `" + symbol + "` — " + std::to_string(rows.size()) + " " +
             (direction == CallDirection::Callers ? "functions that call" : "calls inside") + " `" + symbol +
             "` (tree-sitter call edges; not dumped as a graph):\n";
    for (const CallEdgeRow& row : rows) {
      answer += row.path + ":" + std::to_string(row.line) + ":" + std::to_string(row.column) + "  " + row.name + "  " +
                row.snippet + "\n";
    }
    if (truncated) answer += "…(truncated — raise `max` or narrow with `path`.)\n";
  }
  // Snippets quote source lines, so the redaction runs over the finished answer.
  return ToolOutput::success(tools::redact_secrets(answer));
}

}  // namespace vessarin::intel
