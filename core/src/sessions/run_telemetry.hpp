// The run telemetry line: one compact JSON object per finished run, appended
// to ".vessarin/brain/run-telemetry.jsonl" of the run's folder and read back
// by the usage dashboard. Writer and reader share the record, the token
// estimate and the per-tool producer list, so they always agree.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/model/chat_message.hpp"
#include "agent/model/run_records.hpp"
#include "sessions/transcript.hpp"
#include "util/json.hpp"

namespace vessarin::sessions {

// One tool's share of the run's tool results.
struct ToolResultProducer {
  std::string tool;
  std::uint32_t calls = 0;
  std::uint32_t tokens = 0;
  bool operator==(const ToolResultProducer&) const = default;
};

// One line of the file; members in the order they are written.
struct RunTelemetry {
  std::string ts;  // local RFC 3339 with whole seconds; filled when blank at write time
  std::string stop_reason;
  std::string model;
  std::uint64_t duration_ms = 0;
  std::uint32_t tool_calls = 0;
  std::uint32_t tokens_total = 0;
  std::uint32_t tokens_in = 0;  // prompt + cache read + cache creation
  std::uint32_t tokens_out = 0;
  std::uint32_t cache_read = 0;
  std::uint32_t reasoning = 0;
  std::uint32_t context_total = 0;
  std::vector<std::pair<std::string, std::uint32_t>> context_sections;
  Json extra = Json::object();  // "tool_result_producers" when the run had tool results
};

// "run-telemetry.jsonl" in the brain folder of `workspace`'s ".vessarin".
std::filesystem::path run_telemetry_path(const std::filesystem::path& workspace);

// Characters (Unicode scalar values; invalid bytes count one each) / 4,
// rounded down.
std::uint32_t estimate_tokens(std::string_view text);

// Per trimmed tool name ("<unknown>" for a blank one): calls and estimated
// result tokens of every tool entry with a non-empty result, saturating.
using ProducerMap = std::map<std::string, std::pair<std::uint32_t, std::uint32_t>, std::less<>>;
ProducerMap tool_result_producer_map(const std::vector<TranscriptEntry>& transcript);
std::vector<ToolResultProducer> producers_into_list(const ProducerMap& map);
// Tokens descending, then calls descending, then the name by bytes.
void sort_producers(std::vector<ToolResultProducer>& producers);

// The record of a finished run (ts left blank).
struct RunTelemetryInput {
  std::string stop_reason;
  std::string model;
  std::uint64_t duration_ms = 0;
  std::uint32_t tool_calls = 0;
  std::optional<agent::TokenUsage> usage;
  std::optional<agent::ContextBreakdown> context;
};
RunTelemetry build_run_telemetry(const RunTelemetryInput& input, const std::vector<TranscriptEntry>& transcript);

// The current local time as "YYYY-MM-DDTHH:MM:SS+hh:mm" ("Z" for a zero offset).
std::string rfc3339_now();
std::string rfc3339_local(std::int64_t epoch_ms);

// The compact line (no line feed) and its reader: every key but `extra` is
// required, `extra` defaults to {}, unknown keys are ignored. A JSON array
// of the thirteen values in the keys' order (`extra` may be left out) reads
// as well.
std::string run_telemetry_to_line(const RunTelemetry& record);
std::optional<RunTelemetry> run_telemetry_from_line(std::string_view line);
std::optional<RunTelemetry> run_telemetry_from_json(const Json& value);

// What the usage figures read of one readable line, without building the
// record: the texts point into the reader's buffers and `producers` is the
// line's `extra.tool_result_producers` (null when there is none or it does
// not read as rows). Valid only during the visit.
struct RunTelemetryFigures {
  std::string_view ts;
  std::string_view stop_reason;
  std::string_view model;
  std::uint64_t duration_ms = 0;
  std::uint32_t tool_calls = 0;
  std::uint32_t tokens_total = 0;
  std::uint32_t tokens_in = 0;
  std::uint32_t tokens_out = 0;
  std::uint32_t cache_read = 0;
  std::uint32_t reasoning = 0;
  std::uint32_t context_total = 0;
  const std::vector<ToolResultProducer>* producers = nullptr;
};

// The rows of an `extra` object's "tool_result_producers": a list whose
// every row is {"tool","calls","tokens"} (unknown keys ignored) or
// [tool, calls, tokens], counts of 32 bits; nullopt when the key is missing
// or the list does not read as a whole.
std::optional<std::vector<ToolResultProducer>> tool_result_producers_of(const Json& extra);

// Appends the record as one line with a single write, creating the brain
// folder first; a blank `ts` becomes rfc3339_now(). Failures are dropped:
// a run end never stops for its telemetry. True when the line was written.
bool append_run_telemetry(const std::filesystem::path& workspace, RunTelemetry record);

// Every readable line of the file, in order; a missing or unreadable file
// gives none, a line that does not parse is skipped.
std::vector<RunTelemetry> load_run_telemetry(const std::filesystem::path& workspace);
// The same lines visited in order as figures, for readers that sum them.
void scan_run_telemetry(const std::filesystem::path& workspace,
                        const std::function<void(const RunTelemetryFigures&)>& visit);

}  // namespace vessarin::sessions
