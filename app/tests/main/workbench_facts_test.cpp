// What extension views read comes from the window's own holders: source
// control's changes, the board's missions by status, the memory list and the
// skills list of the open project, each reloaded when a view is drawn; the
// status bar's extension items read the same facts.
#include <gtest/gtest.h>

#include "brain/rpg/quest_store.hpp"
#include "extension_dockable/extensions_feature.hpp"
#include "memory/ops.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/project_window.hpp"
#include "support/shell_output.hpp"
#include "support/wait.hpp"
#include "util/time.hpp"

namespace vessarin::app::testing {
namespace {

// Seeds a project on disk through git, the quest store, the memory operations and a plain skill
// file, so the window has to find the data by reloading and not through its own edits.
class WorkbenchFacts : public ProjectWindow {
 protected:
  void seed_project() {
    const std::string dir = "'" + proj_.string() + "'";
    // The identity is passed on the command line, so the commit works on a machine with no git
    // user configured.
    const std::string git = "git -C " + dir + " -c user.name=t -c user.email=t@e ";
    vessarin::testing::write_text(proj_ / "notes.txt", "one\n");
    (void)vessarin::testing::shell_output(git + "init -q && " + git + "add -A && " + git + "commit -qm start");
    // Rewritten after the commit, so git sees this file as modified.
    vessarin::testing::write_text(proj_ / "notes.txt", "two\n");
    // Also written after the commit, so it is untracked and counts as the second change. Its rule
    // keeps the skill file below out of the count: notes.txt plus .gitignore gives 2.
    vessarin::testing::write_text(proj_ / ".gitignore", ".vessarin/\n");
    brain::rpg::QuestStore store(brain::rpg::real_quest_files(system_clock()), system_clock(),
                                 NoticeSink([](const std::string&) {}));
    const std::vector<std::pair<const char*, brain::rpg::QuestStatus>> missions = {
        {"Write the parser", brain::rpg::QuestStatus::Active},
        {"Wait for the schema", brain::rpg::QuestStatus::Blocked},
        {"Ship the first cut", brain::rpg::QuestStatus::Completed}};
    int n = 0;
    for (const auto& [name, status] : missions) {
      brain::rpg::Quest q;
      q.id = "qst_" + std::to_string(++n);
      q.name = name;
      q.status = status;
      // The padding and second line check that a mission's subtitle is the first line, trimmed.
      q.description = "  First line  \nsecond";
      q.created_at = timefmt::rfc3339_ms(system_clock().now_ms());
      ASSERT_TRUE(store.upsert(proj_, q));
    }
    for (const char* text : {"The parser reads empty input", "Releases go out on Fridays"}) {
      ASSERT_TRUE(memory::remember_memory(proj_, memory::MemoryKind::Fact, text, {}).ok());
    }
    vessarin::testing::write_text(proj_ / ".vessarin/skills/ship-it/SKILL.md",
                                  "---\nname: ship-it\ndescription: Ships a release\n---\nSteps.\n");
  }
  extension_dockable::ExtensionsFeature& extensions() { return app_->feature<extension_dockable::ExtensionsFeature>(); }
};

TEST_F(WorkbenchFacts, CountTheChangesMissionsMemoriesAndSkillsOfTheOpenProject) {
  REQUIRE_PEER("git");
  // Taken before seeding because skills from outside the project may already be counted; the wait
  // below asks for more than this number, not for exactly one.
  const std::uint32_t skills_before = extensions().workbench_facts().skills_count;
  seed_project();
  extensions::WorkbenchSnapshot facts;
  // The facts may arrive over several frames, so each try draws, refreshes and reads again until
  // one snapshot holds all four counts. The snapshot lives outside the lambda so that a timeout
  // can print the last counts seen.
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    extensions().refresh_workbench_data(ui_->ctx().time());
    facts = extensions().workbench_facts();
    return facts.missions_total == 3 && facts.memory_count == 2 && facts.skills_count > skills_before &&
           facts.git_dirty == 2;
  })) << facts.missions_total << " missions, " << facts.memory_count << " memories, " << facts.skills_count
      << " skills, " << facts.git_dirty << " changes";
  EXPECT_EQ(facts.workspace_name, "proj");
  // Fatal on a wrong size, since the next lines index into the list.
  ASSERT_EQ(facts.git_changes.size(), 2u);
  EXPECT_EQ(facts.git_changes[0].title, "notes.txt");
  EXPECT_EQ(facts.git_changes[0].subtitle, "modified");
  // Blocked missions have their own list, so the three seeded split into one open, one blocked and
  // one done.
  ASSERT_EQ(facts.missions_open.size(), 1u);
  EXPECT_EQ(facts.missions_open[0].title, "Write the parser");
  EXPECT_EQ(facts.missions_open[0].subtitle, "First line");
  ASSERT_EQ(facts.missions_blocked.size(), 1u);
  EXPECT_EQ(facts.missions_blocked[0].title, "Wait for the schema");
  EXPECT_EQ(facts.missions_done, 1u);
}

}  // namespace
}  // namespace vessarin::app::testing
