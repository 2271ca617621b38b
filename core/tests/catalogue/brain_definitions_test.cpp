// The brain tools' definitions: the 53 entries as the model reads them,
// compared byte for byte with golden/brain_definitions.json, and the rules of
// their shape the golden file alone would not make obvious.
//
// After an intended change to brain_tools.json, regenerate and review:
//   VESSARIN_UPDATE_GOLDEN=1 <build>/bin/core_catalogue_tests --gtest_filter='BrainDefinitions.*'
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/brain_definitions.hpp"
#include "catalogue/catalogue.hpp"
#include "catalogue_fixtures.hpp"
#include "support/files.hpp"
#include "support/test_env.hpp"
#include "util/json.hpp"

namespace vessarin::catalogue::brain_definitions_test {
namespace {

// Checks the brain tool definitions twice over: as one pretty-printed text against a golden file,
// and rule by rule on the parsed JSON. Most tests load the list into a local value and look into
// it through the helpers here, which hand out references into that list, so the list has to
// outlive them. Where member order matters, the tests compare key lists or compact dumps instead
// of looking up single members. The last test feeds the same definitions into the catalogue
// builder and checks the resulting sizes.
std::filesystem::path golden_file() {
  return vessarin::testing::source_dir() / "core/tests/catalogue/golden/brain_definitions.json";
}

// Only the exact value "1" turns rewriting on; an unset variable, an empty one or "true" leaves
// the golden test comparing.
bool updating() {
  const char* v = std::getenv("VESSARIN_UPDATE_GOLDEN");
  return v != nullptr && std::string_view(v) == "1";
}

// Finds an entry by a linear search and returns a reference into the list passed in, so pass a
// named list, not a temporary. An unknown name records a test failure and yields a static empty
// object, which keeps the returned reference valid.
const Json& tool(const Json& definitions, std::string_view name) {
  for (const Json& d : definitions) {
    if (d.at("function").at("name") == name) return d.at("function");
  }
  static const Json none = Json::object();
  ADD_FAILURE() << "no brain tool " << name;
  return none;
}

// The result lives as long as the definitions do. For an unknown name the fallback object has no
// "parameters", so at() throws and the calling test ends there, after the failure that names the
// tool.
const Json& parameters(const Json& definitions, std::string_view name) {
  return tool(definitions, name).at("parameters");
}

// Returns the names in the object's own iteration order. The expected lists, such as "type" before
// "function", are not alphabetical, so these checks rely on a Json type that keeps insertion
// order.
std::vector<std::string> keys(const Json& object) {
  std::vector<std::string> out;
  for (const auto& [key, value] : object.items()) out.push_back(key);
  return out;
}

// Loads the embedded data file: every definition is there, in order, under
// the names the catalogue's deferral sets and the labels know.
TEST(BrainDefinitions, TheDataFileLoadsAllFiftyThreeInCatalogueOrder) {
  const Json definitions = brain_tool_definitions();
  // A wrong count ends the test here, before the loop below walks names and definitions in step by
  // index.
  ASSERT_EQ(definitions.size(), kBrainToolCount);
  std::size_t i = 0;
  for (std::string_view name : testing::brain_names()) {
    SCOPED_TRACE(name);
    const Json& d = definitions.at(i++);
    EXPECT_EQ(keys(d), (std::vector<std::string>{"type", "function"}));
    EXPECT_EQ(d.at("type"), "function");
    EXPECT_EQ(keys(d.at("function")), (std::vector<std::string>{"name", "description", "parameters"}));
    EXPECT_EQ(d.at("function").at("name"), name);
    EXPECT_FALSE(d.at("function").at("description").get<std::string>().empty());
    const Json& p = d.at("function").at("parameters");
    EXPECT_EQ(p.at("type"), "object");
    EXPECT_TRUE(p.at("properties").is_object());
  }
  // Fixed positions pin the order independently of the name table used above: first, one in the
  // middle, and index 52 as the last of 53.
  EXPECT_EQ(definitions.at(0).at("function").at("name"), "VessarinPrepare");
  EXPECT_EQ(definitions.at(30).at("function").at("name"), "McpAdd");
  EXPECT_EQ(definitions.at(52).at("function").at("name"), "CampaignAbort");
}

// The trailing newline is part of the compared text, so the golden file must end with one too. In
// update mode the file is written and the test reports itself as skipped, so a rewriting run is
// not mistaken for a passed comparison.
TEST(BrainDefinitions, MatchTheGoldenFileByteForByte) {
  const std::string actual = json::dump_pretty(brain_tool_definitions()) + "\n";
  if (updating()) {
    vessarin::testing::write_text(golden_file(), actual);
    GTEST_SKIP() << "rewrote " << golden_file();
  }
  const std::string expected = vessarin::testing::read_text(golden_file());
  ASSERT_FALSE(expected.empty()) << golden_file() << " is missing; see the top of this file";
  if (actual != expected) {
    // Finds the first differing byte. If one text is a prefix of the other, the loop stops at the
    // shorter length, and that is the offset reported.
    std::size_t i = 0;
    while (i < actual.size() && i < expected.size() && actual[i] == expected[i]) ++i;
    // Starts the excerpt up to 80 bytes before the difference: a mismatch at byte 200 shows bytes
    // 120 to 319, one at byte 30 starts at 0. The start never exceeds either length, so substr
    // cannot throw.
    const std::size_t from = i < 80 ? 0 : i - 80;
    FAIL() << "differs at byte " << i << "\n--- expected around there:\n"
           << expected.substr(from, 200) << "\n--- actual:\n"
           << actual.substr(from, 200);
  }
}

// Changes one returned list, near the top and deep inside a schema, then asks for a fresh one.
// Definitions shared between calls would carry the change into the later results. The server
// schema gets the same treatment.
TEST(BrainDefinitions, TwoCallsReturnEqualIndependentLists) {
  Json first = brain_tool_definitions();
  const Json second = brain_tool_definitions();
  EXPECT_EQ(first, second);
  first[0]["function"]["description"] = "changed";
  first[29]["function"]["parameters"]["properties"]["name"]["description"] = "changed";
  EXPECT_NE(brain_tool_definitions()[0]["function"]["description"], "changed");
  EXPECT_EQ(brain_tool_definitions(), second);
  Json schema = mcp_server_input_schema();
  schema["required"] = Json::array();
  EXPECT_EQ(mcp_server_input_schema().at("required"), Json::parse(R"(["name"])"));
}

TEST(BrainDefinitions, RequiredListsAppearOnlyWhereTheToolsHaveThem) {
  const Json definitions = brain_tool_definitions();
  // An empty "required" list and an absent one are different texts to the model, so this tool is
  // pinned to the empty list while those in the next loop must have no such member.
  EXPECT_EQ(json::dump_compact(parameters(definitions, "MemoryRecall").at("required")), "[]");
  for (std::string_view name :
       {"MemoryList", "ProjectEvents", "MemoryScorecard", "MemoryPromoteTeam", "MemoryPublishTeam", "SkillsList",
        "MemoryReviewCandidates", "MemoryConsolidate", "McpList", "AutomationList", "MissionScan", "MissionResume",
        "PlanningModelCatalog", "CampaignStatus"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(parameters(definitions, name).contains("required"));
  }
  // These six also appear in the list above; here their whole schema is pinned, so gaining even
  // one parameter fails the test.
  for (std::string_view name : {"SkillsList", "MemoryReviewCandidates", "MemoryConsolidate", "McpList",
                                "AutomationList", "PlanningModelCatalog"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(json::dump_compact(parameters(definitions, name)), R"({"type":"object","properties":{}})");
  }
  EXPECT_EQ(json::dump_compact(parameters(definitions, "MissionTodos").at("required")), R"(["todos"])");
  EXPECT_EQ(json::dump_compact(parameters(definitions, "CampaignDraft").at("required")), R"(["goal","missions"])");
  EXPECT_EQ(json::dump_compact(parameters(definitions, "CampaignPlan").at("required")), R"(["title","missions"])");
}

// Numbers are "number", never "integer"; no schema carries a keyword the
// catalogue leaves to the descriptions.
TEST(BrainDefinitions, SchemasUseOnlyTheCatalogueKeywords) {
  std::set<std::string> types;
  std::set<std::string> keywords;
  // Held in a std::function captured by reference so that the lambda can call itself for nested
  // schemas.
  std::function<void(const Json&)> walk = [&](const Json& schema) {
    for (const auto& [key, value] : schema.items()) {
      keywords.insert(key);
      if (key == "type") types.insert(value.get<std::string>());
      // The keys under "properties" are parameter names, not schema keywords. Only their values
      // are walked, otherwise a parameter called "name" would end up in the keyword set.
      if (key == "properties") {
        for (const auto& [name, property] : value.items()) walk(property);
      }
      if (key == "items") walk(value);
    }
  };
  for (const Json& d : brain_tool_definitions()) walk(d.at("function").at("parameters"));
  // Both sets are compared for equality, so the test fails on a new type or keyword and also when
  // one of the listed ones is no longer used.
  EXPECT_EQ(types, (std::set<std::string>{"array", "boolean", "number", "object", "string"}));
  EXPECT_EQ(keywords, (std::set<std::string>{"type", "properties", "required", "description", "items", "enum"}));
}

TEST(BrainDefinitions, MemberOrderOfTheSchemaForms) {
  const Json definitions = brain_tool_definitions();
  EXPECT_EQ(keys(parameters(definitions, "MemoryRemember").at("properties").at("tags")),
            (std::vector<std::string>{"type", "items", "description"}));
  EXPECT_EQ(keys(parameters(definitions, "MissionTodos").at("properties").at("todos")),
            (std::vector<std::string>{"type", "description", "items"}));
  EXPECT_EQ(keys(parameters(definitions, "CampaignPlan").at("properties").at("missions")),
            (std::vector<std::string>{"type", "description", "items"}));
  const Json& schedule = parameters(definitions, "AutomationCreate").at("properties").at("schedule");
  EXPECT_EQ(keys(schedule), (std::vector<std::string>{"type", "description", "properties", "required"}));
  EXPECT_EQ(json::dump_compact(schedule.at("properties").at("kind")),
            R"({"type":"string","enum":["every","every-n-seconds","daily-at","once-at"]})");
  EXPECT_EQ(keys(schedule.at("properties")),
            (std::vector<std::string>{"kind", "secs", "time", "hour", "minute", "at"}));
  const Json& status = parameters(definitions, "MissionTodos").at("properties").at("todos").at("items");
  EXPECT_EQ(json::dump_compact(status.at("properties").at("status")),
            R"({"type":"string","enum":["pending","in-progress","done"],"description":"Step state. Defaults to pending."})");
  EXPECT_EQ(keys(parameters(definitions, "MissionTodos").at("properties")),
            (std::vector<std::string>{"todos", "title", "mission_id"}));
  EXPECT_EQ(json::dump_compact(parameters(definitions, "McpProbe").at("properties").at("env")),
            R"({"type":"object","description":"Optional environment variables. Use \"${secret:NAME}\" or \"${env:VAR}\" so secrets stay out of mcp.json."})");
}

// Compares dumped text, so member order has to agree as well as the values. The two campaign tools
// share the schema of a mission item, while the descriptions of the surrounding lists must stay
// different.
TEST(BrainDefinitions, SharedSchemasAreEqualInEveryPlace) {
  const Json definitions = brain_tool_definitions();
  EXPECT_EQ(json::dump_compact(parameters(definitions, "McpProbe")), json::dump_compact(mcp_server_input_schema()));
  EXPECT_EQ(json::dump_compact(parameters(definitions, "McpAdd")), json::dump_compact(mcp_server_input_schema()));
  EXPECT_EQ(keys(mcp_server_input_schema().at("properties")),
            (std::vector<std::string>{"name", "url", "command", "args", "env", "transport"}));
  const Json& draft = parameters(definitions, "CampaignDraft").at("properties").at("missions");
  const Json& plan = parameters(definitions, "CampaignPlan").at("properties").at("missions");
  EXPECT_EQ(json::dump_compact(draft.at("items")), json::dump_compact(plan.at("items")));
  EXPECT_NE(draft.at("description"), plan.at("description"));
  const Json& item = plan.at("items");
  EXPECT_EQ(json::dump_compact(item.at("required")), R"(["name"])");
  EXPECT_EQ(json::dump_compact(item.at("properties").at("reasoning_effort").at("enum")),
            R"(["auto","none","minimal","low","medium","high","xhigh","ultra"])");
  EXPECT_EQ(json::dump_compact(item.at("properties").at("depends_on").at("items")), R"({"type":"number"})");
  // The same parameter name is worded differently in the two tools, so one text must not be reused
  // for both.
  EXPECT_NE(parameters(definitions, "CampaignPromote").at("properties").at("verify_command").at("description"),
            item.at("properties").at("verify_command").at("description"));
}

// The first group must have the bare type and nothing else; the second only needs some
// description, whose wording is left to the golden file.
TEST(BrainDefinitions, MissionIdHasADescriptionOnlyWhereTheToolGivesOne) {
  const Json definitions = brain_tool_definitions();
  for (std::string_view name : {"MissionCheckpoint", "MissionBlock", "MissionRelease", "MissionComplete"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(json::dump_compact(parameters(definitions, name).at("properties").at("mission_id")),
              R"({"type":"string"})");
  }
  for (std::string_view name : {"MissionClaim", "MissionResume", "MissionTodos", "MissionAbort"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(parameters(definitions, name).at("properties").at("mission_id").contains("description"));
  }
}

// The texts that differ from their first wording, and the characters outside
// ASCII, exactly as the model must read them.
TEST(BrainDefinitions, TextsCarryTheirExactWording) {
  // The lambdas below return copies of the texts, taken from this list. Characters outside ASCII
  // are written as UTF-8 bytes: e2 80 94 is the em dash and e2 80 a6 the ellipsis, which is not
  // the same as three full stops.
  const Json definitions = brain_tool_definitions();
  const auto description = [&](std::string_view name) {
    return tool(definitions, name).at("description").get<std::string>();
  };
  const auto parameter = [&](std::string_view name, std::string_view key) {
    return parameters(definitions, name).at("properties").at(std::string(key)).at("description").get<std::string>();
  };
  EXPECT_EQ(parameter("CloneRepo", "url"),
            "The repository to clone, e.g. https://github.com/owner/repo.git or git@github.com:owner/repo.git");
  EXPECT_NE(parameter("CloneRepo", "dest").find("e.g. /home/me/dev/repo. Must not"), std::string::npos);
  EXPECT_NE(description("ExtInstall").find("(e.g. `tools/sample-extension` or `packs/hello.zip`)"), std::string::npos);
  EXPECT_TRUE(description("MemoryList").starts_with(
      "List ALL memories in stored order, oldest first (cap defaults to 50). Use to scan"));
  EXPECT_TRUE(description("SkillRead").ends_with(
      "\xe2\x80\x94 e.g. read the Dear ImGui UI/UX skill before editing UI. Read-only."));
  EXPECT_EQ(parameter("McpAdd", "url"),
            "Remote Streamable-HTTP MCP endpoint (e.g. https://mcp.example.com/mcp). Auth is discovered from the "
            "server \xe2\x80\x94 do not invent tokens or OAuth scopes.");
  EXPECT_EQ(description("SkillsList"),
            "List the skills available to the project from `.vessarin/skills/` plus any playbooks in the team brain "
            "(`.vessarin-team/skills/`). Small reusable workflow recipes with a name + description.");
  EXPECT_NE(description("MemoryRemember").find("`~/\xe2\x80\xa6`, never machine-absolute."), std::string::npos);
  EXPECT_NE(parameter("CampaignPromote", "verify_command").find("make check, \xe2\x80\xa6) \xe2\x80\x94 never"),
            std::string::npos);
  EXPECT_NE(parameter("MemoryPromoteGlobal", "id").find("(mem_...)"), std::string::npos);  // three full stops
  // Searching the dump of the whole list covers parameter texts as well as tool descriptions. JSON
  // doubles a backslash, but the search for a drive prefix still matches, since it needs only the
  // first of the two.
  const std::string all = json::dump_compact(definitions);
  EXPECT_EQ(all.find("C:\\"), std::string::npos);
  EXPECT_EQ(all.find("newest-first"), std::string::npos);
  EXPECT_NE(all.find("cargo test, npm test, pytest"), std::string::npos);
}

// With the real brain definitions the catalogue has 58 entries under deferral,
// 62 with a mission claim and 101 without deferral, less the withheld
// built-ins (none of which is offered under deferral except Verify and
// Delegate).
TEST(BrainDefinitions, CatalogueSizesForTheThreeDeferralCases) {
  // Only withheld tools that are not deferred lower the lazy sizes, because a deferred one is
  // absent from that catalogue already. With two such tools the expected sizes are 56 and 60.
  std::size_t withheld_anyway = 0;  // withheld built-ins deferral would offer
  std::size_t withheld = 0;
  for (std::string_view name : builtin_tool_names()) {
    if (!is_withheld_builtin_tool(name)) continue;
    ++withheld;
    if (!is_deferred_builtin_tool(name)) ++withheld_anyway;
  }
  CatalogueInputs lazy;
  lazy.brain_definitions = brain_tool_definitions();
  // Copied from the lazy inputs so that the two differ in the deferral flag alone.
  CatalogueInputs full = lazy;
  full.lazy_tools = false;
  EXPECT_EQ(build_catalogue(testing::options(false, false, false), lazy).size(), 58u - withheld_anyway);
  EXPECT_EQ(build_catalogue(testing::options(false, true, false), lazy).size(), 62u - withheld_anyway);
  // Without deferral each withheld tool would otherwise be listed, so the full count is subtracted
  // here.
  EXPECT_EQ(build_catalogue(testing::options(false, false, false), full).size(), 101u - withheld);
}

}  // namespace
}  // namespace vessarin::catalogue::brain_definitions_test
