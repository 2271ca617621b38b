// Where a test finds the source tree, the built programs and the npm
// packages: the environment when it names them (ctest sets the source dir),
// else the folders of the build the test was compiled in.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace vessarin::testing {

inline std::filesystem::path env_or(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return (value != nullptr && *value != '\0') ? std::filesystem::path(value) : std::filesystem::path(fallback);
}

#ifdef VESSARIN_TEST_SOURCE_DIR
inline std::filesystem::path source_dir() { return env_or("VESSARIN_SOURCE_DIR", VESSARIN_TEST_SOURCE_DIR); }
inline std::filesystem::path bin_dir() { return env_or("VESSARIN_BIN_DIR", VESSARIN_TEST_BIN_DIR); }
inline std::filesystem::path npm_dir() { return env_or("VESSARIN_NPM_DIR", VESSARIN_TEST_NPM_DIR); }
#endif

}  // namespace vessarin::testing
