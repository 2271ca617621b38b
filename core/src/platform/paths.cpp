#include "platform/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace vessarin::platform {

namespace {

// An XDG base-folder variable counts only when it holds an absolute path;
// relative values are to be ignored, so the default applies.
stdfs::path xdg_dir(const char* variable, const char* default_under_home) {
  const char* value = std::getenv(variable);
  if (value && *value) {
    stdfs::path p(value);
    if (p.is_absolute()) return p / kAppName;
  }
  return home_dir() / default_under_home / kAppName;
}

}  // namespace

stdfs::path home_dir() {
  const char* home = std::getenv("HOME");
  if (home && *home) return stdfs::path(home);

  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  struct passwd pw;
  struct passwd* found = nullptr;
  while (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == ERANGE && buf.size() < (1u << 20)) {
    buf.resize(buf.size() * 2);
  }
  if (found && found->pw_dir && *found->pw_dir) return stdfs::path(found->pw_dir);
  // No home at all (a stripped-down service account): the root folder keeps
  // paths absolute, and writing there fails with a clear error.
  return stdfs::path("/");
}

stdfs::path user_config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

stdfs::path user_data_dir() { return xdg_dir("XDG_DATA_HOME", ".local/share"); }

stdfs::path user_cache_dir() { return xdg_dir("XDG_CACHE_HOME", ".cache"); }

}  // namespace vessarin::platform
