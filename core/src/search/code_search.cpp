// CodeSearch: every call walks the scope, cuts source files into overlapping
// 40-line windows and ranks them against the query with the local hashed
// text embedding. No index on disk, no model call.
#include "search/code_search.hpp"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "brain/base/embedding.hpp"
#include "files/file_walk.hpp"
#include "search/grep_engine.hpp"
#include "search/search_common.hpp"
#include "search/search_tools.hpp"
#include "search/text_scan.hpp"
#include "tools/base/redaction.hpp"
#include "tools/base/tool_args.hpp"
#include "util/text.hpp"
#include "util/time.hpp"
#include "workspace/workspace_paths.hpp"

namespace vessarin::search {

namespace {

// The longest entry here has 7 characters ("graphql"), and searched_extension rejects longer
// extensions before it looks at the list. A longer entry would need that limit raised too.
constexpr std::string_view kCodeSearchExtensions[] = {
    "c",    "h",    "r",     "rs",    "py",    "js",    "ts",     "go",     "rb",   "kt",   "cc",   "hh",
    "cs",   "md",   "sh",    "ex",    "hs",    "ml",    "jl",     "tf",     "jsx",  "mjs",  "cjs",  "tsx",
    "kts",  "cpp",  "hpp",   "cxx",   "php",   "lua",   "zig",    "sql",    "zsh",  "ps1",  "yml",  "css",
    "vue",  "elm",  "exs",   "erl",   "mli",   "clj",   "nix",    "java",   "toml", "bash", "yaml", "json",
    "scss", "html", "cljs",  "dart",  "swift", "scala", "proto",  "svelte", "graphql"};

// Compares the lower-cased extension with the list by a linear search, so "Main.CPP" passes as
// "cpp".
bool searched_extension(std::string_view rel) {
  const std::string_view ext = file_extension(rel);
  if (ext.size() > 7) return false;
  const std::string lower = text::to_lower_ascii(ext);
  for (std::string_view e : kCodeSearchExtensions) {
    if (lower == e) return true;
  }
  return false;
}

// Zero bytes anywhere, or more than 8 control characters among the first
// 1024 bytes, mark a file that is not text.
bool looks_binary(std::string_view bytes) {
  if (std::memchr(bytes.data(), 0, bytes.size()) != nullptr) return true;
  int controls = 0;
  // Only the control-character count is bounded to the head; the zero-byte test above covers the
  // whole file. Tabs, newlines and carriage returns don't count, and exactly 8 other controls
  // still pass as text.
  const std::size_t head = std::min<std::size_t>(bytes.size(), 1024);
  for (std::size_t i = 0; i < head; ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if ((c < 0x20 || c == 0x7F) && c != '\t' && c != '\n' && c != '\r') ++controls;
  }
  return controls > 8;
}

// Refers to its chunk by index into the chunks vector, so sorting moves small pairs and leaves the
// window texts where they are.
struct Hit {
  float score = 0.0f;
  std::size_t chunk = 0;
};

// Joins the first two trimmed lines that are neither blank nor start with "#" or "//". A window of
// "// note", "int x;", "" and "return x;" gives "int x; · return x;". The "#" test also passes
// over preprocessor lines and Markdown headings.
std::string snippet_of(const CodeChunk& chunk) {
  std::vector<std::string_view> picked;
  std::size_t start = 0;
  const std::string_view t = chunk.text;
  std::string_view first_line;
  bool have_first = false;
  while (start <= t.size()) {
    const std::size_t nl = t.find('\n', start);
    const std::string_view line = t.substr(start, (nl == std::string_view::npos ? t.size() : nl) - start);
    const std::string_view trimmed = text::trim(line);
    if (!have_first) {
      first_line = trimmed;
      have_first = true;
    }
    const bool comment = trimmed.starts_with('#') || (trimmed.size() > 1 && trimmed.starts_with("//"));
    if (!trimmed.empty() && !comment) {
      picked.push_back(trimmed);
      if (picked.size() == 2) break;
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  std::string snippet;
  // With nothing but comments and blank lines in the window, its first line stands in.
  if (picked.empty()) {
    snippet.assign(first_line);
  } else {
    snippet.assign(picked[0]);
    if (picked.size() > 1) {
      snippet += " \u00b7 ";
      snippet.append(picked[1]);
    }
  }
  // The limit is counted in characters rather than bytes, and the ellipsis comes on top of the 160
  // kept.
  if (text::char_count(snippet) > 160) snippet = std::string(text::take_chars(snippet, 160)) + "\u2026";
  return tools::redact_secrets(snippet);
}

}  // namespace

// Splits the text into views first, then copies each window into its own string, so the chunks
// stay valid after the caller reuses the buffer behind `text`. With 100 lines the windows are
// 1-40, 33-72 and 65-100: neighbours share 8 lines, so code cut at one window's end is seen with
// more context in the next.
std::vector<CodeChunk> chunk_source_text(std::string_view rel, std::string_view text) {
  std::vector<CodeChunk> chunks;
  // Lines as the editor counts them: no extra empty line after a final "\n".
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, (nl == std::string_view::npos ? text.size() : nl) - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  if (lines.empty()) return chunks;
  std::size_t first = 0;
  while (true) {
    const std::size_t last = std::min(first + kChunkLines, lines.size());
    std::string joined;
    for (std::size_t i = first; i < last; ++i) {
      if (i > first) joined += '\n';
      joined.append(lines[i]);
    }
    // `first` is 0-based, hence the + 1; `last` is the 0-based exclusive end, which equals the
    // 1-based inclusive last line. A blank window is dropped without shifting the numbers of later
    // ones.
    if (!text::trim(joined).empty()) chunks.push_back({std::string(rel), std::move(joined), first + 1, last});
    if (last >= lines.size()) break;
    first += kChunkStride;
  }
  return chunks;
}

// Runs in stages: check arguments, walk, read and chunk, score, sort, format. Cancellation ends
// any stage that checks for it with an error, while a spent time budget ends in a success whose
// text carries a note.
ToolOutput code_search(const Json& args, const agent::RunContext& ctx, const Clock& clock) {
  const std::string query = tools::arg_string(args, "query");
  if (text::trim(query).empty()) return ToolOutput::error("CodeSearch: missing query");
  const std::string path_arg = tools::arg_string(args, "path");
  stdfs::path search_root = ctx.workspace_root;
  if (!path_arg.empty()) {
    auto resolved = workspace::resolve_workspace_path(ctx.workspace_root, path_arg);
    if (!resolved) return ToolOutput::error(resolved.error().message);
    search_root = *resolved;
  }
  const std::int64_t max_raw = tools::arg_i64(args, "max_results", 8);
  // Small and negative values become 1 before the cast, which would otherwise turn -1 into a huge
  // count; values above 25 become 25.
  const std::size_t max_results = max_raw < 2 ? 1 : static_cast<std::size_t>(std::min<std::int64_t>(max_raw, 25));
  const auto cancelled = [&] { return ctx.cancel.is_cancelled(); };
  if (cancelled()) return ToolOutput::error(std::string(kRunCancelledText));

  const std::int64_t started = clock.monotonic_ms();
  // The division drops the fraction: 19,999 ms gives 19 and is still within budget, 20,000 ms
  // gives 20 and is over.
  const auto over_budget = [&] { return (clock.monotonic_ms() - started) / 1000 > kCodeSearchBudgetSecs; };

  bool time_limited = false;
  std::size_t skipped_size = 0;
  std::vector<CodeChunk> chunks;
  const files::WalkResult walk = files::walk_search_files(ctx.workspace_root, search_root, kCodeSearchWalkCap);
  ReadBuffer buffer;
  for (std::size_t k = 0; k < walk.files.size(); ++k) {
    // The first check falls at k = 0, right after the walk, whose time already counts against the
    // budget. `k` also counts files that are then skipped.
    if (k % 16 == 0) {
      if (cancelled()) return ToolOutput::error(std::string(kRunCancelledText));
      if (over_budget()) {
        time_limited = true;
        break;
      }
    }
    const files::SearchFile& f = walk.files[k];
    if (!searched_extension(f.rel)) continue;
    struct stat st {};
    if (::stat(f.path.c_str(), &st) != 0) continue;
    // Tested after the extension, so the skipped count in the output covers only files that would
    // have been searched.
    if (static_cast<std::uint64_t>(st.st_size) > kCodeSearchMaxFileBytes) {
      ++skipped_size;
      continue;
    }
    std::size_t length = 0;
    if (!read_whole_file(f.path, buffer, length)) continue;
    // The buffer is reused and may be larger than this file, so only the first `length` bytes
    // belong to it.
    const std::string_view bytes(buffer.data(), length);
    if (looks_binary(bytes) || !valid_utf8_fast(bytes)) continue;
    bool full = false;
    for (CodeChunk& c : chunk_source_text(f.rel, bytes)) {
      chunks.push_back(std::move(c));
      // The cap can fall in the middle of a file; `full` carries the stop out to the file loop.
      if (chunks.size() >= kCodeSearchMaxChunks) {
        full = true;
        break;
      }
    }
    if (full) break;
  }
  // Catches a cancellation that came after the loop's last check, up to 16 files back.
  if (cancelled()) return ToolOutput::error(std::string(kRunCancelledText));

  if (chunks.empty()) {
    std::string out = "CodeSearch: no source chunks under " + (path_arg.empty() ? std::string(".") : path_arg) + ".";
    if (walk.capped) out += " [note: the file scan hit its cap before covering the whole tree \u2014 narrow with `path=`]";
    if (time_limited) out += " [note: search hit its time budget \u2014 narrow with `path=`]";
    return ToolOutput::success(std::move(out));
  }

  // Query and chunks must go through the same embedding function, or their dot products mean
  // nothing.
  const std::vector<float> q = brain::hashed_text_embedding(query);
  if (!time_limited && over_budget()) time_limited = true;
  std::vector<Hit> hits;
  hits.reserve(chunks.size());
  // If the budget ran out earlier, no chunk is scored and the reply is the no-match text with the
  // time note. If it runs out inside the loop, the chunks scored so far are still ranked.
  if (!time_limited) {
    for (std::size_t k = 0; k < chunks.size(); ++k) {
      if (k % 16 == 0) {
        if (cancelled()) return ToolOutput::error(std::string(kRunCancelledText));
        if (over_budget()) {
          time_limited = true;
          break;
        }
      }
      const std::vector<float> v = brain::hashed_text_embedding(chunks[k].text);
      hits.push_back({brain::dot_product(q, v), k});
    }
  }
  // Higher scores come first; ties go by path, then by first line, which differs between windows
  // of one file, so the order doesn't depend on the walk.
  std::stable_sort(hits.begin(), hits.end(), [&](const Hit& a, const Hit& b) {
    if (a.score > b.score) return true;
    if (b.score > a.score) return false;
    const CodeChunk& ca = chunks[a.chunk];
    const CodeChunk& cb = chunks[b.chunk];
    if (ca.rel != cb.rel) return ca.rel < cb.rel;
    return ca.first_line < cb.first_line;
  });
  std::vector<Hit> shown;
  for (const Hit& h : hits) {
    // The negated test drops zero and negative scores and also NaN, which `h.score <= 0.0f` would
    // let through.
    if (!(h.score > 0.0f)) continue;
    shown.push_back(h);
    if (shown.size() >= max_results) break;
  }
  if (shown.empty()) {
    std::string out = "CodeSearch: no semantic matches for \"" + query + "\". Try Grep/Symbols for an exact identifier.";
    if (walk.capped) out += " [scan capped \u2014 narrow with `path=`]";
    if (time_limited) out += " [note: search hit its time budget \u2014 results are partial; narrow with `path=`]";
    return ToolOutput::success(std::move(out));
  }
  std::string out = "CodeSearch \u2014 " + std::to_string(shown.size()) + " hit(s) for \"" + query +
                    "\" (semantic; use Grep for exact identifiers):\n";
  for (const Hit& h : shown) {
    const CodeChunk& c = chunks[h.chunk];
    char score[32];
    std::snprintf(score, sizeof score, "%.3f", static_cast<double>(h.score));
    out += c.rel + ":" + std::to_string(c.first_line) + ": (" + score + ") ";
    // A one-line window gets no range. Otherwise a row reads like "src/a.cpp:33: (0.412) L33-72 "
    // followed by the snippet.
    if (c.first_line < c.last_line) {
      out += "L" + std::to_string(c.first_line) + "-" + std::to_string(c.last_line) + " ";
    }
    out += snippet_of(c);
    out += '\n';
  }
  // One blank line parts the rows from the notes: the cap note brings its own, so the other branch
  // adds it only when another note follows.
  if (walk.capped) {
    out += "\n[note: file scan hit its cap \u2014 narrow with `path=`]\n";
  } else if (skipped_size > 0 || time_limited) {
    out += '\n';
  }
  if (skipped_size > 0) out += "[note: skipped " + std::to_string(skipped_size) + " file(s) over 512 KiB]\n";
  if (time_limited) out += "[note: search hit its time budget \u2014 results are partial; narrow with `path=`]\n";
  return ToolOutput::success(std::move(out));
}

// Binds the system clock; the budget logic stays in code_search, where another Clock can drive it.
ToolOutput code_search_tool(const Json& args, const agent::RunContext& ctx) {
  return code_search(args, ctx, system_clock());
}

}  // namespace vessarin::search
