// What vessarin-update does with "apply": waits for the program to end,
// verifies the package and its stored feed again with the build's key,
// unpacks it into <root>/staging-<version>, renames current to previous (an
// older previous removed) and staging to current (undone when that fails),
// writes VERSION and starts the new program. A failure keeps current,
// appends a line to <root>/update.log, sets the package aside as
// "<name>.refused" so the next start does not hand over again, and starts
// the installed program once more.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "update/feed.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::update {

struct ApplyArgs {
  std::filesystem::path package;
  std::uint32_t wait_pid = 0;  // 0: wait for nothing
  std::filesystem::path root;
  std::filesystem::path package_dir;
};

inline constexpr const char* kUpdaterUsage =
    "usage: vessarin-update apply --package FILE --waitPid PID --root DIR --packageDir DIR\n";

// `args` are the arguments after the program path, "apply" first. Every
// flag needs its value; --waitPid takes a decimal process id.
Result<ApplyArgs> parse_apply_args(const std::vector<std::string>& args);

// The most an unpacked package may hold, whatever its headers declare.
inline constexpr std::uint64_t kMaxUnpackedBytes = 8ull << 30;

// Unpacks `zip` into the new folder `into`: unsafe names (a "..", a leading
// "/", a NUL, any backslash) and links are refused, execute bits follow the
// entries' Unix modes, and no entry may inflate past the size it declares.
Status unpack_package(const std::filesystem::path& zip, const std::filesystem::path& into);

struct ApplyDeps {
  const Clock* clock = nullptr;                           // null: the system clock
  std::function<bool(int pid)> process_alive;             // empty: platform::process_alive
  std::function<Status(const std::filesystem::path&)> start;  // empty: detached start of the program
};

// The version installed; errors carry the text written to update.log.
// `public_key` is the build's key as base64 (empty: none is trusted).
Result<std::string> apply_package(const ApplyArgs& args, std::string_view public_key, const ApplyDeps& deps = {});

// vessarin-update's whole run over its arguments (after the program path),
// with the build's key: 0 installed and started, 1 failed (see update.log),
// 2 a bad command line.
int run_updater(const std::vector<std::string>& args);

}  // namespace vessarin::update
