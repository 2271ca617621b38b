// The leftover worktree section and its state over jobs the test holds: one
// scan at a time with any number of asks folded into one rescan, a stale
// answer dropped, the section shown only with leftovers, a Remove on the
// pool (disabled while it runs), its failure in the error banner and its
// success rescanning with a fresh status.
#include "source_control/worktrees.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "scm/status_snapshot.hpp"
#include "source_control/sidebar.hpp"
#include "support/fake_source_control_backend.hpp"
#include "support/headless_ui.hpp"

namespace vessarin::source_control {
namespace {

using app::testing::has_text;

// Drives a SourceControl and its sidebar together: scans and removals go to FakeStore on held
// jobs, and frames are drawn headless so that a test can read the section's text and click its
// button.
class OrphanSection : public ::testing::Test {
 protected:
  // Counts the scans and keeps the removals asked for; refuses them when
  // `refuse` is raised.
  struct FakeStore final : OrphanWorktreeStore {
    explicit FakeStore(OrphanSection& t) : test(t) {}
    // Answers with the leftovers as they are when the job runs, so a test may change them while a
    // scan waits.
    std::vector<scm::OrphanWorktree> scan(const stdfs::path&) override {
      ++test.scans;
      return test.leftovers;
    }
    Status remove(const stdfs::path&, const scm::OrphanWorktree& orphan) override {
      // Recorded before the refusal, so refused attempts count too. The leftovers are not touched,
      // so a test that wants the folder gone clears them itself.
      test.removed.push_back(orphan.path);
      if (test.refuse) return Error{ErrorKind::Io, "the folder is in use"};
      return {};
    }
    OrphanSection& test;
  };
  OrphanSection() {
    auto fake = std::make_shared<app::testing::FakeSourceControlBackend>();
    SourceControlServices s;
    s.backend = fake;
    fake->on_post = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    fake->on_read_status = [this](const stdfs::path&) {
      ++status_reads;
      git::GitStatusSnapshot snap;
      snap.is_repo = true;
      snap.top = "/ws";
      return snap;
    };
    fake->on_read_history = [](const stdfs::path&) { return git::HistoryResult{true, {}, {}}; };
    fake->on_start_watcher = [](const stdfs::path&, git::WatchBatchHandler, const git::ExtraWatches&)
        -> Result<std::unique_ptr<git::DebouncedWatcher>> { return Error{ErrorKind::Other, "no watcher here"}; };
    s.orphan_worktrees = std::make_shared<FakeStore>(*this);
    sc = std::make_unique<SourceControl>(ui.ctx(), std::move(s));
  }
  // Members are destroyed in reverse order, which would leave unrun jobs alive after `sc`.
  // Clearing them here lets them go while everything they may refer to still exists.
  ~OrphanSection() override { jobs.clear(); }

  // Drains once, after all jobs have run. Work that the drain itself starts, such as a rescan,
  // stays queued until the next call, which is why some tests call this several times.
  void run_jobs() {
    while (!jobs.empty()) {
      auto job = std::move(jobs.front());
      jobs.pop_front();
      job();
    }
    (void)sc->drain();
  }
  void draw(ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(420, 700));
    ImGui::Begin("side", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    draw_source_control_sidebar(ctx, *sc, view, services);
    ImGui::End();
  }
  std::vector<std::string> frame() {
    ui.frame([this](ui::Context& ctx) { draw(ctx); });
    return ui.texts();
  }

  // Comes before `sc`, which is built on its context, and so outlives it.
  app::testing::HeadlessUi ui{1000, 700, app::testing::vessarin_fonts()};
  std::deque<std::function<void()>> jobs;
  std::vector<scm::OrphanWorktree> leftovers{
      {"/ws/.vessarin/worktrees/campaign-qst-42", "halvicor/campaign-qst-42", std::string("qst-42")}};
  int scans = 0;
  int status_reads = 0;
  bool refuse = false;
  std::vector<stdfs::path> removed;
  std::unique_ptr<SourceControl> sc;
  SidebarServices services;
  SidebarUi view;
};

TEST_F(OrphanSection, AsksDuringAScanFoldIntoOneMoreScan) {
  sc->open_workspace("/ws");
  EXPECT_TRUE(sc->orphan_scan_running());
  sc->spawn_orphan_worktree_scan();
  sc->spawn_orphan_worktree_scan();
  EXPECT_TRUE(sc->orphan_rescan_pending());
  // The first call runs scan one, and its drain starts the folded rescan. The second call runs
  // that one, and the third would reveal a scan too many.
  run_jobs();
  run_jobs();
  run_jobs();
  EXPECT_EQ(scans, 2) << "the first scan and exactly one rescan";
  EXPECT_FALSE(sc->orphan_scan_running());
  EXPECT_EQ(sc->orphan_worktrees(), leftovers);
}

TEST_F(OrphanSection, AStaleAnswerNeverReplacesTheList) {
  sc->open_workspace("/ws");
  run_jobs();
  ASSERT_EQ(sc->orphan_worktrees().size(), 1u);
  // Both messages carry an empty list, so applying either would wipe the entry. The first has the
  // right root with an old generation, the second the current generation with a wrong root.
  sc->apply_message(scm::msg::OrphanWorktrees{"/ws", sc->orphan_scan_generation() - 1, {}});
  sc->apply_message(scm::msg::OrphanWorktrees{"/elsewhere", sc->orphan_scan_generation(), {}});
  EXPECT_EQ(sc->orphan_worktrees().size(), 1u);
}

TEST_F(OrphanSection, TheSectionShowsOnlyWithLeftoversAndRemoveRunsOnThePool) {
  sc->open_workspace("/ws");
  run_jobs();
  // Changes only what the store will report. The section shows the new name after the scan started
  // below has been applied.
  leftovers[0].path = "/ws/.vessarin/worktrees/odd\nname";
  sc->spawn_orphan_worktree_scan();
  run_jobs();
  auto texts = frame();
  EXPECT_TRUE(has_text(texts, "Orphan campaign worktrees"));
  EXPECT_TRUE(has_text(texts, "Remove frees disk."));
  // The row shows the last part of the path with the line break turned into a space, then a middle
  // dot (the two escaped bytes are its UTF-8 form) and the id.
  EXPECT_TRUE(has_text(texts, "odd name \xc2\xb7 qst-42")) << "a line break in the path stays on the row: " << ::testing::PrintToString(texts);

  refuse = true;
  ASSERT_TRUE(ui.click_word("Remove", [this](ui::Context& ctx) { draw(ctx); }, true));
  EXPECT_TRUE(sc->orphan_removal_running());
  EXPECT_TRUE(removed.empty()) << "git runs on the pool, not in the frame";
  // A second request while the first still waits. It must be ignored, or the store would record
  // two removals.
  sc->remove_orphan_worktree(0);
  run_jobs();
  ASSERT_EQ(removed.size(), 1u) << "one removal at a time";
  ASSERT_TRUE(sc->error_banner());
  // The banner keeps the path as it is, line break included, unlike the row.
  EXPECT_EQ(*sc->error_banner(),
            "Couldn't remove orphan worktree /ws/.vessarin/worktrees/odd\nname: the folder is in use");
  EXPECT_EQ(sc->orphan_worktrees().size(), 1u) << "the list stays";

  refuse = false;
  const int scans_before = scans;
  const int reads_before = status_reads;
  // Stands in for the folder having been deleted, so the rescan finds nothing. The state still
  // lists the old entry, so index 0 is valid for the call below.
  leftovers.clear();
  sc->remove_orphan_worktree(0);
  // The first call runs the removal, and draining its success starts the rescan and the status
  // read. The second call runs those.
  run_jobs();
  run_jobs();
  EXPECT_EQ(scans, scans_before + 1);
  EXPECT_GT(status_reads, reads_before);
  EXPECT_TRUE(sc->orphan_worktrees().empty());
  texts = frame();
  EXPECT_FALSE(has_text(texts, "Orphan campaign worktrees"));
}

TEST_F(OrphanSection, WithoutARootNothingIsScannedOrRemoved) {
  sc->spawn_orphan_worktree_scan();
  sc->remove_orphan_worktree(0);
  // An empty queue shows that both calls were turned away at once, not merely left waiting.
  EXPECT_TRUE(jobs.empty());
  EXPECT_FALSE(sc->orphan_scan_running());
}

}  // namespace
}  // namespace vessarin::source_control
