// The first look at a reply's tool calls: a call with a blank id or name, or
// with argument text that is not JSON, is answered at once without running,
// with a text that tells the model what to re-send.
#pragma once

#include <string>

#include "agent/model/chat_message.hpp"

namespace vessarin::agent {

// Blank (after trimming) id or name, or arguments that do not parse (blank
// arguments count as {}).
bool tool_call_incomplete(const ToolCall& call);

// The answer to an incomplete call: "[error] tool call was not executed —
// missing id or name (id='…', name='…'). Re-send a complete tool call." or
// "[error] {name} was not executed — {parse error} Re-send the tool call with
// valid JSON arguments."
std::string incomplete_call_error(const ToolCall& call);

// The answer to a call whose arguments could not be prepared.
std::string invalid_arguments_error(std::string_view name, std::string_view error);

}  // namespace vessarin::agent
