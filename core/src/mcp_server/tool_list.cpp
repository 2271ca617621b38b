/*
 * Parses the embedded tool list on first use and hands out the same object from then on; the raw
 * bytes can be had separately.
 */
#include "mcp_server/tool_list.hpp"

#include <string_view>

namespace vessarin::mcp_server {

namespace data {
// builtin_mcp_tools.json, embedded by the build (core/CMakeLists.txt).
std::span<const std::uint8_t> builtin_mcp_tools_json();
}  // namespace data

std::span<const std::uint8_t> builtin_mcp_tools_file() { return data::builtin_mcp_tools_json(); }

const Json& builtin_mcp_tools() {
  static const Json tools = [] {
    const auto bytes = data::builtin_mcp_tools_json();
    auto parsed = json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // A list of the wrong length is dropped whole, so a client sees sixteen tools or none.
    if (!parsed.ok() || !parsed.value().is_array() || parsed.value().size() != kBuiltinMcpToolCount) {
      return Json::array();
    }
    return std::move(parsed.value());
  }();
  return tools;
}

}  // namespace vessarin::mcp_server
