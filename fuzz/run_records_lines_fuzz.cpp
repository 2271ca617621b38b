// The run telemetry log and runs.jsonl are the workspace's own files, but
// any line may be in them (a hand edit, a cut write). A line either reads
// or is skipped; what reads writes back to one line that reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "brain/telemetry/run_perf_record.hpp"
#include "sessions/run_telemetry.hpp"

using namespace vessarin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto record = sessions::run_telemetry_from_line(input)) {
    const std::string line = sessions::run_telemetry_to_line(*record);
    if (line.find('\n') != std::string::npos) std::abort();
    auto again = sessions::run_telemetry_from_line(line);
    if (!again || sessions::run_telemetry_to_line(*again) != line) std::abort();
  }
  if (auto perf = brain::telemetry::parse_run_perf_record(input)) {
    const std::string line = brain::telemetry::run_perf_record_line(*perf);
    if (line.find('\n') != std::string::npos) std::abort();
    if (brain::telemetry::parse_run_perf_record(line) != perf) std::abort();
    if (brain::telemetry::parse_run_perf_record(brain::telemetry::run_perf_record_pretty(*perf)) != perf) std::abort();
  }
  return 0;
}
