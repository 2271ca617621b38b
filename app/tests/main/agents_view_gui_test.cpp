// The Agents view in the real program under a private Xvfb, read from its
// frame report: the activity bar's Agents item shows the seeded team, a
// portrait picked through a stand-in zenity lands at the agent's icon file,
// and a class change saved in the editor reaches agents.json and the
// headless driver's roster list.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <signal.h>

#include <string>

#include "main/shell/shell_state.hpp"
#include "main/sidebar/activity_button.hpp"
#include "support/driver_command.hpp"
#include "support/files.hpp"
#include "support/wait.hpp"
#include "support/side_bar_window.hpp"
#include "support/window_test_support.hpp"
#include "support/x11_harness.hpp"
#include "ui/image.hpp"
#include "util/env.hpp"
#include "util/text.hpp"

namespace vessarin::app::testing {
namespace agents_view_gui_test {

class AgentsViewGui : public SideBarWindowTest {
 protected:
  AgentsViewGui() : SideBarWindowTest("agents-view-gui-home") {}
  bool click_text(const std::string& text) {
    return click_when([&](const ReportedText& t) { return t.text == text; }, text);
  }
};

TEST_F(AgentsViewGui, TheTeamAPortraitAndAClassChange) {
  // The picture the stand-in dialog answers.
  ui::RgbaImage face;
  face.width = 32;
  face.height = 48;
  face.pixels.assign(32 * 48 * 4, 180);
  const stdfs::path picture = home_.path() / "face.png";
  ASSERT_TRUE(ui::write_image_file(picture, face));
  write_stub("zenity", "echo '" + picture.string() + "'\n");

  ASSERT_NO_FATAL_FAILURE(start_on_project());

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
