// The roster reaches the real tool phase: a Handoff finds its agent on the
// workspace's roster and counts the run there.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/loop/loop_test_support.hpp"
#include "agent/roster/roster.hpp"
#include "avatars/avatars.hpp"
#include "engine/run_wiring.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::engine::roster_wiring {
namespace {

using agent::loop::test::cc_reply;
using agent::loop::test::RunSetup;
using testing::sse_response;

// The agent goes in by its short name, so a handoff to "reviewer" has to be resolved by the tool;
// the first test expects it to come out as agt_reviewer.
std::string handoff_reply(const std::string& agent) {
  return agent::loop::test::cc_tool_call_reply("call_1", "Handoff", {{"agent", agent}, {"reason", "review it"}});
}

TEST(RosterWiring, AHandoffFindsTheAgentOnTheRosterAndCountsTheRun) {
  vessarin::testing::TempDir config{"vessarin-roster-wiring"};
  RunSetup s;
  auto roster = std::make_shared<agent::roster::RosterServices>();
  roster->accepted = workspace::AcceptedFiles::in_folder(config.path());
  roster->config_dir = config.path();
  // Seeding takes the roster services, so both folder fields are filled in first, and it has to
  // precede the run so that there is a reviewer to find.
  ASSERT_TRUE(agent::roster::seed_default_agents(s.workspace.path(), *roster).ok());
  RunWiring wiring{&s.registry, &s.jobs};
  wiring.roster = roster;
  wiring.avatars = std::make_shared<avatars::AvatarCache>();
  s.args.seams = default_run_seams(wiring);
  auto first = sse_response(handoff_reply("reviewer"));
  // Served once only, so the open-ended "done" reply answers the requests that follow the tool
  // call.
  first.times = 1;
  s.server.add(first);
  s.server.add(sse_response(cc_reply("done")));
  (void)s.run();

  const auto handoffs = s.recorder.all<agent::ev::Handoff>();
  ASSERT_EQ(handoffs.size(), 1u);
  EXPECT_EQ(handoffs[0].agent_id, "agt_reviewer");
  EXPECT_EQ(handoffs[0].agent_name, "Reviewer");
  // The index relies on the reviewer being the fourth agent loaded; a change to the order of the
  // default agents has to be followed here.
  EXPECT_EQ(agent::roster::load_agents(s.workspace.path())[3].runs, 1u);
}

// The seams stay as RunSetup made them, so the same scripted call runs with no roster attached.
TEST(RosterWiring, WithoutARosterThereIsNoOneToHandOffTo) {
  RunSetup s;
  auto first = sse_response(handoff_reply("reviewer"));
  first.times = 1;
  s.server.add(first);
  s.server.add(sse_response(cc_reply("done")));
  (void)s.run();
  EXPECT_TRUE(s.recorder.all<agent::ev::Handoff>().empty());
}

}  // namespace
}  // namespace vessarin::engine::roster_wiring
