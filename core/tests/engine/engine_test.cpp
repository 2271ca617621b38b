// The Engine as a composition root: every service is its own per engine, the
// built-in handlers are bound to the services of the engine that registered
// them, and options that cannot be honoured stop the start.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "editor_bridge/editor_intelligence.hpp"
#include "desktop/control_session.hpp"
#include "jobs/job_table.hpp"
#include "sandbox/bwrap_sandbox.hpp"
#include "engine/engine.hpp"

namespace vessarin::engine {
namespace {

// Test engines keep no sandbox grant record in the operator's configuration.
EngineOptions quiet_options() {
  EngineOptions options;
  options.sandbox_grants_record = std::nullopt;
  return options;
}

std::unique_ptr<Engine> make_engine(EngineOptions options = quiet_options()) {
  auto created = Engine::create(std::move(options));
  EXPECT_TRUE(created) << (created ? "" : created.error().message);
  return created ? std::move(*created) : nullptr;
}

TEST(Engine, TwoEnginesShareNoService) {
  auto a = make_engine();
  auto b = make_engine();
  ASSERT_TRUE(a && b);
  EXPECT_NE(&a->tool_registry(), &b->tool_registry());
  EXPECT_NE(&a->jobs(), &b->jobs());
  EXPECT_NE(&a->sandbox(), &b->sandbox());
  EXPECT_NE(&a->editor(), &b->editor());
  EXPECT_NE(&a->desktop_control(), &b->desktop_control());

  a->tool_registry().register_handler("Probe", [](const Json&, const tools::ToolCallContext&) {
    return tools::ToolOutput::success("a");
  });
  EXPECT_TRUE(a->tool_registry().handler("Probe"));
  EXPECT_FALSE(b->tool_registry().handler("Probe"));

  a->sandbox().grants().set_extra_dirs({"/srv/cache"});
  EXPECT_EQ(a->sandbox().grants().extra_dirs(), std::vector<std::filesystem::path>{"/srv/cache"});
  EXPECT_TRUE(b->sandbox().grants().extra_dirs().empty());

  a->desktop_control().note_action("screenshot");
  EXPECT_TRUE(a->desktop_control().active());
  EXPECT_FALSE(b->desktop_control().active());
}

TEST(Engine, BuiltInHandlersReadTheEditorOfTheirOwnEngine) {
  auto a = make_engine();
  auto b = make_engine();
  ASSERT_TRUE(a && b);
  auto snapshot = std::make_shared<editor_bridge::SharedEditorSnapshot>();
  a->editor().publish(std::make_shared<editor_bridge::EditorIntelligenceBridge>(snapshot));

  agent::RunContext ctx;
  ctx.workspace_root = "/nowhere";
  auto reason = [&](Engine& engine) {
    const auto out = tools::execute_tool("Diagnostics", Json::object(), ctx, engine.tool_registry());
    return Json::parse(out.text)["reason"].get<std::string>();
  };
  EXPECT_EQ(reason(*a), "editor diagnostics are not available");
  EXPECT_EQ(reason(*b),
            "editor intelligence is unavailable in this context (the desktop editor has not provided an "
            "LSP/diagnostics snapshot)");
}

TEST(Engine, RegistersTheBuiltInToolsUnlessAskedNotTo) {
  auto full = make_engine();
  ASSERT_TRUE(full);
  for (const char* name : {"Read", "Write", "Edit", "Bash", "BashOutput", "BashKill", "Grep", "WebFetch", "Diagnostics",
                           "ComputerControl", "Screenshot", "OpenProject"}) {
    EXPECT_TRUE(full->tool_registry().handler(name)) << name;
  }

  EngineOptions bare = quiet_options();
  bare.register_builtin_tools = false;
  auto empty = make_engine(std::move(bare));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->tool_registry().handler_names().empty());
}

TEST(Engine, OptionalServicesAreHeldAndAbsentByDefault) {
  auto plain = make_engine();
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->claimed_mission_finder());
  EXPECT_FALSE(plain->tool_registry().claimed_mission_finder());
  EXPECT_FALSE(plain->project_memories());

  EngineOptions options = quiet_options();
  options.claimed_mission_finder = [](const std::filesystem::path&, std::string_view session) {
    return session == "chat-1" ? std::optional<std::string>("m-1") : std::nullopt;
  };
  options.project_memories = [](const std::filesystem::path&) { return std::vector<files::RecallRecord>{}; };
  auto wired = make_engine(std::move(options));
  ASSERT_TRUE(wired);
  auto finder = wired->tool_registry().claimed_mission_finder();
  ASSERT_TRUE(finder);
  EXPECT_EQ(finder("/p", "chat-1"), std::optional<std::string>("m-1"));
  EXPECT_TRUE(wired->project_memories());
}

TEST(Engine, ARelativeGrantFolderStopsTheStart) {
  EngineOptions options = quiet_options();
  options.sandbox_grant_dirs = {"/srv/ok", "cache"};
  auto created = Engine::create(std::move(options));
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message, "The sandbox grant folder \"cache\" is not an absolute path.");
}

}  // namespace
}  // namespace vessarin::engine
