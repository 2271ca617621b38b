// The Engine as a composition root: every service is its own per engine, the
// built-in handlers are bound to the services of the engine that registered
// them, and options that cannot be honoured stop the start.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "agent/mcp_client/mcp_connections.hpp"
#include "agent/run_start/run_start.hpp"
#include "app_control/app_request_channel.hpp"
#include "catalogue/catalogue.hpp"
#include "desktop/control_session.hpp"
#include "editor_bridge/editor_intelligence.hpp"
#include "engine/brain_tool_state.hpp"
#include "engine/engine.hpp"
#include "jobs/job_table.hpp"
#include "sandbox/bwrap_sandbox.hpp"
#include "support/fake_mission_board.hpp"
#include "tools/base/tool_labels.hpp"

namespace vessarin::engine {
namespace {

// Test engines keep no sandbox grant record in the operator's configuration.
EngineOptions quiet_options() {
  EngineOptions options;
  options.sandbox_grants_record = std::nullopt;
  return options;
}

// A failed create is recorded as a non-fatal failure and comes back as null, so a caller has to
// assert the pointer before using it. Without an argument the engine gets the quiet options.
std::unique_ptr<Engine> make_engine(EngineOptions options = quiet_options()) {
  auto created = Engine::create(std::move(options));
  EXPECT_TRUE(created) << (created ? "" : created.error().message);
  return created ? std::move(*created) : nullptr;
}

// The addresses are compared first, then one engine is changed and the other read, because two
// distinct outer objects could still share state underneath.
TEST(Engine, TwoEnginesShareNoService) {
  EngineOptions with_grant = quiet_options();
  // One of the two engines gets a folder, so the grant checks further down can tell them apart.
  with_grant.sandbox_grant_dirs = {"/srv/cache"};
  auto a = make_engine(std::move(with_grant));
  auto b = make_engine();
  // The fatal assertion leaves the test here if either engine is null, before the dereferences
  // that follow.
  ASSERT_TRUE(a && b);
  EXPECT_NE(&a->tool_registry(), &b->tool_registry());
  EXPECT_NE(&a->jobs(), &b->jobs());
  EXPECT_NE(&a->sandbox(), &b->sandbox());
  EXPECT_NE(&a->editor(), &b->editor());
  EXPECT_NE(&a->desktop_control(), &b->desktop_control());
  EXPECT_NE(&a->git_detection(), &b->git_detection());
  // A stored Git check stays with the engine that made it.
  a->git_detection().store(std::string("git version 9.9"));
  // Storing nullopt records "no Git" as the outcome. With both outcomes planted by hand, the two
  // expectations do not depend on which Git the machine has.
  b->git_detection().store(std::nullopt);
  EXPECT_EQ(git::detect_git(a->git_detection()), "git version 9.9");
  EXPECT_FALSE(git::detect_git(b->git_detection()));

  // The handler body does not run in this test. Registering the name is enough, since the lookups
  // below test for presence.
  a->tool_registry().register_handler("Probe", [](const Json&, const tools::ToolCallContext&) {
    return tools::ToolOutput::success("a");
  });
  EXPECT_TRUE(a->tool_registry().handler("Probe"));
  EXPECT_FALSE(b->tool_registry().handler("Probe"));

  // The comparison is with the whole list, so a folder arriving from anywhere besides the options
  // would fail it too.
  EXPECT_EQ(a->sandbox().grants().extra_dirs(), std::vector<std::filesystem::path>{"/srv/cache"});
  EXPECT_TRUE(b->sandbox().grants().extra_dirs().empty());

  // One noted action is enough to turn a session active, so a session shared by the two engines
  // would show up as active on b as well.
  a->desktop_control().note_action("screenshot");
  EXPECT_TRUE(a->desktop_control().active());
  EXPECT_FALSE(b->desktop_control().active());
}

TEST(Engine, EachEngineKeepsItsOwnMcpServersAndActiveWorkspace) {
  auto a = make_engine();
  auto b = make_engine();
  ASSERT_TRUE(a && b);
  EXPECT_NE(&a->mcp_connections(), &b->mcp_connections());
  // The active workspace is optional and empty until set, which is what b still reports after a
  // has been given a path.
  a->mcp_connections().active_workspace().set(std::filesystem::path("/w/a"));
  EXPECT_EQ(a->mcp_connections().active_workspace().get(), std::optional<std::filesystem::path>("/w/a"));
  EXPECT_FALSE(b->mcp_connections().active_workspace().get());
  // A run started through the engine sets the engine's own.
  EXPECT_EQ(run_start_services(*a).mcp_workspace, &a->mcp_connections().active_workspace());
}

// Neither engine can give diagnostics, but the reasons differ. The reason therefore shows which
// editor service the handler asked.
TEST(Engine, BuiltInHandlersReadTheEditorOfTheirOwnEngine) {
  auto a = make_engine();
  auto b = make_engine();
  ASSERT_TRUE(a && b);
  // The snapshot is left unfilled on purpose: a bridge that is present but has no diagnostics
  // gives a different reason from no bridge at all.
  auto snapshot = std::make_shared<editor_bridge::SharedEditorSnapshot>();
  a->editor().publish(std::make_shared<editor_bridge::EditorIntelligenceBridge>(snapshot));

  agent::RunContext ctx;
  ctx.workspace_root = "/nowhere";
  // The call goes through the engine's registry with the same context for both engines, so the
  // registry is the one thing that differs. A missing or non-string reason makes get throw, which
  // fails the test.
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
  // These names must be present, and further handlers do not fail the loop. A newly added built-in
  // tool is covered once its name is put here.
  for (const char* name : {"Read", "Write", "Edit", "Bash", "BashOutput", "BashKill", "Grep", "WebFetch", "Diagnostics",
                           "ComputerControl", "Screenshot", "OpenProject"}) {
    EXPECT_TRUE(full->tool_registry().handler(name)) << name;
  }

  EngineOptions bare = quiet_options();
  bare.register_builtin_tools = false;
  auto empty = make_engine(std::move(bare));
  ASSERT_TRUE(empty);
  // The whole name list is checked, so with the flag off no other part of engine creation may
  // register a handler either.
  EXPECT_TRUE(empty->tool_registry().handler_names().empty());
}

// Three engines are compared: one with no optional service, one with a board that takes claims,
// and one with a board that does not.
TEST(Engine, OptionalServicesAreHeldAndAbsentByDefault) {
  auto plain = make_engine();
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->tool_registry().mission_claims());
  EXPECT_FALSE(plain->tool_registry().mcp_client());
  EXPECT_FALSE(plain->tool_registry().extension_host());
  EXPECT_FALSE(plain->project_memories());

  // The tool entry asks the engine's own board for a session's claim, where
  // the board takes claims.
  EngineOptions options = quiet_options();
  // The test keeps its own reference to the board, so it can change the claim after the engine has
  // been built with it.
  auto board = std::make_shared<relaunch::testing::FakeBoard>();
  board->claimed = "m-1";
  options.mission_board = board;
  options.project_memories = [](const std::filesystem::path&) { return std::vector<files::RecallRecord>{}; };
  auto wired = make_engine(std::move(options));
  ASSERT_TRUE(wired);
  const auto claims = wired->tool_registry().mission_claims();
  ASSERT_TRUE(claims);
  EXPECT_EQ(claims->claimed_mission("/p", "chat-1"), std::optional<std::string>("m-1"));
  // Clearing the claim on the board must change the next answer. A claim copied when the engine
  // was created, or cached at the first question, would still give "m-1".
  board->claimed.reset();
  EXPECT_EQ(claims->claimed_mission("/p", "chat-1"), std::nullopt);
  EXPECT_TRUE(wired->project_memories());

  EngineOptions lookups_only = quiet_options();
  auto no_claims = std::make_shared<relaunch::testing::FakeBoard>();
  // Without the MissionWork part the board is still handed over, but the registry must expose no
  // claims object, as if no board had been given.
  no_claims->parts.erase(relaunch::MissionBoard::Part::MissionWork);
  lookups_only.mission_board = no_claims;
  auto unclaimable = make_engine(std::move(lookups_only));
  ASSERT_TRUE(unclaimable);
  EXPECT_FALSE(unclaimable->tool_registry().mission_claims());
}

TEST(Engine, ARelativeGrantFolderStopsTheStart) {
  EngineOptions options = quiet_options();
  // The first folder is absolute and the second is not. One bad entry fails the whole creation
  // instead of being dropped from the list, and the message names that entry.
  options.sandbox_grant_dirs = {"/srv/ok", "cache"};
  auto created = Engine::create(std::move(options));
  // This has to be fatal, because reading the error below is valid only when creation failed.
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message, "The sandbox grant folder \"cache\" is not an absolute path.");
}

}  // namespace
}  // namespace vessarin::engine

namespace vessarin::engine {
namespace {

// The window's channel given to the engine is the one its app-control tools
// post to; an engine without one answers as a program without a window.
TEST(Engine, AppControlToolsPostToTheEnginesWindowChannel) {
  EngineOptions with_window = quiet_options();
  // Test and engine share the channel, so the test can drain what the tool posted.
  auto channel = std::make_shared<app_control::AppRequestChannel>();
  with_window.app_requests = channel;
  auto windowed = make_engine(std::move(with_window));
  auto headless = make_engine();
  ASSERT_TRUE(windowed && headless);
  EXPECT_EQ(windowed->app_requests(), channel);
  EXPECT_EQ(headless->app_requests(), nullptr);

  auto run = std::make_shared<agent::Run>();
  // Both engines get the same attended run and the same arguments. The different answers can then
  // come only from the presence of a window channel.
  run->ctx = agent::make_attended_run_context();
  const tools::ToolCallContext call{run->ctx, run.get(), "call-1"};
  const Json args = {{"panel", "files"}};
  EXPECT_TRUE(tools::execute_tool("OpenPanel", args, call, windowed->tool_registry()).ok);
  const auto posted = channel->take_all();
  // The count is asserted fatally before the first element is indexed.
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<app_control::OpenPanelRequest>(posted[0].request));

  // The panel name from the arguments appears in the sentence: "files" gives "the files panel".
  EXPECT_EQ(tools::execute_tool("OpenPanel", args, call, headless->tool_registry()).text,
            "(No desktop app here to open the files panel \u2014 headless/sub-agent context.)");
}

}  // namespace
}  // namespace vessarin::engine

namespace vessarin::engine {
namespace {

// The engine offers the brain tools whose bodies are built (none is withheld
// from the source's list), and a source given in the options replaces it.
TEST(EngineBrainTools, DefaultSourceLeavesOutTheWithheldTools) {
  EngineOptions options;
  options.sandbox_grants_record = std::nullopt;
  auto created = Engine::create(std::move(options));
  ASSERT_TRUE(created);
  const auto source = (*created)->run_wiring().brain_definitions;
  ASSERT_TRUE(source);
  // The source is a callable, and the definitions come into being when it is called, not when the
  // engine is created.
  const Json offered = source();
  EXPECT_EQ(offered, catalogue::offered_brain_tool_definitions());
  // The equality above would still hold if the catalogue function itself lost a tool. The size is
  // therefore worked out separately, as the full count less the withheld names.
  EXPECT_EQ(offered.size(), catalogue::kBrainToolCount - std::size(catalogue::kWithheldBrainTools));
  for (const Json& d : offered) EXPECT_FALSE(catalogue::is_withheld_brain_tool(d["function"]["name"].get<std::string>()));

  EngineOptions given;
  given.sandbox_grants_record = std::nullopt;
  // The single entry has no function name, which is enough because just the size is read. A result
  // of 1 shows that the given source replaces the default list and is not merged into it.
  given.brain_definitions = [] { return Json::parse(R"([{"type": "function"}])"); };
  auto other = Engine::create(std::move(given));
  ASSERT_TRUE(other);
  EXPECT_EQ((*other)->run_wiring().brain_definitions().size(), 1u);
}

TEST(EngineBrainTools, TheRegistryLabelsBrainToolCalls) {
  EngineOptions options;
  options.sandbox_grants_record = std::nullopt;
  auto created = Engine::create(std::move(options));
  ASSERT_TRUE(created);
  const auto label = (*created)->tool_registry().brain_label();
  ASSERT_TRUE(label);
  const Json args = Json::parse(R"({"title": "Ship", "missions": [{"name": "a"}]})");
  // The label joins the tool name, the title and the length of the missions array, so "Ship" with
  // one mission gives "Ship (1 missions)". The noun stays plural for a count of one.
  EXPECT_EQ(tools::tool_call_label("CampaignPlan", args, label), "CampaignPlan Ship (1 missions)");
}

TEST(Engine, APromptsBrainActivityReachesThisEnginesFeedOnly) {
  auto a = make_engine();
  auto b = make_engine();
  ASSERT_TRUE(a && b);
  EXPECT_NE(&activity_feed(*a), &activity_feed(*b));
  // The memories a prompt placed, as the system prompt and a delegated
  // run's briefing hand them over.
  const std::vector<agent::vessarin::UsedMemory> used = {
      {"mem_1", memory::MemoryOrigin::Project, {"mem_2"}},
      {"mem_2", memory::MemoryOrigin::Global, {}},
  };
  // The signals are taken from engine a, and the workspace path passed here is the key under which
  // the feed is read back below.
  agent::vessarin::record_prompt_activity(recall_signals(*a), "/work/p", "sess", used);
  auto snap = activity_feed(*a).snapshot("/work/p");
  ASSERT_TRUE(snap);
  // One prompt makes one event however many memories it placed: the two entries end up as two
  // touched items inside it.
  ASSERT_EQ(snap->event_queue.size(), 1U);
  const auto& e = snap->event_queue[0];
  EXPECT_EQ(e.event_kind, agent::vessarin::ActivityKind::PromptPlacement);
  EXPECT_EQ(e.claimed_mission, std::nullopt);  // the session claimed no mission
  ASSERT_EQ(e.touched.size(), 2U);
  EXPECT_EQ(e.touched[1].origin, agent::vessarin::kOriginGlobal);
  // Just mem_1 names another memory, so there is one pair. Its second half must carry the global
  // origin from mem_2's own entry, not the project origin of mem_1, which names it.
  ASSERT_EQ(e.touched_pairs.size(), 1U);
  EXPECT_EQ(e.touched_pairs[0].second.origin, agent::vessarin::kOriginGlobal);
  EXPECT_FALSE(activity_feed(*b).snapshot("/work/p"));
  // The signals point at the engine's own feed and maintenance objects, so they must not outlive
  // the engine.
  const auto signals = recall_signals(*a);
  EXPECT_EQ(signals.feed, &activity_feed(*a));
  EXPECT_EQ(signals.maintenance, &a->maintenance());
}

}  // namespace
}  // namespace vessarin::engine
