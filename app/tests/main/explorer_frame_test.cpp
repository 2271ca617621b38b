// The Explorer in a whole window, headless: it is the side bar's first view,
// bound to the project at its open; an agent's request to open a file shows
// where the file lies (its folders open, its row selected and drawn); the
// workspace watcher's files-changed step reads the tree's folders again.
#include <gtest/gtest.h>

#include <imgui.h>

#include <filesystem>

#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/project_window.hpp"

namespace vessarin::app {
namespace {

namespace stdfs = std::filesystem;
using testing::has_text;

// The files are there before the project opens, so the first listing holds
// them whenever the workspace watcher gets going.
class ExplorerFrame : public testing::ProjectWindow {
 protected:
  void SetUp() override {
    const stdfs::path proj = home_.path() / "proj";
    ::vessarin::testing::write_text(proj / "src" / "a" / "b.rs", "fn b() {}\n");
    ::vessarin::testing::write_text(proj / "src" / "top.rs", "\n");
    ProjectWindow::SetUp();
  }
};

TEST_F(ExplorerFrame, AnAgentsOpenRequestRevealsTheFile) {
  ASSERT_TRUE(app_->registry().side_bar_view(SidebarView::Files));
  EXPECT_EQ(app_->registry().side_bar_views().front().id, SidebarView::Files);
  const file_tree::FileTree& tree = app_->projects().active_project().file_tree;
  EXPECT_EQ(tree.root(), std::optional(proj_));
  app_->commands().push(cmd::ShowSideBarView{SidebarView::Files});
  frame();
  ASSERT_TRUE(frames_until_text("Files"));
  EXPECT_FALSE(has_text(ui_->texts(), "b.rs"));

  app_->commands().push(cmd::OpenNamedFile{"src/a/b.rs"});
  frame();
  EXPECT_EQ(tree.selected(), std::optional(proj_ / "src" / "a" / "b.rs"));
  EXPECT_TRUE(tree.expanded().contains(proj_ / "src"));
  EXPECT_TRUE(tree.expanded().contains(proj_ / "src" / "a"));
  EXPECT_TRUE(tree.expanded().contains(proj_));
  EXPECT_TRUE(tree.show_all_rows());
  ASSERT_TRUE(frames_until_text("top.rs"))
      << "visible " << app_->shell().sidebar_visible << " view " << static_cast<int>(app_->shell().sidebar_view)
      << " rows " << tree.stats().row_count << " files " << has_text(ui_->texts(), "Files") << " src "
      << has_text(ui_->texts(), "src") << " rebuilt " << tree.stats().rebuilt_count;
  frame();
  EXPECT_FALSE(tree.reveal());  // found among the rows and scrolled to
  EXPECT_GT(tree.stats().rebuilt_count, 0u);
}

}  // namespace
}  // namespace vessarin::app
