// How every brain tool reads its arguments: one lenient way, so a value of the
// wrong JSON type never fails a call by itself; it reads as absent (or as the
// default) and the tool reports what is missing in its own words. Arguments
// that are not a JSON object read as all absent.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/run_context.hpp"
#include "util/json.hpp"

namespace vessarin::agent::vessarin {

// The key's JSON string with surrounding white space removed; absent,
// non-text and blank values all read as the empty text ("missing").
std::string text_arg(const Json& args, std::string_view key);

// The key's JSON integer when it fits a signed 64-bit value (negative ones
// too), else `fallback` (absent, non-number, fractional, too large); then
// clamped to 1..`maximum`, so 0 and -5 read as 1.
std::int64_t count_arg(const Json& args, std::string_view key, std::int64_t fallback, std::int64_t maximum);

// True only for the JSON value true.
bool bool_arg(const Json& args, std::string_view key);

// The key's array: its string elements trimmed, in order, blank ones and
// non-strings skipped; anything else is the empty list.
std::vector<std::string> text_list_arg(const Json& args, std::string_view key);

// Which brain a "scope" names, read raw (not trimmed): "team", then "global",
// ignoring ASCII case; anything else, absent included, is the project brain.
enum class BrainScope { Project, Global, Team };
std::string scope_text_arg(const Json& args);  // the raw text, "project" when absent or not a string
BrainScope scope_of(std::string_view raw_scope);

// Equal byte lengths and equal bytes after mapping A-Z to a-z.
bool eq_ignore_ascii_case(std::string_view a, std::string_view b);

// Who a brain tool acts as: the run's session, agent id and name, each
// replaced when empty by "ses-live", "operator" and "Operator".
struct ActingIdentity {
  std::string session_id;
  std::string agent_id;
  std::string agent_name;
  bool operator==(const ActingIdentity&) const = default;
};
ActingIdentity acting_identity(const RunContext& ctx);

// The project whose brain the tools use: the run's project folder, or the
// folder it works in when the context names no project.
std::filesystem::path brain_workspace(const RunContext& ctx);

}  // namespace vessarin::agent::vessarin
