// The real program under a private Xvfb with VESSARIN_STARTUP_TRACE=1: once
// its workspace is on screen it prints the start-up table, each step of the
// way there once, in the order they ended.
#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <sstream>
#include <string>

#include "support/files.hpp"
#include "support/window_test_support.hpp"

namespace vessarin::app::testing {
namespace {

TEST(StartupTraceGui, TheReadyWorkspacePrintsEveryStartUpStepOnce) {
  REQUIRE_PEER("Xvfb");
  auto x = Xvfb::start();
  ASSERT_NE(x, nullptr) << "Xvfb did not start";
  TempDir home("startup-trace");
  auto env = isolated_env(home.path());
  env.set["SDL_AUDIODRIVER"] = "dummy";
  env.set["VESSARIN_STARTUP_TRACE"] = "1";
  auto app = start_vessarin_on(*x, home.path(), env);
  ASSERT_NE(app, nullptr);
  std::string err;
  ASSERT_TRUE(eventually([&] {
    err += app->read_stderr();
    const auto at = err.find("[startup]\n");
    return at != std::string::npos && err.find("workspace ready", at) != std::string::npos &&
           err.find('\n', err.find("workspace ready", at)) != std::string::npos;
  })) << err;

  std::map<std::string, int> seen;
  std::istringstream lines(err.substr(err.find("[startup]\n")));
  std::string line;
  std::getline(lines, line);  // the tag
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    const auto gap = line.find("  ");
    if (gap == std::string::npos) break;
    std::string step = line.substr(0, gap);
    while (!step.empty() && step.back() == ' ') step.pop_back();
    ++seen[step];
    if (step == "workspace ready") break;
  }
  for (const char* step :
       {"folders and migration", "window system", "window and GL context", "start fonts", "window open",
        "first splash frame", "boot worker started", "app fonts", "fonts", "settings", "engine", "what's new", "themes",
        "phone feature", "model choices", "agent side", "mcp server", "features", "workspace open", "extensions scan",
        "App::create", "font atlas installed", "theme applied", "App received", "first App logic pass",
        "first App frame", "workspace ready"}) {
    EXPECT_EQ(seen[step], 1) << step << "\n" << err;
  }
  // Printed once: a later frame adds nothing.
  err += app->read_stderr();
  EXPECT_EQ(err.find("[startup]", err.find("[startup]") + 1), std::string::npos);
  ::kill(app->pid(), SIGTERM);
  EXPECT_TRUE(app->wait(std::chrono::seconds(15)));
}

}  // namespace
}  // namespace vessarin::app::testing
