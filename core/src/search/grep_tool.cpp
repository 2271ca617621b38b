// Grep and Glob: workspace search over the bounded walk, answering with
// workspace-relative paths.
#include <nlohmann/json.hpp>

#include "files/file_walk.hpp"
#include "search/grep_engine.hpp"
#include "search/search_common.hpp"
#include "search/search_tools.hpp"
#include "tools/base/overflow_store.hpp"
#include "tools/base/redaction.hpp"
#include "tools/base/tool_args.hpp"
#include "util/fs.hpp"
#include "workspace/workspace_paths.hpp"

namespace vessarin::search {

namespace {

using tools::arg_string;

// The prefix that makes a glob relative to the searched folder.
std::string path_prefix(std::string_view path_arg) {
  // An empty prefix leaves every relative path whole: starts_with accepts it and nothing is cut
  // off.
  if (path_arg == ".") return {};
  std::string p(path_arg);
  while (!p.empty() && p.back() == '/') p.pop_back();
  // Exactly one slash ends the prefix, however many the argument had: "src" and "src//" both give
  // "src/". Without it, "src" would also be cut from "src2/a.cpp".
  p += '/';
  return p;
}

// A glob on the path: first relative to the searched folder, then on the
// whole workspace-relative path.
bool glob_path_matches(const files::GlobMatcher& glob, std::string_view prefix, std::string_view rel) {
  const std::string_view candidate = rel.starts_with(prefix) ? rel.substr(prefix.size()) : rel;
  if (glob.matches(candidate)) return true;
  return candidate.size() != rel.size() && glob.matches(rel);
}

std::string_view file_name_of(std::string_view rel) {
  const std::size_t slash = rel.rfind('/');
  return slash == std::string_view::npos ? rel : rel.substr(slash + 1);
}

}  // namespace

ToolOutput glob_tool(const Json& args, const agent::RunContext& ctx) {
  const std::string pattern = arg_string(args, "pattern");
  if (pattern.empty()) return ToolOutput::error("Glob: missing pattern");
  std::string path_arg = arg_string(args, "path");
  if (path_arg.empty()) path_arg = ".";
  auto resolved = workspace::resolve_workspace_path(ctx.workspace_root, path_arg);
  if (!resolved) return ToolOutput::error(resolved.error().message);
  const files::GlobMatcher glob(pattern);
  const std::string prefix = path_prefix(path_arg);
  std::string text;
  std::size_t matched = 0;
  // Past the hit limit the walk only runs on to learn whether it would reach
  // its cap.
  const bool capped = files::visit_search_files(
      ctx.workspace_root, *resolved, kGrepWalkCap, [&](std::string_view rel, std::string_view) {
        // Returning true for a rejected path keeps the walk going; `matched` counts the listed
        // files and so stays at the limit once it gets there.
        if (matched >= kGlobMaxHits || !glob_path_matches(glob, prefix, rel)) return true;
        if (matched) text += '\n';
        text += rel;
        ++matched;
        return true;
      });
  if (matched == 0) text = "No files matched " + pattern + " under " + path_arg + ".";
  if (capped) text += kWalkCapNote;
  return ToolOutput::success(std::move(text));
}

ToolOutput grep_tool(const Json& args, const agent::RunContext& ctx) {
  // Default options leave the thread count at 0, one worker per usable core; run_grep sets the
  // mode fields itself.
  return run_grep(args, ctx, GrepRunOptions{});
}

// `run` is taken by value because the row and match settings are overwritten from the requested
// output mode. Of the caller's options, only `threads` keeps its effect.
ToolOutput run_grep(const Json& args, const agent::RunContext& ctx, GrepRunOptions run) {
  const std::string pattern_text = arg_string(args, "pattern");
  if (pattern_text.empty()) return ToolOutput::error("Grep: missing pattern");
  std::string path_arg = arg_string(args, "path");
  if (path_arg.empty()) path_arg = ".";

  // A tool-result handle searches the stored payload.
  if (auto payload = tools::resolve_tool_result_handle(ctx.workspace_root, path_arg)) {
    const stdfs::path root = workspace::normalize_path(ctx.workspace_root);
    const std::optional<stdfs::path> below = fs::path_below(root, *payload);
    // The handle is replaced by the payload's path, relative when it lies below the workspace
    // root, so that the steps below treat it like a path argument.
    path_arg = below ? below->generic_string() : payload->generic_string();
  } else if (tools::parse_tool_result_handle(path_arg)) {
    return ToolOutput::error("unknown or expired tool-result handle: " + path_arg + ". It is not a workspace file.");
  }
  auto resolved = workspace::resolve_workspace_path(ctx.workspace_root, path_arg);
  if (!resolved) return ToolOutput::error(resolved.error().message);

  std::string glob_text = arg_string(args, "glob");
  if (glob_text.empty()) glob_text = "**/*";
  const bool every_file = glob_text == "**/*";
  const files::GlobMatcher glob(glob_text);
  // A glob without a slash is tested on the file name alone, so "*.cpp" finds files at any depth;
  // one with a slash is tested on the path.
  const bool glob_has_slash = glob_text.find('/') != std::string::npos;

  // Compiling comes before the walk, so a bad pattern is reported without opening a file.
  auto pattern = GrepPattern::compile(pattern_text);
  if (!pattern) return ToolOutput::error("Grep: invalid regex pattern: " + pattern.error().message);

  std::string mode = arg_string(args, "output_mode");
  if (mode.empty()) mode = "content";
  const bool count_mode = mode == "count";
  const bool files_mode = mode == "files_with_matches";
  // For an unknown mode name all three flags are false: no file reaches the stream and the reply
  // is "No matches.".
  const bool content_mode = !count_mode && !files_mode && mode == "content";

  const std::string prefix = path_prefix(path_arg);
  run.collect_rows = content_mode;
  run.max_rows = kGrepContentRows;
  // A listed file needs one match only.
  run.first_match_only = files_mode;
  // Files are searched on every worker while the walk is still finding more.
  std::vector<GrepFileHit> hits;
  bool capped = false;
  {
    std::error_code ec;
    // When the path cannot be made canonical, the stream gets an empty root and no folder to open
    // files relative to.
    const stdfs::path folder = stdfs::canonical(*resolved, ec);
    GrepStream stream(*pattern, run, ec ? std::string() : folder.native());
    capped = files::visit_search_files(
        ctx.workspace_root, *resolved, kGrepWalkCap, [&](std::string_view rel, std::string_view path) {
          // Another mode name collects no rows and reports nothing, so it reads no file.
          if (!count_mode && !files_mode && !content_mode) return true;
          if (!every_file) {
            const bool pass = glob_has_slash ? glob_path_matches(glob, prefix, rel) : glob.matches(file_name_of(rel));
            if (!pass) return true;
          }
          // Credential files never show their lines (Read refuses them too).
          if (content_mode && workspace::is_sensitive_file(rel)) return true;
          // False, once content mode holds enough rows, is passed on to the walk as the callback's
          // own answer.
          return stream.add(path, rel);
        },
        run.threads);
    // The hits are complete only after finish has waited for the workers; it also puts them in the
    // order the files were added.
    hits = stream.finish();
  }
  const std::string_view cap_note = capped ? kWalkCapNote : std::string_view{};

  std::string text;
  if (count_mode) {
    for (const GrepFileHit& h : hits) {
      if (!text.empty()) text += '\n';
      text.append(h.rel);
      text += ':';
      text += std::to_string(h.count);
    }
    if (text.empty()) text = "0 matches." + std::string(cap_note);
  } else if (files_mode) {
    for (const GrepFileHit& h : hits) {
      if (!text.empty()) text += '\n';
      text.append(h.rel);
    }
    if (text.empty()) text = "No files matched." + std::string(cap_note);
  } else {
    std::size_t rows = 0;
    for (const GrepFileHit& h : hits) {
      if (rows >= kGrepContentRows) break;
      // A file that fits is appended in one piece. With 90 rows held and a limit of 100, a file of
      // 10 rows goes in whole, while one of 25 goes to the loop below, which takes its first 10.
      if (rows + h.row_count <= kGrepContentRows) {
        if (!text.empty()) text += '\n';
        text += h.rows;
        rows += h.row_count;
        continue;
      }
      // A worker may have collected more than the total still needs.
      std::size_t start = 0;
      while (rows < kGrepContentRows && start <= h.rows.size()) {
        // A matched line never contains "\n", so each one found here separates two rows.
        const std::size_t nl = h.rows.find('\n', start);
        const std::size_t end = nl == std::string::npos ? h.rows.size() : nl;
        if (!text.empty()) text += '\n';
        text.append(h.rows, start, end - start);
        ++rows;
        if (nl == std::string::npos) break;
        start = nl + 1;
      }
    }
    if (text.empty()) text = "No matches." + std::string(cap_note);
  }
  // Redaction runs once over the finished text, so it covers file names as well as matched lines,
  // in each mode.
  return ToolOutput::success(tools::redact_secrets(text));
}

}  // namespace vessarin::search
