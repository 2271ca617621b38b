// Servers coming and going under the worker, against the scripted python3
// server with the time stepped by hand: late requests expire, a server silent
// on initialize is given up, an idle one is parked and comes back on demand,
// one that dies is restarted with its documents, and one that keeps dying
// waits longer each time instead of spinning.
#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "worker_rig.hpp"

namespace vessarin::lsp {
namespace {

using testing::WorkerRig;

// The servers here are real processes running in real time, while the worker's deadlines follow a
// clock that moves only by `advance_ms`. A deadline takes effect at the next `tick`; anything the
// server does must be waited for with `pump_until` or `wait_received`.
class LspWorkerLifetime : public ::testing::Test {
 protected:
  void SetUp() override { REQUIRE_PEER("python3"); }

  // Opens a.c on a fresh scripted server and waits for its handshake.
  void start(std::vector<std::string> flags = {}) {
    rig.configure(rig.scripted(std::move(flags)));
    rig.handle(rig.open("a.c", "int a;"));
    ASSERT_TRUE(rig.pump_until([&] { return rig.initialized(); }));
    ASSERT_TRUE(rig.wait_received("textDocument/didOpen", 1));
  }

  ManualClock clock;
  WorkerRig rig{clock};
};

TEST_F(LspWorkerLifetime, UnansweredRequestsExpireAfterTheirTimeout) {
  // Each case gives the number of events expected when the request expires: a hover ends silently,
  // while code actions and formatting are each answered once.
  struct Case {
    const char* name;
    std::function<LspCommand(WorkerRig&)> command;
    std::size_t code_actions, formattings;
  } cases[] = {
      {"hover", [](WorkerRig& r) { return LspCommand(r.hover("a.c", 7)); }, 0, 0},
      {"code actions", [](WorkerRig& r) { return LspCommand(r.code_actions("a.c", 7)); }, 1, 0},
      {"formatting", [](WorkerRig& r) { return LspCommand(r.format("a.c", 7)); }, 0, 1},
  };
  // Started without "--answer", so the requests stay pending until the clock ends them.
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one server, so events of the case before must not be counted again.
    rig.got.clear();
    rig.handle(c.command(rig));
    ASSERT_EQ(rig.server()->pending.size(), 1u);
    // One millisecond short of the default 8,000: still pending. The step to exactly 8,000 expires
    // it, so the deadline itself already counts as late.
    clock.advance_ms(7'999);
    rig.tick();
    EXPECT_EQ(rig.server()->pending.size(), 1u);
    clock.advance_ms(1);
    rig.tick();
    rig.drain();
    EXPECT_TRUE(rig.server()->pending.empty());
    EXPECT_EQ(rig.events_of<event::CodeActions>().size(), c.code_actions);
    EXPECT_EQ(rig.events_of<event::Formatting>().size(), c.formattings);
    // The total rules out events of any other type.
    EXPECT_EQ(rig.got.size(), c.code_actions + c.formattings);
    // The answers are empty: no actions, and no edits at all.
    for (const auto& e : rig.events_of<event::CodeActions>()) EXPECT_TRUE(e.actions.empty());
    for (const auto& e : rig.events_of<event::Formatting>()) EXPECT_FALSE(e.edits);
  }
  EXPECT_TRUE(rig.received("$/cancelRequest").empty()) << "expiry sends no cancellation";
}

TEST_F(LspWorkerLifetime, AShorterTimeoutAppliesToLaterRequestsOnly) {
  start();
  // Gets its deadline when it is sent, at 8,000 ms under the default timeout.
  rig.handle(rig.hover("a.c", 1));
  LspWorkerConfig shorter = rig.scripted();
  shorter.request_timeout = std::chrono::seconds(2);
  // A new configuration leaves the running server and its pending requests alone; only requests
  // sent from now on use the two seconds.
  rig.configure(shorter);
  rig.handle(rig.code_actions("a.c", 2));
  clock.advance_ms(2'000);
  rig.tick();
  rig.drain();
  ASSERT_EQ(rig.events_of<event::CodeActions>().size(), 1u);
  ASSERT_EQ(rig.server()->pending.size(), 1u);
  EXPECT_EQ(rig.server()->pending.begin()->second.kind, PendingKind::Hover);
  // 2,000 + 6,000 reaches the hover's original deadline of 8,000.
  clock.advance_ms(6'000);
  rig.tick();
  EXPECT_TRUE(rig.server()->pending.empty());
}

TEST_F(LspWorkerLifetime, ATimeoutOfZeroOrTheMostStillWorks) {
  start();
  LspWorkerConfig config = rig.scripted();
  // With zero the deadline equals the current time, so the request expires without any step of the
  // clock.
  config.request_timeout = std::chrono::milliseconds(0);
  rig.configure(config);
  rig.handle(rig.code_actions("a.c", 1));
  rig.drain();
  EXPECT_EQ(rig.events_of<event::CodeActions>().size(), 1u) << "expired in the pass after the command";
  // Added to the current time, this would overflow. The deadline must stop at the largest value
  // instead; a wrapped, negative one would expire everything at once.
  config.request_timeout = std::chrono::milliseconds::max();
  config.initialize_timeout = std::chrono::milliseconds::max();
  rig.configure(config);
  rig.handle(rig.hover("a.c", 2));
  ASSERT_EQ(rig.server()->pending.size(), 1u);
  EXPECT_EQ(rig.server()->pending.begin()->second.deadline_ms, std::numeric_limits<std::int64_t>::max());
  // The initialize deadline is set when a server starts, so a second server is needed to see the
  // new value.
  rig.handle(rig.open("b.py", "b = 1", 1, "python"));
  ASSERT_TRUE(rig.server("python"));
  EXPECT_EQ(rig.server("python")->initialize_deadline_ms, std::numeric_limits<std::int64_t>::max());
  // Far past the default limits of 8 and 15 seconds, so both the request and the server last only
  // because of the new deadlines.
  clock.advance_ms(100'000);
  rig.tick();
  EXPECT_EQ(rig.server()->pending.size(), 1u);
  EXPECT_TRUE(rig.server("python"));
}

TEST_F(LspWorkerLifetime, AServerSilentOnInitializeIsKilledAtItsDeadlineAndNotStartedAgain) {
  rig.configure(rig.scripted({"--initialize", "silent"}));
  rig.handle(rig.open("a.c", "int a;"));
  ASSERT_TRUE(rig.server());
  ASSERT_EQ(rig.server()->outbox.size(), 1u) << "the didOpen waits for the handshake";
  const int pid = rig.server()->pid();
  // Makes sure the server is up and has read the request before the clock moves, so what follows
  // is silence and not a slow start.
  ASSERT_TRUE(rig.wait_received("initialize", 1));
  // The default limit for initialize is 15,000 ms: the server is kept at 14,999 and killed at
  // 15,000.
  clock.advance_ms(14'999);
  rig.tick();
  ASSERT_TRUE(rig.server());
  clock.advance_ms(1);
  rig.tick();
  EXPECT_FALSE(rig.server());
  EXPECT_TRUE(rig.worker().failed_servers().count(rig.key()));
  EXPECT_TRUE(vt::wait_until([&] { return !platform::process_alive(pid); }));
  EXPECT_NE(rig.log.str().find("[editor] language server clangd for " + rig.root_uri), std::string::npos)
      << rig.log.str();
  // The open and the hover find the key given up and do nothing. The close starts nothing either,
  // but still gives the editor its event.
  rig.handle(rig.open("b.c", "int b;"));
  rig.handle(rig.hover("a.c", 3));
  rig.handle(rig.close("a.c"));
  EXPECT_FALSE(rig.server());
  EXPECT_EQ(rig.received("initialize").size(), 1u);
  rig.drain();
  EXPECT_EQ(rig.events_of<event::DocumentClosed>().size(), 1u) << "a close is always answered";
  EXPECT_TRUE(rig.events_of<event::ServerRestarted>().empty());
}

TEST_F(LspWorkerLifetime, AServerEndingInItsHandshakeIsGivenUp) {
  rig.configure(rig.scripted({"--initialize", "error"}));
  rig.handle(rig.open("a.c", "int a;"));
  // No step of the clock here: the failed handshake itself gives up the key, well before any
  // deadline.
  ASSERT_TRUE(rig.pump_until([&] { return !rig.server(); }));
  EXPECT_TRUE(rig.worker().failed_servers().count(rig.key()));
  rig.handle(rig.open("a.c", "int a;"));
  EXPECT_FALSE(rig.server());
}

TEST_F(LspWorkerLifetime, AnIdleServerIsParkedAfterMoreThanTenMinutesAndAHoverBringsItBack) {
  start({"--answer"});
  const int first = rig.server()->pid();
  // Parking needs more than 600,000 ms without use. At exactly that age the server stays; at
  // 601,000 it is parked.
  clock.advance_ms(600'000);
  rig.tick();
  ASSERT_TRUE(rig.server()) << "exactly 600 s is not yet idle";
  clock.advance_ms(1'000);
  rig.tick();
  EXPECT_FALSE(rig.server());
  ASSERT_TRUE(rig.worker().parked_servers().count(rig.key()));
  EXPECT_FALSE(platform::process_alive(first));
  // A parked server is ended the orderly way, with shutdown and then exit.
  EXPECT_EQ(rig.methods_of(first), (std::vector<std::string>{"initialize", "initialized", "textDocument/didOpen",
                                                             "shutdown", "exit"}));
  rig.drain();
  EXPECT_TRUE(rig.got.empty()) << "parking tells the editor nothing";

  // The parked entry still holds a.c, so the hover can start a new server by itself. It has to
  // wait there until the handshake is done and the document has been opened again.
  rig.handle(rig.hover("a.c", 5));
  ASSERT_TRUE(rig.server());
  // The generation counts the servers started for this key, so the editor can tell answers of the
  // new one from those of the old.
  EXPECT_EQ(rig.server()->generation, 2u);
  const int second = rig.server()->pid();
  ASSERT_TRUE(rig.pump_until([&] { return !rig.events_of<event::Hover>().empty(); }));
  // The didOpen comes before the hover although the editor never opened a.c a second time.
  EXPECT_EQ(rig.methods_of(second), (std::vector<std::string>{"initialize", "initialized", "textDocument/didOpen",
                                                              "textDocument/hover"}));
  const auto hover = rig.events_of<event::Hover>().front();
  EXPECT_EQ(hover.generation, 2u);
  EXPECT_EQ(hover.request_token, 5u);
}

TEST_F(LspWorkerLifetime, AServerDyingWithTwoDocumentsIsRestartedWithBoth) {
  start({"--answer"});
  rig.handle(rig.open("b.c", "int b;"));
  ASSERT_TRUE(rig.wait_received("textDocument/didOpen", 2));
  const int first = rig.server()->pid();
  ASSERT_EQ(::kill(first, SIGKILL), 0);
  // Checking only for a server would pass at once, since the old one is still on record until its
  // exit is noticed; generation 2 means the replacement is there.
  ASSERT_TRUE(rig.pump_until([&] { return rig.server() && rig.server()->generation == 2 && rig.initialized(); }));
  rig.handle(rig.hover("b.c", 9));
  ASSERT_TRUE(rig.pump_until([&] { return !rig.events_of<event::Hover>().empty(); }));
  ASSERT_TRUE(std::holds_alternative<event::ServerRestarted>(rig.got.front()))
      << "the editor hears of the restart before the new server answers";
  EXPECT_EQ(std::get<event::ServerRestarted>(rig.got.front()).uris,
            (std::vector<std::string>{rig.uri("a.c"), rig.uri("b.c")}));
  EXPECT_EQ(rig.events_of<event::Hover>().front().generation, 2u);
  EXPECT_EQ(rig.methods_of(rig.server()->pid()),
            (std::vector<std::string>{"initialize", "initialized", "textDocument/didOpen", "textDocument/didOpen",
                                      "textDocument/hover"}));

  // The old process's reader cannot speak for the new one.
  rig.handle(command::ServerExited{rig.key(), 1});
  // A well-formed diagnostics message for an open document. Its generation, 1, is the one reason
  // to drop it, just as it is for the exit above, which would otherwise take down the live server.
  rig.handle(command::ServerMessage{rig.key(), 1,
                                    Json::object({{"jsonrpc", "2.0"},
                                                  {"method", "textDocument/publishDiagnostics"},
                                                  {"params", Json::object({{"uri", rig.uri("a.c")},
                                                                           {"diagnostics", Json::array()}})}})});
  rig.drain();
  ASSERT_TRUE(rig.server());
  EXPECT_EQ(rig.server()->generation, 2u);
  EXPECT_TRUE(rig.events_of<event::Diagnostics>().empty());
}

TEST_F(LspWorkerLifetime, AServerDyingWithNoDocumentsIsForgotten) {
  start();
  // With no document left there is nothing to bring back, so a death ends in neither a restart nor
  // a parked or failed key.
  rig.handle(rig.close("a.c"));
  const int pid = rig.server()->pid();
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_TRUE(rig.pump_until([&] { return !rig.server(); }));
  // The editor is still told once, with an empty list of documents.
  ASSERT_EQ(rig.events_of<event::ServerRestarted>().size(), 1u);
  EXPECT_TRUE(rig.events_of<event::ServerRestarted>().front().uris.empty());
  EXPECT_FALSE(rig.worker().parked_servers().count(rig.key()));
  EXPECT_FALSE(rig.worker().failed_servers().count(rig.key()));
  rig.handle(rig.open("a.c", "int a;"));
  ASSERT_TRUE(rig.server());
  // The count begins again at 1, as the key was forgotten along with its server.
  EXPECT_EQ(rig.server()->generation, 1u);
}

TEST_F(LspWorkerLifetime, AServerDyingOnEveryOpenWaitsLongerEachTime) {
  rig.configure(rig.scripted({"--exit-on-open"}));
  rig.handle(rig.open("a.c", "version 1"));
  // The first death after the handshake restarts at once; the second parks
  // the key for 1 s.
  ASSERT_TRUE(rig.pump_until([&] { return rig.worker().parked_servers().count(rig.key()) > 0; }));
  EXPECT_EQ(rig.received("initialize").size(), 2u);
  // One event for each death, including the second, after which no server follows at once.
  EXPECT_EQ(rig.events_of<event::ServerRestarted>().size(), 2u);
  // A change to a parked document goes into the saved copy, so the next server is opened with the
  // newest text.
  rig.handle(rig.change("a.c", "version 2", 2));
  rig.handle(rig.hover("a.c", 1));
  EXPECT_FALSE(rig.server()) << "a command before the wait is over starts nothing";
  EXPECT_EQ(rig.worker().parked_servers().at(rig.key()).documents.at(rig.uri("a.c")).text, "version 2");

  std::uint64_t generation = 2;
  // The wait doubles with each further death. Each round checks that one millisecond early starts
  // nothing, then that the full wait starts generation 3, 4 and 5 in turn.
  for (std::int64_t wait : {1'000, 2'000, 4'000}) {
    SCOPED_TRACE(wait);
    const std::size_t starts = rig.received("initialize").size();
    clock.advance_ms(wait - 1);
    rig.tick();
    EXPECT_FALSE(rig.server());
    EXPECT_EQ(rig.received("initialize").size(), starts);
    clock.advance_ms(1);
    rig.tick();
    ASSERT_TRUE(rig.server()) << "restarted once the wait is over";
    EXPECT_EQ(rig.server()->generation, ++generation);
    ASSERT_TRUE(rig.pump_until([&] { return rig.worker().parked_servers().count(rig.key()) > 0; }));
  }
  const std::vector<Json> opens = rig.received("textDocument/didOpen");
  // Two opens before the first wait and one in each of the three rounds. Entry 2 is therefore the
  // first after the change, and must carry version 2 of the text.
  ASSERT_EQ(opens.size(), 5u);
  EXPECT_EQ(opens[2]["params"]["textDocument"]["text"], "version 2");
  EXPECT_EQ(opens[2]["params"]["textDocument"]["version"], 2);

  // Closed while it waits: nothing is reopened, and the key is let go.
  rig.handle(rig.close("a.c"));
  // The next doubling after 4,000, so the wait is over and only the missing document keeps a
  // server from starting.
  clock.advance_ms(8'000);
  rig.tick();
  EXPECT_FALSE(rig.server());
  EXPECT_FALSE(rig.worker().parked_servers().count(rig.key()));

  // Five quiet minutes later a death restarts at once again.
  clock.advance_ms(300'000);
  rig.handle(rig.open("a.c", "version 3"));
  ASSERT_TRUE(rig.pump_until([&] { return rig.worker().parked_servers().count(rig.key()) > 0; }));
  // The first death restarted the server at once and the second parked it for 1,000 ms, not
  // 16,000: the quiet time has reset the wait. The clock stands still while pumping, so the
  // comparison can be exact.
  EXPECT_EQ(*rig.worker().parked_servers().at(rig.key()).not_before_ms, clock.monotonic_ms() + 1'000);
}

TEST_F(LspWorkerLifetime, NoCommandRunsAfterShutdown) {
  start({"--answer"});
  const int pid = rig.server()->pid();
  // `handle` returns false once the worker has ended. The server process must already be gone by
  // then, as the next check does not wait.
  EXPECT_FALSE(rig.handle(command::Shutdown{}));
  EXPECT_FALSE(platform::process_alive(pid));
  EXPECT_FALSE(rig.server());
  EXPECT_FALSE(rig.handle(rig.open("b.c", "int b;")));
  // Elsewhere a close gets its event even without a server; after the shutdown it gets none.
  EXPECT_FALSE(rig.handle(rig.close("a.c")));
  rig.tick();
  rig.drain();
  EXPECT_TRUE(rig.got.empty());
  EXPECT_EQ(rig.received("initialize").size(), 1u);
  EXPECT_FALSE(rig.inbox->send(command::Shutdown{})) << "posting after the end fails at once";
}

}  // namespace
}  // namespace vessarin::lsp
