// `vessarin-agent usage` as a real process: its golden line on a fixture log,
// and the operator's own day in two time zones (a run at local 08:00 counts
// for local today in UTC and in Sydney alike).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "brain/telemetry/usage_summary.hpp"
#include "platform/process.hpp"
#include "support/driver_command.hpp"
#include "support/files.hpp"
#include "support/golden.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "util/json.hpp"

namespace vessarin::brain::telemetry {
namespace {

namespace chr = std::chrono;

std::filesystem::path usage_golden_path() {
  return vessarin::testing::source_dir() / "core/tests/brain/telemetry/golden/usage_line.json";
}

// What `date +FORMAT` prints in time zone `tz` (without its line feed).
std::string usage_zone_date(const std::string& tz, const std::string& format) {
  // The zone is set for the child process, so the test's own time zone stays as it is.
  platform::ProcessSpec spec;
  spec.argv = {"date", "+" + format};
  spec.env.set["TZ"] = tz;
  auto ran = platform::run_process(spec);
  // A failure gives an empty text, which the caller's length check turns into a test failure.
  if (!ran || !ran->success()) return {};
  std::string out = ran->stdout_text;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// The figures and extra are pasted in as raw JSON. The figures must hold complete pairs without a
// comma at either end, and extra must be a whole JSON value.
std::string usage_fixture_line(const std::string& ts, const std::string& model, const std::string& figures,
                               const std::string& extra) {
  return R"({"ts":")" + ts + R"(","stop_reason":"done","model":")" + model + "\"," + figures +
         R"(,"reasoning":0,"context_total":0,"context_sections":[],"extra":)" + extra + "}\n";
}

TEST(UsageDriver, PrintsTheGoldenLine) {
  vessarin::testing::TempDir home("usage-home");
  vessarin::testing::TempDir ws("usage-ws");
  // Two tries, in case the day turns between writing the log and reading it.
  for (int attempt = 0; attempt < 2; ++attempt) {
    // This is the day in UTC, which is why the command below runs with TZ set to UTC.
    const chr::sys_days today = chr::floor<chr::days>(chr::system_clock::now());
    std::string log;
    log += usage_fixture_line(
        date_text(today) + "T08:00:00Z", "claude-sonnet-4-5",
        R"("duration_ms":125000,"tool_calls":3,"tokens_total":1100000,"tokens_in":1000000,"tokens_out":100000,)"
        R"("cache_read":400000)",
        R"({"tool_result_producers":[{"tool":"Read","calls":2,"tokens":100},{"tool":"Bash","calls":1,"tokens":40}]})");
    // In UTC this run falls at 00:30 today, but its own offset puts it on yesterday. Its tool row
    // has the array form, the one above the object form.
    log += usage_fixture_line(date_text(today - chr::days(1)) + "T22:30:00-02:00", "openai/gpt-5.5",
                              R"("duration_ms":60000,"tool_calls":5,"tokens_total":3000,"tokens_in":2000,)"
                              R"("tokens_out":1000,"cache_read":0)",
                              R"({"tool_result_producers":[["Read",2,100]]})");
    // Twenty days back is outside the fourteen days listed, so this run can show only in the
    // totals.
    log += usage_fixture_line(date_text(today - chr::days(20)) + "T08:00:00Z", "model unknown",
                              R"("duration_ms":1000,"tool_calls":1,"tokens_total":50,"tokens_in":40,)"
                              R"("tokens_out":10,"cache_read":0)",
                              "{}");
    // A line broken off inside a string must be skipped without making the command fail.
    log += "{\"ts\":\"cut in the middle\n";
    vessarin::testing::write_text(sessions::run_telemetry_path(ws.path()), log);

    const auto out = vessarin::testing::run_driver_command(home.path(), {"usage", "--workspace", ws.path().string()},
                                                           {.set = {{"TZ", "UTC"}}});
    ASSERT_EQ(out.code, std::optional<int>(0)) << out.err;
    // If midnight passed while the command ran, its last day may not be the one the log was built
    // for, so the log is written again. The second try is always compared, so the loop cannot end
    // without a check.
    if (chr::floor<chr::days>(chr::system_clock::now()) != today && attempt == 0) continue;
    std::string text = out.out;
    // Dates become marks such as {today-0}, so the golden file holds on any day. Fourteen marks
    // cover each day the summary lists.
    for (int k = 0; k < 14; ++k) {
      const std::string date = date_text(today - chr::days(k));
      const std::string mark = "{today-" + std::to_string(k) + "}";
      for (std::size_t at = text.find(date); at != std::string::npos; at = text.find(date, at + mark.size())) {
        text.replace(at, date.size(), mark);
      }
    }
    vessarin::testing::expect_golden_file(usage_golden_path(), text);
    break;
  }

  // A missing --workspace option exits with 2, and a workspace that does not exist with 1. The
  // second differs from load_usage_summary, which gives an empty summary for a missing directory.
  const auto bad = vessarin::testing::run_driver_command(home.path(), {"usage"});
  EXPECT_EQ(bad.code, std::optional<int>(2));
  const auto none = vessarin::testing::run_driver_command(home.path(),
                                                          {"usage", "--workspace", (ws.path() / "nope").string()});
  EXPECT_EQ(none.code, std::optional<int>(1));
}

// In Sydney at +11:00, local 08:00 is 21:00 UTC of the day before. A count by UTC date would put
// the run in days[12] and fail here.
TEST(UsageDriver, ARunAtLocalEightCountsForLocalTodayInEveryZone) {
  for (const std::string tz : {"UTC", "Australia/Sydney"}) {
    vessarin::testing::TempDir home("usage-home");
    vessarin::testing::TempDir ws("usage-ws");
    for (int attempt = 0; attempt < 2; ++attempt) {
      // "2026-03-10+11:00": the zone's date and its offset now.
      const std::string local = usage_zone_date(tz, "%F%:z");
      // Ten characters of date and six of offset. This must come before the substr calls, because
      // substr(10) throws on a shorter text.
      ASSERT_EQ(local.size(), 16u) << tz << ": " << local;
      const std::string date = local.substr(0, 10);
      vessarin::testing::write_text(
          sessions::run_telemetry_path(ws.path()),
          usage_fixture_line(date + "T08:00:00" + local.substr(10), "gpt-5",
                             R"("duration_ms":1,"tool_calls":0,"tokens_total":1,"tokens_in":0,"tokens_out":0,)"
                             R"("cache_read":0)",
                             "{}"));
      const auto out = vessarin::testing::run_driver_command(
          home.path(), {"usage", "--workspace", ws.path().string()}, {.set = {{"TZ", tz}}});
      ASSERT_EQ(out.code, std::optional<int>(0)) << out.err;
      // The date is asked for again after the command, so a local midnight in between leads to one
      // more try and not to a false failure.
      if (usage_zone_date(tz, "%F") != date && attempt == 0) continue;
      const auto line = json::parse(out.out);
      ASSERT_TRUE(line) << out.out;
      const Json& days = (*line)["days"];
      ASSERT_EQ(days.size(), 14u);
      // The last of the fourteen days is local today.
      EXPECT_EQ(days[13]["date"], date) << tz;
      EXPECT_EQ(days[13]["runs"], 1) << tz;
      EXPECT_EQ((*line)["active_days"], 1) << tz;
      break;
    }
  }
}

}  // namespace
}  // namespace vessarin::brain::telemetry
