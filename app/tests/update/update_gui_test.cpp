// Updates in the real program under a private Xvfb, its update feed a signed
// loopback one offering a newer release: the banner says "Update ready"
// (frame report, and tesseract from the pixels), "Release notes" opens
// What's new, Dismiss hides the banner and a later offer keeps it hidden,
// and the palette's "Check for Updates…" opens Settings on About while the
// check runs. "Update & restart" downloads the package, closes the window
// through its normal path and hands over to the real updater, which starts
// the new tree. The program runs from a temporary installed copy (updates
// apply to installed copies only).
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "main/shell/shell_state.hpp"
#include "support/frame_input.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"
#include "support/window_test_support.hpp"
#include "support/x11_harness.hpp"
#include "update/update_framework.hpp"
#include "update/update_rig.hpp"

namespace vessarin::app::testing {
namespace {

namespace rig = vessarin::testing::update_rig;

class UpdateGui : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("Xvfb");
    REQUIRE_PEER("import");
    REQUIRE_PEER("xdotool");
    REQUIRE_PEER("openssl");
    REQUIRE_PEER("python3");
    x_ = Xvfb::start();
    ASSERT_NE(x_, nullptr) << "Xvfb did not start";
    stdfs::create_directories(home_.path() / "proj");
    // The installed copy: this build's program linked in, the real updater.
    const stdfs::path bin = root() / "current" / "bin";
    stdfs::create_directories(bin);
    for (const char* program : {"vessarin", "vessarin-update"}) {
      std::error_code ec;
      stdfs::create_hard_link(vessarin::testing::bin_dir() / program, bin / program, ec);
      if (ec) stdfs::copy_file(vessarin::testing::bin_dir() / program, bin / program);
    }
    vessarin::testing::write_text(root() / "current" / "VERSION", "0.2.10\n");
    // A newer release than this build's, signed by a key the window trusts:
    // its program only says which tree was started.
    const rig::SigningKey key = rig::make_key(home_.path(), "release");
    key_ = key.public_base64;
    const stdfs::path zip = home_.path() / "vessarin-9.9.9.zip";
    rig::write_zip(zip, {{"bin/vessarin", rig::stub_program(), 0755},
                         {"bin/vessarin-update", vessarin::testing::read_text(bin / "vessarin-update"), 0755}});
    const std::string package_bytes = vessarin::testing::read_text(zip);
    vessarin::testing::ScriptedResponse package;
    package.path = "/vessarin-9.9.9.zip";
    package.pieces = {package_bytes};
    package.chunked = false;
    server_.add(package);
    const std::string feed =
        rig::feed_json("9.9.9", "vessarin-9.9.9.zip", package_bytes.size(), encoding::sha256_hex(package_bytes));
    const std::string signature = rig::sign(key, home_.path(), feed);
    // The first check answers at once; with `hold_later_checks` later ones
    // wait for `release()`, so the test sees a check running.
    vessarin::testing::ScriptedResponse first;
    first.path = "/feed.json";
    first.pieces = {feed};
    first.chunked = false;
    first.times = 1;
    server_.add(first);
    vessarin::testing::ScriptedResponse later = first;
    later.times = 0;
    later.handler = [this, later](const vessarin::testing::RecordedRequest&) {
      vessarin::testing::ScriptedResponse r = later;
      r.handler = nullptr;
      if (hold_later_checks_) r.delay_before_headers = vessarin::testing::kHold;
      return r;
    };
    server_.add(later);
    vessarin::testing::ScriptedResponse sig;
    sig.path = "/feed.json.sig";
    sig.pieces = {signature};
    sig.chunked = false;
    server_.add(sig);
  }
  void TearDown() override {
    server_.release();
    if (!app_) return;
    ::kill(app_->pid(), SIGTERM);
    EXPECT_TRUE(app_->wait(15s));
  }
  void launch() {
    platform::EnvChanges env = isolated_env(home_.path());
    env.set[std::string(update::kFeedUrlVariable)] = server_.base_url();
    env.set[std::string(update::kPublicKeyVariable)] = key_;
    platform::ChildProcess::Options o;
    o.argv = {(root() / "current" / "bin" / "vessarin").string(), "--workspace", (home_.path() / "proj").string()};
    app_ = spawn_on_display(*x_, std::move(o), std::move(env), &watch_);
    ASSERT_NE(app_, nullptr);
    follow_ = FrameWatches::follow(app_->pid(), watch_);
    xdo_ = XDo(x_->display());
    window_ = xdo_.window_of_pid(app_->pid());
    ASSERT_TRUE(window_) << "no window";
  }
  void click(int x, int y) {
    const auto before = watch_.input();
    ASSERT_TRUE(xdo_.click(*window_, x, y));
    EXPECT_TRUE(watch_.wait_for_input_past(before + 1)) << "no frame handled the click at " << x << "," << y;
  }
  // Clicks the last frame's first text that ends with `label`.
  void click_label(const std::string& label) {
    std::optional<ui::Rect> at;
    ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
      for (const ReportedText& t : f.texts) {
        if (t.text.ends_with(label)) {
          at = t.rect;
          return true;
        }
      }
      return false;
    })) << label << " is not drawn";
    ASSERT_NO_FATAL_FAILURE(click(static_cast<int>(at->x1) - 12, static_cast<int>((at->y0 + at->y1) / 2)));
  }
  stdfs::path root() const { return build_side_.path() / "root"; }
  std::string name() const { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

  TempDir home_{"update-gui-home"};
  // Beside the build, so the programs can be linked in rather than copied.
  vessarin::testing::TempDir build_side_{"vessarin-update-gui", vessarin::testing::bin_dir().parent_path()};
  std::atomic<bool> hold_later_checks_{false};
  vessarin::testing::ScriptServer server_;
  std::string key_;
  std::unique_ptr<Xvfb> x_;
  XDo xdo_{""};
  FrameWatch watch_;
  std::unique_ptr<platform::ChildProcess> app_;
  FrameWatches::Entry follow_;
  std::optional<std::string> window_;
};

TEST_F(UpdateGui, TheBannerOffersTheReleaseAndDismissKeepsItHiddenThroughALaterCheck) {
  REQUIRE_PEER("tesseract");
  ASSERT_NO_FATAL_FAILURE(launch());
  const auto offered = watch_.wait_for(shows("Update ready"));
  ASSERT_TRUE(offered) << "no banner; last frame: " << (watch_.last() ? watch_.last()->all_text() : std::string());
  // The pixels say it too.
  const ReportedText* title = nullptr;
  for (const ReportedText& t : offered->texts) {
    if (t.text.find("Update ready") != std::string::npos) title = &t;
  }
  ASSERT_NE(title, nullptr);
  const auto shot = grab_window(x_->display(), *window_, name() + ".png");
  ASSERT_TRUE(shot);
  const std::string read = read_text(*shot, static_cast<int>(title->rect.x0) - 6, static_cast<int>(title->rect.y0) - 4,
                                     static_cast<int>(title->rect.x1 - title->rect.x0) + 12,
                                     static_cast<int>(title->rect.y1 - title->rect.y0) + 8, name() + "-title")
                               .value_or("");
  EXPECT_NE(read.find("Update ready"), std::string::npos) << "tesseract read: " << read;

  // "Release notes" opens What's new.
  ASSERT_NO_FATAL_FAILURE(click_label("Release notes"));
  ASSERT_TRUE(watch_.wait_for(shows("What's new in "))) << "What's new did not open";
  ASSERT_TRUE(xdo_.run({"key", "--window", *window_, "Escape"}));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) { return f.all_text().find("What's new in ") == std::string::npos; }))
      << "What's new stayed open";

  ASSERT_NO_FATAL_FAILURE(click_label("Dismiss"));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) { return f.all_text().find("Update ready") == std::string::npos; }))
      << "Dismiss left the banner";

  // The palette's check opens Settings on About and shows it running; its
  // offer, once answered, leaves the dismissed banner hidden.
  ASSERT_TRUE(xdo_.run({"windowfocus", "--sync", *window_}));
  ASSERT_TRUE(watch_.wait_for([](const ReportedFrame& f) { return f.focused; })) << "the window took no focus";
  FrameInput input(x_->display(), watch_);
  hold_later_checks_ = true;
  ASSERT_TRUE(input.chord("ctrl+shift", "p"));
  ASSERT_TRUE(watch_.wait_for(shows("Type a command\u2026"))) << "the palette did not open";
  ASSERT_TRUE(input.type("Check for Updates"));
  ASSERT_TRUE(watch_.wait_for(shows("Check for Updates\u2026")));
  ASSERT_TRUE(input.burst({"key", "Return"}));
  const auto checking = watch_.wait_for([](const ReportedFrame& f) {
    const std::string t = f.all_text();
    return t.find("Checking\u2026") != std::string::npos && t.find("Vessarin 0.2.10") != std::string::npos;
  });
  ASSERT_TRUE(checking) << "About did not show the running check: " << (watch_.last() ? watch_.last()->all_text() : "");
  hold_later_checks_ = false;
  server_.release();
  ASSERT_TRUE(watch_.wait_for(shows("Update available."))) << "the check did not answer";
  EXPECT_EQ(watch_.last()->all_text().find("Update ready"), std::string::npos) << "a later offer showed the dismissed banner";
}

TEST_F(UpdateGui, UpdateAndRestartClosesTheWindowAndTheUpdaterStartsTheNewTree) {
  ASSERT_NO_FATAL_FAILURE(launch());
  ASSERT_TRUE(watch_.wait_for(shows("Update ready"))) << "no banner";
  ASSERT_NO_FATAL_FAILURE(click_label("Update & restart"));
  // The window closes itself (its normal path saves and ends the process),
  // the updater waits for it, swaps the trees and starts the new program.
  ASSERT_TRUE(app_->wait(60s)) << "the window did not close for the update";
  EXPECT_EQ(app_->exit_code(), std::optional<int>(0));
  app_.reset();
  ASSERT_TRUE(vessarin::testing::wait_for_file(root() / "ran", 60s)) << "the new program was not started";
  EXPECT_TRUE(vessarin::testing::wait_until([&] { return vessarin::testing::read_text(root() / "ran") == "9.9.9\n"; }));
  EXPECT_EQ(vessarin::testing::read_text(root() / "current" / "VERSION"), "9.9.9\n");
  EXPECT_EQ(vessarin::testing::read_text(root() / "previous" / "VERSION"), "0.2.10\n");
}

}  // namespace
}  // namespace vessarin::app::testing
