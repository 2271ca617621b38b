// The Explorer's tree in headless frames: the empty state, the header and
// rows, a click on a folder opens it and one on a file asks to open it, the
// overall cap's button, Escape drops a pending new item, the notice shows.
#include <gtest/gtest.h>

#include <imgui.h>

#include <optional>
#include <string>

#include "file_tree/file_tree.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "ui/frame_report.hpp"

namespace vessarin::app::file_tree {
namespace {

using ::vessarin::app::testing::has_text;
using ::vessarin::app::testing::HeadlessUi;
using ::vessarin::testing::TempDir;
using ::vessarin::testing::write_text;

struct TreeViewRig {
  TempDir dir;
  HeadlessUi ui{320, 600, ::vessarin::app::testing::vessarin_fonts()};
  FileTree tree;
  std::optional<std::string> notice;
  std::optional<stdfs::path> opened;

  void frame() {
    ui.frame([&](ui::Context& ctx) {
      const ImGuiViewport* vp = ImGui::GetMainViewport();
      ImGui::SetNextWindowPos(vp->Pos);
      ImGui::SetNextWindowSize(vp->Size);
      ImGui::Begin("tree_host", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
      if (auto open = tree.ui(ctx, nullptr, notice).open) opened = open;
      ImGui::End();
    });
  }
  bool drew(std::string_view text) { return has_text(ui.texts(), text); }
  std::optional<ui::Rect> rect_of(std::string_view needle) {
    for (const ui::DrawnText& t : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts)) {
      if (t.text == needle) return t.rect;
    }
    return std::nullopt;
  }
  void click(std::string_view text) {
    const std::optional<ui::Rect> r = rect_of(text);
    ASSERT_TRUE(r) << text;
    ui.move((r->x0 + r->x1) / 2, (r->y0 + r->y1) / 2);
    frame();
    ui.press();
    frame();
    ui.release();
    frame();
  }
};

TEST(FileTreeView, NoFolderOpen) {
  TreeViewRig rig;
  rig.frame();
  EXPECT_TRUE(rig.drew("No folder open."));
  EXPECT_FALSE(rig.drew("Files"));
}

TEST(FileTreeView, AFolderClickOpensItAndAFileClickAsksToOpenIt) {
  TreeViewRig rig;
  write_text(rig.dir.path() / "src" / "main.rs", "fn main() {}\n");
  write_text(rig.dir.path() / "notes.md", "# notes\n");
  rig.tree.open_workspace(rig.dir.path());
  rig.frame();
  EXPECT_TRUE(rig.drew("Files"));
  EXPECT_TRUE(rig.drew("src"));
  EXPECT_FALSE(rig.drew("main.rs"));
  rig.click("src");
  EXPECT_EQ(rig.tree.selected(), std::optional(rig.dir.path() / "src"));
  EXPECT_TRUE(rig.drew("main.rs"));
  EXPECT_FALSE(rig.opened);
  rig.click("main.rs");
  EXPECT_EQ(rig.opened, std::optional(rig.dir.path() / "src" / "main.rs"));
  EXPECT_EQ(rig.tree.selected(), rig.opened);
  EXPECT_GT(rig.tree.stats().reused_count, 0u);
}

TEST(FileTreeView, TheOverallCapHasItsButton) {
  for (int files : {500, 501}) {
    TreeViewRig rig;
    for (int i = 0; i < 2; ++i) stdfs::create_directory(rig.dir.path() / ("d" + std::to_string(i)));
    for (int i = 0; i < files - 2; ++i) write_text(rig.dir.path() / "d0" / ("f" + std::to_string(i)), "");
    rig.tree.open_workspace(rig.dir.path());
    rig.tree.toggle(rig.dir.path() / "d0");
    rig.tree.show_all_in(rig.dir.path() / "d0");
    rig.frame();
    EXPECT_EQ(rig.tree.stats().row_count, static_cast<std::uint64_t>(files));
    EXPECT_EQ(rig.drew("Show 1 more"), files == 501) << files;
    if (files == 501) {
      rig.click("Show 1 more");
      rig.frame();
      EXPECT_TRUE(rig.tree.show_all_rows());
      EXPECT_EQ(rig.tree.stats().visible_row_count, 501u);
    }
  }
}

TEST(FileTreeView, EscapeDropsThePendingItemAndTheNoticeShows) {
  TreeViewRig rig;
  write_text(rig.dir.path() / "a.txt", "");
  rig.tree.open_workspace(rig.dir.path());
  ASSERT_FALSE(rig.tree.begin_create(rig.dir.path(), false));
  rig.frame();
  EXPECT_TRUE(rig.drew("filename.rs"));
  rig.ui.key(ui::Key::Escape);
  rig.frame();
  rig.frame();
  EXPECT_FALSE(rig.tree.creating());
  EXPECT_FALSE(rig.drew("filename.rs"));
  rig.notice = "Could not open a.txt";
  rig.frame();
  EXPECT_TRUE(rig.drew("Could not open a.txt"));
}

TEST(FileTreeView, TheMenuAndTheCreationCommitAreNamedAsAbsent) {
  TreeViewRig rig;
  write_text(rig.dir.path() / "a.txt", "");
  rig.tree.open_workspace(rig.dir.path());
  rig.frame();
  const std::optional<ui::Rect> row = rig.rect_of("a.txt");
  ASSERT_TRUE(row);
  rig.ui.move((row->x0 + row->x1) / 2, (row->y0 + row->y1) / 2);
  rig.frame();
  rig.ui.press(1);
  rig.frame();
  rig.ui.release(1);
  rig.frame();
  EXPECT_EQ(rig.notice, std::optional<std::string>("The file tree's context menu is not available yet"));
  EXPECT_FALSE(rig.opened);

  rig.notice.reset();
  ASSERT_FALSE(rig.tree.begin_create(rig.dir.path(), false));
  rig.frame();  // the field takes the focus
  rig.ui.text("b.txt");
  rig.frame();
  rig.ui.key(ui::Key::Enter);
  rig.frame();
  rig.frame();
  EXPECT_EQ(rig.notice, std::optional<std::string>("Creating files and folders from the tree is not available yet"));
  EXPECT_FALSE(stdfs::exists(rig.dir.path() / "b.txt"));
}

}  // namespace
}  // namespace vessarin::app::file_tree
