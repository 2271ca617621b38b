// Every parameter schema the catalogue offers compiles in strict mode with an
// independent JSON Schema validator (Ajv, run by node).
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "catalogue/catalogue.hpp"
#include "catalogue_fixtures.hpp"
#include "platform/process.hpp"
#include "support/test_env.hpp"
#include "util/json.hpp"
#include "support/peers.hpp"

namespace vessarin::catalogue {
namespace {

platform::ProcessResult validate(const Json& definitions) {
  const auto npm = vessarin::testing::npm_dir();
  if (!std::filesystem::exists(npm / "ajv")) {
    ADD_FAILURE() << "ajv is not installed in " << npm << " (run scripts/deps)";
    return {};
  }
  platform::ProcessSpec spec;
  spec.argv = {"node", (vessarin::testing::source_dir() / "core/tests/catalogue/validate_schemas.js").string()};
  spec.env.set["NODE_PATH"] = npm.string();
  spec.stdin_payload = json::dump_compact(definitions);
  spec.timeout = std::chrono::seconds(60);
  auto result = platform::run_process(spec);
  if (!result.ok()) {
    ADD_FAILURE() << result.error().message;
    return {};
  }
  return std::move(result).value();
}

TEST(SchemaStrictMode, EveryBuiltinParameterSchemaAndLoadToolsCompile) {
  REQUIRE_PEER("node");
  Json all = Json::array();
  for (ShellKind shell : {ShellKind::Bash, ShellKind::PosixSh}) {
    for (const Json& d : builtin_definitions_for_shell(shell)) all.push_back(d);
  }
  all.push_back(load_tools_definition());
  const auto result = validate(all);
  EXPECT_TRUE(result.success()) << result.stdout_text << result.stderr_text;
  EXPECT_EQ(result.stdout_text, "ok " + std::to_string(2 * kBuiltinToolCount + 1) + "\n") << result.stderr_text;
}

TEST(SchemaStrictMode, EveryBrainParameterSchemaCompiles) {
  REQUIRE_PEER("node");
  const auto result = validate(brain_tool_definitions());
  EXPECT_TRUE(result.success()) << result.stdout_text << result.stderr_text;
  EXPECT_EQ(result.stdout_text, "ok " + std::to_string(kBrainToolCount) + "\n") << result.stderr_text;
}

// Calls the brain schemas must accept or refuse, as the model would send them.
TEST(SchemaStrictMode, BrainSchemasAcceptAndRefuseTheCallsTheySay) {
  REQUIRE_PEER("node");
  struct Call {
    const char* tool;
    const char* arguments;
    bool valid;
  };
  const Call calls[] = {
      {"McpProbe", R"({"name": "gh"})", true},
      {"McpAdd", R"({"name": "gh", "env": {"TOKEN": "${secret:GH}"}, "args": ["-y", "x"]})", true},
      {"McpAdd", R"({"url": "https://mcp.example.com/mcp"})", false},
      {"MemoryRecall", R"({})", true},
      {"MemoryRecall", R"({"maxItems": 2.5})", true},
      {"MemoryRecall", R"({"maxItems": "5"})", false},
      {"AutomationCreate", R"({"title": "t", "prompt": "p", "schedule": {"kind": "every-n-seconds", "secs": 60}})", true},
      {"AutomationCreate", R"({"title": "t", "prompt": "p", "schedule": {"kind": "hourly"}})", false},
      {"AutomationCreate", R"({"title": "t", "prompt": "p", "schedule": {"secs": 60}})", false},
      {"MissionTodos", R"({"todos": [{"text": "a", "status": "in-progress"}]})", true},
      {"MissionTodos", R"({"todos": [{"text": "a", "status": "in_progress"}]})", false},
      {"MissionTodos", R"({"todos": {"text": "a"}})", false},
      {"CampaignPlan", R"({"title": "t", "missions": [{"name": "a", "depends_on": [0], "reasoning_effort": "xhigh"}]})",
       true},
      {"CampaignPlan", R"({"title": "t", "missions": [{"name": "a", "reasoning_effort": "extra-high"}]})", false},
      {"CampaignDraft", R"({"goal": "g", "missions": [{"description": "no name"}]})", false},
      {"CampaignDraft", R"({"goal": "g", "missions": {"name": "a"}})", false},
      {"PlanningModelCatalog", R"({})", true},
      {"CampaignStatus", R"({})", true},
  };
  Json input = Json::object();
  input["definitions"] = brain_tool_definitions();
  input["calls"] = Json::array();
  for (const Call& c : calls) {
    Json call = Json::object();
    call["tool"] = c.tool;
    call["arguments"] = Json::parse(c.arguments);
    call["valid"] = c.valid;
    input["calls"].push_back(std::move(call));
  }
  const auto result = validate(input);
  EXPECT_TRUE(result.success()) << result.stdout_text << result.stderr_text;
  EXPECT_EQ(result.stdout_text, "ok " + std::to_string(kBrainToolCount) + " calls " + std::to_string(std::size(calls)) +
                                    "\n")
      << result.stderr_text;
}

TEST(SchemaStrictMode, TheValidatorRejectsASchemaThatIsNotStrict) {
  REQUIRE_PEER("node");
  // Guards the guard: a misspelt keyword must fail, so a pass above means something.
  Json bad = Json::array();
  bad.push_back(tool_definition("Broken", "d", Json::parse(R"({"type": "object", "properties": {"a": {"type": "strng"}}})")));
  bad.push_back(tool_definition("Unknown", "d", Json::parse(R"({"type": "object", "propertes": {}})")));
  bad.push_back(tool_definition("Required", "d", Json::parse(R"({"type": "object", "properties": {}, "required": ["x"]})")));
  const auto result = validate(bad);
  EXPECT_FALSE(result.success());
  EXPECT_NE(result.stdout_text.find("Broken: "), std::string::npos) << result.stdout_text;
  EXPECT_NE(result.stdout_text.find("Unknown: "), std::string::npos) << result.stdout_text;
  EXPECT_NE(result.stdout_text.find("Required: "), std::string::npos) << result.stdout_text;
}

}  // namespace
}  // namespace vessarin::catalogue
