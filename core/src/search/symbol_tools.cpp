// Symbols, ReadSymbol and EditSymbol: named Rust items found line by line
// and delimited by their braces, without reading whole files into the answer.
#include <nlohmann/json.hpp>

#include <algorithm>

#include "files/checkpoints.hpp"
#include "files/confined_io.hpp"
#include "files/edit_engine.hpp"
#include "files/file_walk.hpp"
#include "search/grep_engine.hpp"
#include "search/search_common.hpp"
#include "search/search_tools.hpp"
#include "search/symbol_extraction.hpp"
#include "search/text_scan.hpp"
#include "tools/base/redaction.hpp"
#include "tools/base/tool_args.hpp"
#include "util/text.hpp"
#include "workspace/workspace_paths.hpp"

namespace vessarin::search {

namespace {

// Handed to the workspace walk as its file cap. When the walk reports that it was capped, only
// Symbols passes that on to the reader, as a note at the end of its answer.
constexpr std::size_t kSymbolWalkCap = 20000;
constexpr std::size_t kReadSymbolMaxLines = 400;
constexpr std::size_t kReadSymbolMaxDefinitions = 8;

struct RustFile {
  std::string rel;
  stdfs::path path;
  std::string text;
};

// The ".rs" files of the workspace that pass the optional glob, read as
// UTF-8, in walk order; `visit` returns false to stop.
template <typename Visit>
bool for_each_rust_file(const agent::RunContext& ctx, std::string_view path_glob, Visit&& visit) {
  std::string glob_text(text::trim(path_glob));
  std::replace(glob_text.begin(), glob_text.end(), '\\', '/');
  std::optional<files::GlobMatcher> glob;
  if (!glob_text.empty()) glob.emplace(glob_text);
  const bool on_whole_path = glob_text.find('/') != std::string::npos;
  const files::WalkResult walk = files::walk_search_files(ctx.workspace_root, ctx.workspace_root, kSymbolWalkCap);
  // One buffer serves all files, so the text handed to `visit` is a view that holds only until the
  // next read. Visitors must copy whatever they keep, which is why the hit and definition records
  // own their strings.
  ReadBuffer buffer;
  for (const files::SearchFile& f : walk.files) {
    if (!f.rel.ends_with(".rs")) continue;
    if (glob) {
      const std::size_t slash = f.rel.rfind('/');
      const std::string_view name = slash == std::string::npos ? std::string_view(f.rel)
                                                               : std::string_view(f.rel).substr(slash + 1);
      if (!glob->matches(on_whole_path ? std::string_view(f.rel) : name)) continue;
    }
    std::size_t length = 0;
    // Files that can't be read or aren't valid UTF-8 are passed over without a message; they
    // simply contribute no symbols.
    if (!read_whole_file(f.path, buffer, length)) continue;
    const std::string_view bytes(buffer.data(), length);
    if (!valid_utf8_fast(bytes)) continue;
    if (!visit(f, bytes)) break;
  }
  // Reports the cap of the walk itself, not whether `visit` ended the loop early.
  return walk.capped;
}

struct SymbolHit {
  std::string path;
  std::string signature;
  std::size_t line = 0;
  // Sort key for a match: 0 when the whole name equals the query, 1 when the name starts with it,
  // 2 when it occurs further in.
  int rank = 2;
};

// One found item. `start` and `end` are 0-based inclusive line indices, so messages add 1 to them.
// `excerpt` is filled by ReadSymbol and left empty by EditSymbol.
struct SymbolDefinition {
  std::string rel;
  stdfs::path path;
  std::size_t start = 0;
  std::size_t end = 0;
  std::string excerpt;
};

}  // namespace

// Collects every match before sorting and cutting, so the best ranks survive the limit and the "+N
// more" count covers all hits in the files walked. Matching ignores ASCII case only.
ToolOutput symbols_tool(const Json& args, const agent::RunContext& ctx) {
  const std::string name(text::trim(tools::arg_string(args, "name")));
  if (name.empty()) return ToolOutput::error("Symbols: missing required `name` query");
  const std::string query = text::to_lower_ascii(name);
  const std::int64_t limit_raw = tools::arg_i64(args, "limit", 40);
  // Clamps to 1..200: -5 and 0 give 1, 500 gives 200. The test for small values comes before the
  // cast, so a negative number never turns into a huge unsigned one.
  const std::size_t limit = limit_raw < 2 ? 1 : static_cast<std::size_t>(std::min<std::int64_t>(limit_raw, 200));

  std::vector<SymbolHit> hits;
  const bool capped = for_each_rust_file(ctx, tools::arg_string(args, "path"),
                                         [&](const files::SearchFile& f, std::string_view text) {
    const auto lines = files::text_lines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const std::string_view trimmed = text::trim(lines[i]);
      if (trimmed.empty() || trimmed.starts_with("//")) continue;
      const auto def = rust_definition_name(trimmed);
      if (!def) continue;
      // An impl block carries its whole implemented text as its name. For `Display for Point` the
      // query "point" is found at offset 12 and gets rank 2, while "display" is found at 0 and
      // gets rank 1.
      const std::string lowered = text::to_lower_ascii(def->name);
      const std::size_t at = lowered.find(query);
      if (at == std::string::npos) continue;
      const int rank = lowered == query ? 0 : at == 0 ? 1 : 2;
      // The shortened signature is a view into the temporary joined string, so it has to become an
      // owned string within this same expression.
      hits.push_back({f.rel, std::string(take_scalars(join_whitespace_runs(trimmed), 180)), i + 1, rank});
    }
    return true;
  });
  // Path and line break ties in rank, which makes the answer independent of the order in which the
  // walk delivers files.
  std::stable_sort(hits.begin(), hits.end(), [](const SymbolHit& a, const SymbolHit& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (a.path != b.path) return a.path < b.path;
    return a.line < b.line;
  });
  std::string out;
  if (hits.empty()) {
    out = "Symbols: no Rust definitions found matching `" + name + "`.";
  } else {
    for (std::size_t i = 0; i < hits.size() && i < limit; ++i) {
      if (i) out += '\n';
      out += hits[i].path + ":" + std::to_string(hits[i].line) + ": " + hits[i].signature;
    }
    if (hits.size() > limit) out += "\n+" + std::to_string(hits.size() - limit) + " more";
  }
  if (capped) out += kWalkCapNote;
  return ToolOutput::success(tools::redact_secrets(out));
}

// Gathers the first definition of `name` in each file, prints the first one found in full and
// lists the others by position only. Names must match exactly here, unlike in Symbols.
ToolOutput read_symbol_tool(const Json& args, const agent::RunContext& ctx) {
  const std::string name(text::trim(tools::arg_string(args, "name")));
  if (name.empty()) return ToolOutput::error("ReadSymbol: missing required `name` (the item to read).");
  std::vector<SymbolDefinition> defs;
  for_each_rust_file(ctx, tools::arg_string(args, "path"), [&](const files::SearchFile& f, std::string_view text) {
    const auto lines = files::text_lines(text);
    const auto at = find_definition_line(lines, name);
    if (!at) return true;
    auto [start, end] = count_leading_doc_lines(lines, *at);
    // Keeps every `lines[start + k]` below in range. `end` is never before `start`, since the
    // start only climbs upwards from the definition line, so `span` is at least 1.
    end = std::min(end, lines.empty() ? 0 : lines.size() - 1);
    SymbolDefinition d{f.rel, f.path, start, end, {}};
    const std::size_t span = end - start + 1;
    const std::size_t shown = std::min(span, kReadSymbolMaxLines);
    for (std::size_t k = 0; k < shown; ++k) {
      if (k) d.excerpt += '\n';
      d.excerpt += workspace::line_number_5(start + k + 1);
      d.excerpt += '\t';
      d.excerpt.append(lines[start + k]);
    }
    if (span > kReadSymbolMaxLines) {
      d.excerpt += "\n\u2026[symbol is " + std::to_string(span) + " lines; showed first " +
                   std::to_string(kReadSymbolMaxLines) + ". Read " + f.rel + " with offset=" +
                   std::to_string(start + kReadSymbolMaxLines + 1) + " for the rest]";
    }
    defs.push_back(std::move(d));
    // The definition is stored before the test, so the walk stops right after the eighth one and
    // at most seven others are listed.
    return defs.size() < kReadSymbolMaxDefinitions;
  });
  if (defs.empty()) {
    return ToolOutput::error("ReadSymbol: no Rust definition named `" + name +
                             "` found. Use Symbols to search by name, or Read the file directly.");
  }
  const SymbolDefinition& first = defs.front();
  std::string out = first.rel + ":" + std::to_string(first.start + 1) + "-" + std::to_string(first.end + 1) + " (" +
                    std::to_string(first.end - first.start + 1) + " lines) \u2014 symbol `" + name + "`\n" +
                    first.excerpt;
  if (defs.size() > 1) {
    out += "\n\nOther definitions named this (pass `path` to disambiguate):";
    for (std::size_t i = 1; i < defs.size(); ++i) out += "\n  " + defs[i].rel + ":" + std::to_string(defs[i].start + 1);
  }
  return ToolOutput::success(tools::redact_secrets(out));
}

// Replaces one item as whole lines. All argument and ambiguity checks come before the file is
// touched, and the checkpoint is taken just before the write.
ToolOutput edit_symbol_tool(const Json& args, const agent::RunContext& ctx) {
  const std::string name(text::trim(tools::arg_string(args, "name")));
  if (name.empty()) return ToolOutput::error("EditSymbol: missing required `name` (the item to replace).");
  std::string replacement = tools::arg_string(args, "replacement");
  if (text::trim(replacement).empty()) {
    return ToolOutput::error("EditSymbol: missing required `replacement` (the full new source of the item).");
  }
  // The replacement must pass the same name lookup that will locate the old item. This keeps a
  // bare body fragment from overwriting a complete definition.
  if (!find_definition_line(files::text_lines(replacement), name)) {
    return ToolOutput::error("EditSymbol: the `replacement` does not define `" + name +
                             "`. Provide the FULL new source of the item (e.g. `fn " + name +
                             "(\u2026) { \u2026 }`), not just a body fragment.");
  }
  std::vector<SymbolDefinition> defs;
  for_each_rust_file(ctx, tools::arg_string(args, "path"), [&](const files::SearchFile& f, std::string_view text) {
    const auto lines = files::text_lines(text);
    const auto at = find_definition_line(lines, name);
    if (!at) return true;
    const auto [start, end] = count_leading_doc_lines(lines, *at);
    defs.push_back({f.rel, f.path, start, end, {}});
    // Goes on after a match, because a second file defining the name has to be noticed and refused
    // rather than silently ignored.
    return true;
  });
  if (defs.empty()) {
    return ToolOutput::error("EditSymbol: no Rust definition named `" + name +
                             "` found. Use Symbols/ReadSymbol to locate it.");
  }
  if (defs.size() > 1) {
    std::string out = "EditSymbol: `" + name + "` is defined in " + std::to_string(defs.size()) +
                      " places \u2014 pass `path` to disambiguate:";
    for (const auto& d : defs) out += "\n  " + d.rel + ":" + std::to_string(d.start + 1);
    return ToolOutput::error(out);
  }
  const SymbolDefinition& d = defs.front();
  // The walk kept only positions, so the text is read again here. It may have changed since those
  // positions were taken.
  auto old_text = files::read_text_no_links(d.path);
  if (!old_text) return ToolOutput::error(old_text.error().message);
  const bool ended_with_newline = !old_text->empty() && old_text->back() == '\n';
  const auto old_lines = files::text_lines(*old_text);
  while (!replacement.empty() && replacement.back() == '\n') replacement.pop_back();
  // `new_lines` and `old_lines` are views into `replacement` and `old_text`; neither string may
  // change until `updated` is complete.
  const auto new_lines = files::text_lines(replacement);

  // If the file has become shorter since the walk, the stored indices are pulled back to its
  // present length instead of reaching past the end.
  const std::size_t start = std::min(d.start, old_lines.size());
  const std::size_t end = old_lines.empty() ? 0 : std::min(d.end, old_lines.size() - 1);
  std::string updated;
  bool first = true;
  // Puts the newline between lines, never after the last one, so the file's final newline has to
  // be restored separately below.
  const auto add = [&](std::string_view line) {
    if (!first) updated += '\n';
    updated.append(line);
    first = false;
  };
  for (std::size_t i = 0; i < start; ++i) add(old_lines[i]);
  for (std::string_view l : new_lines) add(l);
  for (std::size_t i = end + 1; i < old_lines.size(); ++i) add(old_lines[i]);
  if (ended_with_newline && !updated.empty()) updated += '\n';

  // The item's file is kept as a checkpoint first, so Restore can undo this.
  files::checkpoint_before_write(ctx, d.rel, d.path);
  if (auto st = files::write_file_no_links(d.path, updated); !st) return ToolOutput::error(st.error().message);
  return ToolOutput::success("Replaced symbol `" + name + "` in " + d.rel + " (was lines " +
                             std::to_string(d.start + 1) + "-" + std::to_string(d.end + 1) + ", now " +
                             std::to_string(new_lines.size()) + " lines).\n" +
                             files::post_edit_context(updated, start, new_lines.size()));
}

}  // namespace vessarin::search
