// The Missions item's badge: the campaigns of the open workspace's mission
// board that wait for the operator's review, read again only when the
// board's files changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace vessarin::app {

namespace stdfs = std::filesystem;

// What the board was loaded from: the workspace root and, for each of the
// brain folder's "quests.json" and "campaigns.json", whether it existed and
// its last-write time as the file system reports it.
struct BoardFileStamps {
  struct File {
    bool exists = false;
    stdfs::file_time_type written{};
    bool operator==(const File&) const = default;
  };
  stdfs::path root;
  File quests, campaigns;
  bool operator==(const BoardFileStamps&) const = default;
};

// The stamps of `root`'s board files now (an unreadable file counts as absent).
BoardFileStamps board_file_stamps(const stdfs::path& root);

class ReadyCampaigns {
 public:
  // Reloads the campaigns of `root` when the root or either board file's
  // existence or last-write time changed since the last load (two files
  // still absent are unchanged); true when it reloaded.
  bool refresh_if_changed(const stdfs::path& root);
  // Campaigns in the ready-for-review state at the last load.
  std::uint64_t count() const { return count_; }

 private:
  std::optional<BoardFileStamps> loaded_;
  std::uint64_t count_ = 0;
};

// The badge's count: none while the agent handles campaigns itself.
inline std::uint64_t missions_badge_count(std::uint64_t ready, bool agent_handles_campaigns) {
  return agent_handles_campaigns ? 0 : ready;
}

}  // namespace vessarin::app
