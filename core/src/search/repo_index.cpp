/*
 * Produces the declaration index of a scope, either from a JSON cache on disk or by walking and
 * reading the source files. load_repo_index asks git for the commit and the filtered status, then
 * takes the cache only if version, scope text, commit, status and the listed files' sizes and
 * times agree; otherwise it builds and tries to write a new cache. Serializing and parsing must
 * stay in step, since a field the parser refuses turns each load into a rebuild. Nothing is kept
 * in memory between calls.
 */
#include "search/repo_index.hpp"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <system_error>

#include "files/file_walk.hpp"
#include "git/base/git_runner.hpp"
#include "search/symbol_extraction.hpp"
#include "search/text_scan.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "workspace/workspace_paths.hpp"

namespace vessarin::search {

namespace {

// Size and time in the form a cached entry stores them; before_epoch tells a clamped time of 0
// from a real one.
struct FileMeta {
  std::uint64_t len = 0;
  std::uint64_t mtime_ms = 0;
  bool before_epoch = false;
};

std::optional<FileMeta> file_meta(const stdfs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileMeta m;
  m.len = static_cast<std::uint64_t>(st.st_size);
  // A negative time would wrap to a huge number in the unsigned cast, so it is stored as 0 and
  // flagged instead.
  if (st.st_mtim.tv_sec < 0) {
    m.before_epoch = true;
    m.mtime_ms = 0;
  } else {
    // The part below a millisecond is dropped: 5 s and 123456789 ns give 5000 + 123 = 5123.
    m.mtime_ms = static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000u +
                 static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000u;
  }
  return m;
}

// A non-zero exit code becomes none. The output is later stored in the JSON cache, so it is
// brought to valid UTF-8 here.
std::optional<std::string> git_text(const stdfs::path& root, const std::vector<std::string>& args) {
  const git::GitOutput out = git::run_git(root, args);
  if (out.code != 0) return std::nullopt;
  return text::lossy_utf8(out.stdout_text);
}

// The commit text, or none (no git, no repository, no commit yet).
std::optional<std::string> git_head_text(const stdfs::path& root) {
  auto out = git_text(root, {"rev-parse", "HEAD"});
  if (!out) return std::nullopt;
  return std::string(text::trim(*out));
}

// The slash in the prefix tests keeps similar names apart: ".vessarin/cache" matches, ".vessarin2"
// does not.
bool is_private_state_path(std::string_view p) {
  return p == ".vessarin" || p == ".halvicor" || p.starts_with(".vessarin/") || p.starts_with(".halvicor/");
}

}  // namespace

// The index cache itself lies under ".vessarin". Without this filter, writing it could add an
// untracked line to the status, and the next load would find a difference that it had caused
// itself.
std::string filter_repo_status(std::string_view porcelain) {
  // Only the end and leading line breaks are trimmed: the first line's
  // status code may begin with a blank (" M path"), and cutting it would
  // shift that line's path by one byte and defeat the filter below.
  std::string_view all = text::trim_end(porcelain);
  while (!all.empty() && (all.front() == '\n' || all.front() == '\r')) all.remove_prefix(1);
  std::string out;
  if (all.empty()) return out;
  bool first = true;
  std::size_t start = 0;
  while (start <= all.size()) {
    const std::size_t nl = all.find('\n', start);
    std::string_view line = all.substr(start, (nl == std::string_view::npos ? all.size() : nl) - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::string_view path = line;
    // Porcelain v1 puts two status characters and a blank before the path, so " M src/a.rs" yields
    // "src/a.rs". The boundary test avoids cutting inside a multi-byte character.
    if (line.size() >= 3 && text::floor_char_boundary(line, 3) == 3) path = line.substr(3);
    while (!path.empty() && path.front() == '"') path.remove_prefix(1);
    while (!path.empty() && path.back() == '"') path.remove_suffix(1);
    if (path.starts_with("./")) path.remove_prefix(2);
    // The path only decides whether the line stays. The whole line is kept, so a changed status
    // code also changes the compared text.
    if (!is_private_state_path(path)) {
      if (!first) out += '\n';
      out.append(line);
      first = false;
    }
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

std::string repo_index_scope_text(const stdfs::path& scope, const stdfs::path& root) {
  const stdfs::path s = workspace::normalize_path(scope);
  const stdfs::path r = workspace::normalize_path(root);
  const std::optional<stdfs::path> below = fs::path_below(r, s);
  if (!below || below->empty()) return ".";
  return below->generic_string();
}

// Different scopes can share a key: "src/a" and "src_a" both become "src_a". They then replace
// each other's file, and the root field compared on load keeps one from being served as the other.
std::string repo_index_cache_key(std::string_view scope_text) {
  if (scope_text == ".") return "root";
  std::string key(scope_text);
  for (char& c : key) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum) c = '_';
  }
  return key;
}

stdfs::path repo_index_cache_path(const stdfs::path& root, std::string_view scope_text) {
  return root / ".vessarin" / "cache" / "repo-index" / (repo_index_cache_key(scope_text) + ".json");
}

// Absent git values are written as null, which the parser reads back as none.
std::string serialize_repo_index_cache(const RepoIndexCacheFile& cache) {
  Json j = Json::object();
  j["version"] = cache.version;
  j["root"] = cache.root;
  j["git_head"] = cache.git_head ? Json(*cache.git_head) : Json(nullptr);
  j["git_status"] = cache.git_status ? Json(*cache.git_status) : Json(nullptr);
  j["walk_capped"] = cache.walk_capped;
  Json files = Json::array();
  for (const RepoIndexFile& f : cache.files) {
    Json e = Json::object();
    e["rel"] = f.rel;
    e["mtime_ms"] = f.mtime_ms;
    e["len"] = f.len;
    e["symbols"] = f.symbols;
    files.push_back(std::move(e));
  }
  j["files"] = std::move(files);
  return json::dump_compact(j);
}

std::optional<RepoIndexCacheFile> parse_repo_index_cache(std::string_view text) {
  // A cache file that is not exactly what the writer writes is rebuilt, so
  // every reader here gives up on the first field it cannot use. The counts
  // are plain non-negative JSON integers (json::count_if): a fraction or an
  // exponent makes the number floating in the parser and the file unusable.
  auto parsed = json::parse(text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& j = *parsed;
  RepoIndexCacheFile out;
  const std::optional<std::uint64_t> version = json::count_if(j, "version");
  // The range is tested before the narrowing cast, so 4294967297 is refused rather than turning
  // into version 1.
  if (!version || *version > 0xFFFFFFFFu) return std::nullopt;
  out.version = static_cast<std::uint32_t>(*version);
  std::optional<std::string> root = json::text_if(j, "root");
  if (!root) return std::nullopt;
  out.root = std::move(*root);
  for (auto [key, slot] : {std::pair{"git_head", &out.git_head}, std::pair{"git_status", &out.git_status}}) {
    auto value = json::get_string(j, key);  // missing or null: none
    if (!value) return std::nullopt;
    *slot = std::move(*value);
  }
  auto capped = json::get_bool(j, "walk_capped");
  // Unlike the two git fields above, an empty inner value is refused here too.
  if (!capped || !*capped) return std::nullopt;
  out.walk_capped = **capped;
  const Json* files = json::find_member(j, "files");
  if (files == nullptr || !files->is_array()) return std::nullopt;
  out.files.reserve(files->size());
  for (const Json& e : *files) {
    RepoIndexFile f;
    std::optional<std::string> rel = json::text_if(e, "rel");
    const std::optional<std::uint64_t> mtime = json::count_if(e, "mtime_ms");
    const std::optional<std::uint64_t> len = json::count_if(e, "len");
    const Json* symbols = json::find_member(e, "symbols");
    if (!rel || !mtime || !len || symbols == nullptr || !symbols->is_array()) return std::nullopt;
    f.rel = std::move(*rel);
    f.mtime_ms = *mtime;
    f.len = *len;
    f.symbols.reserve(symbols->size());
    for (const Json& sym : *symbols) {
      if (!sym.is_string()) return std::nullopt;
      f.symbols.push_back(sym.get<std::string>());
    }
    out.files.push_back(std::move(f));
  }
  return out;
}

// Files in other languages, over the size limit, unreadable or not valid UTF-8 are left out. A
// file without declarations still gets an entry, so that a later edit which adds some is noticed
// through its size or time.
RepoIndex build_repo_index_files(const stdfs::path& scope, const stdfs::path& root) {
  RepoIndex index;
  files::WalkResult walk = files::walk_search_files(root, scope, kRepoIndexWalkCap);
  index.walk_capped = walk.capped;
  for (const files::SearchFile& sf : walk.files) {
    const auto language = declaration_language(sf.rel);
    if (!language) continue;
    // The size and time are taken before the contents are read. If the file changes in between,
    // the entry carries the older values and the next load sees a mismatch.
    const auto meta = file_meta(sf.path);
    if (!meta || meta->len > kRepoIndexMaxFileBytes) continue;
    auto bytes = fs::read_file(sf.path);
    if (!bytes || !valid_utf8_fast(*bytes)) continue;
    RepoIndexFile f;
    f.rel = sf.rel;
    f.mtime_ms = meta->mtime_ms;
    f.len = meta->len;
    for (DeclarationSite& site : extract_declaration_sites(*language, *bytes, kMaxSymbolsPerFile)) {
      f.symbols.push_back(std::move(site.text));
    }
    index.files.push_back(std::move(f));
  }
  return index;
}

namespace {

// A file that is gone or dated before 1970 counts as stale, which forces a rebuild of the whole
// index.
bool still_fresh(const stdfs::path& root, const RepoIndexFile& f) {
  const auto meta = file_meta(root / f.rel);
  if (!meta || meta->before_epoch) return false;
  return meta->len == f.len && meta->mtime_ms == f.mtime_ms;
}

}  // namespace

RepoIndex load_repo_index(const stdfs::path& scope, const stdfs::path& root) {
  return load_repo_index(scope, root, nullptr);
}

RepoIndex load_repo_index(const stdfs::path& scope, const stdfs::path& root, RepoIndexSource* source) {
  const auto set_source = [&](RepoIndexSource s) {
    if (source) *source = s;
  };
  const std::optional<std::string> head = git_head_text(root);
  std::optional<std::string> status;
  if (head) {
    // With "all", git lists the files inside an untracked folder one by one, so a new file there
    // changes the status text.
    if (auto raw = git_text(root, {"status", "--porcelain=v1", "--untracked-files=all"})) {
      status = filter_repo_status(*raw);
    }
  }
  const std::string scope_text = repo_index_scope_text(scope, root);
  // Without a commit and a status there is nothing to compare a cache with, so it is neither read
  // nor written.
  if (!head || !status) {
    set_source(RepoIndexSource::Built);
    return build_repo_index_files(scope, root);
  }

  const stdfs::path cache_path = repo_index_cache_path(root, scope_text);
  if (auto bytes = fs::read_file(cache_path)) {
    if (auto cache = parse_repo_index_cache(*bytes)) {
      bool reuse = cache->version == 1 && cache->root == scope_text && cache->git_head == head &&
                   cache->git_status == status;
      if (reuse) {
        // The status alone is not enough: a second edit to a file already shown as " M path"
        // leaves that line unchanged, and only the size or time gives it away. One stale file is
        // enough to drop the cache.
        for (const RepoIndexFile& f : cache->files) {
          if (!still_fresh(root, f)) {
            reuse = false;
            break;
          }
        }
      }
      if (reuse) {
        set_source(RepoIndexSource::Reused);
        return RepoIndex{std::move(cache->files), cache->walk_capped};
      }
    }
  }

  RepoIndex built = build_repo_index_files(scope, root);
  RepoIndexCacheFile cache;
  // This holds the scope text, not an absolute folder, and must match what the reuse test compares
  // it with.
  cache.root = scope_text;
  cache.git_head = head;
  cache.git_status = status;
  cache.walk_capped = built.walk_capped;
  cache.files = built.files;
  // A cache that cannot be written costs only the next call's rebuild.
  const Status written = fs::write_file_atomic(cache_path, serialize_repo_index_cache(cache));
  set_source(written ? RepoIndexSource::BuiltAndCached : RepoIndexSource::Built);
  return built;
}

}  // namespace vessarin::search
