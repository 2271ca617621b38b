// A whole window over a fresh project, headless: the fixture the views'
// frame tests share. Its members come in the order they must be torn down
// in: the App before the window it draws in, both before the home folder.
#pragma once

#include <gtest/gtest.h>

#include <imgui.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "main/app.hpp"
#include "phone_companion/phone_feature.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {

class ProjectWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ui_.emplace(1400, 900, vessarin_fonts());
    proj_ = home_.path() / "proj";
    std::filesystem::create_directories(proj_);
    LaunchArgs args;
    args.args = {proj_.string()};
    app_ = App::create(ui_->ctx(), args);
    ASSERT_TRUE(app_);
    frame();
    // The window as the operator finds it a moment later: the phone server
    // started with it has reported (on a frame after the first).
    ASSERT_TRUE(::vessarin::testing::wait_until([&] {
      if (app_->feature<PhoneFeature>().state() != 1) return true;
      frame();
      return false;
    }));
  }
  std::function<void(ui::Context&)> draw() {
    return [this](ui::Context& ctx) {
      app_->logic(ctx);
      app_->ui(ctx);
    };
  }
  void frame() { ui_->frame(draw()); }
  // Frames until the drawn texts hold `needle`.
  bool frames_until_text(std::string_view needle) {
    return ::vessarin::testing::wait_until([&] {
      frame();
      return has_text(ui_->texts(), needle);
    });
  }

  ScopedTempHome home_;
  std::optional<HeadlessUi> ui_;
  std::unique_ptr<App> app_;
  std::filesystem::path proj_;
};

}  // namespace vessarin::app::testing
