// The editor in the real App, headless: a file opened by command becomes a
// tab drawn in the centre; a request made before any project is open waits
// and is taken on the editor's first frame; a warm project keeps its tabs
// when another project is opened and it comes back; the activity bar offers
// the editor only with a project.
#include <gtest/gtest.h>

#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "support/gone_current_folder.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"

namespace vessarin::app {
namespace {

using testing::has_text;
using testing::HeadlessUi;
using testing::ScopedTempHome;

using ::vessarin::testing::GoneCurrentFolder;

class EditorCentre : public ::testing::Test {
 protected:
  void start(bool with_workspace) {
    ui_.emplace(1400, 900, testing::vessarin_fonts());
    stdfs::create_directories(proj_);
    LaunchArgs args;
    if (with_workspace) args.args = {proj_.string()};
    app_ = App::create(ui_->ctx(), args);
    ASSERT_TRUE(app_);
    frame();
  }
  void frame() {
    ui_->frame([&](ui::Context& ctx) {
      app_->logic(ctx);
      app_->ui(ctx);
    });
  }
  editor::Editor* editor() { return app_->projects().active_project().editor.get(); }
  bool editor_button() const {
    for (const ActivityButton& b : app_->shell().activity_buttons) {
      if (b.centre == CentreView::Editor) return true;
    }
    return false;
  }

  ScopedTempHome home_;
  vessarin::testing::TempDir projects_{"editor-centre"};
  stdfs::path proj_ = projects_.path() / "proj";
  std::optional<HeadlessUi> ui_;
  std::unique_ptr<App> app_;
};

TEST_F(EditorCentre, AnOpenedFileIsATabDrawnInTheCentre) {
  start(true);
  ASSERT_NE(editor(), nullptr);
  EXPECT_TRUE(editor_button());
  const stdfs::path file = proj_ / "notes.txt";
  vessarin::testing::write_text(file, "first line\nsecond line of the notes\n");
  app_->commands().push(cmd::OpenFile{file, 2, std::nullopt});
  frame();
  // The file is read on the pool: frames until the tab has it and its line.
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return editor() != nullptr && !editor()->loads_pending();
  }));
  frame();
  ASSERT_EQ(editor()->tabs().size(), 1u);
  EXPECT_EQ(app_->shell().centre_view, CentreView::Editor);
  EXPECT_TRUE(has_text(ui_->texts(), "notes.txt"));
  EXPECT_TRUE(has_text(ui_->texts(), "second line of the notes"));
  EXPECT_EQ(editor()->tabs()[0].file.selections.selections.front().head, 11u) << "the caret at line 2";
  // A document for the system's application never becomes a tab.
  app_->commands().push(cmd::OpenFile{proj_ / "missing.pdf", std::nullopt, std::nullopt});
  frame();
  EXPECT_EQ(editor()->tabs().size(), 1u);
}

TEST_F(EditorCentre, AnotherViewsPreviewRequestOpensTheMarkdownPreview) {
  start(true);
  ASSERT_NE(editor(), nullptr);
  const stdfs::path file = proj_ / "docs" / "Plan.MD";
  stdfs::create_directories(file.parent_path());
  vessarin::testing::write_text(file, "# The plan\n\nShip the preview.\n");
  app_->commands().push(cmd::PreviewMarkdown{file});
  frame();
  EXPECT_EQ(app_->shell().centre_view, CentreView::Editor);
  EXPECT_EQ(editor()->preview_windows(), std::vector<stdfs::path>{file});
  // The preview reads its file on the pool: frames until the text is drawn.
  EXPECT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return has_text(ui_->texts(), "Ship the preview.");
  }));
  EXPECT_TRUE(editor()->tabs().empty()) << "a preview opens no tab";
  // A file that is not Markdown is not previewed.
  app_->commands().push(cmd::PreviewMarkdown{proj_ / "notes.txt"});
  frame();
  EXPECT_EQ(editor()->preview_windows().size(), 1u);
}

TEST_F(EditorCentre, ARequestBeforeAnyProjectWaitsForTheEditor) {
  GoneCurrentFolder gone(home_.path() / "gone");
  start(false);
  EXPECT_EQ(editor(), nullptr);
  EXPECT_FALSE(editor_button());
  const stdfs::path file = proj_ / "later.md";
  vessarin::testing::write_text(file, "# Later\n");
  app_->commands().push(cmd::OpenFile{file, std::nullopt, std::nullopt});
  frame();
  ASSERT_TRUE(app_->projects().editor_requests_waiting());
  app_->projects().open_workspace(proj_);
  frame();
  ASSERT_NE(editor(), nullptr);
  ASSERT_EQ(editor()->tabs().size(), 1u);
  EXPECT_EQ(editor()->tabs()[0].file.path, file);
  EXPECT_FALSE(app_->projects().editor_requests_waiting());
}

TEST_F(EditorCentre, AWarmProjectKeepsItsTabs) {
  start(true);
  vessarin::testing::write_text(proj_ / "a.txt", "a");
  app_->commands().push(cmd::OpenFile{proj_ / "a.txt", std::nullopt, std::nullopt});
  frame();
  const stdfs::path other = projects_.path() / "other";
  stdfs::create_directories(other);
  app_->projects().open_workspace(other);
  frame();
  ASSERT_NE(editor(), nullptr);
  EXPECT_TRUE(editor()->tabs().empty()) << "the other project has its own editor";
  app_->projects().open_workspace(proj_);
  frame();
  ASSERT_NE(editor(), nullptr);
  ASSERT_EQ(editor()->tabs().size(), 1u);
  EXPECT_EQ(editor()->tabs()[0].file.path, proj_ / "a.txt");
  EXPECT_EQ(editor()->workspace_root(), std::optional<stdfs::path>(proj_));
}

}  // namespace
}  // namespace vessarin::app
