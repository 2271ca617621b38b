// The side bar's Skills view in the real program on a private Xvfb: a
// workspace with one skill and two MCP servers; the view chosen from the
// palette lists the skill, the MCP section shows the servers' box and rows
// with no running line (none was started), the filter narrows the rows, and
// "+ Add capability" opens the dialog. Every step waits for drawn frames.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/panel_screen.hpp"
#include "support/wait.hpp"
#include "util/fs.hpp"

namespace vessarin::app::testing {
namespace {

class SkillsViewGui : public PanelScreenTest {
 protected:
  stdfs::path project() const { return home_.path() / "shop"; }

  void write_fixture() {
    ASSERT_TRUE(fs::write_file_atomic(project() / ".vessarin" / "skills" / "ship-it" / "SKILL.md",
                                      "---\nname: Ship it\ndescription: Tags and pushes a release\n---\nSteps.\n")
                    .ok());
    ASSERT_TRUE(fs::write_file_atomic(project() / ".vessarin" / "mcp.json",
                                      R"({"servers":[{"name":"gitserver","command":"node","args":["git.js"]},)"
                                      R"({"name":"webhooks","transport":"http","url":"http://127.0.0.1:9/mcp"}]})")
                    .ok());
  }

};

TEST_F(SkillsViewGui, TheViewListsFiltersAndOpensTheAddCapabilityDialog) {
  ASSERT_NO_FATAL_FAILURE(write_fixture());
  ASSERT_NO_FATAL_FAILURE(start(project()));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_NO_FATAL_FAILURE(focus_window());
  ASSERT_NO_FATAL_FAILURE(chord("ctrl+shift", "p"));
  ASSERT_TRUE(wait_for_text("Type a command\u2026"));
  ASSERT_NO_FATAL_FAILURE(type("View: Skills"));
  ASSERT_TRUE(input().burst({"key", "Return"}));
  ASSERT_TRUE(wait_for_text("CAPABILITIES")) << "the Skills view did not show";
  ASSERT_TRUE(wait_for_text("Ship it")) << "the skill was not listed";
  ASSERT_TRUE(wait_for_text("MCP 2")) << "the servers were not counted";

  ASSERT_NO_FATAL_FAILURE(click_run("MCP 2"));
  ASSERT_TRUE(wait_for_text("Agent MCP tools")) << "the MCP box did not show";
  ASSERT_TRUE(wait_for_text("webhooks"));
  const auto frame = wait_for_text("gitserver");
  ASSERT_TRUE(frame);
  for (const ReportedText& t : frame->texts) EXPECT_EQ(t.text.find(" running "), std::string::npos) << t.text;

  ASSERT_NO_FATAL_FAILURE(click_run("Filter"));
  ASSERT_NO_FATAL_FAILURE(type("WEB"));
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    const auto last = watch_.last();
    return last && !run_starting("gitserver") && run_starting("webhooks");
  })) << "the filter did not narrow the servers";

  ASSERT_NO_FATAL_FAILURE(click_run("+ Add capability"));
  ASSERT_TRUE(wait_for_text("From a git repository or https address")) << "the dialog did not open";
}

}  // namespace
}  // namespace vessarin::app::testing
