// The Copilot route against the real Copilot CLI, when one is installed
// (npm @github/copilot, or VESSARIN_COPILOT_CLI). Without network or sign-in
// it must still end with one of the route's failure reasons, never hang.
#include <gtest/gtest.h>

#include <mutex>

#include "agent/copilot/copilot_route.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::agent::copilot {
namespace {

// Runs the route's clock ahead of real time, so its run limit passes in a
// fraction of the real wait.
class FastClock final : public Clock {
 public:
  std::int64_t now_ms() const override { return real_.now_ms(); }
  std::int64_t monotonic_ms() const override { return real_.monotonic_ms() * 100; }
  void sleep_ms(std::int64_t ms) const override { real_.sleep_ms(ms); }

 private:
  SystemClock real_;
};

TEST(CopilotRoutePeer, TheRealCliEndsWithAReasonOffline) {
  if (!find_copilot_cli(nullptr)) GTEST_SKIP() << "no Copilot CLI is installed";
  testing::TempDir ws("copilot-peer");
  std::mutex mu;
  std::vector<AgentEvent> events;
  CopilotRunRequest request;
  request.workspace_root = ws.path();
  request.model = "gpt-5.4-mini";
  request.prompt = "Say hi";
  request.sink = EventSink([&](AgentEvent e) {
    std::lock_guard lock(mu);
    events.push_back(std::move(e));
  });
  FastClock clock;
  CopilotServices services;
  services.clock = &clock;
  services.accepted = workspace::AcceptedFiles::in_folder(ws.path() / "home");
  run_copilot_route(std::move(request), services);
  ASSERT_FALSE(events.empty());
  const std::string reason = std::get<ev::End>(events.back()).stop_reason;
  EXPECT_TRUE(reason == "copilot-start-error" || reason == "copilot-session-error" || reason == "copilot-run-error" ||
              reason == "stop")
      << reason;
}

}  // namespace
}  // namespace vessarin::agent::copilot
