/*
 * Drives run_tool_pass with hand-written tool calls and checks what a pass leaves behind: its
 * return value, the tool messages in the conversation, the events at the sink and the counters on
 * the run. The fixture keeps one context, conversation, run and service set per test, so counts
 * and messages carry over when a test calls run() more than once. Execution is replaced by a
 * lambda that logs the call and returns a fixed text, so no real tool starts. A test swaps in the
 * board, roster, hooks, skills or delegate it needs before it calls run(), since the pass takes
 * its services as they are at that moment.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "relaunch/mission_card.hpp"
#include "support.hpp"
#include "support/fake_mission_board.hpp"
#include "tool_phase/tool_pass.hpp"
#include "tools/base/execute_tool.hpp"

namespace vessarin::tool_phase {
namespace {

using agent::ToolCall;
using testing::attended_context;
using testing::Recorder;
using testing::TempDir;
using tools::ToolOutput;

// Members are initialised in the order they are declared: ctx needs dir, rec needs the channel in
// ctx, and sink needs rec. Moving one above the member it depends on would read an object that is
// not constructed yet.
class ToolPass : public ::testing::Test {
 protected:
  TempDir dir;
  RunContext ctx = attended_context(dir.path());
  // Shares the channel of the context, so a scripted answer lands where the code asking the
  // operator waits for it.
  Recorder rec{ctx.operator_channel};
  // The sink holds a pointer to rec. It is declared later and therefore destroyed first, so it
  // cannot outlive the recorder.
  agent::EventSink sink = rec.sink();
  agent::Conversation conversation;
  std::shared_ptr<agent::Run> owner = std::make_shared<agent::Run>();
  ToolPhaseServices services;
  std::vector<std::string> executed;

  void SetUp() override {
    // Puts the allowlist file in the temporary folder, so approvals from one test do not reach
    // another.
    services.calls.gates.allowlist = allowlist_store_at(dir.path() / "allow.json");
    services.calls.execute = [this](std::string_view name, const Json& args, const tools::ToolCallContext&) {
      // Logs before choosing the result, so failing calls count in executed too. The tool name
      // "Fail" is the way to get an error out of this fake.
      executed.push_back(std::string(name) + " " + args.dump());
      if (name == "Fail") return ToolOutput::error("it failed");
      return ToolOutput::success("ok:" + std::string(name));
    };
  }

  // Runs one pass over the current fixture state. The text "Fix the bug" comes back as the mission
  // title when the pass claims a mission by itself.
  ToolPassNext run(const std::vector<ToolCall>& calls, std::optional<std::string> finish = std::nullopt,
                   bool delegated = false) {
    const ToolPassInput in{calls, finish, ctx, sink, conversation, nullptr, "main", "Fix the bug", delegated};
    return run_tool_pass(in, *owner, services);
  }

  // The pass keeps its state in the slots of the run, so what is read here has built up over the
  // passes made with the same owner.
  ToolPhaseState& phase() { return *owner->slots.obtain<ToolPhaseState>(); }

  // Gives "id=content" in the order the answers were appended, which can differ from the order of
  // the calls, and includes answers from earlier passes.
  std::vector<std::string> tool_messages() const {
    std::vector<std::string> out;
    for (const auto& m : conversation) {
      if (const auto* t = m.as<agent::ToolMessage>()) out.push_back(t->tool_call_id + "=" + t->content);
    }
    return out;
  }
};

// Calls b, "" and d are rejected and answered before a and e run, so the answers come as b, "", d,
// a, e. Empty argument text, as in e, is not malformed: that call runs.
TEST_F(ToolPass, MalformedCallsAreAnsweredFirstAndOthersStillRun) {
  const auto next = run({{"a", "Read", R"({"file_path":"x"})", {}},
                         {"b", "Read", R"({"file_path":)", {}},
                         {"", "Read", "{}", {}},
                         {"d", "  ", "{}", {}},
                         {"e", "Grep", "", {}}});
  EXPECT_EQ(next, ToolPassNext::NextTurn);
  const auto msgs = tool_messages();
  ASSERT_EQ(msgs.size(), 5u);
  EXPECT_TRUE(msgs[0].starts_with("b=[error] Read was not executed \u2014 the arguments were not valid JSON ("));
  EXPECT_TRUE(msgs[0].ends_with(" Re-send the tool call with valid JSON arguments."));
  EXPECT_EQ(msgs[1], "=[error] tool call was not executed \u2014 missing id or name (id='', name='Read'). Re-send a "
                     "complete tool call.");
  EXPECT_EQ(msgs[2], "d=[error] tool call was not executed \u2014 missing id or name (id='d', name='  '). Re-send a "
                     "complete tool call.");
  EXPECT_EQ(msgs[3], "a=ok:Read");
  EXPECT_EQ(msgs[4], "e=ok:Grep");
  // The three rejected calls are not counted; a and e make 2.
  EXPECT_EQ(owner->tools_so_far, 2u);
}

// When no call is usable, the finish reason decides. With "length" the output was cut at its cap
// and the pass asks for a final answer; with "tool_calls" the model gets another turn to send the
// call again.
TEST_F(ToolPass, OnlyMalformedCallsCutAtTheCapGoToTheFinalAnswer) {
  EXPECT_EQ(run({{"a", "Write", R"({"content":"abc)", {}}}, "length"), ToolPassNext::FinalAnswer);
  EXPECT_EQ(run({{"a", "Write", R"({"content":"abc)", {}}}, "tool_calls"), ToolPassNext::NextTurn);
  EXPECT_EQ(owner->tools_so_far, 0u);
}

// The count in the skip text includes the call being skipped: calls 1 and 2 run, call 3 reports 3
// times and call 4 reports 4. Skipped calls therefore keep raising the count, while executed stays
// at 2.
TEST_F(ToolPass, ThirdIdenticalReadIsSkipped) {
  const ToolCall read{"r", "Read", R"({"file_path":"a.txt"})", {}};
  auto call = [&](const char* id) {
    ToolCall c = read;
    c.id = id;
    return c;
  };
  run({call("1"), call("2"), call("3"), call("4")});
  const auto msgs = tool_messages();
  ASSERT_EQ(msgs.size(), 4u);
  EXPECT_EQ(msgs[0], "1=ok:Read");
  EXPECT_EQ(msgs[1], "2=ok:Read");
  EXPECT_EQ(msgs[2],
            "3=Read skipped \u2014 identical (tool, args) already ran 3 times this run. That is not progress. Tick the "
            "mission card with MissionTodos or try a different approach.");
  EXPECT_TRUE(msgs[3].starts_with("4=Read skipped \u2014 identical (tool, args) already ran 4 times"));
  EXPECT_EQ(executed.size(), 2u);
  const auto dones = rec.of<agent::ev::ToolDone>();
  ASSERT_EQ(dones.size(), 4u);
  // A skip is reported as ok and still has its ToolStart, so starts and dones stay paired.
  EXPECT_TRUE(dones[2].ok);
  EXPECT_EQ(rec.of<agent::ev::ToolStart>().size(), 4u);
}

// Reading "a" occurs five times, but never more than twice in a row: a a, b, a, WebFetch, a a.
// Another call in between restarts the count, so all seven run.
TEST_F(ToolPass, AnotherCallBreaksTheSequence) {
  run({{"1", "Read", R"({"file_path":"a"})", {}},
       {"2", "Read", R"({"file_path":"a"})", {}},
       {"3", "Read", R"({"file_path":"b"})", {}},
       {"4", "Read", R"({"file_path":"a"})", {}},
       {"5", "WebFetch", R"({})", {}},
       {"6", "Read", R"({"file_path":"a"})", {}},
       {"7", "Read", R"({"file_path":"a"})", {}}});
  EXPECT_EQ(executed.size(), 7u);
}

TEST_F(ToolPass, DuplicateChecklistIsSuppressedWithoutToolStart) {
  ctx.session_id = "s1";
  auto board = std::make_shared<relaunch::testing::FakeBoard>();
  board->quests.push_back(relaunch::testing::quest("m-1", relaunch::QuestStatus::Active));
  board->claimed = "m-1";
  services.missions.board = board;
  const char* todos = R"({"todos":[{"text":"a","status":"done"}]})";
  run({{"1", "MissionTodos", todos, {}}, {"2", "MissionTodos", todos, {}}});
  const auto msgs = tool_messages();
  ASSERT_EQ(msgs.size(), 2u);
  EXPECT_EQ(msgs[1], "2=MissionTodos unchanged; duplicate suppressed. Mission m-1.");
  EXPECT_EQ(rec.of<agent::ev::ToolStart>().size(), 1u);
  EXPECT_EQ(rec.of<agent::ev::Mission>(), (std::vector<agent::ev::Mission>{{"m-1", "Mission m-1", "Hailing"}}));
  EXPECT_EQ(rec.of<agent::ev::Todos>().size(), 1u);
  EXPECT_EQ(executed.size(), 1u);
}

// A checklist that failed must not be remembered as the last one sent, or the retry would be
// suppressed and the card would never be updated.
TEST_F(ToolPass, FailedChecklistIsNotADuplicateWhenRepeated) {
  ctx.session_id = "s1";
  auto board = std::make_shared<relaunch::testing::FakeBoard>();
  board->quests.push_back(relaunch::testing::quest("m-1", relaunch::QuestStatus::Active));
  board->claimed = "m-1";
  services.missions.board = board;
  services.calls.execute = [this](std::string_view name, const Json&, const tools::ToolCallContext&) {
    executed.emplace_back(name);
    // The name was pushed just before, so size 1 means the first call; that one fails and the
    // second succeeds.
    return executed.size() == 1 ? ToolOutput::error("board busy") : ToolOutput::success("ok");
  };
  run({{"1", "MissionTodos", "{}", {}}, {"2", "MissionTodos", "{}", {}}});
  EXPECT_EQ(executed.size(), 2u);
}

TEST_F(ToolPass, HandoffAndDelegateAreLeadOnly) {
  ctx.lead = false;
  run({{"h", "Handoff", R"({"agent":"x"})", {}}, {"d", "Delegate", R"({"task":"look"})", {}}});
  EXPECT_EQ(tool_messages(), (std::vector<std::string>{"h=" + std::string(kLeadOnlyHandoffText),
                                                        "d=" + std::string(kNoDelegationText)}));
}

// The argument "  reviewer " matches the name "Reviewer", so blanks around it and letter case are
// ignored. The tool message shows the name, while the run is recorded under the id "a2".
TEST_F(ToolPass, HandoffFindsTheAgentAndEndsTheRun) {
  services.roster.load_agents = [](const std::filesystem::path&) {
    return std::vector<RosterAgent>{{"a1", "Scout One", "scout", Json::object()},
                                    {"a2", "Reviewer", "auditor", Json::object()}};
  };
  std::vector<std::string> recorded;
  services.roster.record_agent_run = [&](const std::filesystem::path&, std::string_view id) {
    recorded.emplace_back(id);
  };
  EXPECT_EQ(run({{"h", "Handoff", R"({"agent":"  reviewer ","reason":"review"})", {}}}), ToolPassNext::HandedOff);
  EXPECT_EQ(tool_messages(),
            (std::vector<std::string>{"h=Handed off to Reviewer \u2014 they are taking over this mission in the chat."}));
  EXPECT_EQ(rec.of<agent::ev::Handoff>(), (std::vector<agent::ev::Handoff>{{"a2", "Reviewer"}}));
  EXPECT_EQ(recorded, (std::vector<std::string>{"a2"}));
}

// With no roster service set, the handoff fails with a fixed text and the run goes on with a next
// turn.
TEST_F(ToolPass, HandoffWithoutRosterIsAnError) {
  EXPECT_EQ(run({{"h", "Handoff", R"({"agent":"nobody"})", {}}}), ToolPassNext::NextTurn);
  EXPECT_EQ(tool_messages(), (std::vector<std::string>{"h=" + std::string(kNoHandoffAgentText)}));
}

// The answer enters the channel while the AskUser event is being delivered, so it is there when
// the pass reads the channel. The number 3 among the options does not make the call fail.
TEST_F(ToolPass, AskUserAnswersFromTheOperator) {
  rec.script({"Blue"});
  run({{"q", "AskUser", R"({"question":"Colour?","options":["Red","Blue",3]})", {}}});
  EXPECT_EQ(tool_messages(), (std::vector<std::string>{"q=The operator answered: Blue"}));
  EXPECT_EQ(rec.types(), (std::vector<std::string>{"ToolStart", "AskUser", "AskResolved", "ToolDone"}));
}

// The text returned by the delegate becomes the tool message unchanged, and the delegate receives
// the id of the call.
TEST_F(ToolPass, DelegateRunsThroughItsSeam) {
  services.run_delegate = [](std::string_view id, const Json& args, const RunContext&,
                             const agent::EventSink&) -> Result<std::string> {
    return "report for " + std::string(id) + ": " + args.value("task", std::string());
  };
  run({{"d", "Delegate", R"({"task":"scan"})", {}}});
  EXPECT_EQ(tool_messages(), (std::vector<std::string>{"d=report for d: scan"}));
}

// The first call cancels the run from inside its own execution. The other two are not executed but
// still get an answer, because a chat conversation needs a result for each tool call it contains.
TEST_F(ToolPass, StopAnswersEveryRemainingCall) {
  services.calls.execute = [this](std::string_view name, const Json&, const tools::ToolCallContext&) {
    executed.emplace_back(name);
    ctx.cancel.cancel();
    return ToolOutput::success("done");
  };
  run({{"1", "Grep", "{}", {}}, {"2", "Read", "{}", {}}, {"3", "Glob", "{}", {}}});
  const auto msgs = tool_messages();
  ASSERT_EQ(msgs.size(), 3u);
  EXPECT_EQ(msgs[1], "2=" + std::string(agent::kToolCancelledText));
  EXPECT_EQ(msgs[2], "3=" + std::string(agent::kToolCancelledText));
  EXPECT_EQ(executed.size(), 1u);
}

TEST_F(ToolPass, EditedFilesAndSkillHints) {
  struct Listed final : brain::SkillsStore {
    std::vector<brain::InstalledSkill> list_skills(const std::filesystem::path&) override {
      const auto skill = [](std::string slug, std::string name, std::vector<std::string> globs, bool team) {
        brain::InstalledSkill out;
        out.slug = std::move(slug);
        out.name = std::move(name);
        out.globs = std::move(globs);
        out.team = team;
        return out;
      };
      return {skill("docs", "Docs", {"docs/*.md"}, false), skill("rust", "Rust", {"src/**/*.rs"}, false),
              skill("plain", "Plain", {}, false), skill("style", "Style", {"**/*.rs", "*.toml"}, true)};
    }
    Result<brain::SkillText> read_skill_file(const std::filesystem::path&, const std::filesystem::path&) override {
      return Error("not read here");
    }
  };
  brain::ProgressionServices skills;
  skills.skills = std::make_shared<Listed>();
  // Stores a plain pointer to the local skills object, which must stay alive until run() returns.
  services.skills = &skills;
  run({{"1", "Edit", R"({"path":"src/a.rs"})", {}},
       {"2", "Write", R"({"file_path":"src/a.rs"})", {}},
       {"3", "Edit", R"({"file_path":"b.txt"})", {}},
       {"4", "Fail", R"({"file_path":"c.txt"})", {}}});
  EXPECT_TRUE(owner->edits_made);
  // src/a.rs is edited twice but listed once, whether it came as "path" or "file_path". The failed
  // call leaves c.txt out.
  EXPECT_EQ(owner->edited_files, (std::vector<std::string>{"src/a.rs", "b.txt"}));
  const auto msgs = tool_messages();
  // The hint names the skill as SkillRead finds it: by its name.
  EXPECT_EQ(msgs[0], "1=ok:Edit" + skill_hint_text("Rust", "src/a.rs") + skill_hint_text("Style", "src/a.rs"));
  // A second change to the same file does not repeat the hints.
  EXPECT_EQ(msgs[1], "2=ok:Write");
}

// Edit and Bash both follow the Read, yet the board sees a single create: once the mission is
// claimed, later calls find it in place.
TEST_F(ToolPass, AutomaticMissionClaimBeforeTheFirstChange) {
  ctx.session_id = "s1";
  auto board = std::make_shared<relaunch::testing::FakeBoard>();
  board->created_mission = "m-9";
  services.missions.board = board;
  run({{"1", "Read", "{}", {}}, {"2", "Edit", R"({"file_path":"a"})", {}}, {"3", "Bash", R"({"command":"ls"})", {}}});
  EXPECT_EQ(board->calls, (std::vector<std::string>{"create m-9 s1 3600"}));
  EXPECT_TRUE(ctx.mission_tools_active());
  EXPECT_EQ(rec.of<agent::ev::Mission>(), (std::vector<agent::ev::Mission>{{"m-9", "Fix the bug", "Hailing"}}));
}

TEST_F(ToolPass, WithoutABoardNothingIsClaimedShownOrNudged) {
  ctx.session_id = "s1";
  for (int pass = 0; pass < 4; ++pass) {
    // Pass 0 sends {"file_path":"a0"}, pass 1 "a1", so the edits differ from pass to pass.
    run({{"e" + std::to_string(pass), "Edit", R"({"file_path":"a)" + std::to_string(pass) + R"("})", {}},
         {"t" + std::to_string(pass), "MissionTodos", R"({"todos":[]})", {}}});
  }
  EXPECT_FALSE(ctx.mission_tools_active());
  EXPECT_TRUE(rec.of<agent::ev::Mission>().empty());
  EXPECT_TRUE(rec.of<agent::ev::Notice>().empty());
}

// The block text becomes the whole answer for Bash and its post hook does not run. Grep runs, and
// its hook feedback is added after a blank line with the "[hook]" mark.
TEST_F(ToolPass, PreToolHookBlockSkipsThePostHook) {
  int post_calls = 0;
  services.hooks.pre_tool_use = [](std::string_view name, const Json&, const RunContext&) {
    PreToolHookOutcome o;
    if (name == "Bash") o.block = "no shell today";
    return o;
  };
  services.hooks.post_tool_use = [&](std::string_view, const Json&, std::string_view, const RunContext&) {
    ++post_calls;
    PostToolHookOutcome o;
    o.feedback = {"looked fine"};
    return o;
  };
  run({{"1", "Bash", R"({"command":"ls"})", {}}, {"2", "Grep", "{}", {}}});
  EXPECT_EQ(tool_messages(), (std::vector<std::string>{"1=no shell today", "2=ok:Grep\n\n[hook] looked fine"}));
  EXPECT_EQ(post_calls, 1);
}

TEST_F(ToolPass, HookRequiredApprovalAsksTheOperator) {
  services.hooks.pre_tool_use = [](std::string_view, const Json&, const RunContext&) {
    PreToolHookOutcome o;
    o.approval = "touches prod";
    return o;
  };
  // One answer is used up per question: "Deny" goes to Grep and "Approve tool call" to Glob.
  rec.script({"Deny", "Approve tool call"});
  run({{"1", "Grep", R"({"pattern":"a"})", {}}, {"2", "Glob", R"({"pattern":"b"})", {}}});
  const auto msgs = tool_messages();
  EXPECT_EQ(msgs[0], "1=[denied] The operator declined the hook-required approval for Grep: touches prod");
  EXPECT_EQ(msgs[1], "2=ok:Glob");
  EXPECT_EQ(rec.of<agent::ev::AskUser>()[0].id, "hook-approval-1");
}

// Starting at 24, the three calls raise the counter to 27 although none is executed. Each gets a
// tool message first, and the budget text follows as the last message of the conversation.
TEST_F(ToolPass, DelegatedToolBudgetAnswersEveryCall) {
  owner->tools_so_far = 24;
  run({{"1", "Read", "{}", {}}, {"2", "Grep", "{}", {}}, {"3", "Glob", "{}", {}}}, std::nullopt, true);
  EXPECT_EQ(owner->tools_so_far, 27u);
  EXPECT_TRUE(owner->report_mode);
  EXPECT_TRUE(owner->closeout_asked);
  EXPECT_TRUE(executed.empty());
  EXPECT_EQ(tool_messages().size(), 3u);
  ASSERT_NE(conversation.back().plain_text(), nullptr);
  EXPECT_EQ(*conversation.back().plain_text(), kToolBudgetText);
}

TEST_F(ToolPass, StaleCardNudgesStopAfterThree) {
  ctx.session_id = "s1";
  auto board = std::make_shared<relaunch::testing::FakeBoard>();
  board->quests.push_back(relaunch::testing::quest("m-1", relaunch::QuestStatus::Active));
  board->claimed = "m-1";
  services.missions.board = board;
  for (int pass = 0; pass < 10; ++pass) {
    // The path changes with each pass ("0", "1", ...), so these reads are not skipped as identical
    // and the stale card is the one thing left to react to.
    run({{"r" + std::to_string(pass), "Read", R"({"file_path":")" + std::to_string(pass) + R"("})", {}}});
  }
  // Ten passes give three nudges; after the third, automatic continuation is switched off as well.
  EXPECT_EQ(phase().harness_nudges, 3u);
  EXPECT_TRUE(owner->auto_continue_off);
  const auto notices = rec.of<agent::ev::Notice>();
  ASSERT_EQ(notices.size(), 3u);
  EXPECT_EQ(notices[2].text, "Mission card is stale \u2014 tick the finished step before continuing (nudge 3 of 3).");
}

}  // namespace
}  // namespace vessarin::tool_phase
