/*
 * Turns the page count in /proc into bytes, and lets a reader reuse that figure between timed
 * reads.
 */
#include "platform/process_memory.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>

namespace vessarin::platform {

std::optional<std::uint64_t> resident_bytes_from_statm(const std::string& text, std::uint64_t page_size) {
  std::istringstream in(text);
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  // Both fields must parse: "5000 1200" with 4096-byte pages gives 1200 * 4096 = 4915200.
  if (!(in >> size >> resident)) return std::nullopt;
  return resident * page_size;
}

std::optional<std::uint64_t> process_resident_bytes(int pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream file("/proc/" + std::to_string(pid) + "/statm");
  if (!file) return std::nullopt;
  std::string text;
  std::getline(file, text);
  const long page = ::sysconf(_SC_PAGESIZE);
  if (page <= 0) return std::nullopt;
  return resident_bytes_from_statm(text, static_cast<std::uint64_t>(page));
}

int current_process_id() { return static_cast<int>(::getpid()); }

std::optional<std::uint64_t> ProcessMemoryReader::read(Instant now) {
  // A failed read also sets read_at_, so none is returned until the interval has passed, rather
  // than retrying on every call.
  if (!read_at_ || now - *read_at_ >= kInterval) {
    bytes_ = process_resident_bytes(pid_);
    read_at_ = now;
    ++reads_;
  }
  return bytes_;
}

}  // namespace vessarin::platform
