// The Artifacts view in a whole window, headless: the store listed with its
// count, a body-only word found, an empty filter result, a body opened in
// the editor, an artifact created from the form with its tags cleaned, the
// form kept with the lock's error while another process holds the brain
// lock, a damaged store, the store deleted and two thousand artifacts.
#include <gtest/gtest.h>

#include <imgui.h>

#include <filesystem>

#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "artifacts_view/artifacts_feature.hpp"
#include "recall/artifacts.hpp"
#include "support/artifact_fixture.hpp"
#include "support/files.hpp"
#include "support/foreign_lock.hpp"
#include "support/gone_current_folder.hpp"
#include "support/headless_ui.hpp"
#include "support/project_window.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"
#include "ui/frame_report.hpp"

namespace vessarin::app {
namespace {

namespace stdfs = std::filesystem;
using testing::has_text;
using testing::HeadlessUi;
using testing::ScopedTempHome;

using ::vessarin::testing::fixture_artifact;

// Tests here drive the view through what it drew: they write the store file or set the view's own
// fields, run a frame, then look up text in the finished draw data and click on it. Text that the
// last frame did not draw cannot be found or clicked, so a change made in code needs a frame()
// before its result can be looked up.
class ArtifactsViewFrame : public testing::ProjectWindow {
 protected:
  // The middle of `needle` in the first drawn run that begins with it (runs
  // close together on a line read as one).
  std::optional<ImVec2> text_at(std::string_view needle) {
    for (const ui::DrawnText& t : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts, false)) {
      if (!t.text.starts_with(needle)) continue;
      // A run may hold more text after the needle, so its middle is estimated from its share of
      // the run's bytes, as if all were equally wide. A 6-byte needle in a 24-byte run has a share
      // of 0.25 and is hit at 12.5% of the run's width. The max keeps an empty run from dividing
      // by zero.
      const float share = static_cast<float>(needle.size()) / static_cast<float>(std::max<std::size_t>(t.text.size(), 1));
      return ImVec2(t.rect.x0 + (t.rect.x1 - t.rect.x0) * share * 0.5f, (t.rect.y0 + t.rect.y1) * 0.5f);
    }
    return std::nullopt;
  }
  bool click_text(std::string_view needle) {
    // The position comes from the frame drawn before the click, so the layout must not move in
    // between. False means the text was not on screen and nothing was clicked.
    const std::optional<ImVec2> at = text_at(needle);
    if (!at) return false;
    ui_->click(at->x, at->y, draw());
    frame();
    return true;
  }
  void write_store(const std::vector<recall::Artifact>& artifacts) {
    ::vessarin::testing::write_text(recall::artifacts_json_path(proj_), recall::artifact_store_text(artifacts));
  }
  void show_view() {
    // Pushing only queues the command; the frame after it gives the window a chance to carry it
    // out.
    app_->commands().push(cmd::ShowSideBarView{SidebarView::Artifacts});
    frame();
  }
  artifacts_view::ArtifactsView& view() { return app_->feature<artifacts_view::ArtifactsFeature>().view(); }
};

TEST_F(ArtifactsViewFrame, ListsSearchesBodiesAndOpensABodyInTheEditor) {
  write_store({fixture_artifact("deploy", "Deploy runbook", recall::ArtifactKind::Runbook)});
  ::vessarin::testing::write_text(recall::artifacts_dir(proj_) / "deploy.md", "Restart the quokka service after the push.\n");
  show_view();
  ASSERT_TRUE(frames_until_text("1 of 1 artifact"));
  EXPECT_TRUE(has_text(ui_->texts(), "Deploy runbook"));
  EXPECT_TRUE(has_text(ui_->texts(), "v1 \u00b7 0x"));
  EXPECT_TRUE(has_text(ui_->texts(), "source: manual"));
  // The body written above has 42 characters and a newline, which makes the 43 bytes.
  EXPECT_TRUE(has_text(ui_->texts(), "43 bytes \u00b7 artifacts/"));

  // The title does not hold this word and the body has it in lower case, so a match needs the
  // padding trimmed, case ignored and the body file read.
  view().search = "  QUOKKA ";
  frame();
  EXPECT_TRUE(has_text(ui_->texts(), "1 of 1 artifact"));
  view().search = "wombat";
  frame();
  EXPECT_TRUE(has_text(ui_->texts(), "0 of 1 artifact"));
  EXPECT_TRUE(has_text(ui_->texts(), "No artifacts match the filter."));
  // The filter has to go first: with no row drawn there would be no body button to click.
  view().search.clear();
  frame();

  ASSERT_TRUE(click_text("Open / edit body"));
  frame();
  ASSERT_NE(app_->projects().active_project().editor, nullptr);
  const editor::OpenTab* tab = app_->projects().active_project().editor->active_tab();
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->file.path, recall::artifacts_dir(proj_) / "deploy.md");
}

TEST_F(ArtifactsViewFrame, TheFormCreatesAnArtifactWithCleanTagsAndTheRowAppears) {
  show_view();
  ASSERT_TRUE(frames_until_text("No artifacts yet."));
  ASSERT_TRUE(click_text("New artifact"));
  ASSERT_TRUE(frames_until_text("Cancel"));
  view().form.title = "Release checklist";
  view().form.kind = recall::ArtifactKind::Checklist;
  // Split at the commas this gives " a ", " " and " b "; trimming leaves one of them empty, and
  // only "a" and "b" may reach the store.
  view().form.tags = " a , , b ";
  view().form.body = "- tag the release\n";
  frame();
  ASSERT_TRUE(click_text("Create"));
  // The list may show the stored row a frame before the create's own answer
  // closes the form.
  ASSERT_TRUE(::vessarin::testing::wait_until([&] {
    frame();
    return has_text(ui_->texts(), "1 of 1 artifact") && !view().form.open;
  }));
  frame();
  EXPECT_TRUE(has_text(ui_->texts(), "Release checklist"));
  EXPECT_TRUE(has_text(ui_->texts(), "New artifact"));
  EXPECT_FALSE(view().form.open);
  // A successful create clears the fields, whereas a failed one keeps them, as the lock test below
  // checks.
  EXPECT_TRUE(view().form.title.empty());
  // Read back from disk, so that the row on screen is not the only evidence of the create.
  const std::vector<recall::Artifact> stored = recall::load_artifacts(proj_);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(stored[0].kind, recall::ArtifactKind::Checklist);
  EXPECT_EQ(::vessarin::testing::read_text(recall::artifacts_dir(proj_) / (stored[0].slug + ".md")), "- tag the release\n");
  // The tag cloud counts it.
  EXPECT_TRUE(has_text(ui_->texts(), "a (1)"));
}

TEST_F(ArtifactsViewFrame, TheLockHeldElsewhereKeepsTheFormAndShowsItsError) {
  show_view();
  view().form.open = true;
  view().form.title = "Blocked";
  view().form.tags = "x";
  frame();
  ::vessarin::testing::LockHolder holder(proj_);
  // The lock must be held before Create is clicked, or the create could succeed. The holder lives
  // to the end of the test, so the checks below also run under the lock.
  ASSERT_TRUE(holder.ready());
  ASSERT_TRUE(click_text("Create"));
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return view().form.error.has_value();
  }));
  frame();
  // The form's error line shows it (wrapped at the side bar's edge).
  EXPECT_NE(view().form.error->find("brain write lock"), std::string::npos) << *view().form.error;
  EXPECT_TRUE(has_text(ui_->texts(), "brain write lock"));
  EXPECT_TRUE(view().form.open);
  EXPECT_EQ(view().form.title, "Blocked");
  EXPECT_EQ(view().form.tags, "x");
  EXPECT_TRUE(recall::load_artifacts(proj_).empty());
}

TEST_F(ArtifactsViewFrame, ADamagedStoreIsEmptyAndDeletingTheStoreEmptiesTheList) {
  ::vessarin::testing::write_text(recall::artifacts_json_path(proj_), "{ damaged");
  show_view();
  ASSERT_TRUE(frames_until_text("No artifacts yet."));
  // Nothing tells the view about this write or the removal below; it has to notice both changes by
  // itself while frames run.
  write_store({fixture_artifact("one", "One", recall::ArtifactKind::Guide),
               fixture_artifact("two", "Two", recall::ArtifactKind::Guide)});
  ASSERT_TRUE(frames_until_text("2 of 2 artifacts"));
  stdfs::remove(recall::artifacts_json_path(proj_));
  ASSERT_TRUE(frames_until_text("0 of 0 artifacts"));
  EXPECT_TRUE(has_text(ui_->texts(), "No artifacts yet."));
}

TEST_F(ArtifactsViewFrame, TwoThousandArtifactsDrawOnlyTheRowsInSight) {
  std::vector<recall::Artifact> many;
  for (int i = 0; i < 2000; ++i) {
    many.push_back(fixture_artifact("a" + std::to_string(i), "Artifact " + std::to_string(i),
                                    recall::ArtifactKind::Reference));
  }
  write_store(many);
  show_view();
  ASSERT_TRUE(frames_until_text("2000 of 2000 artifacts"));
  std::size_t rows = 0;
  // The body button's label stands for one drawn row. The lower bound keeps an empty list from
  // passing, and the upper one fails if rows far out of sight are drawn too.
  for (const std::string& t : ui_->texts()) rows += t.starts_with("Open / edit body") ? 1 : 0;
  EXPECT_GT(rows, 0u);
  EXPECT_LT(rows, 100u);
}

// A retrospective's mission chip shows its mission in the Missions view;
// while the window holds none the chip is plain text and a click does nothing.
TEST_F(ArtifactsViewFrame, AMissionChipShowsItsMissionWhenTheMissionsViewIsHeld) {
  recall::Artifact retro = fixture_artifact("retro", "Closeout", recall::ArtifactKind::Retrospective);
  retro.source = recall::MissionRetrospectiveSource{"qst_42", std::nullopt, std::nullopt, std::nullopt};
  write_store({retro});
  show_view();
  ASSERT_TRUE(frames_until_text("source: mission"));
  ASSERT_TRUE(click_text("source: mission"));
  // The click hands over the id from the artifact's source, and the frames after it bring up the
  // other view.
  EXPECT_EQ(view().mission_focus, "qst_42");
  EXPECT_TRUE(frames_until_text("Autonomy paused"));
  EXPECT_EQ(app_->shell().sidebar_view, SidebarView::Missions);
}

TEST(ArtifactsViewNoFolder, WithoutAWorkspaceTheViewSaysNoFolderOpen) {
  // Declared first and so destroyed last, because the folder used below lies inside it. In the
  // same way the app goes before the ui whose context it was created with.
  ScopedTempHome home;
  ::vessarin::testing::GoneCurrentFolder gone(home.path() / "gone");
  HeadlessUi ui(1280, 800);
  std::unique_ptr<App> app = App::create(ui.ctx(), LaunchArgs{});
  ASSERT_TRUE(app);
  const auto draw = [&](ui::Context& ctx) {
    app->logic(ctx);
    app->ui(ctx);
  };
  ui.frame(draw);
  // The premise of the test: with a workspace open, the checks below would say nothing about the
  // empty case.
  ASSERT_FALSE(app->projects().workspace());
  app->commands().push(cmd::ShowSideBarView{SidebarView::Artifacts});
  ui.frame(draw);
  ui.frame(draw);
  EXPECT_TRUE(has_text(ui.texts(), "No folder open."));
  EXPECT_FALSE(has_text(ui.texts(), "Search title, tags, source, or body..."));
  EXPECT_FALSE(has_text(ui.texts(), "New artifact"));
}

}  // namespace
}  // namespace vessarin::app
