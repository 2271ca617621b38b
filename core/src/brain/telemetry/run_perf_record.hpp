// A run's performance record: how the window's frames and profiling scopes
// did while one agent run went on. The workspace keeps the last 50 in
// ".vessarin/perf/runs.jsonl" (one compact object per line, oldest first)
// and the newest alone, pretty-printed, in "latest.json" beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::brain::telemetry {

// One profiling scope over the run: its timings in milliseconds.
struct RunSpan {
  std::string name;
  std::uint64_t count = 0;  // timings held (at most the run window's 1800)
  float p50_ms = 0;
  float p95_ms = 0;
  float max_ms = 0;  // 0 for none
  bool operator==(const RunSpan&) const = default;
};

// Members in the order the keys are written.
struct RunPerfRecord {
  std::uint64_t ts_unix_ms = 0;
  std::uint64_t duration_ms = 0;
  std::string stop_reason;
  std::optional<std::string> route;    // "grok:MODEL", "codex:MODEL", "copilot:MODEL"
  std::optional<std::string> task;
  std::optional<std::string> outcome;  // "success", "cancelled", "failure"
  std::string build;
  std::uint64_t frame_count = 0;
  float p50_ms = 0;
  float p95_ms = 0;
  float p99_ms = 0;
  std::uint32_t slow_16 = 0;
  std::uint32_t slow_33 = 0;
  std::optional<std::string> hottest;  // written as null when absent
  float hottest_p95_ms = 0;
  std::optional<std::string> prompt_hottest;
  float prompt_hottest_p95_ms = 0;
  std::vector<RunSpan> spans;  // at most 8, slowest first
  std::string verdict;         // "hot", "watch", "nominal"
  bool operator==(const RunPerfRecord&) const = default;
};

// ".vessarin/perf" of the workspace (no file system access).
std::filesystem::path perf_dir(const std::filesystem::path& workspace);

// The next line of `rest` that is not empty once its "\n" or "\r\n" ending is
// removed and it is trimmed of white space; `rest` moves past it. None at
// the end of the text.
std::optional<std::string_view> next_nonblank_line(std::string_view& rest);
// Every such line of the file in order; none when it cannot be read.
std::vector<std::string> read_nonblank_lines(const std::filesystem::path& file);

// The compact line (no line feed) and the pretty form (two-space indent):
// route, task, outcome and prompt_hottest left out when absent, hottest null.
std::string run_perf_record_line(const RunPerfRecord& record);
std::string run_perf_record_pretty(const RunPerfRecord& record);
// One record from a line. Keys in any order, unknown ones ignored; route,
// task, outcome, hottest and prompt_hottest may be missing or null and
// prompt_hottest_p95_ms missing; every other key (each span's five too) is
// required with its type and width. A repeated key or anything after the
// object fails.
std::optional<RunPerfRecord> parse_run_perf_record(std::string_view line);
// The records of the lines that parse, in order.
std::vector<RunPerfRecord> read_run_perf_records(const std::vector<std::string>& lines);

}  // namespace vessarin::brain::telemetry
