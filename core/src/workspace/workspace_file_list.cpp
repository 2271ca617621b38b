/*
 * Collects a capped, byte-sorted path list in one walk of the workspace, then scores such lists
 * against a query as plain strings, without going back to the disk. Ranking is layered: one
 * function judges a single path, the next keeps the candidates that match, and the last orders
 * them and cuts the result. No state is shared between calls, so one list can be ranked again for
 * each new query.
 */
#include "workspace/workspace_file_list.hpp"

#include <algorithm>
#include <array>

#include "platform/tree_walk.hpp"
#include "util/text.hpp"

namespace vessarin::workspace {

namespace {

// Version control, the program's own state (and its former name), build
// outputs, dependency trees and caches: never worth offering, often huge.
constexpr std::array<std::string_view, 10> kSkippedNames = {
    ".git", ".vessarin", ".halvicor", "target", "node_modules", "dist", "build", ".next", ".cache", ".venv"};

// Greedy single pass: each byte of `hay` can satisfy just the next unmatched byte of `needle`, so
// "wfl" matches "workspace_file_list". An empty needle matches.
bool path_query_is_subsequence(std::string_view needle, std::string_view hay) {
  std::size_t at = 0;
  for (const char c : hay) {
    if (at < needle.size() && needle[at] == c) ++at;
  }
  return at == needle.size();
}

}  // namespace

bool skipped_workspace_name(std::string_view name) {
  if (std::find(kSkippedNames.begin(), kSkippedNames.end(), name) != kSkippedNames.end()) return true;
  return name.starts_with('.') && name != ".cargo" && name != ".github";
}

std::vector<std::string> list_workspace_files(const std::filesystem::path& root) {
  std::vector<std::string> paths;
  platform::TreeWalkOptions options;
  options.order = platform::TreeOrder::FilesThenFoldersByName;
  // A background job: two listers are plenty for a walk that stops early.
  options.max_workers = 2;
  options.window = 4096;
  const auto keep = [](std::string_view name) { return !skipped_workspace_name(name); };
  options.enter_folder = keep;
  options.keep_file = keep;
  // The cut happens in walk order and the sort comes afterwards, so a full list holds the first
  // 2500 paths met, not the 2500 smallest by bytes.
  platform::walk_tree(root.native(), options, [&](std::string_view rel) {
    if (paths.size() >= kWorkspaceFileLimit) return false;
    if (!rel.empty()) paths.push_back(text::is_valid_utf8(rel) ? std::string(rel) : text::lossy_utf8(rel));
    return paths.size() < kWorkspaceFileLimit;
  });
  std::sort(paths.begin(), paths.end());
  return paths;
}

bool score_path_match(std::string_view path, std::string_view query, std::int32_t& score) {
  std::int32_t base = 1;
  if (!query.empty()) {
    const std::string p = text::to_lower_ascii(path);
    const std::size_t slash = p.rfind('/');
    const std::string_view f = slash == std::string::npos ? std::string_view(p) : std::string_view(p).substr(slash + 1);
    if (p == query) {
      base = 1000;
    } else if (p.starts_with(query)) {
      base = 800;
    } else if (f.starts_with(query)) {
      base = 650;
    } else if (p.find(query) != std::string::npos) {
      base = 400;
    } else if (path_query_is_subsequence(query, p)) {
      base = 120;
    } else {
      return false;
    }
  }
  // With "main", "src/main.rs" scores 650 - 11 = 639. The cap of 120 keeps the tiers apart: the
  // lowest path-prefix score, 680, still beats any last-segment prefix.
  score = base - static_cast<std::int32_t>(std::min<std::size_t>(path.size(), 120));
  return true;
}

std::vector<PathMatch> score_path_matches(const std::vector<std::string>& candidates, std::string_view query) {
  std::vector<PathMatch> out;
  std::int32_t score = 0;
  for (const std::string& c : candidates) {
    if (score_path_match(c, query, score)) out.push_back({c, score});
  }
  return out;
}

std::vector<PathMatch> rank_path_matches(const std::vector<std::string>& candidates, std::string_view query,
                                         std::size_t keep) {
  std::vector<PathMatch> all = score_path_matches(candidates, query);
  const auto better = [](const PathMatch& a, const PathMatch& b) {
    return a.score != b.score ? a.score > b.score : a.path < b.path;
  };
  // Puts just the first `keep` places in order, which is enough because the rest is cut off. The
  // path tie-break makes the result independent of candidate order.
  if (all.size() > keep) {
    std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(keep), all.end(), better);
    all.resize(keep);
  } else {
    std::sort(all.begin(), all.end(), better);
  }
  return all;
}

}  // namespace vessarin::workspace
