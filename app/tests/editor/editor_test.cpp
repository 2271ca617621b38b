// The editor's tabs without drawing: opening files (one casual open replaces
// the last, a pinned or edited tab stays), closing, Close others, the recent
// files, the preview list, the system opener, navigation history and
// language-server locations.
#include <gtest/gtest.h>

#include "editor/base/recovery.hpp"
#include "editor_support.hpp"
#include "lsp/file_uri.hpp"

namespace vessarin::editor {
namespace {

using testing::EditorRig;

TEST(EditorOpen, TwoCasualOpensLeaveOneTabAndAReopenFocusesWithoutReloading) {
  EditorRig rig;
  Editor& e = rig.editor();
  rig.open_file(rig.file("a.txt", "alpha"));
  rig.open_file(rig.file("b.txt", "beta"));
  ASSERT_EQ(rig.names(), std::vector<std::string>{"b.txt"});
  EXPECT_TRUE(e.tabs()[0].preview);
  // Kept, then a third open is appended; opening b again focuses it as it was.
  e.tabs()[0].preview = false;
  rig.open_file(rig.file("c.txt", "gamma"));
  EXPECT_EQ(rig.names(), (std::vector<std::string>{"b.txt", "c.txt"}));
  EXPECT_EQ(e.active(), 1u);
  vessarin::testing::write_text(rig.root() / "b.txt", "changed on disk");
  rig.open_file(rig.root() / "b.txt");
  EXPECT_EQ(e.active(), 0u);
  EXPECT_EQ(e.tabs()[0].file.document.to_utf8(), "beta");
  EXPECT_EQ(e.recent_files().front(), rig.root() / "b.txt");
}

TEST(EditorOpen, PinnedKeptAndEditedTabsAreNeverReplaced) {
  EditorRig rig;
  Editor& e = rig.editor();
  rig.open_file(rig.file("pinned.txt"));
  e.tabs()[0].pinned = true;  // still marked preview: pinned wins
  rig.open_file(rig.file("edited.txt"));
  e.tabs()[1].file.document.insert(0, std::string_view("x"));  // unsaved, not drawn yet
  rig.open_file(rig.file("third.txt"));
  EXPECT_EQ(rig.names(), (std::vector<std::string>{"pinned.txt", "edited.txt", "third.txt"}));
  // The preview tab among them is the one the next open replaces.
  rig.open_file(rig.file("fourth.txt"));
  EXPECT_EQ(rig.names(), (std::vector<std::string>{"pinned.txt", "edited.txt", "fourth.txt"}));
  EXPECT_EQ(e.active(), 2u);
}

TEST(EditorOpen, UnsavedTextFromTheRecoveryStoreComesBackAsAnEdit) {
  EditorRig rig;
  const stdfs::path file = rig.file("notes.txt", "on disk");
  ASSERT_TRUE(write_recovery_file(rig.root(), file, "typed before the crash", system_clock()).ok());
  rig.open_file(file);
  const OpenTab& tab = rig.editor().tabs().at(0);
  EXPECT_EQ(tab.file.document.to_utf8(), "typed before the crash");
  EXPECT_TRUE(tab.dirty());
  // The frame that draws it stops it being a casual tab.
  rig.frame();
  EXPECT_FALSE(rig.editor().tabs()[0].preview);
}

TEST(EditorOpen, BadPathsOpenHonestTabs) {
  EditorRig rig;
  Editor& e = rig.editor();
  // A file gone before it loads: an empty tab that a save creates.
  rig.open_file(rig.root() / "gone.txt");
  ASSERT_EQ(e.tabs().size(), 1u);
  EXPECT_EQ(e.tabs()[0].file.disk_link, DiskLink::DeletedKept);
  EXPECT_EQ(e.tabs()[0].file.document.size(), 0u);
  // A name that is not UTF-8 opens; its label is drawn lossily.
  e.tabs()[0].preview = false;
  const stdfs::path odd = rig.file(std::string("caf\xE9.txt"), "x");
  rig.open_file(odd);
  rig.frame();
  EXPECT_TRUE(app::testing::has_text(rig.ui().texts(), "caf\xEF\xBF\xBD.txt"));
  // A line past the end puts the caret on the last line.
  rig.open_file(rig.file("lines.txt", "one\ntwo\nthree"), 99);
  EXPECT_EQ(e.active_tab()->file.selections.selections.front().head, 8u);
  rig.frame();
  EXPECT_TRUE(app::testing::has_text(rig.ui().texts(), "three"));
}

TEST(EditorClose, CleanClosesAtOnceDirtyWaitsAndActiveFollows) {
  EditorRig rig;
  Editor& e = rig.editor();
  for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt"}) rig.open_kept(n);
  e.set_active(2);  // c
  e.request_close_tab(0);
  EXPECT_EQ(rig.names(), (std::vector<std::string>{"b.txt", "c.txt", "d.txt"}));
  EXPECT_EQ(e.tabs()[e.active()].file.path.filename(), "c.txt") << "a close before the active tab keeps it";
  // A dirty tab waits for the decision and becomes active.
  e.tabs()[2].file.document.insert(0, std::string_view("x"));
  e.request_close_tab(2);
  EXPECT_EQ(e.tabs().size(), 3u);
  EXPECT_EQ(e.pending_close(), std::optional<std::size_t>(2));
  EXPECT_EQ(e.active(), 2u);
  // A close before it moves the waiting index down with it.
  e.close_tab(0);
  EXPECT_EQ(e.pending_close(), std::optional<std::size_t>(1));
  e.close_tab(1);
  EXPECT_FALSE(e.pending_close());
  // Indexes past the end change nothing; closing the last leaves active 0.
  e.request_close_tab(7);
  e.close_tab(7);
  EXPECT_EQ(e.tabs().size(), 1u);
  e.close_tab(0);
  EXPECT_TRUE(e.tabs().empty());
  EXPECT_EQ(e.active(), 0u);
  EXPECT_EQ(e.active_tab(), nullptr);
}

TEST(EditorClose, ClosingRemovesTheRecoveryCopy) {
  EditorRig rig;
  const stdfs::path file = rig.file("notes.txt", "on disk");
  ASSERT_TRUE(write_recovery_file(rig.root(), file, "unsaved", system_clock()).ok());
  rig.open_file(file);
  ASSERT_TRUE(stdfs::exists(recovery_file_path(rig.root(), file)));
  rig.editor().close_tab(0);
  EXPECT_FALSE(stdfs::exists(recovery_file_path(rig.root(), file)));
}

TEST(EditorClose, CloseOthersKeepsPinnedDirtyAndTheChosenInOrder) {
  EditorRig rig;
  Editor& e = rig.editor();
  for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) rig.open_kept(n);
  e.tabs()[0].pinned = true;
  e.tabs()[3].file.document.insert(0, std::string_view("x"));
  e.close_other_tabs(2);
  EXPECT_EQ(rig.names(), (std::vector<std::string>{"a.txt", "c.txt", "d.txt"}));
  EXPECT_EQ(e.active(), 1u);
  // Past the end: only pinned and dirty stay, active 0.
  e.close_other_tabs(9);
  EXPECT_EQ(rig.names(), (std::vector<std::string>{"a.txt", "d.txt"}));
  EXPECT_EQ(e.active(), 0u);
}

TEST(EditorRecent, MovesToTheFrontAndKeepsAHundred) {
  EditorRig rig;
  Editor& e = rig.editor();
  for (int i = 0; i < 101; ++i) e.record_recent_file("/p/" + std::to_string(i));
  ASSERT_EQ(e.recent_files().size(), 100u);
  EXPECT_EQ(e.recent_files().front(), "/p/100");
  EXPECT_EQ(e.recent_files().back(), "/p/1") << "the 101st path drops the oldest";
  e.record_recent_file("/p/50");
  EXPECT_EQ(e.recent_files().size(), 100u);
  EXPECT_EQ(e.recent_files().front(), "/p/50");
  EXPECT_EQ(std::count(e.recent_files().begin(), e.recent_files().end(), stdfs::path("/p/50")), 1);
}

TEST(EditorPreviews, OnlyMarkdownTogglesAndTheFocusFollows) {
  EditorRig rig;
  Editor& e = rig.editor();
  rig.open_kept("plain.txt");
  rig.open_kept("README.MD");
  rig.open_kept("notes.markdown");
  e.toggle_markdown_preview(0);
  EXPECT_TRUE(e.preview_windows().empty());
  e.toggle_markdown_preview(1);
  e.toggle_markdown_preview(2);
  ASSERT_EQ(e.preview_windows().size(), 2u);
  EXPECT_EQ(e.focused_preview(), rig.root() / "notes.markdown");
  e.toggle_markdown_preview(2);
  EXPECT_EQ(e.preview_windows(), std::vector<stdfs::path>{rig.root() / "README.MD"});
  EXPECT_EQ(e.focused_preview(), rig.root() / "README.MD");
  e.close_preview_window(rig.root() / "README.MD");
  EXPECT_TRUE(e.preview_windows().empty());
  EXPECT_FALSE(e.focused_preview());
  e.toggle_markdown_preview(42);
  EXPECT_TRUE(e.preview_windows().empty());
}

TEST(EditorOpener, GoneFilesAndTheOpenersAnswer) {
  EditorRig rig;
  Editor& e = rig.editor();
  const stdfs::path gone = rig.root() / "gone.pdf";
  EXPECT_EQ(e.open_in_default_app(gone),
            std::optional<std::string>("Could not open " + gone.string() + " \u2014 the file no longer exists on disk."));
  EXPECT_TRUE(rig.opened().empty());
  const stdfs::path pdf = rig.file("doc.pdf", "%PDF");
  EXPECT_EQ(e.open_in_default_app(pdf), std::nullopt);
  EXPECT_EQ(rig.opened(), std::vector<stdfs::path>{pdf});
  rig.set_opener_answer("Could not open " + pdf.string() + ": no viewer");
  EXPECT_EQ(e.open_in_default_app(pdf), std::optional<std::string>("Could not open " + pdf.string() + ": no viewer"));
}

TEST(EditorNavigation, HistoryRulesAndGoingBackAndForth) {
  NavigationHistory h;
  EXPECT_FALSE(h.back({"/a", 0, 0, 0}));
  h.push({"/a", 1, 5, 10});
  h.push({"/a", 2, 5, 20});  // same path and head: nothing
  ASSERT_EQ(h.back_stack().size(), 1u);
  for (std::size_t i = 0; i < 70; ++i) h.push({"/b", 0, i, 0});
  EXPECT_EQ(h.back_stack().size(), NavigationHistory::kMaxEntries);
  EXPECT_EQ(h.back_stack().front().head, 6u);
  const auto to = h.back({"/c", 0, 3, 0});
  ASSERT_TRUE(to);
  EXPECT_EQ(to->head, 69u);
  EXPECT_TRUE(h.can_go_forward());
  h.push({"/d", 0, 0, 0});
  EXPECT_FALSE(h.can_go_forward()) << "a new place empties the forward stack";

  EditorRig rig;
  Editor& e = rig.editor();
  // Alt+Left with no history does nothing (and without tabs nothing either).
  e.navigate_back();
  rig.open_kept("one.txt", "0123456789");
  rig.open_kept("two.txt", "abc");
  e.navigate_back();
  EXPECT_EQ(e.active(), 1u);
  e.navigation_history().push({rig.root() / "one.txt", 2, 400, 55.0f});
  e.navigate_back();
  OpenTab* tab = e.active_tab();
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->file.path.filename(), "one.txt");
  EXPECT_EQ(tab->file.selections.selections.front().anchor, 2u);
  EXPECT_EQ(tab->file.selections.selections.front().head, 10u) << "clamped to the text";
  EXPECT_EQ(tab->view.text.pending_scroll_y, std::optional<float>(55.0f));
  EXPECT_TRUE(tab->file.selections.reveal_caret);
  EXPECT_EQ(tab->file.selections.reveal_mode, RevealMode::Both);
  e.navigate_forward();
  EXPECT_EQ(e.active_tab()->file.path.filename(), "two.txt");
}

TEST(EditorLocations, FileUrisOpenAndRangesClampToTheText) {
  EditorRig rig;
  Editor& e = rig.editor();
  // An emoji is two UTF-16 units: column 3 of line 1 is after "a😀".
  const stdfs::path file = rig.file("src/x y.rs", "fn main() {}\na\xF0\x9F\x98\x80z\n");
  lsp::LspLocation loc;
  loc.uri = lsp::file_uri_from_path(file);
  loc.range = {1, 0, 1, 3};
  e.open_lsp_location(loc);
  ASSERT_TRUE(rig.settle_loads());
  ASSERT_EQ(e.tabs().size(), 1u);
  Selection s = e.tabs()[0].file.selections.selections.front();
  EXPECT_EQ(s.anchor, 13u);
  EXPECT_EQ(s.head, 15u);
  // Not a file URI: the active tab's selection moves; past the end: the end.
  loc.uri = "untitled:Untitled-1";
  loc.range = {0, 3, 40, 0};
  e.open_lsp_location(loc);
  s = e.tabs()[0].file.selections.selections.front();
  EXPECT_EQ(s.anchor, 3u);
  EXPECT_EQ(s.head, e.tabs()[0].file.document.size());
  EXPECT_EQ(e.tabs().size(), 1u);
}

TEST(EditorLayoutRules, TheSidePanelTakesItsShareFrom360Points) {
  struct Case {
    float width;
    bool open;
    float panel, strip;
    bool open_after;
  };
  const Case cases[] = {
      {1000, true, 280, 0, true},  {360, true, 280, 0, true}, {359, true, 0, 28, false},
      {1000, false, 0, 28, false}, {108, false, 0, 28, false}, {107, true, 0, 0, false},
      {0, true, 0, 0, false},      {NAN, true, 0, 0, false},
  };
  for (const Case& c : cases) {
    const SidePanelLayout l = side_panel_layout(c.width, c.open);
    EXPECT_EQ(l.panel, c.panel) << c.width;
    EXPECT_EQ(l.strip, c.strip) << c.width;
    EXPECT_EQ(l.open, c.open_after) << c.width;
  }
}

}  // namespace
}  // namespace vessarin::editor
