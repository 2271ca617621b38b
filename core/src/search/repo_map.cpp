// RepoMap: the source files of a scope that have declaration lines, ranked by
// a short PageRank over "file A mentions a name only file B declares".
#include <nlohmann/json.hpp>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "files/confined_io.hpp"
#include "search/repo_index.hpp"
#include "search/repo_map_rank.hpp"
#include "search/search_common.hpp"
#include "search/search_tools.hpp"
#include "tools/base/redaction.hpp"
#include "tools/base/tool_args.hpp"
#include "util/text.hpp"
#include "workspace/workspace_paths.hpp"

namespace vessarin::search {

namespace {

// Words that declaration lines use as syntax. If they counted as names, a keyword found in the
// declarations of just one file would draw links from the other files that contain it.
constexpr std::string_view kRepoMapStopWords[] = {
    "pub",     "async",    "unsafe",    "extern",  "default",  "fn",       "struct",  "enum",
    "trait",   "impl",     "mod",       "const",   "static",   "type",     "union",   "class",
    "def",     "function", "interface", "namespace", "module", "record",   "fun",     "template",
    "typedef", "abstract", "final",     "sealed",  "private",  "protected", "public", "declare",
    "export",  "for",      "crate",     "super",   "self",     "mut",      "ref",     "where",
    "let",     "var",      "val",       "override", "virtual", "inline",   "constexpr", "macro_rules"};

// The equal length turns the prefix test into a full comparison, so "Type" is a stop word and
// "TypeId" is not.
bool is_stop_word(std::string_view id) {
  for (std::string_view w : kRepoMapStopWords) {
    if (w.size() == id.size() && text::starts_with_ignore_ascii_case(id, w)) return true;
  }
  return false;
}

bool id_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool id_char(char c) { return id_start(c) || (c >= '0' && c <= '9'); }

constexpr std::string_view kTruncationNote =
    "\n\u2026(truncated \u2014 narrow with `path`, or raise `max_files`/`max_chars`.)";

// Calls f with views into text, in order and with repeats; they are valid only as long as the text
// behind them.
template <typename F>
void for_each_identifier(std::string_view text, F&& f) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const char c = text[i];
    if (id_start(c)) {
      const std::size_t s = i;
      while (i < n && id_char(text[i])) ++i;
      f(text.substr(s, i - s));
    } else if (c >= '0' && c <= '9') {
      // A digit cannot start a run; a run of digits followed by letters
      // yields only the letters' run.
      while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
    } else {
      ++i;
    }
  }
}

}  // namespace

std::vector<std::string> extract_identifiers(std::string_view text) {
  std::vector<std::string> out;
  for_each_identifier(text, [&](std::string_view id) { out.emplace_back(id); });
  return out;
}

// Needs one text for each entry of symbols. The maps below hold views into symbols, so those
// strings must stay unchanged during the call.
std::vector<float> repo_map_scores(const std::vector<std::vector<std::string>>& symbols,
                                   const std::vector<std::string_view>& texts) {
  const std::size_t n = symbols.size();
  // Definition lists, then the names declared by exactly one file.
  std::unordered_map<std::string_view, std::vector<std::uint32_t>> defs;
  for (std::size_t j = 0; j < n; ++j) {
    for (const std::string& line : symbols[j]) {
      for_each_identifier(line, [&](std::string_view id) {
        if (id.size() < 3 || is_stop_word(id)) return;
        auto& list = defs[id];
        // Files are visited in rising order, so looking at the last entry is enough to keep a file
        // from being listed twice under one name.
        if (list.empty() || list.back() != j) list.push_back(static_cast<std::uint32_t>(j));
      });
    }
  }
  // A name declared in two or more files, such as a common "new", could mean any of them and
  // creates no link.
  std::unordered_map<std::string_view, std::uint32_t> unique;
  unique.reserve(defs.size());
  for (const auto& [id, list] : defs) {
    if (list.size() == 1) unique.emplace(id, list.front());
  }
  std::vector<std::vector<std::uint32_t>> out_edges(n);
  // One marker array serves all files. After each file only the marks it set are cleared, which
  // avoids a full reset of n entries every time.
  std::vector<char> seen(n, 0);
  for (std::size_t o = 0; o < n; ++o) {
    auto& edges = out_edges[o];
    for_each_identifier(texts[o], [&](std::string_view id) {
      auto it = unique.find(id);
      if (it == unique.end() || it->second == o || seen[it->second]) return;
      seen[it->second] = 1;
      edges.push_back(it->second);
    });
    for (auto t : edges) seen[t] = 0;
  }
  std::vector<float> score(n, n ? 1.0f / static_cast<float>(n) : 0.0f);
  const float d = 0.85f;
  const float one_minus_d = 1.0f - d;
  const float nf = static_cast<float>(n);
  for (int iter = 0; iter < 12; ++iter) {
    float dangling = 0.0f;
    for (std::size_t i = 0; i < n; ++i) {
      if (out_edges[i].empty()) dangling += score[i];
    }
    // Files without links hand their score out evenly, which keeps the total near 1. With two
    // files where only the first links to the second, both start at 0.5: the base is 0.85 * 0.5 /
    // 2 + 0.15 / 2 = 0.2875, and the second adds 0.425 to reach 0.7125.
    std::vector<float> next(n, (d * dangling) / nf + one_minus_d / nf);
    for (std::size_t l = 0; l < n; ++l) {
      const auto& edges = out_edges[l];
      if (edges.empty()) continue;
      const float share = (score[l] * d) / static_cast<float>(edges.size());
      for (auto q : edges) next[q] += share;
    }
    score = std::move(next);
  }
  return score;
}

// Resolves the scope, loads its index, scores the files that have declarations and prints them in
// rank order until a limit is met. Only a path that cannot be resolved gives an error; an empty
// result is a success with a hint.
ToolOutput repo_map_tool(const Json& args, const agent::RunContext& ctx) {
  const std::string path_arg = tools::arg_string(args, "path");
  const stdfs::path root = workspace::canonical_root_or_normal(ctx.workspace_root);
  stdfs::path scope = root;
  if (!path_arg.empty()) {
    auto resolved = workspace::resolve_workspace_path(ctx.workspace_root, path_arg);
    if (!resolved) return ToolOutput::error(resolved.error().message);
    scope = *resolved;
  }
  const std::int64_t max_files_raw = tools::arg_i64(args, "max_files", 60);
  // Clamped to 1..400 before use, so 0 or a negative value gives 1 and never becomes a huge
  // unsigned number.
  const std::size_t max_files =
      max_files_raw < 2 ? 1 : static_cast<std::size_t>(std::min<std::int64_t>(max_files_raw, 400));
  const std::int64_t max_chars_raw = tools::arg_i64(args, "max_chars", 12000);
  const std::size_t max_chars =
      max_chars_raw < 501 ? 500 : static_cast<std::size_t>(std::min<std::int64_t>(max_chars_raw, 100000));

  RepoIndex index = load_repo_index(scope, root);
  // These pointers refer into index.files, so index must not be changed or moved from while they
  // are in use.
  std::vector<const RepoIndexFile*> ranked;
  for (const RepoIndexFile& f : index.files) {
    if (!f.symbols.empty()) ranked.push_back(&f);
  }
  const std::size_t n = ranked.size();
  if (n == 0) {
    std::string out = "RepoMap: no recognizable source symbols found. Try a different `path`, or use Glob/Grep.";
    if (index.walk_capped) out += kWalkCapNote;
    return ToolOutput::success(std::move(out));
  }

  std::vector<std::string> contents(n);
  std::vector<std::string_view> texts(n);
  std::vector<std::vector<std::string>> symbols(n);
  // contents has its full size beforehand, so the views in texts stay valid. A file that cannot be
  // resolved or read keeps an empty text: it links to nothing, but can still be linked to and is
  // still listed.
  for (std::size_t i = 0; i < n; ++i) {
    symbols[i] = ranked[i]->symbols;
    auto resolved = workspace::resolve_workspace_path(root, ranked[i]->rel);
    if (resolved) {
      if (auto t = files::read_text_no_links(*resolved)) contents[i] = std::move(*t);
    }
    texts[i] = contents[i];
  }
  const std::vector<float> scores = repo_map_scores(symbols, texts);

  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  // Equal scores fall back to the larger number of declarations, then to the path, so the same
  // index and contents give the same order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (scores[a] != scores[b]) return scores[a] > scores[b];
    if (symbols[a].size() != symbols[b].size()) return symbols[a].size() > symbols[b].size();
    return ranked[a]->rel < ranked[b]->rel;
  });

  std::string out = "Repo map \u2014 " + std::to_string(n) + " source file(s) with symbols (ranked by reference graph):\n";
  bool truncated = false;
  const std::size_t shown = std::min(max_files, n);
  for (std::size_t k = 0; k < shown; ++k) {
    const RepoIndexFile& f = *ranked[order[k]];
    std::string block = "\n" + f.rel + "\n";
    // Up to 15 declarations are printed for a file, though the ranking used all that the index
    // holds.
    for (std::size_t s = 0; s < f.symbols.size() && s < 15; ++s) block += "  " + f.symbols[s] + "\n";
    // Blocks go in whole or not at all. The first that does not fit ends the list, even if a later
    // one would be short enough; sizes are bytes and include the heading.
    if (out.size() + block.size() > max_chars) {
      truncated = true;
      break;
    }
    out += block;
  }
  if (truncated || max_files < n) out += kTruncationNote;
  // Declaration lines are copied from source files and may hold literal values, so redaction runs
  // over the finished text.
  return ToolOutput::success(tools::redact_secrets(out));
}

}  // namespace vessarin::search
