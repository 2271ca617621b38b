/*
 * Finds a display name for this computer by trying the system's host name, then the HOSTNAME
 * variable, then a fixed text. The sources are passed in as callables, so a caller can replace
 * either one.
 */
#include "cloud/device_name.hpp"

#include <unistd.h>

#include <array>

#include "util/env.hpp"

namespace vessarin::cloud {

namespace {

std::optional<std::string> cloud_system_host_name() {
  // Host names are at most 255 bytes; one more keeps the text terminated.
  std::array<char, 257> buffer{};
  if (::gethostname(buffer.data(), buffer.size() - 1) != 0) return std::nullopt;
  std::string name(buffer.data());
  // An empty name counts as none, so the next source gets its turn.
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace

DeviceNameSources system_device_name_sources() {
  return {cloud_system_host_name, [](std::string_view name) { return env::text(name); }};
}

std::string cloud_device_name(const DeviceNameSources& sources) {
  if (sources.host_name) {
    if (auto name = sources.host_name()) return *name;
  }
  if (sources.environment) {
    if (auto name = sources.environment("HOSTNAME")) return *name;
  }
  return "this computer";
}

}  // namespace vessarin::cloud
