// A relaunch that left a campaign owed a continuation, in the real program
// on a private Xvfb with the loopback script server as the model: the
// project opens with its armed, running campaign that still has a mission
// to do; the chat shows the admission note, the conductor's kickoff reaches
// the server naming the mission, and its reply shows in the chat.
#include <gtest/gtest.h>

#include <string>

#include "brain/campaign/campaign_file.hpp"
#include "brain/layout.hpp"
#include "brain/rpg/quest_store.hpp"
#include "support/chat_stream.hpp"
#include "support/local_account.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"
#include "util/time.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;
using namespace panel_screen;

constexpr const char* kResumedMission = "Draft the upgrade guide";

class RestartResumeScreen : public PanelScreenTest {
 protected:
  stdfs::path shop() const { return home_.path() / "shop"; }
  void seed_interrupted_campaign() {
    stdfs::create_directories(shop());
    ASSERT_NO_FATAL_FAILURE(init_staged_repository(shop()));
    ASSERT_TRUE(brain::ensure_brain_layout(shop()));
    const std::int64_t now = SystemClock().now_ms();
    brain::campaign::Campaign c;
    c.id = "qst_interrupted";
    c.title = "Spring release";
    c.goal = "ship the spring release";
    c.status = brain::campaign::CampaignState::Running;
    c.auto_run = true;
    c.restart_resume_pending = true;
    c.created_at = timefmt::rfc3339_ms(now);
    ASSERT_TRUE(brain::campaign::save_campaigns(shop(), {c}, SystemClock(), NoticeSink([](const std::string&) {})));
    brain::rpg::Quest q;
    q.id = "qst_guide";
    q.name = kResumedMission;
    q.campaign_id = c.id;
    q.status = brain::rpg::QuestStatus::Active;
    q.created_at = timefmt::rfc3339_ms(now);
    brain::rpg::QuestStore store(brain::rpg::real_quest_files(SystemClock()), SystemClock(),
                                 NoticeSink([](const std::string&) {}));
    brain::rpg::QuestStoreFile file;
    file.quests = {q};
    ASSERT_TRUE(store.save(shop(), file));
  }
};

TEST_F(RestartResumeScreen, TheInterruptedCampaignIsAdmittedInTheChatAndItsKickoffRuns) {
  vt::ScriptServer server;
  vt::ScriptedResponse reply = vt::sse_response(vt::cc_reply("Outlined the upgrade guide."));
  reply.path = "/v1/chat/completions";
  server.add(reply);
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));
  ASSERT_NO_FATAL_FAILURE(seed_interrupted_campaign());

  ASSERT_NO_FATAL_FAILURE(start(shop()));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  std::string text;
  EXPECT_TRUE(wait_for_pane({"Restart-resume campaign", "Spring release", "admitted by traffic control"}, "note", &text))
      << text;
  ASSERT_TRUE(server.wait_for_requests(1, std::chrono::seconds(60))) << pane_text();
  bool named = false;
  for (const vt::RecordedRequest& r : server.requests()) {
    named |= r.path() == "/v1/chat/completions" && r.body.find(kResumedMission) != std::string::npos;
  }
  EXPECT_TRUE(named) << server.requests().back().body.substr(0, 2000);
  EXPECT_TRUE(wait_for_pane({"Outlined the upgrade guide."}, "reply", &text)) << text;
}

}  // namespace
}  // namespace vessarin::app::testing
