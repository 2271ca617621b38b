// A tool call's arguments are whatever the model streamed: the argument
// reader, the caller merge and every typed argument reader take arbitrary
// text, and none of the readers may fail.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "agent/model/tool_call_args.hpp"
#include "tools/base/tool_args.hpp"
#include "util/json.hpp"

using namespace vessarin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The caller object rides after the first NUL, as a provider would attach it.
  std::size_t nul = input.find('\0');
  agent::ToolCall call;
  call.id = "call_1";
  call.name = "Read";
  call.arguments = std::string(input.substr(0, nul));
  if (nul != std::string_view::npos) call.caller = std::string(input.substr(nul + 1));
  (void)agent::prepare_tool_invocation(call);

  auto args = agent::parse_tool_arguments(call.arguments);
  if (!args) {
    if (args.error().message.find("Raw arguments (truncated): ") == std::string::npos) std::abort();
    return 0;
  }
  Json merged = agent::merge_caller_into_arguments(*args);
  for (std::string_view key : {"file_path", "path", "command", "offset", "limit", "edits", "replace_all", ""}) {
    (void)tools::arg_string(merged, key);
    (void)tools::arg_i64(merged, key, -1);
    (void)tools::arg_array_len(merged, key);
    (void)tools::arg_is_true(merged, key);
  }
  (void)tools::arg_file_path(merged);
  (void)tools::arg_string_any(merged, {"pattern", "query", "url"});
  if (merged.is_object()) {
    for (const auto& [key, value] : merged.items()) {
      (void)tools::arg_string(merged, key);
      (void)tools::arg_i64(merged, key, 0);
    }
  }
  return 0;
}
