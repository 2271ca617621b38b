// A real run (the turn loop against the loopback script server) that ends
// with an error reaches the window's sink, which tells the phone: the web
// push gets the run error as a failure and the run's end in the category of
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

class RecordingPush final : public pn::PhonePush {
 public:
  RecordingPush(std::mutex& mu, std::vector<std::string>& pushed) : mu_(mu), pushed_(pushed) {}
  void push(pn::PhoneCategory c, const std::string& t, const std::string& b, bool) const override {
    std::lock_guard lock(mu_);
    pushed_.push_back(std::to_string(static_cast<int>(c)) + "|" + t + "|" + b);
  }

 private:
  std::mutex& mu_;
  std::vector<std::string>& pushed_;
};

TEST(RunNotifications, ARunEndingInAnErrorReachesThePhoneAsAFailure) {
  loop::test::RunSetup s;
  s.server.add(vt::json_response(400, R"({"error":"bad model"})"));

  vt::ScriptServer ntfy;
  ntfy.add(vt::json_response(200, "{}"));
  std::mutex mu;
  std::vector<std::string> pushed;  // "category|title|body"
  pn::PhoneNotifyHolders::Setup setup{ntfy.base_url(), nullptr};
  setup.push = std::make_shared<const RecordingPush>(mu, pushed);
  auto holders = std::make_shared<pn::PhoneNotifyHolders>(std::move(setup));
  holders->set_ntfy_topic(std::string("ops"));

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
