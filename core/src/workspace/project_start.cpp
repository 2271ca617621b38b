/*
 * Tells from a folder's listing whether a code base is there yet, and from a marker file whether
 * its brain was started, and keeps both answers for callers that ask often. Without a pool each
 * cache does its file work inside the call; with one, the posted job puts its answer in a shared
 * slot under a mutex and a later call collects it. Jobs hold copies and the slot, never the cache
 * itself.
 */
#include "workspace/project_start.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "platform/paths.hpp"
#include "util/blocking_pool.hpp"
#include "util/text.hpp"
#include "workspace/local_state.hpp"

namespace vessarin::workspace::data {
std::span<const std::uint8_t> start_project_md();
std::span<const std::uint8_t> initialize_project_md();
}  // namespace vessarin::workspace::data

namespace vessarin::workspace {

namespace {

// The data files end in a line feed that is not part of the prompt.
std::string_view text_of(std::span<const std::uint8_t> bytes) {
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Drops one line feed at most; the view points into the data, so nothing is copied.
  if (text.ends_with('\n')) text.remove_suffix(1);
  return text;
}

// Lower case, because `listed` is given lowered names. Dot folders outside this list, such as
// .github, are looked into, while dot files are passed over.
constexpr std::array<std::string_view, 11> kSkippedFolders = {
    ".git", ".vessarin", ".halvicor", ".idea", ".vscode", ".vs", "node_modules", "target", "dist", "build", "__pycache__"};
constexpr std::array<std::string_view, 11> kTrivialFiles = {
    ".ds_store", "thumbs.db", ".gitignore", ".gitattributes", "license", "license.md",
    "license.txt", "copying", "readme", "readme.md", "readme.txt"};
constexpr std::array<std::string_view, 18> kManifests = {
    "cargo.toml", "package.json", "go.mod", "pyproject.toml", "setup.py", "setup.cfg",
    "pom.xml", "build.gradle", "build.gradle.kts", "gemfile", "composer.json", "cmakelists.txt",
    "makefile", "mix.exs", "pubspec.yaml", "deno.json", "flake.nix", "package.swift"};
constexpr std::array<std::string_view, 26> kCodeExtensions = {
    "rs", "ts", "tsx", "js", "jsx", "py", "go", "java", "kt", "cs", "cpp", "cc", "c",
    "h", "hpp", "rb", "php", "swift", "vue", "svelte", "zig", "scala", "ex", "exs", "csproj", "sln"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

bool project_looks_new(const stdfs::path& folder, bool look_into_subfolders) {
  std::error_code ec;
  stdfs::directory_iterator it(folder, stdfs::directory_options::skip_permission_denied, ec);
  if (ec) return true;
  std::vector<stdfs::path> subfolders;
  std::size_t seen = 0;
  for (; it != stdfs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // Skipped entries count too: of 81 entries the last one listed is not looked at, and the order
    // is the file system's.
    if (++seen > kNewnessEntryLimit) break;
    const stdfs::directory_entry& entry = *it;
    const std::string raw = entry.path().filename().string();
    if (!text::is_valid_utf8(raw)) continue;
    std::error_code kind_ec;
    const bool is_link = entry.is_symlink(kind_ec);
    if (kind_ec) continue;
    // A link is not entered as a folder; its name goes on to the file tests below, so a link
    // called package.json counts as a manifest.
    const bool is_dir = !is_link && entry.is_directory(kind_ec);
    if (kind_ec) continue;
    const std::string name = ascii_lower(raw);
    if (is_dir) {
      if (listed(kSkippedFolders, name)) continue;
      // Set aside, so that a manifest or source file beside them answers before any sub-folder is
      // opened.
      if (look_into_subfolders) subfolders.push_back(entry.path());
      continue;
    }
    if (name.starts_with(".")) continue;
    if (listed(kTrivialFiles, name)) continue;
    if (listed(kManifests, name)) return false;
    const std::size_t dot = name.rfind('.');
    // The text after the last dot decides: "app.test.ts" gives "ts".
    if (dot != std::string::npos && listed(kCodeExtensions, std::string_view(name).substr(dot + 1))) return false;
  }
  if (!look_into_subfolders) return true;
  const std::size_t n = std::min(subfolders.size(), kNewnessSubfolderLimit);
  for (std::size_t i = 0; i < n; ++i) {
    // Passing false ends the descent after one level; a sub-folder that cannot be listed counts as
    // new.
    if (!project_looks_new(subfolders[i], false)) return false;
  }
  return true;
}

std::string_view start_project_prompt() { return text_of(data::start_project_md()); }
std::string_view initialize_project_prompt() { return text_of(data::initialize_project_md()); }

stdfs::path initialized_marker_path(const stdfs::path& workspace) {
  return platform::WorkspacePaths{workspace}.brain() / "initialized.json";
}

bool project_initialized(const stdfs::path& workspace) {
  std::error_code ec;
  return stdfs::exists(initialized_marker_path(workspace), ec);
}

void write_initialized_marker(const stdfs::path& workspace) {
  write_file_if_missing(initialized_marker_path(workspace), kInitializedMarker);
}

void FolderNewnessCache::scan_on(BlockingPool* pool, std::function<void()> wake) {
  pool_ = pool;
  wake_ = std::move(wake);
}

void FolderNewnessCache::take_finished_scan() {
  if (!running_) return;
  std::optional<bool> answer;
  {
    std::lock_guard lock(running_->mu);
    answer = running_->answer;
  }
  if (!answer) return;
  // An answer for a root left meanwhile is dropped.
  if (root_ && running_root_ && paths_equal(*root_, *running_root_)) answer_ = answer;
  running_.reset();
  running_root_.reset();
}

std::optional<bool> FolderNewnessCache::is_new_folder(const stdfs::path& root, double now, double recheck) {
  take_finished_scan();
  const bool same_root = root_ && paths_equal(*root_, root);
  // With a check at 10.0 and a recheck of 1.0, a call at 10.4 gets the kept answer and one at 11.0
  // reads the time again. So does one at 9.0, as a clock that went back would otherwise hold the
  // answer for long.
  if (same_root && now - checked_at_ < recheck && now >= checked_at_) return answer_;
  std::error_code ec;
  const stdfs::file_time_type t = stdfs::last_write_time(root, ec);
  // A time that cannot be read is kept as none; two failures in a row compare equal and start no
  // rescan.
  const std::optional<stdfs::file_time_type> mtime = ec ? std::nullopt : std::optional(t);
  checked_at_ = now;
  if (same_root && mtime == mtime_) return answer_;
  // Also clears what `take_finished_scan` just stored for the earlier root. For the same root the
  // old answer stays until the rescan ends.
  if (!same_root) answer_.reset();
  // One scan at a time: the first check after it ends scans again.
  if (pool_ && running_) return answer_;
  // Root and time are recorded only when a scan starts, so a change noticed while another scan
  // runs still differs at the next check. The time was read before the listing, so a later change
  // shows too.
  root_ = root;
  mtime_ = mtime;
  ++scans_;
  if (!pool_) {
    answer_ = project_looks_new(root, true);
    return answer_;
  }
  running_ = std::make_shared<Scan>();
  running_root_ = root;
  pool_->post([scan = running_, root, wake = wake_] {
    const bool looks_new = project_looks_new(root, true);
    {
      std::lock_guard lock(scan->mu);
      scan->answer = looks_new;
    }
    // Called after the lock is released, so a woken caller finds the answer and does not wait for
    // the mutex.
    if (wake) wake();
  });
  return answer_;
}

void InitialisedMarkerCache::read_on(BlockingPool* pool, std::function<void()> wake) {
  pool_ = pool;
  wake_ = std::move(wake);
}

std::optional<bool> InitialisedMarkerCache::is_initialized(const stdfs::path& root) {
  if (!root_ || !paths_equal(*root_, root)) {
    // Another root: a read still out for the last one is left to finish alone.
    root_ = root;
    answer_.reset();
    // The job keeps its own slot alive, and its late answer can no longer reach `answer_`.
    running_.reset();
    ++reads_;
    if (!pool_) {
      answer_ = project_initialized(root);
      return answer_;
    }
    running_ = std::make_shared<Read>();
    pool_->post([read = running_, root, wake = wake_] {
      const bool initialised = project_initialized(root);
      {
        std::lock_guard lock(read->mu);
        read->answer = initialised;
      }
      if (wake) wake();
    });
    return answer_;
  }
  if (running_) {
    std::lock_guard lock(running_->mu);
    if (running_->answer) answer_ = running_->answer;
  }
  // Outside the lock's block, since dropping the last reference destroys the mutex.
  if (answer_) running_.reset();
  return answer_;
}

void InitialisedMarkerCache::mark_initialized(const stdfs::path& root) {
  root_ = root;
  answer_ = true;
  // Otherwise a read begun before the start could bring back false.
  running_.reset();
}

}  // namespace vessarin::workspace
