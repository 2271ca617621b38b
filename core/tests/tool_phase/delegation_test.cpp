// Delegation without a model: the delegation runner against a recording
// sub-run starter, the swarm's threads and order, the parallelism cap, and
// the swarm inside the tool pass with a scripted runner. Real sub-runs are
// covered by the engine's delegation wiring tests.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include "agent/model/run_outcome.hpp"
#include "support.hpp"
#include "tool_phase/ask_operator.hpp"
#include "tool_phase/delegation.hpp"
#include "tool_phase/tool_pass.hpp"

namespace vessarin::tool_phase {
namespace {

using agent::ToolCall;
using testing::attended_context;
using testing::Recorder;
using testing::TempDir;

// The record copies the three strings before they are moved into the agent. Building it after the
// moves would fill it with moved-from values.
RosterAgent agent_of(std::string id, std::string name, std::string cls) {
  Json record = {{"id", id}, {"displayName", name}, {"class", cls}};
  return RosterAgent{std::move(id), std::move(name), std::move(cls), std::move(record)};
}

// The default team's shape: Lead, Reviewer (auditor), two scouts.
RosterSeams team_roster(std::vector<std::string>* counted = nullptr) {
  // When given, the counted vector is captured by pointer and must outlive the returned seams.
  // Without it, record_agent_run stays unset.
  RosterSeams roster;
  roster.load_agents = [](const std::filesystem::path&) {
    return std::vector<RosterAgent>{agent_of("agt_lead", "Lead", "engineer"),
                                    agent_of("agt_reviewer", "Reviewer", "auditor"),
                                    agent_of("agt_scout", "Scout", "scout"),
                                    agent_of("agt_scout2", "Pathfinder", "scout")};
  };
  // Ignores the task and returns Lead, so a result naming Lead in these tests marks the best-fit
  // fallback.
  roster.best_fit_agent_for_task = [](const std::filesystem::path&, std::string_view) {
    return std::optional<RosterAgent>(agent_of("agt_lead", "Lead", "engineer"));
  };
  if (counted) {
    roster.record_agent_run = [counted](const std::filesystem::path&, std::string_view id) {
      counted->emplace_back(id);
    };
  }
  return roster;
}

TEST(DelegateSystemPrompt, FillsItsFivePlacesAndTheWebSentenceOnlyForReadWeb) {
  const std::string web = delegate_system_prompt("Scout", "Scout", "research", agent::ToolPosture::ReadWeb);
  const std::string plain = delegate_system_prompt("Reviewer", "Auditor", "code review", agent::ToolPosture::ReadOnly);
  EXPECT_TRUE(web.starts_with("You are Scout, a Scout specialist delegated a focused subtask by the lead agent. "
                              "Your specialty: research. You are READ-ONLY:"));
  // The searched text spans the seam between two sentences, so it checks position as well as
  // presence. The read-only prompt below must run straight on from the same sentence to the brief.
  EXPECT_NE(web.find("do not modify anything. You may also research the web with WebSearch"), std::string::npos);
  EXPECT_EQ(plain.find("WebSearch"), std::string::npos);
  EXPECT_NE(plain.find("do not modify anything. A task-specific Vessarin substrate brief"), std::string::npos);
  EXPECT_NE(plain.find("use at most 25 tool calls"), std::string::npos);
  EXPECT_TRUE(plain.ends_with("never end on a tool call without summarizing."));
}

// Success needs both the stop reason "stop" and text that is not blank after trimming. Any other
// ending is an error naming the stop reason, with leftover text added under a heading that marks
// it as partial. When there is no text, the heading is left out as well.
TEST(DelegationReport, SucceedsOnlyForStopWithText) {
  struct Case {
    std::string stop, text;
    bool ok;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"stop", "  found it \n", true, "Scout (scout) reports:\n\nfound it"},
      {"stop", "   ", false, "Scout did not complete a report (stop: stop)."},
      {"cancelled", "half way", false,
       "Scout did not complete a report (stop: cancelled).\n\nPartial notes (not a completed report):\nhalf way"},
      {"report-exhausted", "", false, "Scout did not complete a report (stop: report-exhausted)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stop);
    const auto report = delegation_report("Scout", "scout", c.stop, c.text);
    ASSERT_EQ(report.ok(), c.ok);
    EXPECT_EQ(c.ok ? *report : report.error().message, c.expected);
  }
}

// Counts from 1 to 8 pass through and larger ones are cut, so 16 gives 8. Zero stands for an
// unknown count and gives 4, not a cap that would let nothing run.
TEST(ParallelismCap, IsTheProcessorCountUpToEightAndFourForZero) {
  const std::vector<std::pair<unsigned, std::size_t>> cases = {{0, 4}, {1, 1}, {3, 3}, {8, 8}, {16, 8}};
  for (const auto& [processors, cap] : cases) EXPECT_EQ(parallelism_cap(processors), cap) << processors;
  // Without an argument the result depends on the machine, so only the lower bound can be checked.
  EXPECT_GE(parallelism_cap(), 1u);
}

// Runs the real delegation runner on scripted services: each sub-run is recorded in started and
// ends at once with outcome. The lambdas capture the fixture and read outcome when called, so a
// test may replace it before run(). Declaration order matters, as ctx is initialised from dir.
class Delegation : public ::testing::Test {
 protected:
  TempDir dir;
  RunContext ctx = attended_context(dir.path());
  std::vector<std::string> counted;
  std::vector<agent::SubRunSpec> started;
  agent::RunOutcome outcome{{}, "the report", "stop"};
  DelegationServices services;

  void SetUp() override {
    services.roster = team_roster(&counted);
    // Only scouts get the web posture. Every other class, Lead's included, gets the read-only
    // Auditor profile.
    services.agent_profile = [](const std::filesystem::path&, const RosterAgent& a) {
      return DelegateAgentProfile{a.class_slug == "scout" ? "Scout" : "Auditor", "",
                                  a.class_slug == "scout" ? agent::ToolPosture::ReadWeb
                                                          : agent::ToolPosture::ReadOnly};
    };
    // The tags make it visible where the brief lands in the prompt and which form of the task it
    // was given.
    services.briefing = [](const std::filesystem::path&, std::string_view task) {
      return "<brief>" + std::string(task) + "</brief>";
    };
    services.start_sub_run = [this](agent::SubRunSpec spec) {
      started.push_back(spec);
      return outcome;
    };
  }

  Result<std::string> run(const Json& args) { return run_delegation(services, args, ctx, agent::EventSink()); }
};

TEST_F(Delegation, ATaskThatIsBlankOrNotTextStartsNothing) {
  for (const Json& args : {Json{{"task", "   "}}, Json{{"task", 3}}, Json::object(), Json::array()}) {
    SCOPED_TRACE(args.dump());
    const auto result = run(args);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, kDelegateNoTaskText);
  }
  EXPECT_TRUE(started.empty());
  // The roster's run counter must not move either: a refused task is not a run.
  EXPECT_TRUE(counted.empty());
}

TEST_F(Delegation, TheAgentIsFoundByNameThenClassThenBestFit) {
  // Names are trimmed and compared without case, so " SCOUT " finds Scout. "pathfinder" must reach
  // the second scout, which a search for the first agent of that class would miss. An unknown name
  // or a value that is not text falls back to the best fit and is not an error.
  const std::vector<std::pair<Json, std::string>> cases = {
      {{{"task", "t"}, {"agent", "reviewer"}}, "delegate:Reviewer"},
      {{{"task", "t"}, {"agent", " SCOUT "}}, "delegate:Scout"},
      {{{"task", "t"}, {"agent", "pathfinder"}}, "delegate:Pathfinder"},
      {{{"task", "t"}, {"agent", "nobody"}}, "delegate:Lead"},
      {{{"task", "t"}, {"agent", 7}}, "delegate:Lead"},
  };
  for (const auto& [args, label] : cases) {
    // A fatal check is needed here: if the run failed, started could be empty and back() would be
    // undefined.
    ASSERT_TRUE(run(args).ok()) << args.dump();
    EXPECT_EQ(started.back().run_label, label) << args.dump();
  }
}

TEST_F(Delegation, TheSubRunGetsItsPromptTaskAndDerivedContext) {
  // An unusual value, so that finding 7 in the sub-run's context shows it was carried over from
  // the caller.
  ctx.ask_timeout_secs = 7;
  const auto result = run({{"task", "  map the parser  "}, {"agent", "scout"}});
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(*result, "Scout (scout) reports:\n\nthe report");
  ASSERT_EQ(started.size(), 1u);
  const agent::SubRunSpec& spec = started[0];
  ASSERT_EQ(spec.conversation.size(), 2u);
  const auto* system = spec.conversation[0].as<agent::SystemMessage>();
  const auto* user = spec.conversation[1].as<agent::UserMessage>();
  // as<>() gives null for another message kind, so this must stop the test before either pointer
  // is used.
  ASSERT_TRUE(system && user);
  EXPECT_TRUE(system->text.starts_with("You are Scout, a Scout specialist delegated"));
  EXPECT_NE(system->text.find("WebFetch (read a page by URL)."), std::string::npos);
  // The brief is built from the trimmed task and follows the fixed prompt after one blank line.
  EXPECT_TRUE(system->text.ends_with("summarizing.\n\n<brief>map the parser</brief>"));
  EXPECT_EQ(user->text, "map the parser");
  // The sub-run's context differs from the caller's: it is no longer a lead, is forced into plan
  // mode, takes its posture from the agent's profile and loses steering. The operator channel is
  // shared with the caller, not replaced.
  EXPECT_FALSE(spec.ctx.lead);
  EXPECT_TRUE(spec.ctx.plan_mode);
  EXPECT_EQ(spec.ctx.tool_posture, agent::ToolPosture::ReadWeb);
  EXPECT_EQ(spec.ctx.ask_timeout_secs, 7u);
  EXPECT_EQ(spec.ctx.operator_channel, ctx.operator_channel);
  EXPECT_EQ(spec.ctx.steering, nullptr);
  EXPECT_FALSE(spec.max_turns.has_value());
  EXPECT_EQ(counted, (std::vector<std::string>{"agt_scout"}));
}

TEST_F(Delegation, AnEmptyRosterHasNoOneToDelegateTo) {
  // All roster callbacks are now unset. The runner must report that nobody is available, while the
  // labels fall back to "best-fit" or to the trimmed name that was asked for.
  services.roster = RosterSeams{};
  const auto result = run({{"task", "look"}, {"agent", "scout"}});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message, kDelegateNoAgentText);
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(delegate_call_label(services.roster, dir.path(), {{"task", "look"}}), "Delegate \u2192 best-fit: look");
  EXPECT_EQ(delegate_call_label(services.roster, dir.path(), {{"task", "look"}, {"agent", " Ghost "}}),
            "Delegate \u2192 Ghost: look");
  EXPECT_FALSE(delegate_roster_entry(services.roster, dir.path(), {{"task", "look"}}).has_value());
}

TEST_F(Delegation, TheLabelNamesTheResolvedAgentAndCutsTheTask) {
  // Longer than the label allows: of 100 characters, 72 are kept, and no ellipsis is added.
  const std::string task(100, 'x');
  EXPECT_EQ(delegate_call_label(services.roster, dir.path(), {{"task", task}, {"agent", "reviewer"}}),
            "Delegate \u2192 Reviewer: " + std::string(72, 'x'));
  const auto entry = delegate_roster_entry(services.roster, dir.path(), {{"task", "t"}, {"agent", "scout"}});
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->id, "agt_scout");
}

TEST_F(Delegation, AnUnfinishedSubRunFailsWithItsStopReason) {
  // Any stop reason other than "stop" turns the notes into part of an error message, even when
  // there is usable text.
  outcome = agent::RunOutcome{{}, "notes so far", "max-turns-reached"};
  const auto result = run({{"task", "t"}, {"agent", "reviewer"}});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message,
            "Reviewer did not complete a report (stop: max-turns-reached).\n\nPartial notes (not a completed "
            "report):\nnotes so far");
}

// A gate each job waits at until the test opens it.
struct Gates {
  // Guards every other field. The one condition variable serves both jobs waiting for their gate
  // and the test waiting for jobs to start, hence notify_all throughout.
  std::mutex mu;
  std::condition_variable cv;
  // Keyed by job id; the key "*" opens the gate for all jobs.
  std::map<std::string, bool> open;
  std::vector<std::string> started_ids;
  // Jobs inside now, the highest such number seen, and all arrivals so far. The last never falls,
  // so wait_started cannot miss a job that has already left.
  std::size_t running = 0, max_running = 0, started = 0;

  // Counts the arrival before blocking, so a job held at its gate already shows as running. That
  // makes max_running a true measure of how many jobs overlapped.
  void enter(const std::string& id) {
    std::unique_lock lock(mu);
    ++started;
    started_ids.push_back(id);
    max_running = std::max(max_running, ++running);
    cv.notify_all();
    cv.wait(lock, [&] { return open[id] || open["*"]; });
    --running;
  }
  // The gate stays open once released, so a release before the job arrives is not lost. Several
  // tests open "*" up front and rely on this.
  void release(const std::string& id) {
    std::lock_guard lock(mu);
    open[id] = true;
    cv.notify_all();
  }
  std::string first_started() {
    std::lock_guard lock(mu);
    return started_ids.empty() ? std::string() : started_ids.front();
  }
  // A bound that only ends a broken run.
  bool wait_started(std::size_t n) {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(20), [&] { return started >= n; });
  }
};

// Opens every gate when it goes, so a failed check never leaves a swarm's
// threads waiting.
struct OpenAllAtEnd {
  Gates& gates;
  ~OpenAllAtEnd() { gates.release("*"); }
};

TEST(Swarm, RunsAtMostTheCapAtOnceAndHandsResultsInCompletionOrder) {
  Gates gates;
  std::vector<SwarmJob> jobs;
  // Ten jobs against a cap of 8 (16 processors, cut to 8), so two must wait for a place.
  for (int i = 0; i < 10; ++i) jobs.push_back(SwarmJob{"c" + std::to_string(i), Json::object(), {}});
  std::vector<std::string> order;
  {
    Swarm swarm(std::move(jobs), parallelism_cap(16), [&](const SwarmJob& job) -> Result<std::string> {
      gates.enter(job.call_id);
      return "done " + job.call_id;
    });
    // Has to be declared after the swarm: locals are destroyed in reverse order, so the gates open
    // before the swarm is torn down, also when a fatal check leaves the block early.
    OpenAllAtEnd open_all{gates};
    ASSERT_TRUE(gates.wait_started(8));
    // Permits go in no set order: let one of the running jobs finish first.
    const std::string chosen = gates.first_started();
    // Only this gate is open, so only this job can finish, and the first result is certain
    // although the thread order is not. A job that takes the freed place blocks at its own gate.
    gates.release(chosen);
    auto first = next_swarm_result(swarm);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->call_id, chosen);
    EXPECT_EQ(*first->result, "done " + chosen);
    gates.release("*");
    while (auto next = next_swarm_result(swarm)) order.push_back(next->call_id);
    // Asking again after the end still yields nothing; it neither blocks nor repeats a result.
    EXPECT_FALSE(next_swarm_result(swarm).has_value());
  }
  // Ten jobs less the one taken above.
  EXPECT_EQ(order.size(), 9u);
  // The wait for eight starts proved that the cap is reached; this proves that it is not exceeded,
  // even after a place was freed.
  EXPECT_EQ(gates.max_running, 8u);
}

TEST(Swarm, AZeroProcessorCountRunsFourAtOnce) {
  Gates gates;
  std::vector<SwarmJob> jobs;
  for (int i = 0; i < 6; ++i) jobs.push_back(SwarmJob{"c" + std::to_string(i), Json::object(), {}});
  Swarm swarm(std::move(jobs), parallelism_cap(0u), [&](const SwarmJob& job) -> Result<std::string> {
    gates.enter(job.call_id);
    // A failed job is an ordinary result. It must not stop the swarm, so all six errors are still
    // handed over.
    return Error(ErrorKind::Other, "failed " + job.call_id);
  });
  OpenAllAtEnd open_all{gates};
  ASSERT_TRUE(gates.wait_started(4));
  gates.release("*");
  std::size_t n = 0;
  while (auto next = next_swarm_result(swarm)) {
    EXPECT_FALSE(next->result.ok());
    ++n;
  }
  EXPECT_EQ(n, 6u);
  EXPECT_EQ(gates.max_running, 4u);
}

// Runs a whole tool pass with scripted tools and a scripted delegate runner that blocks at the
// gates, so a test controls when each delegate finishes. Members depend on earlier ones, ctx on
// dir, rec on ctx and sink on rec, so their order must stay.
class SwarmPass : public ::testing::Test {
 protected:
  TempDir dir;
  RunContext ctx = attended_context(dir.path());
  Recorder rec{ctx.operator_channel};
  agent::EventSink sink = rec.sink();
  agent::Conversation conversation;
  std::shared_ptr<agent::Run> owner = std::make_shared<agent::Run>();
  ToolPhaseServices services;
  Gates gates;
  std::mutex mu;
  std::vector<bool> unseen_flags;
  std::vector<std::string> executed;

  void SetUp() override {
    services.roster = team_roster();
    // A fixed count makes the cap 8 on every machine, so two delegates can always overlap.
    services.processor_count = [] { return 16u; };
    services.calls.execute = [this](std::string_view name, const Json&, const tools::ToolCallContext&) {
      executed.emplace_back(name);
      return tools::ToolOutput::success("ok:" + std::string(name));
    };
    services.run_delegate = [this](std::string_view id, const Json& args, const RunContext& c,
                                   const agent::EventSink& s) -> Result<std::string> {
      {
        // Swarm delegates run on separate threads, and vector<bool> cannot take concurrent
        // push_backs.
        std::lock_guard lock(mu);
        unseen_flags.push_back(c.questions_unseen);
      }
      // Both events go out before the gate, so they are emitted whichever delegate finishes first.
      // The pair shows how the pass treats them: a tool start becomes progress, while a question
      // is shown or dropped depending on whether a swarm is running.
      s(agent::ev::ToolStart{"sub", "Read", "Read src/a.rs"});
      s(agent::ev::AskUser{"q", "Allow?", {"Deny", "Allow"}, false, std::nullopt});
      gates.enter(std::string(id));
      if (args.value("task", "") == "fail") return Error(ErrorKind::Other, "Scout did not complete a report.");
      return "report " + std::string(id);
    };
  }

  void run(const std::vector<ToolCall>& calls) {
    const ToolPassInput in{calls, std::nullopt, ctx, sink, conversation, nullptr, "main", "", false};
    (void)run_tool_pass(in, *owner, services);
  }

  // Joins id and content in conversation order, so one comparison covers both what was answered
  // and when.
  std::vector<std::string> tool_messages() const {
    std::vector<std::string> out;
    for (const auto& m : conversation) {
      if (const auto* t = m.as<agent::ToolMessage>()) out.push_back(t->tool_call_id + "=" + t->content);
    }
    return out;
  }
};

TEST_F(SwarmPass, DelegatesRunTogetherFirstAndAnswerInTheOrderTheyFinish) {
  // run() blocks until all calls are done, so the gates must be opened from another thread.
  // Waiting for two starts first requires both delegates to be in flight together.
  std::thread opener([this] {
    if (!gates.wait_started(2)) {
      // If two never start, everything is opened so that run() can return and the test does not
      // hang.
      gates.release("*");
      return;
    }
    gates.release("d3");
    // d2 finishes only after d3's result is in.
    gates.release("d2");
  });
  // The calls are listed as r, d2, bad, d3, but the answers come as bad, then d2 and d3, then r.
  // The unparsable call is answered before the swarm and never reaches the runner, which is why
  // only two flags are recorded below.
  run({{"r", "Read", R"({"file_path":"x"})", {}},
       {"d2", "Delegate", R"({"task":"fail","agent":"reviewer"})", {}},
       {"bad", "Delegate", R"({"task":)", {}},
       {"d3", "Delegate", R"({"task":"map it","agent":"scout"})", {}}});
  opener.join();
  const auto msgs = tool_messages();
  ASSERT_EQ(msgs.size(), 4u);
  EXPECT_TRUE(msgs[0].starts_with("bad=[error] Delegate was not executed \u2014 ")) << msgs[0];
  EXPECT_TRUE(msgs[0].ends_with(" Re-send the tool call with valid JSON arguments."));
  // d2 and d3 may finish in either order once both are released; the Read runs last.
  std::vector<std::string> delegates = {msgs[1], msgs[2]};
  std::sort(delegates.begin(), delegates.end());
  EXPECT_EQ(delegates, (std::vector<std::string>{"d2=[error] Scout did not complete a report.", "d3=report d3"}));
  EXPECT_EQ(msgs[3], "r=ok:Read");
  EXPECT_EQ(executed, (std::vector<std::string>{"Read"}));
  // Members of a swarm are told that their questions will not be seen.
  EXPECT_EQ(unseen_flags, (std::vector<bool>{true, true}));

  // Every sub-run tool start is one SubProgress under its Delegate; the
  // swarm's questions never reach the lead's sink.
  const auto progress = rec.of<agent::ev::SubProgress>();
  ASSERT_EQ(progress.size(), 2u);
  EXPECT_EQ(progress[0].label, "Read src/a.rs");
  EXPECT_TRUE(rec.of<agent::ev::AskUser>().empty());
  const auto starts = rec.of<agent::ev::ToolStart>();
  ASSERT_EQ(starts.size(), 4u);
  EXPECT_EQ(starts[0].id, "bad");
  // Start events keep the order of the calls, d2 before d3, even though the results may arrive the
  // other way round.
  EXPECT_EQ(starts[1].summary, "Delegate \u2192 Reviewer: fail");
  EXPECT_EQ(starts[2].summary, "Delegate \u2192 Scout: map it");
  EXPECT_EQ(starts[3].id, "r");
  // One Roster event for each delegate that ran; the unparsable call gets none.
  EXPECT_EQ(rec.of<agent::ev::Roster>().size(), 2u);
}

TEST_F(SwarmPass, ALongSwarmReportIsSpilled) {
  gates.release("*");
  // Replaces the gated runner with one that returns at once, with a report too long to be kept
  // whole in the conversation.
  services.run_delegate = [](std::string_view, const Json&, const RunContext&,
                             const agent::EventSink&) -> Result<std::string> { return std::string(70000, 'r'); };
  // Two delegates are needed to take the swarm path; a single one runs in turn with the other
  // calls.
  run({{"d1", "Delegate", R"({"task":"a"})", {}}, {"d2", "Delegate", R"({"task":"b"})", {}}});
  const auto msgs = tool_messages();
  ASSERT_EQ(msgs.size(), 2u);
  for (const std::string& m : msgs) EXPECT_LT(m.size(), 70000u);
  // The event keeps the whole report for the card.
  for (const auto& done : rec.of<agent::ev::ToolDone>()) EXPECT_EQ(done.result.size(), 70000u);
}

TEST_F(SwarmPass, OneDelegateRunsInTurnAndShowsItsQuestions) {
  // Opened beforehand, because no second thread releases the gate while run() blocks.
  gates.release("*");
  run({{"r", "Read", R"({"file_path":"x"})", {}}, {"d", "Delegate", R"({"task":"map it","agent":"scout"})", {}}});
  // A lone delegate keeps its place: the Read listed before it runs first, whereas with a swarm it
  // would run last.
  EXPECT_EQ(tool_messages(), (std::vector<std::string>{"r=ok:Read", "d=report d"}));
  EXPECT_EQ(unseen_flags, (std::vector<bool>{false}));
  EXPECT_EQ(rec.of<agent::ev::AskUser>().size(), 1u);
  EXPECT_EQ(rec.of<agent::ev::ToolStart>().back().summary, "Delegate \u2192 Scout: map it");
}

TEST_F(SwarmPass, ASubAgentsDelegatesAreRefusedWithoutASwarm) {
  // Only a lead may delegate. Each call still gets its own refusal, so no tool call is left
  // without an answer, and the runner is never entered.
  ctx.lead = false;
  run({{"d1", "Delegate", R"({"task":"a"})", {}}, {"d2", "Delegate", R"({"task":"b"})", {}}});
  const std::string refused(kNoDelegationText);
  EXPECT_EQ(tool_messages(), (std::vector<std::string>{"d1=" + refused, "d2=" + refused}));
  EXPECT_TRUE(unseen_flags.empty());
}

TEST(AskOperator, AQuestionNobodySeesIsAnsweredAtOnceAsUnanswered) {
  TempDir dir;
  RunContext ctx = attended_context(dir.path());
  // The context still has an operator channel, so it is this flag alone that ends the question. No
  // AskUser may be emitted, as nobody could respond to it.
  ctx.questions_unseen = true;
  ctx.ask_timeout_secs = 0;
  Recorder rec{ctx.operator_channel};
  const AskOutcome asked = ask_operator("q", {{"question", "Which one?"}, {"options", {"A", "B"}}}, ctx, rec.sink());
  EXPECT_FALSE(asked.answered);
  EXPECT_EQ(asked.text, kAskUnseenText);
  EXPECT_TRUE(rec.of<agent::ev::AskUser>().empty());

  // The callback form applies the same rule but reports it as an error, where ask_operator returns
  // an outcome with answered set to false. Both carry the same text.
  const agent::OperatorAsk ask = make_operator_ask(ctx, rec.sink());
  const auto answer = ask(agent::OperatorQuestion{"open-project-1", "Queue work?", {"Deny", "Allow"}});
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error().message, kAskUnseenText);
}

}  // namespace
}  // namespace vessarin::tool_phase
