/*
 * Turns one git status into list digests and a sorted index of untracked paths, then builds diff
 * keys from them. The constructor hashes the lists once, and diff_key_for mixes in those stored
 * digests instead of walking the lists again. Status paths are relative to the repository's top,
 * which repository_top supplies both for converting a named path and for finding a file on disk.
 */
#include "scm/status_snapshot.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "util/fs.hpp"
#include "util/siphash.hpp"

namespace vessarin::scm {

namespace {

void key_write_text(SipHasher13& h, std::string_view text) {
  h.write(text);
  // The closing 0xFF, a byte valid UTF-8 never holds, keeps the texts "ab", "c" apart from "a",
  // "bc".
  h.write_u8(0xFF);
}

void key_write_u32(SipHasher13& h, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) h.write_u8(static_cast<std::uint8_t>(value >> (8 * i)));
}

void key_write_count(SipHasher13& h, const std::optional<std::uint32_t>& count) {
  // The presence byte keeps an unknown count apart from a known 0.
  h.write_u8(count ? 1 : 0);
  if (count) key_write_u32(h, *count);
}

std::uint64_t key_digest_list(const std::vector<git::GitFileChange>& list) {
  SipHasher13 h;
  h.write_u64_le(list.size());
  for (const git::GitFileChange& change : list) {
    key_write_text(h, change.git_path);
    h.write_u8(static_cast<std::uint8_t>(change.index));
    h.write_u8(static_cast<std::uint8_t>(change.working_tree));
    h.write_u8(change.git_orig_path ? 1 : 0);
    if (change.git_orig_path) key_write_text(h, *change.git_orig_path);
    key_write_count(h, change.insertions);
    key_write_count(h, change.deletions);
  }
  return h.finish();
}

}  // namespace

ListDigests digest_lists(const git::GitStatusSnapshot& snapshot) {
  return ListDigests{key_digest_list(snapshot.conflicted), key_digest_list(snapshot.staged), key_digest_list(snapshot.unstaged)};
}

StatusSnapshot::StatusSnapshot(git::GitStatusSnapshot snapshot) : git_(std::move(snapshot)) {
  digests_ = digest_lists(git_);
  untracked_.reserve(git_.untracked.size());
  for (const git::GitFileChange& change : git_.untracked) untracked_.emplace_back(change.git_path);
  // is_untracked uses binary_search and needs this order; git_.untracked itself keeps the order it
  // came in.
  std::sort(untracked_.begin(), untracked_.end());
}

bool StatusSnapshot::is_untracked(std::string_view path) const {
  return std::binary_search(untracked_.begin(), untracked_.end(), path);
}

stdfs::path repository_top(const StatusSnapshot* status, const stdfs::path& workspace) {
  if (status && !status->git().top.empty()) return status->git().top;
  return workspace;
}

std::string status_path_for(const StatusSnapshot* status, const stdfs::path& workspace, std::string_view named) {
  const stdfs::path given{std::string(named)};
  const stdfs::path full = given.is_absolute() || workspace.empty() ? given : workspace / given;
  // With top /r and workspace /r/app, the name "src/a.c" becomes /r/app/src/a.c and comes back as
  // "app/src/a.c".
  const stdfs::path top = repository_top(status, workspace);
  std::optional<stdfs::path> below = fs::path_below(top, full);
  if (!below) {
    // git names the top with its links resolved; the workspace may not be.
    std::error_code top_ec;
    std::error_code full_ec;
    // weakly_canonical accepts a path whose last parts do not exist, so a deleted file can still
    // be placed below the top.
    const stdfs::path resolved_top = stdfs::weakly_canonical(top, top_ec);
    const stdfs::path resolved_full = stdfs::weakly_canonical(full, full_ec);
    if (!top_ec && !full_ec) below = fs::path_below(resolved_top, resolved_full);
  }
  if (!below || below->empty()) return std::string(named);
  return below->generic_string();
}

git::DiffKey diff_key_for(const StatusSnapshot* status, const stdfs::path& workspace, std::string_view path,
                          bool staged, const std::optional<std::string>& revision, bool dark) {
  git::DiffKey key;
  key.path = std::string(path);
  key.revision = revision;
  key.staged = staged;
  key.untracked = status && status->is_untracked(path);
  key.dark = dark;
  SipHasher13 h;
  h.write_u8(staged ? 1 : 0);
  key_write_text(h, path);
  if (revision) {
    // Against a revision the status lists stay out of the hash, so a refresh that changes only
    // them leaves the fingerprint as it was.
    key_write_text(h, *revision);
  } else if (status) {
    const git::GitStatusSnapshot& git = status->git();
    h.write_u64_le(git.branch ? 1 : 0);
    if (git.branch) key_write_text(h, *git.branch);
    key_write_u32(h, git.ahead);
    key_write_u32(h, git.behind);
    h.write_u64_le(status->digests().conflicted);
    // Only the side being shown is mixed in: a change to the staged list alone leaves the
    // fingerprints of unstaged diffs unchanged.
    h.write_u64_le(staged ? status->digests().staged : status->digests().unstaged);
  }
  // The digests do not cover the untracked list, so size and modification time are what reveal an
  // edit to such a file.
  if (key.untracked) {
    const stdfs::path file = repository_top(status, workspace) / stdfs::path(key.path);
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0) {
      h.write_u64_le(static_cast<std::uint64_t>(st.st_size));
      h.write_u64_le(static_cast<std::uint64_t>(st.st_mtim.tv_sec));
      h.write_u64_le(static_cast<std::uint64_t>(st.st_mtim.tv_nsec));
    }
  }
  key.fingerprint = h.finish();
  return key;
}

}  // namespace vessarin::scm
