// The operator's library of saved agents ("personas.json" in the per-user
// configuration folder), shared by all projects. Same file form as
// agents.json but without the final line feed. A library that exists but does
// not parse reads as empty and is moved aside ("personas.json.corrupt-<ms>",
// the operator told) before a save, never overwritten.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "agent/roster/roster.hpp"
#include "util/result.hpp"

namespace vessarin::agent::roster {

inline constexpr std::string_view kPersonasFileName = "personas.json";
inline constexpr std::string_view kNoConfigDirError = "No config dir available.";

// personas.json in the configuration folder; nothing without one.
std::optional<std::filesystem::path> personas_path(const RosterServices& services);
// The saved agents; empty without a folder or a readable, parsable file.
std::vector<Agent> load_personas(const RosterServices& services);
// Replaces every persona with the agent's display name (byte for byte) by a
// copy of the agent, appended at the end. Errors: kNoConfigDirError, or the
// folder creation's or write's text.
Status save_persona(const Agent& agent, const RosterServices& services);

}  // namespace vessarin::agent::roster
