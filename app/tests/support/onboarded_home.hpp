// The per-user settings of an operator who has finished first-run setup: a
// fresh install's settings with `onboarding_done` set, so the welcome dialog
// does not cover the window in tests of everything else. Written only where
// no settings file is yet (a test's own file wins).
#pragma once

#include <filesystem>
#include <system_error>

#include "settings/settings.hpp"

namespace vessarin::app::testing {

// How a test's home starts: past first-run setup, or a fresh install with
// no settings file at all.
enum class HomeStart { Onboarded, FreshInstall };

inline void write_onboarded_settings(const std::filesystem::path& config_dir) {
  std::error_code ec;
  if (std::filesystem::exists(config_dir / "settings.json", ec)) return;
  std::filesystem::create_directories(config_dir, ec);
  settings::Settings s = settings::Settings::defaults();
  s.onboarding_done = true;
  settings::SettingsFile file(config_dir, nullptr);
  (void)s.save(file);
}

}  // namespace vessarin::app::testing
