// The usage dashboard's figures from telemetry records: the fourteen days
// and the streak, the one price and the cost rule, the model and tool
// tables, and records whose time or tool rows do not read.
#include "brain/telemetry/usage_summary.hpp"

#include <gtest/gtest.h>

namespace vessarin::brain::telemetry {
namespace {

namespace chr = std::chrono;

chr::sys_days usage_day(int y, unsigned m, unsigned d) { return chr::sys_days(chr::year(y) / m / d); }

// Each record has fixed figures, 1000 ms and 10 tokens, so totals follow from the number of
// records. Input, output and cache counts are not set here; the price test fills them itself.
sessions::RunTelemetry usage_record(std::string ts, std::string model = "m", std::uint32_t tools = 0) {
  sessions::RunTelemetry r;
  r.ts = std::move(ts);
  r.stop_reason = "done";
  r.model = std::move(model);
  r.tool_calls = tools;
  r.duration_ms = 1000;
  r.tokens_total = 10;
  return r;
}

Json usage_rows(const char* text) { return Json::parse(text); }

TEST(UsageSummary, NoRecordsGiveFourteenEmptyDaysEndingToday) {
  const UsageSummary s = summarize_run_telemetry({}, usage_day(2026, 3, 10));
  ASSERT_EQ(s.days.size(), 14u);
  // The window includes today, so it begins thirteen days earlier: 10 March goes back to 25
  // February.
  EXPECT_EQ(s.days.front().date, "2026-02-25");
  EXPECT_EQ(s.days.back().date, "2026-03-10");
  for (const DailyUsage& d : s.days) EXPECT_EQ(d.runs, 0u) << d.date;
  EXPECT_TRUE(s.models.empty());
  EXPECT_TRUE(s.tools.empty());
  EXPECT_EQ(s.streak_days, 0u);
  EXPECT_EQ(s.active_days, 0u);
  // With no input tokens the share is zero, not the result of a division by zero.
  EXPECT_EQ(s.cache_hit_pct, 0.0F);
  // The year is padded to four digits.
  EXPECT_EQ(date_text(usage_day(812, 1, 2)), "0812-01-02");
}

// The streak is counted back from the latest active day in the window, not from today. With runs
// on 5, 6 and 7 March and today the 10th it is 3; with runs on the 7th, 8th and 10th the gap on
// the 9th leaves 1.
TEST(UsageSummary, ActiveDaysAndTheStreakEndingAtTheLatestOfThem) {
  struct Case {
    const char* why;
    chr::sys_days today;
    std::vector<const char*> stamps;
    std::uint64_t active;
    std::uint64_t streak;
  };
  // For 10 March the window opens on 25 February, so 24 February at 23:59:59 misses it by a
  // second, and 11 March is already tomorrow. Neither is moved to the nearest edge. A stamp must
  // be exact to count: a leading blank, a date without a time and 30 February are all refused.
  const Case cases[] = {
      {"a gap before today", usage_day(2026, 3, 10),
       {"2026-03-07T09:00:00Z", "2026-03-08T09:00:00Z", "2026-03-10T09:00:00Z"}, 3, 1},
      {"the streak need not end today", usage_day(2026, 3, 10),
       {"2026-03-05T09:00:00Z", "2026-03-06T09:00:00Z", "2026-03-07T09:00:00Z"}, 3, 3},
      {"two runs on one day count one day", usage_day(2026, 3, 10),
       {"2026-03-10T09:00:00Z", "2026-03-10T10:00:00Z"}, 1, 1},
      {"31 December and 1 January are consecutive", usage_day(2027, 1, 1),
       {"2026-12-30T23:00:00Z", "2026-12-31T23:00:00Z", "2027-01-01T01:00:00Z"}, 3, 3},
      {"a day outside the window is no day", usage_day(2026, 3, 10),
       {"2026-02-18T09:00:00Z", "2026-02-24T23:59:59Z", "2026-03-11T00:00:00Z"}, 0, 0},
      // The date in the stamp's own offset: 00:30 east of UTC is still that day.
      {"the stamp's own offset names the day", usage_day(2026, 3, 10),
       {"2026-03-10T00:30:00+10:00", "2026-03-09T23:30:00-05:00"}, 2, 2},
      {"a space or a lower-case t between date and time", usage_day(2026, 3, 10),
       {"2026-03-09 08:00:00+11:00", "2026-03-10t08:00:00.5z"}, 2, 2},
      {"a stamp that is not RFC 3339 counts in no day", usage_day(2026, 3, 10),
       {"2026-03-10", "yesterday", " 2026-03-10T08:00:00Z", "2026-02-30T08:00:00Z"}, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<sessions::RunTelemetry> records;
    for (const char* ts : c.stamps) records.push_back(usage_record(ts));
    const UsageSummary s = summarize_run_telemetry(records, c.today);
    EXPECT_EQ(s.active_days, c.active) << c.why;
    EXPECT_EQ(s.streak_days, c.streak) << c.why;
    EXPECT_EQ(s.runs, c.stamps.size()) << c.why;  // every record counts in the totals
    EXPECT_EQ(s.duration_ms, 1000 * c.stamps.size()) << c.why;
  }
  // The New Year window's dates.
  const UsageSummary ny = summarize_run_telemetry({usage_record("2026-12-31T23:00:00Z")}, usage_day(2027, 1, 1));
  // Index 13 is today and 12 the day before, here across the change of year.
  EXPECT_EQ(ny.days[12].date, "2026-12-31");
  EXPECT_EQ(ny.days[12].runs, 1u);
  EXPECT_EQ(ny.days[13].date, "2027-01-01");
}

TEST(UsageSummary, OnePriceTableCostsTheRecords) {
  sessions::RunTelemetry cached = usage_record("2026-03-10T08:00:00Z", "Claude-Sonnet-4.5");
  cached.tokens_in = 1'000'000;
  cached.cache_read = 400'000;
  cached.tokens_out = 100'000;
  // The longer name with "-preview" still finds a price: one million output tokens cost 10.0 in
  // the sum below.
  sessions::RunTelemetry gemini = usage_record("2026-03-10T09:00:00Z", "gemini-2.5-pro-preview");
  gemini.tokens_out = 1'000'000;
  sessions::RunTelemetry unknown = usage_record("2026-03-10T10:00:00Z", "model unknown");
  unknown.tokens_out = 1'000'000;
  // More cache reads than input (a hand-edited line) bills no negative input.
  sessions::RunTelemetry odd = usage_record("bad", "grok-4");
  odd.tokens_in = 10;
  odd.cache_read = 1'000'010;

  const UsageSummary s = summarize_run_telemetry({cached, gemini, unknown, odd}, usage_day(2026, 3, 10));
  // Prices are per million tokens, and tokens_in includes the cached part. The 600,000 uncached
  // tokens at 3 cost 1.8, the 100,000 output tokens at 15 cost 1.5, and the 400,000 cache reads at
  // a tenth of the input price, 0.3, cost 0.12.
  EXPECT_DOUBLE_EQ(run_cost_usd(cached.tokens_in, cached.tokens_out, cached.cache_read, {3, 15}), 3.42);  // 1.5 + 1.8 + 0.12
  EXPECT_EQ(s.runs, 4u);
  // A model without a price still counts as a run but not as a priced one, which tells an unknown
  // cost from a cost of zero.
  EXPECT_EQ(s.priced_runs, 3u);
  // The last term is the odd record: its uncached input counts as zero, and 1,000,010 cache reads
  // at 0.3 per million cost 0.300003.
  EXPECT_NEAR(s.cost_usd, 3.42 + 10.0 + 0.300003, 1e-9);
  EXPECT_NEAR(s.days[13].cost_usd, 13.42, 1e-9);  // the unparsable stamp is in no day
  EXPECT_EQ(s.days[13].runs, 3u);
  ASSERT_EQ(s.models.size(), 4u);
  for (const ModelUsage& m : s.models) {
    if (m.model == "model unknown") {
      EXPECT_EQ(m.runs, 1u);
      EXPECT_EQ(m.priced_runs, 0u);
      EXPECT_EQ(m.cost_usd, 0.0);
    }
  }
  // The share is taken from the summed counts, not averaged over records, and it is not capped:
  // the odd record lifts it to about 140.
  EXPECT_FLOAT_EQ(s.cache_hit_pct, 1'400'010.0F * 100.0F / 1'000'010.0F);
}

TEST(UsageSummary, ModelsByToolCallsThenRunsThenTokensThenCostThenName) {
  // The stamps do not read as times, yet the model table counts these records, since only the days
  // depend on the stamp.
  std::vector<sessions::RunTelemetry> records = {
      usage_record("x", "few-runs-many-tools", 9),
      usage_record("x", "b-two-runs", 2),
      usage_record("x", "b-two-runs", 2),
      usage_record("x", "a-one-run", 4),
      usage_record("x", "z-tie", 0),
      usage_record("x", "y-tie", 0),
      usage_record("x", "   ", 0),
  };
  records.back().tokens_total = 11;  // the blank label: more tokens than the ties
  const UsageSummary s = summarize_run_telemetry(records, usage_day(2026, 3, 10));
  std::vector<std::string> order;
  for (const ModelUsage& m : s.models) order.push_back(m.model);
  // Larger figures come first and only the name sorts upwards. b-two-runs and a-one-run both have
  // 4 tool calls, so 2 runs against 1 decide. The blank model is shown as <unknown> and goes ahead
  // of the ties with 11 tokens against 10.
  EXPECT_EQ(order, (std::vector<std::string>{"few-runs-many-tools", "b-two-runs", "a-one-run", "<unknown>", "y-tie",
                                             "z-tie"}));
  EXPECT_EQ(s.models[1].tool_calls, 4u);
  EXPECT_EQ(s.models[1].runs, 2u);
  EXPECT_EQ(s.tool_calls, 17u);
}

TEST(UsageSummary, ToolRowsAreSummedAsStoredAndAWrongListAddsNone) {
  struct Case {
    const char* why;
    const char* extra;
    bool counts;
  };
  // The whole list is checked before any row counts, so the good Read row beside ["Grep"] is lost
  // too. 2.0 is refused although its value is whole, and 4294967296 is one above the 32-bit
  // maximum.
  const Case cases[] = {
      {"objects", R"({"tool_result_producers":[{"tool":"Read","calls":2,"tokens":100,"more":1}]})", true},
      {"arrays of three", R"({"tool_result_producers":[["Read",2,100]]})", true},
      {"a string", R"({"tool_result_producers":"Read"})", false},
      {"a row without tokens", R"({"tool_result_producers":[{"tool":"Read","calls":2}]})", false},
      {"a 33-bit count", R"({"tool_result_producers":[["Read",4294967296,1]]})", false},
      {"a fraction", R"({"tool_result_producers":[["Read",2.0,1]]})", false},
      {"one bad row spoils the list", R"({"tool_result_producers":[["Read",2,100],["Grep"]]})", false},
  };
  for (const Case& c : cases) {
    // The first record always adds 2 calls and 100 tokens. The second doubles them to 4 and 200
    // when its list reads and otherwise leaves them alone.
    sessions::RunTelemetry a = usage_record("2026-03-10T08:00:00Z");
    a.extra = usage_rows(R"({"tool_result_producers":[{"tool":"Read","calls":2,"tokens":100}]})");
    sessions::RunTelemetry b = usage_record("2026-03-10T09:00:00Z");
    b.extra = usage_rows(c.extra);
    const UsageSummary s = summarize_run_telemetry({a, b}, usage_day(2026, 3, 10));
    ASSERT_EQ(s.tools.size(), 1u) << c.why;
    EXPECT_EQ(s.tools[0], (sessions::ToolResultProducer{"Read", c.counts ? 4u : 2u, c.counts ? 200u : 100u}))
        << c.why;
    // A wrong list costs the record only its tool rows; the run itself still counts.
    EXPECT_EQ(s.runs, 2u) << c.why;
  }
  // Sorted by tokens, then calls, then name; sums stop at the 32-bit maximum.
  sessions::RunTelemetry big = usage_record("x");
  big.extra = usage_rows(R"({"tool_result_producers":[["Bash",1,4294967295],["Grep",3,7],["Glob",1,7],["Edit",1,7]]})");
  // The same record is given twice, so each row is doubled. Bash would wrap round to 4294967294
  // tokens if the sum did not stop at the maximum. The other three tie at 14 tokens: Grep leads
  // with 6 calls, and Edit and Glob, with 2 each, go by name.
  const UsageSummary s = summarize_run_telemetry({big, big}, usage_day(2026, 3, 10));
  ASSERT_EQ(s.tools.size(), 4u);
  EXPECT_EQ(s.tools[0], (sessions::ToolResultProducer{"Bash", 2, 4294967295u}));
  EXPECT_EQ(s.tools[1].tool, "Grep");
  EXPECT_EQ(s.tools[2].tool, "Edit");
  EXPECT_EQ(s.tools[3].tool, "Glob");
}

}  // namespace
}  // namespace vessarin::brain::telemetry
