/*
 * Works out the per-user folders from the environment on each call, keeping nothing between calls.
 * The config, data and cache folders share one helper, which takes the XDG base if usable and
 * otherwise builds on the home folder.
 */
#include "platform/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "util/env.hpp"

namespace vessarin::platform {

namespace {

stdfs::path xdg_dir(const char* variable, const char* default_under_home) {
  if (auto base = xdg_base_from_env(variable)) return *base / kAppName;
  return home_dir() / default_under_home / kAppName;
}

}  // namespace

std::optional<stdfs::path> xdg_base_from_env(const char* variable) {
  auto value = env::non_empty(variable);
  if (!value) return std::nullopt;
  stdfs::path p(*value);
  if (!p.is_absolute()) return std::nullopt;
  return p;
}

stdfs::path home_dir() {
  if (auto home = env::non_empty("HOME")) return stdfs::path(*home);

  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when the system names no size, so 16384 bytes is the starting guess.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  // ERANGE means the entry did not fit. From 16384, six doublings reach 1 MiB, the last size
  // tried.
  while (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == ERANGE && buf.size() < (1u << 20)) {
    buf.resize(buf.size() * 2);
  }
  // pw_dir points into buf, so the returned path must hold its own copy.
  if (found && found->pw_dir && *found->pw_dir) return stdfs::path(found->pw_dir);
  // No home at all (a stripped-down service account): the root folder keeps
  // paths absolute, and writing there fails with a clear error.
  return stdfs::path("/");
}

stdfs::path user_config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

stdfs::path user_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

stdfs::path user_cache_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }

}  // namespace vessarin::platform
