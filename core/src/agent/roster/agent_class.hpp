// The five agent classes, their configuration and the tool posture an agent
// runs with. A class gives a new agent its colour, sigil and default
// expertise, and every agent of the class its tool posture, which the tool
// gate enforces. The built-in configurations are fixed; a project overrides
// texts and postures in "agent-classes.json" in its brain folder.
//
// Postures grant power, and a repository can ship agent-classes.json: a
// stored "toolPosture" counts only while the operator has accepted the file
// (workspace/accepted_files.hpp). Until then every class has its built-in
// posture; the texts and colours apply either way.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/run_context.hpp"
#include "agent/roster/roster_services.hpp"
#include "util/result.hpp"

namespace vessarin::agent::roster {

namespace stdfs = std::filesystem;

enum class AgentClass : std::uint8_t { Architect, Engineer, Scribe, Auditor, Scout };
inline constexpr std::array<AgentClass, 5> kAgentClasses = {AgentClass::Architect, AgentClass::Engineer,
                                                            AgentClass::Scribe, AgentClass::Auditor,
                                                            AgentClass::Scout};

// "architect", "engineer", "scribe", "auditor", "scout".
std::string_view agent_class_word(AgentClass cls);
std::optional<AgentClass> parse_agent_class(std::string_view word);

// The posture words of the roster files: "full", "docs-only", "read-only",
// "read-web" (the tool gate shows its own labels).
std::string_view tool_posture_word(ToolPosture posture);
std::optional<ToolPosture> parse_tool_posture_word(std::string_view word);

struct AgentClassConfig {
  std::string slug;
  std::string display_name;      // "displayName"
  std::string default_expertise; // "defaultExpertise"
  std::string color;
  std::string sigil;
  ToolPosture tool_posture = ToolPosture::Full;  // "toolPosture"
  bool operator==(const AgentClassConfig&) const = default;
};

inline constexpr std::string_view kAgentClassesFileName = "agent-classes.json";
// The file relative to the workspace root (the key of its acceptance).
inline constexpr std::string_view kAgentClassesRelative = ".vessarin/brain/agent-classes.json";

AgentClassConfig default_class_config(AgentClass cls);
// The effective configuration of `cls` from a stored one: the slug stays the
// class word; a stored text that trims to nothing keeps the built-in text,
// any other is taken trimmed; the posture is the stored one.
AgentClassConfig merge_class_config(const AgentClassConfig& stored, AgentClass cls);

// The five configurations in class order as stored (postures included,
// accepted or not); the built-in ones when the file is missing, unreadable or
// does not parse. Never fails.
std::vector<AgentClassConfig> load_agent_classes(const stdfs::path& workspace);
// The same with the postures that apply: the stored ones only when the
// operator accepted this content of the file, else the built-in ones.
struct EffectiveClasses {
  std::vector<AgentClassConfig> classes;
  bool accepted = false;  // the file exists and its content is accepted
};
EffectiveClasses load_effective_agent_classes(const stdfs::path& workspace, const RosterServices& services);

// The operator's save of class configurations: the five classes (given ones
// merged, the others built-in) in sorted key order, under the brain write
// lock; the saved content is accepted. A file that does not parse is moved
// aside first and the operator told.
Status save_agent_classes(const stdfs::path& workspace, const std::vector<AgentClassConfig>& configs,
                          const RosterServices& services);
Status reset_agent_classes(const stdfs::path& workspace, const RosterServices& services);

// The entry of `cls` in load_agent_classes.
AgentClassConfig find_agent_class(const stdfs::path& workspace, AgentClass cls);

// The posture a run of an agent of `cls` has: `override` when given (the
// caller vouches for it, see roster.hpp's agent_tool_posture), else the
// class's effective posture.
ToolPosture tool_posture_for_class(const stdfs::path& workspace, AgentClass cls, std::optional<ToolPosture> override,
                                   const RosterServices& services);

// The parse of an agent-classes.json text: the "classes" entries by key (all
// six fields required); an error for anything that is not such a file.
struct StoredClasses {
  std::vector<std::pair<std::string, AgentClassConfig>> entries;
};
Result<StoredClasses> parse_agent_classes_file(std::string_view text);
// The file text of five configurations (schemaVersion 1, keys sorted).
std::string agent_classes_file_text(const std::vector<AgentClassConfig>& classes);

}  // namespace vessarin::agent::roster
