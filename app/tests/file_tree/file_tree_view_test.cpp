// The Explorer's tree in headless frames: the empty state, the header and
// rows, a click on a folder opens it and one on a file asks to open it, the
// overall cap's button, Escape drops a pending new item, the notice shows.
#include <gtest/gtest.h>

#include <imgui.h>

#include <optional>
#include <string>
#include <vector>

#include "file_tree/file_tree.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "ui/frame_report.hpp"
#include "ui/icons.hpp"
#include "util/text.hpp"

namespace vessarin::app::file_tree {
namespace {

using ::vessarin::app::testing::has_text;
using ::vessarin::app::testing::HeadlessUi;
using ::vessarin::testing::TempDir;
using ::vessarin::testing::write_text;

// Drives the tree's ui call through ImGui frames without a real window, then checks what was drawn
// and what was asked for. A rig holds a temporary folder, the headless UI and the tree; input set
// on the UI takes effect in the next frame. frame() draws, and for as long as the tree waits on
// listings it takes one in and draws again, while draw() runs a single frame so that a test can
// look in between. Requests to open are kept across frames. The mouse helpers build on frame(),
// and MenuRig adds the context menu.
struct TreeViewRig {
  TempDir dir;
  HeadlessUi ui{320, 600, ::vessarin::app::testing::vessarin_fonts()};
  FileTree tree;
  // Handed to the tree in every frame: a test may set it, and the tree writes its refusal of a
  // name here.
  std::optional<std::string> notice;
  std::optional<stdfs::path> opened;
  bool opened_new = false;  // the last open was of a file just made

  // A frame, then one more after each listing the tree asked of the pool
  // is in, until the tree waits for none.
  void frame() {
    // Drawing is what asks for listings, so each answer is followed by another draw, which may ask
    // for more.
    draw();
    while (tree.listings_pending()) {
      tree.await_listing();
      draw();
    }
  }
  void draw() {
    ui.frame([&](ui::Context& ctx) {
      const ImGuiViewport* vp = ImGui::GetMainViewport();
      // The host window fills the 320 by 600 viewport, so the fixed points used by the tests fall
      // inside it.
      ImGui::SetNextWindowPos(vp->Pos);
      ImGui::SetNextWindowSize(vp->Size);
      ImGui::Begin("tree_host", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings);
      // Only a frame with a request writes these, so the frames that follow a click do not wipe
      // its answer.
      if (const FileTreeRequests r = tree.ui(ctx, nullptr, notice); r.open) {
        opened = r.open;
        opened_new = r.open_is_new;
      }
      ImGui::End();
    });
  }
  bool drew(std::string_view text) { return has_text(ui.texts(), text); }
  std::optional<ui::Rect> rect_of(std::string_view needle) {
    for (const ui::DrawnText& t : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts)) {
      // The whole run has to match here; choose below accepts a part of one.
      if (t.text == needle) return t.rect;
    }
    return std::nullopt;
  }
  void click(std::string_view text) {
    const std::optional<ui::Rect> r = rect_of(text);
    // A failed ASSERT returns from click only; the test goes on, marked as failed.
    ASSERT_TRUE(r) << text;
    // Move, press and release get a frame each, because ImGui works out hovering and clicks from
    // the state it sees per frame.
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
  EXPECT_FALSE(rig.opened_new) << "a file clicked leaves the keyboard where it is";
  EXPECT_EQ(rig.tree.selected(), rig.opened);
  // A click takes several frames, and those in which nothing moved share one row list.
  EXPECT_GT(rig.tree.stats().reused_count, 0u);
}

TEST(FileTreeView, AFrameAsksThePoolForAListingAndShowsTheLastOneMeanwhile) {
  TreeViewRig rig;
  write_text(rig.dir.path() / "a.txt", "");
  rig.tree.open_workspace(rig.dir.path());
  // draw rather than frame, to look at the moment between the question and its answer.
  rig.draw();
  EXPECT_TRUE(rig.tree.listings_pending()) << "the frame read nothing itself";
  EXPECT_TRUE(rig.tree.dir_cache().empty());
  EXPECT_FALSE(rig.drew("a.txt"));
  rig.tree.await_listing();
  EXPECT_FALSE(rig.tree.listings_pending());
  rig.draw();
  EXPECT_TRUE(rig.drew("a.txt"));

  // A refresh keeps the rows it had until the new listing is in.
  write_text(rig.dir.path() / "b.txt", "");
  rig.tree.refresh();
  rig.draw();
  EXPECT_TRUE(rig.tree.listings_pending());
  EXPECT_TRUE(rig.drew("a.txt"));
  EXPECT_FALSE(rig.drew("b.txt"));
  rig.frame();
  EXPECT_TRUE(rig.drew("a.txt"));
  EXPECT_TRUE(rig.drew("b.txt"));

  // An answer asked before a re-read is not kept: the folder is asked again.
  write_text(rig.dir.path() / "c.txt", "");
  rig.tree.refresh();
  rig.draw();
  ASSERT_TRUE(rig.tree.listings_pending());
  // d.txt comes after the request, so the pending answer may or may not hold it. The reread makes
  // that answer stale, and the result no longer depends on timing.
  write_text(rig.dir.path() / "d.txt", "");
  rig.tree.reread(rig.dir.path());
  rig.frame();
  EXPECT_TRUE(rig.drew("d.txt"));
}

TEST(FileTreeView, TheOverallCapHasItsButton) {
  for (int files : {500, 501}) {
    TreeViewRig rig;
    for (int i = 0; i < 2; ++i) stdfs::create_directory(rig.dir.path() / ("d" + std::to_string(i)));
    // Two folders and the files in d0 add up to the wanted row count. For 501 that is 499 files in
    // d0, under the folder's cap of 500, so the button can only come from the overall cap.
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
  rig.frame();  // the root's listing is in: the next frame is the field's first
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

// A pending new file's field in headless frames: it takes the focus, the
// typed name, and then what ends it.
struct NewFileCase {
  std::string typed;
  // How the edit ends; ClickAway is a click on the empty area below the rows.
  enum { Enter, ClickAway, Escape } end;
  bool made;
};

TEST(FileTreeView, TheNameFieldCommitsOrCancels) {
  // Enter and a click elsewhere both commit a real name. A blank one is dropped without a notice,
  // and Escape drops even a good one.
  const std::vector<NewFileCase> cases = {
      {"b.txt", NewFileCase::Enter, true},
      {"c.txt", NewFileCase::ClickAway, true},
      {"", NewFileCase::ClickAway, false},
      {"   ", NewFileCase::ClickAway, false},
      {"d.txt", NewFileCase::Escape, false},
  };
  for (const NewFileCase& c : cases) {
    TreeViewRig rig;
    write_text(rig.dir.path() / "a.txt", "");
    rig.tree.open_workspace(rig.dir.path());
    ASSERT_FALSE(rig.tree.begin_create(rig.dir.path(), false));
    rig.frame();
    rig.frame();  // the field takes the focus
    rig.ui.text(c.typed);
    rig.frame();
    if (c.end == NewFileCase::Enter) {
      rig.ui.key(ui::Key::Enter);
      rig.frame();
    } else if (c.end == NewFileCase::Escape) {
      rig.ui.key(ui::Key::Escape);
      rig.frame();
    } else {
      // Near the bottom right of the 320 by 600 window, well below the few rows.
      rig.ui.move(300, 590);
      rig.frame();
      rig.ui.press();
      rig.frame();
      rig.ui.release();
      rig.frame();
    }
    rig.frame();
    const std::string name = trim_new_name(c.typed);
    EXPECT_FALSE(rig.tree.creating()) << c.typed;
    EXPECT_FALSE(rig.notice) << c.typed << ": " << rig.notice.value_or("");
    // The empty name is tested first: joined to the folder it would name the folder itself, which
    // exists.
    EXPECT_EQ(!name.empty() && stdfs::exists(rig.dir.path() / name), c.made) << c.typed;
    if (c.made) {
      EXPECT_EQ(rig.opened, std::optional(rig.dir.path() / name));
      EXPECT_TRUE(rig.opened_new) << "a new file takes the keyboard";
      EXPECT_EQ(rig.tree.selected(), rig.opened);
      EXPECT_TRUE(rig.drew(name)) << "the new file's row";
    } else {
      EXPECT_FALSE(rig.opened);
    }
  }
}

TEST(FileTreeView, ARefusedNameKeepsTheFieldOpenWithItsNotice) {
  TreeViewRig rig;
  write_text(rig.dir.path() / "taken.md", "keep me\n");
  rig.tree.open_workspace(rig.dir.path());
  ASSERT_FALSE(rig.tree.begin_create(rig.dir.path(), false));
  rig.frame();
  rig.frame();
  rig.ui.text("taken.md");
  rig.frame();
  rig.ui.key(ui::Key::Enter);
  rig.frame();
  rig.frame();
  EXPECT_TRUE(rig.tree.creating());
  EXPECT_EQ(rig.notice, "\"taken.md\" already exists here.");
  EXPECT_TRUE(rig.drew("\"taken.md\" already exists here."));
  // The content is compared too, since a create that truncated the file would still leave it in
  // place.
  EXPECT_EQ(::vessarin::testing::read_text(rig.dir.path() / "taken.md"), "keep me\n");
}

// Adds the context menu to the rig: a right click opens it, and choose finds an entry by the text
// drawn in the last frame.
struct MenuRig : TreeViewRig {
  // Right-clicks at the middle of `text` (or at a point) and draws the menu.
  void right_click_at(float x, float y) {
    ui.move(x, y);
    frame();
    ui.press(1);
    frame();
    ui.release(1);
    frame();
    // One frame more after the release, so that the menu is drawn when the caller looks for its
    // entries.
    frame();
  }
  void right_click(std::string_view text) {
    const std::optional<ui::Rect> r = rect_of(text);
    ASSERT_TRUE(r) << text;
    right_click_at((r->x0 + r->x1) / 2, (r->y0 + r->y1) / 2);
  }
  // Clicks the menu entry whose words are `words`.
  void choose(std::string_view words) {
    for (const ui::DrawnText& t : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts)) {
      if (t.text.find(words) != std::string::npos) {
        ui.move(t.rect.x1 - 2, (t.rect.y0 + t.rect.y1) / 2);
        frame();
        ui.press();
        frame();
        ui.release();
        frame();
        frame();
        // The rectangles still to come belong to the frame before the click, so the search ends at
        // the first match.
        return;
      }
    }
    ADD_FAILURE() << "no entry " << words;
  }
};

TEST(FileTreeView, TheMenuOfAFileRowMakesTheNewFileBesideIt) {
  MenuRig rig;
  write_text(rig.dir.path() / "src" / "main.rs", "");
  write_text(rig.dir.path() / "page.HTML", "");
  rig.tree.open_workspace(rig.dir.path());
  rig.tree.toggle(rig.dir.path() / "src");
  rig.frame();
  rig.right_click("page.HTML");
  // The upper-case ending still counts as a page for the browser, and that entry takes the place
  // of the default app one.
  EXPECT_TRUE(rig.drew("Open in browser"));
  EXPECT_FALSE(rig.drew("Open in default app"));
  EXPECT_TRUE(rig.drew("Reveal in File Manager"));
  // Escape closes it.
  rig.ui.key(ui::Key::Escape);
  rig.frame();
  rig.frame();
  EXPECT_FALSE(rig.drew("Reveal in File Manager"));

  rig.right_click("main.rs");
  EXPECT_TRUE(rig.drew("Open in default app"));
  rig.choose("New File");
  ASSERT_TRUE(rig.tree.creating());
  // A file row stands for the folder it is in, so the new file goes beside main.rs and not in the
  // root.
  EXPECT_EQ(rig.tree.creating()->parent, rig.dir.path() / "src");
  EXPECT_FALSE(rig.tree.creating()->is_folder);
  EXPECT_FALSE(rig.drew("New Folder")) << "the menu closed";
  // The field needs a frame to take the focus before typed text can reach it.
  rig.frame();
  rig.ui.text("lib.rs");
  rig.frame();
  rig.ui.key(ui::Key::Enter);
  rig.frame();
  rig.frame();
  EXPECT_TRUE(stdfs::exists(rig.dir.path() / "src" / "lib.rs"));
  EXPECT_TRUE(rig.drew("lib.rs"));
}

TEST(FileTreeView, TheEmptyAreaStandsForTheRoot) {
  MenuRig rig;
  write_text(rig.dir.path() / "src" / "main.rs", "");
  rig.tree.open_workspace(rig.dir.path());
  rig.tree.toggle(rig.dir.path() / "src");
  // With this selection target_folder would give src, so the root found below must come from the
  // click on the empty area.
  rig.tree.selected() = rig.dir.path() / "src" / "main.rs";
  rig.frame();
  rig.right_click_at(160, 560);
  EXPECT_TRUE(rig.drew("New Folder"));
  EXPECT_FALSE(rig.drew("Open in default app"));
  rig.choose("New Folder");
  ASSERT_TRUE(rig.tree.creating());
  EXPECT_EQ(rig.tree.creating()->parent, rig.dir.path());
  EXPECT_TRUE(rig.tree.creating()->is_folder);
  EXPECT_TRUE(rig.drew("folder-name"));
}

TEST(FileTreeView, MenuEntriesAskTheWindow) {
  MenuRig rig;
  write_text(rig.dir.path() / "notes.md", "# n\n");
  rig.tree.open_workspace(rig.dir.path());
  rig.frame();
  // Collects the requests over several frames, since the rig's own draw keeps only the one to open
  // a file.
  FileTreeRequests last;
  const auto frame_keeping = [&] {
    rig.ui.frame([&](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(320, 600));
      // The same window name as in the rig, so ImGui carries on with the same window and the menu
      // opened in it.
      ImGui::Begin("tree_host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
      FileTreeRequests r = rig.tree.ui(ctx, nullptr, rig.notice);
      if (r.preview) last.preview = r.preview;
      if (r.open_with_system) last.open_with_system = r.open_with_system;
      if (r.reveal) last.reveal = r.reveal;
      ImGui::End();
    });
  };
  // Choosing an entry closes the menu, so each round right-clicks the row again.
  for (const std::string words : {"Open preview", "Open in default app", "Reveal in File Manager"}) {
    rig.right_click("notes.md");
    const std::optional<ui::Rect> at = [&]() -> std::optional<ui::Rect> {
      for (const ui::DrawnText& t : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts)) {
        if (t.text.find(words) != std::string::npos) return t.rect;
      }
      return std::nullopt;
    }();
    ASSERT_TRUE(at) << words;
    rig.ui.move(at->x1 - 2, (at->y0 + at->y1) / 2);
    frame_keeping();
    rig.ui.press();
    frame_keeping();
    rig.ui.release();
    frame_keeping();
  }
  const stdfs::path notes = rig.dir.path() / "notes.md";
  EXPECT_EQ(last.preview, std::optional(notes));
  EXPECT_EQ(last.open_with_system, std::optional(notes));
  EXPECT_EQ(last.reveal, std::optional(notes));
}

TEST(FileTreeView, TheToolbarMakesItemsInTheTargetFolder) {
  TreeViewRig rig;
  write_text(rig.dir.path() / "src" / "main.rs", "");
  rig.tree.open_workspace(rig.dir.path());
  rig.tree.selected() = rig.dir.path() / "src" / "main.rs";
  rig.frame();
  // The toolbar's three glyphs read as one run: refresh, new folder, new file.
  std::string new_folder;
  new_folder += ui::icon_text(ui::Icon::FolderPlus);
  std::optional<ui::Rect> bar;
  // The glyph is searched for inside the run, whose rectangle then covers all three buttons.
  for (const ui::DrawnText& t : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts)) {
    if (t.text.find(new_folder) != std::string::npos) bar = t.rect;
  }
  ASSERT_TRUE(bar);
  const auto click_button = [&](int k) {
    // Cuts the run into three equal parts and aims at the middle of part k: in a run 60 wide,
    // button 1 is hit 30 from the left edge.
    rig.ui.move(bar->x0 + (static_cast<float>(k) + 0.5f) * bar->width() / 3, (bar->y0 + bar->y1) / 2);
    rig.frame();
    rig.ui.press();
    rig.frame();
    rig.ui.release();
    rig.frame();
  };
  click_button(1);
  ASSERT_TRUE(rig.tree.creating());
  EXPECT_EQ(rig.tree.creating()->parent, rig.dir.path() / "src");
  EXPECT_TRUE(rig.tree.creating()->is_folder);
  // Without a selection the target is the root, so the second click ends with a pending file there
  // where a folder in src was pending.
  rig.tree.selected().reset();
  click_button(2);
  ASSERT_TRUE(rig.tree.creating());
  EXPECT_EQ(rig.tree.creating()->parent, rig.dir.path());
  EXPECT_FALSE(rig.tree.creating()->is_folder);
}

}  // namespace
}  // namespace vessarin::app::file_tree
