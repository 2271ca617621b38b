/*
 * Walks a folder for the files a search should see and matches names against globs.
 * visit_search_files hands each file to a visitor as a display name and a full path until the cap
 * or the visitor ends the walk, and walk_search_files gathers those visits into a list. Globs are
 * turned into an anchored regex once, when a GlobMatcher is built, and then tested per name.
 */
#include "files/file_walk.hpp"

#include <optional>
#include <system_error>

#include "platform/tree_walk.hpp"
#include "util/fs.hpp"

namespace vessarin::files {

const std::vector<std::string_view> kSkippedDirectories = {
    ".git",          ".svn",        ".hg",          "node_modules", "bower_components", "dist",   "out",
    ".next",         ".nuxt",       ".svelte-kit",  ".angular",     ".turbo",           ".parcel-cache",
    ".vite",         ".cache",      "target",       ".gradle",      "__pycache__",      ".venv",  "venv",
    ".mypy_cache",   ".pytest_cache", ".ruff_cache", ".tox",        ".nox",             ".ipynb_checkpoints",
    "obj",           "vendor",      "Pods",         "DerivedData",  ".build",           "coverage",
    ".nyc_output",   ".terraform",  ".idea",        ".vscode",      ".vessarin",        ".halvicor"};

// Names are compared whole and case-sensitively, so "out" is skipped but "output" and "Out" are
// walked. visit_search_files does not put the target folder itself to this test.
bool walked_directory(std::string_view name) {
  for (std::string_view s : kSkippedDirectories) {
    if (name == s) return false;
  }
  return true;
}

bool visit_search_files(const stdfs::path& base_in, const stdfs::path& target_in, std::size_t cap,
                        const SearchFileVisitor& visit, unsigned max_workers) {
  // Both paths are made canonical so that a symlink in either does not hide that one lies under
  // the other. A path that cannot be resolved is used as given.
  std::error_code ec;
  stdfs::path base = stdfs::canonical(base_in, ec);
  if (ec) base = base_in;
  stdfs::path target = stdfs::canonical(target_in, ec);
  if (ec) target = target_in;

  // A file as the target is its own result, whatever the cap.
  if (stdfs::is_regular_file(target, ec)) {
    const std::string rel =
        fs::path_within(base, target) ? target.lexically_relative(base).generic_string() : target.generic_string();
    visit(rel, target.native());
    return false;
  }

  // A file's rel is the target's own rel (relative to the base, or the full
  // path when the target is not under it) joined with its place in the walk.
  std::string full = target.native();
  // `full` and `rel` each keep a fixed lead ending in "/", and every visit cuts back to that lead
  // and appends the walked part. The views a visitor receives are therefore good only during its
  // call.
  if (full.empty() || full.back() != '/') full += '/';
  const std::size_t full_lead = full.size();
  const std::optional<stdfs::path> target_below = fs::path_below(base, target);
  std::string rel;
  if (target_below) {
    rel = target_below->generic_string();
    if (!rel.empty() && rel.back() != '/') rel += '/';
  } else {
    rel = full;
  }
  const std::size_t rel_lead = rel.size();
  // A target outside the base may still hold the base (and so files under it).
  std::string base_lead = base.native();
  if (base_lead.empty() || base_lead.back() != '/') base_lead += '/';
  // The base can lie inside the target only if the target's path is no longer than the base's.
  // With target "/w" and base "/w/app", "/w/app/a.txt" is visited as "a.txt", but "/w/b.txt" keeps
  // its full path.
  const bool may_hold_base = !target_below && full.size() <= base_lead.size();

  platform::TreeWalkOptions options;
  options.order = platform::TreeOrder::FilesThenFoldersLastFirst;
  options.max_workers = max_workers;
  options.enter_folder = walked_directory;
  std::size_t seen = 0;
  bool capped = false;
  platform::walk_tree(target.native(), options, [&](std::string_view walked) {
    // The flag is set only when one more file turns up after the cap, so a tree of exactly `cap`
    // files is not reported as capped. A visitor that returns false does not set it either.
    if (seen >= cap) {
      capped = true;
      return false;
    }
    ++seen;
    full.resize(full_lead);
    full.append(walked);
    if (may_hold_base && std::string_view(full).starts_with(base_lead)) {
      return visit(std::string_view(full).substr(base_lead.size()), full);
    }
    rel.resize(rel_lead);
    rel.append(walked);
    return visit(rel, full);
  });
  return capped;
}

WalkResult walk_search_files(const stdfs::path& base, const stdfs::path& target, std::size_t cap) {
  WalkResult out;
  out.capped = visit_search_files(base, target, cap, [&](std::string_view rel, std::string_view path) {
    // Both views are copied, since the walk overwrites its buffers for the next file.
    out.files.push_back({std::string(rel), stdfs::path(path)});
    return true;
  });
  return out;
}

std::string glob_to_regex_text(std::string_view glob) {
  if (glob.empty()) return "^$";
  std::string re = "^";
  for (std::size_t i = 0; i < glob.size(); ++i) {
    const char c = glob[i];
    if (c == '?') {
      re += "[^/]";
    } else if (c == '*') {
      if (i + 1 < glob.size() && glob[i + 1] == '*') {
        re += ".*";
        ++i;
        if (i + 1 < glob.size() && glob[i + 1] == '/') ++i;
      } else {
        re += "[^/]*";
      }
    } else if (std::string_view(".+^${}()|[]\\").find(c) != std::string_view::npos) {
      re += '\\';
      re += c;
    } else {
      re += c;
    }
  }
  re += '$';
  return re;
}

GlobMatcher::GlobMatcher(std::string_view glob) {
  rx::SafeOptions opts;
  opts.multiline = false;  // file names may hold line breaks; anchors are the whole name
  // (?s): "**" and "*" also cover a line break inside a name.
  auto compiled = rx::SafeRegex::compile("(?s)" + glob_to_regex_text(glob), opts);
  // A glob whose regex does not compile falls back to a pattern that matches only the empty name.
  // Should that fail as well, `re_` stays null and matches() answers false.
  if (!compiled) compiled = rx::SafeRegex::compile("^$", opts);
  if (compiled) re_ = std::make_shared<const rx::SafeRegex>(std::move(*compiled));
}

bool GlobMatcher::matches(std::string_view rel) const { return re_ && re_->is_match(rel); }

}  // namespace vessarin::files
