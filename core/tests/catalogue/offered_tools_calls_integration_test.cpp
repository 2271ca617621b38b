// Each program's engine offers only tools that work: every tool of its
// catalogues (by default, after LoadTools, in plan mode, under a roster
// agent's posture) is called with arguments built from its own schema, and
// none may answer that it or its service is missing. The engine withholds a
// tool whose service it lacks (engine/capabilities.hpp); removing a service
// removes exactly its tools; the window and the driver offer the same list
// but for the tools of the services only the window holds; and a program's
// system prompt names no tool its runs are not offered.
#include <gtest/gtest.h>

#include <iterator>

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "agent/loop/run_seams.hpp"
#include "agent/model/run.hpp"
#include "agent/model/run_context.hpp"
#include "agent/vessarin/dispatch_launcher.hpp"
#include "app_control/app_request_channel.hpp"
#include "desktop/desktop_backend.hpp"
#include "editor_bridge/editor_intelligence.hpp"
#include "engine/brain_tool_state.hpp"
#include "engine/capabilities.hpp"
#include "engine/engine.hpp"
#include "engine/program_engine.hpp"
#include "prompt/system_prompt.hpp"
#include "skills/skills_library.hpp"
#include "support/fake_brain_services.hpp"
#include "support/fake_brain_tool_services.hpp"
#include "support/fake_gh.hpp"
#include "support/fake_mission_board.hpp"
#include "support/folderless_extension_host.hpp"
#include "support/serverless_mcp_client.hpp"
#include "support/temp_dir.hpp"
#include "tool_phase/delegation.hpp"
#include "tools/base/execute_tool.hpp"
#include "tools/base/tool_table.hpp"
#include "util/json.hpp"
#include "util/time.hpp"
#include "workspace/local_state.hpp"

namespace vessarin::engine {
namespace {

namespace stdfs = std::filesystem;

// Answered by the tool pass itself, never through the registry.
constexpr std::string_view kToolPassTools[] = {"Handoff", "AskUser", "Delegate"};
// Offered, but not called here: its only target is a public search page.
constexpr std::string_view kNetworkOnlyTools[] = {"WebSearch"};

template <typename List>
bool in(const List& list, std::string_view name) {
  return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

// A desktop with no screen: the desktop tools answer with its refusal.
class NoScreenDesktop final : public desktop::DesktopBackend {
 public:
  Result<desktop::ScreenRect> virtual_screen_rect() override { return refuse(); }
  Result<desktop::FocusedMonitorCapture> capture_focused_monitor() override { return refuse(); }
  Result<desktop::RgbaImage> capture_rect(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override {
    return refuse();
  }
  Result<std::optional<desktop::WindowId>> foreground_window() override { return refuse(); }
  Result<std::optional<desktop::WindowId>> find_window_by_title(std::string_view) override { return refuse(); }
  Result<desktop::ScreenRect> window_rect(desktop::WindowId) override { return refuse(); }
  Status move_window_on_top(desktop::WindowId, std::int32_t, std::int32_t) override { return refuse(); }
  Status move_cursor(std::int32_t, std::int32_t) override { return refuse(); }
  Status mouse_click(desktop::MouseButton) override { return refuse(); }
  Status send_wheel(std::int32_t) override { return refuse(); }
  Status type_text(std::string_view) override { return refuse(); }
  Status press_key_chord(std::string_view) override { return refuse(); }
  void sleep_ms(std::uint32_t) override {}

 private:
  static Error refuse() { return Error("the test desktop has no screen"); }
};

enum class Program { Driver, Window };

std::unique_ptr<Engine> program_engine(Program program) {
  ProgramEngineSetup setup;
  if (program == Program::Window) {
    setup.app_requests = std::make_shared<app_control::AppRequestChannel>([] {});
    // The window's editor bridge, over a snapshot no editor has filled.
    setup.editor_bridge = std::make_shared<editor_bridge::EditorIntelligenceBridge>(
        std::make_shared<editor_bridge::SharedEditorSnapshot>());
  }
  EngineOptions options = program_engine_options(std::move(setup));
  options.sandbox_grants_record = std::nullopt;
  options.desktop = std::make_unique<NoScreenDesktop>();
  auto created = Engine::create(std::move(options));
  EXPECT_TRUE(created) << (created ? "" : created.error().message);
  return created ? std::move(*created) : nullptr;
}

struct Form {
  std::string name;
  bool unlocked = false;
  bool plan = false;
  std::optional<agent::ToolPosture> posture;
};

std::vector<Form> program_forms() {
  return {{"default"}, {"after LoadTools", true}, {"plan mode", false, true},
          {"roster agent (read-only posture)", false, false, agent::ToolPosture::ReadOnly},
          {"roster agent (docs-only posture), unlocked", true, false, agent::ToolPosture::DocsOnly}};
}

agent::RunContext form_context(const Form& form, const stdfs::path& root) {
  agent::RunContext ctx;
  ctx.workspace_root = root;
  ctx.project_root = root;
  ctx.session_id = "ses-offered";
  ctx.plan_mode = form.plan;
  ctx.tool_posture = form.posture;
  ctx.deferred_unlocked = agent::make_shared_flag(form.unlocked);
  return ctx;
}

// The names the run's catalogue seam offers in this form, to a lead run or a
// delegated one.
std::vector<std::string> offered(Engine& engine, const Form& form, const stdfs::path& root, bool delegated = false) {
  const agent::RunContext ctx = form_context(form, root);
  agent::ToolCatalogueOptions options;
  options.deferred_unlocked = form.unlocked;
  options.plan_mode = form.plan;
  const agent::loop::TurnTools tools = engine.run_seams().catalogue.turn_tools({ctx, options, delegated});
  std::vector<std::string> names;
  for (const Json& d : tools.builtin) names.push_back(d.at("function").at("name").get<std::string>());
  return names;
}

// A value for one schema property; names whose meaning the tool checks get
// a value that fits the test's workspace.
Json value_for(std::string_view property, const Json& schema, const stdfs::path& root) {
  if (schema.contains("enum") && schema["enum"].is_array() && !schema["enum"].empty()) return schema["enum"][0];
  const std::string type = schema.contains("type") && schema["type"].is_string() ? schema["type"].get<std::string>()
                           : schema.contains("type") && schema["type"].is_array() ? schema["type"][0].get<std::string>()
                                                                                   : "string";
  if (type == "integer" || type == "number") return schema.value("minimum", 1);
  if (type == "boolean") return false;
  if (type == "array") {
    Json out = Json::array();
    if (schema.contains("items") && schema["items"].is_object()) out.push_back(value_for("", schema["items"], root));
    return out;
  }
  if (type == "object") {
    Json out = Json::object();
    if (schema.contains("properties")) {
      for (const auto& [key, sub] : schema["properties"].items()) out[key] = value_for(key, sub, root);
    }
    return out;
  }
  if (property == "url") return "http://127.0.0.1:9/offered.git";
  if (property == "dest") return (root / "clone-target").string();
  if (property == "command") return "true";
  if (property == "path" || property == "file_path" || property == "file") return "notes.txt";
  if (property == "name" || property == "slug") return "code-review";
  return "offered";
}

// Every required property of the tool's schema, and every optional one of a
// simple type, so the call reaches the tool's work rather than a missing
// argument.
Json arguments_for(const Json& definition, const stdfs::path& root) {
  Json args = Json::object();
  const Json& parameters = definition.at("function").at("parameters");
  if (!parameters.contains("properties")) return args;
  for (const auto& [key, sub] : parameters["properties"].items()) args[key] = value_for(key, sub, root);
  return args;
}

std::optional<std::string> missing_answer(const std::string& text) {
  // "not available" alone also occurs in what a tool reports of the world
  // (DescribeApp's reference); the answers of a missing service say where.
  static const std::regex missing(
      R"((not available (in this build|here)|not built|does not provide|\bno [^.\n]* is available here|Unknown (substrate )?tool|No desktop app here|unavailable in this context))",
      std::regex::icase);
  if (std::regex_search(text, missing)) return text;
  return std::nullopt;
}

// A mission the mission tools' target ("offered", the value every text
// argument gets) names, so they reach the board's work rather than its lookup.
void seed_mission(Engine& engine, const stdfs::path& root) {
  relaunch::Quest quest;
  quest.id = "offered";
  quest.name = "Offered mission";
  quest.status = relaunch::QuestStatus::Active;
  const Status saved = engine.mission_board()->upsert_quest(root, quest);
  ASSERT_TRUE(saved) << saved.error().message;
}

class OfferedToolCalls : public ::testing::TestWithParam<Program> {};

TEST_P(OfferedToolCalls, EveryOfferedToolDoesItsWorkOrRefusesForItsInput) {
  testing::FakeGh gh;  // the GitHub tools reach a local stand-in
  const auto engine = program_engine(GetParam());
  ASSERT_TRUE(engine);
  std::size_t called = 0;
  for (const Form& form : program_forms()) {
    SCOPED_TRACE(form.name);
    vessarin::testing::TempDir dir("vessarin-offered");
    const stdfs::path root = dir.path();
    workspace::prepare_local_state(root, std::nullopt);
    seed_mission(*engine, root);
    // The calls belong to a lead run, as a model's calls do.
    const auto run = std::make_shared<agent::Run>();
    run->ctx = form_context(form, root);
    const agent::RunContext& ctx = run->ctx;
    const tools::ToolCallContext call{ctx, run.get(), "call-offered"};
    agent::ToolCatalogueOptions options;
    options.deferred_unlocked = form.unlocked;
    options.plan_mode = form.plan;
    const agent::loop::TurnTools tools = engine->run_seams().catalogue.turn_tools({ctx, options, false});
    ASSERT_FALSE(tools.builtin.empty());
    for (const Json& definition : tools.builtin) {
      const std::string name = definition.at("function").at("name").get<std::string>();
      if (in(kToolPassTools, name) || in(kNetworkOnlyTools, name)) continue;
      const Json args = arguments_for(definition, root);
      const tools::ToolOutput out = tools::execute_tool(name, args, call, engine->tool_registry());
      EXPECT_FALSE(missing_answer(out.text)) << name << " is offered but answers: " << out.text;
      ++called;
    }
  }
  EXPECT_GT(called, 200u);
}

INSTANTIATE_TEST_SUITE_P(Programs, OfferedToolCalls, ::testing::Values(Program::Driver, Program::Window),
                         [](const auto& info) { return info.param == Program::Driver ? "Driver" : "Window"; });

// Each mission tool the programs offer does its work on their board: a
// mission is scanned, claimed, planned, checkpointed, found by meaning,
// released, blocked, reclaimed and completed behind its registered gate,
// and a second one is aborted.
TEST(ProgramEngines, EveryOfferedMissionToolWorksOnTheProgramsBoard) {
  const auto engine = program_engine(Program::Driver);
  ASSERT_TRUE(engine);
  vessarin::testing::TempDir dir("vessarin-offered-missions");
  const stdfs::path root = dir.path();
  workspace::prepare_local_state(root, std::nullopt);
  for (const auto& [id, name] : {std::pair{"qst_tools", "Rotate the signing keys"},
                                 std::pair{"qst_stale", "Retire the fax gateway"}}) {
    relaunch::Quest quest;
    quest.id = id;
    quest.name = name;
    ASSERT_TRUE(engine->mission_board()->upsert_quest(root, quest));
  }
  const auto run = std::make_shared<agent::Run>();
  run->ctx = form_context({"after LoadTools", true}, root);
  const tools::ToolCallContext call{run->ctx, run.get(), "call-missions"};
  std::set<std::string> used;
  const auto use = [&](const std::string& tool, const Json& args, std::string_view starts) {
    used.insert(tool);
    const tools::ToolOutput out = tools::execute_tool(tool, args, call, engine->tool_registry());
    EXPECT_TRUE(out.ok) << tool << ": " << out.text;
    EXPECT_TRUE(out.text.starts_with(starts)) << tool << ": " << out.text;
  };
  const Json target = {{"mission_id", "qst_tools"}};
  use("MissionScan", {{"prompt", "rotate the keys"}}, "## Mission board");
  // A lease of 2^63 seconds is refused; nothing is claimed.
  const tools::ToolOutput too_long = tools::execute_tool(
      "MissionClaim", {{"mission_id", "qst_tools"}, {"ttl_secs", Json(9223372036854775808ULL)}}, call,
      engine->tool_registry());
  EXPECT_EQ(too_long, tools::ToolOutput::error("Lease is too long."));
  EXPECT_FALSE(engine->mission_board()->find_mission(root, "qst_tools")->claim);
  use("MissionClaim", target, "Claimed mission qst_tools.\n\n**Mission qst_tools** \u2014 Rotate the signing keys");
  use("MissionTodos", {{"todos", Json::array({{{"text", "rotate"}, {"status", "done"}}})}},
      "To-do list updated (1 step(s)) on mission qst_tools.");
  use("MissionCheckpoint", {{"summary", "keys rotated"}}, "Checkpoint recorded on mission qst_tools.");
  use("MissionResume", {{"query", "signing keys"}}, "Matching missions");
  use("MissionRelease", {{"summary", "paused"}, {"next_action", "announce"}}, "Released the claim");
  use("MissionBlock", {{"mission_id", "qst_tools"}, {"reason", "the operator must choose a date"}},
      "Blocker recorded; mission qst_tools moved to Blocked.");
  use("MissionResume", target, "Resumed mission qst_tools.\n\n## Where we are");
  const tools::ToolOutput gate = tools::execute_tool(
      "Verify", {{"mode", "register"}, {"command", "true"}, {"mission_id", "qst_tools"}}, call, engine->tool_registry());
  ASSERT_TRUE(gate.ok) << gate.text;
  use("MissionComplete", {{"evidence", Json::array({"rotated"})}}, "Mission completed and verified. Mission qst_tools.");
  use("MissionAbort", {{"mission_id", "qst_stale"}, {"reason", "no fax left"}}, "");

  const std::vector<relaunch::Quest> quests = engine->mission_board()->load_quests(root).value();
  ASSERT_EQ(quests.size(), 2u);
  EXPECT_EQ(quests[0].status, relaunch::QuestStatus::Completed);
  EXPECT_EQ(quests[0].board_column(system_clock()), relaunch::BoardColumn::Done);
  EXPECT_EQ(quests[1].board_column(system_clock()), relaunch::BoardColumn::Aborted);
  EXPECT_TRUE(quests[1].archived);
  // Every mission tool the board's part offers was called.
  for (std::string_view tool : tools_waiting_for(Service::MissionWork)) EXPECT_TRUE(used.count(std::string(tool))) << tool;
}

// What only the window holds, and why the driver cannot.
struct WindowOnlyService {
  Service service;
  std::string_view reason;
  // Whether a delegated run of the window is offered its tools too (reading
  // the editor is not steering the window).
  bool delegated = false;
};
constexpr WindowOnlyService kWindowOnlyServices[] = {
    {Service::AppRequests, "the driver has no window for the window tools to steer", false},
    {Service::EditorBridge, "the driver has no editor whose diagnostics and symbols the tools read", true},
};

TEST(ProgramEngines, TheWindowAndTheDriverOfferTheSameToolsBesideTheWindowsOwn) {
  const auto driver = program_engine(Program::Driver);
  const auto window = program_engine(Program::Window);
  ASSERT_TRUE(driver && window);
  ServiceSet window_services = driver->services();
  std::set<std::string> window_tools;
  std::set<std::string> delegated_window_tools;
  for (const WindowOnlyService& only : kWindowOnlyServices) {
    SCOPED_TRACE(std::string(only.reason));
    EXPECT_FALSE(driver->services().has(only.service)) << service_name(only.service);
    window_services.add(only.service);
    for (std::string_view tool : tools_waiting_for(only.service)) {
      window_tools.emplace(tool);
      if (only.delegated) delegated_window_tools.emplace(tool);
    }
  }
  EXPECT_EQ(window->services(), window_services);
  // The driver withholds what the window withholds, and the window's own.
  std::set<std::string> driver_withheld(driver->withheld_tools().begin(), driver->withheld_tools().end());
  std::set<std::string> expected(window->withheld_tools().begin(), window->withheld_tools().end());
  expected.insert(window_tools.begin(), window_tools.end());
  EXPECT_EQ(driver_withheld, expected);
  vessarin::testing::TempDir dir("vessarin-offered");
  for (const Form& form : program_forms()) {
    SCOPED_TRACE(form.name);
    std::vector<std::string> beside_own;
    for (std::string& name : offered(*window, form, dir.path())) {
      if (window_tools.count(name) == 0) beside_own.push_back(std::move(name));
    }
    EXPECT_EQ(offered(*driver, form, dir.path()), beside_own);
    // A delegated run of the window does not steer it, but reads its editor.
    std::vector<std::string> delegated_beside_editor;
    std::size_t delegated_editor_tools = 0;
    for (std::string& name : offered(*window, form, dir.path(), true)) {
      if (delegated_window_tools.count(name) == 0) {
        delegated_beside_editor.push_back(std::move(name));
      } else {
        ++delegated_editor_tools;
      }
    }
    EXPECT_EQ(delegated_beside_editor, offered(*driver, form, dir.path(), true));
    EXPECT_EQ(delegated_editor_tools, delegated_window_tools.size());
  }
  // After LoadTools the window offers every one of its own.
  const std::vector<std::string> unlocked = offered(*window, {"unlocked", true}, dir.path());
  for (const std::string& tool : window_tools) EXPECT_TRUE(in(unlocked, tool)) << tool;
  // LoadTools names them to a lead run of the window only.
  for (const bool delegated : {false, true}) {
    const auto run = std::make_shared<agent::Run>();
    run->ctx = form_context({"default"}, dir.path());
    if (delegated) run->label = "delegate:scout";
    const tools::ToolCallContext call{run->ctx, run.get(), "call-load"};
    const tools::ToolOutput load = tools::execute_tool("LoadTools", Json::object(), call, window->tool_registry());
    ASSERT_TRUE(load.ok) << load.text;
    EXPECT_EQ(load.text.find("StartTour") == std::string::npos, delegated) << load.text;
  }
}

// The programs offer the seeded skills and hold a mission board with its
// mission work, and offer neither Dispatch (no launcher yet), the tools of
// the board's parts their board does not carry, the editor's, nor the tools
// of the services still to be built.
TEST(ProgramEngines, OfferTheSkillsStoreAndWithholdWhatIsNotBuilt) {
  const auto engine = program_engine(Program::Driver);
  ASSERT_TRUE(engine);
  EXPECT_TRUE(engine->services().has(Service::SkillsStore));
  EXPECT_TRUE(engine->services().has(Service::MissionBoard));
  EXPECT_FALSE(engine->services().has(Service::DispatchLauncher));
  vessarin::testing::TempDir dir("vessarin-offered");
  const stdfs::path root = dir.path();
  workspace::prepare_local_state(root, std::nullopt);
  const std::vector<std::string> names = offered(*engine, {"default"}, root);
  EXPECT_TRUE(in(names, "SkillsList"));
  EXPECT_TRUE(in(names, "SkillRead"));
  EXPECT_FALSE(in(names, "Dispatch"));
  const std::vector<std::string> unlocked_names = offered(*engine, {"unlocked", true}, root);
  // The board carries its mission work, campaign planning, the campaign
  // tools and the team publication.
  for (Service part : {Service::MissionWork, Service::CampaignPlanning, Service::Campaigns, Service::TeamPublication}) {
    EXPECT_TRUE(engine->services().has(part)) << service_name(part);
    for (std::string_view tool : tools_waiting_for(part)) EXPECT_TRUE(in(unlocked_names, tool)) << tool;
  }
  // The driver has no editor: its diagnostics and symbols are withheld,
  // while Definition and References search for the identifier.
  EXPECT_FALSE(engine->services().has(Service::EditorBridge));
  for (std::string_view tool : tools_waiting_for(Service::EditorBridge)) {
    EXPECT_FALSE(in(unlocked_names, tool)) << tool;
  }
  EXPECT_TRUE(in(unlocked_names, "Definition"));
  EXPECT_TRUE(in(unlocked_names, "References"));
  for (const std::string& tool : engine->withheld_tools()) {
    EXPECT_FALSE(in(offered(*engine, {"unlocked", true}, root), tool)) << tool;
  }

  // LoadTools names none of the withheld tools it could otherwise unlock.
  agent::RunContext ctx = form_context({"default"}, root);
  const tools::ToolOutput unlocked = tools::execute_tool("LoadTools", Json::object(), ctx, engine->tool_registry());
  ASSERT_TRUE(unlocked.ok) << unlocked.text;
  for (const std::string& tool : engine->withheld_tools()) {
    EXPECT_EQ(unlocked.text.find(tool), std::string::npos) << tool << " in: " << unlocked.text;
  }
  EXPECT_NE(unlocked.text.find("GitHubPrCreate"), std::string::npos);

  // The eight seeded skills are listed and read.
  ctx = form_context({"default"}, root);
  const tools::ToolOutput listed = tools::execute_tool("SkillsList", Json::object(), ctx, engine->tool_registry());
  ASSERT_TRUE(listed.ok) << listed.text;
  EXPECT_EQ(std::count(listed.text.begin(), listed.text.end(), '\n') + 1, 8) << listed.text;
  const workspace::SeededSkill& first = workspace::seeded_skills().front();
  const tools::ToolOutput read =
      tools::execute_tool("SkillRead", Json{{"name", std::string(first.name)}}, ctx, engine->tool_registry());
  ASSERT_TRUE(read.ok) << read.text;
  // Its heading names it; the body follows without the front matter.
  const std::string heading = skills::first_heading(first.text).value_or("");
  EXPECT_TRUE(read.text.starts_with("# " + heading + "\n\n# " + heading + "\r\n")) << read.text;
}

// -- The capability table ----------------------------------------------------

class NamedLauncher final : public agent::vessarin::DispatchLauncher {
 public:
  Result<std::string> launch(const agent::RunContext&, std::string_view specialist, std::string_view) override {
    return std::string(specialist);
  }
};

class NoServersClient final : public vessarin::testing::ServerlessMcpClient {};

class RefusingHost final : public vessarin::testing::FolderlessExtensionHost {};

// Options holding every optional service. The members are stand-ins: the
// engine decides what to offer from what it holds, not from what it does.
EngineOptions options_with_every_service() {
  EngineOptions o = program_engine_options({});
  o.sandbox_grants_record = std::nullopt;
  o.desktop = std::make_unique<NoScreenDesktop>();
  o.mission_board = std::make_shared<relaunch::testing::FakeBoard>();
  const brain::ProgressionServices stand_in = vessarin::testing::FakeSkillStore().services();
  o.progression.stats = stand_in.stats;
  o.progression.library = stand_in.library;
  o.progression.installer = stand_in.installer;
  const brain::MaintenanceServices fake_maintenance = vessarin::testing::FakeMaintenance().services();
  o.maintenance.maintenance = fake_maintenance.maintenance;
  o.maintenance.consolidation = fake_maintenance.consolidation;
  vessarin::testing::FakeAutomationsFile(system_clock()).fill(o.maintenance);
  o.mcp_client = std::make_shared<NoServersClient>();
  o.mcp_servers = vessarin::testing::FakeMcpClient::servers(stdfs::temp_directory_path() / "vessarin-offered-home");
  o.extension_host = std::make_shared<RefusingHost>();
  o.dispatch_launcher = std::make_shared<NamedLauncher>();
  o.editor_bridge = std::make_shared<editor_bridge::EditorIntelligenceBridge>(
      std::make_shared<editor_bridge::SharedEditorSnapshot>());
  o.app_requests = std::make_shared<app_control::AppRequestChannel>([] {});
  return o;
}

// Takes away what stands for `service`.
void remove_service(EngineOptions& o, Service service) {
  switch (service) {
    case Service::MissionBoard:
      o.mission_board = nullptr;
      o.required.remove(Service::MissionBoard);
      break;
    case Service::MissionWork:
    case Service::CampaignPlanning:
    case Service::Campaigns:
    case Service::TeamPublication: {
      auto board = std::make_shared<relaunch::testing::FakeBoard>();
      board->parts.erase(service == Service::MissionWork        ? relaunch::MissionBoard::Part::MissionWork
                         : service == Service::CampaignPlanning ? relaunch::MissionBoard::Part::CampaignPlanning
                         : service == Service::Campaigns        ? relaunch::MissionBoard::Part::Campaigns
                                                                : relaunch::MissionBoard::Part::TeamPublication);
      o.mission_board = std::move(board);
      break;
    }
    case Service::SkillsStore:
      o.progression.skills = nullptr;
      o.required.remove(Service::SkillsStore);
      break;
    case Service::SkillLibrary:
      o.progression.library = nullptr;
      break;
    case Service::SkillInstaller:
      o.progression.installer = nullptr;
      break;
    case Service::BrainMaintenance:
      o.maintenance.maintenance = nullptr;
      break;
    case Service::BrainConsolidation:
      o.maintenance.consolidation = nullptr;
      break;
    case Service::Automations:
      o.maintenance.automations = nullptr;
      break;
    case Service::McpServerList:
      o.mcp_servers = nullptr;
      break;
    case Service::McpClient:
      o.mcp_client = nullptr;
      o.make_mcp_client = nullptr;  // the programs' client over the engine's connections
      break;
    case Service::ExtensionHost:
      o.extension_host = nullptr;
      break;
    case Service::DispatchLauncher:
      o.dispatch_launcher = nullptr;
      break;
    case Service::EditorBridge:
      o.editor_bridge = nullptr;
      break;
    case Service::AppRequests:
      o.app_requests = nullptr;
      break;
  }
}

std::set<std::string> unlocked_catalogue(std::unique_ptr<Engine> engine) {
  vessarin::testing::TempDir dir("vessarin-offered");
  const std::vector<std::string> names = offered(*engine, {"unlocked", true}, dir.path());
  return {names.begin(), names.end()};
}

TEST(ServiceTable, AnEngineWithEveryServiceWithholdsNothing) {
  auto created = Engine::create(options_with_every_service());
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_EQ((*created)->services(), ServiceSet::all());
  EXPECT_TRUE((*created)->withheld_tools().empty());
  const std::set<std::string> full = unlocked_catalogue(std::move(*created));
  for (const ToolNeed& need : kToolServices) EXPECT_TRUE(full.count(std::string(need.tool))) << need.tool;
}

TEST(ServiceTable, RemovingAServiceRemovesExactlyItsTools) {
  auto full_engine = Engine::create(options_with_every_service());
  ASSERT_TRUE(full_engine) << full_engine.error().message;
  const std::set<std::string> full = unlocked_catalogue(std::move(*full_engine));
  for (std::size_t i = 0; i < kServiceCount; ++i) {
    const auto service = static_cast<Service>(i);
    SCOPED_TRACE(std::string(service_name(service)));
    EngineOptions options = options_with_every_service();
    remove_service(options, service);
    auto created = Engine::create(std::move(options));
    ASSERT_TRUE(created) << created.error().message;
    // A service that needs the removed one goes with it (kServiceNeeds).
    const ServiceSet left = usable_services(ServiceSet::all().remove(service));
    EXPECT_EQ((*created)->services(), left);
    const std::set<std::string> without = unlocked_catalogue(std::move(*created));
    std::set<std::string> gone;
    std::set_difference(full.begin(), full.end(), without.begin(), without.end(), std::inserter(gone, gone.end()));
    std::set<std::string> expected;
    for (std::size_t j = 0; j < kServiceCount; ++j) {
      if (left.has(static_cast<Service>(j))) continue;
      for (std::string_view tool : tools_waiting_for(static_cast<Service>(j))) expected.emplace(tool);
    }
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(gone, expected);
    EXPECT_TRUE(std::includes(full.begin(), full.end(), without.begin(), without.end()));
  }
}

TEST(ServiceTable, ARequiredServiceMissingAtStartIsAnError) {
  EngineOptions options = program_engine_options({});
  options.sandbox_grants_record = std::nullopt;
  ASSERT_TRUE(options.required.has(Service::MissionBoard));  // the programs cannot run without one
  options.mission_board = nullptr;
  auto created = Engine::create(std::move(options));
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message, "This program needs its mission board, and none was set up for it.");

  EngineOptions no_skills = program_engine_options({});
  no_skills.sandbox_grants_record = std::nullopt;
  no_skills.progression.skills = nullptr;
  auto refused = Engine::create(std::move(no_skills));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "This program needs its skills store, and none was set up for it.");
}

TEST(ServiceTable, EveryToolWaitsForOneServiceAndEveryServiceHasTools) {
  std::set<std::string_view> seen;
  for (const ToolNeed& need : kToolServices) EXPECT_TRUE(seen.insert(need.tool).second) << need.tool;
  // The board's own tools are those of its parts.
  EXPECT_TRUE(tools_waiting_for(Service::MissionBoard).empty());
  for (std::size_t i = 0; i < kServiceCount; ++i) {
    const auto service = static_cast<Service>(i);
    if (service == Service::MissionBoard) continue;
    EXPECT_FALSE(tools_waiting_for(service).empty()) << service_name(service);
  }
}

// -- The system prompt -------------------------------------------------------

// The requests whose prompts differ in the sections they hold.
std::vector<prompt::SystemPromptRequest> prompt_requests(const stdfs::path& root) {
  prompt::SystemPromptRequest plain;
  plain.workspace_root = root;
  plain.prompt = "tidy the build";
  plain.session_id = "ses-offered";
  prompt::SystemPromptRequest every = plain;
  every.memory_review = true;
  every.team_mode = true;
  every.ci_auto_fix = true;
  every.full_access = true;
  every.agent_handles_campaigns = true;
  every.agent_publishes_team_memory = true;
  prompt::SystemPromptRequest operator_owned = every;
  operator_owned.agent_handles_campaigns = false;
  operator_owned.agent_publishes_team_memory = false;
  return {plain, every, operator_owned};
}

bool names_word(const std::string& text, const std::string& word) {
  return std::regex_search(text, std::regex("(^|[^A-Za-z0-9_])" + word + "([^A-Za-z0-9_]|$)"));
}

// Whatever a program withholds, its system prompt (even with a claimed
// mission and every optional section asked for) names only tools its run
// can be offered: those of its catalogue once LoadTools unlocked the rest.
// The one exception is a restart hand-off's heading, which says that
// RestartVessarin ran and is not to be called again; it is not asked for.
TEST_P(OfferedToolCalls, TheSystemPromptNamesOnlyOfferedTools) {
  auto every = Engine::create(options_with_every_service());
  ASSERT_TRUE(every) << every.error().message;
  std::set<std::string> known = unlocked_catalogue(std::move(*every));
  for (std::string_view tool : kToolPassTools) known.emplace(tool);

  const auto engine = program_engine(GetParam());
  ASSERT_TRUE(engine);
  ASSERT_FALSE(engine->withheld_tools().empty());
  vessarin::testing::TempDir dir("vessarin-offered-prompt");
  const stdfs::path root = dir.path();
  workspace::prepare_local_state(root, std::nullopt);
  relaunch::Quest claimed;
  claimed.id = "claimed";
  claimed.name = "Claimed mission";
  claimed.status = relaunch::QuestStatus::Active;
  claimed.claim = relaunch::MissionClaim{"ses-offered", "", "", "2020-01-01T00:00:00.000Z", "2999-01-01T00:00:00.000Z"};
  ASSERT_TRUE(engine->mission_board()->upsert_quest(root, claimed));
  const std::vector<std::string> names = offered(*engine, {"unlocked", true}, root);
  const std::set<std::string> offered_names(names.begin(), names.end());

  for (const prompt::SystemPromptRequest& request : prompt_requests(root)) {
    const prompt::SystemPrompt built = prompt::build_system_prompt(system_prompt_services(*engine), request);
    ASSERT_NE(built.text.find("## Vessarin memory requirement"), std::string::npos);
    std::size_t named = 0;
    for (const std::string& tool : known) {
      if (!names_word(built.text, tool)) continue;
      ++named;
      EXPECT_TRUE(offered_names.count(tool)) << tool << " is named in the prompt but not offered";
    }
    EXPECT_GT(named, 10U);
  }
}

// The tools of the table that `text` names as a word of its own, as written
// or in capitals ("DISPATCH").
std::vector<std::string> table_tools_named_in(std::string_view text) {
  const auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  const auto names = [&](std::string_view word) {
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
      const std::size_t end = at + word.size();
      if ((at == 0 || !word_char(text[at - 1])) && (end == text.size() || !word_char(text[end]))) return true;
    }
    return false;
  };
  std::vector<std::string> out;
  for (const tools::ToolDescriptor& tool : tools::tool_table()) {
    std::string capitals(tool.name);
    std::transform(capitals.begin(), capitals.end(), capitals.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    if (names(tool.name) || names(capitals)) out.emplace_back(tool.name);
  }
  return out;
}

// The built-in catalogue of one turn in this form.
Json turn_catalogue(Engine& engine, const Form& form, const stdfs::path& root, bool delegated) {
  agent::ToolCatalogueOptions options;
  options.deferred_unlocked = form.unlocked;
  options.plan_mode = form.plan;
  return engine.run_seams().catalogue.turn_tools({form_context(form, root), options, delegated}).builtin;
}

// A model calls what it is told of. For each program, in a lead run and in a
// delegated one, every tool of the table that an offered tool's description
// (before and after LoadTools, LoadTools' own included) or the run's system
// prompt names, as written or in capitals, is one the run is offered then or
// once unlocked. (A restart hand-off's heading, which says RestartVessarin
// ran and is not to be called again, is the one documented exception; it is
// not asked for here.)
TEST_P(OfferedToolCalls, EveryToolNamedToTheModelIsOffered) {
  const auto engine = program_engine(GetParam());
  ASSERT_TRUE(engine);
  vessarin::testing::TempDir dir("vessarin-offered-named");
  const stdfs::path root = dir.path();
  workspace::prepare_local_state(root, std::nullopt);
  relaunch::Quest claimed;
  claimed.id = "claimed";
  claimed.name = "Claimed mission";
  claimed.status = relaunch::QuestStatus::Active;
  claimed.claim = relaunch::MissionClaim{"ses-offered", "", "", "2020-01-01T00:00:00.000Z", "2999-01-01T00:00:00.000Z"};
  ASSERT_TRUE(engine->mission_board()->upsert_quest(root, claimed));

  for (const bool delegated : {false, true}) {
    SCOPED_TRACE(delegated ? "delegated run" : "lead run");
    std::set<std::string> offered_names;
    std::vector<std::pair<std::string, std::string>> texts;  // where, text
    for (const Form& form : {Form{"default"}, Form{"after LoadTools", true}}) {
      for (const Json& d : turn_catalogue(*engine, form, root, delegated)) {
        const std::string name = d.at("function").at("name").get<std::string>();
        offered_names.insert(name);
        texts.emplace_back(name + "'s description (" + form.name + ")", d.at("function").at("description"));
      }
    }
    if (delegated) {
      for (const auto posture : {std::optional<agent::ToolPosture>(), std::optional(agent::ToolPosture::ReadOnly),
                                 std::optional(agent::ToolPosture::ReadWeb)}) {
        texts.emplace_back("the delegated prompt",
                           tool_phase::delegate_system_prompt("Scout", "Scout", "research", posture));
      }
    } else {
      for (const prompt::SystemPromptRequest& request : prompt_requests(root)) {
        texts.emplace_back("the system prompt",
                           prompt::build_system_prompt(system_prompt_services(*engine), request).text);
      }
    }
    ASSERT_TRUE(offered_names.count("Read"));
    for (const auto& [where, text] : texts) {
      for (const std::string& tool : table_tools_named_in(text)) {
        EXPECT_TRUE(offered_names.count(tool)) << tool << " is named in " << where << " but not offered";
      }
    }
  }
}

}  // namespace
}  // namespace vessarin::engine
