// The tool table against what the model is offered: the built-in schema
// documents, the brain definitions (brain_tools.json) and LoadTools. Every
// offered tool has exactly one descriptor and every descriptor one definition.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "catalogue/brain_definitions.hpp"
#include "catalogue/builtin_schemas.hpp"
#include "catalogue/catalogue.hpp"
#include "catalogue_fixtures.hpp"
#include "tools/base/tool_names.hpp"
#include "tools/base/tool_table.hpp"
#include "util/json.hpp"

namespace vessarin::catalogue {
namespace {

using tools::ToolDescriptor;
using tools::ToolGroup;
using tools::ToolOffer;
using tools::ToolRisk;

std::string name_of(const Json& definition) { return definition.at("function").at("name").get<std::string>(); }

std::vector<std::string> names_of(const Json& definitions) {
  std::vector<std::string> out;
  for (const Json& d : definitions) out.push_back(name_of(d));
  return out;
}

// Every definition in the four built-in schema documents, in document order.
std::vector<std::string> schema_document_names() {
  std::vector<std::string> out;
  for (std::string_view doc : {schemas::file_tool_schemas(), schemas::code_tool_schemas(),
                               schemas::shell_tool_schemas(), schemas::app_tool_schemas()}) {
    const Json parsed = Json::parse(doc);
    for (const std::string& name : names_of(parsed)) out.push_back(name);
  }
  return out;
}

std::vector<std::string> table_names(bool builtin) {
  std::vector<std::string> out;
  for (const ToolDescriptor& tool : tools::tool_table()) {
    if (tool.is_builtin() == builtin) out.emplace_back(tool.name);
  }
  return out;
}

TEST(ToolTable, EveryOfferedDefinitionHasExactlyOneDescriptor) {
  // Where each name is defined: the schema documents, the brain file, LoadTools.
  std::map<std::string, int> definitions;
  for (const std::string& name : schema_document_names()) ++definitions[name];
  for (const std::string& name : names_of(brain_tool_definitions())) ++definitions[name];
  ++definitions[name_of(load_tools_definition())];
  ASSERT_EQ(definitions.size(), kBuiltinToolCount + kBrainToolCount + 1);

  std::map<std::string, int> descriptors;
  for (const ToolDescriptor& tool : tools::tool_table()) ++descriptors[std::string(tool.name)];
  for (const auto& [name, count] : descriptors) {
    EXPECT_EQ(count, 1) << name << " has " << count << " descriptors";
    EXPECT_EQ(definitions.count(name), 1u) << name << " has a descriptor but no definition";
  }
  for (const auto& [name, count] : definitions) {
    EXPECT_EQ(count, 1) << name << " is defined " << count << " times";
    EXPECT_EQ(descriptors.count(name), 1u) << name << " is defined but has no descriptor";
  }
}

TEST(ToolTable, OrdersFollowTheCatalogue) {
  // The built-ins in catalogue order are the table's, with the same schemas for both shells.
  const std::vector<std::string> builtins = table_names(true);
  ASSERT_EQ(builtins.size(), kBuiltinToolCount);
  EXPECT_EQ(names_of(builtin_definitions_for_shell(ShellKind::Bash)), builtins);
  EXPECT_EQ(names_of(builtin_definitions_for_shell(ShellKind::PosixSh)), builtins);
  const auto listed = builtin_tool_names();
  EXPECT_EQ(std::vector<std::string>(listed.begin(), listed.end()), builtins);

  // The brain tools in brain_tools.json order, then LoadTools.
  std::vector<std::string> brain = table_names(false);
  ASSERT_FALSE(brain.empty());
  EXPECT_EQ(brain.back(), std::string(kLoadToolsName));
  brain.pop_back();
  EXPECT_EQ(names_of(brain_tool_definitions()), brain);
  const auto fixture = testing::brain_names();
  EXPECT_EQ(std::vector<std::string>(fixture.begin(), fixture.end()), brain);
}

TEST(ToolTable, NamesAreCanonicalAndBrainToolsAreTheBrainGroup) {
  for (const ToolDescriptor& tool : tools::tool_table()) {
    EXPECT_EQ(tools::canonical_tool_name(tool.name), tool.name) << "an alias shadows " << tool.name;
    EXPECT_EQ(tools::is_brain_tool(tool.name), !tool.is_builtin()) << tool.name;
    EXPECT_EQ(tools::find_tool(tool.name), &tool) << tool.name;
  }
  EXPECT_EQ(tools::find_tool("read"), nullptr);
  EXPECT_EQ(tools::find_tool(""), nullptr);
  EXPECT_EQ(tools::find_tool("mcp__server__read"), nullptr);
}

// Fields that only make sense together: a table row that breaks one is a typo.
TEST(ToolTable, FieldsAgreeWithEachOther) {
  for (const ToolDescriptor& tool : tools::tool_table()) {
    SCOPED_TRACE(std::string(tool.name));
    const bool brain = tool.group == ToolGroup::Brain;
    // A brain tool reads or writes the brain; the brain dispatcher labels its calls.
    if (brain) {
      EXPECT_TRUE(tool.risk == ToolRisk::Reads || tool.risk == ToolRisk::ChangesBrain);
      EXPECT_EQ(tool.label, nullptr);
    } else {
      EXPECT_NE(tool.risk, ToolRisk::ChangesBrain);
    }
    if (tool.offer == ToolOffer::MissionCore) {
      EXPECT_TRUE(brain);
    }
    if (tool.has(tools::kMissionLifecycle) || tool.has(tools::kDocsPostureWrite) || tool.has(tools::kPlanModeAllowed)) {
      EXPECT_TRUE(brain);
    }
    if (tool.has(tools::kPlanModeAllowed) || tool.has(tools::kDocsPostureWrite)) {
      EXPECT_EQ(tool.risk, ToolRisk::ChangesBrain);
    }
    if (tool.has(tools::kFileEdit)) {
      EXPECT_EQ(tool.risk, ToolRisk::EditsFiles);
    }
    EXPECT_EQ(tool.edit_summary != tools::EditSummary::None, tool.risk == ToolRisk::EditsFiles);
    if (tool.has(tools::kHostedProgram) || tool.has(tools::kInvestigation)) {
      EXPECT_EQ(tool.risk, ToolRisk::Reads);
    }
    // The approval a gate asks for matches what the call can change.
    using tools::ToolApproval;
    switch (tool.approval) {
      case ToolApproval::ShellCommand: EXPECT_EQ(tool.risk, ToolRisk::RunsCommands); break;
      case ToolApproval::DesktopInput: EXPECT_EQ(tool.risk, ToolRisk::ControlsDesktop); break;
      case ToolApproval::Rebuild: EXPECT_EQ(tool.risk, ToolRisk::RestartsApp); break;
      case ToolApproval::Setting: EXPECT_EQ(tool.risk, ToolRisk::ChangesSettings); break;
      case ToolApproval::McpLaunch:
      case ToolApproval::McpEnable:
      case ToolApproval::LastingChange: EXPECT_TRUE(brain); break;
      case ToolApproval::None: break;
    }
  }
}

// The tools each approval gate asks about, and the one tool loader: a gate
// that lost its tool (or gained one) shows here.
TEST(ToolTable, GatesFindTheirToolsInTheTable) {
  using tools::ToolApproval;
  std::map<ToolApproval, std::set<std::string>> by_approval;
  std::set<std::string> loaders;
  for (const ToolDescriptor& tool : tools::tool_table()) {
    if (tool.approval != ToolApproval::None) by_approval[tool.approval].emplace(tool.name);
    if (tool.has(tools::kLoadsTools)) loaders.emplace(tool.name);
    EXPECT_EQ(tools::tool_approval(tool.name), tool.approval) << tool.name;
    EXPECT_EQ(tools::is_tool_loader(tool.name), tool.has(tools::kLoadsTools)) << tool.name;
  }
  const std::map<ToolApproval, std::set<std::string>> expected = {
      {ToolApproval::ShellCommand, {"Bash"}},
      {ToolApproval::DesktopInput, {"ComputerControl"}},
      {ToolApproval::Rebuild, {"RestartVessarin"}},
      {ToolApproval::McpLaunch, {"McpAdd", "McpProbe"}},
      {ToolApproval::McpEnable, {"McpEnable"}},
      {ToolApproval::LastingChange, {"AutomationCreate", "ExtInstall", "McpRemove", "SkillInstall"}},
      {ToolApproval::Setting, {"SetSetting"}},
  };
  EXPECT_EQ(by_approval, expected);
  EXPECT_EQ(loaders, std::set<std::string>{std::string(kLoadToolsName)});
  EXPECT_EQ(tools::tool_approval("mcp__server__launch"), ToolApproval::None);
  EXPECT_FALSE(tools::is_tool_loader("loadtools"));
}

// Deferral offers exactly the core tools (and, with a mission claim, the
// mission-core ones) named by the table.
TEST(ToolTable, DeferralOffersTheTablesCoreTools) {
  for (const bool mission : {false, true}) {
    const Json offered = build_catalogue(testing::options(false, mission, false), testing::inputs(true));
    std::set<std::string> expected;
    for (const ToolDescriptor& tool : tools::tool_table()) {
      if (tool.offer == ToolOffer::Core || (mission && tool.offer == ToolOffer::MissionCore)) {
        expected.emplace(tool.name);
      }
    }
    const std::vector<std::string> list = names_of(offered);
    EXPECT_EQ(std::set<std::string>(list.begin(), list.end()), expected) << "mission " << mission;
  }
}

}  // namespace
}  // namespace vessarin::catalogue
