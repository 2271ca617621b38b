/*
 * Searches a workspace for a text, ignoring case, in file names and in the lines of small UTF-8
 * files. The tree walk hands over one relative path at a time, and each file adds its hits to a
 * shared result list. Filling that list sets `capped`, which ends both the current file and the
 * walk. A search that is found to be superseded returns nothing at all, not a partial result.
 */
#include "search/workspace_search.hpp"

#include <array>
#include <fstream>
#include <system_error>

#include "platform/tree_walk.hpp"
#include "util/text.hpp"
#include "util/text_case.hpp"

namespace vessarin::search {

namespace {

constexpr std::array<std::string_view, 11> kSkippedSearchFolders = {
    "node_modules", "target", "dist", "dist-app", "builder", ".git",
    ".cache",       ".vitepress", "out", "vendor", "local-data",
};

// Sets the flag as soon as the list is full, so `capped` is also true when exactly the maximum
// number of hits exists.
bool ws_cap_reached(const std::vector<SearchHit>& hits, bool& capped) {
  if (hits.size() < kWorkspaceSearchMaxHits) return false;
  capped = true;
  return true;
}

// The whole file when it is at most the size limit; none when it is larger,
// vanished or cannot be read.
std::optional<std::string> ws_read_small_file(const std::filesystem::path& path) {
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size > kWorkspaceSearchMaxFileBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // The file may have grown since its size was read: never take more than
  // the limit allows.
  std::string data(static_cast<std::size_t>(kWorkspaceSearchMaxFileBytes) + 1, '\0');
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  // A file shorter than the buffer ends the read with the eof and fail bits set, which is normal
  // here; only `bad` means an I/O error. `gcount` then gives the real length, and the one spare
  // byte reveals a file that is over the limit.
  if (in.bad()) return std::nullopt;
  data.resize(static_cast<std::size_t>(in.gcount()));
  if (data.size() > kWorkspaceSearchMaxFileBytes) return std::nullopt;
  return data;
}

}  // namespace

bool is_skipped_search_folder(std::string_view name) {
  for (std::string_view skipped : kSkippedSearchFolders) {
    if (name == skipped) return true;
  }
  return false;
}

// `lowered_query` must already be lower-cased, as only the searched text is converted here. A name
// match is recorded with line number 0, which no content hit can have because lines count from 1,
// and the contents are still searched afterwards.
void search_one_file(const std::filesystem::path& path, std::string_view rel, std::string_view lowered_query,
                     std::vector<SearchHit>& hits, bool& capped) {
  if (ws_cap_reached(hits, capped)) return;
  const std::size_t slash = rel.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? rel : rel.substr(slash + 1);
  if (text::to_lower_unicode(name).find(lowered_query) != std::string::npos) {
    hits.push_back(SearchHit{path, std::string(rel), std::string(kFileNameMatchText), 0});
    if (ws_cap_reached(hits, capped)) return;
  }
  const std::optional<std::string> data = ws_read_small_file(path);
  if (!data || !text::is_valid_utf8(*data)) return;
  const std::string_view all = *data;
  std::uint32_t number = 0;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? all.size() : end + 1;
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = all.substr(start, end - start);
    // A "\r" is dropped only when a "\n" follows it. In "a\r\nb\r" the first line is "a" and the
    // second keeps its "\r".
    if (!line.empty() && line.back() == '\r' && end < all.size()) line.remove_suffix(1);
    ++number;
    start = next;
    if (text::to_lower_unicode(line).find(lowered_query) == std::string::npos) continue;
    hits.push_back(SearchHit{path, std::string(rel),
                             std::string(text::take_chars(text::trim(line), kWorkspaceSearchHitChars)), number});
    if (ws_cap_reached(hits, capped)) return;
  }
}

std::optional<SearchResults> search_workspace(const std::filesystem::path& workspace, const std::string& query,
                                              const WorkspaceSearchHooks& hooks) {
  const auto superseded = [&] { return hooks.superseded && hooks.superseded(); };
  SearchResults results;
  results.query = query;
  if (hooks.at_first_folder) hooks.at_first_folder();
  if (superseded()) return std::nullopt;
  // An empty query would be found in every name and line, so it returns an empty result before the
  // walk.
  if (query.empty()) return results;
  const std::string lowered = text::to_lower_unicode(query);
  platform::TreeWalkOptions options;
  options.order = platform::TreeOrder::FilesThenFoldersLastFirst;
  options.enter_folder = [](std::string_view name) { return !is_skipped_search_folder(name); };
  // Both a superseded search and a full hit list stop the walk by returning false; this flag tells
  // them apart afterwards, so that capped results are kept and stale ones dropped.
  bool stale = false;
  platform::walk_tree(workspace.string(), options, [&](std::string_view rel) {
    if (superseded()) {
      stale = true;
      return false;
    }
    if (hooks.visited) hooks.visited(rel);
    search_one_file(workspace / std::filesystem::path(std::string(rel)), rel, lowered, results.hits,
                    results.capped);
    return !results.capped;
  });
  if (stale) return std::nullopt;
  return results;
}

}  // namespace vessarin::search
