// Run events reach the window and paired phones as JSON: the strict event
// reader takes arbitrary documents, and an event it accepts writes back to
// itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agent/model/events.hpp"
#include "util/json.hpp"

using namespace vessarin;
using namespace vessarin::agent;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto doc = json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!doc) return 0;
  auto event = event_from_json(*doc);
  if (!event) return 0;
  (void)event_type_name(*event);
  (void)event_to_json(*event, EventForm::Phone);
  auto again = event_from_json(event_to_json(*event));
  if (!again || !(*again == *event)) std::abort();
  return 0;
}
