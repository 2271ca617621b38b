// Every stage with real hook processes: /bin/sh and python3 hooks that read
// their payload with jq (or json) and answer by exit code or JSON.
#include "hook_fixture.hpp"

namespace vessarin::hooks::testing {
namespace {

using agent::ev::Hook;

using HookStages = HookFixture;

// Outputs are joined with a newline in file order. The named hook's text gets the "ctx: " label,
// while the unnamed one adds a bare "True". The silent third hook adds no text but still counts
// among the three that ran. The spelling "session-start" is accepted as the same event, and the
// tool name is empty because no tool is involved.
TEST_F(HookStages, SessionStartOutputBecomesTheWorkspaceContextMessage) {
  write_hooks(Json::array({
      hook("SessionStart", R"sh(printf 'event=%s via=%s tool=[%s] ws=%s' "$(jq -r .event)" "$VESSARIN_HOOK_EVENT" "$VESSARIN_TOOL_NAME" "$(basename "$VESSARIN_WORKSPACE")")sh",
           "ctx"),
      hook("session-start", "python3 -c 'import json,sys; d=json.load(sys.stdin); print(d[\"workspace\"] == \"" +
                                workspace_.string() + "\" and d[\"args\"] == {})'"),
      hook("SessionStart", "true"),  // no output: no context
  }));
  RunHooks run = trusted_run();
  auto message = session_start_stage(run, sink(), log_fn());
  ASSERT_TRUE(message);
  EXPECT_EQ(*message, "[SessionStart hook — workspace context]\nctx: event=SessionStart via=SessionStart tool=[] ws=ws\nTrue");
  EXPECT_EQ(hook_events(), (std::vector<Hook>{{"SessionStart", "ran", "Ran 3 SessionStart hook(s)."}}));
}

// Five stages run but only three events come out: the tool stages stay silent without hooks, since
// they run for every call and would flood the log. The other results are neutral, so the prompt
// passes, the tool executes, its result is unchanged and the run may stop.
TEST_F(HookStages, WithoutHooksStagesReportSkippedAndToolStagesSayNothing) {
  // No hooks file exists here, so trusted_run, which expects to load one, can't be used. Starting
  // the run must not ask the operator anything either.
  RunHooks run = begin_run_hooks(ctx_, ask_fn(), options_).run;
  EXPECT_TRUE(asked_.empty());
  EXPECT_FALSE(session_start_stage(run, sink(), log_fn()));
  PromptStageResult prompt = user_prompt_stage(run, "hello", ctx_, sink(), ask_fn(), log_fn());
  EXPECT_FALSE(prompt.end_reason);
  EXPECT_FALSE(prompt.context_message);
  PreToolStageResult pre = pre_tool_use_stage(run, "c1", "Read", Json::object(), "Read x", ctx_, sink(), ask_fn(), log_fn());
  EXPECT_TRUE(pre.execute);
  EXPECT_EQ(post_tool_use_stage(run, "Read", Json::object(), "body", sink(), log_fn()), "body");
  StopStageResult stop = stop_stage(run, sink(), log_fn());
  EXPECT_FALSE(stop.keep_going);
  EXPECT_EQ(hook_events(), (std::vector<Hook>{
                               {"SessionStart", "skipped", "No SessionStart hooks configured."},
                               {"UserPromptSubmitted", "skipped", "No UserPromptSubmitted hooks configured."},
                               {"RunFinished", "skipped", "No RunFinished hooks configured."},
                           }));
}

TEST_F(HookStages, SessionStartWarningsReportFailedAndAreLogged) {
  write_hooks(Json::array({hook("SessionStart", "echo context; exit 3", "a")}));
  options_.limits.time_limit = std::chrono::milliseconds(10'000);
  RunHooks run = trusted_run();
  // The run is loaded and trusted while its workspace is still valid; only then is the root moved,
  // so the failure comes from launching the hook and not from loading its configuration.
  run.workspace_root = base_ / "gone";  // the hook cannot start there
  auto message = session_start_stage(run, sink(), log_fn());
  EXPECT_FALSE(message);
  auto events = hook_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].status, "failed");
  // Only the start of the text is compared, because the rest is the system's own launch error.
  // rfind with position 0 is a starts-with test.
  EXPECT_EQ(events[0].detail.rfind("Ran 1 SessionStart hook(s) with 1 warning(s): a: hook failed to launch: ", 0), 0u)
      << events[0].detail;
  ASSERT_EQ(log_.size(), 1u);
  EXPECT_EQ(log_[0].rfind("hook a: hook failed to launch: ", 0), 0u);
}

// Three outcomes meet in one stage. The first hook's output becomes labelled context, and the JSON
// allow is read as a decision and adds none. The last hook exits 1, so its "plain" turns into the
// warning's text instead of context. One warning is enough to report the stage as failed, yet the
// prompt still goes ahead with the context gathered.
TEST_F(HookStages, PromptHookSeesThePromptAndAddsContext) {
  // The payload arrives once on standard input; the hook keeps it in a variable.
  write_hooks(Json::array({
      hook("UserPromptSubmitted",
           R"sh(p=$(cat); test "$(jq -r .prompt <<<"$p")" = "$VESSARIN_HOOK_PROMPT" && echo "saw: $(jq -r .user_prompt <<<"$p")")sh",
           "echo"),
      hook("UserPromptSubmitted", R"(echo '{"decision": "allow"}')"),
      hook("UserPromptSubmitted", "echo plain; exit 1", "warn"),
  }));
  RunHooks run = trusted_run();
  PromptStageResult r = user_prompt_stage(run, "fix the \"build\"", ctx_, sink(), ask_fn(), log_fn());
  EXPECT_FALSE(r.end_reason);
  ASSERT_TRUE(r.context_message);
  EXPECT_EQ(*r.context_message, "[UserPromptSubmitted hook — extra context]\necho: saw: fix the \"build\"");
  EXPECT_EQ(hook_events(),
            (std::vector<Hook>{{"UserPromptSubmitted", "failed",
                                "Ran 3 UserPromptSubmitted hook(s) with 1 warning(s): warn: PreToolUse hook exited 1 "
                                "(non-blocking): plain"}}));
}

// A block ends the list at once, which the absent later-ran file shows. The same block text
// reaches the caller as the error and the event as its detail, so both have to change together.
TEST_F(HookStages, PromptBlockEndsTheRunWithTheBlockText) {
  write_hooks(Json::array({
      hook("UserPromptSubmitted", "echo 'no secrets please' >&2; exit 2", "guard"),
      hook("UserPromptSubmitted", "touch later-ran"),
  }));
  RunHooks run = trusted_run();
  PromptStageResult r = user_prompt_stage(run, "deploy", ctx_, sink(), ask_fn(), log_fn());
  ASSERT_TRUE(r.end_reason);
  EXPECT_EQ(*r.end_reason, "prompt-blocked");
  EXPECT_EQ(*r.error, "[blocked by hook \"guard\"] no secrets please");
  EXPECT_FALSE(stdfs::exists(workspace_ / "later-ran"));
  EXPECT_EQ(hook_events(), (std::vector<Hook>{{"UserPromptSubmitted", "blocked",
                                               "A UserPromptSubmitted hook blocked this prompt: [blocked by hook "
                                               "\"guard\"] no secrets please"}}));
  EXPECT_TRUE(events_of<agent::ev::Error>().empty());  // the run's end sends it
}

TEST_F(HookStages, PromptApprovalAsksAndHonoursTheAnswer) {
  write_hooks(Json::array({hook("UserPromptSubmitted",
                                R"(echo '{"hookSpecificOutput": {"permissionDecision": "ask", "permissionDecisionReason": "prod"}}')",
                                "gate")}));
  RunHooks run = trusted_run();
  // Drops whatever was asked while the run was loading, so that the count below covers this stage
  // alone.
  asked_.clear();
  // The question quotes only the start of a long prompt: of these 300 characters, 240 appear. The
  // limit applies to what the operator is shown.
  const std::string prompt(300, 'p');
  answer_ = {true, "The operator answered: Allow prompt"};
  PromptStageResult ok = user_prompt_stage(run, prompt, ctx_, sink(), ask_fn(), log_fn());
  EXPECT_FALSE(ok.end_reason);
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_EQ(asked_[0].id, "hook-prompt-approval");
  EXPECT_EQ(asked_[0].question["question"].get<std::string>(),
            "A UserPromptSubmitted hook requires approval before this prompt is sent to the model.\n\nPrompt: " +
                std::string(240, 'p') + "\nReason: [approval required by hook \"gate\"] prod");
  EXPECT_EQ(asked_[0].question["options"], Json({"Deny", "Allow prompt"}));

  answer_ = {true, "The operator answered: Deny"};
  PromptStageResult denied = user_prompt_stage(run, "x", ctx_, sink(), ask_fn(), log_fn());
  EXPECT_EQ(denied.end_reason, "prompt-denied");
  EXPECT_EQ(*denied.error,
            "[denied] The operator declined the hook-required prompt approval: [approval required by hook \"gate\"] prod");

  // Without a channel nobody can be asked, so the prompt is refused instead of let through. The
  // error is a longer text than a declined one, which tells the two denials apart although both
  // end with "prompt-denied".
  ctx_.operator_channel.reset();
  PromptStageResult unattended = user_prompt_stage(run, "x", ctx_, sink(), ask_fn(), log_fn());
  EXPECT_EQ(unattended.end_reason, "prompt-denied");
  EXPECT_EQ(*unattended.error,
            "[denied] [approval required by hook \"gate\"] prod\n\nA UserPromptSubmitted hook requires operator "
            "approval, but no operator approval channel is available in this context. The prompt was not sent to "
            "the model.");

  // The channel is still missing at this point, so the prompt passes because of full access alone,
  // and no question is asked.
  ctx_.full_access = true;
  asked_.clear();
  EXPECT_FALSE(user_prompt_stage(run, "x", ctx_, sink(), ask_fn(), log_fn()).end_reason);
  EXPECT_TRUE(asked_.empty());
}

// The first hook reads the tool name from its payload and blocks only Bash. Its stderr becomes the
// reason given back as the tool's result, so the caller has text to return even though the tool
// never ran.
TEST_F(HookStages, PreToolUseExit2BlocksWithItsReasonAndStopsLaterHooks) {
  write_hooks(Json::array({
      hook("PreToolUse", R"sh([ "$(jq -r .tool_name)" = Bash ] && { echo nope >&2; exit 2; }; exit 0)sh", "x"),
      hook("PreToolUse", "touch second-ran"),
      hook("PostToolUse", "touch post-ran"),
  }));
  RunHooks run = trusted_run();
  const Json args = {{"command", "rm -rf /"}};
  PreToolStageResult r = pre_tool_use_stage(run, "call_1", "Bash", args, "rm -rf /", ctx_, sink(), ask_fn(), log_fn());
  EXPECT_FALSE(r.execute);
  EXPECT_EQ(r.result_text, "[blocked by hook \"x\"] nope");
  // This check has to come before the Read call below, which lets the second hook run and creates
  // the same file.
  EXPECT_FALSE(stdfs::exists(workspace_ / "second-ran"));
  EXPECT_EQ(hook_events(), (std::vector<Hook>{{"PreToolUse", "blocked",
                                               "Bash blocked before running: [blocked by hook \"x\"] nope"}}));
  EXPECT_EQ(log_, (std::vector<std::string>{"hook-block Bash :: [blocked by hook \"x\"] nope"}));

  // Another tool passes both hooks.
  PreToolStageResult ok = pre_tool_use_stage(run, "call_2", "Read", Json::object(), "Read", ctx_, sink(), ask_fn(), log_fn());
  EXPECT_TRUE(ok.execute);
  EXPECT_TRUE(stdfs::exists(workspace_ / "second-ran"));
}

// Both hooks want approval, but the operator gets a single question, carrying the first hook's
// reason. The steps below reuse the run and change only the answer or the context, so each outcome
// can be compared with the others.
TEST_F(HookStages, PreToolUseApprovalQuestionAndItsOutcomes) {
  write_hooks(Json::array({
      hook("PreToolUse", R"(echo '{"decision":"ask","reason":"first"}')", "a"),
      hook("PreToolUse", R"(echo '{"decision":"ask","reason":"second"}')", "b"),
  }));
  RunHooks run = trusted_run();
  asked_.clear();
  answer_ = {true, "The operator answered: Approve tool call"};
  PreToolStageResult r = pre_tool_use_stage(run, "c9", "Write", Json::object(), "Write notes.md", ctx_, sink(), ask_fn(), log_fn());
  EXPECT_TRUE(r.execute);
  ASSERT_EQ(asked_.size(), 1u);
  // The question's id is built from the call's id, which keeps questions for different calls
  // apart.
  EXPECT_EQ(asked_[0].id, "hook-approval-c9");
  EXPECT_EQ(asked_[0].question["question"].get<std::string>(),
            "A PreToolUse hook requires approval before this tool can run.\n\nTool: Write\nSummary: Write notes.md\n"
            "Reason: [approval required by hook \"a\"] first\n\nApproving here only lets the call continue to "
            "Vessarin's normal gates (posture, sandbox, command approval, edit review, allowlist, and secret "
            "protections still apply).");
  EXPECT_EQ(asked_[0].question["options"], Json({"Deny", "Approve tool call"}));

  answer_ = {true, "The operator answered: Deny"};
  r = pre_tool_use_stage(run, "c10", "Write", Json::object(), "", ctx_, sink(), ask_fn(), log_fn());
  EXPECT_FALSE(r.execute);
  EXPECT_EQ(r.result_text,
            "[denied] The operator declined the hook-required approval for Write: [approval required by hook \"a\"] first");

  // A false first field means that no answer was given. Its text is handed back as it stands,
  // without the "[denied]" wording used when the operator declines.
  answer_ = {false, "[cancelled] the operator stopped the run before answering."};
  r = pre_tool_use_stage(run, "c11", "Write", Json::object(), "", ctx_, sink(), ask_fn(), log_fn());
  EXPECT_FALSE(r.execute);
  EXPECT_EQ(r.result_text, "[cancelled] the operator stopped the run before answering.");

  ctx_.full_access = true;
  asked_.clear();
  r = pre_tool_use_stage(run, "c12", "Write", Json::object(), "", ctx_, sink(), ask_fn(), log_fn());
  EXPECT_TRUE(r.execute);
  EXPECT_TRUE(asked_.empty());
  // Full access skips the question and the tool runs, but the event is still reported with status
  // "blocked" and the reason. A reader of events can't take that status to mean that the call was
  // stopped.
  EXPECT_EQ(hook_events().back(),
            (Hook{"PreToolUse", "blocked", "Write requires operator approval: [approval required by hook \"a\"] first"}));
}

TEST_F(HookStages, PathLimitedHooksFireOnlyForMatchingWorkspacePaths) {
  // Each firing appends the path it was given, so fired.txt is the record of which calls reached
  // the hook.
  Json limited = hook("PreToolUse", "echo \"$(jq -r .args.file_path)\" >> fired.txt", "paths");
  // The matcher is a comma-separated list of tools, and spaces around a name don't matter. Both it
  // and the path limit have to match.
  limited["matcher"] = "Edit, Write";
  limited["paths"] = Json::array({"src"});
  write_hooks(Json::array({limited}));
  stdfs::create_directories(workspace_ / "src" / "deep");
  stdfs::create_directories(workspace_ / "srcx");
  // This link makes src/escape/passwd look like a path inside src although it leads to /etc.
  stdfs::create_symlink("/etc", workspace_ / "src" / "escape");
  RunHooks run = trusted_run();
  // Only the first path fires. srcx/b.rs shares the letters of src but not the folder, the next
  // two lie outside the workspace, and the last leaves it through the link. Comparing plain text
  // prefixes would wrongly accept srcx/b.rs and src/escape/passwd.
  for (const char* p : {"src/deep/a.rs", "srcx/b.rs", "../outside/src/c.rs", "/etc/passwd", "src/escape/passwd"}) {
    pre_tool_use_stage(run, "c", "Edit", Json{{"file_path", p}}, "", ctx_, sink(), ask_fn(), log_fn());
  }
  // The path is inside src, so the matcher alone keeps this call out.
  pre_tool_use_stage(run, "c", "Read", Json{{"file_path", "src/deep/read.rs"}}, "", ctx_, sink(), ask_fn(), log_fn());
  EXPECT_EQ(read_file(workspace_ / "fired.txt"), "src/deep/a.rs\n");
}

TEST_F(HookStages, ToolContextTakesPathsFromArguments) {
  stdfs::create_directories(workspace_ / "a");
  // Paths are gathered through nested arrays and objects. The result is sorted and free of
  // duplicates: a/one.rs occurs twice but is listed once, the number 7 is taken as the text "7",
  // and ../out.rs is dropped for leaving the workspace. Only the folder a exists, so a path need
  // not exist to be listed.
  const Json args = {
      {"file_path", "a/one.rs"},
      {"paths", Json::array({"b/two.rs", Json::array({"c/three.rs"}), Json{{"path", "d/four.rs"}}})},
      {"edits", Json::array({Json{{"filePath", "a/one.rs"}}, Json{{"file", 7}}, Json{{"path", "../out.rs"}}})},
  };
  HookContext c = HookContext::for_tool(HookEvent::PostToolUse, "MultiEdit", args, workspace_);
  EXPECT_EQ(c.tool_name, "MultiEdit");
  EXPECT_EQ(c.paths, (std::vector<std::string>{"7", "a/one.rs", "b/two.rs", "c/three.rs", "d/four.rs"}));
  // Arguments that are an array at the top level are searched in the same way, and the two paths
  // again come out sorted.
  HookContext top = HookContext::for_tool(HookEvent::PreToolUse, "X",
                                          Json::array({Json{{"path", "z.rs"}}, Json{{"file_path", "y.rs"}}}), workspace_);
  EXPECT_EQ(top.paths, (std::vector<std::string>{"y.rs", "z.rs"}));
  // The first non-empty key of an object wins; later ones are not read.
  HookContext first = HookContext::for_tool(HookEvent::PreToolUse, "X", Json{{"file_path", ""}, {"path", "p.rs"}, {"file", "f.rs"}}, workspace_);
  EXPECT_EQ(first.paths, (std::vector<std::string>{"p.rs"}));
}

TEST_F(HookStages, PostToolUseFeedbackIsAppendedRedacted) {
  write_hooks(Json::array({
      hook("PostToolUse", R"sh(echo "formatted $(jq -r .tool_response)"; echo "API_KEY=abcdefghijklmnop1234")sh", "fmt"),
      hook("PostToolUse", "true"),  // nothing printed: no feedback
  }));
  RunHooks run = trusted_run();
  std::string result = post_tool_use_stage(run, "Edit", Json{{"file_path", "a.rs"}}, "ok", sink(), log_fn());
  // The hook receives the tool's result "ok" and prints "formatted ok". Feedback follows the
  // original result after an empty line, with the hook's label. The key's value is replaced before
  // the text joins the result, so a hook that prints a secret doesn't pass it on.
  EXPECT_EQ(result, "ok\n\n[hook] fmt: formatted ok\nAPI_KEY=[REDACTED]");
  EXPECT_EQ(hook_events(), (std::vector<Hook>{{"PostToolUse", "ran", "Edit PostToolUse hook feedback recorded."}}));
}

TEST_F(HookStages, PostToolUseWarningsAreReported) {
  write_hooks(Json::array({hook("PostToolUse", "true", "late")}));
  RunHooks run = trusted_run();
  // As with the session start, the root moves only after trust is settled. A hook that can't start
  // leaves the tool's result untouched; the problem shows only in the event.
  run.workspace_root = base_ / "missing";
  std::string result = post_tool_use_stage(run, "Edit", Json::object(), "ok", sink(), log_fn());
  EXPECT_EQ(result, "ok");
  auto events = hook_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].status, "failed");
  EXPECT_EQ(events[0].detail.rfind("1 PostToolUse hook warning(s): late: hook failed to launch: ", 0), 0u);
}

// Hooks set for Stop and for RunFinished belong to one stage, and both are told "Stop" in the
// payload. The events the stage sends carry the name RunFinished instead.
TEST_F(HookStages, StopHooksAreToldStopAndBlockAtMostThreeTimes) {
  write_hooks(Json::array({
      hook("Stop", R"sh(echo "$(jq -r .event) $VESSARIN_HOOK_EVENT" >> told.txt; echo 'tests still fail' >&2; exit 2)sh", "ci"),
      hook("RunFinished", R"sh(echo "$(jq -r .event)" >> told.txt; echo all done)sh", "note"),
  }));
  RunHooks run = trusted_run();
  // The same run is passed every time, since the limit counts blocks across calls. The hook blocks
  // on all four: the first three keep the run going, and the fourth gives up and lets it end.
  for (int i = 1; i <= 3; ++i) {
    StopStageResult r = stop_stage(run, sink(), log_fn());
    EXPECT_TRUE(r.keep_going);
    EXPECT_EQ(r.user_message,
              "A Stop hook blocked finishing this run:\n\nci: tests still fail\n\nKeep working to resolve it, then stop again.");
  }
  StopStageResult last = stop_stage(run, sink(), log_fn());
  EXPECT_FALSE(last.keep_going);
  // Two hooks over four calls write eight lines. The second hook runs even though the first has
  // blocked, so a block here doesn't end the list as it does before a tool.
  EXPECT_EQ(read_file(workspace_ / "told.txt"), std::string("Stop Stop\nStop\n") + "Stop Stop\nStop\n" +
                                                    "Stop Stop\nStop\n" + "Stop Stop\nStop\n");
  auto reasoning = events_of<agent::ev::Reasoning>();
  // The fourth call adds no reasoning text, because the run isn't continuing; it sends the give-up
  // notice instead.
  ASSERT_EQ(reasoning.size(), 3u);
  EXPECT_EQ(reasoning[2].text, "[Stop hook] not done — continuing (block 3 of 3). Stop anytime to halt.\n");
  auto notices = events_of<agent::ev::Notice>();
  ASSERT_EQ(notices.size(), 5u);  // four notes, then the give-up notice
  EXPECT_EQ(notices[0].text, "[Stop hook] note: all done");
  EXPECT_EQ(notices[4].text,
            "[Stop hook] still blocking after 3 attempts — ending the run anyway: ci: tests still fail");
  EXPECT_EQ(hook_events()[0], (Hook{"RunFinished", "blocked", "A RunFinished hook blocked stopping: ci: tests still fail"}));
}

// A request for approval can't hold up the end of a run: the stage takes no way to ask, so the
// request becomes a warning and the run may finish. The lower-case "stop" is accepted as the
// event's name.
TEST_F(HookStages, StopApprovalIsOnlyAWarning) {
  write_hooks(Json::array({hook("stop", R"(echo '{"decision":"ask","reason":"sure?"}')", "s")}));
  RunHooks run = trusted_run();
  StopStageResult r = stop_stage(run, sink(), log_fn());
  EXPECT_FALSE(r.keep_going);
  EXPECT_EQ(hook_events(), (std::vector<Hook>{{"RunFinished", "failed",
                                               "Ran 1 RunFinished hook(s) with 1 warning(s): s: Stop hook requested "
                                               "approval (ignored for Stop): sure?"}}));
}

// The report is worked out from the completion's text and success flag. A failure whose text names
// a blocking hook yields just that line, without the "Refused" before it; any other failure is
// reported as the verify gate stopping first.
TEST_F(HookStages, MissionCompleteReport) {
  write_hooks(Json::array({hook("PreMissionComplete", "true")}));
  RunHooks run = trusted_run();
  report_mission_complete_hooks(run, "Mission complete.", true, sink());
  report_mission_complete_hooks(run, "Refused\nblocked by PreMissionComplete hook \"q\": no\n", false, sink());
  report_mission_complete_hooks(run, "[error] verification command failed: exit 1", false, sink());
  // A default run has no hooks. Success is then reported as skipped, while a failure sends
  // nothing, so five calls leave four events.
  RunHooks none;
  report_mission_complete_hooks(none, "Mission complete.", true, sink());
  report_mission_complete_hooks(none, "[error] verification command failed", false, sink());
  EXPECT_EQ(hook_events(),
            (std::vector<Hook>{
                {"PreMissionComplete", "ran", "Ran 1 PreMissionComplete hook(s) after verification passed."},
                {"PreMissionComplete", "blocked", "blocked by PreMissionComplete hook \"q\": no"},
                {"PreMissionComplete", "skipped", "Verify gate failed before PreMissionComplete hooks could run."},
                {"PreMissionComplete", "skipped",
                 "No PreMissionComplete hooks configured; Verify-gated completion continued."},
            }));
}

TEST_F(HookStages, PreMissionCompleteHooksAreToldTheirEventAndGateInOrder) {
  // Only PreMissionComplete hooks run; each sees its event, the tool and the
  // arguments; a warning is kept, an ask is remembered, and exit 2 blocks and
  // ends the list.
  write_hooks(Json::array({
      hook("PreToolUse", "exit 2", "other-event"),
      hook("PreMissionComplete",
           "test \"$VESSARIN_HOOK_EVENT\" = PreMissionComplete && grep -q '\"mission_id\":\"m1\"' && exit 1",
           "payload"),
      hook("PreMissionComplete", R"(echo '{"decision":"ask","reason":"sign-off"}')", "ask"),
      hook("PreMissionComplete", "echo 'frozen' >&2; exit 2", "freeze"),
      hook("PreMissionComplete", "touch after-block", "later"),
  }));
  RunHooks run = trusted_run();
  // The outcome can hold a warning, an approval and a block together, so the caller has to look at
  // each. An ask doesn't end the list, which is how the freeze hook after it still gets to block.
  const PreMissionCompleteHookOutcome out = run_pre_mission_complete_hooks(run, Json{{"mission_id", "m1"}});
  // The PreToolUse hook comes first and exits 2, so it would have blocked at once if hooks of
  // other events were run here.
  EXPECT_EQ(out.warnings, std::vector<std::string>{"payload: PreToolUse hook exited 1 (non-blocking): no output"});
  EXPECT_EQ(out.approval, "[approval required by hook \"ask\"] sign-off");
  EXPECT_EQ(out.block, "[blocked by hook \"freeze\"] frozen");
  EXPECT_FALSE(stdfs::exists(workspace_ / "after-block"));
  // Without hooks there is nothing to block completion.
  EXPECT_FALSE(run_pre_mission_complete_hooks(RunHooks{}, Json::object()).block);
}

}  // namespace
}  // namespace vessarin::hooks::testing
