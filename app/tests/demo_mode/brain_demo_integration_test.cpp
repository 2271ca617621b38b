// The demo project brain built through a real engine's services in a
// temporary folder of the test's own: its memories, runbook, graph,
// missions and roster; the same brain on a second build; a link planted at
// the project's `.vessarin` removed without touching its target; and the
// demo skipped, with the step named, where nothing can be written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "agent/roster/roster.hpp"
#include "brain/base/edge_store.hpp"
#include "brain/consolidate/tidy.hpp"
#include "brain/missions/mission_engine.hpp"
#include "demo_mode/brain_demo.hpp"
#include "engine/program_engine.hpp"
#include "memory/store.hpp"
#include "support/files.hpp"
#include "support/temp_home.hpp"
#include "util/json.hpp"
#include "util/time.hpp"
#include "util/user_private_folder.hpp"

namespace vessarin::app::demo_mode {
namespace {

using app::testing::ScopedTempHome;
using app::testing::TempDir;

// Gives each test a home, a temporary folder and an engine of its own, so brains built by one test
// are not seen by another. The engine is declared last and therefore destroyed first, while both
// folders still exist.
class BrainDemo : public ::testing::Test {
 protected:
  // The member `home_` is already in place here, so the engine is created under the temporary
  // home. A failed ASSERT in SetUp keeps the test body from running, so the tests can use
  // `engine_` unchecked.
  void SetUp() override {
    engine::ProgramEngineSetup setup;
    auto made = engine::create_program_engine(std::move(setup));
    ASSERT_TRUE(made.ok()) << made.error().message;
    engine_ = std::move(*made);
  }
  BrainDemoServices services() { return engine_brain_demo_services(*engine_); }
  static Json read_json(const stdfs::path& file) {
    std::ifstream in(file);
    return Json::parse(in);
  }
  // Takes both layouts, a bare array or an object with the list under `key`. The result refers
  // into `doc`, so a caller that passes a temporary has to copy the list or finish with it in the
  // same statement, as the tests do.
  static const Json& list_of(const Json& doc, const char* key) { return doc.is_array() ? doc : doc.at(key); }

  ScopedTempHome home_{"brain-demo-home"};
  TempDir tmp_{"brain-demo-tmp"};
  std::unique_ptr<engine::Engine> engine_;
};

TEST_F(BrainDemo, BuildsTheBrainThroughTheServices) {
  auto project = build_brain_demo(tmp_.path(), services());
  ASSERT_TRUE(project.ok()) << project.error().message;
  // The user's id is part of the private folder's name, so two users sharing a temporary folder
  // get separate demos.
  EXPECT_EQ(*project, tmp_.path() / ("vessarin-" + std::to_string(::geteuid())) / "halvicor-atlas-demo");
  const stdfs::path brain = *project / ".vessarin" / "brain";

  const Json memories = list_of(read_json(brain / "memories.json"), "memories");
  ASSERT_EQ(memories.size(), 3u);
  const struct {
    const char* kind;
    const char* text;
  } expected[] = {
      {"lesson", "Tree-sitter reparse must run on a background thread to keep the UI responsive."},
      {"warning", "Never block the UI update thread on network or disk I/O."},
      {"fact", "The brain bundle lives under .vessarin/brain and is fully portable."},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(memories[i].at("kind"), expected[i].kind) << i;
    EXPECT_EQ(memories[i].at("text"), expected[i].text) << i;
  }
  EXPECT_EQ(memories[0].at("tags"), Json::array({"edit", "perf"}));
  EXPECT_EQ(memories[2].at("tags"), Json::array({"brain"}));

  const Json artifacts = list_of(read_json(brain / "artifacts.json"), "artifacts");
  ASSERT_EQ(artifacts.size(), 1u);
  EXPECT_EQ(artifacts[0].at("title"), "Editor Performance Runbook");
  // The ids are read back from the files because the edges below refer to the runbook and the
  // memories by them.
  const std::string runbook = artifacts[0].at("id");

  // The four explicit edges come first (the inferred ones follow), dated
  // at the build, so the tidy pass of the first open keeps them.
  const std::vector<brain::Edge> edges = brain::load_edges(*project);
  // At least four, not exactly four: the inferred edges after them are not pinned down. The check
  // also has to come before the copy of the first four.
  ASSERT_GE(edges.size(), 4u);
  const std::vector<brain::Edge> dated(edges.begin(), edges.begin() + 4);
  const auto when = timefmt::parse_rfc3339(dated[0].reinforced_at);
  ASSERT_TRUE(when) << dated[0].reinforced_at;
  // The date may lie up to a minute from now in either direction, which leaves room for a slow
  // build.
  EXPECT_LT(std::abs(*when - system_clock().now_ms()), 60'000);
  for (const brain::Edge& e : dated) EXPECT_EQ(e.reinforced_at, dated[0].reinforced_at);
  // The pass must find no edge to remove. An error becomes 9, so a failed pass cannot be mistaken
  // for the expected 0.
  EXPECT_EQ(brain::consolidate::evaporate_dead_edges(*project, system_clock(), NoticeSink::standard_error()).value_or(9), 0u);
  const std::string first = memories[0].at("id"), second = memories[1].at("id");
  // Each expected edge borrows the date of the edge it is compared with, already checked above, so
  // these four lines compare the ends, the relation and the weight.
  EXPECT_EQ(dated[0], (brain::Edge{"skl_async-patterns", runbook, brain::EdgeRelation::Uses, 2.0F, dated[0].reinforced_at}));
  EXPECT_EQ(dated[1], (brain::Edge{runbook, first, brain::EdgeRelation::DerivedFrom, 1.5F, dated[1].reinforced_at}));
  EXPECT_EQ(dated[2], (brain::Edge{first, second, brain::EdgeRelation::RelatedTo, 1.0F, dated[2].reinforced_at}));
  EXPECT_EQ(dated[3], (brain::Edge{"skl_async-patterns", second, brain::EdgeRelation::Uses, 0.8F, dated[3].reinforced_at}));

  const std::vector<brain::rpg::Quest> quests = engine_->mission_engine()->load_quests(*project);
  ASSERT_EQ(quests.size(), 5u);
  EXPECT_EQ(quests[0].name, "Ship the editor perf pass");
  EXPECT_EQ(quests[0].description, "incremental reparse + minimap");
  EXPECT_EQ(quests[0].skill_slugs, std::vector<std::string>{"async-patterns"});
  // The first three moved on to states 2, 3 and 4; the fourth keeps its own.
  for (std::size_t i = 0; i < 3; ++i) {
    // The index shifts by one for the quest and by two for the state: i = 0 checks quest 1 against
    // state 2, and i = 2 checks quest 3 against state 4.
    EXPECT_EQ(quests[i + 1].column, std::optional(static_cast<brain::rpg::BoardColumn>(i + 2))) << quests[i + 1].name;
  }
  EXPECT_EQ(quests[4].name, "Design the rate limiter");
  // An empty column means that the quest was never moved on the board.
  EXPECT_FALSE(quests[4].column);

  const std::vector<agent::roster::Agent> agents = agent::roster::load_agents(*project);
  // Looks up the built-in agents by id, so their order in the file does not matter.
  for (const agent::roster::Agent& builtin : agent::roster::default_team()) {
    auto found = std::find_if(agents.begin(), agents.end(), [&](const auto& a) { return a.id == builtin.id; });
    ASSERT_NE(found, agents.end()) << builtin.display_name;
    if (builtin.display_name == "Scout") {
      // The slug in Scout's loadout is the one whose SKILL.md is looked for on disk below.
      EXPECT_EQ(found->loadout, std::vector<std::string>{"async-patterns"});
    }
  }
  // Together with the lookups above, the count rules out stray or doubled agents.
  EXPECT_EQ(agents.size(), 6u);
  EXPECT_TRUE(stdfs::exists(*project / ".vessarin" / "skills" / "async-patterns" / "SKILL.md"));
}

TEST_F(BrainDemo, ASecondBuildGivesTheSameBrain) {
  auto first = build_brain_demo(tmp_.path(), services());
  ASSERT_TRUE(first.ok()) << first.error().message;
  // Left over from an earlier start: gone with the rest of `.vessarin`.
  vessarin::testing::write_text(*first / ".vessarin" / "brain" / "stray.txt", "x");
  auto second = build_brain_demo(tmp_.path(), services());
  ASSERT_TRUE(second.ok()) << second.error().message;
  EXPECT_FALSE(stdfs::exists(*second / ".vessarin" / "brain" / "stray.txt"));
  // Counts are enough to catch a build that adds to the old brain: that would give six memories,
  // not three.
  EXPECT_EQ(list_of(read_json(*second / ".vessarin" / "brain" / "memories.json"), "memories").size(), 3u);
  EXPECT_EQ(engine_->mission_engine()->load_quests(*second).size(), 5u);
  EXPECT_EQ(agent::roster::load_agents(*second).size(), 6u);
}

TEST_F(BrainDemo, APlantedLinkIsRemovedAndItsTargetSurvives) {
  const stdfs::path victim = tmp_.path() / "victim";
  vessarin::testing::write_text(victim / "precious.txt", "keep");
  const stdfs::path project = demo_project_folder(tmp_.path());
  // The private folder is made by its own function first; `create_directories` alone would make it
  // with default permissions. Only the project folder is then left for the next line.
  ASSERT_TRUE(ensure_user_private_folder(tmp_.path()).ok());
  stdfs::create_directories(project);
  stdfs::create_directory_symlink(victim, project / ".vessarin");
  auto built = build_brain_demo(tmp_.path(), services());
  ASSERT_TRUE(built.ok()) << built.error().message;
  EXPECT_TRUE(stdfs::exists(victim / "precious.txt"));
  // Exactly one entry: nothing in the target was deleted, and the build wrote nothing through the
  // link.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(victim), stdfs::directory_iterator()), 1);
  // The link itself is gone, so the brain was built in a real folder at that path.
  EXPECT_FALSE(stdfs::is_symlink(project / ".vessarin"));
}

TEST_F(BrainDemo, IsSkippedWhereNothingCanBeWritten) {
  // `prepare` spoils a fresh temporary folder and returns the path to build in; `step` is how the
  // error message has to begin.
  struct Row {
    const char* what;
    std::function<stdfs::path(const stdfs::path&)> prepare;
    const char* step;
  };
  const Row rows[] = {
      {"a temporary folder that is not there", [](const stdfs::path& t) { return t / "missing"; }, "the private folder"},
      {"a private folder planted as a link",
       [](const stdfs::path& t) {
         stdfs::create_directories(t / "elsewhere");
         // The link leads to a folder that exists and can be written, so the build has to refuse
         // it for being a link.
         stdfs::create_directory_symlink(t / "elsewhere", user_private_folder_path(t));
         return t;
       },
       "the private folder"},
      {"a project folder that is a file",
       [](const stdfs::path& t) {
         (void)ensure_user_private_folder(t);
         // The private folder is in order here, so the build gets past that step and stops at the
         // next one, where a file has the project's name.
         vessarin::testing::write_text(demo_project_folder(t), "x");
         return t;
       },
       "the project folder"},
  };
  for (const Row& r : rows) {
    // A new folder for each row, so what one `prepare` planted cannot make the next row fail.
    TempDir tmp("brain-demo-bad");
    const stdfs::path at = r.prepare(tmp.path());
    auto built = build_brain_demo(at, services());
    ASSERT_FALSE(built.ok()) << r.what;
    // Only the start is compared, as the rest of the message is free to say more about the cause.
    EXPECT_TRUE(built.error().message.starts_with(r.step)) << r.what << ": " << built.error().message;
  }
}

}  // namespace
}  // namespace vessarin::app::demo_mode
