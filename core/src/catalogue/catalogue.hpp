// The built-in tool catalogue: the list of tool definitions a run offers the
// model with every request. It holds the built-in tools in their fixed order
// (48 definitions, less the withheld ones below), then the brain tools, and
// `LoadTools` last while deferred loading holds admin and workflow tools back.
//
// A built-in tool whose body is not built yet is withheld: its definition
// stays with the others (and is schema-checked with them), but no catalogue
// offers it, because a model that sees a tool will call it and every call
// would fail. `kWithheldBuiltinTools` is the one list of them.
//
// The catalogue is built anew for every turn and never cached, so an option
// that changes during a turn (deferred tools unlocked, a mission claimed)
// shows in the next request. The schema texts themselves are parsed once per
// process and copied, which keeps a build well below a millisecond.
//
// Deferral shapes only what is offered; it is no permission check. The tool
// execution entry carries out a call to a held-back tool like any other.
//
// Tools of MCP servers and of extensions are added by the turn loop after the
// catalogue; they are not part of it.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/tool_definition.hpp"
#include "catalogue/brain_definitions.hpp"
#include "util/json.hpp"

namespace vessarin::catalogue {

using agent::ToolCatalogueOptions;

// -- Deferral and withheld sets (exact, case-sensitive names) ----------------
//
// Which tools deferral holds back is each tool's `offer` in the tool table
// (tools/base/tool_table.hpp): core tools are always offered, deferred ones once
// LoadTools unlocks them, mission-core brain tools while the run holds a
// mission claim.

// Built-in tools no catalogue offers because nothing answers a call to them
// yet; a test checks that every offered tool has a body. Each entry says what
// fills it: remove the entry in the change that registers the body. None is
// withheld at present.
inline constexpr std::array<std::string_view, 0> kWithheldBuiltinTools{};

// Brain tools no engine offers yet, because nothing answers a call to them:
// their bodies are not built, and the brain dispatcher answers "Unknown
// substrate tool". Their definitions are complete and placed by
// `build_catalogue` like the others (the golden files show them); the engine's
// brain source leaves them out (`offered_brain_tool_definitions`). Every brain
// tool has its body now, so the list is empty; a tool whose body is not built
// yet goes here until the change that registers it with the brain dispatcher.
inline constexpr std::array<std::string_view, 0> kWithheldBrainTools{};

// Built-in tools held back while deferral is in force.
bool is_deferred_builtin_tool(std::string_view name);
bool is_withheld_builtin_tool(std::string_view name);
bool is_withheld_brain_tool(std::string_view name);
// Brain tools offered even while deferral is in force.
bool is_core_brain_tool(std::string_view name);
// Brain tools offered under deferral while the run holds a mission claim.
bool is_mission_core_tool(std::string_view name);

inline constexpr std::string_view kLoadToolsName = "LoadTools";
inline constexpr std::string_view kLazyToolsEnv = "VESSARIN_LAZY_TOOLS";
inline constexpr std::size_t kBuiltinToolCount = 48;

// The 48 built-in names in catalogue order, withheld ones included (the tool
// table's order).
std::span<const std::string_view> builtin_tool_names();

// -- Definitions ---------------------------------------------------------------

// {"type": "function", "function": {"name", "description", "parameters"}}.
// Takes ownership of the schema.
Json tool_definition(std::string name, std::string description, Json parameters);

// The `LoadTools` definition (no parameters) as a run offered every tool
// sees it. A catalogue's own copy names only what that run is offered once
// unlocked (`load_tools_description`), since a model calls what it is told of.
Json load_tools_definition();

// The shell the `Bash` tool runs commands through, which decides the text of
// its description: /bin/bash, or /bin/sh on a machine without bash.
enum class ShellKind { Bash, PosixSh };
// Looked up once per process, on first use, and never changed afterwards, so
// every catalogue of one process carries the same `Bash` description.
ShellKind process_shell_kind();

// The 48 built-in definitions in catalogue order, for the given shell,
// withheld ones included (this is the list of every built-in schema, not an
// offer). Each call returns fresh copies the caller owns.
Json builtin_definitions_for_shell(ShellKind shell);

// -- Building the catalogue ------------------------------------------------------

// Everything a catalogue build depends on besides the options; the
// production entry fills it from the process (environment, shell, brain).
struct CatalogueInputs {
  bool lazy_tools = true;
  ShellKind shell = ShellKind::Bash;
  // Brain definitions in the brain catalogue's order (any JSON values; a
  // value without a string name is kept outside deferral, dropped under it).
  Json brain_definitions = Json::array();
  // Tools the engine cannot carry out because a service they need is absent
  // (engine/capabilities.hpp); never offered, whatever the options.
  std::vector<std::string> withheld;
};

// The catalogue for `options` from explicit inputs: built-ins (minus the
// withheld ones, those of `inputs.withheld`, and minus the held back ones under deferral), brain tools
// (only the core ones, plus the mission ones with a mission claim, under
// deferral), `LoadTools` last under deferral (its description naming only
// what the same options offer once unlocked); then the plan-mode filter. A
// pure function; any thread.
Json build_catalogue(const ToolCatalogueOptions& options, const CatalogueInputs& inputs);

// The catalogue a turn offers: `build_catalogue` with the environment's
// switch, the process's shell, the engine's brain definitions (none without a
// source) and the tools its absent services withhold. Returns a new array the
// caller owns; never fails.
Json builtin_tool_definitions(const ToolCatalogueOptions& options, const BrainDefinitionsSource& brain = {},
                              const std::vector<std::string>& withheld = {});

// The brain definitions an engine offers: `brain_tool_definitions()` without
// the withheld ones (`kWithheldBrainTools`), in catalogue order.
Json offered_brain_tool_definitions();

// -- Deferred loading switch -----------------------------------------------------

// Reads VESSARIN_LAZY_TOOLS at every call, as an on/off switch that is on
// when unset (env::flag: "", "0", "false", "off", "no" turn deferral off).
bool lazy_tools_enabled();
// The same decision for a given raw value (nullopt = unset).
bool lazy_tools_value_enabled(std::optional<std::string_view> raw);

// -- Plan mode -------------------------------------------------------------------

// Whether a definition may be offered in plan mode: everything except the
// state-changing tools, with the two team-brain publications allowed (their
// calls are only previews unless confirmed). A value that is not a
// definition with a string name is allowed.
bool plan_mode_tool_allowed(const Json& definition);


}  // namespace vessarin::catalogue
