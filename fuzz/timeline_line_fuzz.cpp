// The project timeline comes with the repository (.vessarin/wiki): any line
// may be there. Whatever the line reader takes for an event must write back
// to the one-line form, which reads back to the same event; the listing of
// any events stays one line per event.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent/vessarin/timeline.hpp"

using namespace vessarin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  auto event = agent::vessarin::parse_timeline_line(input);
  if (!event) return 0;
  const std::string line = agent::vessarin::timeline_event_line(*event);
  if (line.find('\n') != std::string::npos) std::abort();
  auto again = agent::vessarin::parse_timeline_line(line);
  if (!again || agent::vessarin::timeline_event_line(*again) != line) std::abort();
  const auto rendered = agent::vessarin::render_timeline_events({*event, *again}, 1);
  if (rendered.size() != 1) std::abort();
  return 0;
}
