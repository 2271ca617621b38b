// The diff view over real git on the blocking pool: a modified Rust file's
// rows give back the old and the new file and its added lines carry the
// same keyword colour as its context lines; the view draws them with the
// navigator; in a workspace that is a folder inside its repository the
// Change Review lists a change outside that folder, and its card's preview
// comes from git.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "git/base/git_test_repo.hpp"
#include "source_control/diff_view.hpp"
#include "source_control/review_preview.hpp"
#include "support/fake_source_control_backend.hpp"
#include "support/headless_ui.hpp"
#include "support/wait.hpp"

namespace vessarin::source_control {
namespace {

using app::testing::has_text;
using git::testing::commit_file;
using git::testing::git_ok;
using vessarin::testing::wait_until;
using vessarin::testing::write_text;

// Runs a SourceControl with the window's own services on a real repository and pumps it by hand:
// frames_until() takes in finished work, draws a headless frame and tests a condition, again and
// again until it holds or the wait gives up. A fake backend wraps the real one to count the posted
// jobs, which lets TearDown() wait for them. Tests write and commit their files first and then
// call open(), which waits for the first status.
class DiffViewGit : public git::testing::RepoTest {
 protected:
  void TearDown() override {
    // Dropped first, so that it posts no more jobs while the count runs down to 0 and none still
    // works on the repository as the fixture goes.
    sc.reset();
    (void)wait_until([&] { return jobs_running->load() == 0; });
  }
  void open(const stdfs::path& root) {
    SourceControlServices s = window_source_control_services();
    auto fake = std::make_shared<app::testing::FakeSourceControlBackend>(s.backend);
    s.backend = fake;
    // The hook holds the real backend and the counter by shared pointer, not through `this`, so a
    // job that outlasts the fixture still has a counter to decrement.
    fake->on_post = [real = fake->under(), running = jobs_running](std::function<void()> job) {
      // Counted before it is posted, so a queued job already keeps the count above 0.
      ++*running;
      real->post([job = std::move(job), running] {
        job();
        --*running;
      });
    };
    sc.emplace(ui.ctx(), std::move(s));
    sc->open_workspace(root);
    // Nothing in flight, nothing pending and a status present: together they mean the first read
    // is complete.
    ASSERT_TRUE(frames_until([&] { return !sc->status_in_flight() && !sc->status_refresh_pending() && sc->status(); }));
  }
  void draw(ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(1000, 700));
    ImGui::Begin("centre", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    (void)draw_diff_view(ctx, *sc);
    ImGui::End();
  }
  template <class Done>
  bool frames_until(Done&& done) {
    // Drain, draw, then test: the condition sees a frame that already shows the newest results.
    return wait_until([&] {
      (void)sc->drain();
      ui.frame([this](ui::Context& ctx) { draw(ctx); });
      return done();
    });
  }
  bool shows(std::string_view text) {
    // On success ui.texts() is still the matching frame, so tests check further texts without
    // drawing again.
    return frames_until([&] { return has_text(ui.texts(), text); });
  }

  app::testing::HeadlessUi ui{1000, 700, app::testing::vessarin_fonts()};
  std::shared_ptr<std::atomic<int>> jobs_running = std::make_shared<std::atomic<int>>(0);
  std::optional<SourceControl> sc;
};

TEST_F(DiffViewGit, AModifiedRustFilesRowsRebuildBothSidesAndItsAddedRowsCarryTheKeywordColour) {
  // second() gives way to added_one() and added_two() is new at the end; the unchanged third()
  // between them makes two separate changes.
  const std::string before = "fn first() {}\nfn second() {}\nfn third() {}\n";
  const std::string after = "fn first() {}\nfn added_one() {}\nfn third() {}\nfn added_two() {}\n";
  commit_file(repo, "lib.rs", before, "first");
  write_text(repo / "lib.rs", after);
  open(repo);
  sc->select_change("lib.rs", false);
  ASSERT_TRUE(frames_until([&] { return sc->diff_body() != nullptr; }));
  const scm::DiffBody& body = *sc->diff_body();
  std::string old_side, new_side;
  const git::DiffRow* added = nullptr;
  const git::DiffRow* context = nullptr;
  for (const git::DiffRow& row : body.rows) {
    // Context rows belong to both files, Removed rows to the old one and Added rows to the new
    // one. The rows' text has no line break, so each gets one back.
    if (row.kind == git::DiffRow::Kind::Context || row.kind == git::DiffRow::Kind::Removed) old_side += row.text + "\n";
    if (row.kind == git::DiffRow::Kind::Context || row.kind == git::DiffRow::Kind::Added) new_side += row.text + "\n";
    if (row.kind == git::DiffRow::Kind::Added && added == nullptr) added = &row;
    if (row.kind == git::DiffRow::Kind::Context && context == nullptr) context = &row;
  }
  EXPECT_EQ(old_side, before);
  EXPECT_EQ(new_side, after);
  ASSERT_NE(added, nullptr);
  ASSERT_NE(context, nullptr);
  // Covers the new file's four lines, so the two lookups below stay in range.
  ASSERT_GE(body.spans.size(), 4u);
  const auto& added_spans = body.spans[added->new_line - 1];
  const auto& context_spans = body.spans[context->new_line - 1];
  ASSERT_FALSE(added_spans.empty());
  ASSERT_FALSE(context_spans.empty());
  // "fn" opens both lines: the same keyword colour on both.
  EXPECT_EQ(added_spans.front().start, 0u);
  EXPECT_EQ(added_spans.front().end, 2u);
  EXPECT_EQ(added_spans.front().color, context_spans.front().color);
  ASSERT_EQ(sc->change_anchors().size(), 2u);
  EXPECT_TRUE(shows("Change 1 of 2"));
  EXPECT_TRUE(has_text(ui.texts(), "added_one"));
  EXPECT_TRUE(has_text(ui.texts(), "lib.rs"));
}

TEST_F(DiffViewGit, AWorkspaceInsideItsRepositoryReviewsAChangeOutsideIt) {
  stdfs::create_directories(repo / "sub");
  stdfs::create_directories(repo / "other");
  commit_file(repo, "sub/f.txt", "one\n", "first");
  commit_file(repo, "other/g.txt", "a\n", "second");
  // One line more than the commit, the "+1" expected on the card.
  write_text(repo / "other/g.txt", "a\nb\n");
  open(repo / "sub");
  // The path is given from the repository's top, not from the opened "sub".
  ASSERT_TRUE(shows("other/g.txt"));
  EXPECT_TRUE(has_text(ui.texts(), "1 file"));
  // Opens the card of the working-tree side; its preview arrives later, so shows() waits for it.
  set_review_card_open(ui.ctx(), false, "other/g.txt", true);
  EXPECT_TRUE(shows("Open full diff"));
  EXPECT_TRUE(has_text(ui.texts(), "+1"));
}

}  // namespace
}  // namespace vessarin::source_control
