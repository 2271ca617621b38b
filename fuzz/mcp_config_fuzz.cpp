// A workspace's .vessarin/mcp.json can arrive with a cloned repository: the
// strict reader takes arbitrary bytes, and a list it accepts must write and
// read back to itself; every value's placeholders are scanned and expanded.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "agent/mcp_client/mcp_config.hpp"
#include "agent/mcp_client/mcp_hub.hpp"
#include "agent/mcp_client/mcp_secrets.hpp"

using namespace vessarin::agent::mcp_client;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  PlaceholderSources sources;
  sources.env = [](std::string_view name) -> std::optional<std::string> { return std::string(name); };
  sources.secret = [](std::string_view name) -> std::optional<std::string> {
    if (name.empty()) return std::nullopt;
    return "s-" + std::string(name);
  };
  (void)expand_mcp_placeholders(input, sources);
  (void)validate_mcp_name(input);
  auto config = parse_mcp_config(input);
  if (!config) return 0;
  const std::string text = mcp_config_text(config->servers);
  auto again = parse_mcp_config(text);
  if (!again || !(again->servers == config->servers) || mcp_config_text(again->servers) != text) std::abort();
  for (const McpServerConfig& server : config->servers) {
    (void)mcp_secret_refs(server);
    (void)has_stored_token(server, sources);
    for (const auto& [key, value] : server.env) (void)expand_mcp_placeholders(value, sources);
  }
  return 0;
}
