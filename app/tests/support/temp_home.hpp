// A temporary home for tests that build the App in-process: HOME and the XDG
// folders inside a fresh temporary folder, a silent sound driver, and no
// screenshot mode or idle trace, all restored at the end. App::create writes
// the settings file and the per-user folders, so no test may point it at the
// real home.
#pragma once

#include <filesystem>

#include "support/window_test_support.hpp"

namespace vessarin::app::testing {

class ScopedTempHome {
 public:
  explicit ScopedTempHome(const char* name = "app-home") : home_(name) {
    env_.set("HOME", home_.path().string());
    env_.set("XDG_DATA_HOME", (home_.path() / "data").string());
    env_.set("XDG_CONFIG_HOME", (home_.path() / "config").string());
    env_.set("XDG_CACHE_HOME", (home_.path() / "cache").string());
    env_.set("SDL_AUDIODRIVER", "dummy");
    env_.unset("VESSARIN_SHOT");
    env_.unset("VESSARIN_IDLE_TRACE");
  }
  std::filesystem::path path() const { return home_.path(); }
  std::filesystem::path config() const { return home_.path() / "config" / "vessarin"; }
  ScopedEnv& env() { return env_; }

 private:
  TempDir home_;
  ScopedEnv env_;
};

}  // namespace vessarin::app::testing
