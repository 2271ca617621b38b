// `vessarin-agent route` agrees with the library on a fixture roster: the
// driver's lines equal assignment_json of route_prompt_to_agent, and both
// equal golden/route_lines.jsonl. After a deliberate change to the router,
// rewrite the golden file with
//   VESSARIN_UPDATE_GOLDEN=1 <build>/bin/core_mission_board_integration_tests --gtest_filter='RouteDriver.*'
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

#include "mission_board/agent_router.hpp"
#include "mission_board/route_json.hpp"
#include "support/driver_command.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"

namespace vessarin::mission_board {
namespace {

namespace stdfs = std::filesystem;

using RouteRun = vessarin::testing::DriverCommandOutput;

// The arguments are taken by value, so the subcommand can be put in front without changing the
// caller's list.
RouteRun run_route(const stdfs::path& config, std::vector<std::string> args) {
  args.insert(args.begin(), "route");
  return vessarin::testing::run_driver_command(config, args);
}

// The path leads into the source folder, so a rewrite changes the same file that later runs
// compare against.
stdfs::path route_golden_file() {
  return vessarin::testing::source_dir() / "core/tests/mission_board/golden/route_lines.jsonl";
}

// A roster of every class with fixed ids, expertise and loadouts.
constexpr const char* kFixtureRoster = R"({"schemaVersion": 1, "agents": [
  {"id": "agt_lead", "displayName": "Lead", "class": "engineer", "color": "#111111", "sigil": "L",
   "expertise": "team lead, routes work, coding and planning", "loadout": ["start-feature"], "runs": 3},
  {"id": "agt_arch", "displayName": "Ada", "class": "architect", "color": "#222222", "sigil": "A",
   "expertise": "system design, architecture and tradeoffs", "loadout": []},
  {"id": "agt_docs", "displayName": "Quill", "class": "scribe", "color": "#333333", "sigil": "Q",
   "expertise": "documentation, changelogs and release notes", "loadout": ["generate-report"]},
  {"id": "agt_review", "displayName": "Argus", "class": "auditor", "color": "#444444", "sigil": "R",
   "expertise": "code review, security analysis and regressions", "loadout": ["review-pr"]},
  {"id": "agt_scout", "displayName": "Pathfinder", "class": "scout", "color": "#555555", "sigil": "S",
   "expertise": "", "loadout": []}
]})";

// The order of the prompts is the order of the lines in the golden file: adding, moving or
// changing one calls for a rewrite of that file. The blank prompt and the greeting cover routing
// with little or nothing to match.
const std::vector<std::string> kPrompts = {
    "fix the login bug and commit it",
    "write the changelog and release notes",
    "review this diff for security regressions",
    "design the architecture of the sync service",
    "explore how the parser works",
    "   ",
    "hello",
};

TEST(RouteDriver, LinesAgreeWithTheLibraryAndTheGoldenFile) {
  vessarin::testing::TempDir dir("vessarin-route-driver");
  const stdfs::path ws = dir.path() / "ws";
  const stdfs::path config = dir.path() / "config";
  vessarin::testing::write_text(ws / ".vessarin/brain/agents.json", kFixtureRoster);
  const stdfs::path empty = dir.path() / "empty";
  // This folder exists without a roster, which the driver reports as null with exit code 0. A
  // folder that does not exist is an error instead.
  stdfs::create_directories(empty);

  agent::roster::RosterServices services;
  services.notices = NoticeSink([](const std::string&) {});
  // The library reads acceptances from the same config folder that the driver is given. With
  // different folders the two could judge a posture override differently and disagree on the
  // agent.
  services.accepted = workspace::AcceptedFiles::in_folder(config);

  std::string actual;
  for (const std::string& prompt : kPrompts) {
    const RouteRun run = run_route(config, {"--workspace", ws.string(), prompt});
    ASSERT_EQ(run.code, 0) << run.err;
    const Json library = assignment_json(route_prompt_to_agent(ws, prompt, services));
    // Parsing without exceptions turns unreadable output into a discarded value, so the comparison
    // fails with the prompt shown instead of the test ending in a throw.
    EXPECT_EQ(Json::parse(run.out, nullptr, false), library) << prompt;
    // The raw output is collected, not the parsed value, so the golden comparison also notices
    // changes in key order, spacing or line ends that equal JSON values would hide.
    actual += run.out;
  }
  const RouteRun none = run_route(config, {"--workspace", empty.string(), "fix it"});
  ASSERT_EQ(none.code, 0) << none.err;
  EXPECT_EQ(none.out, "null\n");
  actual += none.out;

  // A variable that is set but empty counts as not set, so the golden file is rewritten only on a
  // real value.
  if (const char* update = std::getenv("VESSARIN_UPDATE_GOLDEN"); update != nullptr && *update != '\0') {
    stdfs::create_directories(route_golden_file().parent_path());
    // The temporary stream is closed at the end of the statement, so the bytes are written before
    // the skip. Binary mode keeps the line ends as the driver printed them.
    std::ofstream(route_golden_file(), std::ios::binary) << actual;
    // The skip leaves the test here, so a run that rewrites the file is not reported as a passed
    // comparison with its own output.
    GTEST_SKIP() << "rewrote " << route_golden_file();
  }
  EXPECT_EQ(actual, vessarin::testing::read_text(route_golden_file()));
}

TEST(RouteDriver, BadCommandLinesAndMissingFolders) {
  vessarin::testing::TempDir dir("vessarin-route-driver");
  const stdfs::path config = dir.path() / "config";
  // Exit code 2 stands for a command line that cannot be used: in turn no workspace, no prompt,
  // two prompts and an unknown option.
  EXPECT_EQ(run_route(config, {"fix it"}).code, 2);
  EXPECT_EQ(run_route(config, {"--workspace", dir.path().string()}).code, 2);
  EXPECT_EQ(run_route(config, {"--workspace", dir.path().string(), "a", "b"}).code, 2);
  EXPECT_EQ(run_route(config, {"--bogus", "--workspace", dir.path().string(), "a"}).code, 2);
  // This command line is well formed but names a folder that was never made. That gives code 1 and
  // a message, so callers can tell a wrong call from a wrong path.
  const RouteRun missing = run_route(config, {"--workspace", (dir.path() / "nope").string(), "a"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("is not a folder"), std::string::npos);
}

}  // namespace
}  // namespace vessarin::mission_board
