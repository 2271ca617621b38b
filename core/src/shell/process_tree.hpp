// Finding and ending every process a command started, however it tried to
// leave: a process group kill misses children that called setsid or were
// double-forked away, so each command's environment carries a random tag that
// all its descendants inherit, and the tree is found again by scanning /proc.
// A descendant that scrubs its environment is still found while its parent
// is part of the tree.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.hpp"

namespace vessarin::shell {

// The variable that carries the tags of every run a process belongs to
// (nested runs append theirs, separated by ':').
inline constexpr const char* kRunTagVariable = "VESSARIN_RUN_TAG";

class ProcessTag {
 public:
  // A fresh random tag.
  ProcessTag();
  const std::string& token() const { return token_; }
  // When the tag was made, in clock ticks since boot (the unit of the start
  // times in /proc): no older process can carry it.
  unsigned long long created_ticks() const { return created_ticks_; }
  // Adds the tag to a child's environment, keeping the tags inherited from
  // this process's own environment.
  void apply(platform::EnvChanges& env) const;

 private:
  std::string token_;
  unsigned long long created_ticks_ = 0;
};

// Live processes (zombies excluded) that carry the tag, plus their live
// descendants. Never includes this process.
std::vector<int> tagged_processes(const ProcessTag& tag);

// True while the process exists and is not a zombie.
bool process_is_live(int pid);

// SIGKILLs the tagged tree, scanning again until nothing is left (so children
// forked during the kill go too), for at most `max_rounds` scans. Returns the
// number of signals sent.
int kill_tagged_processes(const ProcessTag& tag, int max_rounds = 50);

}  // namespace vessarin::shell
