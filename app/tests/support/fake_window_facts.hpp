// The window as a feature reads it, for feature tests: the settings the test
// owns, the project folder it gives (none by default), the editor in the
// centre, no file shown, no run, and the frame figures it sets.
#pragma once

#include <deque>
#include <filesystem>
#include <optional>
#include <utility>

#include "settings/settings.hpp"
#include "window_api/feature.hpp"

namespace vessarin::app::testing {

class FakeWindowFacts final : public WindowFacts {
 public:
  explicit FakeWindowFacts(const settings::Settings& settings,
                           std::optional<std::filesystem::path> workspace = std::nullopt)
      : settings_(settings), workspace_(std::move(workspace)) {}
  const std::optional<std::filesystem::path>& workspace() const override { return workspace_; }
  std::optional<std::filesystem::path> active_file() const override { return std::nullopt; }
  CentreView centre_view() const override { return CentreView::Editor; }
  const settings::Settings& settings() const override { return settings_; }
  const std::deque<float>& frame_times() const override { return times; }
  float ui_build_ms() const override { return build_ms; }
  bool any_run_active() const override { return false; }

  std::deque<float> times;
  float build_ms = 0.0f;

 private:
  const settings::Settings& settings_;
  std::optional<std::filesystem::path> workspace_;
};

}  // namespace vessarin::app::testing
