// The resident memory of a process, as the operating system reports it: on
// Linux the second field of /proc/<pid>/statm (resident pages) times the page
// size. The performance panel reads its own process with it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vessarin::platform {

// Resident bytes of `pid`; none when the process is gone or its figure
// cannot be read.
std::optional<std::uint64_t> process_resident_bytes(int pid);
// The same read from a statm file's text (the page size given).
std::optional<std::uint64_t> resident_bytes_from_statm(const std::string& text, std::uint64_t page_size);
// The calling process's id.
int current_process_id();

// A reader that asks the system at most once per interval and keeps the
// last figure in between.
class ProcessMemoryReader {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  static constexpr std::chrono::milliseconds kInterval{750};
  explicit ProcessMemoryReader(int pid) : pid_(pid) {}
  // The figure at `now` (read again when the last read is 750 ms old).
  std::optional<std::uint64_t> read(Instant now);
  int reads() const { return reads_; }

 private:
  int pid_;
  std::optional<Instant> read_at_;
  std::optional<std::uint64_t> bytes_;
  int reads_ = 0;
};

}  // namespace vessarin::platform
