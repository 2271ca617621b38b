// Two small files of the board beside the quest file: a hailed mission's
// message thread (brain/threads/<thread id>.json, which starts with the
// operator's request) and the board's autonomy settings (brain/autonomy.json,
// whose `paused` flag is the kill switch for assigning recommended agents).
// Both are written pretty-printed with two-space indentation and a final
// line feed, replaced atomically; neither carries a schema version.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace vessarin::brain::missions {

namespace stdfs = std::filesystem;

struct ThreadMessage {
  std::string role;  // the system writes "operator"
  std::string content;
  std::string at;  // RFC 3339 UTC with milliseconds
  bool operator==(const ThreadMessage&) const = default;
};

struct Thread {
  std::string id;
  std::optional<std::string> mission_id;
  std::vector<ThreadMessage> messages;
  bool operator==(const Thread&) const = default;
};

// "thr_" and a random version-4 UUID.
std::string new_thread_id();
// <brain folder>/threads/<thread id>.json
stdfs::path thread_path(const stdfs::path& workspace, std::string_view thread_id);
// Keys id, missionId (null when absent), messages.
std::string encode_thread(const Thread& thread);
// `id` and each message's three keys are required; a missing `missionId` is
// none and missing `messages` an empty list; unknown keys are ignored; a key
// given twice fails.
Result<Thread> parse_thread(std::string_view text);
// Ensures the brain folder and replaces the thread's file.
Status save_thread(const stdfs::path& workspace, const Thread& thread);

struct AutonomyConfig {
  bool paused = true;
  std::uint32_t max_open_missions = 20;
  std::uint32_t max_depth = 3;
  bool operator==(const AutonomyConfig&) const = default;

  // The workspace's settings; a missing, unreadable or unparsable file gives
  // the defaults (paused).
  static AutonomyConfig load(const stdfs::path& workspace);
};

stdfs::path autonomy_path(const stdfs::path& workspace);
// An object with the keys paused, maxOpenMissions, maxDepth (each missing
// one takes its default), or an array of up to those three values in that
// order; anything else fails.
Result<AutonomyConfig> parse_autonomy(std::string_view text);
std::string encode_autonomy(const AutonomyConfig& config);

}  // namespace vessarin::brain::missions
