// Delegation through the engine's wiring with real sub-runs: the lead and its
// sub-agents talk to one loopback script server, which tells them apart by
// their system prompts (a sub-agent's begins "You are <Name>, a ...").
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "agent/loop/loop_test_support.hpp"
#include "agent/roster/roster.hpp"
#include "avatars/avatars.hpp"
#include "engine/run_wiring.hpp"
#include "support/temp_dir.hpp"
#include "tool_phase/ask_operator.hpp"
#include "tool_phase/tool_pass.hpp"
#include "tools/base/execute_tool.hpp"

namespace vessarin::engine::delegation_wiring {
namespace {

using agent::loop::test::cc_done;
using agent::loop::test::cc_finish;
using agent::loop::test::cc_line;
using agent::loop::test::cc_reply;
using agent::loop::test::RunSetup;
using testing::RecordedRequest;
using testing::ScriptedResponse;
using testing::sse_response;

// Runs the agent loop in this process with the seams that default_run_seams builds, while a
// scripted server plays the model for the lead and its sub-agents. The fixture's handler sorts
// requests by system prompt: the lead's go to the lead function, the others are stored in
// sub_bodies and passed to sub. A test sets both functions first, calls run() once, then checks
// the stored requests and the recorded events. Barrier and wait_done let a script force overlap or
// a finishing order instead of relying on timing. Handlers run on server threads, so what they
// change is locked or atomic.
struct Call {
  std::string id, name;
  Json args;
  std::string raw;  // sent instead of args.dump() when not empty
};

// Arguments travel as a string that holds JSON, not as a nested object, so args is dumped first. A
// call's index is its place in the list, which keeps several calls in one reply apart.
std::string calls_reply(const std::vector<Call>& calls) {
  Json list = Json::array();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    list.push_back({{"index", i},
                    {"id", calls[i].id},
                    {"function",
                     {{"name", calls[i].name}, {"arguments", calls[i].raw.empty() ? calls[i].args.dump() : calls[i].raw}}}});
  }
  return cc_line({{"choices", Json::array({{{"index", 0}, {"delta", {{"tool_calls", list}}}}})}}) +
         cc_finish("tool_calls") + cc_done();
}

Call delegate(const std::string& id, const std::string& agent, const std::string& task) {
  return Call{id, "Delegate", {{"task", task}, {"agent", agent}}, ""};
}

// An empty or non-array message list, or content that is not a string, gives "". sub_agent_of then
// finds no name and the request counts as the lead's.
std::string system_text(const Json& body) {
  const Json& messages = body["messages"];
  if (!messages.is_array() || messages.empty()) return {};
  const Json& content = messages[0]["content"];
  return content.is_string() ? content.get<std::string>() : std::string();
}

// The sub-agent's name from its system prompt, "" for the lead.
std::string sub_agent_of(const Json& body) {
  const std::string text = system_text(body);
  if (!text.starts_with("You are ") || text.find(" specialist delegated") == std::string::npos) return {};
  // "You are " takes 8 characters, so for "You are Reviewer, ..." the comma at 16 leaves 16 - 8 =
  // 8 characters: "Reviewer".
  return text.substr(8, text.find(',') - 8);
}

// Gives (call id, text) pairs in the order they stand in the request, so a test can check the
// order of the answers as well as their content. An empty list marks a conversation's first turn.
std::vector<std::pair<std::string, std::string>> tool_messages(const Json& body) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const Json& m : body["messages"]) {
    if (m.value("role", "") == "tool") out.emplace_back(m.value("tool_call_id", ""), m.value("content", ""));
  }
  return out;
}

// Counts sub-agents waiting in the server and lets them go together; tracks
// how many sub-run requests were in the server at once.
struct Barrier {
  std::mutex mu;
  std::condition_variable cv;
  // arrived never goes down, while inflight falls again in leave(). Once the expected number has
  // come, later arrivals pass without waiting: with 8 expected and 10 requests, the ninth and
  // tenth go straight through.
  std::size_t arrived = 0, inflight = 0, max_inflight = 0;

  // A bound that only ends a broken run.
  void arrive_and_wait(std::size_t expected) {
    std::unique_lock lock(mu);
    ++arrived;
    // Measured on entry and under the lock. Nobody can leave before the expected number has
    // arrived, unless the wait times out, so the peak reaches at least that number.
    max_inflight = std::max(max_inflight, ++inflight);
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return arrived >= expected; });
  }
  void leave() {
    std::lock_guard lock(mu);
    --inflight;
  }
};

class DelegationWiring : public ::testing::Test {
 protected:
  vessarin::testing::TempDir config{"vessarin-delegation-wiring"};
  // What the server's connection threads use is declared before the server,
  // so it outlives every such thread (a stopped sub-run may leave its request
  // while the handler still runs).
  std::function<ScriptedResponse(const Json& body)> lead;
  std::function<ScriptedResponse(const std::string& agent, const Json& body)> sub;
  // Guards sub_bodies, since several sub-agents may post their requests at the same moment on
  // different connection threads.
  std::mutex requests_mu;
  std::map<std::string, std::vector<Json>> sub_bodies;
  Barrier barrier;
  std::atomic<int> counter{0};
  // ToolDone events of the lead, as they arrive.
  std::mutex done_mu;
  std::condition_variable done_cv;
  std::vector<std::string> done_ids;
  RunSetup s;
  std::shared_ptr<agent::roster::RosterServices> roster = std::make_shared<agent::roster::RosterServices>();
  // Holds pointers into s, so it has to be declared after s and is destroyed before it.
  RunWiring wiring{&s.registry, &s.jobs};

  void SetUp() override {
    roster->accepted = workspace::AcceptedFiles::in_folder(config.path());
    roster->config_dir = config.path();
    ASSERT_TRUE(agent::roster::seed_default_agents(s.workspace.path(), *roster).ok());
    wiring.roster = roster;
    wiring.avatars = std::make_shared<avatars::AvatarCache>();
    // A fixed processor count keeps the swarm's size the same on any machine; the cap tests below
    // replace it.
    wiring.processor_count = [] { return 16u; };
    ScriptedResponse any;
    // Captures this and looks up lead and sub when a request comes in, so a test can assign them
    // after SetUp has run.
    any.handler = [this](const RecordedRequest& request) {
      const Json body = Json::parse(request.body, nullptr, false);
      const std::string agent = sub_agent_of(body);
      if (agent.empty()) return lead(body);
      {
        // The lock covers only the insertion. sub may block in the barrier, and holding the lock
        // through that would keep the other sub-agents from ever reaching it.
        std::lock_guard lock(requests_mu);
        sub_bodies[agent].push_back(body);
      }
      return sub(agent, body);
    };
    s.server.add(any);
  }

  // The seams are built here and not in SetUp, so changes a test makes to wiring beforehand take
  // effect. s.args is moved into the loop, which means one run per fixture; anything a test needs
  // from it must be copied out earlier.
  agent::RunOutcome run() {
    s.args.seams = default_run_seams(wiring);
    agent::EventSink recorded = s.recorder.sink();
    s.args.sink = agent::EventSink([this, recorded](agent::AgentEvent event) {
      if (const auto* done = std::get_if<agent::ev::ToolDone>(&event)) {
        std::lock_guard lock(done_mu);
        // The id is noted before the event is moved on to the recorder, since the event may not be
        // read after that.
        done_ids.push_back(done->id);
        done_cv.notify_all();
      }
      recorded(std::move(event));
    });
    return agent::loop::start_agent_run(std::move(s.args));
  }

  // Waits (bounded, for broken runs only) until the lead reported `id` done.
  void wait_done(const std::string& id) {
    std::unique_lock lock(done_mu);
    done_cv.wait_for(lock, std::chrono::seconds(30),
                     [&] { return std::find(done_ids.begin(), done_ids.end(), id) != done_ids.end(); });
  }

  std::vector<Json> lead_bodies() const {
    std::vector<Json> out;
    for (const Json& body : s.bodies()) {
      if (sub_agent_of(body).empty()) out.push_back(body);
    }
    return out;
  }

  // The lead's first reply; its second request gets "all done".
  void lead_calls(std::vector<Call> calls) {
    // The calls are captured by value, as the handler runs after this method has returned. A lead
    // request without tool messages gets the calls; one with them ends the run.
    lead = [calls = std::move(calls)](const Json& body) {
      return tool_messages(body).empty() ? sse_response(calls_reply(calls)) : sse_response(cc_reply("all done"));
    };
  }
};

TEST_F(DelegationWiring, ThreeDelegatesRunAtOnceThenTheReadAndAnswerInCompletionOrder) {
  lead_calls({delegate("d_scout", "scout", "map the parser"), delegate("d_rev", "reviewer", "review the parser"),
              delegate("d_arch", "architect", "plan the parser"), Call{"r", "Read", {{"file_path", "README.md"}}, ""}});
  // Reviewer reports first, then Scout, then Architect.
  const std::map<std::string, std::string> after = {{"Scout", "d_rev"}, {"Architect", "d_scout"}};
  sub = [this, after](const std::string& agent, const Json& body) {
    if (tool_messages(body).empty()) {
      barrier.arrive_and_wait(3);
      barrier.leave();
      return sse_response(calls_reply({Call{"g_" + agent, "Glob", {{"pattern", "src/*"}}, ""}}));
    }
    if (auto it = after.find(agent); it != after.end()) wait_done(it->second);
    // The padding shows that reports are trimmed: the lead gets "found Scout", whose 11 characters
    // are also the chars=11 in the log line checked at the end.
    return sse_response(cc_reply("  found " + agent + "  "));
  };
  const agent::RunOutcome outcome = run();
  EXPECT_EQ(outcome.final_text, "all done");
  EXPECT_EQ(barrier.max_inflight, 3u);

  const auto bodies = lead_bodies();
  // One lead request draws the four calls, and the second brings back all their answers.
  ASSERT_EQ(bodies.size(), 2u);
  const auto results = tool_messages(bodies[1]);
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0], std::make_pair(std::string("d_rev"), std::string("Reviewer (auditor) reports:\n\nfound Reviewer")));
  EXPECT_EQ(results[1], std::make_pair(std::string("d_scout"), std::string("Scout (scout) reports:\n\nfound Scout")));
  EXPECT_EQ(results[2].first, "d_arch");
  EXPECT_EQ(results[3].first, "r");

  // One SubProgress per sub-agent tool call, under its Delegate card.
  const auto progress = s.recorder.all<agent::ev::SubProgress>();
  ASSERT_EQ(progress.size(), 3u);
  for (const auto& p : progress) EXPECT_EQ(p.label, "Glob src/*") << p.id;
  const auto starts = s.recorder.all<agent::ev::ToolStart>();
  ASSERT_EQ(starts.size(), 4u);
  // Starts follow the order in which the lead made the calls, so Scout is first here although
  // Reviewer's answer came first above.
  EXPECT_EQ(starts[0].summary, "Delegate \u2192 Scout: map the parser");
  EXPECT_EQ(starts[3].id, "r");
  EXPECT_EQ(s.recorder.all<agent::ev::Roster>().size(), 3u);
  // The sub-agents' own prompts and tasks.
  ASSERT_EQ(sub_bodies["Scout"].size(), 2u);
  EXPECT_TRUE(system_text(sub_bodies["Scout"][0]).starts_with("You are Scout, a scout specialist delegated"))
      << system_text(sub_bodies["Scout"][0]).substr(0, 200);
  // Message 0 is the system prompt and message 1 the task, passed on word for word from the
  // Delegate call.
  EXPECT_EQ(sub_bodies["Scout"][0]["messages"][1]["content"], "map the parser");
  // Loaded again from the workspace, so the run count must have been saved there and not just held
  // in memory.
  EXPECT_EQ(agent::roster::load_agents(s.workspace.path())[5].runs, 1u);
  EXPECT_NE(s.workspace.log_text().find(" delegate:Scout delegate-end stop=stop chars=11"), std::string::npos);
}

TEST_F(DelegationWiring, AnUnknownNameFallsBackToTheRoutersBestFit) {
  lead_calls({delegate("d", "nobody", "write the changelog and release notes")});
  sub = [](const std::string& agent, const Json&) { return sse_response(cc_reply("notes by " + agent)); };
  (void)run();
  ASSERT_EQ(sub_bodies.size(), 1u);
  // The name is taken from the request that arrived, so the test does not tie itself to the
  // router's choice. It checks that the start summary, the roster event and the report all name
  // that same agent.
  const std::string chosen = sub_bodies.begin()->first;
  EXPECT_NE(chosen, "nobody");
  const auto starts = s.recorder.all<agent::ev::ToolStart>();
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_EQ(starts[0].summary, "Delegate \u2192 " + chosen + ": write the changelog and release notes");
  const auto rosters = s.recorder.all<agent::ev::Roster>();
  ASSERT_EQ(rosters.size(), 1u);
  ASSERT_EQ(rosters[0].agents.size(), 1u);
  EXPECT_EQ(rosters[0].agents[0].display_name, chosen);
  EXPECT_TRUE(tool_messages(lead_bodies()[1])[0].second.starts_with(chosen + " ("));
}

TEST_F(DelegationWiring, AnEmptyRosterFailsEveryDelegate) {
  // SetUp has already seeded the agents, so the roster file is removed again before the run.
  std::filesystem::remove(s.workspace.path() / agent::roster::kAgentsRelative);
  lead_calls({delegate("d1", "", "look"), delegate("d2", "ghost", "look")});
  sub = [](const std::string&, const Json&) { return sse_response(cc_reply("unexpected")); };
  (void)run();
  const auto results = tool_messages(lead_bodies()[1]);
  ASSERT_EQ(results.size(), 2u);
  for (const auto& [id, text] : results) EXPECT_EQ(text, "[error] No agent on the roster to delegate to.") << id;
  const auto starts = s.recorder.all<agent::ev::ToolStart>();
  ASSERT_EQ(starts.size(), 2u);
  // An empty agent name is shown as "best-fit", while an unknown one is shown as the lead wrote
  // it. Both calls get a start event even though no sub-run follows.
  EXPECT_EQ(starts[0].summary, "Delegate \u2192 best-fit: look");
  EXPECT_EQ(starts[1].summary, "Delegate \u2192 ghost: look");
  EXPECT_TRUE(s.recorder.all<agent::ev::Roster>().empty());
  EXPECT_TRUE(sub_bodies.empty());
}

TEST_F(DelegationWiring, TheToolBudgetAnswersTheCallsPastItAndTheReportPhaseWithholdsTools) {
  lead_calls({delegate("d", "scout", "survey everything")});
  sub = [](const std::string&, const Json& body) {
    // The number of answers already in the history picks the turn: 0 asks for 24 calls, 24 asks
    // for three more, and 27 gives the report. The refused calls must be answered too, or the
    // third branch would never be reached.
    const std::size_t answered = tool_messages(body).size();
    std::vector<Call> calls;
    if (answered == 0) {
      for (int i = 0; i < 24; ++i) calls.push_back(Call{"a" + std::to_string(i), "Glob", {{"pattern", std::to_string(i)}}, ""});
    } else if (answered == 24) {
      for (int i = 0; i < 3; ++i) calls.push_back(Call{"b" + std::to_string(i), "Glob", {{"pattern", "b"}}, ""});
    } else {
      return sse_response(cc_reply("what I found"));
    }
    return sse_response(calls_reply(calls));
  };
  (void)run();
  const auto& bodies = sub_bodies["Scout"];
  ASSERT_EQ(bodies.size(), 3u);
  EXPECT_TRUE(bodies[0].contains("tools"));
  EXPECT_TRUE(bodies[1].contains("tools"));
  EXPECT_FALSE(bodies[2].contains("tools"));
  const auto answered = tool_messages(bodies[2]);
  ASSERT_EQ(answered.size(), 27u);
  // Indices 24 to 26 are the three calls of the second turn. They get the budget text as their
  // answer, and the count of 27 below shows that they still raise progress events.
  for (std::size_t i = 24; i < 27; ++i) EXPECT_EQ(answered[i].second, tool_phase::kToolBudgetText);
  EXPECT_EQ(s.recorder.all<agent::ev::SubProgress>().size(), 27u);
  EXPECT_EQ(tool_messages(lead_bodies()[1])[0].second, "Scout (scout) reports:\n\nwhat I found");
}

TEST_F(DelegationWiring, ASubAgentThatNeverStopsCallingToolsGetsNoToolsInItsLastTwoTurns) {
  lead_calls({delegate("d", "reviewer", "keep looking")});
  sub = [this](const std::string&, const Json&) {
    // The counter gives the calls distinct ids and patterns, so no turn repeats an earlier one.
    const int i = counter++;
    return sse_response(calls_reply({Call{"g" + std::to_string(i), "Glob", {{"pattern", std::to_string(i)}}, ""}}));
  };
  (void)run();
  const auto& bodies = sub_bodies["Reviewer"];
  // Eighteen requests in all: 0 to 15 offer tools, 16 and 17 do not. The script answers those two
  // with a tool call as well, so the run ends without a report.
  ASSERT_EQ(bodies.size(), 18u);
  for (std::size_t i = 0; i < 16; ++i) EXPECT_TRUE(bodies[i].contains("tools")) << i;
  EXPECT_FALSE(bodies[16].contains("tools"));
  EXPECT_FALSE(bodies[17].contains("tools"));
  // The loop's own closing note for a run that ran out of turns comes back
  // as the partial notes.
  EXPECT_TRUE(tool_messages(lead_bodies()[1])[0].second.starts_with(
      "[error] Reviewer did not complete a report (stop: max-turns-reached).\n\nPartial notes (not a completed "
      "report):\n"));
}

TEST_F(DelegationWiring, ASubAgentsDelegateCallsAreRefused) {
  lead_calls({delegate("d", "scout", "look")});
  sub = [](const std::string&, const Json& body) {
    if (tool_messages(body).empty()) {
      return sse_response(calls_reply({delegate("x1", "reviewer", "a"), delegate("x2", "reviewer", "b")}));
    }
    return sse_response(cc_reply("done looking"));
  };
  (void)run();
  // sub_bodies has one entry per agent name, so a size of 1 means that no Reviewer sub-run was
  // started by the refused calls.
  ASSERT_EQ(sub_bodies.size(), 1u);
  const auto refused = tool_messages(sub_bodies["Scout"][1]);
  ASSERT_EQ(refused.size(), 2u);
  for (const auto& [id, text] : refused) EXPECT_EQ(text, tool_phase::kNoDelegationText) << id;
}

TEST_F(DelegationWiring, ASwarmSubRunsQuestionIsRefusedAtOnce) {
  // A tool body that asks the operator through the run's asker, as
  // OpenProject with a prompt does.
  s.registry.register_handler("OpenProject", [](const Json&, const tools::ToolCallContext& call) {
    if (!call.can_ask()) return tools::ToolOutput::error("cannot ask");
    auto answer = call.ask(agent::OperatorQuestion{"open-project-1", "Queue work there?", {"Deny", "Allow"}});
    return answer ? tools::ToolOutput::success(*answer) : tools::ToolOutput::error(answer.error().message);
  });
  s.args.ctx.ask_timeout_secs = 0;
  // Two Delegates in one reply make this a swarm. Both name the engineer, so the requests of the
  // two sub-runs are stored together under "Engineer".
  lead_calls({delegate("d1", "engineer", "open it"), delegate("d2", "engineer", "open it too")});
  sub = [](const std::string&, const Json& body) {
    if (tool_messages(body).empty()) {
      return sse_response(
          calls_reply({Call{"o", "OpenProject", {{"path", "/tmp/elsewhere"}, {"prompt", "build it"}}, ""}}));
    }
    return sse_response(cc_reply("could not open"));
  };
  (void)run();
  const auto& bodies = sub_bodies["Engineer"];
  // Two sub-runs with two requests each. Only the second request of each carries a tool message,
  // which gives the two refusals counted below.
  ASSERT_EQ(bodies.size(), 4u);
  std::size_t refused = 0;
  for (const Json& body : bodies) {
    for (const auto& [id, text] : tool_messages(body)) {
      EXPECT_NE(text.find(tool_phase::kAskUnseenText), std::string::npos) << text;
      ++refused;
    }
  }
  EXPECT_EQ(refused, 2u);
  EXPECT_TRUE(s.recorder.all<agent::ev::AskUser>().empty());
}

TEST_F(DelegationWiring, StopDuringASwarmEndsEverySubRunCancelled) {
  lead_calls({delegate("d1", "scout", "a"), delegate("d2", "reviewer", "b"), delegate("d3", "architect", "c")});
  // cancel is copied from s.args here because run() moves s.args away. The barrier comes first, so
  // all three sub-runs are under way before any of them triggers the stop.
  sub = [this, cancel = s.args.ctx.cancel](const std::string&, const Json&) {
    barrier.arrive_and_wait(3);
    barrier.leave();
    cancel.cancel();
    return sse_response(cc_reply("partial"));
  };
  const agent::RunOutcome outcome = run();
  EXPECT_EQ(outcome.stop_reason, "cancelled");
  std::size_t cancelled = 0;
  for (const auto& done : s.recorder.all<agent::ev::ToolDone>()) {
    // The scripted "partial" reply is sent after the stop, and the Delegates must still be
    // reported as failed and cancelled.
    EXPECT_FALSE(done.ok);
    EXPECT_NE(done.result.find(" did not complete a report (stop: cancelled)."), std::string::npos) << done.result;
    ++cancelled;
  }
  EXPECT_EQ(cancelled, 3u);
}

// The pair is the processor count and the swarm cap expected from it.
class SwarmCap : public DelegationWiring, public ::testing::WithParamInterface<std::pair<unsigned, std::size_t>> {};

TEST_P(SwarmCap, TenDelegatesRunAtMostTheCapAtOnce) {
  const auto [processors, cap] = GetParam();
  // Replaces the count set in SetUp, and has to come before run(), which builds the seams from
  // wiring.
  wiring.processor_count = [processors = processors] { return processors; };
  std::vector<Call> calls;
  for (int i = 0; i < 10; ++i) calls.push_back(delegate("d" + std::to_string(i), "scout", "part " + std::to_string(i)));
  lead_calls(calls);
  sub = [this, cap = cap](const std::string&, const Json&) {
    barrier.arrive_and_wait(cap);
    barrier.leave();
    return sse_response(cc_reply("report"));
  };
  (void)run();
  // The barrier makes the peak reach the cap, and equality also fails the test if more sub-runs
  // than that are seen at once. The arrivals then show that all ten got their turn.
  EXPECT_EQ(barrier.max_inflight, cap);
  EXPECT_EQ(barrier.arrived, 10u);
  const auto results = tool_messages(lead_bodies()[1]);
  ASSERT_EQ(results.size(), 10u);
  for (const auto& [id, text] : results) EXPECT_EQ(text, "Scout (scout) reports:\n\nreport") << id;
}

// 16 processors give a cap of 8. A processor count of 0 still gives 4, so delegation goes on when
// the count is reported as zero.
INSTANTIATE_TEST_SUITE_P(Caps, SwarmCap,
                         ::testing::Values(std::make_pair(16u, std::size_t{8}), std::make_pair(0u, std::size_t{4})));

}  // namespace
}  // namespace vessarin::engine::delegation_wiring
