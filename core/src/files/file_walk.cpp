#include "files/file_walk.hpp"

#include <system_error>

#include "workspace/workspace_paths.hpp"
#include "util/fs.hpp"

namespace vessarin::files {

const std::vector<std::string_view> kSkippedDirectories = {
    ".git",          ".svn",        ".hg",          "node_modules", "bower_components", "dist",   "out",
    ".next",         ".nuxt",       ".svelte-kit",  ".angular",     ".turbo",           ".parcel-cache",
    ".vite",         ".cache",      "target",       ".gradle",      "__pycache__",      ".venv",  "venv",
    ".mypy_cache",   ".pytest_cache", ".ruff_cache", ".tox",        ".nox",             ".ipynb_checkpoints",
    "obj",           "vendor",      "Pods",         "DerivedData",  ".build",           "coverage",
    ".nyc_output",   ".terraform",  ".idea",        ".vscode",      ".vessarin",        ".halvicor"};

namespace {

bool skipped_directory(const std::string& name) {
  for (std::string_view s : kSkippedDirectories) {
    if (name == s) return true;
  }
  return false;
}

std::string rel_text(const stdfs::path& base, const stdfs::path& file) {
  if (fs::path_within(base, file)) return file.lexically_relative(base).generic_string();
  return file.generic_string();
}

}  // namespace

WalkResult walk_search_files(const stdfs::path& base_in, const stdfs::path& target_in, std::size_t cap) {
  std::error_code ec;
  stdfs::path base = stdfs::canonical(base_in, ec);
  if (ec) base = base_in;
  stdfs::path target = stdfs::canonical(target_in, ec);
  if (ec) target = target_in;

  WalkResult out;
  if (stdfs::is_regular_file(target, ec)) {
    out.files.push_back({rel_text(base, target), target});
    return out;
  }

  std::vector<stdfs::path> stack{target};
  while (!stack.empty()) {
    const stdfs::path dir = std::move(stack.back());
    stack.pop_back();
    stdfs::directory_iterator it(dir, ec);
    if (ec) continue;
    std::vector<stdfs::path> subdirs;
    for (const stdfs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      const stdfs::directory_entry& entry = *it;
      std::error_code tec;
      // The listing's own type (no stat): links are never followed.
      const stdfs::file_status st = entry.symlink_status(tec);
      if (tec) continue;
      if (st.type() == stdfs::file_type::symlink) continue;
      if (st.type() == stdfs::file_type::directory) {
        if (!skipped_directory(entry.path().filename().string())) subdirs.push_back(entry.path());
        continue;
      }
      if (st.type() != stdfs::file_type::regular) continue;
      if (out.files.size() >= cap) {
        out.capped = true;
        return out;
      }
      out.files.push_back({rel_text(base, entry.path()), entry.path()});
    }
    ec.clear();
    for (auto& d : subdirs) stack.push_back(std::move(d));
  }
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
  if (!compiled) compiled = rx::SafeRegex::compile("^$", opts);
  if (compiled) re_ = std::make_shared<const rx::SafeRegex>(std::move(*compiled));
}

bool GlobMatcher::matches(std::string_view rel) const { return re_ && re_->is_match(rel); }

}  // namespace vessarin::files
