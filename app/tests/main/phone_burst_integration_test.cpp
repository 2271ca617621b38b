// A paired phone's burst against the whole window: the window's own phone
// server on a free port, a phone paired over HTTP and connected on /watch
// (a Beast WebSocket), the loopback script server as the model. Plan mode,
// a prompt, the mode before and a second prompt, sent back to back before
// the window's next frame, act in the order sent: the first run is offered
// plan mode's read-only tools and the second the full set.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/roster/roster.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "main/paired_phone.hpp"
#include "main/phone_feature.hpp"
#include "phone/remote_devices.hpp"
#include "server/hub.hpp"
#include "server/phone_server.hpp"
#include "server/watch_phone.hpp"
#include "support/chat_stream.hpp"
#include "support/headless_ui.hpp"
#include "support/local_account.hpp"
#include "support/peers.hpp"
#include "support/script_server.hpp"
#include "support/shell_output.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"
#include "agent_panel/agent_panel.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

// The phone's word for a mode.
std::string phone_word(settings::PermissionMode mode) {
  switch (mode) {
    case settings::PermissionMode::Plan: return "plan";
    case settings::PermissionMode::AcceptEdits: return "auto";
    case settings::PermissionMode::Bypass: return "full access";
  }
  return "auto";
}

class PhoneBurstWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    vt::ScriptedResponse reply = vt::sse_response(vt::cc_reply("Done."));
    reply.path = "/v1/chat/completions";
    server_.add(reply);
    ASSERT_TRUE(seed_local_account(home_.config(), server_.base_url() + "/v1"));
    proj_ = home_.path() / "proj";
    std::filesystem::create_directories(proj_);
    ui_.emplace(1400, 900, vessarin_fonts());
    LaunchArgs args;
    args.args = {proj_.string()};
    app_ = App::create(ui_->ctx(), args);
    ASSERT_TRUE(app_);
    ASSERT_TRUE(agent::roster::seed_default_agents(proj_, app_->engine().roster()));
    frame();
    // The phone server started with the window has reported.
    ASSERT_TRUE(vt::wait_until([&] {
      if (phone().state() != 1) return true;
      frame();
      return false;
    }));
  }
  void frame() {
    ui_->frame([this](ui::Context& ctx) {
      app_->logic(ctx);
      app_->ui(ctx);
    });
  }
  PhoneFeature& phone() { return app_->feature<PhoneFeature>(); }
  std::string address() { return phone_address(phone()); }
  std::uint16_t port() { return phone_port(phone()); }
  std::string pair() { return pair_phone(phone()); }
  // The bodies of the runs' model requests (the ones that offer tools), in
  // the order the model server saw them.
  std::vector<std::string> run_requests() const {
    std::vector<std::string> out;
    for (const vt::RecordedRequest& r : server_.requests()) {
      if (r.path() == "/v1/chat/completions" && r.body.find("\"tools\"") != std::string::npos) out.push_back(r.body);
    }
    return out;
  }

  // Torn down last to first: the window before the toolkit, both before the
  // model server and the home folder.
  ScopedTempHome home_{"phone-burst-home"};
  vt::ScriptServer server_;
  std::filesystem::path proj_;
  std::optional<HeadlessUi> ui_;
  std::unique_ptr<App> app_;
};

TEST_F(PhoneBurstWindow, APromptRunsWithTheModeSentBeforeItNotTheOneSentAfter) {
  REQUIRE_PEER("curl");
  agent_panel::AgentPanel& panel = app_->agent_side().panel();
  const settings::PermissionMode before = panel.services.agent_mode;
  ASSERT_NE(before, settings::PermissionMode::Plan);
  const std::string token = pair();
  ASSERT_EQ(token.size(), 64u);
  vt::WatchPhone watch(port(), "/watch?token=" + token);
  ASSERT_TRUE(watch.open());
  ASSERT_TRUE(watch.read());  // its Hello

  // One burst: every frame is in the hub's queue before the window's next frame.
  ASSERT_TRUE(watch.send(R"({"type":"SetMode","data":{"mode":"plan"}})"));
  ASSERT_TRUE(watch.send(R"({"type":"Prompt","data":{"text":"look around","images":[]}})"));
  ASSERT_TRUE(watch.send(R"({"type":"SetMode","data":{"mode":")" + phone_word(before) + R"("}})"));
  ASSERT_TRUE(watch.send(R"({"type":"Prompt","data":{"text":"now change it","images":[]}})"));
  const std::shared_ptr<remote::mod::PhoneFrames> queue = phone().hub()->frames();
  ASSERT_TRUE(vt::wait_until([&] { return queue->size() == 4; })) << queue->size();

  ASSERT_TRUE(vt::wait_until([&] {
    frame();
    return run_requests().size() >= 2 && !panel.visible().run.running && panel.phone.prompts.empty();
  })) << run_requests().size();
  const std::vector<std::string> runs = run_requests();
  ASSERT_EQ(runs.size(), 2u);
  // Plan mode's catalogue leaves the editing tools out; the mode sent after
  // the first prompt is the second one's.
  EXPECT_EQ(runs[0].find("\"name\":\"Write\""), std::string::npos);
  EXPECT_NE(runs[1].find("\"name\":\"Write\""), std::string::npos);
  EXPECT_NE(runs[0].find("look around"), std::string::npos);
  EXPECT_NE(runs[1].find("now change it"), std::string::npos);
  // The mode the phone left is the one the desk keeps.
  EXPECT_EQ(panel.services.agent_mode, before);
  EXPECT_EQ(app_->settings().permission_mode, before);
}

}  // namespace
}  // namespace vessarin::app::testing
