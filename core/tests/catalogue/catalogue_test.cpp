/*
 * Checks which tool definitions a run is offered, in what order and with which texts. Most tests
 * feed flags and fixture inputs to build_catalogue, reduce the resulting array to its names, and
 * compare it with counts and orders derived from the same name lists and predicates. Others check
 * single definitions, the plan-mode filter, the source of the brain tools, and LoadTools, whose
 * first call unlocks the deferred tools. The tests of the deferral switch share the process-wide
 * variable VESSARIN_LAZY_TOOLS, so they unset it again before they end.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "agent/model/run_context.hpp"
#include "catalogue/catalogue.hpp"
#include "catalogue/load_tools.hpp"
#include "catalogue_fixtures.hpp"
#include "tools/base/tool_names.hpp"
#include "tools/base/tool_table.hpp"
#include "util/json.hpp"

namespace vessarin::catalogue {
namespace {

using testing::inputs;
using testing::options;

// Uses at(), which throws when an entry has no "function" or no "name", so it suits only
// catalogues whose entries are all named. The test with nameless brain definitions compares sizes
// instead.
std::vector<std::string> names(const Json& catalogue) {
  std::vector<std::string> out;
  for (const Json& d : catalogue) out.push_back(d.at("function").at("name").get<std::string>());
  return out;
}

// The built-ins a catalogue offers at most (the withheld ones never), and
// those it offers while deferral holds tools back.
std::size_t offered_builtin_count(bool deferring) {
  // Counts from the predicates rather than from a built catalogue, so the result is an independent
  // expectation. A tool that is both withheld and deferred is skipped once: 48 names with nine in
  // either set give 39.
  std::size_t n = 0;
  for (std::string_view name : builtin_tool_names()) {
    if (is_withheld_builtin_tool(name) || (deferring && is_deferred_builtin_tool(name))) continue;
    ++n;
  }
  return n;
}

bool contains(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// A name that is not in the list yields list.size(), one past the last valid index. In the order
// checks below, an absent left-hand name therefore fails EXPECT_LT.
std::size_t index_of(const std::vector<std::string>& list, std::string_view name) {
  return static_cast<std::size_t>(std::find(list.begin(), list.end(), name) - list.begin());
}

// Returns a reference into the given catalogue, so the catalogue must outlive its use. On a miss
// the test is marked as failed but goes on, and the caller gets a reference to a static null
// value, which stays valid after the return.
const Json& find_tool(const Json& catalogue, std::string_view name) {
  for (const Json& d : catalogue) {
    if (d.at("function").at("name") == name) return d;
  }
  static const Json none;
  ADD_FAILURE() << "no tool " << name;
  return none;
}

// -- Shape and order ---------------------------------------------------------------

TEST(BuiltinDefinitions, FortyEightInCatalogueOrderWithTheDefinitionShape) {
  const Json all = builtin_definitions_for_shell(ShellKind::Bash);
  // A fatal check, because the loop below uses one index for both the definitions and the name
  // order.
  ASSERT_EQ(all.size(), kBuiltinToolCount);
  const auto order = builtin_tool_names();
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Json& d = all[i];
    SCOPED_TRACE(order[i]);
    ASSERT_EQ(d.size(), 2u);
    // Key order is part of what is tested. Sorted keys would put "function" before "type", so this
    // holds only while Json keeps the order of insertion.
    EXPECT_EQ(d.begin().key(), "type");
    EXPECT_EQ(d["type"], "function");
    const Json& f = d["function"];
    ASSERT_EQ(f.size(), 3u);
    // The iterator walks the three keys in their stored order. The fatal size check before it
    // guarantees that both increments land on an entry.
    auto it = f.begin();
    EXPECT_EQ((it++).key(), "name");
    EXPECT_EQ((it++).key(), "description");
    EXPECT_EQ(it.key(), "parameters");
    EXPECT_EQ(f["name"], order[i]);
    EXPECT_FALSE(f["description"].get<std::string>().empty());
    const Json& p = f["parameters"];
    auto pk = p.begin();
    EXPECT_EQ((pk++).key(), "type");
    EXPECT_EQ(p["type"], "object");
    EXPECT_EQ((pk++).key(), "properties");
    ASSERT_TRUE(p["properties"].is_object());
    if (p.contains("required")) {
      // After two increments the iterator stands on the third key if there is one. It is read only
      // inside this branch, since a schema that ends with "properties" leaves it at the end.
      EXPECT_EQ(pk.key(), "required");
      EXPECT_FALSE(p["required"].empty()) << "an empty required array is never sent";
      // A required name without a property would ask the model for an argument the schema does not
      // describe.
      for (const Json& r : p["required"]) EXPECT_TRUE(p["properties"].contains(r.get<std::string>())) << r;
    }
    for (const auto& [key, prop] : p["properties"].items()) {
      ASSERT_TRUE(prop.is_object()) << key;
      EXPECT_EQ(prop.begin().key(), "type") << key;
    }
  }
}

// Fixed indexes catch a reordering that a comparison with the list itself would miss. Inserting a
// tool shifts each later position: one added at index 20 moves Bash from 23 to 24, and the numbers
// here must follow.
TEST(BuiltinDefinitions, PositionsThatAreEasyToGetWrong) {
  const auto order = builtin_tool_names();
  EXPECT_EQ(order[0], "Read");
  EXPECT_EQ(order[7], "Restore");
  EXPECT_EQ(order[18], "Grep");  // between ChangeImpact and CodeSearch, not beside Glob
  EXPECT_EQ(order[17], "ChangeImpact");
  EXPECT_EQ(order[19], "CodeSearch");
  EXPECT_EQ(order[23], "Bash");
  EXPECT_EQ(order[34], "Delegate");
  EXPECT_EQ(order[47], "DismissGuide");
  // A set drops duplicates, so a name listed twice would make it smaller than the tool count.
  EXPECT_EQ(std::set<std::string_view>(order.begin(), order.end()).size(), kBuiltinToolCount);
}

// For these tools the key itself must be absent. LoadTools is checked apart because its definition
// comes from its own function, not from the built-in list.
TEST(BuiltinDefinitions, ToolsWithoutRequiredParametersHaveNoRequiredKey) {
  const Json all = builtin_definitions_for_shell(ShellKind::Bash);
  for (const char* name : {"Restore", "RepoMap", "Definition", "References", "Diagnostics", "DocumentSymbols",
                           "WorkspaceSymbols", "Callers", "Callees", "ChangeImpact", "CiWatch", "GitHubPrCreate",
                           "GitHubPrView", "GitHubPrList", "Verify", "Handoff", "Screenshot", "DescribeApp",
                           "RestartVessarin", "DismissGuide"}) {
    EXPECT_FALSE(find_tool(all, name)["function"]["parameters"].contains("required")) << name;
  }
  EXPECT_FALSE(load_tools_definition()["function"]["parameters"].contains("required"));
  // A tool without parameters still carries "properties", as an empty object.
  EXPECT_TRUE(find_tool(all, "DismissGuide")["function"]["parameters"]["properties"].empty());
}

TEST(BuiltinDefinitions, TypesAreSentExactlyAsListed) {
  const Json all = builtin_definitions_for_shell(ShellKind::Bash);
  // The lambda returns the property by value, so each call yields its own copy and can be indexed
  // further without touching the catalogue.
  auto prop = [&](const char* tool, const char* p) { return find_tool(all, tool)["function"]["parameters"]["properties"][p]; };
  EXPECT_EQ(prop("Read", "offset")["type"], "number");
  EXPECT_EQ(prop("BashOutput", "job_id")["type"], "number");
  EXPECT_EQ(prop("BashKill", "job_id")["type"], "number");
  EXPECT_EQ(prop("GitHubPrView", "number")["type"], "number");
  EXPECT_EQ(prop("ComputerControl", "x")["type"], "number");
  // Compares the whole schema, so an added description would fail as well as a changed type. The
  // coordinates inside a region are "integer", while the top-level x of the same tool is "number".
  EXPECT_EQ(prop("ComputerControl", "region")["properties"]["x"], Json::parse(R"({"type":"integer"})"));
  EXPECT_EQ(prop("Screenshot", "region")["properties"]["height"], Json::parse(R"({"type":"integer"})"));
  // Property schemas with `type` alone.
  EXPECT_EQ(prop("Edit", "old_string"), Json::parse(R"({"type":"string"})"));
  EXPECT_EQ(prop("Grep", "glob"), Json::parse(R"({"type":"string"})"));
  EXPECT_EQ(prop("Bash", "command"), Json::parse(R"({"type":"string"})"));
  // The one `default` keyword of the catalogue, in its place.
  const Json mode = prop("Verify", "mode");
  std::vector<std::string> keys;
  // Collects the keys by iteration because their order matters here, which a lookup of each key
  // would not show.
  for (auto it = mode.begin(); it != mode.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"type", "enum", "default", "description"}));
}

TEST(BuiltinDefinitions, TextsKeepTheirLineBreaksAndNonAsciiCharacters) {
  const Json all = builtin_definitions_for_shell(ShellKind::Bash);
  const std::string patch = find_tool(all, "ApplyPatch")["function"]["description"];
  // Pins the number of real line breaks, so joining or splitting a line of the patch format shows
  // up.
  EXPECT_EQ(std::count(patch.begin(), patch.end(), '\n'), 11);
  EXPECT_NE(patch.find("@@ optional locator text\n context line\n"), std::string::npos);
  // Searches for a backslash followed by the letter n, two characters. Finding them would mean
  // that a line break was escaped twice and reaches the model as text.
  EXPECT_EQ(patch.find("\\n"), std::string::npos);
  const std::string read = find_tool(all, "Read")["function"]["description"];
  EXPECT_NE(read.find("trh_\xE2\x80\xA6"), std::string::npos);  // the ellipsis, UTF-8
  const std::string code = find_tool(all, "CodeSearch")["function"]["description"];
  EXPECT_NE(code.find("\"where is auth middleware?\""), std::string::npos);
}

// Builds the list once for each shell and compares the entries pairwise by index, which needs both
// lists to have the same length and order. The Bash tool must differ in its description and agree
// in its parameters; the other tools must be equal throughout.
TEST(BuiltinDefinitions, OnlyTheBashDescriptionDependsOnTheShell) {
  const Json bash = builtin_definitions_for_shell(ShellKind::Bash);
  const Json sh = builtin_definitions_for_shell(ShellKind::PosixSh);
  ASSERT_EQ(bash.size(), sh.size());
  for (std::size_t i = 0; i < bash.size(); ++i) {
    if (bash[i]["function"]["name"] == "Bash") {
      EXPECT_NE(bash[i]["function"]["description"], sh[i]["function"]["description"]);
      EXPECT_EQ(bash[i]["function"]["parameters"], sh[i]["function"]["parameters"]);
    } else {
      EXPECT_EQ(bash[i], sh[i]);
    }
  }
  // Two calls in one process must agree, or the Bash description could change between turns.
  EXPECT_EQ(process_shell_kind(), process_shell_kind());
}

// The product texts describe this product: CMake, Linux, the `vessarin` binary.
TEST(BuiltinDefinitions, NoTextSpeaksOfAnotherPlatformsBuildOrShell) {
  for (ShellKind shell : {ShellKind::Bash, ShellKind::PosixSh}) {
    // Searching the serialized list covers names, descriptions, property texts and enum values at
    // once. The search is case-sensitive, so only these spellings are caught.
    const std::string all = json::dump_compact(builtin_definitions_for_shell(shell));
    for (const char* word : {"cargo", ".exe", "PowerShell", "Git Bash", "cmd.exe", "Windows", "kestro"}) {
      EXPECT_EQ(all.find(word), std::string::npos) << word;
    }
  }
}

// -- Deferral and the plan-mode filter ------------------------------------------------

TEST(BuildCatalogue, DeferralHoldsBackNineBuiltinsAndNonCoreBrainTools) {
  // The three flags are, in order, unlocked, mission and plan mode; the argument of inputs() turns
  // deferral on.
  const auto list = names(build_catalogue(options(false, false, false), inputs(true)));
  // 48 built-ins less the nine deferred ones.
  ASSERT_EQ(offered_builtin_count(true), 39u);
  // 39 built-ins, 18 core brain tools and LoadTools itself make 58 entries.
  ASSERT_EQ(list.size(), 39u + 18u + 1u);
  for (std::string_view held : builtin_tool_names()) {
    if (is_deferred_builtin_tool(held)) {
      EXPECT_FALSE(contains(list, held)) << held;
    }
  }
  EXPECT_TRUE(contains(list, "CodeSearch"));
  EXPECT_EQ(list.back(), "LoadTools");
  // The offered built-ins in order, then the core brain tools in the brain order.
  std::vector<std::string> expected;
  // The expected list takes its order from the two name lists and its members from the predicates.
  // The final comparison thus checks membership, order and the place of LoadTools together.
  for (std::string_view n : builtin_tool_names()) {
    if (!is_deferred_builtin_tool(n) && !is_withheld_builtin_tool(n)) expected.emplace_back(n);
  }
  for (std::string_view n : testing::brain_names()) {
    if (is_core_brain_tool(n)) expected.emplace_back(n);
  }
  expected.emplace_back("LoadTools");
  EXPECT_EQ(list, expected);
}

TEST(BuildCatalogue, MissionToolsStandAtTheirBrainPlaces) {
  const auto list = names(build_catalogue(options(false, true, false), inputs(true)));
  // The mission flag adds four brain tools to the 58 entries of the plain deferred list, which
  // makes 62. MissionClaim is not among them and stays behind the unlock.
  ASSERT_EQ(list.size(), 39u + 18u + 4u + 1u);
  EXPECT_EQ(list.back(), "LoadTools");
  EXPECT_LT(index_of(list, "MissionCheckpoint"), index_of(list, "MissionTodos"));
  EXPECT_LT(index_of(list, "MissionComplete"), index_of(list, "PlanningModelCatalog"));
  EXPECT_FALSE(contains(list, "MissionClaim"));
}

// Covers both ways to leave deferral: a run that is already unlocked, and the switch turned off.
// Each is tried with and without the mission flag, which must not change the count, because the
// mission tools are then among the 53 brain tools anyway.
TEST(BuildCatalogue, UnlockedOrDeferralOffOffersEverythingWithoutLoadTools) {
  for (const auto& [lazy, unlocked, mission] :
       {std::tuple{true, true, false}, std::tuple{true, true, true}, std::tuple{false, false, false},
        std::tuple{false, false, true}}) {
    const auto list = names(build_catalogue(options(unlocked, mission, false), inputs(lazy)));
    const std::size_t builtins = offered_builtin_count(false);
    EXPECT_EQ(builtins, kBuiltinToolCount - std::size(kWithheldBuiltinTools));
    EXPECT_EQ(list.size(), builtins + 53u);
    EXPECT_FALSE(contains(list, "LoadTools"));
    // The two neighbouring indexes mark the seam between the blocks: the last built-in, then the
    // first brain tool. With no tool withheld these would be positions 47 and 48.
    EXPECT_EQ(list[builtins - 1], "DismissGuide");
    EXPECT_EQ(list[builtins], "VessarinPrepare");
  }
}

TEST(BuildCatalogue, PlanModeKeepsReadingToolsLoadToolsAndTeamPublication) {
  const auto lazy = names(build_catalogue(options(false, false, true), inputs(true)));
  EXPECT_TRUE(contains(lazy, "Read"));
  EXPECT_FALSE(contains(lazy, "Write"));
  EXPECT_FALSE(contains(lazy, "Bash"));
  EXPECT_FALSE(contains(lazy, "MemoryRemember"));
  EXPECT_TRUE(contains(lazy, "LoadTools"));
  EXPECT_FALSE(contains(lazy, "MemoryPublishTeam"));  // held back until the unlock
  // Two filters act on the list, deferral and plan mode. Building again with the run unlocked
  // shows that MemoryPublishTeam was missing above because of deferral, while MemoryPromoteGlobal
  // and RestartVessarin are still left out.
  const auto full = names(build_catalogue(options(true, false, true), inputs(true)));
  EXPECT_TRUE(contains(full, "MemoryPublishTeam"));
  EXPECT_TRUE(contains(full, "MemoryPromoteTeam"));
  EXPECT_FALSE(contains(full, "MemoryPromoteGlobal"));
  EXPECT_FALSE(contains(full, "RestartVessarin"));
}

TEST(PlanModeToolAllowed, DecidesByCanonicalNameAndToleratesOddValues) {
  auto def = [](const char* name) { return tool_definition(name, "", Json::object()); };
  EXPECT_TRUE(plan_mode_tool_allowed(def("Read")));
  EXPECT_FALSE(plan_mode_tool_allowed(def("Write")));
  EXPECT_FALSE(plan_mode_tool_allowed(def("run_bash")));  // an alias of Bash
  EXPECT_TRUE(plan_mode_tool_allowed(def("MemoryPublishTeam")));
  // Only a string at function.name is judged. A bare string, a function that is a number and a
  // name that is a number offer no such string, so each is allowed, even when the bare string
  // spells a refused tool.
  EXPECT_TRUE(plan_mode_tool_allowed(Json("Write")));
  EXPECT_TRUE(plan_mode_tool_allowed(Json::parse(R"({"function": 3})")));
  EXPECT_TRUE(plan_mode_tool_allowed(Json::parse(R"({"function": {"name": 7}})")));
}

// Replaces the fixture's brain list with five entries: one without a name, one with a null name,
// one whose function is a string, a plain number, and the valid MemoryRecall.
TEST(BuildCatalogue, BrainDefinitionsWithoutANameAreKeptOrDroppedWithoutCrashing) {
  CatalogueInputs in = inputs(true);
  in.brain_definitions = Json::array();
  in.brain_definitions.push_back(Json::parse(R"({"type": "function", "function": {"description": "no name"}})"));
  in.brain_definitions.push_back(Json::parse(R"({"type": "function", "function": {"name": null}})"));
  in.brain_definitions.push_back(Json::parse(R"({"function": "MemoryRecall"})"));
  in.brain_definitions.push_back(Json(42));
  in.brain_definitions.push_back(tool_definition("MemoryRecall", "d", Json::object()));
  // Deferral in force: every nameless entry is dropped.
  const Json lazy = build_catalogue(options(false, false, false), in);
  const std::size_t lazy_builtins = offered_builtin_count(true);
  // Of the five brain entries only MemoryRecall survives, directly after the built-ins, and
  // LoadTools follows it: 39 + 1 + 1 = 41.
  ASSERT_EQ(lazy.size(), lazy_builtins + 1u + 1u);
  EXPECT_EQ(lazy[lazy_builtins]["function"]["name"], "MemoryRecall");
  // Deferral off: they stay where they were, also in plan mode.
  in.lazy_tools = false;
  EXPECT_EQ(build_catalogue(options(false, false, false), in).size(), offered_builtin_count(false) + 5u);
  CatalogueInputs no_brain = in;
  no_brain.brain_definitions = Json::array();
  // Measures against the same plan-mode build without brain tools, so the expected difference of
  // five does not depend on how many built-ins plan mode keeps.
  EXPECT_EQ(build_catalogue(options(false, false, true), in).size(),
            build_catalogue(options(false, false, true), no_brain).size() + 5u);
  // A brain list that is not an array counts as none.
  in.brain_definitions = Json::object();
  EXPECT_EQ(build_catalogue(options(false, false, false), in).size(), offered_builtin_count(false));
}

TEST(BuildCatalogue, TwoBuildsWithTheSameOptionsAreEqualIncludingKeyOrder) {
  for (bool plan : {false, true}) {
    const Json a = build_catalogue(options(false, true, plan), inputs(true));
    const Json b = build_catalogue(options(false, true, plan), inputs(true));
    // Comparing the serialized text makes a different key order fail, not only different values.
    EXPECT_EQ(json::dump_compact(a), json::dump_compact(b));
  }
}

// Changes one result and builds again. If the builder handed out shared data, the second catalogue
// would show the changed text.
TEST(BuildCatalogue, ReturnedCopiesAreTheCallersOwn) {
  Json first = build_catalogue(options(false, false, false), inputs(false));
  first[0]["function"]["description"] = "changed";
  const Json second = build_catalogue(options(false, false, false), inputs(false));
  EXPECT_NE(second[0]["function"]["description"], "changed");
}

// -- The brain source ------------------------------------------------------------------

TEST(BrainDefinitionsSource, ProductionBuildUsesTheGivenSource) {
  // builtin_tool_definitions takes its deferral setting from the environment rather than from an
  // argument, so the variable is set to "0" for the counts and unset before the last check.
  const BrainDefinitionsSource stand_in = [] { return testing::stand_in_brain_definitions(); };
  ::setenv("VESSARIN_LAZY_TOOLS", "0", 1);
  EXPECT_EQ(builtin_tool_definitions(options(false, false, false), stand_in).size(), offered_builtin_count(false) + 53u);
  // A source that returns something other than an array adds no brain tools and leaves the
  // built-ins whole.
  EXPECT_EQ(builtin_tool_definitions(options(false, false, false), [] { return Json("not a list"); }).size(),
            offered_builtin_count(false));
  // An empty function is a valid source and gives an empty array; leaving the source out below
  // likewise gives the built-ins alone.
  EXPECT_EQ(brain_tool_definitions({}), Json::array());
  EXPECT_EQ(builtin_tool_definitions(options(false, false, false)).size(), offered_builtin_count(false));
  ::unsetenv("VESSARIN_LAZY_TOOLS");
  // With the variable unset deferral is on again, and LoadTools is offered even when there are no
  // brain tools.
  EXPECT_EQ(names(builtin_tool_definitions(options(false, false, false))).back(), "LoadTools");
}

// -- The deferral switch -------------------------------------------------------------

TEST(LazyToolsSwitch, ValuesThatTurnDeferralOffAndOn) {
  // An empty raw stands for an unset variable, which differs from a variable set to the empty
  // string: the first leaves deferral on, the second turns it off.
  struct Case {
    std::optional<std::string> raw;
    bool enabled;
  };
  // Deferral is on unless the whole value matches an off word. Surrounding spaces are not trimmed
  // and numbers are not parsed, so " 0" and "00" leave it on. Bytes that are not valid UTF-8 match
  // no off word and leave it on too.
  const Case cases[] = {
      {std::nullopt, true}, {"0", false},  {"false", false}, {"FALSE", false}, {"False", false},
      {"fAlSe", false},     {"", false},   {"no", false},    {"off", false},   {"00", true},
      {"1", true},          {"true", true}, {" 0", true},    {"0 ", true},     {"false ", true},
      {"falsy", true},      {std::string("\xff"), true},     {std::string("f\xc3\x28se"), true},
      {std::string("fals\xe9"), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw ? "\"" + *c.raw + "\"" : std::string("unset"));
    // The explicit optional type gives both branches of the conditional a common type. The view
    // points into the table's own string, which outlives the call.
    EXPECT_EQ(lazy_tools_value_enabled(c.raw ? std::optional<std::string_view>(*c.raw) : std::nullopt), c.enabled);
  }
}

// Changes the variable between calls and expects the next call to see it, so a value cached at
// first use would fail here.
TEST(LazyToolsSwitch, ReadsTheEnvironmentAtEveryCall) {
  ::unsetenv("VESSARIN_LAZY_TOOLS");
  EXPECT_TRUE(lazy_tools_enabled());
  ::setenv("VESSARIN_LAZY_TOOLS", "FALSE", 1);
  EXPECT_FALSE(lazy_tools_enabled());
  ::setenv("VESSARIN_LAZY_TOOLS", "", 1);
  EXPECT_FALSE(lazy_tools_enabled());
  ::setenv("VESSARIN_LAZY_TOOLS", "00", 1);
  EXPECT_TRUE(lazy_tools_enabled());
  ::setenv("VESSARIN_LAZY_TOOLS", "\xff\xfe\xfd\xfc\xfb", 1);  // five bytes, not UTF-8
  EXPECT_TRUE(lazy_tools_enabled());
  ::unsetenv("VESSARIN_LAZY_TOOLS");
}

// -- LoadTools ------------------------------------------------------------------------

TEST(LoadTools, FirstCallUnlocksTheRunAndItsTurnOptionsASecondSaysSo) {
  agent::Run run;
  // A reference into the run, not a copy, so the flag checked after the call is the one the run
  // itself carries.
  agent::RunContext& ctx = run.ctx;
  const tools::ToolCallContext call{ctx, &run, "call-1"};
  const auto first = run_load_tools(call);
  EXPECT_TRUE(first.ok);
  EXPECT_TRUE(first.text.starts_with(kLoadToolsUnlockedPrefix));
  EXPECT_NE(first.text.find("GitHubPrCreate"), std::string::npos);
  // Groups ‘label (A, B)’ joined by ", ", the last after ", and ".
  EXPECT_EQ(first.text.find("; "), std::string::npos);
  EXPECT_NE(first.text.find("), campaigns ("), std::string::npos);
  EXPECT_NE(first.text.find("), and live UI tutorials ("), std::string::npos);
  // The unlock has to reach two places: the flag of the context and the catalogue options of the
  // run. If only the first were set, options taken from the run would still describe a locked
  // catalogue.
  EXPECT_TRUE(ctx.deferred_tools_unlocked());
  EXPECT_TRUE(run.catalogue_options.deferred_unlocked);
  const auto second = run_load_tools(call);
  // Repeating the call is not an error; it only answers with another text.
  EXPECT_TRUE(second.ok);
  EXPECT_EQ(second.text, kLoadToolsAlreadyUnlocked);
}

TEST(LoadTools, ReachedThroughTheExecutionEntryAndOtherBrainToolsPassThrough) {
  tools::ToolRegistry registry;
  agent::RunContext ctx;
  register_catalogue_tools(registry);
  // The context here belongs to no run, so the unlock must also work without run options to
  // update.
  EXPECT_TRUE(tools::execute_tool("LoadTools", Json::object(), ctx, registry).text.starts_with(kLoadToolsUnlockedPrefix));
  EXPECT_EQ(tools::execute_tool("MemoryRecall", Json::object(), ctx, registry).text, "Unknown tool: MemoryRecall");

  tools::ToolRegistry with_brain;
  // The dispatcher answers with the name it was given, which shows who handled a call:
  // MemoryRecall reaches it, while LoadTools still gives its own unlock text.
  with_brain.set_brain_dispatcher([](std::string_view name, const Json&, const tools::ToolCallContext&) {
    return tools::ToolOutput::success("brain " + std::string(name));
  });
  register_catalogue_tools(with_brain);
  // A fresh context is needed because the first one is already unlocked and would get the other
  // answer.
  agent::RunContext other;
  EXPECT_EQ(tools::execute_tool("MemoryRecall", Json::object(), other, with_brain).text, "brain MemoryRecall");
  EXPECT_TRUE(tools::execute_tool("LoadTools", Json::object(), other, with_brain).text.starts_with(kLoadToolsUnlockedPrefix));
  EXPECT_TRUE(other.deferred_tools_unlocked());
}

TEST(LoadTools, TheDefinitionIsExactlyAsOffered) {
  const Json d = load_tools_definition();
  EXPECT_EQ(d["function"]["name"], "LoadTools");
  // The serialized form fixes the key order and shows that there is no "required" key.
  EXPECT_EQ(json::dump_compact(d["function"]["parameters"]), R"({"type":"object","properties":{}})");
  EXPECT_TRUE(plan_mode_tool_allowed(d));
  EXPECT_FALSE(tools::is_state_changing_tool("LoadTools"));
}

// LoadTools tells of what the run is offered once unlocked: a group with no
// offered tool is left out, and so is a withheld everyday tool. With every
// tool offered it is the fixed text.
TEST(LoadTools, TheDescriptionNamesOnlyOfferedTools) {
  const std::string fixed = load_tools_definition()["function"]["description"];
  // The closing sentences are the same whatever is offered, so the shortened cases append them to
  // their own first part.
  const std::string tail =
      " Call this ONCE if you need a deferred tool, then immediately call the unlocked tool. Never stop to explain the "
      "unlock to the operator.";
  // Withholding these empties the automation and tutorial groups, so both vanish from the text,
  // and Dispatch disappears from the everyday tools.
  const std::vector<std::string> driver_withheld = {"Dispatch",      "AutomationCreate", "AutomationList",
                                                         "ShowCoachMark", "StartGuide",       "StartTour",
                                                         "DismissGuide"};
  struct Case {
    std::string name;
    std::function<bool(std::string_view)> offered;
    std::string description;
  };
  // The cases also fix the grammar. Several groups are joined by commas with "and" before the
  // last, while one group stands alone. CampaignDraft and CampaignStatus shrink to
  // "CampaignDraft/Status" and take "are"; Handoff alone takes "is". With nothing offered, the
  // sentence about loaded tools is dropped.
  const std::vector<Case> cases = {
      {"every tool", [](std::string_view) { return true; }, fixed},
      {"no Dispatch, automations or tutorials",
       [&](std::string_view tool) { return !contains(driver_withheld, tool); },
       "Unlock deferred admin/workflow tools for the rest of this run: mission claim/block/release, CampaignPromote, "
       "MCP admin, WikiAppendLog, memory maintenance, CloneRepo, GitHub pull requests, CI watching, and Restore. "
       "Everyday factory tools (CampaignPlan/Draft/Status, memory, skills) and Handoff are already loaded \u2014 do "
       "not unlock just to plan or hand off." + tail},
      {"built-ins only",
       [](std::string_view tool) { return tools::find_tool(tool) != nullptr && tools::find_tool(tool)->is_builtin(); },
       "Unlock deferred admin/workflow tools for the rest of this run: GitHub pull requests, CI watching, Restore, and "
       "live UI tutorials. Handoff is already loaded \u2014 do not unlock just to plan or hand off." + tail},
      {"two campaign tools and one group",
       [](std::string_view tool) { return tool == "CampaignDraft" || tool == "CampaignStatus" || tool == "McpList"; },
       "Unlock deferred admin/workflow tools for the rest of this run: MCP admin. Everyday factory tools "
       "(CampaignDraft/Status) are already loaded \u2014 do not unlock just to plan or hand off." + tail},
      {"nothing", [](std::string_view) { return false; },
       "Unlock deferred admin/workflow tools for the rest of this run." + tail},
  };
  for (const Case& c : cases) EXPECT_EQ(load_tools_description(c.offered), c.description) << c.name;

  // A catalogue's own LoadTools follows what it offers once unlocked: its
  // withheld tools, and in plan mode the state-changing ones.
  CatalogueInputs in = inputs(true);
  in.withheld = driver_withheld;
  const Json lazy = build_catalogue(options(false, false, false), in);
  EXPECT_EQ(lazy.back()["function"]["name"], "LoadTools");
  // Refers to the second case by position, so that case must keep its place and its use of the
  // same withheld list.
  EXPECT_EQ(lazy.back()["function"]["description"], cases[1].description);
  EXPECT_EQ(build_catalogue(options(false, false, false), inputs(true)).back()["function"]["description"], fixed);
  // What a plan-mode run could call after the unlock, taken from an unlocked build. The
  // description in the locked build must be the one generated from exactly these names.
  const std::vector<std::string> plan_unlocked = names(build_catalogue(options(true, false, true), inputs(true)));
  const Json plan = build_catalogue(options(false, false, true), inputs(true));
  EXPECT_EQ(plan.back()["function"]["description"], load_tools_description([&](std::string_view tool) {
              return contains(plan_unlocked, tool);
            }));
  // Checks one concrete name as well, since the comparison above takes its expected names from the
  // same builder.
  EXPECT_EQ(plan.back()["function"]["description"].get<std::string>().find("CampaignPromote"), std::string::npos);
}

}  // namespace
}  // namespace vessarin::catalogue
