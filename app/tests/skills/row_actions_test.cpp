// The rows' actions in headless frames over stand-in services whose jobs wait
// until the test runs them: an unaccepted list shows its notice, question
// and Accept, which accepts the bytes shown; the switch, Reconnect, Sign out
// and Remove each start one job for their row (a second click while it runs
// starts nothing), keep their button off meanwhile and leave the outcome or
// error on the row; an HTTP server's sign-in state picks its line and Sign
// out; a name holding a newline is drawn escaped and acted on as written; a
// load begun before an action ended is followed by another, and one that
// read the list between its save and its acceptance asks nothing.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <optional>
#include <string>

#include "skills/skills_draw.hpp"
#include "skills/tab_rig.hpp"
#include "support/headless_ui.hpp"

namespace vessarin::app::skills_tab {
namespace {

using ::vessarin::app::testing::has_text;
using ::vessarin::app::testing::HeadlessUi;

constexpr const char* kTokenLine = "token stored \u00b7 Reconnect if tools say the session expired";
constexpr const char* kSignInLine = "sign-in required - Connect / Sign in to authenticate";

tools::McpServerConfig stdio_entry(std::string name, bool enabled = true) {
  tools::McpServerConfig s;
  s.name = std::move(name);
  s.command = "node";
  s.args = {"server.js"};
  s.enabled = enabled;
  return s;
}

tools::McpServerConfig http_entry(std::string name) {
  tools::McpServerConfig s;
  s.name = std::move(name);
  s.transport = tools::McpTransport::Http;
  s.url = "http://127.0.0.1:9/mcp";
  return s;
}

struct ActionsRig {
  testing::TabRig services;
  HeadlessUi ui{700, 900, ::vessarin::app::testing::vessarin_fonts()};
  SkillsTab tab{services.services()};
  settings::Settings settings;
  std::optional<std::filesystem::path> workspace = std::filesystem::path("/ws");
  CentreView centre = CentreView::Editor;

  ~ActionsRig() { services.run_all(); }

  void draw(ui::Context& ctx) {
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    ImGui::Begin("actions_host", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
    draw_capabilities_view(ctx, tab, workspace, settings, centre);
    ImGui::End();
  }
  void frame() {
    ui.frame([&](ui::Context& ctx) { draw(ctx); });
  }
  // A frame past the stamp check's second, with the jobs run after it.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      ui.advance(1.1);
      frame();
      services.run_all();
    }
    frame();
  }
  bool click(std::string_view word, bool last = false) {
    return ui.click_word(word, [&](ui::Context& ctx) { draw(ctx); }, last);
  }
  bool drew(std::string_view text) { return has_text(ui.texts(), text); }
  std::size_t asked(std::string_view action) const {
    return static_cast<std::size_t>(std::count(services.actions.begin(), services.actions.end(), action));
  }
};

TEST(SkillsRowActions, AnUnacceptedListAsksAndAcceptTakesTheBytesShown) {
  ActionsRig rig;
  rig.services.next_stamps.files = {{"mcp.json", std::nullopt}};
  rig.services.next_load.servers = {stdio_entry("everything")};
  rig.services.next_load.pending_acceptance =
      McpPendingAcceptance{"hash-1", "Accept these servers?\n- everything \u2014 node server.js\n- odd\x01line"};
  rig.tab.active_section = Section::Mcp;
  rig.settle();
  EXPECT_TRUE(rig.drew("MCP servers of this project are not accepted yet"));
  EXPECT_TRUE(rig.drew("Accept these servers?"));
  EXPECT_TRUE(rig.drew("- everything \u2014 node server.js"));
  EXPECT_TRUE(rig.drew("- odd\\x01line")) << "a control inside a line is escaped";
  EXPECT_FALSE(rig.drew("\x01"));

  // The button is the last "Accept" drawn (the question opens with one).
  ASSERT_TRUE(rig.click("Accept", true));
  ASSERT_TRUE(rig.click("Accept", true)) << "the button stays drawn while the job runs";
  EXPECT_TRUE(rig.tab.acceptance_action().running);
  rig.services.run_all();
  EXPECT_EQ(rig.services.actions, (std::vector<std::string>{"accept hash-1"})) << "one job for two clicks";

  // Once accepted the next load asks nothing; the outcome stays in sight.
  rig.services.next_load.pending_acceptance.reset();
  const std::uint64_t loads = rig.tab.loads_done();
  rig.settle();
  EXPECT_GT(rig.tab.loads_done(), loads) << "an action loads again though no stamp moved";
  EXPECT_FALSE(rig.drew("not accepted yet"));
  EXPECT_TRUE(rig.drew("done: accept hash-1"));
}

TEST(SkillsRowActions, EachServerRowRunsOneActionAtATimeAndKeepsItsOutcome) {
  ActionsRig rig;
  rig.services.next_load.servers = {stdio_entry("alpha"), stdio_entry("beta", false)};
  rig.tab.active_section = Section::Mcp;
  rig.settle();
  EXPECT_TRUE(rig.drew("Reconnect")) << "the server that is on can be reconnected";

  // A double click on Reconnect is one job; the other row is free meanwhile.
  rig.tab.start_reconnect("alpha");
  rig.tab.start_reconnect("alpha");
  rig.tab.start_switch("alpha", false);
  rig.tab.start_switch("beta", true);
  ASSERT_NE(rig.tab.row_action({Section::Mcp, "alpha"}), nullptr);
  EXPECT_TRUE(rig.tab.row_action({Section::Mcp, "alpha"})->running);
  rig.frame();
  EXPECT_TRUE(rig.drew("Working\u2026"));
  rig.services.run_all();
  EXPECT_EQ(rig.services.actions, (std::vector<std::string>{"reconnect alpha", "switch beta on"}));
  rig.frame();
  EXPECT_TRUE(rig.drew("done: reconnect alpha"));
  EXPECT_TRUE(rig.drew("done: switch beta on"));

  // A failure stays on its row in the error's words; the next click may run.
  rig.services.action_error = "MCP server 'alpha' is no longer in .vessarin/mcp.json.";
  rig.tab.start_switch("alpha", false);
  rig.services.run_all();
  rig.frame();
  const RowAction* alpha = rig.tab.row_action({Section::Mcp, "alpha"});
  ASSERT_NE(alpha, nullptr);
  EXPECT_TRUE(alpha->failed);
  EXPECT_TRUE(rig.drew("is no longer in .vessarin/mcp.json."));
  EXPECT_EQ(rig.asked("switch alpha off"), 1u);
  // The skills centre shows the selected server's last outcome whole.
  rig.tab.selected = CapabilityId{Section::Mcp, "alpha"};
  rig.ui.frame([&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(700, 900));
    ImGui::Begin("centre_host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    draw_skills_work_panel(ctx, rig.workspace, rig.tab);
    ImGui::End();
  });
  EXPECT_TRUE(rig.drew("Last action"));
  EXPECT_TRUE(rig.drew("MCP server 'alpha' is no longer in .vessarin/mcp.json."));

  // Clicking the switch of a server that is off asks to switch it on.
  rig.services.action_error.reset();
  rig.services.actions.clear();
  rig.settle();
  ASSERT_TRUE(rig.click("Enabled"));
  rig.services.run_all();
  EXPECT_EQ(rig.services.actions, (std::vector<std::string>{"switch alpha off"}));
}

TEST(SkillsRowActions, TheSignInStatePicksItsLineAndSignOutShowsOnlyWithAToken) {
  ActionsRig rig;
  rig.services.next_load.servers = {http_entry("signed"), http_entry("bare"), stdio_entry("local")};
  rig.services.next_load.token_stored = {{"signed", true}, {"bare", false}};
  rig.tab.active_section = Section::Mcp;
  rig.settle();
  EXPECT_TRUE(rig.drew(kTokenLine));
  EXPECT_TRUE(rig.drew(kSignInLine));
  std::size_t sign_outs = 0;
  for (const std::string& t : rig.ui.texts()) {
    for (std::size_t at = t.find("Sign out"); at != std::string::npos; at = t.find("Sign out", at + 1)) ++sign_outs;
  }
  EXPECT_EQ(sign_outs, 1u) << "Sign out only on the row with a stored token";
  const std::vector<ImVec2> sign = rig.ui.word_centres("Sign");
  ASSERT_FALSE(sign.empty());
  rig.ui.move(sign.front().x, sign.front().y);
  rig.frame();
  rig.frame();
  EXPECT_TRUE(rig.drew("Forget the stored MCP token for this server."));
  ASSERT_TRUE(rig.click("Sign"));
  rig.services.run_all();
  EXPECT_EQ(rig.services.actions, (std::vector<std::string>{"sign out signed"}));
}

// Connect sits on the HTTP rows of an accepted list; while its sign-in waits
// the button is Cancel, a second Connect starts nothing, and the outcome of
// a cancelled sign-in stays on the row. Two servers sign in side by side.
TEST(SkillsRowActions, ConnectRunsOneSignInPerServerAndCancelEndsIt) {
  ActionsRig rig;
  rig.services.next_load.servers = {http_entry("web"), http_entry("docs"), stdio_entry("local")};
  rig.services.next_load.token_stored = {{"web", false}, {"docs", true}};
  rig.tab.active_section = Section::Mcp;
  rig.settle();
  std::size_t connects = 0;
  for (const std::string& t : rig.ui.texts()) {
    for (std::size_t at = t.find("Connect"); at != std::string::npos; at = t.find("Connect", at + 1)) ++connects;
  }
  // The sign-in-required line names Connect too; each HTTP row has one button.
  EXPECT_EQ(connects, 3u) << "Connect on both HTTP rows, none on the stdio row";

  ASSERT_TRUE(rig.click("Connect", true));
  const std::string first = rig.tab.connecting("web") ? "web" : "docs";
  ASSERT_TRUE(rig.tab.connecting(first));
  rig.tab.start_connect(first);
  rig.frame();
  EXPECT_TRUE(rig.drew("Cancel"));
  EXPECT_TRUE(rig.drew("Working\u2026"));
  const std::string second = first == "web" ? "docs" : "web";
  rig.tab.start_connect(second);
  EXPECT_TRUE(rig.tab.connecting(second));
  rig.tab.cancel_connect(first);
  rig.services.run_all();
  EXPECT_EQ(rig.services.actions, (std::vector<std::string>{"connect " + first + " cancelled", "connect " + second}));
  rig.frame();
  EXPECT_FALSE(rig.tab.connecting(first));
  EXPECT_FALSE(rig.tab.connecting(second));
  EXPECT_TRUE(rig.drew("Sign-in cancelled."));
  EXPECT_TRUE(rig.drew("done: connect " + second));
  EXPECT_FALSE(rig.drew("Cancel"));
  const RowAction* cancelled = rig.tab.row_action({Section::Mcp, first});
  ASSERT_NE(cancelled, nullptr);
  EXPECT_TRUE(cancelled->failed);
}

TEST(SkillsRowActions, ANameWithANewlineIsEscapedAndActedOnAsWritten) {
  ActionsRig rig;
  rig.services.next_load.servers = {stdio_entry("two\nlines")};
  rig.services.next_load.secrets = {"TOKEN"};
  rig.tab.active_section = Section::Mcp;
  rig.settle();
  EXPECT_TRUE(rig.drew("two\\x0alines"));
  ASSERT_TRUE(rig.click("Enabled"));
  rig.services.run_all();
  EXPECT_EQ(rig.services.actions, (std::vector<std::string>{"switch two\nlines off"}));

  // A secret's Remove.
  rig.tab.active_section = Section::Secrets;
  rig.settle();
  ASSERT_TRUE(rig.click("Remove"));
  ASSERT_TRUE(rig.click("Remove"));
  rig.services.run_all();
  EXPECT_EQ(rig.asked("remove TOKEN"), 1u);
  rig.frame();
  EXPECT_TRUE(rig.drew("done: remove TOKEN"));
}

TEST(SkillsRowActions, ALoadBegunBeforeAnActionEndedIsFollowedByAnother) {
  ActionsRig rig;
  rig.services.next_load.servers = {stdio_entry("alpha")};
  rig.settle();
  // A check goes out, the stamps having moved; the action's answer comes in
  // before the check's.
  rig.services.next_stamps.files = {{"mcp.json", std::nullopt}};
  rig.ui.advance(1.1);
  rig.frame();
  rig.tab.start_switch("alpha", false);
  auto action = std::move(rig.services.queue.back());
  rig.services.queue.pop_back();
  action();
  rig.frame();
  rig.services.run_all();
  rig.frame();
  const int loads = rig.services.loads;
  // Nothing moves after: the load that may predate the action is not the last.
  rig.settle();
  EXPECT_GT(rig.services.loads, loads);
}

TEST(SkillsRowActions, AListReadBetweenItsSaveAndItsAcceptanceAsksNothing) {
  ActionsRig rig;
  rig.services.next_load.servers = {stdio_entry("alpha"), http_entry("web")};
  rig.services.next_load.token_stored = {{"web", true}};
  rig.tab.active_section = Section::Mcp;
  rig.settle();
  ASSERT_TRUE(rig.drew("token stored"));
  // The switch's write is under way when a load reads the saved bytes not
  // yet accepted.
  rig.tab.start_switch("alpha", false);
  auto write = std::move(rig.services.queue.front());
  rig.services.queue.pop_front();
  rig.services.next_stamps.files = {{"mcp.json", std::nullopt}};
  rig.services.next_load.pending_acceptance = McpPendingAcceptance{"between", "Accept these servers?"};
  rig.services.next_load.token_stored.clear();
  rig.ui.advance(1.1);
  rig.frame();
  rig.services.run_all();
  rig.frame();
  EXPECT_FALSE(rig.tab.loaded().pending_acceptance);
  EXPECT_FALSE(rig.drew("not accepted yet"));
  EXPECT_TRUE(rig.drew("token stored")) << "the sign-in state stays as it was";
  // After the write the next load is believed: a list truly left unaccepted asks.
  write();
  rig.settle();
  EXPECT_TRUE(rig.tab.loaded().pending_acceptance);
  EXPECT_TRUE(rig.drew("not accepted yet"));
}

TEST(SkillsRowActions, AnotherWorkspaceDropsTheRowsOutcomesAndLateAnswers) {
  ActionsRig rig;
  rig.services.next_load.servers = {stdio_entry("alpha")};
  rig.settle();
  rig.tab.start_reconnect("alpha");
  rig.workspace = std::filesystem::path("/other");
  rig.frame();
  rig.services.run_all();
  rig.frame();
  EXPECT_EQ(rig.tab.row_action({Section::Mcp, "alpha"}), nullptr);
  EXPECT_FALSE(rig.tab.acceptance_action().text);
}

}  // namespace
}  // namespace vessarin::app::skills_tab
