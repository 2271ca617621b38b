// The source-control feature over its own registry and handler table: it
// carries out the requests for a file's change and the commit history, drops
// a change asked for while no repository is followed, and mirrors the commit
// avatars' setting at each step, and writes the performance panel's review
// row from the two mark maps and its cache row.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

TEST_F(ScmFeature, TheDiffViewIsTheCentresAndTheReviewRequestsSwitchItAtTheNextStep) {
  ASSERT_NE(places_.centre_view(app::CentreView::SourceControl), nullptr);
  EXPECT_TRUE(handlers_.handles(app::cmd::ShowChangeReview{}));
  // Asked for without a repository: dropped.
  ASSERT_TRUE(handlers_.run(app::cmd::ShowChangeReview{}));
  EXPECT_TRUE(commands_.empty());
  feature_.state().clear_selection();  // what opening the review raises
  EXPECT_TRUE(commands_.empty()) << "the request waits for the next step";
  ui_.frame([&](ui::Context& ctx) { feature_.logic(ctx); });
  const auto* centre = commands_.find<app::cmd::ShowCentreView>();
  ASSERT_NE(centre, nullptr);
  EXPECT_EQ(centre->view, app::CentreView::SourceControl);
  (void)commands_.take_all();
  ui_.frame([&](ui::Context& ctx) { feature_.logic(ctx); });
  EXPECT_TRUE(commands_.empty()) << "a request is taken once";
  // Closing the review while the centre shows another view leaves it there.
  feature_.state().close_review();
  ui_.frame([&](ui::Context& ctx) { feature_.logic(ctx); });
  EXPECT_TRUE(commands_.empty());
  EXPECT_FALSE(feature_.state().hide_review_requested());
}

TEST_F(ScmFeature, EachStepCopiesTheLinkedIds) {
  app::Registry places;
  app::CommandHandlers handlers;
  std::vector<std::string> ids{"camp-1", "m-2"};
  SourceControlFeature linked{ui_.ctx(), commands_, window_, files_, {}, [&ids] { return ids; }};
  app::FeatureSetup setup{places, handlers};
  linked.install(setup);
  ui_.frame([&](ui::Context& ctx) { linked.logic(ctx); });
  EXPECT_EQ(linked.state().linked_mission_ids(), ids);
  ids = {"m-3"};
  ui_.frame([&](ui::Context& ctx) { linked.logic(ctx); });
  EXPECT_EQ(linked.state().linked_mission_ids(), std::vector<std::string>{"m-3"});
}

TEST_F(ScmFeature, ThePerformancePanelsReviewRowCountsTheMarks) {
  feature_.state().file_marks()[file_review_key(false, "a.txt")] = ReviewMark{"", ReviewDecision::Approved};
  feature_.state().file_marks()[file_review_key(true, "a.txt")] = ReviewMark{"why", ReviewDecision::None};
  feature_.state().hunk_marks()[hunk_review_key(file_review_key(false, "a.txt"), "@@ -1 +1 @@")] =
      ReviewMark{"", ReviewDecision::Rejected};
  const app::RetainedStateRows rows = places_.retained_state_rows();
  ASSERT_TRUE(rows.row(app::RetainedRow::ScmReview));
  EXPECT_EQ(*rows.row(app::RetainedRow::ScmReview), "SCM review findings/files/hunks 0/2/1");
  // Beside it the row of what source control keeps, nothing yet.
  ASSERT_TRUE(rows.row(app::RetainedRow::ScmCache));
  EXPECT_EQ(*rows.row(app::RetainedRow::ScmCache), "SCM cache 0 diff rows 0 change rows 0/+0 stats 0 avatars 0");
}


// Status refreshes asked for: jobs started and asks folded into a queued one.
std::uint64_t status_asks(const ScmCounters& c) { return c.status_jobs + c.requests_folded; }

TEST_F(ScmFeature, AHistoryRequestAndTheSourceControlRequestEachReadTheStatusAndTheHistoryOnce) {
  feature_.open_workspace(stdfs::temp_directory_path() / "vessarin-scm-feature-no-repo");
  (void)commands_.take_all();
  (void)feature_.state().take_review_requests();
  ScmCounters before = feature_.state().counters();
  ASSERT_TRUE(handlers_.run(app::cmd::ShowCommitHistory{}));
  EXPECT_EQ(status_asks(feature_.state().counters()), status_asks(before) + 1);
  EXPECT_EQ(feature_.state().counters().history_jobs, before.history_jobs + 1);
  EXPECT_FALSE(feature_.state().take_review_requests().show);
  ASSERT_NE(commands_.find<app::cmd::ShowSideBarView>(), nullptr);

  // Source Control while that history loads: one more status ask, one more
  // history after the running one, and the Change Review in the centre.
  (void)commands_.take_all();
  before = feature_.state().counters();
  ASSERT_TRUE(handlers_.run(app::cmd::ShowSourceControl{}));
  EXPECT_EQ(status_asks(feature_.state().counters()), status_asks(before) + 1);
  EXPECT_EQ(feature_.state().counters().history_jobs, before.history_jobs);
  EXPECT_TRUE(feature_.state().history_reload_pending());
  EXPECT_TRUE(feature_.state().take_review_requests().show);
  const auto* shown = commands_.find<app::cmd::ShowSideBarView>();
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->view, app::SidebarView::SourceControl);
  feature_.forget_workspace_data();
}

}  // namespace
}  // namespace vessarin::source_control
