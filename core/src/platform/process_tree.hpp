// Every process a spawned child starts, found again and ended, however it
// tried to leave. Each child carries a tree tag in its environment
// (kProcessTreeVariable, the ':'-joined tokens of every runner above it) that
// all its descendants inherit. A process-group kill covers the usual case
// (pipelines, `cmd &`); a descendant that called setsid or daemonised itself
// leaves the group but still carries the tag, which /proc/<pid>/environ shows.
// A descendant that scrubbed its environment is still found while its parent
// is part of the tree.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/process.hpp"

namespace vessarin::platform {

// The variable that carries the tree tokens of every runner a process is under.
inline constexpr const char* kProcessTreeVariable = "VESSARIN_PROCESS_TREE";

// One spawned tree's tag.
class TreeTag {
 public:
  // A fresh token, unique across runs and processes.
  TreeTag();
  const std::string& token() const { return token_; }
  // The kProcessTreeVariable value a child gets: the tokens it inherits
  // (those set in `env`, else this process's own, even when `env` clears or
  // removes the rest), then this token.
  std::string child_value(const EnvChanges& env) const;
  // Puts child_value(env) into `env`.
  void apply(EnvChanges& env) const;

 private:
  std::string token_;
};

// The fields of /proc/<pid>/stat the sweep needs.
struct ProcStat {
  int pid = 0;
  char state = '?';
  int ppid = 0;
  int pgrp = 0;
};

// Parses the text of /proc/<pid>/stat; the command name may itself hold
// spaces and ')'. nullopt when the text is not a stat line.
std::optional<ProcStat> parse_proc_stat(std::string_view text);

// Whether a /proc/<pid>/environ image (NUL-separated NAME=value entries)
// carries `token` as one of the ':'-separated tokens of kProcessTreeVariable.
bool environ_carries_token(std::string_view environ_image, std::string_view token);

// Live (non-zombie) processes of the tree: members of process group `pgid`
// (skipped when pgid <= 1), carriers of `token` (skipped when empty), and
// every live descendant of those. Never includes this process or init.
std::vector<int> tree_members(int pgid, std::string_view token);

// Sends `sig` to group `pgid` and to every other member of the tree; returns
// whether anything was found alive.
bool signal_tree(int pgid, std::string_view token, int sig);

// SIGTERM (and SIGCONT for stopped members), wait up to `grace` for the tree
// to die, then SIGKILL until nothing is left (bounded). Never touches this
// process's own group.
void kill_tree(int pgid, std::string_view token, std::chrono::milliseconds grace);

// SIGKILL for the whole tree at once, scanning again until nothing is left
// (so children forked during the kill go too), for about a second at most.
// Each round stops every member before killing any, so none forks meanwhile.
void finish_tree(int pgid, std::string_view token);

}  // namespace vessarin::platform
