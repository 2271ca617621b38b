// MissionComplete over the programs' own board: the real quest file, change
// log and credit, with the registered command run for real.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent/model/run.hpp"
#include "agent/vessarin/dispatcher.hpp"
#include "brain/missions/change_records.hpp"
#include "brain/missions/quest_board.hpp"
#include "brain/rpg/quest_store.hpp"
#include "hooks/hooks.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace vessarin::agent::vessarin {
namespace mission_complete_board_test {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using tools::ToolOutput;

// A project in a temporary folder with one mission, reached through a `QuestStore` that the
// fixture and the board share: tests write through either one and read back through the board.
// `dir` and `clock` stand first because later initialisers use them, and members are initialised
// in declaration order.
struct RealBoard {
  testing::TempDir dir{"vessarin-complete"};
  SystemClock clock;
  std::shared_ptr<brain::rpg::QuestStore> store = std::make_shared<brain::rpg::QuestStore>(
      brain::rpg::real_quest_files(clock), clock, NoticeSink([](const std::string&) {}));
  std::shared_ptr<brain::missions::QuestBoard> board = std::make_shared<brain::missions::QuestBoard>(
      brain::missions::MissionEngineServices{store, {}, nullptr, nullptr});
  BrainToolServices services;
  RunContext ctx;
  stdfs::path project = dir.path() / "project";

  RealBoard() {
    stdfs::create_directories(project / ".vessarin");
    services.board = board;
    services.hooks_trust =
        std::make_shared<const hooks::HooksTrustStore>(hooks::HooksTrustStore::in_folder(dir.path() / "config"));
    ctx.workspace_root = project;
    ctx.project_root = project;
    ctx.session_id = "ses-1";
    brain::rpg::Quest q;
    q.id = "qst_out";
    q.name = "Write the output file";
    q.skill_slugs = {"shell"};
    q.created_at = timefmt::rfc3339_ms(clock.now_ms());
    // Both items start Pending and nothing creates out.txt, so a new fixture is held first by the
    // checklist and then by the command.
    q.todos = {{"write out.txt", brain::rpg::TodoStatus::Pending}, {"check it", brain::rpg::TodoStatus::Pending}};
    q.verification_plan = {{"command", "test -f out.txt"}};
    EXPECT_TRUE(store->upsert(project, q));
  }
  ToolOutput call(const Json& args) {
    return dispatch_brain_tool("MissionComplete", args, tools::call_context_without_run(ctx), services);
  }
  // Returns a copy, so edits to it reach the board only through an `upsert`. The lookup is
  // dereferenced unchecked, so `qst_out` must exist.
  brain::rpg::Quest mission() { return *board->find_mission(project, "qst_out"); }
};

TEST(MissionCompleteOnTheBoard, ChecklistCommandAndADurableRepeat) {
  RealBoard f;
  // The same arguments serve all four calls, so each different answer comes from a change on the
  // board or in the project.
  const Json args = {{"mission_id", "qst_out"}, {"evidence", Json::array({"out.txt"})}};
  const ToolOutput unticked = f.call(args);
  EXPECT_FALSE(unticked.ok);
  EXPECT_THAT(unticked.text, HasSubstr("unticked item(s):\n\n- write out.txt\n- check it\n\n"));

  // Ticking both items opens the checklist gate only. out.txt is still absent, so `test -f
  // out.txt` now fails and gives the next refusal.
  ASSERT_TRUE(f.board->set_mission_todos(f.project, "qst_out",
                                         {{"write out.txt", brain::rpg::TodoStatus::Done},
                                          {"check it", brain::rpg::TodoStatus::Done}},
                                         std::nullopt));
  const ToolOutput failed = f.call(args);
  EXPECT_FALSE(failed.ok);
  EXPECT_THAT(failed.text, StartsWith("MissionComplete blocked \u2014 a verification command failed:"));
  EXPECT_NE(f.mission().status, brain::rpg::QuestStatus::Completed);

  // The command names out.txt relative to the run's workspace, which is the project folder here.
  testing::write_text(f.project / "out.txt", "done\n");
  const ToolOutput done = f.call(args);
  ASSERT_TRUE(done.ok) << done.text;
  // The match stops before the XP amount and the next check resumes after it, so the award can
  // change without breaking this test.
  EXPECT_THAT(done.text, StartsWith("Mission completed and verified. Mission qst_out. 1 verification command(s) "
                                    "passed. Awarded "));
  EXPECT_THAT(done.text, HasSubstr(" across 1 skill(s)."));
  const brain::rpg::Quest completed = f.mission();
  EXPECT_EQ(completed.status, brain::rpg::QuestStatus::Completed);
  EXPECT_EQ(completed.column, brain::rpg::BoardColumn::Done);
  EXPECT_FALSE(completed.claim.has_value());
  EXPECT_EQ(brain::missions::read_change_records(f.project).size(), 1u);

  // A repeat answers with success, not an error, and the change log must still hold the single
  // record written by the first completion.
  const ToolOutput again = f.call(args);
  ASSERT_TRUE(again.ok) << again.text;
  EXPECT_THAT(again.text, StartsWith("Mission was already durably completed; handoff cleanup verified (no "
                                     "additional XP). Mission qst_out."));
  EXPECT_EQ(brain::missions::read_change_records(f.project).size(), 1u);
}

TEST(MissionCompleteOnTheBoard, ANonCodeCampaignMissionNeedsArtifactEvidenceFromAnyEvent) {
  RealBoard f;
  brain::rpg::Quest q = f.mission();
  q.id = "qst_research";
  q.name = "Research caching options";
  q.campaign_id = "qst_c";
  // With no checklist and no command left, the evidence rule alone decides the outcome.
  q.todos.clear();
  q.verification_plan.clear();
  ASSERT_TRUE(f.store->upsert(f.project, q));
  const ToolOutput prose = f.call({{"mission_id", "qst_research"}, {"evidence", Json::array({"read a lot"})}});
  EXPECT_FALSE(prose.ok);
  EXPECT_THAT(prose.text, HasSubstr("requires artifact-backed evidence"));

  // The next call repeats the prose that was just refused, so the artifact can only come from this
  // checkpoint's event. docs/caching.md is never created: the path's form is enough.
  ASSERT_TRUE(f.board->checkpoint_mission(f.project, "qst_research", "notes", "", {"docs/caching.md"}));
  const ToolOutput later = f.call({{"mission_id", "qst_research"}, {"evidence", Json::array({"read a lot"})}});
  ASSERT_TRUE(later.ok) << later.text;
  EXPECT_EQ(f.board->find_mission(f.project, "qst_research")->status, brain::rpg::QuestStatus::Completed);
}

}  // namespace mission_complete_board_test
}  // namespace vessarin::agent::vessarin
