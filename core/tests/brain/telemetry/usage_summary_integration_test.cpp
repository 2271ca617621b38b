// The usage summary of a real telemetry log: lines that read (objects,
// arrays of the values, a space or a lower-case t in the time) and lines
// that do not (a 33-bit count, no model, a key twice), a missing log.
#include "brain/telemetry/usage_summary.hpp"

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace vessarin::brain::telemetry {
namespace {

TEST(UsageLog, ReadsTheLinesThatHoldARecordAndSkipsTheRest) {
  testing::TempDir ws("usage-log");
  const ManualClock clock(*timefmt::parse_rfc3339("2026-06-15T12:00:00Z"));
  const std::string today = date_text(local_date(clock.now_ms()));
  const std::string sections = R"("context_total":0,"context_sections":[["system",4]])";
  const auto object = [&](const std::string& ts, const std::string& model, const std::string& total) {
    return R"({"ts":")" + ts + R"(","stop_reason":"done","model":")" + model +
           R"(","duration_ms":1000,"tool_calls":2,"tokens_total":)" + total +
           R"(,"tokens_in":1000000,"tokens_out":100000,"cache_read":400000,"reasoning":0,)" + sections +
           R"(,"extra":{"tool_result_producers":[{"tool":"Read","calls":2,"tokens":100}]}})";
  };
  std::string log;
  log += object(today + "T08:00:00Z", "Claude-Sonnet-4.5", "10") + "\r\n";
  log += object(today + "T08:00:00Z", "Claude-Sonnet-4.5", "4294967296") + "\n";  // 33 bits
  log += "\n   \n";
  log += "[\"" + today + " 09:00:00+02:00\",\"done\",\"gpt-5\",500,1,20,0,0,0,0,0,[],{}]\n";  // array form, space
  log += "[\"" + today + "t10:00:00z\",\"done\",\"o3\",500,1,30,0,0,0,0,0,[]]\n";  // extra left out, lower-case t
  log += R"({"ts":"x","stop_reason":"done","duration_ms":1,"tool_calls":0,"tokens_total":0,"tokens_in":0,)"
         R"("tokens_out":0,"cache_read":0,"reasoning":0,"context_total":0,"context_sections":[]})" "\n";  // no model
  log += object("2020-01-01T00:00:00Z", "m", "5").replace(1, 0, R"("model":"twice",)") + "\n";  // a key twice
  log += object("not a time", "model unknown", "7") + "\n";
  log += object(today + "T23:59:59", "cut", "1").substr(0, 80);  // a half-written last line
  testing::write_text(sessions::run_telemetry_path(ws.path()), log);

  const UsageSummary s = load_usage_summary(ws.path(), clock);
  EXPECT_EQ(s.runs, 4u);
  EXPECT_EQ(s.tokens_total, 67u);
  EXPECT_EQ(s.days.back().date, today);
  EXPECT_EQ(s.days.back().runs, 3u);  // the line whose ts is not a time counts in no day
  EXPECT_EQ(s.active_days, 1u);
  EXPECT_EQ(s.priced_runs, 3u);
  EXPECT_DOUBLE_EQ(s.cost_usd, run_cost_usd(1'000'000, 100'000, 400'000, {3, 15}));
  ASSERT_EQ(s.tools.size(), 1u);
  EXPECT_EQ(s.tools[0], (sessions::ToolResultProducer{"Read", 4, 200}));
  std::vector<std::string> models;
  for (const ModelUsage& m : s.models) models.push_back(m.model);
  EXPECT_EQ(models, (std::vector<std::string>{"Claude-Sonnet-4.5", "model unknown", "o3", "gpt-5"}));
}

TEST(UsageLog, NoLogIsTheSummaryOfNoRecords) {
  testing::TempDir ws("usage-log");
  const ManualClock clock(*timefmt::parse_rfc3339("2026-01-05T12:00:00Z"));
  const UsageSummary s = load_usage_summary(ws.path() / "missing", clock);
  ASSERT_EQ(s.days.size(), 14u);
  EXPECT_EQ(s.days.back().date, date_text(local_date(clock.now_ms())));
  EXPECT_EQ(s.runs, 0u);
  EXPECT_EQ(s.cost_usd, 0.0);
  EXPECT_TRUE(s.models.empty());
}

}  // namespace
}  // namespace vessarin::brain::telemetry
