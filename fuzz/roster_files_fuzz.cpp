// A project's agents.json and agent-classes.json arrive with a cloned
// repository: both readers take arbitrary text, and what they accept must
// write back and read again as the same roster.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "agent/roster/agent_class.hpp"
#include "agent/roster/roster.hpp"

using namespace vessarin::agent::roster;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto agents = parse_agents_file(input)) {
    auto again = parse_agents_file(agents_file_text(*agents));
    if (!again || *again != *agents) std::abort();
  }
  if (auto classes = parse_agent_classes_file(input)) {
    for (const auto& [key, config] : classes->entries) {
      if (auto cls = parse_agent_class(key)) (void)merge_class_config(config, *cls);
    }
  }
  return 0;
}
