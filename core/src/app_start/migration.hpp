// The one-time carry-over of the former product's per-user files into this
// program's folders. It runs once per configuration folder (a marker file
// records that it ran), never overwrites a file and never changes the former
// folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app_start/user_folders.hpp"

namespace vessarin::app_start {

inline constexpr const char* kMigrationMarker = ".migrated-from-halvicor";

struct MigrationReport {
  bool ran = false;                  // false when the marker was present or a folder unresolved
  std::vector<stdfs::path> sources;  // former folders copied from, each once
  std::uint64_t copied = 0;
  std::uint64_t skipped = 0;
};

// Copies the former folders (in the order given, config before data for each)
// into `current`, unless the marker exists in `current->config`; then writes
// the marker, also when nothing was found. `current` nullopt skips everything;
// a nullopt entry in `former` is an identity whose folders cannot be named.
MigrationReport startup_migration(const std::optional<UserFolders>& current,
                                  const std::vector<std::optional<UserFolders>>& former);

// The same, with this program's and the former identities' folders.
MigrationReport startup_migration();

// The operator's summary line (without line end), or "" when nothing was copied
// or skipped.
std::string migration_message(const MigrationReport& report);

}  // namespace vessarin::app_start
