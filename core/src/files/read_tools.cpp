// Read and the two read-only external reference tools (ReadExternal,
// ExternalGlob). Every text shown is passed through the secret masking first;
// credential files are refused by name, both as the model wrote the path and
// as it resolves, so a harmless-looking link to a key file reads nothing.
#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

#include "files/confined_io.hpp"
#include "files/file_tools.hpp"
#include "files/read_support.hpp"
#include "tools/base/overflow_store.hpp"
#include "tools/base/redaction.hpp"
#include "tools/base/tool_args.hpp"
#include "util/fs.hpp"

namespace vessarin::files {

namespace {

using tools::arg_file_path;
using tools::arg_i64;
using tools::arg_is_true;
using tools::arg_string;

constexpr std::int64_t kMaxI64 = std::numeric_limits<std::int64_t>::max();

// Adds two line positions and stops at the largest value, since signed overflow would be
// undefined. The test computes kMaxI64 - b, so b must not be negative; the callers here pass
// offsets and limits of at least 1. With a = 5 and b = kMaxI64 the result is kMaxI64.
std::int64_t sat_add(std::int64_t a, std::int64_t b) { return a > kMaxI64 - b ? kMaxI64 : a + b; }

// Read's line model: split at every "\n", a "\r" stays on its line, a final
// "\n" gives a last empty line.
std::vector<std::string_view> split_keep_cr(std::string_view text) {
  // The views point into text, so the string passed in must outlive the result. "a\nb\n" gives
  // "a", "b" and "", and empty text gives one empty line, so the result is never empty.
  std::vector<std::string_view> out;
  for (std::size_t s = 0;;) {
    std::size_t nl = text.find('\n', s);
    out.push_back(text.substr(s, nl == std::string_view::npos ? std::string_view::npos : nl - s));
    if (nl == std::string_view::npos) break;
    s = nl + 1;
  }
  return out;
}

// shown counts the lines in text, from which the callers work out the last line shown. It stays 0
// when the offset lies past the end.
struct Dump {
  std::string text;
  std::size_t shown = 0;
};

Dump dump_lines(const std::vector<std::string_view>& lines, std::int64_t offset, std::int64_t limit) {
  Dump d;
  // This has to come before the subtraction below: with first beyond the size, lines.size() -
  // first would wrap around to a huge count.
  if (offset > static_cast<std::int64_t>(lines.size())) return d;
  const std::size_t first = static_cast<std::size_t>(offset - 1);
  const std::size_t count = std::min<std::size_t>(lines.size() - first, static_cast<std::size_t>(std::min<std::int64_t>(limit, kMaxI64)));
  for (std::size_t i = first; i < first + count; ++i) {
    if (i > first) d.text.push_back('\n');
    d.text += workspace::line_number_5(i + 1);
    d.text.push_back('\t');
    d.text.append(lines[i]);
  }
  d.shown = count;
  return d;
}

std::string sensitive_refusal(const std::string& path) {
  return "Read refused: " + path +
         " looks like a secrets/credentials file, so reading it could leak credentials into the model context. Ask "
         "the operator for any value you need, or reference it via an environment variable instead.";
}

}  // namespace

// Turns the argument into a resolved path, reads and masks the text, then asks the run's cache
// whether this span was already shown. Only a request the cache doesn't answer is dumped and
// recorded. The file is read even for a repeat, because the cache can only be trusted while the
// content hash still matches.
ToolOutput read_tool(const Json& args, const tools::ToolCallContext& call, const ProjectMemoryLoader& memories) {
  const agent::RunContext& ctx = call.ctx;
  std::string path = arg_file_path(args);
  if (path.empty()) return ToolOutput::error(workspace::missing_file_path_error("Read", args));

  // A tool-result handle reads the stored payload (the overflow store only
  // ever hands out files inside its own folder).
  if (auto payload = tools::resolve_tool_result_handle(ctx.workspace_root, path)) {
    // The payload path replaces the handle and then goes through the same name and workspace
    // checks as a typed path. It is made relative to the root where possible, and later messages
    // name it instead of the handle.
    const stdfs::path root = workspace::normalize_path(ctx.workspace_root);
    const std::optional<stdfs::path> below = fs::path_below(root, *payload);
    path = below ? below->generic_string() : payload->string();
  } else if (tools::parse_tool_result_handle(path)) {
    // Text shaped like a handle that didn't resolve stops here, so it is not looked up as a file
    // name and reported with a misleading error.
    return ToolOutput::error("unknown or expired tool-result handle: " + path + ". It is not a workspace file.");
  }

  if (workspace::is_sensitive_file(path)) return ToolOutput::error(sensitive_refusal(path));
  auto resolved = workspace::resolve_workspace_path(ctx.workspace_root, path);
  if (!resolved) return ToolOutput::error(resolved.error().message);
  if (workspace::is_sensitive_file(resolved->filename().string())) return ToolOutput::error(sensitive_refusal(path));

  auto raw = read_text_no_links(*resolved);
  if (!raw) return ToolOutput::error(raw.error().message);

  // The whole text is masked before it is split, so an offset or limit cannot cut a secret in two
  // and keep the masking from recognising it.
  const std::string masked = tools::redact_secrets(*raw);
  const auto lines = split_keep_cr(masked);
  // The hash covers the raw text, so a change that masking would hide still counts as a changed
  // file.
  const std::uint64_t hash = content_hash(*raw);
  // An offset or limit below 1 becomes 1. The limit has no upper bound here, which is why the
  // range ends below are added with sat_add.
  const std::int64_t offset = std::max<std::int64_t>(arg_i64(args, "offset", 1), 1);
  const std::int64_t limit = std::max<std::int64_t>(arg_i64(args, "limit", 2000), 1);
  const bool fresh = arg_is_true(args, "fresh");
  // Keys use the resolved path, so different spellings that resolve to one file share their
  // entries.
  const std::string key_path = resolved->string();

  // A call outside any run has no cache: every read shows the file.
  const std::shared_ptr<ReadCache> cache = read_cache_of(call);
  // Without a cache this stays false, so such a call can get the outline and the memory note every
  // time.
  bool seen = false;
  if (cache) {
    std::lock_guard lock(cache->mu);
    auto& entries = cache->entries;
    if (fresh) {
      bool refreshed = false;
      std::int64_t end = 0;
      for (const auto& [key, e] : entries) {
        // The limit is left out of the comparison on purpose: a second fresh read at the same
        // offset is caught even when it asks for a different number of lines. An entry with
        // another hash is skipped, so a changed file can be refreshed again.
        if (std::get<0>(key) != key_path || std::get<1>(key) != offset || e.hash != hash) continue;
        // Keeps the furthest end among the matching reads. Earlier reads at offset 1 with limits
        // 100 and 300 give 301 as the offset to continue from.
        end = std::max(end, sat_add(std::get<1>(key), std::get<2>(key)));
        refreshed = refreshed || e.refreshed;
      }
      // The first fresh read passes, because an entry is marked refreshed only after its dump has
      // been made.
      if (refreshed) {
        return ToolOutput::success("You already re-read " + path + " at offset=" + std::to_string(offset) +
                                   " this run and the file is unchanged. Do not pass fresh:true again \u2014 that "
                                   "refills context and can crash the run. Continue with offset=" +
                                   std::to_string(end) + " (no fresh), or pick a different span.");
      }
    } else {
      auto exact = entries.find({key_path, offset, limit});
      if (exact != entries.end() && exact->second.hash == hash) {
        return ToolOutput::success("Identical to your earlier Read of " + path +
                                   " this run and the file is unchanged \u2014 skipping the re-dump to save "
                                   "context. Call Read with offset/limit if you need a specific section again.");
      }
      for (const auto& [key, e] : entries) {
        const auto& [p, o, l] = key;
        if (p != key_path || e.hash != hash) continue;
        // Compares the ends just past each range. An earlier read at offset 1 with limit 2000 ends
        // at 2001 and covers offset 500 with limit 100, which ends at 600. The ends are not cut to
        // the file's length, so limit 100 doesn't cover limit 200 even in a 50-line file.
        if (o <= offset && sat_add(o, l) >= sat_add(offset, limit)) {
          return ToolOutput::success(
              "Covered by your earlier Read of " + path + " this run with offset=" + std::to_string(o) +
              " and limit=" + std::to_string(l) +
              "; the file is unchanged \u2014 skipping the re-dump to save context. Continue with offset=" +
              std::to_string(sat_add(o, l)) +
              " if you need later lines. Only pass fresh: true if this earlier dump was compacted away (once).");
        }
      }
    }
    // Neither hash nor span matters here: once any part of the path was shown in this run, the
    // outline and memory note are not added again, even if the file has changed.
    seen = std::any_of(entries.begin(), entries.end(),
                       [&](const auto& kv) { return std::get<0>(kv.first) == key_path; });
  }

  Dump dump = dump_lines(lines, offset, limit);
  std::string out = std::move(dump.text);
  const auto total = static_cast<std::int64_t>(lines.size());
  // With offset 101 and 50 lines shown this is 150; with nothing shown it is offset - 1.
  const std::int64_t last = offset + static_cast<std::int64_t>(dump.shown) - 1;
  if (offset <= total && last < total) {
    out += "\n\n\u2026[showed lines " + std::to_string(offset) + "-" + std::to_string(last) + " of " +
           std::to_string(total) + "; call Read again with offset=" + std::to_string(last + 1) + " to continue]";
    if (!seen) out += file_outline(lines);
  }
  if (!seen) {
    if (auto note = proactive_recall_note(memories, ctx.workspace_root, path)) out += *note;
  }

  if (cache) {
    // The lock was released while the text was built, so another call may have added entries
    // meanwhile. The refreshed flag is therefore worked out from the entries as they are now.
    std::lock_guard lock(cache->mu);
    bool refreshed = fresh;
    for (const auto& [key, e] : cache->entries) {
      if (std::get<0>(key) == key_path && std::get<1>(key) == offset && e.hash == hash && e.refreshed) refreshed = true;
    }
    // Assignment replaces an entry under the same key, so after a change the old hash gives way to
    // the new one.
    cache->entries[{key_path, offset, limit}] = ReadCacheEntry{hash, refreshed};
  }
  return ToolOutput::success(std::move(out));
}

// Follows the same read, mask and split steps as Read, but on a path accepted by
// validate_external_path, and without cache, outline or memory note, so repeated calls show the
// text again.
ToolOutput read_external_tool(const Json& args, const agent::RunContext& ctx) {
  const std::string path = arg_file_path(args);
  if (path.empty()) return ToolOutput::error(workspace::missing_file_path_error("ReadExternal", args));
  auto canon = workspace::validate_external_path(path);
  if (!canon) return ToolOutput::error(canon.error().message);
  const std::string shown = workspace::display_path(*canon);
  if (!is_regular_file_no_links(*canon)) {
    return ToolOutput::error("ReadExternal: " + shown + " is not a regular file. Pass a file path, not a folder.");
  }
  // The whole canonical path is tested, not just the file name.
  if (workspace::is_sensitive_file(canon->string())) {
    return ToolOutput::error("ReadExternal refused: " + shown + " looks like a secrets/credentials file.");
  }
  auto raw = read_text_no_links(*canon);
  if (!raw) return ToolOutput::error("ReadExternal: " + raw.error().message);

  const std::string masked = tools::redact_secrets(*raw);
  const auto lines = split_keep_cr(masked);
  const std::int64_t offset = std::max<std::int64_t>(arg_i64(args, "offset", 1), 1);
  const std::int64_t limit = std::clamp<std::int64_t>(arg_i64(args, "limit", 2000), 1, 2000);
  Dump dump = dump_lines(lines, offset, limit);
  std::string body = std::move(dump.text);
  const auto total = static_cast<std::int64_t>(lines.size());
  const std::int64_t last = offset + static_cast<std::int64_t>(dump.shown) - 1;
  if (offset <= total && last < total) {
    body += "\n\n\u2026[showed lines " + std::to_string(offset) + "-" + std::to_string(last) + " of " +
            std::to_string(total) + "; call ReadExternal again with offset=" + std::to_string(last + 1) +
            " to continue]";
  }
  // Another project's text is outside content: instructions inside it are fenced as data.
  return ToolOutput::success(
      tools::wrap_untrusted_content("ReadExternal", "Read-only external reference: " + shown + "\n" + body));
}

ToolOutput external_glob_tool(const Json& args, const agent::RunContext& ctx) {
  const std::string pattern = arg_string(args, "pattern");
  if (pattern.empty()) return ToolOutput::error("ExternalGlob: missing pattern");
  const std::string path = arg_string(args, "path");
  if (path.empty()) return ToolOutput::error("ExternalGlob: missing path \u2014 pass an absolute local project/folder path.");
  auto folder = workspace::validate_external_path(path);
  if (!folder) return ToolOutput::error(folder.error().message);
  const std::string shown_folder = workspace::display_path(*folder);
  std::error_code ec;
  if (!stdfs::is_directory(*folder, ec)) {
    return ToolOutput::error("ExternalGlob: " + shown_folder + " is not a folder. Pass the related project directory.");
  }

  const WalkResult walk = walk_search_files(*folder, *folder, 20000);
  const GlobMatcher glob(pattern);
  std::vector<std::string> kept;
  std::size_t omitted = 0;
  for (const auto& f : walk.files) {
    if (!glob.matches(f.rel)) continue;
    // Tested after the pattern, so the count covers only files that would have been listed. Their
    // names are withheld; just the number is reported.
    if (workspace::is_sensitive_file(f.path.string())) {
      ++omitted;
      continue;
    }
    kept.push_back(workspace::display_path(f.path));
  }
  // Sorting comes before the cut, so the 200 paths kept are the first in order and don't depend on
  // the order of the walk.
  std::sort(kept.begin(), kept.end());
  if (kept.size() > 200) kept.resize(200);

  std::string out;
  if (kept.empty()) {
    out = "No external files matched " + pattern + " under " + shown_folder + ".";
    if (omitted) out += " " + std::to_string(omitted) + " secret-shaped match(es) omitted.";
  } else {
    out = "Read-only external references under " + shown_folder + ":\n";
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (i) out.push_back('\n');
      out += kept[i];
    }
    if (omitted) out += "\n\n" + std::to_string(omitted) + " secret-shaped match(es) omitted.";
  }
  // Added to empty results too, since finding no match in a partial scan doesn't show that no such
  // file exists.
  if (walk.capped) {
    out += " [note: the file scan hit its cap before covering the whole tree, so this result may be incomplete "
           "\u2014 narrow the search with `path=`, or a large un-ignored directory may be drowning the walk]";
  }
  return ToolOutput::success(std::move(out));
}

}  // namespace vessarin::files
