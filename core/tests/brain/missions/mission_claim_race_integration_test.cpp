// Two processes claim one fresh mission at the same moment, round after
// round: the brain write lock orders them, so exactly one wins each round
// and the other is told who holds the lease.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "brain/missions/mission_engine.hpp"
#include "brain/rpg/quest_store.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace vessarin::brain::missions {
namespace {

constexpr int kRounds = 200;

std::string round_mission(int round) { return "qst_race_" + std::to_string(round); }

// One claimant: for each "go" byte it claims that round's mission and
// answers 'W' (won), 'R' (refused as already claimed) or 'E' (anything
// else). A lock wait that ran out is tried again.
int claimant(const stdfs::path& ws, int go_fd, int answer_fd, const std::string& session) {
  SystemClock clock;
  MissionEngineServices services;
  services.store = std::make_shared<rpg::QuestStore>(rpg::real_quest_files(clock), clock,
                                                     NoticeSink([](const std::string&) {}));
  MissionEngine engine(std::move(services));
  for (int round = 0; round < kRounds; ++round) {
    char go = 0;
    if (::read(go_fd, &go, 1) != 1) return 2;
    char answer = 'E';
    for (int attempt = 0; attempt < 100; ++attempt) {
      auto claimed = engine.claim_mission(ws, round_mission(round), session, "agt_" + session, session, 600, false);
      if (claimed) {
        answer = 'W';
      } else if (claimed.error().message.starts_with("Mission is already claimed by ")) {
        answer = 'R';
      } else if (claimed.error().kind == ErrorKind::WouldBlock || claimed.error().kind == ErrorKind::TimedOut) {
        continue;
      }
      break;
    }
    if (::write(answer_fd, &answer, 1) != 1) return 3;
  }
  return 0;
}

TEST(MissionClaimRace, TwoProcessesNeverBothWinAFreshMission) {
  vessarin::testing::TempDir dir{"vessarin-claim-race", vessarin::testing::TempDir::memory_base()};
  const stdfs::path ws = dir.path();
  {
    SystemClock clock;
    rpg::QuestStore store(rpg::real_quest_files(clock), clock, NoticeSink([](const std::string&) {}));
    rpg::QuestStoreFile file;
    for (int round = 0; round < kRounds; ++round) {
      Quest q;
      q.id = round_mission(round);
      q.name = "Race " + std::to_string(round);
      file.quests.push_back(std::move(q));
    }
    ASSERT_TRUE(store.save(ws, file));
  }

  int go[2][2], answers[2][2];
  pid_t children[2];
  for (int p = 0; p < 2; ++p) {
    ASSERT_EQ(::pipe(go[p]), 0);
    ASSERT_EQ(::pipe(answers[p]), 0);
    children[p] = ::fork();
    ASSERT_GE(children[p], 0);
    if (children[p] == 0) {
      ::close(go[p][1]);
      ::close(answers[p][0]);
      if (p == 1) {  // the first claimant's ends the parent keeps
        ::close(go[0][1]);
        ::close(answers[0][0]);
      }
      ::_exit(claimant(ws, go[p][0], answers[p][1], p == 0 ? "ses-a" : "ses-b"));
    }
    ::close(go[p][0]);
    ::close(answers[p][1]);
  }

  int wins[2] = {0, 0};
  for (int round = 0; round < kRounds; ++round) {
    // Both are released together and each claims at once.
    for (auto& pipe : go) ASSERT_EQ(::write(pipe[1], "g", 1), 1);
    char got[2];
    for (int p = 0; p < 2; ++p) ASSERT_EQ(::read(answers[p][0], &got[p], 1), 1);
    const std::string pair{got[0], got[1]};
    EXPECT_TRUE(pair == "WR" || pair == "RW") << "round " << round << ": " << pair;
    wins[0] += got[0] == 'W';
    wins[1] += got[1] == 'W';
  }
  for (int p = 0; p < 2; ++p) {
    ::close(go[p][1]);
    ::close(answers[p][0]);
    int status = 0;
    ASSERT_EQ(::waitpid(children[p], &status, 0), children[p]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(wins[0] + wins[1], kRounds);

  // The file agrees: each mission holds the winner's lease and one claim.
  SystemClock clock;
  rpg::QuestStore store(rpg::real_quest_files(clock), clock, NoticeSink([](const std::string&) {}));
  int held_by_a = 0;
  for (const Quest& q : store.load(ws).quests) {
    ASSERT_TRUE(q.claim) << q.id;
    ASSERT_EQ(q.event_log.size(), 1u) << q.id;
    held_by_a += q.claim->session_id == "ses-a";
  }
  EXPECT_EQ(held_by_a, wins[0]);
}

}  // namespace
}  // namespace vessarin::brain::missions
