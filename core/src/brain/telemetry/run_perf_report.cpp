/*
 * Renders the newest run performance records as a short Markdown block. The workspace overload
 * reads the log's lines, parses them and hands the records to the vector overload, which does all
 * the formatting; the service class only forwards to it. The last record fills the detail lines,
 * and the trend line covers the last kReportedRuns records. Records must arrive oldest first,
 * since the last element is taken as the latest run.
 */
#include "brain/telemetry/run_perf_report.hpp"

#include <cmath>
#include <cstdio>

namespace vessarin::brain::telemetry {

namespace {

constexpr std::string_view kReportDot = " \u00b7 ";
constexpr std::string_view kReportArrow = " \u2192 ";
constexpr std::string_view kReportDash = "\u2014";

// Rounded to the nearest whole number, ties to even, without a point.
std::string report_whole(float value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", static_cast<double>(std::nearbyint(value)));
  return buf;
}

// Keeps what follows the last dot, so "ui.panel.chat" becomes "chat"; a name without a dot stays
// whole and an absent one becomes a dash.
std::string report_short_name(const std::optional<std::string>& name) {
  if (!name) return std::string(kReportDash);
  const std::size_t dot = name->rfind('.');
  return dot == std::string::npos ? *name : name->substr(dot + 1);
}

}  // namespace

// Part seconds are cut off, not rounded: 59999 gives "59s" and 125000 gives "2m05s". Minutes are
// the largest unit, so an hour reads "60m00s".
std::string run_duration_text(std::uint64_t duration_ms) {
  const std::uint64_t seconds = duration_ms / 1000;
  if (duration_ms < 60'000) return std::to_string(seconds) + "s";
  char buf[48];
  std::snprintf(buf, sizeof buf, "%llum%02llus", static_cast<unsigned long long>(seconds / 60),
                static_cast<unsigned long long>(seconds % 60));
  return buf;
}

std::string format_run_perf_report(const std::vector<RunPerfRecord>& all) {
  if (all.empty()) return {};
  // The size is compared before subtracting because the unsigned difference would wrap for a short
  // list; 8 records give first = 3.
  const std::size_t first = all.size() > kReportedRuns ? all.size() - kReportedRuns : 0;
  const RunPerfRecord& last = all.back();

  std::string out = "## Last run performance\n- ";
  out += run_duration_text(last.duration_ms);
  out += kReportDot;
  out += last.build;
  out += kReportDot;
  out += "**" + last.verdict + "**";
  out += kReportDot;
  out += last.hottest ? *last.hottest : std::string(kReportDash);
  out += " " + report_whole(last.hottest_p95_ms) + "ms p95 (frame p95 " + report_whole(last.p95_ms) + "ms, " +
         std::to_string(last.frame_count) + " frames)";

  // The line is written only when one of the three is present, so its heading never stands without
  // items.
  if (last.route || last.task || last.outcome) {
    std::string items;
    const auto add = [&](std::string_view label, const std::optional<std::string>& value) {
      if (!value) return;
      if (!items.empty()) items += kReportDot;
      items += label;
      items += *value;
    };
    add("route ", last.route);
    add("task ", last.task);
    add("outcome ", last.outcome);
    out += "\n- Run context: " + items;
  }
  if (last.prompt_hottest) {
    out += "\n- Prompt leaf: " + *last.prompt_hottest + " " + report_whole(last.prompt_hottest_p95_ms) + "ms p95";
  }
  const std::size_t kept = all.size() - first;
  // A trend needs two runs to compare. Two records could give "layout 21 → paint 34  [watch,
  // hot]", oldest on the left.
  if (kept >= 2) {
    std::string trend;
    std::string verdicts;
    for (std::size_t i = first; i < all.size(); ++i) {
      if (i > first) {
        trend += kReportArrow;
        verdicts += ", ";
      }
      trend += report_short_name(all[i].hottest) + " " + report_whole(all[i].hottest_p95_ms);
      verdicts += all[i].verdict;
    }
    out += "\n- Trend (last " + std::to_string(kept) + "): " + trend + "  [" + verdicts + "]";
  }
  out +=
      "\nJudge the hottest *leaf* span, not debug FPS. If **hot** or the trend is worsening, consider an in-scope fix "
      "or MemoryRemember; if **nominal**, do not mention it unless asked.";
  return out;
}

std::string format_run_perf_report(const std::filesystem::path& workspace) {
  return format_run_perf_report(read_run_perf_records(read_nonblank_lines(perf_dir(workspace) / "runs.jsonl")));
}

std::string FileRunPerfReport::format_run_perf_report(const std::filesystem::path& workspace) {
  // The namespace is needed: the member's name hides the free functions, so an unqualified call
  // would call this method again without end.
  return telemetry::format_run_perf_report(workspace);
}

}  // namespace vessarin::brain::telemetry
