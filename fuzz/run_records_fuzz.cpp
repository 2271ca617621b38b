// Run records travel inside saved transcripts: each reader (object or array
// form) takes arbitrary JSON, and a record it accepts writes back to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agent/model/run_records.hpp"
#include "util/json.hpp"

using namespace vessarin;
using namespace vessarin::agent;

namespace {

// Picks a record kind from the first input byte and parses the rest as JSON for that kind's reader
// and writer. A document refused on first reading ends the run quietly. An accepted one is written
// and reread, and a refusal or unequal record then aborts.
template <typename Read, typename Write>
void round_trip(const Json& doc, Read read, Write write) {
  auto record = read(doc);
  if (!record) return;
  auto again = read(write(*record));
  if (!again || !(*again == *record)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without a selector byte, data[0] would be out of bounds and size - 1 would wrap.
  if (size < 1) return 0;
  auto doc = json::parse(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  if (!doc) return 0;
  // A first byte of 7 gives 7 % 5 = 2, the verify snapshot; remainder 4 takes the default.
  switch (data[0] % 5) {
    case 0: {
      round_trip(*doc, run_record_from_json, run_record_to_json);
      // round_trip does not hand its record back, so the badge needs its own read.
      if (auto record = run_record_from_json(*doc)) (void)format_usage_badge(*record);
      break;
    }
    case 1: round_trip(*doc, approval_tally_from_json, approval_tally_to_json); break;
    case 2: round_trip(*doc, verify_snapshot_from_json, verify_snapshot_to_json); break;
    case 3: round_trip(*doc, context_section_from_json, context_section_to_json); break;
    default: round_trip(*doc, context_breakdown_from_json, context_breakdown_to_json); break;
  }
  return 0;
}
