// The change-impact review over real git on the blocking pool, in headless
// frames of the Source Control view: a function named in twelve files ranks
// High and one named once Low; in a workspace inside its repository a row
// opens the diff of the file under the workspace's folder; without git the
// analysis finds nothing and says so.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include "git/base/git_test_repo.hpp"
#include "source_control/change_impact.hpp"
#include "source_control/sidebar.hpp"
#include "support/fake_source_control_backend.hpp"
#include "support/headless_ui.hpp"
#include "support/scoped_env.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace vessarin::source_control {
namespace change_impact_integration_test {

using app::testing::has_text;
using git::testing::commit_file;
using git::testing::git_ok;
using vessarin::testing::ScopedEnv;
using vessarin::testing::TempDir;
using vessarin::testing::wait_until;
using vessarin::testing::write_text;

// Builds a small Rust repository, opens it in a SourceControl whose jobs go through a counting
// backend to the real pool, and reads the results from the drawn text and the panel's state.
// make_fixture() has to come before open(), which waits for the first status to settle. From there
// frames_until() moves everything on: it drains the answers, draws a frame and then asks its
// question. `jobs_running` is shared with the jobs themselves and tells TearDown when the pool is
// done with the temporary folder.
class ChangeImpactGit : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("git");
    git::testing::isolate_git_config();
    git_ok(tmp.path(), {"init", "-q", "-b", "main", repo.string()});
  }
  void TearDown() override {
    // The panel goes first so that it posts nothing more; then the jobs already on the pool get
    // time to end, since they may still read the repository that `tmp` removes with the fixture.
    sc.reset();
    (void)wait_until([&] { return jobs_running->load() == 0; });
  }

  // `folder/lib.rs` with a helper that twelve other files call and a
  // function nobody calls, committed; then both bodies edited.
  void make_fixture(const std::string& folder) {
    const std::string lib = "pub fn widely_used_helper() -> u32 {\n    1\n}\n\npub fn lonely_function() -> u32 {\n    2\n}\n";
    commit_file(repo, folder + "lib.rs", lib, "lib");
    // Each caller is a file of its own naming the helper once, so the number of files grows with
    // the number of calls.
    for (int i = 0; i < 12; ++i) {
      commit_file(repo, folder + "user" + std::to_string(i) + ".rs",
                  "pub fn user_" + std::to_string(i) + "() -> u32 { crate::widely_used_helper() }\n",
                  "user " + std::to_string(i));
    }
    // Written and not committed: only the two bodies differ from HEAD (1 to 10, 2 to 20), and both
    // signatures stay as they were.
    write_text(repo / (folder + "lib.rs"),
               "pub fn widely_used_helper() -> u32 {\n    10\n}\n\npub fn lonely_function() -> u32 {\n    20\n}\n");
  }
  void open(const stdfs::path& root) {
    SourceControlServices s = window_source_control_services();
    auto fake = std::make_shared<app::testing::FakeSourceControlBackend>(s.backend);
    s.backend = fake;
    // Counted up before the job reaches the pool and down after it ran, so zero means none is
    // queued or running. The lambda holds the backend under the fake; holding the fake itself
    // would make it keep itself alive through its own member.
    fake->on_post = [real = fake->under(), running = jobs_running](std::function<void()> job) {
      ++*running;
      real->post([job = std::move(job), running] {
        job();
        --*running;
      });
    };
    sc.emplace(ui.ctx(), std::move(s));
    sc->open_workspace(root);
    // Waits for a pending refresh too: a snapshot that arrived later, during an analysis, would
    // drop the answer the test waits for.
    ASSERT_TRUE(frames_until([&] {
      return !sc->watcher_starting() && !sc->status_in_flight() && !sc->status_refresh_pending() && sc->status();
    }));
  }
  void draw(ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(420, 1000));
    ImGui::Begin("side", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    draw_source_control_sidebar(ctx, *sc, view, services);
    ImGui::End();
  }
  template <class Done>
  bool frames_until(Done&& done) {
    // The order matters: answers are applied, then drawn, then `done` is asked, so a condition
    // over ui.texts() sees the frame that already shows them.
    return wait_until([&] {
      (void)sc->drain();
      ui.frame([this](ui::Context& ctx) { draw(ctx); });
      return done();
    });
  }
  bool click(std::string_view word, bool last = false) {
    // The click aims at where the word was last drawn, so the layout gets three frames to settle
    // first.
    for (int i = 0; i < 3; ++i) ui.frame([this](ui::Context& ctx) { draw(ctx); });
    return ui.click_word(word, [this](ui::Context& ctx) { draw(ctx); }, last);
  }
  // Clicks "Analyze change impact" and waits for the window.
  bool analyzed() {
    if (!frames_until([&] { return has_text(ui.texts(), "Analyze change impact"); })) return false;
    if (!click("Analyze")) return false;
    return frames_until([&] { return has_text(ui.texts(), "What to check (click opens diff)"); });
  }
  // Needs a report to be present, as it is dereferenced unchecked. The pointer leads into that
  // report and is good only until the panel drops or replaces it; a name not found gives null.
  const intel::ImpactEntry* entry(std::string_view name) const {
    const auto& entries = sc->change_impact()->entries;
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const intel::ImpactEntry& e) { return e.name == name; });
    return it == entries.end() ? nullptr : &*it;
  }

  // Git refuses to commit without an identity; these variables supply one whatever the machine's
  // configuration holds.
  ScopedEnv author_name{"GIT_AUTHOR_NAME", "Test"};
  ScopedEnv author_email{"GIT_AUTHOR_EMAIL", "test@example.invalid"};
  ScopedEnv committer_name{"GIT_COMMITTER_NAME", "Test"};
  ScopedEnv committer_email{"GIT_COMMITTER_EMAIL", "test@example.invalid"};
  TempDir tmp;
  stdfs::path repo = tmp.path() / "repo";
  app::testing::HeadlessUi ui{1000, 1000, app::testing::vessarin_fonts()};
  std::shared_ptr<std::atomic<int>> jobs_running = std::make_shared<std::atomic<int>>(0);
  std::optional<SourceControl> sc;
  SidebarServices services;
  SidebarUi view;
};

TEST_F(ChangeImpactGit, AHelperOfTwelveFilesRanksHighAndALonelyFunctionLow) {
  make_fixture("");
  open(repo);
  ASSERT_TRUE(analyzed());
  ASSERT_TRUE(sc->change_impact());
  const intel::ImpactEntry* wide = entry("widely_used_helper");
  const intel::ImpactEntry* lonely = entry("lonely_function");
  ASSERT_TRUE(wide && lonely);
  EXPECT_EQ(wide->category, intel::ImpactCategory::High);
  // The twelve callers and lib.rs, which defines the helper: 12 + 1 = 13.
  EXPECT_EQ(wide->files, 13u);
  EXPECT_EQ(lonely->category, intel::ImpactCategory::Low);
  EXPECT_EQ(sc->change_impact()->label, "uncommitted changes vs HEAD");
  const auto texts = ui.texts();
  EXPECT_TRUE(has_text(texts, "High  widely_used_helper"));
  EXPECT_TRUE(has_text(texts, "Low  lonely_function"));
  EXPECT_TRUE(has_text(texts, "1 high-risk symbol"));

  ASSERT_TRUE(click("widely_used_helper", true));
  ASSERT_TRUE(sc->selected_change());
  EXPECT_EQ(sc->selected_change()->path, "lib.rs");
  EXPECT_FALSE(sc->selected_change()->staged);
}

TEST_F(ChangeImpactGit, InAWorkspaceInsideTheRepositoryARowOpensTheFileUnderIt) {
  make_fixture("sub/");
  // Moves the whole edit of lib.rs into the index, which leaves the file with no unstaged side.
  git_ok(repo, {"add", "--", "sub/lib.rs"});
  open(repo / "sub");
  ASSERT_TRUE(analyzed());
  ASSERT_TRUE(entry("lonely_function"));
  EXPECT_EQ(entry("lonely_function")->file, "lib.rs") << "the analysis names paths from the workspace";
  ASSERT_TRUE(click("lonely_function", true));
  ASSERT_TRUE(sc->selected_change());
  // The workspace's place "sub" is put before the analysed "lib.rs", giving the path as git's
  // status lists it from the top of the repository.
  EXPECT_EQ(sc->selected_change()->path, "sub/lib.rs");
  EXPECT_TRUE(sc->selected_change()->staged) << "staged and not unstaged: the staged diff";
  ASSERT_TRUE(frames_until([&] { return sc->diff_body() != nullptr; })) << "the diff of that file loads";
}

TEST_F(ChangeImpactGit, EditingAFileWhileTheAnalysisRunsDropsItsAnswer) {
  make_fixture("");
  open(repo);
  ASSERT_TRUE(frames_until([&] { return has_text(ui.texts(), "Analyze change impact"); }));
  // Called directly instead of through a click, so no frame and no drain comes between the start
  // and invalidate(): even an analysis that ends at once cannot have its answer applied first.
  sc->start_change_impact_job();
  // The watcher's refresh (or this one) installs a new snapshot before the
  // answer is applied: no window opens.
  sc->invalidate();
  ASSERT_TRUE(frames_until([&] { return jobs_running->load() <= 1 && !sc->status_in_flight(); }));
  for (int i = 0; i < 5; ++i) ui.frame([this](ui::Context& ctx) { draw(ctx); });
  EXPECT_FALSE(sc->change_impact());
  EXPECT_FALSE(sc->impact_modal_open());
  EXPECT_FALSE(sc->impact_pending());
}

TEST_F(ChangeImpactGit, WithoutGitTheAnalysisFindsNoSymbols) {
  make_fixture("");
  // Set only after make_fixture(), which needs git for its commits. No panel is opened; the
  // backend is called on the test's own thread.
  ScopedEnv no_path{"PATH", "/nonexistent"};
  const intel::ChangeImpactReport report =
      window_source_control_backend()->analyze_change_impact(repo);
  EXPECT_TRUE(report.entries.empty());
  EXPECT_EQ(report.headline, "No touched source symbols in this diff.");
}

}  // namespace change_impact_integration_test
}  // namespace vessarin::source_control
