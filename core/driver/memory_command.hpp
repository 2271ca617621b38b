// `vessarin-agent memory`: the memory operations from the command line, on
// the engine's services, for scripts and end-to-end checks.
//
//   vessarin-agent memory remember|team --workspace DIR [--kind K] [--tag T]... TEXT
//   vessarin-agent memory correct --workspace DIR [--kind K] [--tag T]... --supersede ID... TEXT
//   vessarin-agent memory archive|supersede|restore --workspace DIR ID
//   vessarin-agent memory promote --workspace DIR [--global DIR] ID
//   vessarin-agent memory resolve --workspace DIR [--origin project|global|team] ID
//
// Prints one line {"type":"Memory","op":...,"ok":...} with "outcome" and
// "record" (or "error"); exit status 0 when ok, 1 when the operation failed,
// 2 for a bad command line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace vessarin::driver {

inline constexpr const char* kMemoryUsage =
    "usage: vessarin-agent memory remember|team|correct|archive|supersede|restore|promote|resolve\n"
    "                             --workspace DIR [--kind K] [--tag T]... [--supersede ID]...\n"
    "                             [--global DIR] [--origin project|global|team] TEXT|ID\n";

struct MemoryArgs {
  std::string op;
  std::filesystem::path workspace;
  std::string kind;
  std::vector<std::string> tags;
  std::vector<std::string> supersede;
  std::optional<std::filesystem::path> global;
  std::optional<std::string> origin;
  std::string subject;  // the text, or the memory id
};

// argv[1] is "memory".
Result<MemoryArgs> parse_memory_args(int argc, char** argv);

// Runs the command; returns the exit status.
int memory_main(int argc, char** argv);

}  // namespace vessarin::driver
