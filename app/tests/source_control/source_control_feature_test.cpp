// The source-control feature over its own registry and handler table: it
// carries out the requests for a file's change and the commit history, drops
// a change asked for while no repository is followed, and mirrors the commit
// avatars' setting at each step, and writes the performance panel's review
// row from the two mark maps.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>

#include "settings/settings.hpp"
#include "source_control/source_control_feature.hpp"
#include "support/headless_ui.hpp"
#include "support/fake_window_facts.hpp"

namespace vessarin::source_control {
namespace {

class CountedFiles final : public ProjectFiles {
 public:
  void files_changed() override { ++changes; }
  int changes = 0;
};

class ScmFeature : public ::testing::Test {
 protected:
  void SetUp() override {
    app::FeatureSetup setup{places_, handlers_};
    feature_.install(setup);
    // The side bar is the window's: its commands are read back unchecked.
  }

  app::testing::HeadlessUi ui_{800, 600, app::testing::vessarin_fonts()};
  settings::Settings settings_ = settings::Settings::defaults();
  app::testing::FakeWindowFacts window_{settings_};
  std::shared_ptr<CountedFiles> files_ = std::make_shared<CountedFiles>();
  app::Registry places_;
  app::CommandHandlers handlers_;
  app::CommandList commands_;
  SourceControlFeature feature_{ui_.ctx(), commands_, window_, files_};
};

TEST_F(ScmFeature, ItHandlesTheChangeAndHistoryRequests) {
  EXPECT_TRUE(handlers_.handles(app::cmd::ShowFileDiff{"a.txt", false}));
  EXPECT_TRUE(handlers_.handles(app::cmd::ShowCommitHistory{}));
}

TEST_F(ScmFeature, AChangeAskedForWithNoRepositoryIsDroppedAndTheHistoryShowsTheView) {
  ASSERT_TRUE(handlers_.run(app::cmd::ShowFileDiff{"a.txt", true}));
  EXPECT_TRUE(commands_.empty()) << "nothing shown for a change nobody can diff";
  EXPECT_FALSE(feature_.state().selected_change());
  ASSERT_TRUE(handlers_.run(app::cmd::ShowCommitHistory{}));
  const auto* shown = commands_.find<app::cmd::ShowSideBarView>();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->view, app::SidebarView::SourceControl);
}

TEST_F(ScmFeature, EachStepMirrorsTheAvatarsSettingAndTouchesNoFilesWithoutAChange) {
  settings_.show_commit_avatars = true;
  ui_.frame([&](ui::Context& ctx) { feature_.logic(ctx); });
  EXPECT_TRUE(feature_.state().show_commit_avatars());
  settings_.show_commit_avatars = false;
  ui_.frame([&](ui::Context& ctx) { feature_.logic(ctx); });
  EXPECT_FALSE(feature_.state().show_commit_avatars());
  EXPECT_EQ(files_->changes, 0);
}

TEST_F(ScmFeature, ThePerformancePanelsReviewRowCountsTheMarks) {
  feature_.state().file_marks()[file_review_key(false, "a.txt")] = ReviewMark{"", ReviewDecision::Approved};
  feature_.state().file_marks()[file_review_key(true, "a.txt")] = ReviewMark{"why", ReviewDecision::None};
  feature_.state().hunk_marks()[hunk_review_key(file_review_key(false, "a.txt"), "@@ -1 +1 @@")] =
      ReviewMark{"", ReviewDecision::Rejected};
  const app::RetainedStateRows rows = places_.retained_state_rows();
  ASSERT_TRUE(rows.row(app::RetainedRow::ScmReview));
  EXPECT_EQ(*rows.row(app::RetainedRow::ScmReview), "SCM review findings/files/hunks n/a/2/1");
}

}  // namespace
}  // namespace vessarin::source_control
