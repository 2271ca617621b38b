// The usage dashboard's figures, computed on demand from the run telemetry
// log (sessions/run_telemetry.hpp) with no state of their own: the last
// fourteen days, the totals, the estimated cost, a row per model and the
// tools whose results filled the context most.
//
// Days are the operator's: "today" is the local date, and a record counts
// on the date its own time stamp names (the writer stamps local time with
// its offset), so a morning run east of UTC lands on the day it was made.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "brain/telemetry/model_price.hpp"
#include "sessions/run_telemetry.hpp"
#include "util/time.hpp"

namespace vessarin::brain::telemetry {

inline constexpr std::size_t kUsageDays = 14;

struct DailyUsage {
  std::string date;  // "YYYY-MM-DD"
  std::uint64_t runs = 0;
  std::uint64_t tokens = 0;  // tokens_total
  double cost_usd = 0;       // priced records only
  std::uint64_t tool_calls = 0;
  std::uint64_t duration_ms = 0;
};

struct ModelUsage {
  std::string model;  // the record's label; "<unknown>" for a blank one
  std::uint64_t runs = 0;
  std::uint64_t tokens = 0;  // tokens_total
  std::uint64_t tokens_in = 0;
  std::uint64_t tokens_out = 0;
  double cost_usd = 0;
  std::uint64_t priced_runs = 0;
  std::uint64_t tool_calls = 0;
  std::uint64_t duration_ms = 0;
};

// Sums saturate at their type's maximum.
struct UsageSummary {
  std::vector<DailyUsage> days;  // today - 13 up to today, oldest first
  // Most tool calls first, then runs, tokens, cost; then the label by bytes.
  std::vector<ModelUsage> models;
  // Summed over every record as stored; tokens, then calls, descending.
  std::vector<sessions::ToolResultProducer> tools;
  std::uint64_t runs = 0;
  std::uint64_t tokens_total = 0;
  std::uint64_t tokens_in = 0;
  std::uint64_t tokens_out = 0;
  std::uint64_t cache_read = 0;
  std::uint64_t tool_calls = 0;
  std::uint64_t duration_ms = 0;
  double cost_usd = 0;
  std::uint64_t priced_runs = 0;
  // Consecutive active days ending at the window's latest active day.
  std::uint64_t streak_days = 0;
  std::uint64_t active_days = 0;
  float cache_hit_pct = 0;  // cache_read × 100 ÷ tokens_in; 0 without input
};

// A run's estimated cost at `price` (per million tokens): output at the full
// price, uncached input (`tokens_in` counts the cache reads) at the full
// input price, cache reads at a tenth of it.
double run_cost_usd(std::uint32_t tokens_in, std::uint32_t tokens_out, std::uint32_t cache_read, ModelPrice price);

// The operator's local calendar date at `epoch_ms`.
std::chrono::sys_days local_date(std::int64_t epoch_ms);
// "YYYY-MM-DD" (four-digit year with leading zeros).
std::string date_text(std::chrono::sys_days day);

UsageSummary summarize_run_telemetry(const std::vector<sessions::RunTelemetry>& records,
                                     std::chrono::sys_days today);

// The workspace's log summarised for the local date of `clock`'s now; a
// missing or unreadable log is the summary of no records.
UsageSummary load_usage_summary(const std::filesystem::path& workspace, const Clock& clock = system_clock());

// The summary as one compact JSON object: "type" "UsageSummary", then the
// members under the fields' names ({"type":...,"days":[...],"models":[...],
// "tools":[...],"runs":...}).
std::string usage_summary_json_line(const UsageSummary& summary);

}  // namespace vessarin::brain::telemetry
