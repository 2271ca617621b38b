/*
 * Condenses a finished run into one record and appends it to the workspace's log.
 * build_run_telemetry copies the run's counters and folds the transcript's tool results through a
 * map into a sorted list under `extra`. append_run_telemetry then stamps the time, serializes the
 * record and writes the line. The functions share no state, and 32-bit sums stop at their maximum
 * instead of wrapping.
 */
#include "sessions/run_telemetry.hpp"

#include <algorithm>
#include <ctime>
#include <limits>
#include <system_error>

#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::sessions {

namespace {

constexpr std::uint32_t kU32Max = std::numeric_limits<std::uint32_t>::max();

std::uint32_t sat_add(std::uint32_t a, std::uint64_t b) {
  // The sum is made in 64 bits so that it can be compared with the limit before it is narrowed;
  // 4294967295 + 1 stays 4294967295.
  const std::uint64_t s = static_cast<std::uint64_t>(a) + b;
  return s > kU32Max ? kU32Max : static_cast<std::uint32_t>(s);
}

}  // namespace

std::filesystem::path run_telemetry_path(const std::filesystem::path& workspace) {
  return workspace / ".vessarin" / "brain" / "run-telemetry.jsonl";
}

// Counts lead bytes only, without decoding. "héllo" is 6 bytes but 5 characters, which gives 5 / 4
// = 1 token, and a text under 4 characters gives 0.
std::uint32_t estimate_tokens(std::string_view text) {
  std::uint64_t chars = 0;
  for (const char c : text) {
    // Continuation bytes belong to the scalar value before them.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
  }
  const std::uint64_t tokens = chars / 4;
  return tokens > kU32Max ? kU32Max : static_cast<std::uint32_t>(tokens);
}

ProducerMap tool_result_producer_map(const std::vector<TranscriptEntry>& transcript) {
  ProducerMap map;
  for (const TranscriptEntry& e : transcript) {
    // An entry without a result adds neither a call nor tokens. A short result such as "ok" still
    // counts as one call with 0 tokens.
    if (e.role != EntryRole::Tool || !e.tool || e.tool->result.empty()) continue;
    std::string name(text::trim(e.tool->name));
    if (name.empty()) name = "<unknown>";
    // The first use of a name creates the pair as {0, 0}, and the references update it in place.
    auto& [calls, tokens] = map[name];
    calls = sat_add(calls, 1);
    tokens = sat_add(tokens, estimate_tokens(e.tool->result));
  }
  return map;
}

std::vector<ToolResultProducer> producers_into_list(const ProducerMap& map) {
  std::vector<ToolResultProducer> list;
  list.reserve(map.size());
  for (const auto& [tool, v] : map) list.push_back({tool, v.first, v.second});
  sort_producers(list);
  return list;
}

void sort_producers(std::vector<ToolResultProducer>& producers) {
  // Names from a ProducerMap are unique, so the last comparison leaves no ties and the order is
  // the same on every run, although std::sort is not stable.
  std::sort(producers.begin(), producers.end(), [](const ToolResultProducer& a, const ToolResultProducer& b) {
    if (a.tokens != b.tokens) return a.tokens > b.tokens;
    if (a.calls != b.calls) return a.calls > b.calls;
    return a.tool < b.tool;
  });
}

RunTelemetry build_run_telemetry(const RunTelemetryInput& input, const std::vector<TranscriptEntry>& transcript) {
  RunTelemetry r;
  r.stop_reason = input.stop_reason;
  r.model = input.model;
  r.duration_ms = input.duration_ms;
  r.tool_calls = input.tool_calls;
  // Without usage the token figures keep their 0, so a reader of the line cannot tell "not
  // reported" from "none used".
  if (input.usage) {
    const agent::TokenUsage& u = *input.usage;
    r.tokens_total = u.total_tokens;
    // Cached tokens count as input too: prompt 100, cache read 900 and cache creation 50 give
    // 1050. `cache_read` repeats a part of this sum, so the two must not be added together.
    r.tokens_in = sat_add(sat_add(u.prompt_tokens, u.cache_read_tokens), u.cache_creation_tokens);
    r.tokens_out = u.completion_tokens;
    r.cache_read = u.cache_read_tokens;
    r.reasoning = u.reasoning_tokens.value_or(0);
  }
  if (input.context) {
    r.context_total = input.context->total_tokens;
    for (const agent::ContextSection& s : input.context->sections) r.context_sections.emplace_back(s.label, s.tokens);
  }
  const std::vector<ToolResultProducer> producers = producers_into_list(tool_result_producer_map(transcript));
  // The key is left out altogether when no tool gave a result, instead of holding an empty list.
  if (!producers.empty()) {
    Json list = Json::array();
    for (const ToolResultProducer& p : producers) {
      Json item = Json::object();
      item["tool"] = p.tool;
      item["calls"] = p.calls;
      item["tokens"] = p.tokens;
      list.push_back(std::move(item));
    }
    r.extra["tool_result_producers"] = std::move(list);
  }
  return r;
}

std::string rfc3339_local(std::int64_t epoch_ms) {
  // Rounds down for times before 1970 as well, where plain division would round towards zero: -1
  // ms gives (-1 - 999) / 1000 = -1 second, not 0.
  const std::time_t secs = static_cast<std::time_t>(epoch_ms >= 0 ? epoch_ms / 1000 : (epoch_ms - 999) / 1000);
  std::tm tm{};
  if (localtime_r(&secs, &tm) == nullptr) return timefmt::rfc3339_s(epoch_ms);
  char buf[40];
  const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out(buf, n);
  const long offset = tm.tm_gmtoff;
  if (offset == 0) return out + "Z";
  // The sign is taken off before dividing and printed separately, so hours and minutes are both
  // positive. An offset of -12600 seconds becomes 210 minutes and prints as "-03:30".
  const long abs_min = (offset < 0 ? -offset : offset) / 60;
  char off[48];
  std::snprintf(off, sizeof off, "%c%02ld:%02ld", offset < 0 ? '-' : '+', abs_min / 60, abs_min % 60);
  return out + off;
}

std::string rfc3339_now() { return rfc3339_local(system_clock().now_ms()); }

std::string run_telemetry_to_line(const RunTelemetry& r) {
  // Zero and empty members are written too, because the reader rejects an object that lacks one of
  // the first twelve keys. The key names must match the reader's kTelemetryKeys.
  Json o = Json::object();
  o["ts"] = r.ts;
  o["stop_reason"] = r.stop_reason;
  o["model"] = r.model;
  o["duration_ms"] = r.duration_ms;
  o["tool_calls"] = r.tool_calls;
  o["tokens_total"] = r.tokens_total;
  o["tokens_in"] = r.tokens_in;
  o["tokens_out"] = r.tokens_out;
  o["cache_read"] = r.cache_read;
  o["reasoning"] = r.reasoning;
  o["context_total"] = r.context_total;
  Json sections = Json::array();
  // Each section has to be a two-element [label, tokens] array; the reader fails the whole line on
  // another shape.
  for (const auto& [label, tokens] : r.context_sections) sections.push_back(Json::array({label, tokens}));
  o["context_sections"] = std::move(sections);
  o["extra"] = r.extra.is_object() ? r.extra : Json::object();
  return json::dump_compact(o);
}

bool append_run_telemetry(const std::filesystem::path& workspace, RunTelemetry record) {
  // `record` is the function's own copy, so the time filled in here does not reach the caller's
  // record.
  if (text::trim(record.ts).empty()) record.ts = rfc3339_now();
  const std::filesystem::path path = run_telemetry_path(workspace);
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);  // a failure shows at the append
  return static_cast<bool>(fs::append_line(path, run_telemetry_to_line(record)));
}

}  // namespace vessarin::sessions
