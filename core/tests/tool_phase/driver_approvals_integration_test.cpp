// The headless driver as a real process: scripted model replies carry tool
// calls, the real Bash tool runs them with /bin/sh, the driver asks the
// operator before risky commands and the test answers on standard input.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

#include "platform/process.hpp"
#include "skills/skill_statistics.hpp"
#include "util/time.hpp"
#include "support.hpp"
#include "support/chat_stream.hpp"
#include "support/script_server.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"

namespace vessarin::tool_phase {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;
using vessarin::testing::ScriptedResponse;
using vessarin::testing::ScriptServer;
using vessarin::testing::sse_response;

// One reply each: a tool call (served once) or a text.
ScriptedResponse tool_call_reply(const std::string& id, const std::string& name, const Json& args) {
  ScriptedResponse r = sse_response(vessarin::testing::cc_tool_call_reply(id, name, args));
  // The scripted call is used up after one request, so the driver's next request moves on to the
  // reply added after it.
  r.times = 1;
  return r;
}
ScriptedResponse text_reply(const std::string& text) { return sse_response(vessarin::testing::cc_reply(text)); }

// Wraps one driver process for a test. The output callbacks fill two buffers under mu_, and the
// reading methods look at them under the same lock, so a test can poll while the process is still
// writing. The callbacks capture this, so the object must stay where it was built; the mutex
// member already rules out copying and moving.
class Driver {
 public:
  // Starts the process straight away. A failed spawn does not throw: child_ stays null, which
  // started() reports, and answer() and wait() need a non-null child.
  Driver(const TempDir& dir, const std::string& base_url, const std::string& prompt,
         const std::vector<std::string>& extra_args = {}) {
    platform::ChildProcess::Options options;
    options.argv = {(vessarin::testing::bin_dir() / "vessarin-agent").string(),
                    "run",
                    "--workspace",
                    (dir.path() / "ws").string(),
                    "--provider",
                    "custom",
                    "--base-url",
                    base_url + "/v1",
                    "--model",
                    "test-model",
                    "--sandbox",
                    "off",
                    "--command-approval",
                    "on"};
    // Extra flags go in before the prompt, which stays the last argument.
    options.argv.insert(options.argv.end(), extra_args.begin(), extra_args.end());
    options.argv.push_back(prompt);
    // The operator's per-user allow-list lives in this test's own folder.
    options.env.set["XDG_CONFIG_HOME"] = (dir.path() / "config").string();
    // Per-user data also stays in the test's folder, where snapshot() can read it back.
    options.env.set["XDG_DATA_HOME"] = (dir.path() / "data").string();
    // Bytes are stored as they arrive, since a chunk may end in the middle of a line; events()
    // does the splitting.
    options.on_stdout = [this](std::string_view bytes) {
      std::lock_guard lock(mu_);
      out_.append(bytes);
    };
    options.on_stderr = [this](std::string_view bytes) {
      std::lock_guard lock(mu_);
      err_.append(bytes);
    };
    auto child = platform::ChildProcess::spawn(std::move(options));
    if (child) child_ = std::move(*child);
  }
  bool started() const { return child_ != nullptr; }
  // Sends one JSON object on one line: answer("Deny") writes {"answer":"Deny"} and a newline. A
  // newline inside the text would be escaped by dump(), so it could not split the message.
  void answer(const std::string& text) { (void)child_->write_stdin(Json{{"answer", text}}.dump() + "\n"); }
  bool wait(std::chrono::milliseconds timeout) { return child_->wait(timeout); }
  // Parses the whole output again on each call and returns the matching events in the order they
  // were printed, counted from the start of the run.
  std::vector<Json> events(const std::string& type) const {
    std::lock_guard lock(mu_);
    std::vector<Json> out;
    std::stringstream ss(out_);
    std::string line;
    while (std::getline(ss, line)) {
      // Parsing without exceptions turns a half-written last line or plain text into a discarded
      // value. The is_object check then skips it, and a later call picks the line up once it is
      // complete.
      Json e = Json::parse(line, nullptr, false);
      if (e.is_object() && e.value("type", "") == type) out.push_back(e);
    }
    return out;
  }
  // Waits for at least count events since the start, not for new ones: the second question of a
  // run is awaited with 2, even after the first was answered.
  bool wait_for(const std::string& type, std::size_t count, std::chrono::milliseconds timeout) const {
    return ::vessarin::testing::wait_until([&] { return events(type).size() >= count; }, timeout);
  }
  std::string err() const {
    std::lock_guard lock(mu_);
    return err_;
  }

 private:
  mutable std::mutex mu_;
  std::string out_, err_;
  // Declared last so that it is destroyed first, while the mutex and the buffers its output
  // callbacks use still exist.
  std::unique_ptr<platform::ChildProcess> child_;
};

// Gives each test a fresh workspace and a scripted model server. Both are fixture members, so they
// outlive a Driver declared in a test body.
class DriverApprovals : public ::testing::Test {
 protected:
  // Both folders exist before the run, so a later check that one is gone or still there shows
  // whether its rm command was carried out.
  void SetUp() override {
    std::filesystem::create_directories(ws() / "build");
    std::ofstream(ws() / "build" / "out.o") << "x";
    std::filesystem::create_directories(ws() / "dist");
  }
  std::filesystem::path ws() const { return dir.path() / "ws"; }
  // Returns an empty string when the file does not exist, which is how the tests check that no
  // approval was remembered.
  std::string allowlist_text() const {
    std::ifstream in(dir.path() / "config" / "vessarin" / "command-allowlist.json");
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The request bodies the model received after each tool phase.
  std::string all_requests() const {
    std::string out;
    // Bodies are raw JSON text, so a quote inside a tool result appears here as a backslash and a
    // quote. The list covers all drivers that used this server.
    for (const auto& r : server.requests()) out += r.body + "\n";
    return out;
  }

  TempDir dir;
  ScriptServer server;
};

TEST_F(DriverApprovals, AlwaysAllowRecordsTheEntryAndLaterCommandsRunUnasked) {
  server.add(tool_call_reply("call_1", "Bash", {{"command", "rm -rf build"}}));
  server.add(tool_call_reply("call_2", "Bash", {{"command", "rm -rf dist"}}));
  server.add(text_reply("cleaned"));
  Driver run(dir, server.base_url(), "clean the build");
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait_for("AskUser", 1, 60s)) << run.err();
  // Copied into a value because events() returns a temporary vector that is gone after this
  // statement.
  const Json ask = run.events("AskUser").at(0)["data"];
  EXPECT_EQ(ask["id"], "approve-call_1");
  EXPECT_EQ(ask["question"], "Approve this command? It deletes files.\n\n$ rm -rf build");
  EXPECT_EQ(ask["options"], Json::array({"Deny", "Allow once", "Always allow `rm` in this workspace"}));
  // The command must not have started while the question is still open.
  EXPECT_TRUE(std::filesystem::exists(ws() / "build"));
  run.answer("Always allow `rm` in this workspace");
  ASSERT_TRUE(run.wait(60s)) << run.err();
  EXPECT_FALSE(std::filesystem::exists(ws() / "build"));
  EXPECT_FALSE(std::filesystem::exists(ws() / "dist"));
  // Two rm commands but one question: the entry stored for the first also covers `rm -rf dist`.
  EXPECT_EQ(run.events("AskUser").size(), 1u);
  // The entry is the program name, not the full command line `rm -rf build`.
  EXPECT_NE(allowlist_text().find("\"rm\""), std::string::npos) << allowlist_text();
  EXPECT_EQ(run.events("End").back()["data"]["stop_reason"], "EndTurn");
}

TEST_F(DriverApprovals, DenyKeepsTheFilesAndTellsTheModel) {
  server.add(tool_call_reply("call_1", "Bash", {{"command", "rm -rf build"}}));
  server.add(text_reply("ok, leaving it"));
  Driver run(dir, server.base_url(), "clean the build");
  ASSERT_TRUE(run.wait_for("AskUser", 1, 60s)) << run.err();
  run.answer("Deny");
  ASSERT_TRUE(run.wait(60s)) << run.err();
  EXPECT_TRUE(std::filesystem::exists(ws() / "build" / "out.o"));
  // The refusal reaches the model as the tool's result, so it shows up in the request that fetches
  // the closing text.
  EXPECT_NE(all_requests().find("[denied] The operator declined this command (it deletes files):"), std::string::npos);
  EXPECT_TRUE(allowlist_text().empty());
  const auto done = run.events("ToolDone");
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0]["data"]["ok"], false);
}

TEST_F(DriverApprovals, AllowOnceRunsWithoutRemembering) {
  server.add(tool_call_reply("call_1", "Bash", {{"command", "rm -rf build && echo removed-it"}}));
  server.add(tool_call_reply("call_2", "Bash", {{"command", "rm -rf dist"}}));
  server.add(text_reply("done"));
  Driver run(dir, server.base_url(), "clean");
  ASSERT_TRUE(run.wait_for("AskUser", 1, 60s)) << run.err();
  run.answer("Allow once");
  // The second question comes from call_2, which the model sends only after receiving the result
  // of call_1. Once it is seen, the first command has finished and its output is among the
  // requests, so the next two checks cannot run too early.
  ASSERT_TRUE(run.wait_for("AskUser", 2, 60s)) << run.err();
  EXPECT_FALSE(std::filesystem::exists(ws() / "build"));
  EXPECT_NE(all_requests().find("removed-it"), std::string::npos);
  run.answer("allow once");  // not the label: refused
  ASSERT_TRUE(run.wait(60s)) << run.err();
  // The lower-case answer differs from the offered label "Allow once", so the second command is
  // not run.
  EXPECT_TRUE(std::filesystem::exists(ws() / "dist"));
  EXPECT_TRUE(allowlist_text().empty());
}

// Here the model calls the AskUser tool itself. Its question uses the same event type and answer
// format as an approval.
TEST_F(DriverApprovals, AskUserGetsTheOperatorsAnswer) {
  server.add(tool_call_reply("call_1", "AskUser", {{"question", "Which colour?"}, {"options", {"Red", "Blue"}}}));
  server.add(text_reply("blue it is"));
  Driver run(dir, server.base_url(), "paint it");
  ASSERT_TRUE(run.wait_for("AskUser", 1, 60s)) << run.err();
  // The call names no recommended option, and the event then carries index 0, which is "Red".
  EXPECT_EQ(run.events("AskUser").at(0)["data"]["recommended"], 0);
  run.answer("Blue");
  ASSERT_TRUE(run.wait(60s)) << run.err();
  EXPECT_NE(all_requests().find("The operator answered: Blue"), std::string::npos);
  EXPECT_EQ(run.events("AskResolved").size(), 1u);
}

// The four calls that change what later runs do: each asks "Deny" / "Allow
// once" through the driver, and a denied one leaves the MCP list, the
// automations file, the skills folder and the extensions folders as they were.
class DriverLastingChanges : public DriverApprovals {
 protected:
  void SetUp() override {
    // The base set-up comes first, as it creates the workspace folder the files below go into.
    DriverApprovals::SetUp();
    // Disabled: a list with an enabled server that is not accepted would ask
    // about itself first, at the run's set-up.
    write(ws() / ".vessarin" / "mcp.json", R"({"servers":[{"name":"docs","command":"docs-srv","enabled":false}]})");
    write(ws() / ".vessarin" / "brain" / "automations.json", R"({"automations":[]})");
    write(ws() / ".vessarin" / "skills" / "tdd" / "SKILL.md", "---\nname: tdd\n---\nTest first.");
    // The source that call_3 installs from. It lies outside .vessarin, so it is not part of the
    // snapshot.
    write(ws() / "tools" / "ext" / "extension.json", R"({"name":"ext"})");
    // Every run's briefing brings the skill statistics in line with the
    // installed skills; they are in line before this one.
    (void)skills::sync_skill_stats(ws(), system_clock(), NoticeSink::standard_error());
  }
  // Creates missing parent folders and writes in binary mode, so the bytes on disk are exactly the
  // given text.
  static void write(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
  // Every file under the workspace's .vessarin folder and the per-user data
  // folder, with its bytes (the run's own records and recall's derived index
  // files aside: the prompt's briefing stamps them on every run).
  std::map<std::string, std::string> snapshot() const {
    // Keyed by full path, so comparing two maps shows a file that was added, removed or changed.
    std::map<std::string, std::string> out;
    // A root that does not exist yet sets ec and its loop is skipped, so it counts as holding no
    // files. If it appears during the run, its files show up as a difference.
    for (const auto& root : {ws() / ".vessarin", dir.path() / "data", dir.path() / "config"}) {
      std::error_code ec;
      for (auto it = std::filesystem::recursive_directory_iterator(root, ec);
           !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        const std::string name = it->path().filename().string();
        const std::string path = it->path().string();
        if (name == "brain.write.lock" || path.find("/sessions/") != std::string::npos ||
            path.find("/logs/") != std::string::npos) {
          continue;  // the run's own records
        }
        if (path.find("/.index/") != std::string::npos) continue;  // recall's derived stamps, rebuilt at will
        std::ifstream in(it->path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        out[it->path().string()] = ss.str();
      }
    }
    return out;
  }
  // Queues the four calls and a closing text in the order they are served. The ids call_1 to
  // call_4 reappear in the approval ids the test expects.
  void script_the_four() {
    server.add(tool_call_reply("call_1", "SkillInstall", {{"source", "owner/repo"}}));
    server.add(tool_call_reply("call_2", "McpRemove", {{"name", "docs"}}));
    server.add(tool_call_reply("call_3", "ExtInstall", {{"source", "tools/ext"}, {"scope", "global"}}));
    server.add(tool_call_reply("call_4", "AutomationCreate",
                               {{"title", "Nightly"},
                                {"prompt", "Run the tests"},
                                {"schedule", {{"kind", "daily-at"}, {"time", "02:30"}}}}));
    server.add(text_reply("understood"));
  }
};

TEST_F(DriverLastingChanges, EachAsksAndDenyChangesNothing) {
  script_the_four();
  // Taken after the set-up and before the process starts, so a difference can only come from the
  // run.
  const auto before = snapshot();
  Driver run(dir, server.base_url(), "set things up");
  ASSERT_TRUE(run.started());
  const char* ids[] = {"approve-skill-call_1", "approve-mcp-remove-call_2", "approve-extension-call_3",
                       "approve-automation-call_4"};
  for (std::size_t i = 0; i < 4; ++i) {
    // The questions come one at a time, and each answer lets the run go on to the next call. At i
    // = 2 the test waits for three questions in total and reads the one at index 2.
    ASSERT_TRUE(run.wait_for("AskUser", i + 1, 60s)) << run.err();
    const Json ask = run.events("AskUser").at(i)["data"];
    EXPECT_EQ(ask["id"], ids[i]);
    EXPECT_EQ(ask["options"], Json::array({"Deny", "Allow once"}));
    run.answer("Deny");
  }
  ASSERT_TRUE(run.wait(60s)) << run.err();
  EXPECT_NE(run.events("AskUser").at(3)["data"]["question"].get<std::string>().find(
                "Title: Nightly\nSchedule: daily at 02:30 UTC\nPrompt: Run the tests"),
            std::string::npos);
  // Compared after the process has ended, when it can no longer write.
  EXPECT_EQ(snapshot(), before);
  const auto done = run.events("ToolDone");
  ASSERT_EQ(done.size(), 4u);
  for (const Json& d : done) EXPECT_EQ(d["data"]["ok"], false);
  const std::string requests = all_requests();
  // The automation title is matched with backslashes before its quotes because the request body is
  // JSON text.
  for (const char* what : {"installing the skill from `owner/repo`", "removing the MCP server `docs`",
                           "installing the extension from `tools/ext`", "creating the automation \\\"Nightly\\\""}) {
    EXPECT_NE(requests.find(std::string("[denied] The operator did not approve ") + what), std::string::npos)
        << what;
  }
}

TEST_F(DriverLastingChanges, AllowOnceRunsTheToolAndFullAccessAsksNothing) {
  server.add(tool_call_reply("call_1", "McpRemove", {{"name", "docs"}}));
  ScriptedResponse done = text_reply("done");
  // The second driver uses the same server, so this text must be used up by the first run for the
  // second to begin with the four calls.
  done.times = 1;
  server.add(done);
  {
    Driver run(dir, server.base_url(), "remove docs");
    ASSERT_TRUE(run.wait_for("AskUser", 1, 60s)) << run.err();
    run.answer("Allow once");
    ASSERT_TRUE(run.wait(60s)) << run.err();
    // The tool ran: the server is gone from the list and its answer went to the model.
    EXPECT_NE(all_requests().find("Removed MCP server 'docs' from .vessarin/mcp.json."), std::string::npos);
    std::ostringstream saved;
    saved << std::ifstream(ws() / ".vessarin" / "mcp.json", std::ios::binary).rdbuf();
    // An exact match, including the two-space indent and the absence of a final newline.
    EXPECT_EQ(saved.str(), "{\n  \"servers\": []\n}");
  }
  script_the_four();
  Driver bypass(dir, server.base_url(), "set things up", {"--permission-mode", "Bypass"});
  ASSERT_TRUE(bypass.wait(60s)) << bypass.err();
  EXPECT_TRUE(bypass.events("AskUser").empty());
  // Counts finished calls without looking at their outcome: docs was already removed by the first
  // run, so this McpRemove finds a different list.
  EXPECT_EQ(bypass.events("ToolDone").size(), 4u);
  // The requests of both runs are searched, as they share the server.
  EXPECT_EQ(all_requests().find("[denied]"), std::string::npos);
}

}  // namespace
}  // namespace vessarin::tool_phase
