/*
 * Finds a name for this computer by trying the system's host name, then the HOSTNAME variable,
 * then a fixed phrase, so the result is never empty.
 */
#include "platform/machine_name.hpp"

#include <unistd.h>

#include <array>

#include "util/env.hpp"

namespace vessarin::platform {

namespace {

std::optional<std::string> system_host_name() {
  // Host names are at most 255 bytes; one more keeps the text terminated.
  std::array<char, 257> buffer{};
  if (::gethostname(buffer.data(), buffer.size() - 1) != 0) return std::nullopt;
  std::string name(buffer.data());
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace

MachineNameSources system_machine_name_sources() {
  return {system_host_name, [](std::string_view name) { return env::text(name); }};
}

// The sources are passed in, so a caller can replace either one. An unset function, no value and
// an empty name all fall through to the next choice.
std::string machine_name(const MachineNameSources& sources) {
  if (sources.host_name) {
    if (auto name = sources.host_name(); name && !name->empty()) return *name;
  }
  if (sources.environment) {
    if (auto name = sources.environment("HOSTNAME"); name && !name->empty()) return *name;
  }
  return "this computer";
}

}  // namespace vessarin::platform
