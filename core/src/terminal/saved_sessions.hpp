// terminal-sessions.json in a workspace's .vessarin folder: the tab list of
// that workspace (ids, titles, profiles, the active tab), no screen content.
// Written whole and atomically in a fixed pretty form; a file that does not
// read as a document is moved aside (".corrupt-<ms>") by the loader so the
// next save cannot overwrite what the operator had.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace vessarin::terminal {

inline constexpr std::string_view kDefaultProfileName = "cmd";

struct TerminalSessionMeta {
  std::uint64_t id = 0;
  std::string name;
  bool custom_name = false;
  std::string profile{kDefaultProfileName};
};

struct TerminalSessionsDoc {
  std::optional<std::uint64_t> active_id;
  std::vector<TerminalSessionMeta> sessions;
};

std::filesystem::path terminal_sessions_path(const std::filesystem::path& workspace);

// The document read strictly: a wrong type, a missing id or name, a key given
// twice or anything after the object fails with InvalidData.
Result<TerminalSessionsDoc> parse_terminal_sessions(std::string_view text);
// Two-space indentation, keys in declaration order, no final line break.
std::string format_terminal_sessions(const TerminalSessionsDoc& doc);

}  // namespace vessarin::terminal
