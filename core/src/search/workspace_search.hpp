// The side bar's live workspace search, without UI types: every file whose
// name holds the query and every line that does, compared in Unicode lower
// case, in one walk of the workspace folder.
//
// The walk skips the usual build and dependency folders by exact name, never
// follows a link, stops at 400 hits, reads contents only of files of at most
// 1,000,000 bytes that are valid UTF-8, and hands out at most 200 characters
// of each line. A job reads `superseded` between files and stops without a
// result once a newer search took its place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::search {

inline constexpr std::size_t kWorkspaceSearchMaxHits = 400;
inline constexpr std::uintmax_t kWorkspaceSearchMaxFileBytes = 1'000'000;
inline constexpr std::size_t kWorkspaceSearchHitChars = 200;
// The text of a hit on the file's name.
inline constexpr std::string_view kFileNameMatchText = "(file name match)";

struct SearchHit {
  std::filesystem::path path;
  std::string rel;   // relative to the workspace, "/" separators
  std::string text;  // the line trimmed and cut, or kFileNameMatchText
  std::uint32_t line = 0;  // 1-based; 0 for a file-name hit
  bool operator==(const SearchHit&) const = default;
};

struct SearchResults {
  std::string query;  // the (trimmed) query the job searched for
  std::vector<SearchHit> hits;
  bool capped = false;  // the 400-hit limit was reached
};

// True when `name` is one of the folders the search never enters (exact,
// case-sensitive).
bool is_skipped_search_folder(std::string_view name);

struct WorkspaceSearchHooks {
  // Asked before the walk and between files: true ends the walk without a
  // result.
  std::function<bool()> superseded;
  // Called once when the walk reaches its first folder (tests hold it there).
  std::function<void()> at_first_folder;
  // Called for every file the walk visits (tests count them).
  std::function<void(std::string_view rel)> visited;
};

// Searches `workspace` for `query` (already trimmed; lower-cased here). None
// when the hooks said the search was superseded. An empty query finds
// nothing.
std::optional<SearchResults> search_workspace(const std::filesystem::path& workspace, const std::string& query,
                                              const WorkspaceSearchHooks& hooks = {});

// The hits one file gives for the lower-cased query: the name hit first,
// then each matching line, until `hits` holds 400 (which sets `capped`).
void search_one_file(const std::filesystem::path& path, std::string_view rel, std::string_view lowered_query,
                     std::vector<SearchHit>& hits, bool& capped);

}  // namespace vessarin::search
