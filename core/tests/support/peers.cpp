/*
 * Looks up outside programs for tests by walking PATH the way a shell does, without running them.
 * missing_peer turns a failed lookup into the reason text, and peers_required reads the
 * environment flag that makes such a reason a failure.
 */
#include "support/peers.hpp"

#include <unistd.h>

#include "util/env.hpp"

namespace vessarin::testing {

bool peers_required() { return env::flag("VESSARIN_REQUIRE_PEERS", false); }

std::optional<std::filesystem::path> find_program(std::string_view name) {
  if (name.empty()) return std::nullopt;
  auto executable = [](const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
  };
  if (name.find('/') != std::string_view::npos) {
    const std::filesystem::path p(name);
    return executable(p) ? std::optional(p) : std::nullopt;
  }
  const std::string path = env::text("PATH").value_or("");
  std::size_t start = 0;
  // An empty element means the current folder, and <= lets a trailing one count: "/bin:" has size
  // 5, so a second, empty element starts at 5.
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string::npos) end = path.size();
    const std::string dir = path.substr(start, end - start);
    const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : dir) / std::string(name);
    if (executable(candidate)) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> missing_peer(std::string_view name) {
  if (find_program(name)) return std::nullopt;
  return std::string(name) + " is not installed (scripts/deps installs it)";
}

}  // namespace vessarin::testing
