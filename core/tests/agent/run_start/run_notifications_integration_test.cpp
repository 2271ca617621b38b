// A real run (the turn loop against the loopback script server) that ends
// with an error reaches the window's sink, which tells the phone: the push
// hook gets the run error as a failure and the run's end in the category of
// its title, and the ntfy stand-in gets both posts.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "agent/loop/loop_test_support.hpp"
#include "agent/phone_notify/phone_notify.hpp"
#include "agent/run_start/panel_sink.hpp"
#include "agent/run_start/run_admission.hpp"
#include "support/wait.hpp"

namespace vessarin::agent::run_start {
namespace {

namespace vt = ::vessarin::testing;
namespace pn = phone_notify;

TEST(RunNotifications, ARunEndingInAnErrorReachesThePhoneAsAFailure) {
  loop::test::RunSetup s;
  s.server.add(vt::json_response(400, R"({"error":"bad model"})"));

  vt::ScriptServer ntfy;
  ntfy.add(vt::json_response(200, "{}"));
  std::mutex mu;
  std::vector<std::string> pushed;  // "category|title|body"
  auto holders = std::make_shared<pn::PhoneNotifyHolders>(pn::PhoneNotifyHolders::Setup{ntfy.base_url(), nullptr});
  holders->set_ntfy_topic(std::string("ops"));
  holders->set_push_hook(std::make_shared<const pn::PhonePushHook>(
      [&](pn::PhoneCategory c, const std::string& t, const std::string& b, bool) {
        std::lock_guard lock(mu);
        pushed.push_back(std::to_string(static_cast<int>(c)) + "|" + t + "|" + b);
      }));

  PanelSinkConfig cfg;
  cfg.root = s.workspace.path().string();
  cfg.project_label = project_name_for(s.workspace.path());
  cfg.phone.notify = holders;
  cfg.channel = make_channel<AgentEvent>();
  s.args.sink = make_panel_sink(std::move(cfg));
  const std::string label = project_name_for(s.workspace.path());
  const RunOutcome outcome = loop::start_agent_run(std::move(s.args));
  EXPECT_EQ(outcome.stop_reason, "http-400");

  {
    std::lock_guard lock(mu);
    ASSERT_EQ(pushed.size(), 2U);
    EXPECT_EQ(pushed[0], "2|" + label + " \u2014 run error|HTTP 400: {\"error\":\"bad model\"}");
    EXPECT_EQ(pushed[1], "1|" + label + " \u2014 run finished|http-400");
  }
  ASSERT_TRUE(ntfy.wait_for_requests(2, vt::kWaitLimit));
  std::vector<std::string> bodies;
  for (const auto& r : ntfy.requests()) {
    EXPECT_EQ(r.target, "/ops");
    bodies.push_back(r.body);
  }
  std::sort(bodies.begin(), bodies.end());
  EXPECT_EQ(bodies, (std::vector<std::string>{"HTTP 400: {\"error\":\"bad model\"}", "http-400"}));
  holders.reset();
}

}  // namespace
}  // namespace vessarin::agent::run_start
