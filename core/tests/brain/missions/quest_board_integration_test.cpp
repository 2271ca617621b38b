// The programs' mission board: its lookups over the quest file, its upsert,
// the team folder's records, the project's campaigns and their restart flag,
// the parts it carries, and the campaign-engine and team operations it
// answers as not provided.
#include <gtest/gtest.h>

#include <fstream>

#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/quest_board.hpp"
#include "relaunch/restart_campaign.hpp"
#include "memory/team.hpp"
#include "support/temp_dir.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace vessarin::brain::missions {
namespace {

using rpg::MissionClaim;
using rpg::Quest;

// Sets the id and the name alone. Claim, campaign and status keep their defaults, so a test that
// depends on one of those has to set it itself.
Quest quest(std::string id, std::string name = "n") {
  Quest q;
  q.id = std::move(id);
  q.name = std::move(name);
  return q;
}

// The ids are chosen to overlap. "qst_alpha" is both a whole id and the start of "qst_alphabet",
// and the first quest is titled "beta", so a search of titles would show up as a wrong hit.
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
    // The result is a pointer, null when nothing matches or when a prefix fits more than one id.
    // "qst_al" begins two ids and gives null, while "qst_alphab" begins one and finds it.
    const Quest* got = find_mission_in(quests, c.reference);
    if (c.found == nullptr) {
      EXPECT_EQ(got, nullptr) << c.reference;
    } else {
      // ASSERT rather than EXPECT, because the next line dereferences the pointer.
      ASSERT_NE(got, nullptr) << c.reference;
      EXPECT_EQ(got->id, c.found) << c.reference;
    }
  }
}

TEST(MissionLookup, TheSessionsClaimIsTheLatestLiveOne) {
  // The clock stands at noon, so each claim in the table is live or expired by its own dates and
  // not by when the test runs.
  const ManualClock clock(timefmt::parse_rfc3339("2026-01-01T12:00:00.000Z").value());
  // The claim's fields are, in order, session, agent id, agent name, time of the claim and time it
  // expires. The two times are strings, which lets a case pass one that is no date.
  auto claimed = [](std::string id, std::string session, std::string at, std::string expires) {
    Quest q = quest(std::move(id));
    q.claim = MissionClaim{std::move(session), "agt", "", std::move(at), std::move(expires)};
    return q;
  };
  // One hour after the fixed clock, so a claim with this expiry still holds.
  const std::string live = "2026-01-01T13:00:00.000Z";
  struct Case {
    const char* name;
    std::vector<Quest> quests;
    const char* session;
    std::optional<std::string> want;
  };
  // A claim counts when its session matches and its expiry can be read and lies ahead: 11:00 is
  // past at noon, and "tomorrow" is treated as not live rather than as endless. Among live claims
  // the latest claim time wins, so 11:30 beats 11:00 even though it comes first in the list. On a
  // tie the later list entry wins.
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

// Runs the board on real quest files in a temporary folder. Googletest builds a new fixture for
// each test, so no test sees another's missions.
class QuestBoardTest : public ::testing::Test {
 protected:
  QuestBoardTest()
      : board(std::make_shared<rpg::QuestStore>(rpg::real_quest_files(clock), clock,
                                                NoticeSink([](const std::string&) {}))) {}
  // The order of these members matters: they are built from top to bottom, and the board's
  // constructor arguments use the clock, so the clock has to be declared before the board.
  testing::TempDir ws{"vessarin-board", testing::TempDir::memory_base()};
  SystemClock clock;
  QuestBoard board;
};

TEST_F(QuestBoardTest, LookupsAndUpsertAnswerFromTheFile) {
  // No quest file has been written yet. That reads as an empty list and not as an error, and a
  // lookup then fails with the ordinary not-found message.
  EXPECT_TRUE(board.load_quests(ws.path())->empty());
  EXPECT_EQ(board.find_mission(ws.path(), "qst").error().message, "Mission not found.");
  Quest a = quest("qst_aaa", "Alpha");
  // The expiry is 3,600,000 ms, one hour, after the real clock's present time, so the claim is
  // still live when it is looked up below.
  a.claim = MissionClaim{"ses-1", "agt", "Builder", timefmt::rfc3339_ms(clock.now_ms()),
                         timefmt::rfc3339_ms(clock.now_ms() + 3'600'000)};
  ASSERT_TRUE(board.upsert_quest(ws.path(), a));
  ASSERT_TRUE(board.upsert_quest(ws.path(), quest("qst_bbb", "Beta")));
  EXPECT_EQ(board.load_quests(ws.path())->size(), 2u);
  EXPECT_EQ(board.find_mission(ws.path(), "qst_b")->name, "Beta");
  EXPECT_EQ(board.find_claimed_mission(ws.path(), "ses-1"), "qst_aaa");
  EXPECT_EQ(board.find_claimed_mission(ws.path(), "ses-2"), std::nullopt);
  // Reads the file from disk with the strict decoder instead of asking the board, so the stored
  // form is checked too. Each of the two new missions added one log entry, which puts Beta's at
  // index 1.
  const auto file = rpg::decode_quest_store_strict(fs::read_file(rpg::quest_file_path(ws.path())).value());
  ASSERT_TRUE(file);
  ASSERT_EQ(file->log.size(), 2u);
  EXPECT_EQ(file->log[1].message, "Mission started: Beta");

  // Recalled memories land on the claimed mission (the run start's links).
  ASSERT_TRUE(board.add_mission_memory_links(ws.path(), "qst_aaa", {"mem_1", "mem_2", "mem_1"}));
  // mem_1 was passed twice but is stored once, and the order of first appearance is kept.
  EXPECT_EQ(board.find_mission(ws.path(), "qst_aaa")->recalled_memories, (std::vector<std::string>{"mem_1", "mem_2"}));
}

TEST_F(QuestBoardTest, ItCarriesMissionWorkCampaignsAndTheTeamOutbox) {
  using Part = relaunch::MissionBoard::Part;
  EXPECT_TRUE(board.carries(Part::MissionWork));
  EXPECT_TRUE(board.carries(Part::Campaigns));
  EXPECT_TRUE(board.carries(Part::TeamPublication));
  const stdfs::path team = memory::team_dir(ws.path());
  EXPECT_TRUE(board.list_team_records(team)->empty());
  // Staging reaches the outbox: a missing file, a path outside the team
  // folder and an id that names no record file are refused.
  const Status missing = board.stage_team_memory_publication(team, "mem_1");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("Cannot enqueue mem_1: ")) << missing.error().message;
  // The id starts like a real one but holds a path step, which could lead out of the team folder
  // if it were used as a file name.
  EXPECT_FALSE(board.stage_team_memory_publication(team, "mem_../x"));
  const Status outside = board.record_team_publication_proposal(ws.path(), "skill:x", "p", "skill");
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().message, "Team publication path `p` is outside .vessarin-team/.");
  std::filesystem::create_directories(team);
  // An empty JSON object is enough for staging, which needs the file to exist, but it is not a
  // valid record. The same file therefore makes the strict listing fail further down.
  std::ofstream(team / "mem_1.json") << "{}";
  ASSERT_TRUE(board.stage_team_memory_publication(team, "mem_1"));
  auto outbox = board.load_team_outbox(ws.path());
  ASSERT_TRUE(outbox);
  ASSERT_EQ(outbox->size(), 1u);
  // The outbox keeps the path relative to the workspace root, with the team folder's name in
  // front.
  EXPECT_EQ((*outbox)[0].rel_path, ".vessarin-team/mem_1.json");
  // The listing is strict now: a broken record fails it.
  EXPECT_FALSE(board.list_team_records(team));
  // An ordinary failure must not be mistaken for an operation the board does not provide.
  EXPECT_FALSE(relaunch::MissionBoard::is_not_provided(Error("Mission not found.")));

  // The relaunch's claim and checkpoint reach the engine.
  ASSERT_TRUE(board.upsert_quest(ws.path(), quest("qst_ccc", "Gamma")));
  ASSERT_TRUE(board.claim_mission(ws.path(), "qst_ccc", "ses-9", "agt", "Builder", 60));
  ASSERT_TRUE(board.checkpoint_mission(ws.path(), "qst_ccc", "halfway", "", {}));
  const Quest after = board.find_mission(ws.path(), "qst_ccc").value();
  EXPECT_EQ(after.claim->session_id, "ses-9");
  // The claim and the checkpoint each append one event, so the checkpoint's summary is at index 1.
  ASSERT_EQ(after.event_log.size(), 2u);
  EXPECT_EQ(after.event_log[1].summary, "halfway");
  // The checkpoint was given an empty next step, which is stored as no next action rather than as
  // an empty string.
  EXPECT_EQ(after.next_action, std::nullopt);
}

TEST_F(QuestBoardTest, CampaignsComeFromTheCampaignsFileAndTheRestartFlagIsArmedThere) {
  EXPECT_TRUE(board.load_campaigns(ws.path())->empty());
  EXPECT_TRUE(board.carries(relaunch::MissionBoard::Part::Campaigns));
  // Nothing to arm writes nothing.
  ASSERT_TRUE(board.set_restart_resume_pending(ws.path(), {}));
  EXPECT_FALSE(stdfs::exists(campaign::campaigns_path(ws.path())));

  // The old campaign already carries the flag and the new one does not, so arming only the new one
  // has to clear a flag as well as set one. The old one is stored first, so the newest-first
  // listing must differ from the file's order.
  const std::vector<campaign::Campaign> stored = {
      {.id = "qst_old", .title = "Old", .status = campaign::CampaignState::Done, .restart_resume_pending = true},
      {.id = "qst_new", .title = "New", .status = campaign::CampaignState::Running, .auto_run = true}};
  const NoticeSink quiet([](const std::string&) {});
  ASSERT_TRUE(campaign::save_campaigns(ws.path(), stored, clock, quiet));
  Quest done = quest("qst_m1");
  done.campaign_id = "qst_new";
  done.status = rpg::QuestStatus::Completed;
  Quest open = quest("qst_m2");
  open.campaign_id = "qst_new";
  Quest other = quest("qst_m3");
  // This id begins with "qst_new". It would be counted for that campaign if ids were compared by
  // prefix.
  other.campaign_id = "qst_new2";
  for (const Quest& q : {done, open, other}) ASSERT_TRUE(board.upsert_quest(ws.path(), q));

  EXPECT_EQ(*board.load_campaigns(ws.path()), stored);
  const auto newest = board.load_campaigns_newest_first(ws.path());
  ASSERT_EQ(newest->size(), 2u);
  EXPECT_EQ((*newest)[0].id, "qst_new");
  EXPECT_EQ(board.find_campaign(ws.path(), "qst_new")->title, "New");
  // Campaign ids must match in full. Unlike a mission lookup, a unique prefix finds nothing.
  EXPECT_EQ(board.find_campaign(ws.path(), "qst_ne"), std::nullopt);
  const relaunch::CampaignMissionTally tally = board.count_campaign_missions(ws.path(), "qst_new");
  // Completed qst_m1 and open qst_m2 make the total of 2. qst_m3 belongs to qst_new2 and is left
  // out.
  EXPECT_EQ(tally, (relaunch::CampaignMissionTally{.total = 2, .completed = 1, .active = 1}));

  // Exactly the armed ids carry the flag; every other field stays.
  ASSERT_TRUE(board.set_restart_resume_pending(ws.path(), {"qst_new"}));
  std::vector<campaign::Campaign> armed = stored;
  // qst_old is not in the list passed above, so its earlier flag is taken away.
  armed[0].restart_resume_pending = false;
  armed[1].restart_resume_pending = true;
  // Read through the campaign functions and not the board, so the comparison is with what was
  // really saved.
  EXPECT_EQ(campaign::load_campaigns(ws.path()), armed);
  // The relaunch's check sees the real campaigns and missions.
  EXPECT_EQ(relaunch::continue_campaign_after_restart(board, ws.path(), "qst_new").value(), 1u);
  EXPECT_EQ(relaunch::continue_campaign_after_restart(board, ws.path(), "qst_old").error().message,
            "Restart continuation requires an agent-owned campaign.");
  // The id differs from the stored one only in case, and that is enough for it not to be found.
  EXPECT_EQ(relaunch::continue_campaign_after_restart(board, ws.path(), "QST_NEW").error().message,
            "Campaign not found.");
}

}  // namespace
}  // namespace vessarin::brain::missions
