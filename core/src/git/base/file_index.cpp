/*
 * Turns git's NUL-separated listing into a sorted list of files without duplicates, and builds a
 * lookup from lower-cased file name to path. list_tracked_files asks git for the top folder first,
 * because --full-name paths count from there and not from the workspace. parse_tracked_files then
 * filters the pieces through tracked_relative_path and joins the kept ones to that folder.
 * unique_names works on the finished entries, and nothing is remembered between calls.
 */
#include "git/base/file_index.hpp"

#include <algorithm>
#include <utility>

#include "util/text.hpp"

namespace vessarin::git {

namespace {

std::string error_or(std::string_view stderr_text, std::string_view fallback) {
  const std::string_view trimmed = text::trim(stderr_text);
  return std::string(trimmed.empty() ? fallback : trimmed);
}

}  // namespace

std::optional<std::string> tracked_relative_path(std::string_view piece) {
  std::string rel = text::lossy_utf8(piece);
  // Runs before the prefix is stripped, so ".\src\a.cpp" becomes "./src/a.cpp" and then
  // "src/a.cpp".
  std::replace(rel.begin(), rel.end(), '\\', '/');
  std::size_t start = 0;
  while (rel.compare(start, 2, "./") == 0) start += 2;
  rel.erase(0, start);
  // Git prints nothing outside the repository; a path that would lead out of
  // it is not a file of this index.
  if (rel.empty() || rel.front() == '/' || rel.starts_with("../") || rel.find("/../") != std::string::npos) {
    return std::nullopt;
  }
  return rel;
}

std::vector<FileIndexEntry> parse_tracked_files(std::string_view output, const stdfs::path& top, std::size_t cap) {
  std::vector<std::string> rels;
  std::size_t pos = 0;
  // Dropped pieces don't use up the cap, which counts kept paths before duplicates go.
  while (pos < output.size() && rels.size() < cap) {
    std::size_t end = output.find('\0', pos);
    if (end == std::string_view::npos) end = output.size();
    if (auto rel = tracked_relative_path(output.substr(pos, end - pos))) rels.push_back(std::move(*rel));
    pos = end + 1;
  }
  // std::string orders its bytes as unsigned values: "a/b" before "ab".
  std::sort(rels.begin(), rels.end());
  // unique drops only neighbours, so it needs the sort above. Git can list a conflicted path once
  // per merge stage.
  rels.erase(std::unique(rels.begin(), rels.end()), rels.end());
  std::vector<FileIndexEntry> entries;
  entries.reserve(rels.size());
  for (std::string& rel : rels) {
    // Must come before the entry is built, which moves `rel` away.
    stdfs::path abs = top / rel;
    entries.push_back(FileIndexEntry{std::move(rel), std::move(abs)});
  }
  return entries;
}

FileNames unique_names(const std::vector<FileIndexEntry>& entries) {
  // The pointers lead into `entries`, which stays unchanged until the map is filled.
  std::vector<std::pair<std::string, const std::string*>> names;
  names.reserve(entries.size());
  for (const FileIndexEntry& e : entries) {
    const std::string_view rel = e.rel;
    const std::size_t cut = rel.find_last_of("/\\");
    names.emplace_back(text::to_lower_ascii(cut == std::string_view::npos ? rel : rel.substr(cut + 1)), &e.rel);
  }
  std::sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  FileNames out;
  // Each round takes one run of equal names, i up to j. With "a.h", "b.h", "b.h" the first run has
  // length 1 and is kept, the second has length 2 and is skipped.
  for (std::size_t i = 0; i < names.size();) {
    std::size_t j = i + 1;
    while (j < names.size() && names[j].first == names[i].first) ++j;
    // Sorted: each kept name goes in at the end of the map.
    if (j == i + 1) out.emplace_hint(out.end(), std::move(names[i].first), *names[i].second);
    i = j;
  }
  return out;
}

TrackedFiles list_tracked_files(const stdfs::path& workspace, const GitRunner& run) {
  const GitOutput top = run(workspace, {"rev-parse", "--show-toplevel"});
  if (top.code != 0) return TrackedFiles{{}, error_or(top.stderr_text, kNotAGitRepository)};
  const stdfs::path top_dir{std::string(text::trim(top.stdout_text))};
  const GitOutput listed = run(workspace, {"ls-files", "-z", "--cached", "--full-name"});
  if (listed.code != 0) return TrackedFiles{{}, error_or(listed.stderr_text, kLsFilesFailed)};
  return TrackedFiles{parse_tracked_files(listed.stdout_text, top_dir), std::nullopt};
}

}  // namespace vessarin::git
