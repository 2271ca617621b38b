// The side bar's Skills view in the real program on a private Xvfb: a
// workspace with one skill and two MCP servers; the view chosen from the
// palette lists the skill, the MCP section shows the servers' box and rows
// with no running line (none was started), the filter narrows the rows, and
// "+ Add capability" opens the dialog. A server list cloned by real git is
// asked about, starts nothing until "Accept", and then the driver's
// `mcp call` reaches server-everything through it; its switch writes the
// file. Connect on an HTTP row signs in to a real authorization server
// (oidc-provider behind the MCP SDK's guard) through the desktop's browser
// handler, here headless Chromium; a second Connect whose browser never
// comes back is ended by Cancel. Every step waits for drawn frames.
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "agent/mcp_client/mcp_config.hpp"
#include "support/driver_command.hpp"
#include "support/cloned_mcp_repo.hpp"
#include "support/files.hpp"
#include "support/mcp_node_fixture.hpp"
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

  // The view chosen from the palette.
  void open_skills_view() {
    ASSERT_NO_FATAL_FAILURE(wait_ready());
    ASSERT_NO_FATAL_FAILURE(focus_window());
    ASSERT_NO_FATAL_FAILURE(chord("ctrl+shift", "p"));
    ASSERT_TRUE(wait_for_text("Type a command\u2026"));
    ASSERT_NO_FATAL_FAILURE(type("View: Skills"));
    ASSERT_TRUE(input().burst({"key", "Return"}));
    ASSERT_TRUE(wait_for_text("CAPABILITIES")) << "the Skills view did not show";
  }

  ::vessarin::testing::DriverCommandOutput driver_call(const std::string& message) {
    platform::EnvChanges env;
    env.set["XDG_DATA_HOME"] = (home_.path() / ".local" / "share").string();
    return ::vessarin::testing::run_driver_command(
        home_.path() / ".config",
        {"mcp", "call", "everything", "echo", R"({"message":")" + message + R"("})", "--workspace", project().string()},
        env);
  }

  // Whether a child of the program runs server-everything.
  bool app_runs_everything() const {
    std::error_code ec;
    for (stdfs::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
      const std::string stat = ::vessarin::testing::read_text(it->path() / "stat");
      const std::size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 2));
      std::string state;
      int parent = 0;
      rest >> state >> parent;
      if (parent != app_->pid()) continue;
      if (::vessarin::testing::read_text(it->path() / "cmdline").find("server-everything") != std::string::npos) {
        return true;
      }
    }
    return false;
  }

  // Clicks the first (or the last) drawn word `word` (the glyphs between
  // blanks of a run) of the last frame.
  void click_word(const std::string& word, bool last = false) {
    const auto frame = watch_.last();
    ASSERT_TRUE(frame);
    std::optional<std::pair<int, int>> at;
    for (const ReportedText& t : frame->texts) {
      std::size_t k = 0;
      for (std::size_t from = 0; from < t.text.size();) {
        const std::size_t end = std::min(t.text.find(' ', from), t.text.size());
        if (end == from) {
          ++from;
          continue;
        }
        if (t.text.compare(from, end - from, word) == 0 && k < t.words.size() && (last || !at)) {
          at = {static_cast<int>((t.words[k].first + t.words[k].second) / 2),
                static_cast<int>((t.rect.y0 + t.rect.y1) / 2)};
        }
        ++k;
        from = end;
      }
    }
    ASSERT_TRUE(at) << "no \"" << word << "\" drawn";
    click(at->first, at->second);
  }

  // Clicks the button whose whole run is `label` (not a line that names it).
  void click_button(const std::string& label) {
    ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
      for (const ReportedText& t : f.texts) {
        if (t.text == label) return true;
      }
      return false;
    })) << "no \"" << label << "\" button drawn";
    const auto frame = watch_.last();
    ASSERT_TRUE(frame);
    for (const ReportedText& t : frame->texts) {
      if (t.text != label) continue;
      click(static_cast<int>((t.rect.x0 + t.rect.x1) / 2), static_cast<int>((t.rect.y0 + t.rect.y1) / 2));
      return;
    }
    FAIL() << "no \"" << label << "\" button in the last frame";
  }
};

TEST_F(SkillsViewGui, TheViewListsFiltersAndOpensTheAddCapabilityDialog) {
  ASSERT_NO_FATAL_FAILURE(write_fixture());
  ASSERT_NO_FATAL_FAILURE(start(project()));
  ASSERT_NO_FATAL_FAILURE(open_skills_view());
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

TEST_F(SkillsViewGui, TheMcpSectionShowsTheBrowserGuideAndSkillsDoesNot) {
  ASSERT_TRUE(fs::write_file_atomic(project() / "README.md", "A shop without servers.\n").ok());
  ASSERT_NO_FATAL_FAILURE(start(project()));
  ASSERT_NO_FATAL_FAILURE(open_skills_view());
  const auto numbers = [](const std::string& all) {
    for (const char* n : {"1. ", "2. ", "3. ", "4. ", "5. ", "6. "}) {
      if (all.find(n) == std::string::npos) return false;
    }
    return true;
  };
  const auto skills = watch_.wait_for([](const ReportedFrame& f) {
    const std::string all = f.all_text();
    return all.find("MCP 0") != std::string::npos &&
           all.find("Select a skill, an MCP server or a secret in the side bar.") != std::string::npos;
  });
  ASSERT_TRUE(skills) << "the sections were not counted";
  EXPECT_EQ(skills->all_text().find("Browser automation workflow"), std::string::npos);
  EXPECT_FALSE(numbers(skills->all_text()));

  ASSERT_NO_FATAL_FAILURE(click_run("MCP 0"));
  const auto mcp = watch_.wait_for([&](const ReportedFrame& f) {
    const std::string all = f.all_text();
    return all.find("Browser automation workflow") != std::string::npos && numbers(all);
  });
  ASSERT_TRUE(mcp) << "the MCP centre showed no browser guide";
  (void)x_->grab(artifacts_dir() / "skills-browser-guide.png");

  // The built-in skills count on the Skills section: its run starts with the word.
  ASSERT_NO_FATAL_FAILURE(click_run("Skills "));
  ASSERT_TRUE(watch_.wait_for([&](const ReportedFrame& f) {
    const std::string all = f.all_text();
    return all.find("Browser automation workflow") == std::string::npos && !numbers(all);
  })) << "the guide stayed with Skills active";
}

TEST_F(SkillsViewGui, AClonedServerListStartsNothingUntilAcceptedAndItsSwitchWritesTheFile) {
  REQUIRE_PEER("git");
  const char* const everything_main = "@modelcontextprotocol/server-everything/dist/index.js";
  REQUIRE_NPM_PACKAGE(everything_main);
  const std::string list = R"({"servers":[{"name":"everything","command":"node","args":[")" +
                           (::vessarin::testing::npm_dir() / everything_main).string() + R"(","stdio"]}]})";
  ASSERT_NO_FATAL_FAILURE(clone_with_mcp_list(home_.path() / "origin", project(), list));
  ASSERT_NO_FATAL_FAILURE(start(project()));
  ASSERT_NO_FATAL_FAILURE(open_skills_view());
  ASSERT_TRUE(wait_for_text("MCP 1")) << "the server was not counted";
  ASSERT_NO_FATAL_FAILURE(click_run("MCP 1"));
  // The side bar cuts long lines at its edge: their openings are read.
  ASSERT_TRUE(wait_for_text("MCP servers of this project are not")) << "the list was not asked about";
  ASSERT_TRUE(wait_for_text("Accept the MCP servers"));
  ASSERT_TRUE(wait_for_text("- everything"));

  EXPECT_FALSE(app_runs_everything()) << "a server of an unaccepted list started";
  const auto refused = driver_call("early");
  EXPECT_EQ(refused.code, 1);
  EXPECT_NE(refused.out.find("are not accepted yet"), std::string::npos) << refused.out << refused.err;

  ASSERT_NO_FATAL_FAILURE(click_word("Accept", /*last=*/true));  // the question opens with one
  ASSERT_TRUE(wait_for_text("Accepted the MCP servers")) << "the list was not accepted";
  ASSERT_TRUE(vessarin::testing::wait_until([&] { return !run_starting("MCP servers of this project are not"); }));
  const auto reached = driver_call("through");
  EXPECT_EQ(reached.code, 0) << reached.out << reached.err;
  EXPECT_NE(reached.out.find("Echo: through"), std::string::npos) << reached.out;

  ASSERT_NO_FATAL_FAILURE(click_word("Enabled", /*last=*/true));  // the centre has an "Enabled" row too
  ASSERT_TRUE(wait_for_text("Switched off;")) << "the switch did not run";
  auto config = agent::mcp_client::McpConfig::load(project());
  ASSERT_TRUE(config) << config.error().message;
  ASSERT_EQ(config->servers.size(), 1u);
  EXPECT_FALSE(config->servers[0].enabled);
  const auto off = driver_call("off");
  EXPECT_NE(off.out.find("is disabled"), std::string::npos) << off.out << off.err;
}

// The desktop's handler of web addresses, as xdg-open finds it: a desktop
// entry running `program` with the address, named in mimeapps.list.
void use_browser_handler(const stdfs::path& home, const std::string& program) {
  const stdfs::path apps = home / ".local" / "share" / "applications";
  ASSERT_TRUE(fs::write_file_atomic(apps / "vessarin-test-browser.desktop",
                                    "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" + program +
                                        " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
                  .ok());
  ASSERT_TRUE(fs::write_file_atomic(home / ".config" / "mimeapps.list",
                                    "[Default Applications]\nx-scheme-handler/http=vessarin-test-browser.desktop\n"
                                    "x-scheme-handler/https=vessarin-test-browser.desktop\n")
                  .ok());
}

TEST_F(SkillsViewGui, ConnectSignsInThroughTheBrowserAndCancelEndsAWaitingSignIn) {
  REQUIRE_PEER("xdg-open");
  REQUIRE_PEER("chromium");
  REQUIRE_NPM_PACKAGE("oidc-provider/lib/index.js");
  REQUIRE_NPM_PACKAGE("playwright-core/index.mjs");
  REQUIRE_NPM_PACKAGE("@modelcontextprotocol/sdk/dist/esm/server/auth/router.js");
  ::vessarin::testing::McpNodeFixture fixture("signin_sdk.mjs", {});
  ASSERT_FALSE(fixture.why()) << *fixture.why();
  ASSERT_TRUE(fs::write_file_atomic(project() / ".vessarin" / "mcp.json",
                                    R"({"servers":[{"name":"guarded","transport":"http","url":")" +
                                        fixture.url("/mcp") + R"("}]})")
                  .ok());
  // No session bus: the token goes to the program's own per-user store,
  // never to a keyring of the machine running the tests.
  platform::EnvChanges driver_env;
  driver_env.set["XDG_DATA_HOME"] = (home_.path() / ".local" / "share").string();
  driver_env.remove = {"DBUS_SESSION_BUS_ADDRESS"};
  const auto driver = [&](std::vector<std::string> args) {
    args.insert(args.end(), {"--workspace", project().string()});
    return ::vessarin::testing::run_driver_command(home_.path() / ".config", args, driver_env);
  };
  ASSERT_EQ(driver({"mcp", "accept", "--yes"}).code, 0);
  const stdfs::path browser_log = home_.path() / "browser.jsonl";
  ASSERT_NO_FATAL_FAILURE(use_browser_handler(
      home_.path(), (::vessarin::testing::source_dir() / "core/tests/support/mcp/test_browser.mjs").string()));
  platform::EnvChanges env = isolated_env(home_.path());
  env.remove.push_back("DBUS_SESSION_BUS_ADDRESS");
  env.remove.push_back("XDG_CURRENT_DESKTOP");
  env.remove.push_back("BROWSER");
  env.set["VESSARIN_NPM_DIR"] = ::vessarin::testing::npm_dir().string();
  env.set["VESSARIN_TEST_BROWSER_LOG"] = browser_log.string();
  ASSERT_NO_FATAL_FAILURE(start(project(), env));
  ASSERT_NO_FATAL_FAILURE(open_skills_view());
  ASSERT_TRUE(wait_for_text("MCP 1")) << "the server was not counted";
  ASSERT_NO_FATAL_FAILURE(click_run("MCP 1"));
  ASSERT_TRUE(wait_for_text("sign-in required")) << "the server's sign-in state did not show";

  ASSERT_NO_FATAL_FAILURE(click_button("Connect"));
  ASSERT_TRUE(wait_for_text("token stored", 120s)) << ::vessarin::testing::read_text(browser_log);
  ASSERT_TRUE(wait_for_text("Signed in: 1 tools.")) << "the row did not show the outcome";
  EXPECT_NE(::vessarin::testing::read_text(browser_log).find(R"(Signed in.\n\nYou can return to Vessarin.)"),
            std::string::npos)
      << ::vessarin::testing::read_text(browser_log);
  auto config = agent::mcp_client::McpConfig::load(project());
  ASSERT_TRUE(config) << config.error().message;
  ASSERT_EQ(config->servers.size(), 1u);
  EXPECT_EQ(config->servers[0].headers["Authorization"], "Bearer ${secret:guarded}");
  ASSERT_EQ(config->servers[0].tools.size(), 1u);
  const auto listed = driver({"mcp", "list"});
  EXPECT_NE(listed.out.find(R"({"name":"guarded","set":true})"), std::string::npos) << listed.out;
  const auto called = driver({"mcp", "call", "guarded", "whoami"});
  EXPECT_NE(called.out.find("signed in as user-1"), std::string::npos) << called.out << called.err;

  // A browser that never comes back: the row waits with Cancel, which ends it.
  ASSERT_NO_FATAL_FAILURE(use_browser_handler(home_.path(), "/bin/true"));
  ASSERT_NO_FATAL_FAILURE(click_button("Connect"));
  ASSERT_NO_FATAL_FAILURE(click_button("Cancel"));
  ASSERT_TRUE(wait_for_text("Sign-in cancelled.")) << "the sign-in was not cancelled";
  ASSERT_NO_FATAL_FAILURE(click_button("Connect"));  // offered again, and it starts
  ASSERT_NO_FATAL_FAILURE(click_button("Cancel"));
}

}  // namespace
}  // namespace vessarin::app::testing
