// The repo index: the source files under one folder of the workspace (the
// scope) with each file's declaration lines. Building it reads every source
// file, so each scope's index is cached in
// ".vessarin/cache/repo-index/<key>.json" and reused while git reports the
// same commit and the same working-tree status and every listed file keeps
// its recorded size and modification time.
//
// Loading never fails: without git, without a commit, or with a cache file
// that is missing, malformed, partly written or stale, the caller gets a
// freshly built index. The cache is only ever a copy of what a build would
// produce, so a rejected cache file is simply rebuilt and replaced (written
// atomically, so a reader never meets a half-written file of ours).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/json.hpp"

namespace vessarin::search {

namespace stdfs = std::filesystem;

inline constexpr std::size_t kRepoIndexWalkCap = 4000;
inline constexpr std::uint64_t kRepoIndexMaxFileBytes = 512000;

struct RepoIndexFile {
  std::string rel;              // relative to the workspace root, "/" separators
  std::uint64_t mtime_ms = 0;   // last write, whole ms since 1970 (0 before 1970)
  std::uint64_t len = 0;        // size in bytes
  std::vector<std::string> symbols;  // declaration lines, at most 40
  bool operator==(const RepoIndexFile&) const = default;
};

struct RepoIndex {
  std::vector<RepoIndexFile> files;  // walk order
  bool walk_capped = false;
  bool operator==(const RepoIndex&) const = default;
};

struct RepoIndexCacheFile {
  std::uint32_t version = 1;
  std::string root;  // the scope text ("." for the workspace root)
  std::optional<std::string> git_head;
  std::optional<std::string> git_status;
  bool walk_capped = false;
  std::vector<RepoIndexFile> files;
};

// What `load_repo_index` did (for tests and benchmarks).
enum class RepoIndexSource { Built, BuiltAndCached, Reused };

// The index of `scope` (an absolute path inside the workspace, a folder or a
// single file); `root` is the workspace root.
RepoIndex load_repo_index(const stdfs::path& scope, const stdfs::path& root);
RepoIndex load_repo_index(const stdfs::path& scope, const stdfs::path& root, RepoIndexSource* source);

// Builds the index of `scope` without looking at git or the cache.
RepoIndex build_repo_index_files(const stdfs::path& scope, const stdfs::path& root);

// The scope text: `scope` relative to `root` after lexical normalisation
// ("/" separators), or "." when it is the root or does not lie under it.
std::string repo_index_scope_text(const stdfs::path& scope, const stdfs::path& root);

// The cache file's base name: "root" for ".", else the scope text with every
// character other than an ASCII letter or digit turned into "_".
std::string repo_index_cache_key(std::string_view scope_text);

// <root>/.vessarin/cache/repo-index/<key>.json
stdfs::path repo_index_cache_path(const stdfs::path& root, std::string_view scope_text);

// The porcelain status filtered as the cache compares it: lines naming
// ".vessarin" or ".halvicor" (or anything below them) are dropped.
std::string filter_repo_status(std::string_view porcelain);

// Compact JSON of a cache file, keys in their fixed order.
std::string serialize_repo_index_cache(const RepoIndexCacheFile& cache);

// Parses a cache file's text. None for anything malformed: not one JSON
// object (trailing text included), a required field missing or of the wrong
// type, `mtime_ms`/`len` not a plain non-negative integer.
std::optional<RepoIndexCacheFile> parse_repo_index_cache(std::string_view text);

}  // namespace vessarin::search
