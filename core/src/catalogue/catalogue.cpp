/*
 * Assembles the JSON array of tool definitions that goes to the model. The embedded schema texts
 * are parsed on first use into one static list per shell kind, already in tool-table order and
 * marked with the answers that do not change between turns. Both public builders end in
 * `assemble`, which copies from that list, moves entries out of a brain list it owns, filters both
 * by withholding, deferral and plan mode, and appends `LoadTools`. The name predicates take their
 * answers from the tool table and the withheld arrays, so the lists and the filters share one
 * source.
 */
#include "catalogue/catalogue.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/builtin_schemas.hpp"
#include "catalogue/load_tools.hpp"
#include "tools/base/tool_names.hpp"
#include "tools/base/tool_table.hpp"
#include "util/env.hpp"

namespace vessarin::catalogue {

namespace {

// The offer class of a table tool of the given kind; nullopt for any other name.
std::optional<tools::ToolOffer> offer_of(std::string_view name, bool builtin) {
  const tools::ToolDescriptor* tool = tools::find_tool(name);
  // A name of the other kind counts as unknown, so a brain tool is never reported as a deferred
  // built-in, nor a built-in as a core brain tool.
  if (tool == nullptr || tool->is_builtin() != builtin) return std::nullopt;
  return tool->offer;
}

template <typename Set>
bool member(const Set& set, std::string_view name) {
  return std::find(std::begin(set), std::end(set), name) != std::end(set);
}

// The string name inside "function", without copying it.
const std::string* name_of(const Json& definition) {
  if (!definition.is_object()) return nullptr;
  auto function = definition.find("function");
  if (function == definition.end() || !function->is_object()) return nullptr;
  auto name = function->find("name");
  if (name == function->end() || !name->is_string()) return nullptr;
  // The pointer aims into `definition` itself, so it must not be used once that value is changed,
  // moved from or destroyed.
  return name->get_ptr<const std::string*>();
}

// Parses one of the embedded schema documents. The documents are part of the
// program and checked by the tests; should one ever fail to parse, the
// catalogue offers the tools that did rather than none.
Json parse_schema_document(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed.ok()) return Json::array();
  return std::move(parsed).value();
}

// One built-in definition with the decisions that do not depend on the turn.
struct BuiltinEntry {
  Json definition;
  bool withheld = false;
  bool deferred = false;
  bool plan_allowed = true;
};

// Pools the definitions of all four documents, then picks them by name in the tool table's order,
// so the order inside the documents has no effect. A table name without a definition is skipped, a
// definition whose name the table lacks is dropped, and of two with the same name the first wins.
std::vector<BuiltinEntry> load_builtins(ShellKind shell) {
  std::vector<Json> found;
  for (std::string_view doc : {schemas::file_tool_schemas(), schemas::code_tool_schemas(),
                               schemas::shell_tool_schemas(), schemas::app_tool_schemas()}) {
    Json parsed = parse_schema_document(doc);
    if (!parsed.is_array()) continue;
    for (Json& d : parsed) found.push_back(std::move(d));
  }
  std::vector<BuiltinEntry> out;
  out.reserve(kBuiltinToolCount);
  for (std::string_view name : builtin_tool_names()) {
    auto it = std::find_if(found.begin(), found.end(), [&](const Json& d) {
      const std::string* n = name_of(d);
      return n != nullptr && *n == name;
    });
    if (it == found.end()) continue;
    BuiltinEntry entry;
    entry.definition = *it;
    // Only the description differs between the shells; name, parameters and flags stay the same.
    if (name == "Bash" && shell == ShellKind::PosixSh) {
      entry.definition["function"]["description"] = std::string(schemas::posix_sh_bash_description());
    }
    entry.withheld = is_withheld_builtin_tool(name);
    entry.deferred = is_deferred_builtin_tool(name);
    entry.plan_allowed = plan_mode_tool_allowed(entry.definition);
    out.push_back(std::move(entry));
  }
  return out;
}

// The first call builds both lists, whichever shell it asks for. Initialisation of local statics
// is thread-safe, and the lists are const from then on, so concurrent builds can read them without
// a lock.
const std::vector<BuiltinEntry>& builtins(ShellKind shell) {
  static const std::vector<BuiltinEntry> bash = load_builtins(ShellKind::Bash);
  static const std::vector<BuiltinEntry> sh = load_builtins(ShellKind::PosixSh);
  return shell == ShellKind::Bash ? bash : sh;
}

const Json& load_tools() {
  static const Json definition = parse_schema_document(schemas::load_tools_schema());
  return definition;
}

bool brain_definition_offered(const Json& definition, bool mission_active) {
  const std::string* name = name_of(definition);
  // Without a name there is no offer class to look up, so such an entry is dropped under deferral.
  if (name == nullptr) return false;
  return is_core_brain_tool(*name) || (mission_active && is_mission_core_tool(*name));
}

bool listed(const std::vector<std::string>& names, const std::string* name) {
  // A definition without a name cannot be matched and so is never withheld.
  return name != nullptr && std::find(names.begin(), names.end(), *name) != names.end();
}

// The catalogue from its parts; the brain list is consumed.
Json assemble(const ToolCatalogueOptions& options, bool lazy_tools, ShellKind shell, Json&& brain,
              const std::vector<std::string>& withheld) {
  // With lazy loading on and nothing unlocked, deferral is in force. Once `deferred_unlocked` is
  // set, the held-back tools appear and `LoadTools` itself drops out.
  const bool deferring = lazy_tools && !options.deferred_unlocked;
  Json out = Json::array();
  auto& array = out.get_ref<Json::array_t&>();
  // Room for the largest result: with 53 brain definitions, 48 + 53 + 1 = 102 entries, the last
  // one for `LoadTools`.
  array.reserve(kBuiltinToolCount + (brain.is_array() ? brain.size() : 0) + 1);
  for (const BuiltinEntry& entry : builtins(shell)) {
    if (entry.withheld || listed(withheld, name_of(entry.definition))) continue;
    if (deferring && entry.deferred) continue;
    if (options.plan_mode && !entry.plan_allowed) continue;
    array.push_back(entry.definition);
  }
  // What this run is offered once LoadTools has unlocked the rest, which is
  // all its description may speak of.
  std::vector<std::string> unlockable;
  // Applies the same withheld and plan-mode tests as the offering loops but leaves out the
  // deferral test. It has to run before the brain loop below, which moves the definitions out of
  // `brain` and would leave no names to read.
  if (deferring) {
    for (const BuiltinEntry& entry : builtins(shell)) {
      const std::string* name = name_of(entry.definition);
      if (name == nullptr || entry.withheld || listed(withheld, name)) continue;
      if (options.plan_mode && !entry.plan_allowed) continue;
      unlockable.push_back(*name);
    }
    if (brain.is_array()) {
      for (const Json& definition : brain) {
        const std::string* name = name_of(definition);
        if (name == nullptr || listed(withheld, name)) continue;
        if (options.plan_mode && !plan_mode_tool_allowed(definition)) continue;
        unlockable.push_back(*name);
      }
    }
  }
  if (brain.is_array()) {
    for (Json& definition : brain.get_ref<Json::array_t&>()) {
      if (listed(withheld, name_of(definition))) continue;
      if (deferring && !brain_definition_offered(definition, options.mission_active)) continue;
      if (options.plan_mode && !plan_mode_tool_allowed(definition)) continue;
      array.push_back(std::move(definition));
    }
  }
  // `LoadTools` passes through the plan-mode filter like any other definition.
  if (deferring && (!options.plan_mode || plan_mode_tool_allowed(load_tools()))) {
    // A copy, because the description is rewritten for this run while the static definition is
    // shared by the whole process.
    Json definition = load_tools();
    definition["function"]["description"] = load_tools_description([&unlockable](std::string_view tool) {
      return std::find(unlockable.begin(), unlockable.end(), tool) != unlockable.end();
    });
    array.push_back(std::move(definition));
  }
  return out;
}

}  // namespace

bool is_deferred_builtin_tool(std::string_view name) {
  // Comparing an empty optional with a value gives false, so unknown names and brain tools count
  // as not deferred.
  return offer_of(name, true) == tools::ToolOffer::Deferred;
}
bool is_withheld_builtin_tool(std::string_view name) { return member(kWithheldBuiltinTools, name); }
bool is_withheld_brain_tool(std::string_view name) {
  return std::find(kWithheldBrainTools.begin(), kWithheldBrainTools.end(), name) != kWithheldBrainTools.end();
}
bool is_core_brain_tool(std::string_view name) {
  // `LoadTools` is excluded by name whatever its class in the table, since `assemble` adds it
  // separately.
  return name != kLoadToolsName && offer_of(name, false) == tools::ToolOffer::Core;
}
bool is_mission_core_tool(std::string_view name) { return offer_of(name, false) == tools::ToolOffer::MissionCore; }

std::span<const std::string_view> builtin_tool_names() { return tools::builtin_tool_names(); }

Json tool_definition(std::string name, std::string description, Json parameters) {
  Json function = Json::object();
  function["name"] = std::move(name);
  function["description"] = std::move(description);
  function["parameters"] = std::move(parameters);
  Json out = Json::object();
  out["type"] = "function";
  out["function"] = std::move(function);
  return out;
}

Json load_tools_definition() { return load_tools(); }

ShellKind process_shell_kind() {
  // `access` checks for the real user id; a missing file and one without execute permission both
  // lead to `PosixSh`.
  static const ShellKind kind = ::access("/bin/bash", X_OK) == 0 ? ShellKind::Bash : ShellKind::PosixSh;
  return kind;
}

Json builtin_definitions_for_shell(ShellKind shell) {
  Json out = Json::array();
  for (const BuiltinEntry& entry : builtins(shell)) out.push_back(entry.definition);
  return out;
}

Json build_catalogue(const ToolCatalogueOptions& options, const CatalogueInputs& inputs) {
  // `assemble` empties the list it is given, so the const input is copied first. The parentheses
  // matter: with braces, nlohmann's initializer-list constructor may wrap the array in another
  // array.
  return assemble(options, inputs.lazy_tools, inputs.shell, Json(inputs.brain_definitions), inputs.withheld);
}

Json builtin_tool_definitions(const ToolCatalogueOptions& options, const BrainDefinitionsSource& brain,
                              const std::vector<std::string>& withheld) {
  return assemble(options, lazy_tools_enabled(), process_shell_kind(), brain_tool_definitions(brain), withheld);
}

Json offered_brain_tool_definitions() {
  Json definitions = brain_tool_definitions();
  // `get_ref` throws on anything but an array; the parsed catalogue's definitions are an array
  // even when loading fails, in which case it is empty.
  auto& list = definitions.get_ref<Json::array_t&>();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [](const Json& definition) {
                              const std::string* name = name_of(definition);
                              // Entries without a name are kept, and `remove_if` preserves the
                              // order of the rest.
                              return name != nullptr && is_withheld_brain_tool(*name);
                            }),
             list.end());
  return definitions;
}

bool lazy_tools_value_enabled(std::optional<std::string_view> raw) { return env::flag_value(raw, true); }

bool lazy_tools_enabled() { return env::flag(kLazyToolsEnv, true); }

bool plan_mode_tool_allowed(const Json& definition) {
  const std::string* name = name_of(definition);
  if (name == nullptr) return true;
  if (!tools::is_state_changing_tool(*name)) return true;
  // The table is searched by canonical name, so an alias gets the flag of the tool it stands for.
  // A state-changing name without a table row is refused.
  const tools::ToolDescriptor* tool = tools::find_tool(tools::canonical_tool_name(*name));
  return tool != nullptr && tool->has(tools::kPlanModeAllowed);
}


}  // namespace vessarin::catalogue
