// The Scout's loadout set through the roster file: an existing Scout keeps
// its place and fields, a roster without one gains the default team's Scout.
#include "agent/roster/scout_loadout.hpp"

#include "roster_fixture.hpp"

namespace vessarin::agent::roster::testing {
namespace {

class ScoutLoadout : public RosterFixture {};

TEST_F(ScoutLoadout, TheRostersScoutGetsTheSkillsAndTheRestStays) {
  ASSERT_TRUE(seed_default_agents(ws_, services_).ok());
  const std::vector<Agent> before = load_agents(ws_);
  auto scout = set_scout_loadout(ws_, {"async-patterns"}, services_);
  ASSERT_TRUE(scout.ok()) << scout.error().message;
  EXPECT_EQ(scout->id, "agt_scout");
  EXPECT_EQ(scout->loadout, std::vector<std::string>{"async-patterns"});
  const std::vector<Agent> after = load_agents(ws_);
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    Agent expected = before[i];
    if (expected.id == "agt_scout") expected.loadout = {"async-patterns"};
    EXPECT_EQ(after[i], expected) << after[i].display_name;
  }
}

TEST_F(ScoutLoadout, AnEmptyRosterGainsTheDefaultScout) {
  auto scout = set_scout_loadout(ws_, {"async-patterns"}, services_);
  ASSERT_TRUE(scout.ok()) << scout.error().message;
  const std::vector<Agent> after = load_agents(ws_);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].id, "agt_scout");
  EXPECT_EQ(after[0].display_name, "Scout");
  EXPECT_EQ(after[0].loadout, std::vector<std::string>{"async-patterns"});
}

TEST_F(ScoutLoadout, AnUnwritableRosterIsAnError) {
  // The brain folder is a file: nothing can be saved under it.
  vessarin::testing::write_text(ws_ / ".vessarin" / "brain", "not a folder");
  auto scout = set_scout_loadout(ws_, {"async-patterns"}, services_);
  EXPECT_FALSE(scout.ok());
}

}  // namespace
}  // namespace vessarin::agent::roster::testing
