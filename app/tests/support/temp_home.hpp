// A temporary home for tests that build the App in-process: HOME and the XDG
// folders inside a fresh temporary folder, a silent sound driver, and no
// screenshot mode or idle trace, all restored at the end. App::create writes
// the settings file and the per-user folders, so no test may point it at the
// real home. The home's operator has finished first-run setup unless the
// test asks for a fresh install (no settings file at all).
#pragma once

#include <filesystem>
#include <system_error>

#include "support/onboarded_home.hpp"
#include "support/window_test_support.hpp"

namespace vessarin::app::testing {

class ScopedTempHome {
 public:
  explicit ScopedTempHome(const char* name = "app-home", HomeStart start = HomeStart::Onboarded) : home_(name) {
    if (start == HomeStart::Onboarded) write_onboarded_settings(config());
    env_.set("HOME", home_.path().string());
    env_.set("XDG_DATA_HOME", (home_.path() / "data").string());
    env_.set("XDG_CONFIG_HOME", (home_.path() / "config").string());
    env_.set("XDG_CACHE_HOME", (home_.path() / "cache").string());
    env_.set("SDL_AUDIODRIVER", "dummy");
    // The phone server (on by default) takes any free loopback port, so
    // tests running side by side never wait for 7730.
    env_.set("VESSARIN_PHONE_PORT", "0");
    // And the built-in MCP server a port of its own: its range has room for
    // only 20 programs.
    env_.set("VESSARIN_MCP_PORTS", std::to_string(free_loopback_port()));
    env_.unset("VESSARIN_SHOT");
    env_.unset("VESSARIN_IDLE_TRACE");
    // No session bus: the secrets App::create keeps (the web push key) go to
    // the secret store's file in the temporary home, never into a keyring.
    env_.unset("DBUS_SESSION_BUS_ADDRESS");
    env_.unset("XDG_RUNTIME_DIR");
    // A start without a folder argument opens the current folder: keep that
    // inside the temporary home too.
    std::error_code ec;
    old_cwd_ = std::filesystem::current_path(ec);
    std::filesystem::current_path(home_.path(), ec);
  }
  ~ScopedTempHome() {
    std::error_code ec;
    if (!old_cwd_.empty()) std::filesystem::current_path(old_cwd_, ec);
  }
  std::filesystem::path path() const { return home_.path(); }
  std::filesystem::path config() const { return home_.path() / "config" / "vessarin"; }
  ScopedEnv& env() { return env_; }

 private:
  TempDir home_;
  ScopedEnv env_;
  std::filesystem::path old_cwd_;
};

}  // namespace vessarin::app::testing
