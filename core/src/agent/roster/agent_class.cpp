#include "agent/roster/agent_class.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

#include "agent/roster/roster_files.hpp"
#include "brain/base/write_lock.hpp"
#include "util/json.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::agent::roster {

namespace {

constexpr std::array<std::string_view, 5> kClassWords = {"architect", "engineer", "scribe", "auditor", "scout"};
constexpr std::array<std::string_view, 4> kPostureWords = {"full", "docs-only", "read-only", "read-web"};

struct BuiltinClassRow {
  std::string_view color;
  std::string_view sigil;
  ToolPosture posture;
  std::string_view expertise;
};

// In class order.
constexpr std::array<BuiltinClassRow, 5> kBuiltinClasses = {{
    {"#9d8cff", "\u25C8", ToolPosture::Full,
     "system design, architecture, tradeoffs, planning, decomposing work into steps"},
    {"#5ad1e6", "\u2699", ToolPosture::Full, "writing and refactoring code, implementing features, fixing bugs"},
    {"#ffb454", "\u270E", ToolPosture::DocsOnly, "documentation, changelogs, release notes, writing artifacts and guides"},
    {"#39d98a", "\u2713", ToolPosture::ReadOnly,
     "code review, finding bugs, security analysis, correctness and edge cases"},
    {"#e06ad1", "\u27B3", ToolPosture::ReadWeb,
     "exploring the codebase, research, finding things, investigating how code works"},
}};

std::string merged_text(const std::string& stored, std::string_view builtin) {
  const std::string_view trimmed = text::trim(stored);
  return trimmed.empty() ? std::string(builtin) : std::string(trimmed);
}

Result<AgentClassConfig> class_config_from_json(const Json& value, const std::string& key) {
  auto record = json::Record::of(value, "agent class \"" + key + "\"");
  if (!record) return record.error();
  AgentClassConfig out;
  auto slug = record->required<std::string>("slug");
  if (!slug) return slug.error();
  auto display = record->required<std::string>("displayName");
  if (!display) return display.error();
  auto expertise = record->required<std::string>("defaultExpertise");
  if (!expertise) return expertise.error();
  auto color = record->required<std::string>("color");
  if (!color) return color.error();
  auto sigil = record->required<std::string>("sigil");
  if (!sigil) return sigil.error();
  auto posture_word = record->required<std::string>("toolPosture");
  if (!posture_word) return posture_word.error();
  auto posture = parse_tool_posture_word(*posture_word);
  if (!posture) return Error(ErrorKind::InvalidData, record->name() + ": \"toolPosture\" is not a posture word");
  out.slug = std::move(*slug);
  out.display_name = std::move(*display);
  out.default_expertise = std::move(*expertise);
  out.color = std::move(*color);
  out.sigil = std::move(*sigil);
  out.tool_posture = *posture;
  return out;
}

Json class_config_json(const AgentClassConfig& config) {
  Json out = Json::object();
  out["slug"] = config.slug;
  out["displayName"] = config.display_name;
  out["defaultExpertise"] = config.default_expertise;
  out["color"] = config.color;
  out["sigil"] = config.sigil;
  out["toolPosture"] = std::string(tool_posture_word(config.tool_posture));
  return out;
}

// The five effective configurations of stored entries (built-in where none).
std::vector<AgentClassConfig> effective_of(const StoredClasses& stored) {
  std::vector<AgentClassConfig> out;
  out.reserve(kAgentClasses.size());
  for (AgentClass cls : kAgentClasses) {
    const std::string_view word = agent_class_word(cls);
    auto it = std::find_if(stored.entries.begin(), stored.entries.end(),
                           [&](const auto& entry) { return entry.first == word; });
    out.push_back(it == stored.entries.end() ? default_class_config(cls) : merge_class_config(it->second, cls));
  }
  return out;
}

std::vector<AgentClassConfig> builtin_classes() {
  std::vector<AgentClassConfig> out;
  for (AgentClass cls : kAgentClasses) out.push_back(default_class_config(cls));
  return out;
}

// The file's configurations and whether its content is accepted.
EffectiveClasses read_classes(const stdfs::path& workspace, const RosterServices* services, const Clock& clock) {
  EffectiveClasses out;
  const RosterFileText file = read_roster_file(workspace, kAgentClassesRelative, clock);
  if (file.state != RosterFileState::Present) {
    out.classes = builtin_classes();
    return out;
  }
  auto stored = parse_agent_classes_file(file.bytes);
  out.classes = stored ? effective_of(*stored) : builtin_classes();
  if (stored && services != nullptr) {
    out.accepted = roster_file_accepted(*services, workspace, kAgentClassesRelative, file.bytes);
  }
  return out;
}

Status write_classes(const stdfs::path& workspace, const std::vector<AgentClassConfig>& classes,
                     const RosterServices& services) {
  auto lock = brain::BrainWriteLock::acquire(workspace, services.time());
  if (!lock) return lock.error();
  const RosterFileText file = read_roster_file(workspace, kAgentClassesRelative, services.time());
  RosterFileBefore before{file.state, file.bytes, true, file.problem};
  if (file.state == RosterFileState::Present) {
    auto parsed = parse_agent_classes_file(file.bytes);
    if (!parsed) {
      before.parses = false;
      before.problem = parsed.error().message;
    }
  }
  return write_roster_file(services, workspace, kAgentClassesRelative, before, agent_classes_file_text(classes),
                           RosterWriter::Operator);
}

}  // namespace

std::string_view agent_class_word(AgentClass cls) { return kClassWords[static_cast<std::size_t>(cls)]; }

std::optional<AgentClass> parse_agent_class(std::string_view word) {
  for (std::size_t i = 0; i < kClassWords.size(); ++i) {
    if (kClassWords[i] == word) return static_cast<AgentClass>(i);
  }
  return std::nullopt;
}

std::string_view tool_posture_word(ToolPosture posture) { return kPostureWords[static_cast<std::size_t>(posture)]; }

std::optional<ToolPosture> parse_tool_posture_word(std::string_view word) {
  for (std::size_t i = 0; i < kPostureWords.size(); ++i) {
    if (kPostureWords[i] == word) return static_cast<ToolPosture>(i);
  }
  return std::nullopt;
}

AgentClassConfig default_class_config(AgentClass cls) {
  const BuiltinClassRow& row = kBuiltinClasses[static_cast<std::size_t>(cls)];
  const std::string word(agent_class_word(cls));
  return AgentClassConfig{word, word, std::string(row.expertise), std::string(row.color), std::string(row.sigil),
                          row.posture};
}

AgentClassConfig merge_class_config(const AgentClassConfig& stored, AgentClass cls) {
  AgentClassConfig out = default_class_config(cls);
  out.display_name = merged_text(stored.display_name, out.display_name);
  out.default_expertise = merged_text(stored.default_expertise, out.default_expertise);
  out.color = merged_text(stored.color, out.color);
  out.sigil = merged_text(stored.sigil, out.sigil);
  out.tool_posture = stored.tool_posture;
  return out;
}

Result<StoredClasses> parse_agent_classes_file(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return doc.error();
  auto record = json::Record::of(*doc, "agent classes file");
  if (!record) return record.error();
  if (auto version = record->optional<std::uint32_t>("schemaVersion"); !version) return version.error();
  auto classes = record->optional_object("classes");
  if (!classes) return classes.error();
  StoredClasses out;
  if (*classes == nullptr) return out;
  for (auto it = (*classes)->begin(); it != (*classes)->end(); ++it) {
    auto config = class_config_from_json(it.value(), it.key());
    if (!config) return config.error();
    out.entries.emplace_back(it.key(), std::move(*config));
  }
  return out;
}

std::string agent_classes_file_text(const std::vector<AgentClassConfig>& classes) {
  // Sorted by class word: architect, auditor, engineer, scout, scribe.
  std::map<std::string, const AgentClassConfig*> sorted;
  for (const AgentClassConfig& config : classes) sorted[config.slug] = &config;
  Json entries = Json::object();
  for (const auto& [word, config] : sorted) entries[word] = class_config_json(*config);
  Json doc = Json::object();
  doc["schemaVersion"] = 1;
  doc["classes"] = std::move(entries);
  std::string out = json::dump_pretty(doc);
  out.push_back('\n');
  return out;
}

std::vector<AgentClassConfig> load_agent_classes(const stdfs::path& workspace) {
  return read_classes(workspace, nullptr, system_clock()).classes;
}

EffectiveClasses load_effective_agent_classes(const stdfs::path& workspace, const RosterServices& services) {
  EffectiveClasses out = read_classes(workspace, &services, services.time());
  if (!out.accepted) {
    for (std::size_t i = 0; i < out.classes.size(); ++i) {
      out.classes[i].tool_posture = default_class_config(kAgentClasses[i]).tool_posture;
    }
  }
  return out;
}

Status save_agent_classes(const stdfs::path& workspace, const std::vector<AgentClassConfig>& configs,
                          const RosterServices& services) {
  std::vector<AgentClassConfig> kept = builtin_classes();
  for (const AgentClassConfig& config : configs) {
    if (auto cls = parse_agent_class(config.slug)) kept[static_cast<std::size_t>(*cls)] = merge_class_config(config, *cls);
  }
  return write_classes(workspace, kept, services);
}

Status reset_agent_classes(const stdfs::path& workspace, const RosterServices& services) {
  return write_classes(workspace, builtin_classes(), services);
}

AgentClassConfig find_agent_class(const stdfs::path& workspace, AgentClass cls) {
  return load_agent_classes(workspace)[static_cast<std::size_t>(cls)];
}

ToolPosture tool_posture_for_class(const stdfs::path& workspace, AgentClass cls, std::optional<ToolPosture> override,
                                   const RosterServices& services) {
  if (override) return *override;
  return load_effective_agent_classes(workspace, services).classes[static_cast<std::size_t>(cls)].tool_posture;
}

}  // namespace vessarin::agent::roster
