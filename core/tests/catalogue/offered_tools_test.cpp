// Every tool a catalogue offers can be called: the registry the program fills
// at start-up holds its body, or the tool pass answers it itself. A tool whose
// body is not built yet belongs in kWithheldBuiltinTools instead, and leaves
// that list in the change that registers its body; a tool whose service the
// engine lacks is withheld by the engine (engine/capabilities.hpp). The calls
// themselves, with arguments from each schema, are made by
// offered_tools_calls_integration_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/run_context.hpp"
#include "catalogue/catalogue.hpp"
#include "catalogue/load_tools.hpp"
#include "engine/engine.hpp"
#include "engine/program_engine.hpp"
#include "tools/base/execute_tool.hpp"
#include "tools/base/tool_names.hpp"
#include "util/json.hpp"

namespace vessarin::catalogue {
namespace {

// Answered by the tool pass itself (tool_phase/tool_pass.cpp), never through
// the registry: Delegate runs its sub-runs there.
constexpr std::string_view kToolPassTools[] = {"Handoff", "AskUser", "Delegate"};

bool tool_pass_handles(std::string_view name) {
  return std::find(std::begin(kToolPassTools), std::end(kToolPassTools), name) != std::end(kToolPassTools);
}

// The registry as the program fills it at start-up: an engine's. The engine
// installs the catalogue's own tools today as well; installing them again
// only wraps the brain dispatcher once more, and keeps this test right when
// the two registrations are made separately.
std::unique_ptr<engine::Engine> engine_as_at_startup() {
  engine::EngineOptions options = engine::program_engine_options({});
  options.sandbox_grants_record = std::nullopt;  // no record in the operator's configuration
  auto created = engine::Engine::create(std::move(options));
  EXPECT_TRUE(created) << (created ? "" : created.error().message);
  if (!created) return nullptr;
  register_catalogue_tools((*created)->tool_registry(), (*created)->withheld_tools());
  return std::move(*created);
}

// Empty when a call to `name` reaches a body; otherwise why it does not.
std::string missing_body(const tools::ToolRegistry& registry, std::string_view name) {
  if (tool_pass_handles(name)) return {};
  const std::string canonical = tools::canonical_tool_name(name);
  if (tools::is_brain_tool(canonical)) {
    // Brain-set names go to the brain dispatcher; it must answer the name
    // rather than report it unknown. (The only one offered without a brain
    // source is LoadTools, whose call just unlocks this throw-away context.)
    const auto dispatcher = registry.brain_dispatcher();
    if (!dispatcher) return "no brain dispatcher is registered";
    agent::RunContext ctx;
    const auto out = dispatcher(canonical, Json::object(), tools::call_context_without_run(ctx));
    if (out.text.starts_with("Unknown tool") || out.text.starts_with("Unknown substrate tool")) {
      return "the brain dispatcher answers: " + out.text;
    }
    return {};
  }
  if (!registry.handler(canonical)) return "no handler is registered for " + canonical;
  return {};
}

struct Form {
  bool lazy;
  bool unlocked;
  bool mission;
  bool plan;
  ShellKind shell;

  std::string describe() const {
    return std::string(lazy ? "deferral on" : "deferral off") + (unlocked ? ", unlocked" : "") +
           (mission ? ", mission" : "") + (plan ? ", plan mode" : "") +
           (shell == ShellKind::PosixSh ? ", /bin/sh" : ", bash");
  }
};

std::vector<Form> every_form() {
  std::vector<Form> forms;
  for (bool lazy : {true, false}) {
    for (bool unlocked : {false, true}) {
      for (bool mission : {false, true}) {
        for (bool plan : {false, true}) {
          for (ShellKind shell : {ShellKind::Bash, ShellKind::PosixSh}) {
            forms.push_back({lazy, unlocked, mission, plan, shell});
          }
        }
      }
    }
  }
  return forms;
}

Json catalogue_of(const Form& form, engine::Engine& engine) {
  ToolCatalogueOptions options;
  options.deferred_unlocked = form.unlocked;
  options.mission_active = form.mission;
  options.plan_mode = form.plan;
  CatalogueInputs inputs;
  inputs.lazy_tools = form.lazy;
  inputs.shell = form.shell;
  // The brain tools as the engine's source gives them: offered only once a
  // brain dispatcher is registered to carry their calls out.
  inputs.brain_definitions = catalogue::brain_tool_definitions(engine.run_wiring().brain_definitions);
  inputs.withheld = engine.withheld_tools();
  return build_catalogue(options, inputs);
}

TEST(OfferedTools, EveryToolOfEveryCatalogueFormHasABody) {
  const auto engine = engine_as_at_startup();
  ASSERT_TRUE(engine);
  tools::ToolRegistry& registry = engine->tool_registry();
  std::size_t checked = 0;
  for (const Form& form : every_form()) {
    SCOPED_TRACE(form.describe());
    const Json catalogue = catalogue_of(form, *engine);
    ASSERT_FALSE(catalogue.empty());
    for (const Json& definition : catalogue) {
      const std::string name = definition.at("function").at("name").get<std::string>();
      const std::string why = missing_body(registry, name);
      EXPECT_TRUE(why.empty()) << name << " is offered but has no body: " << why;
      ++checked;
    }
  }
  EXPECT_GT(checked, 32u * 30u);
}

// Each withheld tool really lacks a body: once its body is registered (or the
// tool pass answers it), the entry must leave the list so the tool is offered.
TEST(OfferedTools, WithheldToolsLackABodyAndAreNeverOffered) {
  const auto engine = engine_as_at_startup();
  ASSERT_TRUE(engine);
  tools::ToolRegistry& registry = engine->tool_registry();
  for (std::string_view name : kWithheldBuiltinTools) {
    SCOPED_TRACE(std::string(name));
    EXPECT_FALSE(missing_body(registry, name).empty()) << "has a body now; remove it from kWithheldBuiltinTools";
    const auto all = builtin_tool_names();
    EXPECT_NE(std::find(all.begin(), all.end(), name), all.end()) << "is not a built-in tool";
  }
  for (const Form& form : every_form()) {
    SCOPED_TRACE(form.describe());
    for (const Json& definition : catalogue_of(form, *engine)) {
      EXPECT_FALSE(is_withheld_builtin_tool(definition.at("function").at("name").get<std::string>()));
    }
  }
}

// Each withheld brain tool is a brain catalogue entry without a body; the
// engine's brain source never offers one.
TEST(OfferedTools, WithheldBrainToolsLackABodyAndTheEngineOffersNone) {
  const auto engine = engine_as_at_startup();
  ASSERT_TRUE(engine);
  const Json all = brain_tool_definitions();
  for (std::string_view name : kWithheldBrainTools) {
    SCOPED_TRACE(std::string(name));
    EXPECT_FALSE(missing_body(engine->tool_registry(), name).empty())
        << "has a body now; remove it from kWithheldBrainTools";
    EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const Json& d) { return d["function"]["name"] == name; }))
        << "is not a brain tool";
  }
  for (const Json& d : catalogue::brain_tool_definitions(engine->run_wiring().brain_definitions)) {
    EXPECT_FALSE(is_withheld_brain_tool(d.at("function").at("name").get<std::string>()));
  }
}

// Without deferral or plan mode, every built-in that is not withheld is
// offered: withholding hides exactly the listed tools and those whose
// service the engine lacks (the editor's, the window's).
TEST(OfferedTools, EveryOtherBuiltinIsOfferedInTheFullCatalogue) {
  const auto engine = engine_as_at_startup();
  ASSERT_TRUE(engine);
  const Json full = catalogue_of({false, false, false, false, ShellKind::Bash}, *engine);
  std::vector<std::string> offered;
  const auto builtins = builtin_tool_names();
  for (const Json& d : full) {
    std::string name = d.at("function").at("name").get<std::string>();
    if (std::find(builtins.begin(), builtins.end(), name) != builtins.end()) offered.push_back(std::move(name));
  }
  std::vector<std::string> expected;
  const std::vector<std::string>& lacking = engine->withheld_tools();
  for (std::string_view name : builtins) {
    if (is_withheld_builtin_tool(name)) continue;
    if (std::find(lacking.begin(), lacking.end(), name) != lacking.end()) continue;
    expected.emplace_back(name);
  }
  EXPECT_FALSE(offered.empty());
  EXPECT_EQ(offered, expected);
}

}  // namespace
}  // namespace vessarin::catalogue
