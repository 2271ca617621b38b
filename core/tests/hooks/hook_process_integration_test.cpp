// One hook process: environment, payload, limits, leftovers and hostile output.
#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "support/sanitizers.hpp"
#include "hook_fixture.hpp"
#include "platform/process.hpp"
#include "support/wait.hpp"

namespace vessarin::hooks::testing {
namespace {

using namespace std::chrono_literals;

class HookProcess : public HookFixture {
 protected:
  Result<HookRunOutput> run(std::string_view command, HookEvent event = HookEvent::PreToolUse,
                            std::string payload = "{}", std::string tool = "Bash") {
    return run_hook_command(command, event, tool, workspace_, payload, limits_, cancel_);
  }
  // The pid on the file's first whole line, once it is written; -1 when it
  // never is.
  int read_pid(const std::string& rel) {
    int pid = -1;
    ::vessarin::testing::wait_until([&] {
      std::string text = read_file(workspace_ / rel);
      if (!text.empty() && text.back() == '\n') pid = std::stoi(text);
      return pid != -1;
    });
    return pid;
  }
  static bool gone_soon(int pid) {
    return ::vessarin::testing::wait_until([&] { return !platform::process_alive(pid); });
  }
  HookRunLimits limits_;
  CancelFlag cancel_;
};

TEST_F(HookProcess, EnvironmentAndWorkingFolder) {
  auto out = run(R"(printf '%s|%s|%s|%s|%s' "$VESSARIN_HOOK_EVENT" "$VESSARIN_TOOL_NAME" "$VESSARIN_WORKSPACE" "$PWD" "${VESSARIN_HOOK_PROMPT-unset}")");
  ASSERT_TRUE(out.ok()) << out.error().message;
  EXPECT_EQ(out->exit_code, 0);
  const std::string ws = workspace_.string();
  EXPECT_EQ(out->stdout_text, "PreToolUse|Bash|" + ws + "|" + ws + "|unset");

  auto prompt = run(R"(printf '%s' "$VESSARIN_HOOK_PROMPT")", HookEvent::UserPromptSubmitted,
                    prompt_hook_payload("ship it", workspace_), "");
  ASSERT_TRUE(prompt.ok());
  EXPECT_EQ(prompt->stdout_text, "ship it");
}

TEST_F(HookProcess, PythonHookReadsThePayload) {
  auto out = run("python3 -c 'import json,sys; d=json.load(sys.stdin); print(d[\"tool_input\"][\"command\"]); "
                 "sys.exit(2)'",
                 HookEvent::PreToolUse, hook_payload(HookEvent::PreToolUse, "Bash", Json{{"command", "ls"}}, workspace_));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->exit_code, 2);
  EXPECT_EQ(out->stdout_text, "ls\n");
  EXPECT_EQ(hook_verdict(*out), HookVerdict(verdict::Block{"ls"}));
}

TEST_F(HookProcess, AHookThatNeverReadsItsInputIsHarmless) {
  const std::string big = prompt_hook_payload(std::string(1 << 20, 'x'), workspace_);
  // A prompt far above the system's limit for one environment variable: the
  // variable carries its first 64 KiB, the payload all of it.
  auto out = run("exit 0", HookEvent::UserPromptSubmitted, big, "");
  ASSERT_TRUE(out.ok()) << out.error().message;
  EXPECT_EQ(out->exit_code, 0);
  auto sizes = run(R"sh(printf '%s %s' "${#VESSARIN_HOOK_PROMPT}" "$(jq -r '.prompt | length')")sh",
                   HookEvent::UserPromptSubmitted, big, "");
  ASSERT_TRUE(sizes.ok()) << sizes.error().message;
  EXPECT_EQ(sizes->stdout_text, "65536 1048576");
  auto closed = run("exec 0<&-; echo closed", HookEvent::PreToolUse, big);
  ASSERT_TRUE(closed.ok());
  EXPECT_EQ(closed->exit_code, 0);
  EXPECT_EQ(closed->stdout_text, "closed\n");
}

TEST_F(HookProcess, PastItsLimitTheHookAndItsGrandchildrenAreKilled) {
  // Long enough for a slow start on a loaded machine to say its verdict.
  limits_.time_limit = 2s;
  limits_.kill_grace = 200ms;
  // Only the limit can end a hook that sleeps an hour: no exit code says it did.
  auto out = run(R"(sleep 3600 & echo $! > grandchild.pid; echo '{"decision":"block","reason":"said before"}'; sleep 3600)");
  ASSERT_TRUE(out.ok()) << out.error().message;
  EXPECT_FALSE(out->exit_code);
  const int grandchild = read_pid("grandchild.pid");
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(gone_soon(grandchild));
  // What it said before the limit still counts.
  EXPECT_EQ(hook_verdict(*out), HookVerdict(verdict::Block{"said before"}));
  EXPECT_EQ(hook_verdict(HookRunOutput{"", std::nullopt, ""}),
            HookVerdict(verdict::Warning{"PreToolUse hook did not exit cleanly (timed out)"}));
}

TEST_F(HookProcess, AGrandchildHoldingStdoutOpenDoesNotHang) {
  // The grandchild and the limit outlast the test's time-out, so the run
  // returns only if the hook's own exit ends the read.
  limits_.time_limit = 3600s;
  auto out = run(R"(sleep 3600 & echo $! > holder.pid; echo done)");
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->exit_code, 0);
  EXPECT_EQ(out->stdout_text, "done\n");
  const int holder = read_pid("holder.pid");
  ASSERT_GT(holder, 0);
  EXPECT_TRUE(gone_soon(holder));
}

TEST_F(HookProcess, ASetsidGrandchildThatLetGoOfThePipesIsKilledWhenTheHookExits) {
  limits_.time_limit = 60s;
  auto out = run(R"(setsid sleep 60 > /dev/null 2>&1 < /dev/null & echo $! > escaped.pid; echo done)");
  ASSERT_TRUE(out.ok()) << out.error().message;
  EXPECT_EQ(out->exit_code, 0);
  EXPECT_EQ(out->stdout_text, "done\n");
  const int escaped = read_pid("escaped.pid");
  ASSERT_GT(escaped, 0);
  EXPECT_TRUE(gone_soon(escaped));
}

TEST_F(HookProcess, ASetsidGrandchildIsKilledWithAHookThatIsEnded) {
  // The hook is ended only once it has started its escaping grandchild (on a
  // loaded machine a short limit could end it before), by the stop flag that
  // shares the limit's way of ending the whole tree.
  limits_.time_limit = 60s;
  limits_.kill_grace = 200ms;
  int escaped = -1;
  std::thread stopper([this, &escaped] {
    escaped = read_pid("escaped.pid");
    cancel_.cancel();
  });
  auto out = run(R"(setsid sleep 60 > /dev/null 2>&1 < /dev/null & echo $! > escaped.pid; sleep 60)");
  stopper.join();
  ASSERT_TRUE(out.ok()) << out.error().message;
  EXPECT_FALSE(out->exit_code);
  ASSERT_GT(escaped, 0);
  EXPECT_TRUE(gone_soon(escaped));
}

TEST_F(HookProcess, AStoppedRunKillsItsHook) {
  limits_.time_limit = 60s;
  limits_.kill_grace = 200ms;
  // The stop comes once the hook runs; only it can end an hour's sleep.
  std::thread stopper([this] {
    if (::vessarin::testing::wait_for_file(workspace_ / "started")) cancel_.cancel();
  });
  auto out = run("touch started; sleep 3600");
  stopper.join();
  ASSERT_TRUE(out.ok());
  EXPECT_FALSE(out->exit_code);
}

TEST_F(HookProcess, FiveHundredMegabytesOfOutputAreCappedWithoutGrowingMemory) {
  // Reading 500 MB is slow in an instrumented build on a busy machine; the
  // cap is what is tested here, not the limit.
  limits_.time_limit = 600s;
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  auto out = run("head -c 500000000 /dev/zero | tr '\\0' 'a'; echo tail >&2; exit 2");
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->exit_code, 2);
  EXPECT_EQ(out->stdout_text.size(), limits_.max_output_bytes);
  EXPECT_EQ(out->stderr_text, "tail\n");
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  if (!vessarin::testing::kAddressSanitizer) {
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 100 * 1024) << "peak resident set grew by KiB";
  }
  EXPECT_EQ(hook_verdict(*out), HookVerdict(verdict::Block{"tail"}));
}

TEST_F(HookProcess, OutputThatIsNotUtf8IsReadLossily) {
  auto out = run(R"(printf 'bad \377\376 bytes' >&2; exit 2)");
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(hook_verdict(*out), HookVerdict(verdict::Block{"bad \xEF\xBF\xBD\xEF\xBF\xBD bytes"}));
}

TEST_F(HookProcess, ALaunchFailureIsAnErrorText) {
  auto out = run_hook_command("true", HookEvent::SessionStart, "", base_ / "no-such-folder", "{}", limits_, cancel_);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().message.rfind("hook failed to launch: ", 0), 0u) << out.error().message;
}

TEST_F(HookProcess, ShellSyntaxInTheCommandIsTheOperatorsOwn) {
  // The command is the operator's own shell line; the payload (which carries
  // model text) only ever arrives on standard input, never on the command line.
  const std::string payload = hook_payload(HookEvent::PreToolUse, "Bash", Json{{"command", "$(touch pwned)"}}, workspace_);
  auto out = run("jq -r .args.command", HookEvent::PreToolUse, payload);
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(out->stdout_text, "$(touch pwned)\n");
  EXPECT_FALSE(stdfs::exists(workspace_ / "pwned"));
}

}  // namespace
}  // namespace vessarin::hooks::testing
