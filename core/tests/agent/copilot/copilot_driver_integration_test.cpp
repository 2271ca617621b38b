// `vessarin-agent run --provider copilot`: the run start task hands the run
// to the Copilot route, here served by the scripted fake CLI.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/process.hpp"

#include "support/driver_command.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "util/json.hpp"

namespace vessarin {
namespace {

namespace vt = vessarin::testing;

// Points VESSARIN_COPILOT_CLI at a wrapper that starts the fake with a scenario.
struct FakeCli {
  // Declared first because the paths below are built from it, and members are initialised in the
  // order of declaration.
  vt::TempDir dir{"copilot-driver"};
  std::filesystem::path scenario = dir.path() / "scenario.json";
  std::filesystem::path workspace = dir.path() / "ws";

  explicit FakeCli(const Json& script) {
    std::filesystem::create_directories(workspace);
    vt::write_text(scenario, script.dump());
    const auto wrapper = dir.path() / "copilot";
    // exec replaces the shell with node, so the process that was started is the fake itself and
    // its input and output are connected directly. "$@" passes on the arguments after the scenario
    // path.
    vt::write_text(wrapper, "#!/bin/sh\nexec node '" +
                                (vt::source_dir() / "core/tests/support/fake_copilot/fake_copilot_cli.js").string() +
                                "' '" + scenario.string() + "' \"$@\"\n");
    // Includes the execute bit, without which the wrapper could not be started.
    std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
    ::setenv("VESSARIN_COPILOT_CLI", wrapper.c_str(), 1);
  }
  // The variable is shared by the whole process, so only one FakeCli should exist at a time.
  ~FakeCli() { ::unsetenv("VESSARIN_COPILOT_CLI"); }

  // Reads back the permission answers that the fake wrote to its log, one JSON entry per
  // newline-terminated line. Other entries are skipped and the order is kept, so replies()[0]
  // answers the first permission step. Call it after the run has ended.
  std::vector<Json> replies() {
    std::vector<Json> out;
    const std::string text = vt::read_text(dir.path() / "scenario.json.log");
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      const Json entry = Json::parse(text.substr(start, end - start));
      if (entry.contains("permissionReply")) out.push_back(entry["permissionReply"]["result"]);
      start = end + 1;
    }
    return out;
  }
};

Json event_step(std::string type, Json data) {
  return Json{{"event", {{"type", std::move(type)}, {"data", std::move(data)}}}};
}

TEST(CopilotDriver, APlanModeRunThroughTheRunStartTask) {
  REQUIRE_PEER("node");
  // One write and one read request: in Plan mode the first is to be refused and the second
  // approved. The text and usage events then give the run something to finish with.
  FakeCli cli(Json{{"steps",
                    {Json{{"permission", {{"kind", "write"}, {"fileName", "a.txt"}}}},
                     Json{{"permission", {{"kind", "read"}, {"path", "a.txt"}}}},
                     event_step("assistant.message_delta", {{"deltaContent", "Done"}}),
                     event_step("assistant.usage", {{"inputTokens", 3}, {"outputTokens", 1}})}}});
  const auto out = vt::run_driver_command(cli.dir.path() / "config",
                                          {"run", "--workspace", cli.workspace.string(), "--provider", "copilot",
                                           "--model", "gpt-5.4", "--permission-mode", "Plan", "Look around"});
  EXPECT_EQ(out.code, 0) << out.out << out.err;
  EXPECT_NE(out.out.find(R"({"type":"Recalled")"), std::string::npos) << out.out;
  EXPECT_NE(out.out.find(R"({"type":"Text","data":"Done"})"), std::string::npos) << out.out;
  // The streamed text has to end up in the stored conversation as well, as an assistant message
  // without tool calls.
  EXPECT_NE(out.out.find(R"({"User":"Look around"},{"Assistant":{"content":"Done","tool_calls":[]}})"),
            std::string::npos)
      << out.out;
  EXPECT_NE(out.out.find(R"({"type":"End","data":{"stop_reason":"stop"}})"), std::string::npos) << out.out;
  const auto replies = cli.replies();
  // ASSERT, because the lines below index both replies.
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[0]["kind"], "denied-interactively-by-user");
  EXPECT_EQ(replies[1]["kind"], "approved");
}

TEST(CopilotDriver, TheOperatorAnswersTheCliPermissionRequestsOnStandardInput) {
  REQUIRE_PEER("node");
  FakeCli cli(Json{{"steps",
                    {Json{{"permission", {{"kind", "shell"}, {"fullCommandText", "rm -rf build"}}}},
                     Json{{"permission", {{"kind", "mcp"}, {"serverName", "srv"}}}},
                     event_step("assistant.message", {{"content", "ok"}})}}});
  // Shared between this test and the output callback, which holds its own reference.
  struct Seen {
    std::mutex mu;
    std::string out;
    std::size_t asked = 0;
  };
  auto seen = std::make_shared<Seen>();
  platform::ChildProcess* child_ptr = nullptr;
  std::mutex child_mu;
  platform::ChildProcess::Options options;
  options.argv = {(vt::bin_dir() / "vessarin-agent").string(), "run", "--workspace", cli.workspace.string(),
                  "--provider", "copilot", "--model", "gpt-5.4", "Clean up"};
  // Config and data directories inside the test's folder keep the run away from the user's real
  // settings.
  options.env.set["XDG_CONFIG_HOME"] = (cli.dir.path() / "config").string();
  options.env.set["XDG_DATA_HOME"] = (cli.dir.path() / "config/data").string();
  // Takes seen->mu first and child_mu second. The test thread does not hold both at once, so the
  // two cannot block each other.
  options.on_stdout = [seen, &child_ptr, &child_mu](std::string_view bytes) {
    std::lock_guard lock(seen->mu);
    // Output arrives in pieces that may end in the middle of a line, so it is collected and the
    // questions are counted again from the start each time.
    seen->out.append(bytes);
    // Each question gets its answer once its line is complete: "Allow once", then "Deny".
    std::size_t questions = 0;
    for (std::size_t at = seen->out.find("\"type\":\"AskUser\""); at != std::string::npos;
         at = seen->out.find("\"type\":\"AskUser\"", at + 1)) {
      // A question whose line is not finished yet is not counted; the call that brings its newline
      // picks it up.
      if (seen->out.find('\n', at) != std::string::npos) ++questions;
    }
    // A loop, because one piece can complete two questions. `asked` remembers how many have been
    // answered, so counting from the start does not answer one twice.
    while (seen->asked < questions) {
      const std::string line = seen->asked == 0 ? "{\"answer\":\"Allow once\"}\n" : "{\"answer\":\"Deny\"}\n";
      ++seen->asked;
      std::lock_guard child_lock(child_mu);
      if (child_ptr) (void)child_ptr->write_stdin(line);
    }
  };
  options.on_stderr = [](std::string_view) {};
  std::unique_ptr<platform::ChildProcess> child;
  {
    // Held over both the spawn and the assignment. Output that arrives early then waits in the
    // callback until child_ptr is set; otherwise it would find null and drop an answer it had
    // already counted.
    std::lock_guard child_lock(child_mu);
    auto spawned = platform::ChildProcess::spawn(std::move(options));
    ASSERT_TRUE(spawned);
    child = std::move(spawned).value();
    child_ptr = child.get();
  }
  EXPECT_TRUE(child->wait(std::chrono::seconds(60)));
  EXPECT_EQ(child->exit_code(), 0);
  {
    std::lock_guard child_lock(child_mu);
    // Cleared under the lock, so that a late callback does not write to a child that has ended.
    child_ptr = nullptr;
  }
  std::lock_guard lock(seen->mu);
  EXPECT_EQ(seen->asked, 2u) << seen->out;
  EXPECT_NE(seen->out.find(R"({"type":"End","data":{"stop_reason":"stop"}})"), std::string::npos) << seen->out;
  const auto replies = cli.replies();
  ASSERT_EQ(replies.size(), 2u);
  // The replies follow the answers in order: "Allow once" for the shell command, "Deny" for the
  // mcp request.
  EXPECT_EQ(replies[0]["kind"], "approved");
  EXPECT_EQ(replies[1]["kind"], "denied-interactively-by-user");
}

TEST(CopilotDriver, AMissingCliEndsWithTheStartError) {
  vt::TempDir dir("copilot-driver-none");
  // The workspace does exist, so the failure comes from the CLI path and not from the folder.
  std::filesystem::create_directories(dir.path() / "ws");
  ::setenv("VESSARIN_COPILOT_CLI", (dir.path() / "no-such-copilot").c_str(), 1);
  const auto out = vt::run_driver_command(dir.path() / "config", {"run", "--workspace", (dir.path() / "ws").string(),
                                                                  "--provider", "copilot", "--model", "gpt-5.4", "Hi"});
  ::unsetenv("VESSARIN_COPILOT_CLI");
  // A failed start gives exit code 1, yet the output still closes with an End event that carries
  // its own stop reason.
  EXPECT_EQ(out.code, 1) << out.out << out.err;
  EXPECT_NE(out.out.find("Copilot SDK failed to start: no Copilot CLI is installed"), std::string::npos) << out.out;
  EXPECT_NE(out.out.find(R"({"type":"End","data":{"stop_reason":"copilot-start-error"}})"), std::string::npos)
      << out.out;
}

}  // namespace
}  // namespace vessarin
