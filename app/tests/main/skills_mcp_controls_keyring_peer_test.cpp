// The MCP rows of the skills view in the real App, against real peers: a
// repository whose .vessarin/mcp.json was force-added, cloned by real git;
// server-everything over stdio; server-everything's HTTP fixture; a real
// GNOME Keyring on a private session bus (the test starts itself again
// inside it, support/keyring_session.hpp). The view asks before anything
// starts and Accept lets the driver's `mcp call` through; the switch ends
// and restarts the server; Reconnect replaces a killed one; Sign out forgets
// the token and its bundle; Remove deletes a secret; a server another
// process took out of the file is reported gone with nothing written.
#include <gtest/gtest.h>

#include <imgui.h>
#include <nlohmann/json.hpp>

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "agent/mcp_client/mcp_acceptance.hpp"
#include "agent/mcp_client/mcp_connections.hpp"
#include "agent/mcp_client/mcp_secrets.hpp"
#include "agent/mcp_client/mcp_token_refresh.hpp"
#include "agent/mcp_client/mcp_tool_calls.hpp"
#include "engine/engine.hpp"
#include "main/app.hpp"
#include "skills/skills_feature.hpp"
#include "platform/process.hpp"
#include "platform/process_tree.hpp"
#include "skills/skills_draw.hpp"
#include "support/cloned_mcp_repo.hpp"
#include "support/driver_command.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/keyring_session.hpp"
#include "support/mcp_node_fixture.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {
namespace {

namespace mcp = ::vessarin::agent::mcp_client;
namespace stdfs = std::filesystem;
using Json = nlohmann::json;

constexpr const char* kMcpControlsChild = "VESSARIN_SKILLS_MCP_CONTROLS_CHILD";
constexpr const char* kControlsEverythingMain = "@modelcontextprotocol/server-everything/dist/index.js";
constexpr const char* kTokenLine = "token stored \u00b7 Reconnect if tools say the session expired";
constexpr const char* kSignInLine = "sign-in required - Connect / Sign in to authenticate";

// The cloned project: server-everything over stdio, an HTTP server whose
// token is the secret named after it, and a switched-off server whose name
// holds a newline.
stdfs::path controls_cloned_project(const stdfs::path& base, const std::string& http_url) {
  const stdfs::path clone = base / "shop";
  const Json servers = Json::array(
      {{{"name", "everything"}, {"command", "node"}, {"args", {(::vessarin::testing::npm_dir() / kControlsEverythingMain).string(), "stdio"}}},
       {{"name", "web"},
        {"transport", "http"},
        {"url", http_url},
        {"headers", {{"Authorization", "Bearer ${secret:web}"}}}},
       {{"name", "two\nlines"}, {"command", "node"}, {"args", {"absent.js"}}, {"enabled", false}}});
  clone_with_mcp_list(base / "origin", clone, Json{{"servers", servers}}.dump(2));
  return clone;
}

bool controls_group_gone(int pid) { return ::kill(-pid, 0) == -1 && errno == ESRCH && !platform::process_alive(pid); }

void mcp_controls_child() {
  const std::vector<std::string> probe = {"secret-tool", "store",   "--label=probe", "service",
                                          "dev.Vessarin.probe", "account", "probe"};
  if (!::vessarin::testing::run_keyring_tool(probe, std::string("p")).success()) {
    std::printf("%s\n", ::vessarin::testing::kKeyringUnavailable);
    PEER_UNAVAILABLE("secret-tool could not keep an entry in this keyring");
  }
  REQUIRE_PEER("git");
  REQUIRE_NPM_PACKAGE(kControlsEverythingMain);
  ::vessarin::testing::McpNodeFixture http("everything_http.mjs", {});
  if (http.why()) PEER_UNAVAILABLE(*http.why());
  const std::string bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string runtime = std::getenv("XDG_RUNTIME_DIR");
  ScopedTempHome home{"skills-mcp-controls"};
  home.env().set("DBUS_SESSION_BUS_ADDRESS", bus);
  home.env().set("XDG_RUNTIME_DIR", runtime);
  ::vessarin::testing::TempDir repos{"skills-mcp-repos"};
  const stdfs::path project = controls_cloned_project(repos.path(), http.url());
  if (::testing::Test::HasFatalFailure()) return;

  ui::Context app_ctx;
  LaunchArgs launch;
  launch.args = {project.string()};
  std::unique_ptr<App> app = App::create(app_ctx, launch);
  skills_tab::SkillsTab& tab = app->feature<skills_tab::SkillsFeature>().tab();
  mcp::McpConnections& connections = app->engine().mcp_connections();
  HeadlessUi ui{520, 900, vessarin_fonts()};
  std::optional<stdfs::path> workspace = project;
  CentreView centre = CentreView::Editor;
  const auto draw = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(520, 900));
    ImGui::Begin("skills_host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    skills_tab::draw_capabilities_view(ctx, tab, workspace, app->settings(), centre);
    ImGui::End();
  };
  const auto frame = [&] {
    ui.advance(1.5);
    ui.frame(draw);
  };
  const auto drew = [&](std::string_view text) { return has_text(ui.texts(), text); };
  const auto shows = [&](std::string_view text) {
    return ::vessarin::testing::wait_until([&] {
      frame();
      return drew(text);
    });
  };
  const auto row_done = [&](const skills_tab::CapabilityId& id) -> const skills_tab::RowAction* {
    const skills_tab::RowAction* action = nullptr;
    const bool done = ::vessarin::testing::wait_until([&] {
      frame();
      action = tab.row_action(id);
      return action && !action->running;
    });
    return done ? action : nullptr;
  };
  const auto call_echo = [&](const std::string& message) {
    return mcp::call_mcp_tool(connections, project, "mcp__everything__echo", Json{{"message", message}}, nullptr);
  };
  // A click on a row's button starts its job in the click's frames. A quick
  // job (a file write, a keyring delete) can also end in those frames, so a
  // new outcome counts as started as much as a running job does.
  const auto click_starts = [&](std::string_view word, const skills_tab::CapabilityId& id) {
    // The rows first settle: no check, load or monitor pass out, and the word
    // where it was a frame before (an answer landing during the click's
    // frames would move the rows under the pointer).
    const auto same_places = [](const std::vector<ImVec2>& a, const std::vector<ImVec2>& b) {
      return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const ImVec2& p, const ImVec2& q) {
               return p.x == q.x && p.y == q.y;
             });
    };
    if (!::vessarin::testing::wait_until([&] {
          ui.frame(draw);
          const std::vector<ImVec2> first = ui.word_centres(word);
          ui.frame(draw);
          return !tab.refreshing() && !first.empty() && same_places(first, ui.word_centres(word));
        })) {
      return false;
    }
    const skills_tab::RowAction* before = tab.row_action(id);
    const std::optional<std::string> old_text = before ? before->text : std::nullopt;
    if (!ui.click_word(word, draw)) return false;
    const skills_tab::RowAction* action = tab.row_action(id);
    return action != nullptr && (action->running || (action->text && action->text != old_text));
  };
  const mcp::McpClientKey key = mcp::McpClientKey::of(project, "everything");
  const skills_tab::CapabilityId everything{skills_tab::Section::Mcp, "everything"};

  // Cloned: asked, and nothing starts.
  tab.active_section = skills_tab::Section::Mcp;
  const auto texts = [&] {
    std::string all;
    for (const std::string& t : ui.texts()) all += t + "\n";
    return all;
  };
  ASSERT_TRUE(shows("MCP servers of this project are not accepted yet")) << texts();
  EXPECT_TRUE(drew("Accept the MCP servers of")) << texts();
  EXPECT_TRUE(drew("two\\x0alines")) << "the name with a newline is drawn escaped";
  EXPECT_EQ(call_echo("early").error().message, std::string(mcp::kMcpNotAcceptedText));
  EXPECT_TRUE(connections.pids().snapshot().empty()) << "a server of an unaccepted list started";
  EXPECT_FALSE(drew(kTokenLine));
  EXPECT_FALSE(drew(kSignInLine));

  // Reconnect starts nothing of an unaccepted list.
  tab.start_reconnect("everything");
  const skills_tab::RowAction* refused = row_done(everything);
  ASSERT_NE(refused, nullptr);
  EXPECT_TRUE(refused->failed);
  EXPECT_EQ(refused->text.value_or(""), std::string(mcp::kMcpNotAcceptedText));
  EXPECT_TRUE(connections.pids().snapshot().empty());
  // Bytes that changed after the question was drawn are not accepted by it.
  const std::string cloned = ::vessarin::testing::read_text(mcp::mcp_config_path(project));
  ::vessarin::testing::write_text(mcp::mcp_config_path(project), cloned + "\n");
  tab.start_accept();
  ASSERT_TRUE(::vessarin::testing::wait_until([&] {
    frame();
    return !tab.acceptance_action().running && tab.acceptance_action().text;
  }));
  EXPECT_TRUE(tab.acceptance_action().failed);
  EXPECT_EQ(tab.acceptance_action().text.value_or(""),
            ".vessarin/mcp.json changed since it was shown; review it again before accepting.");
  EXPECT_FALSE(mcp::mcp_config_accepted(project, connections.accepted()));
  // The question of the new bytes reads as before; their load is awaited.
  const std::uint64_t loads = tab.loads_done();
  ASSERT_TRUE(::vessarin::testing::wait_until([&] {
    frame();
    return tab.loads_done() > loads && drew("Accept the MCP servers of");
  }));

  ASSERT_TRUE(ui.click_word("Accept", draw, /*last=*/true));
  ASSERT_TRUE(::vessarin::testing::wait_until([&] {
    frame();
    return !tab.acceptance_action().running && !tab.acceptance_action().failed &&
           !tab.loaded().pending_acceptance && !drew("Accept the MCP servers of");
  })) << tab.acceptance_action().text.value_or("") << texts();
  EXPECT_FALSE(tab.acceptance_action().failed) << tab.acceptance_action().text.value_or("");
  EXPECT_TRUE(drew(kSignInLine)) << "no token is stored for web yet";
  platform::EnvChanges driver_env;
  driver_env.set["XDG_DATA_HOME"] = (home.path() / "data").string();
  const auto driven = ::vessarin::testing::run_driver_command(
      home.path() / "config", {"mcp", "call", "everything", "echo", R"({"message":"driven"})", "--workspace",
                               project.string()},
      driver_env);
  EXPECT_EQ(driven.code, 0) << driven.out << driven.err;
  EXPECT_NE(driven.out.find("Echo: driven"), std::string::npos) << driven.out;

  // The switch: off ends the server's process group and writes the file.
  auto first = call_echo("one");
  ASSERT_TRUE(first) << first.error().message;
  const auto pid = connections.pids().get(key);
  ASSERT_TRUE(pid);
  // Clicks wait for the monitor's line to match the servers, so the rows
  // stay where they were drawn while the click lands.
  ASSERT_TRUE(shows("1 running"));
  ASSERT_TRUE(click_starts("Enabled", everything)) << texts();
  const skills_tab::RowAction* off = row_done(everything);
  ASSERT_NE(off, nullptr);
  EXPECT_FALSE(off->failed) << off->text.value_or("");
  EXPECT_TRUE(::vessarin::testing::wait_until([&] { return controls_group_gone(static_cast<int>(*pid)); }));
  auto config = mcp::McpConfig::load(project);
  ASSERT_TRUE(config);
  EXPECT_FALSE(config->servers.at(0).enabled);
  EXPECT_TRUE(mcp::mcp_config_accepted(project, connections.accepted())) << "a switch keeps the acceptance";
  EXPECT_EQ(call_echo("off").error().message, "MCP server 'everything' is disabled");
  // On again (once the load shows it off), and a call starts a new process.
  ASSERT_TRUE(::vessarin::testing::wait_until([&] {
    frame();
    return tab.server("everything") && !tab.server("everything")->enabled && !drew(" running ");
  }));
  ASSERT_TRUE(click_starts("Enabled", everything)) << texts();
  const skills_tab::RowAction* on = row_done(everything);
  ASSERT_NE(on, nullptr);
  EXPECT_EQ(on->text.value_or(""), "Switched on; the next call starts it.") << texts();
  auto two = call_echo("two");
  ASSERT_TRUE(two) << two.error().message;
  const auto second = connections.pids().get(key);
  ASSERT_TRUE(second);
  EXPECT_NE(*second, *pid);

  // A crash: the next call fails closed; Reconnect (clicked twice) replaces it.
  ASSERT_EQ(::kill(static_cast<int>(*second), SIGKILL), 0);
  ASSERT_TRUE(::vessarin::testing::wait_until([&] { return !platform::process_alive(static_cast<int>(*second)); }));
  auto dead = call_echo("dead");
  ASSERT_FALSE(dead);
  // The client finds the server gone at the write or at the read.
  EXPECT_TRUE(dead.error().message.starts_with("MCP server closed") ||
              dead.error().message.starts_with("write to MCP server: "))
      << dead.error().message;
  ASSERT_TRUE(::vessarin::testing::wait_until([&] {
    frame();
    return drew("Reconnect") && !drew(" running ");
  }));
  ASSERT_TRUE(click_starts("Reconnect", everything)) << texts();
  (void)ui.click_word("Reconnect", draw);
  const skills_tab::RowAction* reconnected = row_done(everything);
  ASSERT_NE(reconnected, nullptr);
  EXPECT_FALSE(reconnected->failed) << reconnected->text.value_or("");
  EXPECT_TRUE(reconnected->text.value_or("").starts_with("Reconnected: ")) << reconnected->text.value_or("");
  auto again = call_echo("back");
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_NE(again->find("Echo: back"), std::string::npos) << *again;
  const auto third = connections.pids().get(key);
  ASSERT_TRUE(third);
  EXPECT_NE(*third, *second);

  // Sign out: the token stored as a sign-in stores it, and its bundle.
  const mcp::McpSecrets& secrets = app->engine().mcp_secrets();
  ASSERT_TRUE(secrets.set("web", "tok-81c4"));
  ASSERT_TRUE(mcp::save_mcp_oauth(secrets, "web",
                                  mcp::McpOAuthBundle{"refresh-2d", "client", std::nullopt,
                                                      http.url("/token"), http.url()}));
  ASSERT_TRUE(shows(kTokenLine));
  ASSERT_TRUE(shows("1 running"));
  ASSERT_TRUE(click_starts("Sign", {skills_tab::Section::Mcp, "web"})) << texts();
  const skills_tab::RowAction* signed_out = row_done({skills_tab::Section::Mcp, "web"});
  ASSERT_NE(signed_out, nullptr);
  EXPECT_FALSE(signed_out->failed) << signed_out->text.value_or("");
  EXPECT_TRUE(shows(kSignInLine));
  EXPECT_FALSE(::vessarin::testing::keyring_lookup("dev.Vessarin", "mcp:web"));
  EXPECT_FALSE(::vessarin::testing::keyring_lookup("dev.Vessarin", "mcp:web:oauth"));
  EXPECT_FALSE(secrets.oauth_entry("web"));
  // Without a stored secret a sign-out is no error either.
  tab.start_sign_out("web");
  const skills_tab::RowAction* twice = row_done({skills_tab::Section::Mcp, "web"});
  ASSERT_NE(twice, nullptr);
  EXPECT_FALSE(twice->failed) << twice->text.value_or("");

  // The server with a newline in its name is switched as written.
  tab.start_switch("two\nlines", true);
  const skills_tab::RowAction* odd = row_done({skills_tab::Section::Mcp, "two\nlines"});
  ASSERT_NE(odd, nullptr);
  EXPECT_FALSE(odd->failed) << odd->text.value_or("");
  config = mcp::McpConfig::load(project);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->servers.at(2).name, "two\nlines");
  EXPECT_TRUE(config->servers.at(2).enabled);

  // Remove: the secret leaves the keyring and the index.
  ASSERT_TRUE(secrets.set("DEPLOY", "tok-d3"));
  tab.active_section = skills_tab::Section::Secrets;
  ASSERT_TRUE(shows("DEPLOY"));
  ASSERT_TRUE(click_starts("Remove", {skills_tab::Section::Secrets, "DEPLOY"})) << texts();
  const skills_tab::RowAction* removed = row_done({skills_tab::Section::Secrets, "DEPLOY"});
  ASSERT_NE(removed, nullptr);
  EXPECT_FALSE(removed->failed) << removed->text.value_or("");
  EXPECT_FALSE(::vessarin::testing::keyring_lookup("dev.Vessarin", "mcp:DEPLOY"));
  EXPECT_EQ(secrets.load_index(), std::vector<std::string>{});

  // Another process takes a server out of the file while its row is shown.
  tab.active_section = skills_tab::Section::Mcp;
  ASSERT_TRUE(shows("everything"));
  const std::string without =
      mcp::mcp_config_text(std::vector<tools::McpServerConfig>(config->servers.begin() + 1, config->servers.end()));
  ::vessarin::testing::write_text(mcp::mcp_config_path(project), without);
  tab.start_switch("everything", false);
  const skills_tab::RowAction* gone = row_done(everything);
  ASSERT_NE(gone, nullptr);
  EXPECT_TRUE(gone->failed);
  EXPECT_EQ(gone->text.value_or(""), "MCP server 'everything' is no longer in .vessarin/mcp.json.");
  EXPECT_EQ(::vessarin::testing::read_text(mcp::mcp_config_path(project)), without) << "nothing was written";
}

TEST(SkillsMcpControlsKeyring, AcceptSwitchReconnectSignOutAndRemoveAgainstRealPeers) {
  if (std::getenv(kMcpControlsChild) != nullptr) return mcp_controls_child();
  ::vessarin::testing::run_suite_in_private_keyring(kMcpControlsChild, "SkillsMcpControlsKeyring.*",
                                                    std::chrono::seconds(300));
}

}  // namespace
}  // namespace vessarin::app::testing
