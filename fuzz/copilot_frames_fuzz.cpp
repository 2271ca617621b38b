// The Copilot CLI's output: frames cut anywhere give the same bodies as the
// whole stream, and every body the route would relay maps to events without
// failing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agent/copilot/copilot_client.hpp"
#include "agent/copilot/copilot_route.hpp"
#include "util/json.hpp"

using namespace vessarin;
using namespace vessarin::agent;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  copilot::FrameReader whole;
  auto all = whole.push(bytes);
  copilot::FrameReader cut;
  const std::size_t at = size == 0 ? 0 : data[0] % (size + 1);
  auto first = cut.push(bytes.substr(0, at));
  auto second = cut.push(bytes.substr(at));
  if (all && first && second) {
    std::vector<std::string> joined = *first;
    joined.insert(joined.end(), second->begin(), second->end());
    if (joined != *all) std::abort();
  }
  if (!all) return 0;
  EventSink sink;
  for (const std::string& body : *all) {
    auto doc = json::parse(body);
    if (!doc || !doc->is_object()) continue;
    const Json& type = (*doc)["type"];
    if (!type.is_string()) continue;
    std::string reply;
    copilot::map_copilot_event(type.get<std::string>(), (*doc)["data"], reply, sink);
  }
  return 0;
}
