// The status snapshot as source control holds it: git's snapshot together
// with what every diff key reads of it, computed once on the status job's
// thread so that fingerprinting a cached diff after a refresh costs a few
// hashes however long the lists are. Shared read-only once made; replaced
// as a whole, never edited.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "git/base/diff.hpp"
#include "git/base/status.hpp"

namespace vessarin::scm {

namespace stdfs = std::filesystem;

// One digest per list a working-tree diff depends on: each entry's path, its
// two status letters, its origin path and its line counts, in list order.
struct ListDigests {
  std::uint64_t conflicted = 0;
  std::uint64_t staged = 0;
  std::uint64_t unstaged = 0;
  bool operator==(const ListDigests&) const = default;
};

ListDigests digest_lists(const git::GitStatusSnapshot& snapshot);

class StatusSnapshot {
 public:
  explicit StatusSnapshot(git::GitStatusSnapshot snapshot);
  // The untracked index points into the snapshot's own texts.
  StatusSnapshot(const StatusSnapshot&) = delete;
  StatusSnapshot& operator=(const StatusSnapshot&) = delete;

  const git::GitStatusSnapshot& git() const { return git_; }
  const ListDigests& digests() const { return digests_; }
  // Whether `path` (git's bytes) is in the untracked list.
  bool is_untracked(std::string_view path) const;

 private:
  git::GitStatusSnapshot git_;
  ListDigests digests_;
  std::vector<std::string_view> untracked_;  // sorted views of git_.untracked's paths
};

using SharedStatus = std::shared_ptr<const StatusSnapshot>;

inline SharedStatus make_status(git::GitStatusSnapshot snapshot) {
  return std::make_shared<const StatusSnapshot>(std::move(snapshot));
}

// The key of the diff of `path` (a status path, git's bytes, relative to the
// repository's top), staged or not, against `revision` or the working tree,
// in the dark or light palette. Its fingerprint is SipHash-1-3 (zero keys)
// over the staged flag, the path and then either the revision or, with a
// snapshot, the branch, the ahead and behind counts and the digests of the
// conflicted list and of the staged or unstaged list; for an untracked file
// also its size and modification time, read at the repository's top (the
// workspace without a snapshot's top), nothing when it cannot be read. A
// cached working-tree diff thus outlives a refresh only while everything it
// depends on stayed.
git::DiffKey diff_key_for(const StatusSnapshot* status, const stdfs::path& workspace, std::string_view path,
                          bool staged, const std::optional<std::string>& revision, bool dark);

// Where the snapshot's paths are relative to: its top, else `workspace`.
stdfs::path repository_top(const StatusSnapshot* status, const stdfs::path& workspace);

// The status path ('/'-separated, relative to the repository's top) of a file
// another view names relative to the workspace or absolutely: for a workspace
// inside its repository the two differ by the workspace's place below the
// top. A name that lies outside the top is given back as it came.
std::string status_path_for(const StatusSnapshot* status, const stdfs::path& workspace, std::string_view named);

}  // namespace vessarin::scm
