// The run performance report agents are shown: its exact lines for one
// record, the trend over the last five, absent scopes and the number forms.
#include "brain/telemetry/run_perf_report.hpp"

#include <gtest/gtest.h>

namespace vessarin::brain::telemetry {
namespace {

// The report ends with this text and has no line feed after it.
const std::string kReportClosing =
    "Judge the hottest *leaf* span, not debug FPS. If **hot** or the trend is worsening, consider an in-scope fix or "
    "MemoryRemember; if **nominal**, do not mention it unless asked.";

// Route, task, outcome and prompt scope stay unset, so a report on this record has no context or
// prompt line until a test sets them. The 125000 ms show as 2m05s and the 18.2 ms as 18ms.
RunPerfRecord report_record(std::optional<std::string> hottest, float hottest_p95, std::string verdict) {
  RunPerfRecord r;
  r.duration_ms = 125000;
  r.stop_reason = "done";
  r.build = "release";
  r.frame_count = 240;
  r.p95_ms = 18.2F;
  r.hottest = std::move(hottest);
  r.hottest_p95_ms = hottest_p95;
  r.verdict = std::move(verdict);
  return r;
}

TEST(RunPerfReport, OneRecordGivesThreeLines) {
  EXPECT_EQ(format_run_perf_report({report_record("agent.transcript", 41.4F, "hot")}),
            "## Last run performance\n"
            "- 2m05s \u00b7 release \u00b7 **hot** \u00b7 agent.transcript 41ms p95 (frame p95 18ms, 240 frames)\n" +
                kReportClosing);
  // No records give an empty text, without even the heading or the closing advice.
  EXPECT_EQ(format_run_perf_report(std::vector<RunPerfRecord>{}), "");
}

TEST(RunPerfReport, ContextAndPromptLeafLinesOfTheLastRecord) {
  // A record without a hottest scope still gets its line, with a dash for the name and 0ms.
  RunPerfRecord r = report_record(std::nullopt, 0, "nominal");
  r.task = "fix the build";
  r.outcome = "success";
  r.prompt_hottest = "prompt.brief.recall";
  r.prompt_hottest_p95_ms = 2.5F;  // ties to even
  EXPECT_EQ(format_run_perf_report({r}),
            "## Last run performance\n"
            "- 2m05s \u00b7 release \u00b7 **nominal** \u00b7 \u2014 0ms p95 (frame p95 18ms, 240 frames)\n"
            "- Run context: task fix the build \u00b7 outcome success\n"
            "- Prompt leaf: prompt.brief.recall 2ms p95\n" +
                kReportClosing);
  // Only the parts that are set appear on the context line. The line feeds around the searched
  // text prove that the route stands there alone, with no separator left over.
  r.route = "grok:grok-4";
  r.task.reset();
  r.outcome.reset();
  r.prompt_hottest.reset();
  const std::string text = format_run_perf_report({r});
  EXPECT_NE(text.find("\n- Run context: route grok:grok-4\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Prompt leaf"), std::string::npos) << text;
}

// Records run from oldest to newest: the last gives the headline, and the first two of the seven
// fall out of the trend. A scope is shortened to the part after its last dot, so
// prompt.brief.recall becomes recall, and a name without a dot stays whole. 3.5 and 17.5 round to
// the even 4 and 18.
TEST(RunPerfReport, TheTrendCoversTheLastFiveRecords) {
  std::vector<RunPerfRecord> records;
  records.push_back(report_record("old.one", 99, "hot"));
  records.push_back(report_record("old.two", 98, "hot"));
  records.push_back(report_record("prompt.brief.recall", 3.5F, "nominal"));
  records.push_back(report_record(std::nullopt, 0, "nominal"));
  records.push_back(report_record("agent", 17.5F, "watch"));
  records.push_back(report_record("memory.center", 20.4F, "watch"));
  records.push_back(report_record("agent.transcript", 41.4F, "hot"));
  EXPECT_EQ(format_run_perf_report(records),
            "## Last run performance\n"
            "- 2m05s \u00b7 release \u00b7 **hot** \u00b7 agent.transcript 41ms p95 (frame p95 18ms, 240 frames)\n"
            "- Trend (last 5): recall 4 \u2192 \u2014 0 \u2192 agent 18 \u2192 center 20 \u2192 transcript 41  "
            "[nominal, nominal, watch, watch, hot]\n" +
                kReportClosing);
  // With fewer than five records the heading of the trend gives the real number.
  const std::vector<RunPerfRecord> two(records.end() - 2, records.end());
  EXPECT_NE(format_run_perf_report(two).find("- Trend (last 2): center 20 \u2192 transcript 41  [watch, hot]"),
            std::string::npos);
}

TEST(RunPerfReport, DurationsAndWholeNumbers) {
  // Durations are cut, not rounded, so 59999 ms is still 59s. Minutes do not roll over into hours,
  // and seconds get two digits only after minutes.
  const std::pair<std::uint64_t, const char*> durations[] = {
      {0, "0s"}, {999, "0s"}, {59999, "59s"}, {60000, "1m00s"}, {125000, "2m05s"}, {3'600'000, "60m00s"},
  };
  for (const auto& [ms, text] : durations) EXPECT_EQ(run_duration_text(ms), text) << ms;
  const std::pair<float, const char*> whole[] = {{0.5F, "0"}, {1.5F, "2"}, {2.5F, "2"}, {41.6F, "42"}, {1e6F, "1000000"}};
  for (const auto& [value, text] : whole) {
    const std::string report = format_run_perf_report({report_record("a.b", value, "hot")});
    // The scope name in front and the unit behind pin the whole number, so an expected 2 cannot
    // match inside 42.
    EXPECT_NE(report.find(std::string("a.b ") + text + "ms p95"), std::string::npos) << value << "\n" << report;
  }
}

}  // namespace
}  // namespace vessarin::brain::telemetry
