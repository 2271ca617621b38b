// How the context of one request is spent, estimated per section (system
// prompt parts, attached files, prompts, assistant history, tool results and
// tool schemas) for the ContextBreakdown event the window and phone show
// before each model request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "agent/model/chat_message.hpp"
#include "agent/model/run_records.hpp"

namespace vessarin::agent::context {

// Markers inside a system message that start its guides and brief parts.
inline constexpr std::string_view kProjectGuideMarker = "\n\n## Project guide (";
inline constexpr std::string_view kSubstrateBriefMarker = "\n\n# Substrate brief for:";
// A system message that begins with this holds operator-attached files.
inline constexpr std::string_view kAttachedFilesMarker = "The operator explicitly attached these workspace files";

// Characters / 4, rounded down.
std::uint64_t estimate_tokens(std::string_view text);

// A section with the tokens clamped to 32 bits.
ContextSection context_section(std::string_view label, std::uint64_t tokens, std::string_view detail);

// The breakdown of `conversation` plus `tool_schema_tokens` for the tool
// definitions. Each part of a system message is counted once: a part runs
// from its marker to the next marker (or the end), whichever order the
// markers come in.
ContextBreakdown build_context_breakdown(const Conversation& conversation, std::uint64_t tool_schema_tokens);

}  // namespace vessarin::agent::context
