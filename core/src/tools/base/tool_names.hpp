// Tool names and the fixed name classes every gate decides on. Models call
// tools by names that drift from the catalogue (snake case, other products'
// names); `canonical_tool_name` is the one place a called name becomes a
// canonical one, and every comparison with a fixed name goes through it.
//
// Everything here is a pure function of its text arguments (apart from
// `edit_needs_review`, which also reads the run's review flags). Comparisons
// are exact and case-sensitive unless a function says otherwise.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "agent/model/run_context.hpp"

namespace vessarin::tools {

using agent::RunContext;
using agent::ToolPosture;

// One row of the alias table: a normalised key and the canonical name it means.
struct ToolAlias {
  std::string_view key;
  std::string_view canonical;
};

// The whole alias table (221 keys, each naming exactly one canonical tool).
std::span<const ToolAlias> tool_alias_table();

// The canonical name for an alias or a variant spelling (letters and digits
// only, lower-cased: "Run_Bash" and "run-bash" both mean Bash); any other name
// comes back exactly as given. Idempotent.
std::string canonical_tool_name(std::string_view name);

// Letters and digits of `name`, ASCII letters lower-cased; everything else dropped.
std::string normalize_tool_name(std::string_view name);

// Plan (read-only) mode refuses these: the state-changing built-ins and the
// brain tools that change the brain. Aliases allowed.
bool is_state_changing_tool(std::string_view name);

// Edit, Write, MultiEdit, ApplyPatch and EditSymbol (after alias resolution).
bool is_edit_review_tool(std::string_view name);

// A call of this tool is held for the operator's edit review in this run:
// every edit is reviewed, or only the first and it is still pending.
bool edit_needs_review(const RunContext& ctx, std::string_view name);

// What a tool posture lets an agent call (brain, MCP and extension tools are
// judged by their own rules in the execution entry). Read-only postures stop
// every built-in tool that changes files, settings, processes or remote state.
bool posture_permits_tool(ToolPosture posture, std::string_view canonical_name);

// The brain dispatcher's tools ("HalvicorPrepare", the former name, counts as
// "VessarinPrepare").
bool is_brain_tool(std::string_view name);
bool is_brain_mutating_tool(std::string_view name);
// Mission and campaign lifecycle tools every posture may use.
bool is_mission_lifecycle_tool(std::string_view name);
bool posture_permits_brain_mutation(ToolPosture posture, std::string_view name);

// The server and tool parts of "mcp__{server}__{tool}" (the tool part is
// everything after the first "__" that follows the prefix).
std::optional<std::pair<std::string, std::string>> split_mcp_tool_name(std::string_view name);

// An MCP tool that looks read-only by its tool part (mutating words win over
// read words); with neither, a hint (the tool's description) that says
// "read-only" or "readonly" decides.
bool is_read_shaped_mcp_tool(std::string_view name, std::string_view hint);

// Tools a hosted program (code the model runs on the provider's side) may call.
bool is_hosted_program_tool(std::string_view canonical_name);

// The canonical names that have aliases (32).
std::span<const std::string_view> aliased_tool_names();

}  // namespace vessarin::tools
