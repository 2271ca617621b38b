// A new user's first runs in the real program on a private Xvfb, with a
// scripted model on the loopback server: the settings a fresh install has
// (the Focus view), a project that does not ignore the program's own folder,
// and the drawn texts read off the frame report.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include <nlohmann/json.hpp>

#include "support/chat_stream.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;
using namespace std::chrono_literals;
inline constexpr int kPaneX0Full = 1300;

std::string last_message_content(const nlohmann::json& body) {
  if (!body.is_object() || !body.contains("messages") || body["messages"].empty()) return {};
  const nlohmann::json& last = body["messages"].back();
  if (!last.contains("content")) return {};
  return last["content"].is_string() ? last["content"].get<std::string>() : last["content"].dump();
}

std::string last_message_role(const nlohmann::json& body) {
  if (!body.is_object() || !body.contains("messages") || body["messages"].empty()) return {};
  return body["messages"].back().value("role", "");
}

class FirstRunsGui : public PanelScreenTest {
 protected:
  stdfs::path shop() const { return home_.path() / "shop"; }
  // A repository as a new user has one: no ignore file for the program's folder.
  void make_repository() {
    stdfs::create_directories(shop());
    vt::write_text(shop() / "README.md", "shop\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"git", "init", "-q", "-b", "main"},
          std::vector<std::string>{"git", "config", "user.name", "Test"},
          std::vector<std::string>{"git", "config", "user.email", "test@example.invalid"},
          std::vector<std::string>{"git", "config", "commit.gpgsign", "false"},
          std::vector<std::string>{"git", "add", "-A"}, std::vector<std::string>{"git", "commit", "-q", "-m", "first"}}) {
      ASSERT_TRUE(git(args).has_value()) << args[1];
    }
  }
  // The output of a command in the checkout; nullopt when it fails.
  std::optional<std::string> git(std::vector<std::string> args) const {
    if (args.empty() || args.front() != "git") args.insert(args.begin(), "git");
    platform::ProcessSpec spec;
    spec.argv = args;
    spec.cwd = shop();
    spec.timeout = std::chrono::seconds(60);
    const auto ran = platform::run_process(spec);
    if (!ran.ok() || !ran->success()) return std::nullopt;
    return ran->stdout_text;
  }
  // How many drawn runs of the last frame begin with `text`.
  std::size_t drawn_count(const std::string& text) const {
    const auto last = watch_.last();
    if (!last) return 0;
    std::size_t n = 0;
    for (const ReportedText& t : last->texts) {
      if (squeeze_spaces(t.text).find(text) != std::string::npos) ++n;
    }
    return n;
  }
  // Waits until the Focus view's chat column shows every one of `wanted`:
  // its transcript runs down to the composer, and the cards a run leaves
  // sit below the top block that wait_for_pane reads once a note of the
  // brain's (its consolidation) lands above them.
  bool wait_for_column(const std::vector<std::string>& wanted, const std::string& label, std::string* last = nullptr) {
    return wait_for_block(kPaneX0Full, 36, Xvfb::kWidth, Xvfb::kHeight, wanted, label, last);
  }
  void open_project(vt::ScriptServer& server, const std::string& key_var) {
    ASSERT_NO_FATAL_FAILURE(make_repository());
    write_new_user_settings();
    ASSERT_NO_FATAL_FAILURE(add_scripted_account(server.base_url() + "/v1", key_var, "sk-first-runs-4c1d"));
    ASSERT_NO_FATAL_FAILURE(start(shop(), scripted_env(key_var)));
    ASSERT_NO_FATAL_FAILURE(wait_ready());
    ASSERT_NO_FATAL_FAILURE(focus_window());
  }
};

// `/dispatch write docs/new.txt` in the Focus view: the card shows running
// (the specialist's first answer is held until it does), then its result;
// the checkout's history holds the merge with the file and nothing of the
// program's own folder, and the dispatch's worktree is gone.
TEST_F(FirstRunsGui, ASlashDispatchShowsItsCardsAndMergesWithoutTheProgramsFolder) {
  vt::ScriptServer server;
  vt::ScriptedResponse answer;
  answer.path = "/v1/chat/completions";
  std::atomic<bool> held{false};
  answer.handler = [&held](const vt::RecordedRequest& request) {
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (last_message_role(body) == "tool") return vt::sse_response(vt::cc_reply("Wrote docs/new.txt."));
    if (last_message_content(body).find("write docs/new.txt") == std::string::npos) {
      return vt::sse_response(vt::cc_reply("Noted."));
    }
    vt::ScriptedResponse call = vt::sse_response(
        vt::cc_tool_call_reply("call_write", "Write", {{"file_path", "docs/new.txt"}, {"content", "new\n"}}));
    if (!held.exchange(true)) call.delay_before_headers = vt::kHold;
    return call;
  };
  server.add(answer);
  ASSERT_NO_FATAL_FAILURE(open_project(server, "DISPATCH_FIRST_KEY"));
  click(1500, 960);
  ASSERT_NO_FATAL_FAILURE(type("/dispatch write docs/new.txt"));
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  std::string read;
  ASSERT_TRUE(wait_for_column({"running", "write docs/new.txt"}, "dispatch-running", &read))
      << "no running card; read: " << read;
  server.release();
  EXPECT_TRUE(wait_for_column({"Wrote docs/new.txt.", "1 file"}, "dispatch-result", &read))
      << "no result card; read: " << read;
  EXPECT_TRUE(eventually([&] { return git({"show", "HEAD:docs/new.txt"}).value_or("") == "new\n"; }, 60s))
      << "docs/new.txt is not in HEAD; log: " << git({"log", "--oneline", "--all"}).value_or("?");
  EXPECT_NE(git({"rev-list", "--merges", "HEAD"}).value_or(""), "") << "no merge commit";
  const std::string touched = git({"log", "--all", "--name-only", "--format=%h %s %D"}).value_or("?");
  EXPECT_EQ(touched.find(".vessarin/"), std::string::npos) << touched;
  EXPECT_TRUE(eventually(
      [&] {
        const std::string list = git({"worktree", "list", "--porcelain"}).value_or("?");
        return list.find("dispatch-") == std::string::npos;
      },
      60s))
      << git({"worktree", "list"}).value_or("?");
  EXPECT_EQ(drawn_count("Prompt finished"), 0u) << pane_text();
}

}  // namespace
}  // namespace vessarin::app::testing

namespace vessarin::app::testing {
namespace {

nlohmann::json two_mission_plan() {
  return {{"title", "Notes"},
          {"goal", "Write two notes"},
          {"plan", "First the one, then the other."},
          {"missions", nlohmann::json::array({{{"name", "Write note one"}, {"verify_command", "true"}},
                                              {{"name", "Write note two"}, {"verify_command", "true"}, {"depends_on", {0}}}})}};
}

// The model of the campaign tests: a "Plan a campaign" prompt gets the
// two-mission CampaignPlan, its tool result "Planned.", and a worker's run
// stays open, so the views hold still while they are read.
vt::ScriptedResponse campaign_planner() {
  vt::ScriptedResponse answer;
  answer.path = "/v1/chat/completions";
  answer.handler = [](const vt::RecordedRequest& request) {
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (last_message_role(body) == "tool") return vt::sse_response(vt::cc_reply("Planned."));
    if (last_message_content(body).find("Plan a campaign") != std::string::npos) {
      return vt::sse_response(vt::cc_tool_call_reply("call_plan", "CampaignPlan", two_mission_plan()));
    }
    vt::ScriptedResponse held = vt::sse_response(vt::cc_reply("Worked."));
    held.delay_before_headers = vt::kHold;
    return held;
  };
  return answer;
}

// How many requests start a campaign mission's worker (its first prompt).
std::size_t worker_requests(const vt::ScriptServer& server) {
  std::size_t n = 0;
  for (const vt::RecordedRequest& r : server.requests()) {
    const auto body = nlohmann::json::parse(r.body, nullptr, false);
    if (last_message_role(body) == "user" && last_message_content(body).starts_with("You are running the mission")) ++n;
  }
  return n;
}

// A new project's autonomy is paused: the agent's CampaignPlan leaves the
// two-mission campaign in planning, no worker request reaches the server,
// and the card, the top bar and the board all show it waiting; Start
// pressed twice then sets one worker going.
TEST_F(FirstRunsGui, ACampaignPlannedWithAutonomyPausedWaitsAndOneStartGivesOneWorker) {
  vt::ScriptServer server;
  server.add(campaign_planner());
  ASSERT_NO_FATAL_FAILURE(open_project(server, "CAMPAIGN_FIRST_KEY"));
  click(1500, 960);
  ASSERT_NO_FATAL_FAILURE(type("Plan a campaign for this goal: two notes."));
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  std::string read;
  ASSERT_TRUE(wait_for_column({"Planned.", "Start campaign"}, "campaign-planned", &read)) << read;
  // Frames go by (the conductor would start within them) without a worker.
  for (int i = 0; i < 30; ++i) nudge();
  // One run, one outcome row: the campaign's card is not a second one.
  EXPECT_EQ(drawn_count("Prompt finished"), 1u) << pane_text();
  EXPECT_EQ(worker_requests(server), 0u);
  const std::string campaigns = vt::read_text(shop() / ".vessarin" / "brain" / "campaigns.json");
  EXPECT_NE(campaigns.find("\"status\": \"planning\""), std::string::npos) << campaigns;
  std::string all = squeeze_spaces(watch_.last()->all_text());
  EXPECT_NE(all.find("Idle"), std::string::npos) << all;
  EXPECT_EQ(all.find("Campaign in progress"), std::string::npos) << all;
  // The board's campaign list reads the same waiting state.
  ASSERT_TRUE(click_word_in_block(kPaneX0Full, 36, Xvfb::kWidth, Xvfb::kHeight, "Open", "panel"));
  ASSERT_TRUE(wait_for_block(0, 36, kPaneX0Full, Xvfb::kHeight, {"Notes", "2 missions"}, "campaign-board", &read)) << read;
  EXPECT_EQ(read.find("running"), std::string::npos) << read;
  EXPECT_EQ(worker_requests(server), 0u);

  // Start twice on the card's button, where it stood.
  const auto at = watch_.last()->word_in(ui::Rect{float(kPaneX0Full), 36.0f, float(Xvfb::kWidth), float(Xvfb::kHeight)},
                                         "Start", "campaign");
  ASSERT_TRUE(at) << pane_text();
  click(at->first, at->second);
  click(at->first, at->second);
  EXPECT_TRUE(eventually([&] { return worker_requests(server) >= 1; }, 60s)) << pane_text();
  for (int i = 0; i < 30; ++i) nudge();
  EXPECT_EQ(worker_requests(server), 1u);
  server.release();
}

// A review prompt goes to the read-only Reviewer, whose only call, Bash, is
// refused by its tool posture: the action shows as refused, never "Ran",
// and the run's outcome is not "Prompt finished".
TEST_F(FirstRunsGui, ARefusedCallShowsRefusedAndTheRunIsNoCleanFinish) {
  vt::ScriptServer server;
  vt::ScriptedResponse answer;
  answer.path = "/v1/chat/completions";
  answer.handler = [](const vt::RecordedRequest& request) {
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (last_message_role(body) == "tool") return vt::sse_response(vt::cc_reply("I could not run it."));
    return vt::sse_response(vt::cc_tool_call_reply("call_bash", "Bash", {{"command", "ls -la"}}));
  };
  server.add(answer);
  ASSERT_NO_FATAL_FAILURE(open_project(server, "REFUSED_FIRST_KEY"));
  click(1500, 960);
  ASSERT_NO_FATAL_FAILURE(type("Code review: find bugs, security issues, correctness and edge cases."));
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  std::string read;
  ASSERT_TRUE(wait_for_pane({"I could not run it.", "Prompt needs attention"}, "refused-run", &read)) << read;
  bool refused = false;
  for (const vt::RecordedRequest& r : server.requests()) {
    refused = refused || r.body.find("tool posture (read-only) does not permit Bash") != std::string::npos;
  }
  ASSERT_TRUE(refused) << "the run was not the read-only agent's";
  EXPECT_EQ(drawn_count("Prompt finished"), 0u) << pane_text();
  // The group opens onto the one action.
  ASSERT_TRUE(click_word_in_block(kPaneX0Full, 36, Xvfb::kWidth, Xvfb::kHeight, "An", "action"));
  EXPECT_TRUE(wait_for_pane({"Refused ls -la"}, "refused-action", &read)) << read;
  EXPECT_EQ(pane_text().find("Ran "), std::string::npos) << pane_text();
}

// A prompt queued behind a held run, then "Steer next": the instruction the
// queue adds for the agent reaches the server, and no drawn text holds it or
// any piece of it.
TEST_F(FirstRunsGui, SteeringAQueuedPromptDrawsNoneOfItsHiddenInstruction) {
  vt::ScriptServer server;
  vt::ScriptedResponse held = vt::sse_response(vt::cc_reply("Reading it"), {vt::cc_text("Reading it").size()});
  held.piece_delay = vt::kHold;
  held.path = "/v1/chat/completions";
  server.add(held);
  ASSERT_NO_FATAL_FAILURE(open_project(server, "STEER_FIRST_KEY"));
  click(1500, 960);
  ASSERT_NO_FATAL_FAILURE(type("Read the notes please"));
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  std::string read;
  ASSERT_TRUE(wait_for_pane({"Read the notes please"}, "steer-running", &read)) << read;
  ASSERT_NO_FATAL_FAILURE(type("Also tidy the notes"));
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  ASSERT_TRUE(wait_for_block(kPaneX0Full, 36, Xvfb::kWidth, Xvfb::kHeight, {"Steer next", "Also tidy the notes"},
                             "steer-queued", &read))
      << read;
  ASSERT_TRUE(click_word_in_block(kPaneX0Full, 36, Xvfb::kWidth, Xvfb::kHeight, "Steer", "next"));
  ASSERT_TRUE(wait_for_block(kPaneX0Full, 36, Xvfb::kWidth, Xvfb::kHeight, {"steered next queued prompt"}, "steered",
                             &read))
      << read;
  for (int i = 0; i < 5; ++i) nudge();
  for (const ReportedFrame& f : watch_.recent(6)) {
    const std::string all = squeeze_spaces(f.all_text());
    for (const char* piece : {"[queued task]", "[q", "Handoff", "forcing it", "wheelhouse", "set this aside"}) {
      EXPECT_EQ(all.find(piece), std::string::npos) << piece << " in: " << all;
    }
  }
  server.release();
}

// A /dispatch task over two lines: the card's title reads as one line, the
// specialist gets both lines, and its work merges as any dispatch's does.
TEST_F(FirstRunsGui, ADispatchTaskWithANewlineKeepsBothLinesAndMerges) {
  vt::ScriptServer server;
  vt::ScriptedResponse answer;
  answer.path = "/v1/chat/completions";
  answer.handler = [](const vt::RecordedRequest& request) {
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (last_message_role(body) == "tool") return vt::sse_response(vt::cc_reply("Wrote docs/a.txt."));
    if (last_message_content(body).find("write docs/a.txt\nthen stop") == std::string::npos) {
      return vt::sse_response(vt::cc_reply("Noted."));
    }
    return vt::sse_response(
        vt::cc_tool_call_reply("call_write", "Write", {{"file_path", "docs/a.txt"}, {"content", "a\n"}}));
  };
  server.add(answer);
  ASSERT_NO_FATAL_FAILURE(open_project(server, "DISPATCH_LINES_KEY"));
  click(1500, 960);
  ASSERT_NO_FATAL_FAILURE(type("/dispatch write docs/a.txt"));
  ASSERT_NO_FATAL_FAILURE(chord("shift", "Return"));
  ASSERT_NO_FATAL_FAILURE(type("then stop"));
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  std::string read;
  EXPECT_TRUE(wait_for_column({"write docs/a.txt then stop", "Wrote docs/a.txt.", "1 file"}, "dispatch-lines", &read))
      << read;
  EXPECT_TRUE(eventually([&] { return git({"show", "HEAD:docs/a.txt"}).value_or("") == "a\n"; }, 60s))
      << git({"log", "--oneline", "--all"}).value_or("?");
}

// A planned campaign whose stored status is one this version does not know
// (a newer version's, a hand edit), read after a restart: no worker starts,
// nothing names the campaign running, and the reopened chat shows its one
// run's outcome once (the card, which is not saved, leaves no second one).
TEST_F(FirstRunsGui, ACampaignWithAnUnknownStatusStartsNothingAfterARestart) {
  vt::ScriptServer server;
  server.add(campaign_planner());
  ASSERT_NO_FATAL_FAILURE(open_project(server, "CAMPAIGN_UNKNOWN_KEY"));
  click(1500, 960);
  ASSERT_NO_FATAL_FAILURE(type("Plan a campaign for this goal: two notes."));
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  std::string read;
  ASSERT_TRUE(wait_for_column({"Planned.", "Start campaign"}, "campaign-planned", &read)) << read;
  // The chat is saved with the card's entry before the program ends.
  const auto saved_card = [&] {
    std::error_code ec;
    for (const auto& e : stdfs::directory_iterator(shop() / ".vessarin" / "sessions", ec)) {
      if (vt::read_text(e.path()).find("\"card\": true") != std::string::npos ||
          vt::read_text(e.path()).find("\"card\":true") != std::string::npos) {
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(eventually(saved_card, 60s)) << "the chat was not saved with its card";
  stop();
  const stdfs::path file = shop() / ".vessarin" / "brain" / "campaigns.json";
  std::string text = vt::read_text(file);
  const std::size_t at = text.find("\"planning\"");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 10, "\"frozen\"");
  vt::write_text(file, text);
  ASSERT_NO_FATAL_FAILURE(start(shop(), scripted_env("CAMPAIGN_UNKNOWN_KEY")));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_TRUE(wait_for_pane({"Planned."}, "campaign-reopened", &read)) << read;
  for (int i = 0; i < 30; ++i) nudge();
  const std::string all = squeeze_spaces(watch_.last()->all_text());
  EXPECT_EQ(drawn_count("Prompt finished"), 1u) << all;
  EXPECT_EQ(all.find("running"), std::string::npos) << all;
  EXPECT_EQ(all.find("in progress"), std::string::npos) << all;
  EXPECT_NE(all.find("Idle"), std::string::npos) << all;
  EXPECT_EQ(worker_requests(server), 0u);
  server.release();
}

// The composer's toolbar (model chip, sandbox chip) draws every glyph from
// the loaded fonts: none comes out as the replacement character.
TEST_F(FirstRunsGui, TheComposerToolbarDrawsNoReplacementCharacter) {
  vt::ScriptServer server;
  server.add(vt::sse_response(vt::cc_reply("Done.")));
  ASSERT_NO_FATAL_FAILURE(open_project(server, "TOOLBAR_FIRST_KEY"));
  ASSERT_TRUE(wait_for_text("sandboxed (advisory)"));
  const auto last = watch_.last();
  ASSERT_TRUE(last);
  std::string toolbar;
  for (const ReportedText& t : last->texts) {
    if (t.rect.y0 > Xvfb::kHeight - 100 && t.rect.x0 >= kPaneX0Full) toolbar += t.text + " | ";
  }
  EXPECT_NE(toolbar.find("sandboxed (advisory)"), std::string::npos) << toolbar;
  EXPECT_EQ(toolbar.find("\uFFFD"), std::string::npos) << toolbar;
}

}  // namespace
}  // namespace vessarin::app::testing
