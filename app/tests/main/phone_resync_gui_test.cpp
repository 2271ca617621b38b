// A phone's resync while every git of the program waits for the test's
// word: the real program on a private Xvfb, the loopback script server as
// the model and a scripted phone on /watch. A run's CampaignPlan leaves a
// campaign card in the chat, which the phone receives; after the campaign's
// files changed the phone asks for a resync while git is held: the window's
// frames go on, the resync's other events come, and the campaign card
// follows once git answers its worktree lookup.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>

#include "main/phone_screen.hpp"
#include "util/fs.hpp"
#include "support/chat_stream.hpp"
#include "support/held_git.hpp"
#include "support/local_account.hpp"
#include "support/script_server.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

constexpr const char* kResyncPhoneToken = "5d2c9e0b1a7f4c3e8b6a2d1f0e9c7b5a5d2c9e0b1a7f4c3e8b6a2d1f0e9c7b5a";

std::string resync_last_role(const nlohmann::json& body) {
  if (!body.is_object() || !body.contains("messages") || body["messages"].empty()) return {};
  return body["messages"].back().value("role", "");
}

// "Plan a campaign" gets a two-mission CampaignPlan and its tool result
// "Planned."; any other prompt (a mission's worker) is held, so the chat
// stays as it is while the phone reads it.
vt::ScriptedResponse resync_planner() {
  vt::ScriptedResponse answer;
  answer.path = "/v1/chat/completions";
  answer.handler = [](const vt::RecordedRequest& request) {
    const auto body = nlohmann::json::parse(request.body, nullptr, false);
    if (resync_last_role(body) == "tool") return vt::sse_response(vt::cc_reply("Planned."));
    if (request.body.find("Plan a campaign") != std::string::npos &&
        request.body.find("You are running the mission") == std::string::npos) {
      const nlohmann::json plan = {
          {"title", "Notes"},
          {"goal", "Write two notes"},
          {"plan", "First the one, then the other."},
          {"missions", nlohmann::json::array({{{"name", "Write note one"}, {"verify_command", "true"}},
                                              {{"name", "Write note two"}, {"verify_command", "true"}}})}};
      return vt::sse_response(vt::cc_tool_call_reply("call_plan", "CampaignPlan", plan));
    }
    vt::ScriptedResponse held = vt::sse_response(vt::cc_reply("Worked."));
    held.delay_before_headers = vt::kHold;
    return held;
  };
  return answer;
}

class PhoneResyncGui : public PhoneScreenTest {
 protected:
  static std::string tail_of(const std::string& log) { return log.substr(log.size() > 6000 ? log.size() - 6000 : 0); }
  stdfs::path shop() const { return home_.path() / "shop"; }
  void make_repository() {
    stdfs::create_directories(shop());
    vt::write_text(shop() / "README.md", "# Shop\n");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"git", "init", "-q"}, {"git", "config", "user.name", "Test"},
          {"git", "config", "user.email", "test@example.invalid"}, {"git", "config", "commit.gpgsign", "false"},
          {"git", "add", "-A"}, {"git", "commit", "-q", "-m", "first"}}) {
      platform::ProcessSpec spec;
      spec.argv = args;
      spec.cwd = shop();
      spec.timeout = std::chrono::seconds(60);
      const auto ran = platform::run_process(spec);
      ASSERT_TRUE(ran.ok() && ran->success()) << args[1];
    }
  }
};

TEST_F(PhoneResyncGui, TheFramesGoOnWhileTheResyncsCampaignCardWaitsForGit) {
  REQUIRE_PEER("git");
  vt::ScriptServer server;
  server.add(resync_planner());
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));
  ASSERT_NO_FATAL_FAILURE(make_repository());
  write_settings(R"("sandbox_enabled": false, "sandbox_mode": "off", "worktree_isolation": false)");
  ASSERT_NO_FATAL_FAILURE(seed_paired_phone(kResyncPhoneToken));
  vt::HeldGit git_gate(home_.path(), vt::HeldGit::Start::Passing);
  ASSERT_TRUE(git_gate.ok());
  platform::EnvChanges env = isolated_env(home_.path());
  env.set["PATH"] = git_gate.path_with_bin();

  ASSERT_NO_FATAL_FAILURE(start(shop(), std::move(env)));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  vt::WatchPhone* phone = connect_phone(kResyncPhoneToken);
  ASSERT_TRUE(phone) << "the phone did not connect";
  ASSERT_NO_FATAL_FAILURE(focus_window());
  click(1500, 960);
  ASSERT_NO_FATAL_FAILURE(type("Plan a campaign for this goal: two notes."));
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  std::string text;
  ASSERT_TRUE(wait_for_pane({"Planned."}, "planned", &text)) << text;
  const auto card_of_notes = [](const PhoneEvent& e) { return json::string_or(e.data, "title") == "Notes"; };
  const std::optional<PhoneEvent> first = read_until(*phone, "CampaignCard", card_of_notes);
  ASSERT_TRUE(first) << "the phone got no campaign card; the pane: " << pane_text() << "\nthe log's end: "
                     << tail_of(phone_log_ += app_->read_stderr());
  const std::string id = json::string_or(first->data, "id");
  ASSERT_FALSE(id.empty());

  // The card's first lookup records the campaign's approach and stamps the
  // files after that record of its own. The change below comes once the
  // record is there, so that lookup cannot take the change for its own (the
  // phone's first card is sent by the planning, maybe before it).
  const stdfs::path campaigns = shop() / ".vessarin" / "brain" / "campaigns.json";
  ASSERT_TRUE(eventually([&] {
    const Result<std::string> text = fs::read_file(campaigns);
    return text && text->find("\"approach\"") != std::string::npos;
  })) << "the campaign's approach was never recorded";

  // The campaign's files change, so the card's facts are looked up again,
  // and git holds that lookup.
  git_gate.hold();
  ASSERT_TRUE(stdfs::exists(campaigns));
  stdfs::last_write_time(campaigns, stdfs::last_write_time(campaigns) + std::chrono::seconds(5));
  ASSERT_TRUE(phone->send(phone_frame("Resync")));
  ASSERT_TRUE(eventually([&] { return git_gate.held("worktree list"); })) << git_gate.held_commands();
  // The resync's forced pass sends the attention list after the campaign
  // cards: none came for the card, whose lookup still waits.
  bool card_came = false;
  std::string seen_events;
  for (;;) {
    const std::optional<PhoneEvent> e = read_event(*phone);
    ASSERT_TRUE(e) << "the resync sent no attention list";
    seen_events += e->type + (e->type == "CampaignCard" ? e->data.dump() : std::string()) + "\n";
    if (e->type == "CampaignCard") card_came = true;
    if (e->type == "Attention") break;
  }
  EXPECT_FALSE(card_came) << seen_events << "first: " << first->data.dump();
  // New frames come meanwhile, each brought by a pointer move.
  std::uint64_t last_frame = watch_.last() ? watch_.last()->frame : 0;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(input().move(611 + i * 7, 401 + i * 5)) << "frame " << i;
    const auto frame = watch_.last();
    ASSERT_TRUE(frame && frame->frame > last_frame) << "frame " << i << " after frame " << last_frame;
    last_frame = frame->frame;
  }

  latest_.erase("CampaignCard");
  git_gate.release();
  const std::optional<PhoneEvent> card = read_until(*phone, "CampaignCard", [&](const PhoneEvent& e) {
    return json::string_or(e.data, "id") == id;
  });
  ASSERT_TRUE(card) << "the card did not follow";
  EXPECT_EQ(json::string_or(card->data, "title"), "Notes");
  server.release();
  stop();
}

}  // namespace
}  // namespace vessarin::app::testing
