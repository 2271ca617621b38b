// Missions in the chat of the real program on a private Xvfb, the loopback
// script server as the model: a run claims a mission seeded on the
// project's board and sends its checklist, and the mission card above the
// transcript shows the todos. After a restart the empty chat offers the
// mission in the resume card; its Resume starts a run whose prompt, as the
// server receives it, names the mission's recorded next action. On a
// mission with a verification gate the card names its current step and the
// gate; the gate's remove button takes it out of the quest file (read with
// jq) and "Show on board" brings up the board on the mission. With another
// program holding the brain's write lock the frames go on while the removal
// waits, and the card says what came of it once the lock is free or the wait
// reached its limit.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "brain/base/layout.hpp"
#include "brain/rpg/quest_codec.hpp"
#include "brain/rpg/quest_store.hpp"
#include "support/chat_stream.hpp"
#include "support/foreign_lock.hpp"
#include "support/local_account.hpp"
#include "support/panel_screen.hpp"
#include "support/peers.hpp"
#include "support/script_server.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;
using namespace panel_screen;

constexpr const char* kChatMissionId = "qst_mission_chat_fixture";
constexpr const char* kChatNextAction = "finish the lexer for configs";

vt::ScriptedResponse chat_mission_tool_call(const std::string& id, const std::string& name, const nlohmann::json& args) {
  vt::ScriptedResponse r = vt::sse_response(vt::cc_tool_call_reply(id, name, args));
  r.path = "/v1/chat/completions";
  r.times = 1;
  return r;
}

class MissionChatScreen : public PanelScreenTest {
 protected:
  stdfs::path shop() const { return home_.path() / "shop"; }
  void seed_mission(std::vector<brain::rpg::VerificationStep> gates = {}) {
    brain::rpg::QuestStoreFile board;
    brain::rpg::Quest mission;
    mission.id = kChatMissionId;
    mission.name = "Config parser";
    mission.verification_plan = std::move(gates);
    mission.next_action = kChatNextAction;
    mission.created_at = timefmt::rfc3339_ms(SystemClock().now_ms());
    mission.todos = {brain::rpg::TodoItem{"Write the lexer", brain::rpg::TodoStatus::Pending}};
    board.quests.push_back(mission);
    ASSERT_TRUE(brain::ensure_brain_layout(shop()));
    ASSERT_TRUE(fs::write_file_atomic(brain::rpg::quest_file_path(shop()), brain::rpg::encode_quest_store(board)));
  }
  // With the model scripted to claim the mission and send its checklist:
  // the mission seeded with a command gate and a manual one, a run from the
  // composer, and the card opened for good once it folded by itself.
  void open_card_on_gated_mission(vt::ScriptServer& server) {
    server.add(chat_mission_tool_call("call_claim", "MissionClaim", {{"mission_id", kChatMissionId}}));
    server.add(chat_mission_tool_call(
        "call_todos", "MissionTodos",
        {{"mission_id", kChatMissionId},
         {"todos", nlohmann::json::array({{{"text", "Tokenise the input"}, {"status", "in-progress"}},
                                          {{"text", "Parse the sections"}, {"status", "pending"}}})}}));
    vt::ScriptedResponse done = vt::sse_response(vt::cc_reply("Done."));
    done.path = "/v1/chat/completions";
    server.add(done);
    ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));
    ASSERT_NO_FATAL_FAILURE(seed_mission({{"command", "make check"}, {"manual", "read the diff"}}));

    ASSERT_NO_FATAL_FAILURE(start(shop()));
    ASSERT_NO_FATAL_FAILURE(send_from_composer_until_done("Work on the config parser"));
    const int y1 = Xvfb::kHeight - 10;
    std::string text;
    // The card opens on its first frame and folds by itself 4 s later; once
    // folded, a click on its header opens it for good.
    ASSERT_TRUE(wait_for_block(kPaneX0, kPaneY0, kPaneX1, y1, {"MISSION"}, "card", &text)) << text;
    ASSERT_TRUE(wait_until_gone_from_block(kPaneX0, kPaneY0, kPaneX1, y1, "Now Tokenise", "folded", &text)) << text;
    ASSERT_TRUE(click_word_in_block(kPaneX0, kPaneY0, kPaneX1, y1, "MISSION"));
    ASSERT_TRUE(wait_for_block(kPaneX0, kPaneY0, kPaneX1, y1, {"Now  Tokenise the input", "1 gate", "$ make check"},
                               "open", &text))
        << text;
  }
  // The remove button of the gate labelled `label` in the last frame: it
  // sits just left of the label; the frame report reads its icon as the
  // run's first word when it joins the label.
  std::optional<std::pair<int, int>> gate_remove_button(const std::string& label) const {
    const auto last = watch_.last();
    if (!last) return std::nullopt;
    for (const ReportedText& t : last->texts) {
      const std::size_t at = t.text.find(label);
      if (at == std::string::npos || t.words.empty()) continue;
      const int y = static_cast<int>((t.rect.y0 + t.rect.y1) / 2);
      const bool icon_first = at > 0 && (static_cast<unsigned char>(t.text[0]) == 0xEE ||
                                         static_cast<unsigned char>(t.text[0]) == 0xEF);
      if (at == 0) return std::make_pair(static_cast<int>(t.rect.x0) - 14, y);
      if (icon_first) return std::make_pair(static_cast<int>((t.words[0].first + t.words[0].second) / 2), y);
    }
    return std::nullopt;
  }
  // The pane's text run that starts the resume card's row in `frame` (its
  // button's glyph and "Resume", then the title).
  static std::optional<ui::Rect> resume_button(const ReportedFrame& frame) {
    for (const ReportedText& t : frame.texts) {
      if (t.rect.x0 < kPaneX0 - 20) continue;
      const std::size_t at = t.text.find("Resume");
      if (at != std::string::npos && at < 8 && t.text.find("Resume:") == std::string::npos) return t.rect;
    }
    return std::nullopt;
  }
  // Clicks the card's Resume where it stays put over two frames (the
  // composer's strips under the card come in from the pool and lift it),
  // and again where it moved to when the frame that handled the click drew
  // it elsewhere. True once a click met it (or the card went, the resume
  // taken); the bounds only end a broken run.
  bool click_resume() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      std::optional<ui::Rect> at;
      for (int i = 0; i < 300 && !at; ++i) {
        nudge();
        const auto two = watch_.recent(2);
        if (two.size() < 2) continue;
        const auto a = resume_button(two[0]), b = resume_button(two[1]);
        if (a && b && *a == *b) at = b;
      }
      if (!at) return false;
      const int x = static_cast<int>(at->x0 + 8), y = static_cast<int>((at->y0 + at->y1) / 2);
      if (!input().click(x, y)) return false;
      const auto handled = watch_.last();
      if (!handled) return false;
      const auto now = resume_button(*handled);
      if (!now || now->contains(static_cast<float>(x), static_cast<float>(y))) return true;
    }
    return false;
  }
};

TEST_F(MissionChatScreen, ARunsChecklistShowsInTheCardAndTheMissionResumesAfterARestart) {
  vt::ScriptServer server;
  server.add(chat_mission_tool_call("call_claim", "MissionClaim", {{"mission_id", kChatMissionId}}));
  server.add(chat_mission_tool_call(
      "call_todos", "MissionTodos",
      {{"mission_id", kChatMissionId},
       {"todos", nlohmann::json::array({{{"text", "Tokenise the input"}, {"status", "in-progress"}},
                                        {{"text", "Parse the sections"}, {"status", "pending"}}})}}));
  vt::ScriptedResponse done = vt::sse_response(vt::cc_reply("Done."));
  done.path = "/v1/chat/completions";
  server.add(done);
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));
  ASSERT_NO_FATAL_FAILURE(seed_mission());

  ASSERT_NO_FATAL_FAILURE(start(shop()));
  ASSERT_NO_FATAL_FAILURE(send_from_composer_until_done("Work on the config parser"));
  std::string text;
  EXPECT_TRUE(wait_for_block(kPaneX0, kPaneY0, kPaneX1, Xvfb::kHeight - 10, {"Tokenise the input", "Parse the sections"},
                             "card", &text))
      << text;

  // A restart: the window reopens the conversation; the rail's "+" (the
  // top of the 48-point column) gives an empty chat, which offers the
  // mission the old session claimed.
  stop();
  ASSERT_NO_FATAL_FAILURE(start(shop()));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_NO_FATAL_FAILURE(focus_window());
  ASSERT_TRUE(wait_for_text("Work on the config parser"));
  click(Xvfb::kWidth - 24, 36 + 8 + 14);
  ASSERT_TRUE(wait_for_block(kPaneX0, kPaneY0, kPaneX1, Xvfb::kHeight - 10, {"Config parser", "Resume"}, "resume", &text))
      << text;
  const std::size_t asked_before = server.requests().size();
  ASSERT_TRUE(click_resume()) << block_text(kPaneX0, kPaneY0, kPaneX1, Xvfb::kHeight - 10);
  ASSERT_TRUE(server.wait_for_requests(asked_before + 1, std::chrono::seconds(60))) << pane_text();
  const std::vector<vt::RecordedRequest> asked = server.requests();
  bool named = false;
  for (std::size_t i = asked_before; i < asked.size(); ++i) {
    named |= asked[i].body.find(kChatNextAction) != std::string::npos;
  }
  EXPECT_TRUE(named) << asked.back().body.substr(0, 2000);
  EXPECT_TRUE(wait_for_block(kPaneX0, kPaneY0, kPaneX1, Xvfb::kHeight - 10, {"Resume: Config parser"}, "label", &text))
      << text;
}

TEST_F(MissionChatScreen, TheCardRemovesAGateAndShowsTheMissionOnTheBoard) {
  REQUIRE_PEER("jq");
  vt::ScriptServer server;
  ASSERT_NO_FATAL_FAILURE(open_card_on_gated_mission(server));
  const int y1 = Xvfb::kHeight - 10;
  std::string text;
  const std::optional<std::pair<int, int>> remove_at = gate_remove_button("$ make check");
  ASSERT_TRUE(remove_at) << pane_text();
  click(remove_at->first, remove_at->second);
  ASSERT_TRUE(wait_for_block(kPaneX0, kPaneY0, kPaneX1, y1, {"Removed verification gate: $ make check"}, "removed",
                             &text))
      << text;
  platform::ProcessSpec jq;
  jq.argv = {"jq", "-c", ".quests[0].verificationPlan | map(.kind + \":\" + .value)",
             brain::rpg::quest_file_path(shop()).string()};
  const auto plan = platform::run_process(jq);
  ASSERT_TRUE(plan && plan->success());
  EXPECT_EQ(plan->stdout_text, "[\"manual:read the diff\"]\n");
  EXPECT_TRUE(wait_until_gone_from_block(kPaneX0, kPaneY0, kPaneX1, y1, "1 gate", "no gate", &text)) << text;

  ASSERT_TRUE(click_word_in_block(kPaneX0, kPaneY0, kPaneX1, y1, "Show", "on"));
  ASSERT_TRUE(wait_for_text("Mission / ")) << pane_text();
  EXPECT_TRUE(wait_for_text("Config parser"));
}

// Another program holding the brain's write lock (a `flock` child on the
// lock file the brain uses) while the gate's remove is clicked: the frames
// go on while the removal waits for the lock, and once the child lets go
// the card says the gate was removed. A lock never let go ends the wait
// with the lock's own limit as the card's notice, the gate kept.
struct HeldLockCase {
  const char* name;
  bool let_go;
  const char* notice;
  int gates_left;
};

class MissionGateHeldLock : public MissionChatScreen, public ::testing::WithParamInterface<HeldLockCase> {};

TEST_P(MissionGateHeldLock, TheFramesGoOnWhileTheRemovalWaitsForTheLock) {
  REQUIRE_PEER("jq");
  REQUIRE_PEER("flock");
  const HeldLockCase& c = GetParam();
  vt::ScriptServer server;
  ASSERT_NO_FATAL_FAILURE(open_card_on_gated_mission(server));
  const int y1 = Xvfb::kHeight - 10;
  const std::optional<std::pair<int, int>> remove_at = gate_remove_button("$ make check");
  ASSERT_TRUE(remove_at) << pane_text();

  // The child takes the lock, says so, and keeps it until its input ends.
  platform::ChildProcess::Options holder;
  holder.argv = {"flock", vt::brain_lock_file(shop()).string(), "sh", "-c", "echo held; read word"};
  auto child = platform::ChildProcess::spawn(std::move(holder));
  ASSERT_TRUE(child.ok()) << child.error().message;
  std::string said;
  ASSERT_TRUE(eventually([&] { return (said += (*child)->read_stdout()).find("held") != std::string::npos; }));

  ASSERT_TRUE(input().click(remove_at->first, remove_at->second));
  // New frames after the click, each brought by a pointer move, none yet
  // with the removal's notice. The lock is tried for under half a second,
  // so the child that lets go does so after the first of them.
  std::uint64_t last_frame = watch_.last() ? watch_.last()->frame : 0;
  for (int i = 0; i < (c.let_go ? 1 : 3); ++i) {
    ASSERT_TRUE(input().move(611 + i * 7, 401 + i * 5)) << "frame " << i;
    const auto frame = watch_.last();
    ASSERT_TRUE(frame && frame->frame > last_frame) << "frame " << i << " after frame " << last_frame;
    last_frame = frame->frame;
    EXPECT_EQ(squeeze_spaces(frame->all_text()).find("Removed verification gate"), std::string::npos);
  }
  if (c.let_go) (*child)->close_stdin();
  std::string text;
  EXPECT_TRUE(wait_for_block(kPaneX0, kPaneY0, kPaneX1, y1, {c.notice}, "notice", &text)) << text;
  (*child)->close_stdin();
  EXPECT_TRUE((*child)->wait(std::chrono::seconds(20)));
  platform::ProcessSpec jq;
  jq.argv = {"jq", "-c", ".quests[0].verificationPlan | length", brain::rpg::quest_file_path(shop()).string()};
  const auto plan = platform::run_process(jq);
  ASSERT_TRUE(plan && plan->success());
  EXPECT_EQ(plan->stdout_text, std::to_string(c.gates_left) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Locks, MissionGateHeldLock,
    ::testing::Values(HeldLockCase{"LetGo", true, "Removed verification gate: $ make check", 1},
                      HeldLockCase{"NeverLetGo", false, "Couldn't remove gate: brain write lock timed out", 2}),
    [](const ::testing::TestParamInfo<HeldLockCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vessarin::app::testing
