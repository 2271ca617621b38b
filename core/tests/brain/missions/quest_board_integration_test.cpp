// The programs' mission board: its lookups over the quest file, its upsert,
// the team folder's records, the parts it carries, and the campaign and team
// operations it answers as not provided.
#include <gtest/gtest.h>

#include <fstream>

#include "brain/missions/quest_board.hpp"
#include "memory/team.hpp"
#include "support/temp_dir.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace vessarin::brain::missions {
namespace {

using rpg::MissionClaim;
using rpg::Quest;

Quest quest(std::string id, std::string name = "n") {
  Quest q;
  q.id = std::move(id);
  q.name = std::move(name);
  return q;
}

TEST(MissionLookup, FindsAnExactIdOrOneUniquePrefixNeverATitle) {
  const std::vector<Quest> quests = {quest("qst_alpha", "beta"), quest("qst_alphabet"), quest("qst_beta"),
                                     quest("qst_gamma")};
  struct Case {
    const char* reference;
    const char* found;  // nullptr: not found
  };
  const Case cases[] = {
      {"qst_alpha", "qst_alpha"},  // exact wins over the ids it begins
      {"qst_alphab", "qst_alphabet"},
      {"qst_al", nullptr},  // two ids begin with it
      {"qst_g", "qst_gamma"},
      {"qst_b", "qst_beta"},
      {"beta", nullptr},  // titles are not searched
      {"", nullptr},      // the empty reference never matches by prefix
      {"qst_delta", nullptr},
  };
  for (const Case& c : cases) {
    const Quest* got = find_mission_in(quests, c.reference);
    if (c.found == nullptr) {
      EXPECT_EQ(got, nullptr) << c.reference;
    } else {
      ASSERT_NE(got, nullptr) << c.reference;
      EXPECT_EQ(got->id, c.found) << c.reference;
    }
  }
}

TEST(MissionLookup, TheSessionsClaimIsTheLatestLiveOne) {
  const ManualClock clock(timefmt::parse_rfc3339("2026-01-01T12:00:00.000Z").value());
  auto claimed = [](std::string id, std::string session, std::string at, std::string expires) {
    Quest q = quest(std::move(id));
    q.claim = MissionClaim{std::move(session), "agt", "", std::move(at), std::move(expires)};
    return q;
  };
  const std::string live = "2026-01-01T13:00:00.000Z";
  struct Case {
    const char* name;
    std::vector<Quest> quests;
    const char* session;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"one live claim", {claimed("a", "s1", "2026-01-01T11:00:00.000Z", live)}, "s1", "a"},
      {"another session's", {claimed("a", "s2", "2026-01-01T11:00:00.000Z", live)}, "s1", std::nullopt},
      {"expired", {claimed("a", "s1", "2026-01-01T10:00:00.000Z", "2026-01-01T11:00:00.000Z")}, "s1", std::nullopt},
      {"expiry not a date", {claimed("a", "s1", "2026-01-01T11:00:00.000Z", "tomorrow")}, "s1", std::nullopt},
      {"the later claim wins",
       {claimed("a", "s1", "2026-01-01T11:30:00.000Z", live), claimed("b", "s1", "2026-01-01T11:00:00.000Z", live)},
       "s1",
       "a"},
      {"of equal claims the later in the list",
       {claimed("a", "s1", "2026-01-01T11:00:00.000Z", live), claimed("b", "s1", "2026-01-01T11:00:00.000Z", live)},
       "s1",
       "b"},
      {"the empty session holds nothing", {claimed("a", "", "2026-01-01T11:00:00.000Z", live)}, "", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(claimed_mission_in(c.quests, c.session, clock), c.want) << c.name;
}

class QuestBoardTest : public ::testing::Test {
 protected:
  QuestBoardTest()
      : board(std::make_shared<rpg::QuestStore>(rpg::real_quest_files(clock), clock,
                                                NoticeSink([](const std::string&) {}))) {}
  testing::TempDir ws{"vessarin-board", testing::TempDir::memory_base()};
  SystemClock clock;
  QuestBoard board;
};

TEST_F(QuestBoardTest, LookupsAndUpsertAnswerFromTheFile) {
  EXPECT_TRUE(board.load_quests(ws.path())->empty());
  EXPECT_EQ(board.find_mission(ws.path(), "qst").error().message, "Mission not found.");
  Quest a = quest("qst_aaa", "Alpha");
  a.claim = MissionClaim{"ses-1", "agt", "Builder", timefmt::rfc3339_ms(clock.now_ms()),
                         timefmt::rfc3339_ms(clock.now_ms() + 3'600'000)};
  ASSERT_TRUE(board.upsert_quest(ws.path(), a));
  ASSERT_TRUE(board.upsert_quest(ws.path(), quest("qst_bbb", "Beta")));
  EXPECT_EQ(board.load_quests(ws.path())->size(), 2u);
  EXPECT_EQ(board.find_mission(ws.path(), "qst_b")->name, "Beta");
  EXPECT_EQ(board.find_claimed_mission(ws.path(), "ses-1"), "qst_aaa");
  EXPECT_EQ(board.find_claimed_mission(ws.path(), "ses-2"), std::nullopt);
  const auto file = rpg::decode_quest_store_strict(fs::read_file(rpg::quest_file_path(ws.path())).value());
  ASSERT_TRUE(file);
  ASSERT_EQ(file->log.size(), 2u);
  EXPECT_EQ(file->log[1].message, "Mission started: Beta");

  // Recalled memories land on the claimed mission (the run start's links).
  ASSERT_TRUE(board.add_mission_memory_links(ws.path(), "qst_aaa", {"mem_1", "mem_2", "mem_1"}));
  EXPECT_EQ(board.find_mission(ws.path(), "qst_aaa")->recalled_memories, (std::vector<std::string>{"mem_1", "mem_2"}));
}

TEST_F(QuestBoardTest, ItCarriesMissionWorkAndLeavesCampaignsAndTheTeamOutboxNotProvided) {
  using Part = relaunch::MissionBoard::Part;
  EXPECT_TRUE(board.carries(Part::MissionWork));
  EXPECT_FALSE(board.carries(Part::Campaigns));
  EXPECT_FALSE(board.carries(Part::TeamPublication));
  const stdfs::path team = memory::team_dir(ws.path());
  EXPECT_TRUE(board.list_team_records(team)->empty());
  const std::vector<Status> answers = {
      board.stage_team_memory_publication(team, "mem_1"),
      board.set_restart_resume_pending(ws.path(), {}),
      board.record_team_publication_proposal(ws.path(), "skill:x", "p", "skill"),
  };
  for (const Status& answer : answers) {
    ASSERT_FALSE(answer);
    EXPECT_TRUE(relaunch::MissionBoard::is_not_provided(answer.error())) << answer.error().message;
  }
  EXPECT_TRUE(relaunch::MissionBoard::is_not_provided(board.load_campaigns(ws.path()).error()));
  EXPECT_FALSE(relaunch::MissionBoard::is_not_provided(Error("Mission not found.")));

  // The relaunch's claim and checkpoint reach the engine.
  ASSERT_TRUE(board.upsert_quest(ws.path(), quest("qst_ccc", "Gamma")));
  ASSERT_TRUE(board.claim_mission(ws.path(), "qst_ccc", "ses-9", "agt", "Builder", 60));
  ASSERT_TRUE(board.checkpoint_mission(ws.path(), "qst_ccc", "halfway", "", {}));
  const Quest after = board.find_mission(ws.path(), "qst_ccc").value();
  EXPECT_EQ(after.claim->session_id, "ses-9");
  ASSERT_EQ(after.event_log.size(), 2u);
  EXPECT_EQ(after.event_log[1].summary, "halfway");
  EXPECT_EQ(after.next_action, std::nullopt);
}

}  // namespace
}  // namespace vessarin::brain::missions
