// Extensions through the headless driver: ExtCreate and ExtInstall write
// real folders, and a project extension's tools reach the model, run
// through Bash when called, and in plan mode only the MCP one is offered.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "driver_process.hpp"
#include "loop_test_support.hpp"

namespace vessarin::agent::loop::test {
namespace {

using namespace std::chrono_literals;
namespace stdfs = std::filesystem;

// Queue the model's tool calls with tool_call() first, then call run(), which adds the closing
// reply and starts the driver. Replies are served in the order they were added.
struct ExtensionRun {
  RunSetup s;
  vessarin::testing::TempDir user;
  std::vector<std::string> args(const std::string& mode) const {
    return {"--workspace", s.workspace.path().string(), "--provider", "custom", "--base-url",
            s.server.base_url() + "/v1", "--model", "test-model", "--sandbox", "off", "--permission-mode", mode};
  }
  // Points the home, data and config folders at a temporary directory, so a global install lands
  // where the test can look and the real user's folders stay out of the run.
  std::map<std::string, std::string> env() const {
    return {{"XDG_DATA_HOME", (user.path() / "data").string()},
            {"XDG_CONFIG_HOME", (user.path() / "config").string()},
            {"HOME", user.path().string()}};
  }
  void tool_call(const std::string& id, const std::string& name, const nlohmann::json& arguments) {
    auto reply = testing::sse_response(cc_tool_call_reply(id, name, arguments));
    // Without this limit the same tool call would answer the next request as well.
    reply.times = 1;
    s.server.add(reply);
  }
  void run(const std::string& mode, const std::string& prompt) {
    s.server.add(testing::sse_response(cc_reply("done")));
    DriverRun driver(args(mode), prompt, env());
    // A fatal assertion in a helper returns only from the helper, not from the test that called
    // it, so the tests check the number of requests again before indexing.
    ASSERT_TRUE(driver.started());
    ASSERT_TRUE(driver.wait(60s)) << driver.stderr_text();
  }
  stdfs::path project() const { return s.workspace.path() / ".vessarin" / "extensions"; }
};

// Creates the parent folders first, since an ofstream does not make them.
void write_file(const stdfs::path& file, const std::string& text) {
  stdfs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

TEST(ExtensionDriver, CreateAndInstallWriteExtensionFolders) {
  ExtensionRun r;
  write_file(r.s.workspace.path() / "shared" / "pack" / "extension.json", R"({"id":"team.pack","name":"Pack"})");
  r.tool_call("c1", "ExtCreate", {{"slug", "ci-tools"}, {"name", "CI tools"}, {"scope", "project"}});
  // The source is relative to the workspace, and the scope is accepted despite its spaces and
  // capital letter. The installed folder is called "pack", like the source folder, and not
  // "team.pack" after the id.
  r.tool_call("c2", "ExtInstall", {{"source", "shared/pack"}, {"scope", " Global "}});
  // A slug may not end in a hyphen. The refusal does not stop the run; it returns to the model as
  // the result of this call.
  r.tool_call("c3", "ExtCreate", {{"slug", "x-"}, {"scope", "project"}});
  r.run("Bypass", "make extensions");
  EXPECT_TRUE(stdfs::is_regular_file(r.project() / "ci-tools" / "extension.json"));
  std::ifstream in(r.project() / "ci-tools" / "extension.json");
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // The id is "dev.local." followed by the slug.
  EXPECT_NE(text.find("\"id\": \"dev.local.ci-tools\""), std::string::npos) << text;
  EXPECT_TRUE(stdfs::is_regular_file(r.user.path() / "data" / "vessarin" / "extensions" / "pack" / "extension.json"));
  const auto requests = r.s.server.requests();
  // Three tool calls and the closing reply make four requests, and the last one carries the
  // results of all the calls.
  ASSERT_GE(requests.size(), 4u);
  EXPECT_NE(requests.back().body.find("slug must be lowercase letters, digits, and hyphens"), std::string::npos);
}

TEST(ExtensionDriver, ProjectToolsRunThroughBashAndPlanModeKeepsOnlyMcp) {
  ExtensionRun r;
  // Tool names are built from the extension id and the tool name with dots, spaces and hyphens
  // turned into underscores. "run tests" and "run-tests" therefore both become
  // ext__dev_local_ci__run_tests, and the first one listed wins.
  write_file(r.project() / "ci" / "extension.json", R"({"id":"dev.local.ci","name":"CI","tools":[
    {"name":"run tests","description":"Runs the tests","action":{"type":"run-command","command":"echo ext-tool-ran"}},
    {"name":"run-tests","description":"A twin","action":{"type":"run-command","command":"echo twin"}},
    {"name":"issues","description":"Lists issues","action":{"type":"invoke-mcp","server":"gh","tool":"list_issues"}}]})");
  r.tool_call("c1", "ext__dev_local_ci__run_tests", nlohmann::json::object());
  r.run("Bypass", "run the tests");
  auto requests = r.s.server.requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_NE(requests[0].body.find("\"ext__dev_local_ci__run_tests\""), std::string::npos);
  EXPECT_NE(requests[0].body.find("Runs the tests (project extension `dev.local.ci`)"), std::string::npos);
  EXPECT_NE(requests[0].body.find("\"ext__dev_local_ci__issues\""), std::string::npos);
  // The twin's description must be absent, which shows it was left out and not offered under
  // another name.
  EXPECT_EQ(requests[0].body.find("A twin"), std::string::npos);
  EXPECT_NE(requests[1].body.find("ext-tool-ran"), std::string::npos) << requests[1].body.substr(0, 2000);

  // A second run with its own workspace and server, so its requests cannot mix with those of the
  // first.
  ExtensionRun plan;
  stdfs::create_directories(plan.project());
  // A plain copy of a folder takes only the files directly inside it, which is enough for a single
  // extension.json.
  stdfs::copy(r.project() / "ci", plan.project() / "ci");
  plan.run("Plan", "look around");
  requests = plan.s.server.requests();
  ASSERT_GE(requests.size(), 1u);
  // The run-command tool is withheld in plan mode, while the invoke-mcp tool from the same
  // extension is still offered.
  EXPECT_EQ(requests[0].body.find("\"ext__dev_local_ci__run_tests\""), std::string::npos);
  EXPECT_NE(requests[0].body.find("\"ext__dev_local_ci__issues\""), std::string::npos);
}

}  // namespace
}  // namespace vessarin::agent::loop::test
