// The start-up trace: steps and moments in the order they ended, one line
// each, a moment kept once, and the table printed only when asked.
#include "perf/startup_trace.hpp"

#include <gtest/gtest.h>
#include <pthread.h>

#include <sstream>
#include <thread>

namespace vessarin::perf {
namespace {

// Rows are added when a step ends, and at_ms never goes backwards from row to row. The helper
// thread is joined before the moment is marked, which fixes the order of all four rows.
TEST(StartupTrace, RowsKeepTheirThreadAndATableListsThemInTheOrderTheyEnded) {
  StartupTrace trace;
  {
    StartupSteps steps(trace);
    steps.next("settings");
    // Starting "engine" ends "settings"; leaving the block ends "engine".
    steps.next("engine");
  }
  std::thread([&] {
    // The name is set before the step exists, so the row can pick it up.
    pthread_setname_np(pthread_self(), "trace-helper");
    StartupStep step("fonts", trace);
  }).join();
  EXPECT_TRUE(trace.mark_once("first frame"));
  EXPECT_FALSE(trace.mark_once("first frame"));

  const std::vector<StartupRow> rows = trace.rows();
  ASSERT_EQ(rows.size(), 4U);
  EXPECT_EQ(rows[0].step, "settings");
  EXPECT_EQ(rows[1].step, "engine");
  EXPECT_EQ(rows[2].step, "fonts");
  EXPECT_EQ(rows[2].thread, "trace-helper");
  // A moment is a point in time, so its duration is zero.
  EXPECT_EQ(rows[3].ms, 0.0);
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_GE(rows[i].at_ms, rows[i - 1].at_ms);

  std::istringstream table(trace.table());
  std::string line;
  std::getline(table, line);
  EXPECT_EQ(line.substr(0, 4), "step");
  EXPECT_NE(line.find("thread"), std::string::npos);
  for (const char* step : {"settings", "engine", "fonts", "first frame"}) {
    ASSERT_TRUE(std::getline(table, line));
    EXPECT_EQ(line.substr(0, std::string(step).size()), step);
  }
  EXPECT_FALSE(std::getline(table, line));
}

// Unset and "0" both keep the output silent. Each case uses a new trace, because the table prints
// at most once per trace.
TEST(StartupTrace, TheReadyWorkspacePrintsTheTableOnceAndOnlyWhenAsked) {
  struct Case {
    const char* env;
    bool printed;
  };
  for (const Case c : {Case{nullptr, false}, Case{"0", false}, Case{"1", true}}) {
    SCOPED_TRACE(c.env ? c.env : "unset");
    if (c.env) {
      ::setenv("VESSARIN_STARTUP_TRACE", c.env, 1);
    } else {
      ::unsetenv("VESSARIN_STARTUP_TRACE");
    }
    StartupTrace trace;
    { StartupStep step("settings", trace); }
    ::testing::internal::CaptureStderr();
    trace.workspace_ready();
    trace.workspace_ready();
    const std::string err = ::testing::internal::GetCapturedStderr();
    if (c.printed) {
      EXPECT_EQ(err.find("[startup]\n"), 0U) << err;
      // Searching from position 1 skips the first heading, so a hit would mean that the second
      // call printed again.
      EXPECT_EQ(err.find("[startup]", 1), std::string::npos) << err;
      EXPECT_NE(err.find("workspace ready"), std::string::npos) << err;
    } else {
      EXPECT_EQ(err, "");
    }
    // The moment is recorded even when nothing is printed.
    EXPECT_TRUE(trace.at_ms("workspace ready"));
  }
  ::unsetenv("VESSARIN_STARTUP_TRACE");
}

}  // namespace
}  // namespace vessarin::perf
