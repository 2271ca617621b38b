// The run performance report agents are shown: a short Markdown block over
// the newest records of the workspace's runs.jsonl, which the system prompt
// and VessarinPrepare's answer carry after a blank line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "brain/base/maintenance_services.hpp"
#include "brain/telemetry/run_perf_record.hpp"

namespace vessarin::brain::telemetry {

inline constexpr std::size_t kReportedRuns = 5;

// Below a minute "59s"; from a minute on "1m00s", "2m05s".
std::string run_duration_text(std::uint64_t duration_ms);

// The block over the last five of `records` (oldest first); empty for none.
std::string format_run_perf_report(const std::vector<RunPerfRecord>& records);
// The block over the workspace's runs.jsonl, read whole on every call;
// empty when it holds no readable record.
std::string format_run_perf_report(const std::filesystem::path& workspace);

// The report as the engine's maintenance service.
class FileRunPerfReport final : public RunPerfReport {
 public:
  std::string format_run_perf_report(const std::filesystem::path& workspace) override;
};

}  // namespace vessarin::brain::telemetry
