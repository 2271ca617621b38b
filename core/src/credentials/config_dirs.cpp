#include "credentials/config_dirs.hpp"

#include "platform/paths.hpp"

namespace vessarin::credentials {

std::optional<stdfs::path> app_config_dir() {
  stdfs::path dir = platform::user_config_dir();
  if (dir.empty()) return std::nullopt;
  return dir;
}

namespace {

// The XDG base of configuration folders, as the current folder is formed.
std::optional<stdfs::path> xdg_config_home() {
  if (auto base = platform::xdg_base_from_env("XDG_CONFIG_HOME")) return base;
  stdfs::path home = platform::home_dir();
  if (home.empty()) return std::nullopt;
  return home / ".config";
}

bool same_components(const stdfs::path& a, const stdfs::path& b) {
  return a.lexically_normal() == b.lexically_normal();
}

}  // namespace

std::vector<stdfs::path> former_config_dirs(const std::optional<stdfs::path>& current) {
  std::vector<stdfs::path> out;
  auto base = xdg_config_home();
  if (!base) return out;
  // The former product's two identities, newest first; on Linux each lived
  // in a folder named after its application, in lower case.
  for (const char* app : {"halvicorkestro", "kestro"}) {
    stdfs::path dir = *base / app;
    if (current && same_components(dir, *current)) continue;
    out.push_back(dir);
  }
  return out;
}

}  // namespace vessarin::credentials
