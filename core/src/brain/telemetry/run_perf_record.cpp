/*
 * Turns run performance records into JSON text and back, and splits log text into the lines that
 * hold them. Both written forms come from one JSON builder, so the compact line and the pretty
 * form carry the same members. The parser mirrors that builder key by key and rejects a bad record
 * as a whole instead of returning it half filled. A log is read by taking its nonblank lines first
 * and then parsing each one on its own; nothing is kept between calls.
 */
#include "brain/telemetry/run_perf_record.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

#include "platform/paths.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace vessarin::brain::telemetry {

namespace {

// The shortest decimal that reads back as the same single-precision value,
// so 41.4 is written 41.4 and not as its double widening.
Json perf_float_json(float value) {
  // JSON has no form for infinity or NaN, so such a value is written as 0.0 and reads back as an
  // ordinary zero.
  if (!std::isfinite(value)) return Json(0.0);
  char buf[48];
  const auto written = std::to_chars(buf, buf + sizeof buf, value);
  // The float's shortest digits are parsed again as a double: 41.4f widened directly is
  // 41.400001525878906, while its text "41.4" gives the double that prints as 41.4.
  double wide = value;
  std::from_chars(buf, written.ptr, wide);
  return Json(wide);
}

Json perf_record_json(const RunPerfRecord& r) {
  Json o = Json::object();
  o["ts_unix_ms"] = r.ts_unix_ms;
  o["duration_ms"] = r.duration_ms;
  o["stop_reason"] = r.stop_reason;
  if (r.route) o["route"] = *r.route;
  if (r.task) o["task"] = *r.task;
  if (r.outcome) o["outcome"] = *r.outcome;
  o["build"] = r.build;
  o["frame_count"] = r.frame_count;
  o["p50_ms"] = perf_float_json(r.p50_ms);
  o["p95_ms"] = perf_float_json(r.p95_ms);
  o["p99_ms"] = perf_float_json(r.p99_ms);
  o["slow_16"] = r.slow_16;
  o["slow_33"] = r.slow_33;
  o["hottest"] = r.hottest ? Json(*r.hottest) : Json(nullptr);
  o["hottest_p95_ms"] = perf_float_json(r.hottest_p95_ms);
  if (r.prompt_hottest) o["prompt_hottest"] = *r.prompt_hottest;
  o["prompt_hottest_p95_ms"] = perf_float_json(r.prompt_hottest_p95_ms);
  Json spans = Json::array();
  for (const RunSpan& s : r.spans) {
    Json span = Json::object();
    span["name"] = s.name;
    span["count"] = s.count;
    span["p50_ms"] = perf_float_json(s.p50_ms);
    span["p95_ms"] = perf_float_json(s.p95_ms);
    span["max_ms"] = perf_float_json(s.max_ms);
    spans.push_back(std::move(span));
  }
  o["spans"] = std::move(spans);
  o["verdict"] = r.verdict;
  return o;
}

// A 32-bit float member: a number that stays finite in single precision.
bool perf_fits(float value) { return std::isfinite(value); }

std::optional<RunSpan> perf_span_of(const Json& value) {
  json::RecordReader read(value, "span");
  RunSpan s;
  read.required("name", s.name);
  read.required("count", s.count);
  read.required("p50_ms", s.p50_ms);
  read.required("p95_ms", s.p95_ms);
  read.required("max_ms", s.max_ms);
  // One missing, mistyped or non-finite member drops the span, and parse_run_perf_record then
  // rejects the whole record.
  if (!read.ok() || !perf_fits(s.p50_ms) || !perf_fits(s.p95_ms) || !perf_fits(s.max_ms)) return std::nullopt;
  return s;
}

}  // namespace

std::filesystem::path perf_dir(const std::filesystem::path& workspace) {
  return platform::WorkspacePaths{workspace}.perf();
}

// The returned view points into the caller's text, so that text has to outlive it.
std::optional<std::string_view> next_nonblank_line(std::string_view& rest) {
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    // Without a line feed nl is npos and substr takes all that is left, so a last line with no
    // ending is still returned.
    const std::string_view line = text::trim(rest.substr(0, nl));
    // The text advances before the blank test, so blank lines are used up and the loop ends:
    // "a\n\nb" gives "a", then "b", then nullopt.
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (!line.empty()) return line;
  }
  return std::nullopt;
}

std::vector<std::string> read_nonblank_lines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  const auto text = fs::read_file(file);
  if (!text) return lines;
  // The views point into this function's own text, so each line is copied into a string before the
  // text goes away.
  std::string_view rest = *text;
  while (const auto line = next_nonblank_line(rest)) lines.emplace_back(*line);
  return lines;
}

std::string run_perf_record_line(const RunPerfRecord& record) { return json::dump_compact(perf_record_json(record)); }

std::string run_perf_record_pretty(const RunPerfRecord& record) { return json::dump_pretty(perf_record_json(record)); }

std::optional<RunPerfRecord> parse_run_perf_record(std::string_view line) {
  const auto parsed = json::parse(line);
  if (!parsed) return std::nullopt;
  json::RecordReader read(*parsed, "run performance record");
  RunPerfRecord r;
  read.required("ts_unix_ms", r.ts_unix_ms);
  read.required("duration_ms", r.duration_ms);
  read.required("stop_reason", r.stop_reason);
  read.optional("route", r.route);
  read.optional("task", r.task);
  read.optional("outcome", r.outcome);
  read.required("build", r.build);
  read.required("frame_count", r.frame_count);
  read.required("p50_ms", r.p50_ms);
  read.required("p95_ms", r.p95_ms);
  read.required("p99_ms", r.p99_ms);
  read.required("slow_16", r.slow_16);
  read.required("slow_33", r.slow_33);
  read.optional("hottest", r.hottest);
  read.required("hottest_p95_ms", r.hottest_p95_ms);
  read.optional("prompt_hottest", r.prompt_hottest);
  // Read through an optional because the key may be missing; the value then becomes 0.
  std::optional<float> prompt_p95;
  read.optional("prompt_hottest_p95_ms", prompt_p95);
  read.required("verdict", r.verdict);
  if (!read.ok()) return std::nullopt;
  r.prompt_hottest_p95_ms = prompt_p95.value_or(0.0F);
  for (const float f : {r.p50_ms, r.p95_ms, r.p99_ms, r.hottest_p95_ms, r.prompt_hottest_p95_ms}) {
    if (!perf_fits(f)) return std::nullopt;
  }
  // The spans are checked by hand, member by member: the key must be there and hold an array,
  // though an empty array is accepted.
  const Json* spans = json::find_member(*parsed, "spans");
  if (spans == nullptr || !spans->is_array()) return std::nullopt;
  for (const Json& item : *spans) {
    auto span = perf_span_of(item);
    if (!span) return std::nullopt;
    r.spans.push_back(std::move(*span));
  }
  return r;
}

std::vector<RunPerfRecord> read_run_perf_records(const std::vector<std::string>& lines) {
  std::vector<RunPerfRecord> records;
  records.reserve(lines.size());
  for (const std::string& line : lines) {
    // A line that fails to parse is skipped, so one damaged line does not hide the others and the
    // result can be shorter than the input.
    if (auto r = parse_run_perf_record(line)) records.push_back(std::move(*r));
  }
  return records;
}

}  // namespace vessarin::brain::telemetry
