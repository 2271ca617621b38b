// The Agents view in the real program under a private Xvfb, read from its
// frame report: the activity bar's Agents item shows the seeded team, a
// portrait picked through a stand-in zenity lands at the agent's icon file,
// and a class change saved in the editor reaches agents.json and the
// headless driver's roster list.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <signal.h>

#include <string>

#include "main/shell_state.hpp"
#include "main/sidebar/activity_button.hpp"
#include "support/driver_command.hpp"
#include "support/files.hpp"
#include "support/wait.hpp"
#include "support/window_test_support.hpp"
#include "support/x11_harness.hpp"
#include "ui/image.hpp"
#include "util/env.hpp"
#include "util/text.hpp"

namespace vessarin::app::testing {
namespace agents_view_gui_test {

class AgentsViewGui : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("Xvfb");
    REQUIRE_PEER("xdotool");
    x_ = Xvfb::start();
    ASSERT_NE(x_, nullptr) << "Xvfb did not start";
    stdfs::create_directories(proj());
    stdfs::create_directories(home_.path() / "bin");
  }
  void TearDown() override {
    if (!app_) return;
    ::kill(app_->pid(), SIGTERM);
    EXPECT_TRUE(app_->wait(15s));
  }
  stdfs::path proj() const { return home_.path() / "proj"; }

  std::optional<ui::Rect> text_rect(const ReportedFrame& f, const std::function<bool(const ReportedText&)>& pick) {
    for (const ReportedText& t : f.texts) {
      if (pick(t)) return t.rect;
    }
    return std::nullopt;
  }
  // Waits for a frame that draws a text `pick` accepts, then clicks its centre.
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
  bool click_text(const std::string& text) {
    return click_when([&](const ReportedText& t) { return t.text == text; }, text);
  }

  std::unique_ptr<Xvfb> x_;
  XDo xdo_{""};
  TempDir home_{"agents-view-gui-home"};
  FrameWatch watch_;
  std::unique_ptr<platform::ChildProcess> app_;
  FrameWatches::Entry follow_;
  std::optional<std::string> window_;
};

TEST_F(AgentsViewGui, TheTeamAPortraitAndAClassChange) {
  // The picture the stand-in dialog answers.
  ui::RgbaImage face;
  face.width = 32;
  face.height = 48;
  face.pixels.assign(32 * 48 * 4, 180);
  const stdfs::path picture = home_.path() / "face.png";
  ASSERT_TRUE(ui::write_image_file(picture, face));
  const stdfs::path zenity = home_.path() / "bin" / "zenity";
  vessarin::testing::write_text(zenity, "#!/bin/sh\necho '" + picture.string() + "'\n");
  stdfs::permissions(zenity, stdfs::perms::owner_all);

  platform::EnvChanges env = isolated_env(home_.path());
  env.set["PATH"] = (home_.path() / "bin").string() + ":" + env::text("PATH").value_or("/usr/bin:/bin");
  app_ = start_vessarin_on(*x_, proj(), env, &watch_);
  ASSERT_NE(app_, nullptr);
  follow_ = FrameWatches::follow(app_->pid(), watch_);
  xdo_ = XDo(x_->display());
  window_ = xdo_.window_of_pid(app_->pid());
  ASSERT_TRUE(window_) << "no window";

  std::string agents_glyph;
  text::append_utf8(agents_glyph, activity_item_icon(SidebarView::Agents));
  ASSERT_TRUE(click_when([&](const ReportedText& t) { return t.text == agents_glyph && t.rect.x1 < kActivityBarWidth; },
                         "the Agents item"));
  ASSERT_TRUE(watch_.wait_for(shows("6 agents"))) << "the seeded team was not listed";

  ASSERT_TRUE(click_text("Edit"));
  ASSERT_TRUE(watch_.wait_for(shows("Edit agent")));
  ASSERT_TRUE(click_text("Pick"));
  const stdfs::path icon = proj() / ".vessarin" / "brain" / "avatars" / "agt_lead-icon.png";
  ASSERT_TRUE(vessarin::testing::wait_for_file(icon)) << "the portrait was not written";

  // The class: the editor's row of classes offers auditor.
  const auto editor = watch_.wait_for(shows("Edit agent"));
  ASSERT_TRUE(editor);
  const auto title = text_rect(*editor, [](const ReportedText& t) { return t.text == "Edit agent"; });
  ASSERT_TRUE(title);
  ASSERT_TRUE(click_when([&](const ReportedText& t) {
    return t.text.find("auditor") != std::string::npos && t.rect.y0 > title->y1 && t.rect.x0 >= title->x0;
  }, "the auditor choice"));
  ASSERT_TRUE(click_text("Save"));
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    const auto j = nlohmann::json::parse(vessarin::testing::read_text(proj() / ".vessarin/brain/agents.json"), nullptr, false);
    return j.is_object() && j["agents"][0]["class"] == "auditor";
  })) << "agents.json did not take the class";

  const auto listed = vessarin::testing::run_driver_command(home_.path() / ".config", {"roster", "list", "--workspace", proj().string()});
  ASSERT_EQ(listed.code, 0) << listed.err;
  const nlohmann::json lead = nlohmann::json::parse(listed.out.substr(0, listed.out.find('\n')), nullptr, false);
  EXPECT_EQ(lead["id"], "agt_lead");
  EXPECT_EQ(lead["posture"], "read-only");
  (void)x_->grab(artifacts_dir() / "agents-view.png");
}

}  // namespace agents_view_gui_test
}  // namespace vessarin::app::testing
