// The window's side of the phone companion, in-process with App::create and
// the loopback script server as the model: the open project reaches the hub
// and the current-workspace slot and a close clears both; with a phone
// subscribed, the shown chat's run publishes its events on the window's
// event channel and a hidden chat's run publishes nothing; a phone's
// request repaints the window.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <string>
#include <vector>

#include "agent/roster/roster.hpp"
#include "agent_panel/runs/apply_events.hpp"
#include "agent_panel/parts/channel_tabs.hpp"
#include "account_manager/model_picker.hpp"
#include "agent_panel/run_start/operator_queue.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "phone_companion/phone_feature.hpp"
#include "remote/event_channel.hpp"
#include "server/hub.hpp"
#include "support/chat_stream.hpp"
#include "support/local_account.hpp"
#include "support/script_server.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"
#include "workspace/local_state.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

// Every text the phone has been sent so far.
std::vector<std::string> drain(remote::EventSubscription& phone) {
  std::vector<std::string> out;
  for (;;) {
    remote::ChannelReceive r = phone.try_receive();
    const auto* text = std::get_if<remote::ChannelText>(&r);
    if (!text) break;
    out.push_back(*text->text);
  }
  return out;
}

bool any_holds(const std::vector<std::string>& texts, const std::string& part) {
  for (const std::string& t : texts) {
    if (t.find(part) != std::string::npos) return true;
  }
  return false;
}

// Waits for the run's End (or Error) on the chat's own channel; the shown
// chat's events are applied as the window's drain would, so it is idle again.
bool run_ended(agent_panel::AgentPanel& panel, agent_panel::ChatChannel& chat, ui::Context& ctx,
               const stdfs::path& project) {
  const bool shown = &chat == &panel.visible();
  const auto deadline = std::chrono::steady_clock::now() + vt::kWaitLimit;
  // The router picks the prompt's agent on the pool; its run starts then.
  if (!vt::wait_until([&] {
        return agent_panel::settle_routed_prompt(panel.services, panel.shown(), chat, ctx) || !chat.prompts.routing;
      })) {
    return false;
  }
  while (std::chrono::steady_clock::now() < deadline) {
    auto event = chat.events->recv_for(std::chrono::milliseconds(200));
    if (!event) continue;
    const bool end = std::holds_alternative<agent::ev::End>(*event) || std::holds_alternative<agent::ev::Error>(*event);
    if (shown) (void)agent_panel::apply_event(panel.services, *panel.commands, panel.open_sessions(), ctx, project, std::move(*event));
    if (end) return true;
  }
  return false;
}

void queue_prompt(agent_panel::AgentPanel& panel, const std::string& prompt) {
  panel.visible().prompts.operator_queue.push_back(
      agent_panel::OperatorQueueEntry{prompt, prompt, {}, {}, std::nullopt, panel.services.next_queue_sequence()});
}

TEST(PhoneWiring, TheOpenProjectReachesTheHubAndTheSlotAndACloseClearsBoth) {
  ScopedTempHome home;
  const stdfs::path shop = home.path() / "shop";
  stdfs::create_directories(shop);
  ui::Context ctx;
  auto app = App::create(ctx, LaunchArgs{{shop.string()}});
  ASSERT_TRUE(app);
  ASSERT_NE(app->feature<PhoneFeature>().hub(), nullptr);
  EXPECT_EQ(app->feature<PhoneFeature>().hub()->project(), std::optional<std::string>("shop"));
  EXPECT_EQ(app->feature<PhoneFeature>().workspace()->current_workspace(), std::make_optional(shop));
  EXPECT_EQ(app->feature<PhoneFeature>().events()->subscriber_count(), 0U);

  // A phone's request asks the window for a frame.
  (void)ctx.take_repaint_deadline();
  remote::mod::dispatch_client_frame(*app->feature<PhoneFeature>().hub(), remote::client::GetProgress{});
  EXPECT_TRUE(ctx.take_repaint_deadline().has_value());
  const std::deque<remote::ClientFrame> queued = app->feature<PhoneFeature>().hub()->frames()->take_all();
  ASSERT_EQ(queued.size(), 1U);
  EXPECT_TRUE(std::holds_alternative<remote::client::GetProgress>(queued.front()));

  const stdfs::path site = home.path() / "site";
  stdfs::create_directories(site);
  app->projects().open_workspace(site);
  EXPECT_EQ(app->feature<PhoneFeature>().hub()->project(), std::optional<std::string>("site"));
  EXPECT_EQ(app->feature<PhoneFeature>().workspace()->current_workspace(), std::make_optional(site));

  app->projects().close_project();
  EXPECT_EQ(app->feature<PhoneFeature>().hub()->project(), std::nullopt);
  EXPECT_EQ(app->feature<PhoneFeature>().workspace()->current_workspace(), std::nullopt);
  // A root folder has no last component: its name is the whole path.
  EXPECT_EQ(workspace::project_display_name("/"), "/");
}

TEST(PhoneWiring, TheShownChatsRunReachesThePhoneAHiddenChatsRunDoesNot) {
  ScopedTempHome home("phone-wiring-home");
  vt::ScriptServer server;
  vt::ScriptedResponse shown = vt::sse_response(vt::cc_reply("Shown reply."));
  shown.path = "/v1/chat/completions";
  shown.times = 1;
  server.add(shown);
  // The second run's answer waits until the test has hidden its chat.
  vt::ScriptedResponse hidden = vt::sse_response(vt::cc_reply("Hidden reply."));
  hidden.path = "/v1/chat/completions";
  hidden.delay_before_headers = vt::kHold;
  server.add(hidden);
  ASSERT_TRUE(seed_local_account(home.config(), server.base_url() + "/v1"));
  const stdfs::path shop = home.path() / "shop";
  stdfs::create_directories(shop);

  ui::Context ctx;
  auto app = App::create(ctx, LaunchArgs{{shop.string()}});
  ASSERT_TRUE(app);
  ASSERT_TRUE(agent::roster::seed_default_agents(shop, app->engine().roster()));
  agent_panel::AgentPanel& panel = app->agent_side().panel();

  // No phone: the sink's flag is down.
  ASSERT_NE(panel.services.run_services, nullptr);
  EXPECT_FALSE(panel.services.run_services->phone_active->load());
  remote::EventSubscription phone = app->feature<PhoneFeature>().events()->subscribe({});
  EXPECT_TRUE(panel.services.run_services->phone_active->load());

  queue_prompt(panel, "Say something");
  ASSERT_TRUE(agent_panel::run_operator_queue(panel.services, panel.shown(), panel.visible(), shop, ctx, agent_panel::current_model_id(panel.services),
                                              settings::PermissionMode::AcceptEdits));
  ASSERT_TRUE(run_ended(panel, panel.visible(), ctx, shop));
  EXPECT_FALSE(panel.visible().run.running);
  const std::vector<std::string> first = drain(phone);
  EXPECT_TRUE(any_holds(first, R"("type":"RunStart")"));
  EXPECT_TRUE(any_holds(first, "Shown reply."));
  EXPECT_TRUE(any_holds(first, R"("type":"End")"));
  EXPECT_FALSE(any_holds(first, R"("type":"History")"));  // a phone gets the RemoteHistory
  EXPECT_TRUE(any_holds(first, R"("type":"RemoteHistory")"));

  // A second chat's run, hidden before its answer comes.
  agent_panel::apply_rail_outcomes(panel.chat_tab_parts(), agent_panel::RailOutcomes{true, std::nullopt, std::nullopt});
  queue_prompt(panel, "Say something else");
  ASSERT_TRUE(agent_panel::run_operator_queue(panel.services, panel.shown(), panel.visible(), shop, ctx, agent_panel::current_model_id(panel.services),
                                              settings::PermissionMode::AcceptEdits));
  ASSERT_TRUE(vt::wait_until([&] {
    return agent_panel::settle_routed_prompt(panel.services, panel.shown(), panel.visible(), ctx) ||
           !panel.visible().prompts.routing;
  }));
  ASSERT_TRUE(vt::wait_until([&] {
    std::size_t asked = 0;
    for (const auto& r : server.requests()) asked += r.path() == "/v1/chat/completions" ? 1 : 0;
    return asked == 2;
  }));
  agent_panel::switch_to_channel(panel.shown(), 0);
  ASSERT_EQ(panel.shown().channels.size(), 1U);
  (void)drain(phone);  // what it sent while it was shown
  server.release();
  ASSERT_TRUE(run_ended(panel, panel.shown().channels[0], ctx, shop));
  const std::vector<std::string> after = drain(phone);
  EXPECT_FALSE(any_holds(after, "Hidden reply.")) << after.size();
  EXPECT_FALSE(any_holds(after, R"("type":"End")"));
  agent_panel::stop_panel_runs(panel.services, panel.open_sessions());
}

}  // namespace
}  // namespace vessarin::app::testing
