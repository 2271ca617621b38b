// Where a test finds the source tree, the built programs, the npm packages
// and cmake: the environment when it names them (ctest sets the source dir),
// else the folders of the build the test was compiled in. Those folders are
// written into one generated header that only test_env.cpp includes, so no
// other test file's compile command or text names the checkout's folder and
// the compiler cache serves a fresh clone in another folder as well.
#pragma once

#include <filesystem>

namespace vessarin::testing {

// The value of the environment variable `name` when set and not empty, else `fallback`.
std::filesystem::path env_or(const char* name, const char* fallback);

std::filesystem::path source_dir();     // VESSARIN_SOURCE_DIR, else the configured checkout
std::filesystem::path bin_dir();        // VESSARIN_BIN_DIR, else <build>/bin
std::filesystem::path npm_dir();        // VESSARIN_NPM_DIR, else <checkout>/.deps/npm/node_modules
std::filesystem::path cmake_command();  // the cmake that configured the build

}  // namespace vessarin::testing
