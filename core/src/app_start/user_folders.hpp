// The per-user folders of this program and of the program's former name, and
// the copy that never overwrites with which start-up carries old files over.
//
// On Linux the folders follow the XDG base directories (see platform/paths):
// configuration in $XDG_CONFIG_HOME/<app>, data in $XDG_DATA_HOME/<app>. The
// former product was known under two identities; their folders are named by
// the application part of the identity in lower case ("halvicorkestro",
// "kestro"), the same names the sign-in loaders look under.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace vessarin::app_start {

namespace stdfs = std::filesystem;

struct UserFolders {
  stdfs::path config;
  stdfs::path data;
};

// One identity the program was shipped under before.
struct FormerIdentity {
  std::string organization;
  std::string application;
};

// The former identities, in the order their folders are tried.
const std::vector<FormerIdentity>& former_identities();

// This program's folders; nullopt when either cannot be named.
std::optional<UserFolders> current_user_folders();
// A former identity's folders, under the same XDG bases.
std::optional<UserFolders> former_user_folders(const FormerIdentity& id);

struct CopyCounters {
  std::uint64_t copied = 0;
  std::uint64_t skipped = 0;  // a file of that name was present, or copying it failed
};

// Copies `from` into `to` recursively without ever overwriting or deleting:
// a file already present at the target is counted as skipped and left alone.
// Returns the first folder-level error (create, list, entry); what was copied
// before it stays. A single file that fails to copy is only counted.
Status copy_dir_missing(const stdfs::path& from, const stdfs::path& to, CopyCounters& counters);

}  // namespace vessarin::app_start
