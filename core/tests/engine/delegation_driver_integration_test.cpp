// The headless driver delegates end to end: the lead's three Delegate calls
// run as a swarm of real sub-runs against the loopback script server, which
// answers no sub-agent until all three have asked.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>

#include "agent/loop/driver_process.hpp"
#include "agent/loop/loop_test_support.hpp"
#include "agent/roster/roster.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::engine::delegation_driver {
namespace {

using namespace std::chrono_literals;
using agent::loop::test::cc_done;
using agent::loop::test::cc_finish;
using agent::loop::test::cc_line;
using agent::loop::test::cc_reply;
using agent::loop::test::DriverRun;
using agent::loop::test::RunSetup;
using testing::RecordedRequest;
using testing::ScriptedResponse;
using testing::sse_response;

// Starts the driver as a separate process, feeds it scripted model replies and judges it by the
// events it printed. One handler serves all conversations: it reads the system prompt to see who
// is asking and looks for a tool message to see how far that conversation has got. The lead is
// answered with Delegate calls, a sub-agent with one search call and then a report. The roster and
// the handler must be in place before DriverRun is constructed, and events are read after wait()
// succeeds. This helper packs the calls into a streamed reply, with arguments as JSON text inside
// a string.
std::string calls_reply(const Json& calls) {
  Json list = Json::array();
  for (std::size_t i = 0; i < calls.size(); ++i) {
    list.push_back({{"index", i},
                    {"id", calls[i]["id"]},
                    {"function", {{"name", calls[i]["name"]}, {"arguments", calls[i]["args"].dump()}}}});
  }
  return cc_line({{"choices", Json::array({{{"index", 0}, {"delta", {{"tool_calls", list}}}}})}}) +
         cc_finish("tool_calls") + cc_done();
}

// A tool message in the history means that this conversation's calls have been answered. The
// handlers use it to tell a first turn from a later one without keeping any state per
// conversation.
bool has_tool_message(const Json& body) {
  for (const Json& m : body["messages"]) {
    if (m.value("role", "") == "tool") return true;
  }
  return false;
}

// Holds the sub-agents' first requests until enough have come. The count only grows, so the
// condition stays true for a thread that wakes late or arrives after the others.
struct Gate {
  std::mutex mu;
  std::condition_variable cv;
  std::size_t arrived = 0;
  // A bound that only ends a broken run.
  void arrive_and_wait(std::size_t n) {
    std::unique_lock lock(mu);
    ++arrived;
    cv.notify_all();
    cv.wait_for(lock, 30s, [&] { return arrived >= n; });
  }
};

TEST(DelegationDriver, ThreeDelegatesRunAtOnceAndReportUnderTheirCards) {
  Gate gate;  // outlives the server below
  vessarin::testing::TempDir config{"vessarin-delegation-driver"};
  RunSetup s;
  agent::roster::RosterServices roster;
  roster.accepted = workspace::AcceptedFiles::in_folder(config.path());
  roster.config_dir = config.path();
  // The driver is pointed at this workspace, so the agents the lead names have to be seeded there
  // before it starts.
  ASSERT_TRUE(agent::roster::seed_default_agents(s.workspace.path(), roster).ok());

  ScriptedResponse any;
  any.handler = [&gate](const RecordedRequest& request) {
    const Json body = Json::parse(request.body, nullptr, false);
    const std::string system = body["messages"][0].value("content", "");
    const bool sub_agent = system.starts_with("You are ") && system.find(" specialist delegated") != std::string::npos;
    if (!sub_agent) {
      if (has_tool_message(body)) return sse_response(cc_reply("all three reported"));
      const Json calls = Json::array(
          {{{"id", "d1"}, {"name", "Delegate"}, {"args", {{"task", "map the parser"}, {"agent", "scout"}}}},
           {{"id", "d2"}, {"name", "Delegate"}, {"args", {{"task", "review the parser"}, {"agent", "reviewer"}}}},
           {{"id", "d3"}, {"name", "Delegate"}, {"args", {{"task", "plan the parser"}, {"agent", "architect"}}}},
           {{"id", "r1"}, {"name", "Read"}, {"args", {{"file_path", "notes.txt"}}}}});
      return sse_response(calls_reply(calls));
    }
    // "You are " is 8 characters long. In "You are Scout, a ..." the comma is at 13, so 13 - 8 = 5
    // characters are taken: "Scout".
    const std::string name = system.substr(8, system.find(',') - 8);
    if (!has_tool_message(body)) {
      // Just the opening request waits here. The follow-up after the Grep carries a tool message
      // and goes straight to the report.
      gate.arrive_and_wait(3);
      return sse_response(calls_reply(Json::array(
          {{{"id", "g_" + name}, {"name", "Grep"}, {"args", {{"pattern", "parse"}, {"path", "."}}}}})));
    }
    return sse_response(cc_reply("the parser lives in notes.txt (" + name + ")"));
  };
  s.server.add(any);
  {
    // The inner scope closes the stream, which flushes the file before the driver starts and its
    // Grep and Read look for it.
    std::ofstream notes(s.workspace.path() / "notes.txt");
    notes << "parse here\n";
  }

  DriverRun run({"--workspace", s.workspace.path().string(), "--provider", "custom", "--base-url",
                 s.server.base_url() + "/v1", "--model", "test-model"},
                "research the parser");
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait(120s)) << run.stderr_text();
  EXPECT_EQ(run.exit_code(), 0) << run.stderr_text();
  // A sub-agent passes the gate once, so three arrivals mean three opening requests and no
  // repeated first turn.
  EXPECT_EQ(gate.arrived, 3u);

  std::vector<std::string> done_order;
  std::map<std::string, std::string> results;
  std::size_t progress = 0;
  for (const Json& event : run.events()) {
    if (event["type"] == "ToolDone") {
      done_order.push_back(event["data"]["id"]);
      // Results are kept by id because the three Delegates may finish in any order; done_order
      // keeps the arrival order for the check on the Read.
      results[event["data"]["id"]] = event["data"]["result"];
    }
    if (event["type"] == "SubProgress") {
      // Progress must carry the id of the lead's Delegate call, not the "g_" id of the Grep that
      // the sub-agent made.
      EXPECT_TRUE(event["data"]["id"] == "d1" || event["data"]["id"] == "d2" || event["data"]["id"] == "d3");
      ++progress;
    }
  }
  ASSERT_EQ(done_order.size(), 4u) << run.stderr_text();
  // The Read was asked for in the same reply as the Delegates, yet it finishes after the whole
  // swarm.
  EXPECT_EQ(done_order.back(), "r1");
  EXPECT_EQ(progress, 3u);
  EXPECT_EQ(results["d1"], "Scout (scout) reports:\n\nthe parser lives in notes.txt (Scout)");
  EXPECT_EQ(results["d2"], "Reviewer (auditor) reports:\n\nthe parser lives in notes.txt (Reviewer)");
  EXPECT_EQ(run.events().back()["data"]["stop_reason"], "EndTurn");
}

TEST(DelegationDriver, OneDelegateRunsInTurnOnTheLeadsThread) {
  vessarin::testing::TempDir config{"vessarin-delegation-driver"};
  RunSetup s;
  agent::roster::RosterServices roster;
  roster.accepted = workspace::AcceptedFiles::in_folder(config.path());
  roster.config_dir = config.path();
  ASSERT_TRUE(agent::roster::seed_default_agents(s.workspace.path(), roster).ok());
  ScriptedResponse any;
  any.handler = [](const RecordedRequest& request) {
    const Json body = Json::parse(request.body, nullptr, false);
    const std::string system = body["messages"][0].value("content", "");
    // The script expects two speakers, so whoever is not the Reviewer is taken for the lead.
    if (!system.starts_with("You are Reviewer, ")) {
      if (has_tool_message(body)) return sse_response(cc_reply("reviewed"));
      return sse_response(calls_reply(Json::array(
          {{{"id", "d1"}, {"name", "Delegate"}, {"args", {{"task", "review the parser"}, {"agent", "reviewer"}}}}})));
    }
    if (!has_tool_message(body)) {
      return sse_response(
          calls_reply(Json::array({{{"id", "g1"}, {"name", "Glob"}, {"args", {{"pattern", "*.txt"}}}}})));
    }
    return sse_response(cc_reply("no findings"));
  };
  s.server.add(any);

  DriverRun run({"--workspace", s.workspace.path().string(), "--provider", "custom", "--base-url",
                 s.server.base_url() + "/v1", "--model", "test-model"},
                "review the parser");
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.wait(120s)) << run.stderr_text();
  std::vector<std::string> sequence;
  for (const Json& event : run.events()) {
    const std::string type = event["type"];
    if (type == "ToolStart" || type == "SubProgress" || type == "ToolDone") sequence.push_back(type);
    if (type == "ToolDone") {
      EXPECT_EQ(event["data"]["result"], "Reviewer (auditor) reports:\n\nno findings");
    }
    if (type == "SubProgress") {
      EXPECT_EQ(event["data"]["label"], "Glob *.txt");
    }
  }
  // The sub-agent's Glob shows up as SubProgress and adds no ToolStart or ToolDone of its own; the
  // single pair belongs to the Delegate card.
  EXPECT_EQ(sequence, (std::vector<std::string>{"ToolStart", "SubProgress", "ToolDone"})) << run.stderr_text();
  EXPECT_EQ(run.events().back()["data"]["stop_reason"], "EndTurn");
}

}  // namespace
}  // namespace vessarin::engine::delegation_driver
