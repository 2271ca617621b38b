/*
 * Runs real shell commands through bash_tool in a temporary workspace and compares the reply text,
 * mostly word for word. Each test gets its own workspace and job table from the fixture, builds a
 * run context for one sandbox mode and hands both to the tool. Refused commands must leave no
 * trace, which the tests check through files in the workspace or the size of the job table.
 * Background jobs stay in that table after the call returns, and the kill tool finds them there by
 * number.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "jobs/job_tools.hpp"
#include "sandbox/sandbox_test_support.hpp"
#include "shell/command_allowlist.hpp"
#include "shell/command_risk.hpp"
#include "support/wait.hpp"
#include "tools/base/redaction.hpp"
#include "tools/bash/bash_tool.hpp"
#include "tools/bash/shell_tools.hpp"

namespace vessarin::tools::bash {
namespace {

using namespace sandbox::testing;
using namespace std::chrono_literals;

// GoogleTest builds a new fixture for each test, so job numbers start again at 1, which the
// expected texts rely on.
class BashToolTest : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so the job table goes first, while the place its jobs
  // ran in still exists.
  SandboxPlace place;
  jobs::JobTable table;

  // Workspace and project root are the same folder here. The session id "chat-1" comes back later
  // as the owner of a background job.
  RunContext context(agent::SandboxMode mode) {
    RunContext ctx;
    ctx.workspace_root = place.ws();
    ctx.project_root = place.ws();
    ctx.session_id = "chat-1";
    ctx.sandbox_mode = mode;
    return ctx;
  }

  // Serves tests that need nothing but a mode. Tests that cancel the run, turn on approval or set
  // a call id build their own context and call bash_tool directly.
  ToolOutput bash(const Json& args, agent::SandboxMode mode = agent::SandboxMode::Off) {
    return bash_tool(args, context(mode), table, place.sandbox().wrapper());
  }
};

TEST_F(BashToolTest, EchoHiInEveryMode) {
  for (auto mode : {agent::SandboxMode::Off, agent::SandboxMode::Advisory, agent::SandboxMode::Os}) {
    auto r = bash({{"command", "echo hi"}}, mode);
    EXPECT_TRUE(r.ok) << r.text;
    // The same text is expected in all three modes, so the sandbox may add nothing of its own. The
    // output "hi\n" keeps its newline, and a further one sets off the exit line.
    EXPECT_EQ(r.text, "$ echo hi\nstdout:\nhi\n\nexit 0") << agent::sandbox_mode_name(mode);
  }
}

TEST_F(BashToolTest, SandboxedCommandCannotReadTheOperatorsKey) {
  auto r = bash({{"command", "cat ~/.ssh/id_ed25519"}}, agent::SandboxMode::Os);
  // A command that ran and failed still counts as ok; its exit code is only reported in the text.
  // False is kept for calls the tool refuses.
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.text.find(kKeyText), std::string::npos);
  // The key must look absent, not merely unreadable: the expected error is a missing file, not a
  // denied permission.
  EXPECT_TRUE(r.text.ends_with("No such file or directory\n\nexit 1")) << r.text;
}

TEST_F(BashToolTest, NetworkCommandRefusedWhileTheSandboxIsOn) {
  const std::string refusal =
      "Bash refused: the sandbox is on and this command reaches the network. Network egress is blocked in the "
      "sandbox \u2014 work offline, or the operator can turn the sandbox off (Settings \u2192 Agents) for steps that "
      "need the network.";
  // Advisory refuses just as Os does, so the refusal comes from reading the command and does not
  // depend on the OS sandbox.
  for (auto mode : {agent::SandboxMode::Advisory, agent::SandboxMode::Os}) {
    auto r = bash({{"command", "curl x"}}, mode);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, refusal);
  }
  // The second half needs no network. That its file is missing shows the whole line was refused
  // before a shell started, not just the curl part.
  auto nothing_ran = bash({{"command", "curl x; touch ran"}}, agent::SandboxMode::Advisory);
  EXPECT_FALSE(nothing_ran.ok);
  EXPECT_FALSE(std::filesystem::exists(place.ws() / "ran"));

  // Asking curl for its version contacts no host, so this passes on a machine without a network.
  auto off = bash({{"command", "curl --version >/dev/null && echo present"}}, agent::SandboxMode::Off);
  EXPECT_TRUE(off.ok);
  EXPECT_EQ(off.text.find("refused"), std::string::npos) << off.text;
}

TEST_F(BashToolTest, MissingCommand) {
  // An absent key, an empty string, a number and arguments that are not an object all get the same
  // answer, and none of them throws.
  for (const Json& args : {Json::object(), Json{{"command", ""}}, Json{{"command", 5}}, Json::array(), Json("echo")}) {
    auto r = bash(args);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.text, "Bash: missing command") << args.dump();
  }
  // The command is not trimmed before the check, so three blanks count as a command. They run, do
  // nothing, and are echoed after "$ ", which makes four spaces in the expected text.
  auto blanks = bash({{"command", "   "}});
  EXPECT_TRUE(blanks.ok);
  EXPECT_EQ(blanks.text, "$    \n(no stdout)\nexit 0");
}

TEST_F(BashToolTest, StatusLines) {
  // An empty stdout is written as "(no stdout)", while the stderr part appears only when there is
  // something in it.
  EXPECT_EQ(bash({{"command", "echo oops >&2"}}).text, "$ echo oops >&2\n(no stdout)\nstderr:\noops\n\nexit 0");
  auto failed = bash({{"command", "echo half; exit 3"}});
  EXPECT_TRUE(failed.ok);
  EXPECT_EQ(failed.text, "$ echo half; exit 3\nstdout:\nhalf\n\nexit 3");
  // A timeout of 50 is raised to a floor of one second, so the text says 1000ms and not 50ms.
  auto killed = bash({{"command", "sleep 20"}, {"timeout", 50}});
  EXPECT_TRUE(killed.ok);
  EXPECT_EQ(killed.text, "$ sleep 20\n(no stdout)\n[killed after 1000ms]");
}

TEST_F(BashToolTest, OperatorStopIsReported) {
  RunContext ctx = context(agent::SandboxMode::Off);
  // Stops once the command runs; only the stop can end its hour's sleep.
  std::thread stopper([&] {
    ::vessarin::testing::wait_for_file(place.ws() / "started");
    // Waiting for the file first keeps the stop from landing before the command has begun, which
    // would test a different path.
    ctx.cancel.cancel();
  });
  auto r = bash_tool({{"command", "touch started; sleep 3600"}}, ctx, table, place.sandbox().wrapper());
  // The thread must be joined before it is destroyed, or std::thread ends the process. It also
  // uses ctx by reference, so ctx has to outlive it.
  stopper.join();
  EXPECT_EQ(r.text, "$ touch started; sleep 3600\n(no stdout)\n[killed: the operator stopped the run.]");
}

TEST_F(BashToolTest, CatastrophicCommandRefusedEvenWhenAllowListed) {
  // The allow-list entry would approve an ordinary rm, so a refusal below shows that the
  // catastrophic check is not overruled by the list.
  ASSERT_TRUE(shell::save_command_allowlist(place.ws(), {"rm"}));
  const std::string command = "rm -rf /";
  const auto reason = shell::catastrophic_reason(command);
  // Keep this an ASSERT ahead of the call. The sandbox is off here, so a command that the check
  // did not catch would really run. It also makes *reason valid below.
  ASSERT_TRUE(reason);
  auto r = bash({{"command", command}});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text, "Bash refused: this command is blocked as catastrophic (" + *reason +
                        "). If this was intentional and scoped, do it in smaller, explicit steps.");
}

TEST_F(BashToolTest, RiskyCommandWithoutAnOperatorNeedsTheAllowList) {
  std::filesystem::create_directories(place.ws() / "build");
  RunContext ctx = context(agent::SandboxMode::Off);
  // Approval asks an operator about risky commands. This context has none to ask, so only the
  // allow-list can let the command through.
  ctx.command_approval = true;
  const std::string command = "rm -r build";
  // The refusal text quotes this risk label, so a changed label fails here first, with a clearer
  // message.
  ASSERT_EQ(shell::classify_command_risk(command), std::optional<std::string>("deletes files"));
  auto refused = bash_tool({{"command", command}}, ctx, table, place.sandbox().wrapper());
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.text,
            "Bash refused: command approval is on, this command deletes files, and there is no operator here to "
            "approve it. Work around it, or ask the lead/operator to allowlist the command.");
  EXPECT_TRUE(std::filesystem::exists(place.ws() / "build"));

  // The entry is the bare program name, and it covers the command with its arguments: "rm"
  // approves "rm -r build".
  ASSERT_TRUE(shell::save_command_allowlist(place.ws(), {"rm"}));
  auto ran = bash_tool({{"command", command}}, ctx, table, place.sandbox().wrapper());
  EXPECT_TRUE(ran.ok) << ran.text;
  EXPECT_FALSE(std::filesystem::exists(place.ws() / "build"));

  // An allow-list inside the workspace approves nothing.
  ASSERT_TRUE(shell::save_command_allowlist(place.ws(), {}));
  // The empty list saved above removes the earlier "rm" entry. Without that the command would
  // still be approved, and the hand-written file would prove nothing.
  write_text(place.ws() / ".vessarin" / "agent" / "command-allowlist.json", "[\"rm\"]");
  std::filesystem::create_directories(place.ws() / "build");
  EXPECT_FALSE(bash_tool({{"command", command}}, ctx, table, place.sandbox().wrapper()).ok);
}

TEST_F(BashToolTest, BackgroundInTheOsSandboxIsRefusedFirst) {
  // The readiness URL is bad as well, so the expected text also fixes the order: the sandbox
  // refusal comes before the URL is looked at.
  auto r = bash({{"command", "sleep 1"}, {"run_in_background", true}, {"readiness_url", "not a url"}},
                agent::SandboxMode::Os);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.text,
            "Bash: background commands aren't supported inside the OS sandbox yet \u2014 run it in the foreground, or "
            "the operator can relax the sandbox.");
  EXPECT_EQ(table.size(), 0u);
}

TEST_F(BashToolTest, OnlyTheJsonTrueStartsABackgroundJob) {
  // The string "true" is not the JSON value true, so this runs in the foreground and returns the
  // full output and exit code.
  auto fg = bash({{"command", "echo fg"}, {"run_in_background", "true"}});
  EXPECT_EQ(fg.text, "$ echo fg\nstdout:\nfg\n\nexit 0");
  // A readiness URL of blanks counts as none, so the job is reported as started without waiting
  // for a server. It gets number 1, as the foreground run above took none.
  auto bg = bash({{"command", "sleep 5"}, {"run_in_background", true}, {"readiness_url", "   "}});
  EXPECT_TRUE(bg.text.starts_with("[background job 1 started] $ sleep 5\n")) << bg.text;
}

TEST_F(BashToolTest, BadReadinessUrlsAreRefusedAndNothingStarts) {
  const std::string hint =
      " For a desktop app, put its literal executable path in command, set run_in_background:true, and omit "
      "readiness_url.";
  struct Case {
    std::string url;
    std::string text;  // exact, or a prefix when it ends with "…"
  };
  const std::vector<Case> cases = {
      {"/usr/local/bin/my-app", "Bash: readiness_url must be a loopback http(s) URL for a dev server: …"},
      {"ftp://127.0.0.1/file", "Bash: readiness_url must use a loopback http or https URL." + hint},
      {"http://admin:pw@127.0.0.1:3000/", "Bash: readiness_url cannot contain credentials or a fragment."},
      {"http://127.0.0.1:3000/#app", "Bash: readiness_url cannot contain credentials or a fragment."},
      {"http://0.0.0.0:3000/", "Bash: readiness_url must resolve only to loopback addresses."},
      {"http://[::]:3000/", "Bash: readiness_url must resolve only to loopback addresses."},
      {"http://nonexistent-host.invalid:3000/", "Bash: couldn't resolve readiness_url host: …"},
  };
  for (const auto& c : cases) {
    auto r = bash({{"command", "sleep 5"}, {"run_in_background", true}, {"readiness_url", c.url}});
    EXPECT_FALSE(r.ok) << c.url;
    // The ellipsis is one character but three bytes in UTF-8, so cutting three bytes leaves the
    // prefix to compare. It is used where the end of the message is not fixed here.
    if (c.text.ends_with("…"))
      EXPECT_TRUE(r.text.starts_with(c.text.substr(0, c.text.size() - 3))) << c.url << " -> " << r.text;
    else
      EXPECT_EQ(r.text, c.text) << c.url;
  }
  // A check made after the start would leave a job behind; the empty table shows the URLs are
  // judged first.
  EXPECT_EQ(table.size(), 0u);
}

TEST_F(BashToolTest, DevServerBecomesReadyThenIsKilled) {
  const int port = free_loopback_port();
  // With exec the shell turns into the Python process, so the process the job started is the
  // server itself and no shell stands between it and the kill.
  const std::string command = "exec /usr/bin/python3 -m http.server " + std::to_string(port) + " --bind 127.0.0.1";
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
  RunContext ctx = context(agent::SandboxMode::Off);
  // The id of the running tool call is put into the context before the call; the job must carry
  // it, as checked below.
  ctx.running_call->put("call-7");
  auto r = bash_tool({{"command", command},
                      {"run_in_background", true},
                      {"readiness_url", url},
                      {"readiness_timeout_seconds", 60}},
                     ctx, table, place.sandbox().wrapper());
  ASSERT_TRUE(r.ok) << r.text;
  // The seconds until ready vary from run to run, so the text is compared in two halves around
  // that number.
  EXPECT_TRUE(r.text.starts_with("[background job 1 READY after ")) << r.text;
  EXPECT_TRUE(r.text.ends_with("s] $ " + command + "\n" + url +
                               " responded successfully. The service is still running for your next tools (for "
                               "example Playwright); do NOT wait for it to exit. Stop it after testing with BashKill "
                               "{\"job_id\": 1}."))
      << r.text;
  // Read before the kill, because a killed job leaves the table and its call id and owner could no
  // longer be checked.
  const auto jobs = table.list();
  ASSERT_EQ(jobs.size(), 1u);
  EXPECT_EQ(jobs[0].tool_call_id, std::optional<std::string>("call-7"));
  EXPECT_EQ(jobs[0].owner, "chat-1");

  // The scope comes from the same context that started the job, so its owner matches.
  auto killed = jobs::bash_kill_tool({{"job_id", 1}}, jobs::scope_of(ctx), table);
  EXPECT_TRUE(killed.ok);
  EXPECT_TRUE(killed.text.starts_with("[job 1 killed] $ " + command + "\nLast output:\n")) << killed.text;
  EXPECT_EQ(table.size(), 0u);
}

TEST_F(BashToolTest, LockedExecutableHintStaysHarmless) {
  // Nothing is built. The command prints the error to stderr and exits with 101, and the cargo
  // line is only a shell comment. The hint works on the command text, so it still finds the
  // package name after -p.
  const std::string command =
      "echo 'error: failed to remove file `target/debug/app.exe`: Access is denied. (os error 5)' >&2; exit 101 "
      "# cargo build -p vessarin-app";
  auto r = bash({{"command", command}});
  EXPECT_TRUE(r.text.ends_with(
      "exit 101\nhint: this failed because a RUNNING binary holds its own .exe (a Windows file lock), NOT because of a "
      "compile error. To verify this package compiles, run `cargo check -p vessarin-app` \u2014 cargo check links "
      "nothing, so it produces no .exe and cannot be blocked. Only a real `cargo build`/`cargo run` needs the app "
      "closed first. Do NOT retry into a fresh --target-dir; that triggers a slow cold rebuild and fixes nothing."))
      << r.text;
  // An ordinary failed build gets no hint.
  EXPECT_FALSE(locked_executable_hint("cargo build", "", "error[E0425]: cannot find value `x`"));
  // The long form --package is read too, and "os error 5" is enough next to "failed to remove
  // file"; the words "Access is denied" serve as well, as the next call shows.
  auto other = locked_executable_hint("cargo build --package other", "failed to remove file a.exe", "os error 5");
  ASSERT_TRUE(other);
  EXPECT_NE(other->find("run `cargo check -p other`"), std::string::npos);
  // With no package in the command, the hint names a plain `cargo check`.
  auto plain = locked_executable_hint("cargo run", "failed to remove file a.exe", "Access is denied");
  ASSERT_TRUE(plain);
  EXPECT_NE(plain->find("run `cargo check`"), std::string::npos);
  // The same error from a command without cargo gets no hint, as the advice would not apply.
  EXPECT_FALSE(locked_executable_hint("make", "failed to remove file a.exe", "Access is denied"));
}

TEST_F(BashToolTest, OutputSecretsAreRedacted) {
  const std::string token = "ghp_" + std::string(36, 'a');
  auto r = bash({{"command", "echo " + token}});
  // The token stands in the echoed command line as well as in stdout, so redaction has to cover
  // the whole reply and not only the output.
  EXPECT_EQ(r.text, redact_secrets("$ echo " + token + "\nstdout:\n" + token + "\n\nexit 0"));
}

TEST_F(BashToolTest, RegisteredTools) {
  ToolRegistry registry;
  register_shell_tools(registry, table, place.sandbox());
  for (const char* name : {"Bash", "BashOutput", "BashKill"}) EXPECT_TRUE(registry.handler(name)) << name;
  auto bash_handler = *registry.handler("Bash");
  // Goes through the registered handler instead of bash_tool, so it also checks that registration
  // passed on the sandbox and the job table.
  EXPECT_EQ(bash_handler({{"command", "echo hi"}}, call_context_without_run(context(agent::SandboxMode::Os))).text,
            "$ echo hi\nstdout:\nhi\n\nexit 0");
  auto output = *registry.handler("BashOutput");
  // rfind with position 0 looks only at the start, so a result of 0 means the text begins with
  // this prefix. The list of live jobs after it is left open.
  EXPECT_EQ(output({{"job_id", 424242}}, call_context_without_run(context(agent::SandboxMode::Off))).text.rfind("BashOutput: no background job 424242. Live jobs: [", 0), 0u);
}

}  // namespace
}  // namespace vessarin::tools::bash
