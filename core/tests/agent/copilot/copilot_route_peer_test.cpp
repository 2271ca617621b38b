// The Copilot route against the real Copilot CLI: the one on PATH or at
// VESSARIN_COPILOT_CLI, else the npm package @github/copilot that
// scripts/deps installs into .deps/npm. Without network or sign-in it must
// still end with one of the route's failure reasons, never hang.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "agent/copilot/copilot_route.hpp"
#include "support/peers.hpp"
#include "support/stepped_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"

namespace vessarin::agent::copilot {
namespace {

// The CLI's home is the test's folder, so it runs signed out whatever the
// operator's own set-up and leaves its settings and logs there. Its cache
// stays the operator's: the npm package unpacks its program there once.
std::vector<std::string> in_own_home(const std::filesystem::path& program, const std::filesystem::path& home) {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* real_home = std::getenv("HOME");
  const std::filesystem::path cache_dir =
      cache != nullptr && *cache != '\0' ? std::filesystem::path(cache)
                                         : std::filesystem::path(real_home != nullptr ? real_home : "/tmp") / ".cache";
  return {"/usr/bin/env",
          "HOME=" + home.string(),
          "XDG_CONFIG_HOME=" + (home / ".config").string(),
          "XDG_DATA_HOME=" + (home / ".local/share").string(),
          "XDG_STATE_HOME=" + (home / ".local/state").string(),
          "XDG_CACHE_HOME=" + cache_dir.string(),
          program.string()};
}

TEST(CopilotRoutePeer, TheRealCliEndsWithAReasonOffline) {
  REQUIRE_PEER("node");  // the npm package's launcher is a node script
  std::filesystem::path program;
  if (auto found = find_copilot_cli(nullptr)) {
    program = found->front();
  } else {
    program = testing::npm_dir() / ".bin" / "copilot";
    if (!std::filesystem::exists(program)) {
      PEER_UNAVAILABLE("no Copilot CLI on PATH, at VESSARIN_COPILOT_CLI or at " + program.string() +
                       " (scripts/deps installs it)");
    }
  }
  testing::TempDir ws("copilot-peer");
  CopilotServices services;
  services.cli_command = in_own_home(program, ws.path() / "cli-home");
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
  // Every reading of the route's clock moves it on ten seconds, so the run
  // limit passes after a fixed number of the wait loop's turns however long
  // the offline CLI keeps quiet, and however slow the machine.
  testing::SteppedClock clock(10'000);
  services.clock = &clock;
  services.accepted = workspace::AcceptedFiles::in_folder(ws.path() / "home");
  run_copilot_route(std::move(request), services);
  ASSERT_FALSE(events.empty());
  const std::string reason = std::get<ev::End>(events.back()).stop_reason;
  std::string errors;
  for (const AgentEvent& e : events) {
    if (const auto* error = std::get_if<ev::Error>(&e)) errors += error->message + "\n";
  }
  EXPECT_TRUE(reason == "copilot-start-error" || reason == "copilot-session-error" || reason == "copilot-run-error" ||
              reason == "stop")
      << reason << "\n" << errors;
}

}  // namespace
}  // namespace vessarin::agent::copilot
