/*
 * Builds the label of a tool call by finding its name in one of four constant tables, each
 * standing for one label shape, or else in a chain of special forms. The entry point tries the
 * tables in turn and hands the remaining names to that chain, which ends by returning the name
 * itself. Argument text goes through one shared cut before it is joined to the name, except a
 * Dispatch specialist, which is shown whole.
 */
#include "brain/base/tool_labels.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <type_traits>
#include <utility>

#include "util/text.hpp"
#include "util/tool_args.hpp"

namespace vessarin::brain {

namespace {

std::string_view cut(std::string_view s) { return text::take_chars(s, kLabelArgChars); }

using tool_args::arg_view;

std::size_t count(const Json& args, std::string_view key) { return tool_args::arg_array_len(args, key); }

// The space is added even when `rest` is empty, so a caller that wants the bare name must test the
// value first.
std::string joined(std::string_view name, std::string_view rest) {
  std::string out;
  out.reserve(name.size() + 1 + rest.size());
  out.append(name);
  out.push_back(' ');
  out.append(rest);
  return out;
}

// Tools labelled by their name alone.
constexpr std::string_view kNameOnly[] = {"MemoryList",          "ProjectEvents", "SkillsList",
                                          "MemoryReviewCandidates", "MemoryConsolidate", "McpList",
                                          "AutomationList",      "PlanningModelCatalog", "CampaignStatus"};

// Tools labelled by their name, a space and one cut string argument.
constexpr std::pair<std::string_view, std::string_view> kOneArgument[] = {
    {"VessarinPrepare", "task"},       {"MemoryRecall", "query"},          {"BrainSearch", "query"},
    {"MemoryRemember", "text"},        {"NotesSet", "notes"},              {"WikiAppendLog", "entry"},
    {"SkillRead", "name"},             {"McpProbe", "name"},               {"McpAdd", "name"},
    {"McpEnable", "name"},             {"McpDisable", "name"},             {"McpRemove", "name"},
    {"SkillCreate", "slug"},           {"SkillPromoteTeam", "slug"},       {"SkillDeprecate", "slug"},
    {"ExtCreate", "slug"},             {"SkillPreview", "source"},         {"SkillInstall", "source"},
    {"ExtInstall", "source"},          {"MemoryArchive", "id"},            {"MemoryRestore", "id"},
    {"MemoryPromoteGlobal", "id"},     {"MemorySupersede", "id"},          {"AutomationCreate", "title"},
    {"MissionScan", "prompt"},         {"MissionCheckpoint", "summary"},   {"MissionBlock", "reason"},
    {"CampaignPromote", "campaign_id"}, {"CampaignReviewComplete", "campaign_id"},
    {"CampaignAbort", "campaign_id"}};

// Tools labelled by their name, a space and the cut mission reference.
constexpr std::string_view kMissionReference[] = {"MissionClaim", "MissionRelease", "MissionAbort",
                                                  "MissionComplete"};

// Tools labelled by their name and one cut argument when it is not empty, by
// their name alone otherwise.
constexpr std::pair<std::string_view, std::string_view> kOptionalArgument[] = {
    {"MemoryScorecard", "query"}, {"MemoryPromoteTeam", "id"}, {"MemoryPublishTeam", "id"}};

// Serves both table shapes, plain names and name-argument pairs, with a linear search. A miss
// returns the table's end, which callers must rule out before they dereference the result.
template <typename Table>
auto find_entry(const Table& table, std::string_view name) {
  return std::find_if(std::begin(table), std::end(table), [&](const auto& entry) {
    // The test must be `if constexpr`: a string_view has no `first`, so the other branch may not
    // be instantiated for a plain name table.
    if constexpr (std::is_same_v<std::decay_t<decltype(entry)>, std::string_view>) {
      return entry == name;
    } else {
      return entry.first == name;
    }
  });
}

std::string own_form(std::string_view name, const Json& args) {
  if (name == "CloneRepo") {
    return "CloneRepo " + std::string(cut(arg_view(args, "url"))) + " \u2192 " +
           std::string(cut(arg_view(args, "dest")));
  }
  if (name == "MemoryMerge") {
    return "MemoryMerge " + std::string(cut(arg_view(args, "keeper_id"))) + " \u2190 " +
           std::string(cut(arg_view(args, "loser_id")));
  }
  if (name == "Dispatch") {
    const std::string_view specialist = arg_view(args, "specialist");
    const std::string_view task = cut(arg_view(args, "task"));
    // A specialist of white space alone counts as absent, giving "Dispatch: fix it" rather than an
    // arrow pointing at nothing.
    if (!text::is_blank(specialist)) {
      return "Dispatch \u2192 " + std::string(specialist) + ": " + std::string(task);
    }
    return "Dispatch: " + std::string(task);
  }
  if (name == "MissionResume") {
    const std::string mission = mission_id_arg(args);
    // A mission reference wins over `query`; the quoted query appears only when all the id keys
    // are blank.
    if (!mission.empty()) return joined(name, cut(mission));
    return "MissionResume \u201c" + std::string(cut(arg_view(args, "query"))) + "\u201d";
  }
  if (name == "MissionTodos") {
    std::string out = "MissionTodos " + std::to_string(count(args, "todos")) + " step(s)";
    const std::string_view title = arg_view(args, "title");
    if (!title.empty()) out += " \u00b7 " + std::string(cut(title));
    return out;
  }
  if (name == "CampaignDraft") return "CampaignDraft (" + std::to_string(count(args, "missions")) + " missions)";
  if (name == "CampaignPlan") {
    return "CampaignPlan " + std::string(cut(arg_view(args, "title"))) + " (" +
           std::to_string(count(args, "missions")) + " missions)";
  }
  return std::string(name);
}

}  // namespace

std::string mission_id_arg(const Json& args) {
  // The order of the keys is their priority, and a blank value falls through to the next:
  // `mission_id` "  " with `id` " m-17 " gives "m-17".
  for (std::string_view key : {"mission_id", "missionId", "id"}) {
    const std::string_view trimmed = text::trim(arg_view(args, key));
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return {};
}

// A table match returns before `own_form` runs, so a name added to a table would bypass its
// special form there.
std::string brain_tool_call_label(std::string_view name, const Json& args) {
  if (find_entry(kNameOnly, name) != std::end(kNameOnly)) return std::string(name);
  if (auto it = find_entry(kOneArgument, name); it != std::end(kOneArgument)) {
    return joined(name, cut(arg_view(args, it->second)));
  }
  if (find_entry(kMissionReference, name) != std::end(kMissionReference)) {
    // The cut view points into a temporary string, which lives until `joined` has copied it.
    return joined(name, cut(mission_id_arg(args)));
  }
  if (auto it = find_entry(kOptionalArgument, name); it != std::end(kOptionalArgument)) {
    const std::string_view value = arg_view(args, it->second);
    return value.empty() ? std::string(name) : joined(name, cut(value));
  }
  return own_form(name, args);
}

}  // namespace vessarin::brain
