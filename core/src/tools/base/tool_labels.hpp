// The one-line label that announces a tool call (the "tool-start" log line,
// the ToolStart event, the transcript card): the canonical tool name and the
// one or two arguments that say what the call is about. Never fails, never
// reads the disk.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace vessarin::tools {

// The brain tools label their own calls; the brain area provides the function.
using BrainToolLabel = std::function<std::string(std::string_view name, const Json& args)>;

// `name` as called (aliases allowed), `args` the parsed arguments (any JSON value).
// Brain tools are labelled by `brain_label` (normally the tool registry's)
// when given, else by their name.
std::string tool_call_label(std::string_view name, const Json& args, const BrainToolLabel& brain_label);

// Lines (split at line feeds, a trailing carriage return dropped) of at least
// 4 bytes that begin with "*** " and contain "File: ": the file headers of a
// patch envelope.
std::size_t count_patch_files(std::string_view patch);

}  // namespace vessarin::tools
