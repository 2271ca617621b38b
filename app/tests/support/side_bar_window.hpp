// The real program under a private Xvfb on a project of its own, for the
// side-bar views' window tests: stand-in programs go into a bin folder put
// first on PATH, the window is followed through its frame report, and clicks
// land on drawn texts and wait for the frame that handled them.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "main/shell/shell_state.hpp"
#include "main/sidebar/activity_button.hpp"
#include "support/files.hpp"
#include "support/window_test_support.hpp"
#include "support/x11_harness.hpp"
#include "util/env.hpp"
#include "util/text.hpp"

namespace vessarin::app::testing {

class SideBarWindowTest : public ::testing::Test {
 protected:
  explicit SideBarWindowTest(const char* home_name) : home_(home_name) {}
  void SetUp() override {
    REQUIRE_PEER("Xvfb");
    REQUIRE_PEER("xdotool");
    x_ = Xvfb::start();
    ASSERT_NE(x_, nullptr) << "Xvfb did not start";
    stdfs::create_directories(proj());
    stdfs::create_directories(bin());
  }
  void TearDown() override {
    if (!app_) return;
    ::kill(app_->pid(), SIGTERM);
    EXPECT_TRUE(app_->wait(std::chrono::seconds(15)));
  }
  stdfs::path proj() const { return home_.path() / "proj"; }
  stdfs::path bin() const { return home_.path() / "bin"; }

  // A stand-in program `name` in the bin folder running `body` (a shell script).
  void write_stub(const std::string& name, const std::string& body) {
    vessarin::testing::write_text(bin() / name, "#!/bin/sh\n" + body);
    stdfs::permissions(bin() / name, stdfs::perms::owner_all);
  }
  // Starts the program on the project, the bin folder first on PATH, and
  // finds its window.
  void start_on_project() {
    platform::EnvChanges env = isolated_env(home_.path());
    env.set["PATH"] = bin().string() + ":" + env::text("PATH").value_or("/usr/bin:/bin");
    app_ = start_vessarin_on(*x_, proj(), env, &watch_);
    ASSERT_NE(app_, nullptr);
    follow_ = FrameWatches::follow(app_->pid(), watch_);
    xdo_ = XDo(x_->display());
    window_ = xdo_.window_of_pid(app_->pid());
    ASSERT_TRUE(window_) << "no window";
  }

  // Waits for the activity bar, then shows the Explorer (a click on its item
  // unless it is already shown) and waits until its "Files" heading is drawn.
  void show_explorer() {
    std::string explorer_glyph;
    text::append_utf8(explorer_glyph, activity_item_icon(SidebarView::Files));
    const auto first = watch_.wait_for([&](const ReportedFrame& f) {
      for (const ReportedText& t : f.texts) {
        if (t.text == explorer_glyph || t.text == "Files") return true;
      }
      return false;
    });
    ASSERT_TRUE(first) << "no activity bar";
    if (!shows("Files")(*first)) {
      ASSERT_TRUE(
          click_when([&](const ReportedText& t) { return t.text == explorer_glyph && t.rect.x1 < kActivityBarWidth; },
                     "the Explorer item"));
    }
    ASSERT_TRUE(watch_.wait_for(shows("Files"))) << "the Explorer did not show";
  }

  static std::optional<ui::Rect> text_rect(const ReportedFrame& f,
                                           const std::function<bool(const ReportedText&)>& pick) {
    for (const ReportedText& t : f.texts) {
      if (pick(t)) return t.rect;
    }
    return std::nullopt;
  }
  // Waits for a frame that draws a text `pick` accepts, clicks its centre
  // and waits for the frame that handled the click.
  bool click_when(const std::function<bool(const ReportedText&)>& pick, const std::string& what) {
    std::optional<ui::Rect> at;
    const auto seen = watch_.wait_for([&](const ReportedFrame& f) { return (at = text_rect(f, pick)).has_value(); });
    if (!seen || !at) {
      ADD_FAILURE() << "never drawn: " << what;
      return false;
    }
    const auto before = watch_.input();
    if (!xdo_.click(*window_, static_cast<int>((at->x0 + at->x1) / 2), static_cast<int>((at->y0 + at->y1) / 2))) {
      return false;
    }
    return watch_.wait_for_input_past(before + 1).has_value();
  }

  std::unique_ptr<Xvfb> x_;
  XDo xdo_{""};
  TempDir home_;
  FrameWatch watch_;
  std::unique_ptr<platform::ChildProcess> app_;
  FrameWatches::Entry follow_;
  std::optional<std::string> window_;
};

}  // namespace vessarin::app::testing
