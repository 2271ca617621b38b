// From a streamed tool call to what a tool receives: the argument text read as
// JSON (with a failure worded for the model, so it sees what it sent and why it
// was refused) and the provider's caller object attached to the input.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

#include "agent/model/chat_message.hpp"
#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin::agent {

// How much of bad argument text is quoted back to the model.
inline constexpr std::size_t kArgumentSnippetChars = 160;

// Blank text -> {}. Otherwise the whole text as one JSON value (any value, not
// only an object). Failure: "the arguments were not valid JSON (<reason>). Raw
// arguments (truncated): <first 160 characters>[...]".
Result<Json> parse_tool_arguments(std::string_view arguments);

// The call's input: its parsed arguments with the caller object attached.
Result<Json> prepare_tool_invocation(const ToolCall& call);

// A copy of `arguments`; when `extra` is an object whose "caller" is an
// object, that caller replaces any "caller" the model wrote itself (null
// arguments become {"caller": ...}). Arguments that are neither an object nor
// null are passed on unchanged: there is nowhere to attach a caller.
Json merge_caller_into_arguments(const Json& arguments, const Json* extra = nullptr);

}  // namespace vessarin::agent
