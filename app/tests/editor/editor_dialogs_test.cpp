// The unsaved-changes and disk-conflict windows drawn in headless frames:
// their texts and buttons per case, what each choice and a dismissal do, and
// a saved layout reopened as tabs.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <future>
#include <memory>
#include <sstream>

#include "editor_support.hpp"
#include "support/wait.hpp"

namespace vessarin::editor {
namespace {

using app::testing::has_text;
using testing::EditorRig;
using vessarin::testing::read_text;
using vessarin::testing::write_text;

// Frames until the conflict window's read of the disk has been applied.
bool settle_conflict_read(EditorRig& rig) {
  // Asks before drawing, so a call with no read pending costs no frame, and asks again afterwards
  // because the frame is what applies the answer.
  return vessarin::testing::wait_until([&] {
    if (!rig.editor().conflict_read_pending()) return true;
    rig.frame();
    return !rig.editor().conflict_read_pending();
  });
}

// Holds both of the rig's pool threads until the returned promise is set.
std::shared_ptr<std::promise<void>> hold_pool(EditorRig& rig) {
  // The caller shares ownership of the promise and has to set it before waiting for anything that
  // runs on the pool.
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  // The count is raised on the pool's threads and read on the test's, hence atomic. It is shared
  // so that the jobs keep it alive after this function returns.
  auto started = std::make_shared<std::atomic<int>>(0);
  for (int i = 0; i < 2; ++i) {
    rig.pool().post([released, started] {
      ++*started;
      released.wait();
    });
  }
  // A job that has started does not return until released, so a count of 2 means two threads are
  // taken and none is free for what the test starts next.
  EXPECT_TRUE(vessarin::testing::wait_until([&] { return started->load() == 2; }));
  return release;
}

// Draws until the window has laid out its buttons, then clicks `label`.
void click_dialog_button(EditorRig& rig, const std::string& label) {
  // A window may have opened only just now, and its button rectangles are usable once it has been
  // laid out. Tests that go through this helper need no frames of their own before the click.
  for (int i = 0; i < 3; ++i) rig.frame();
  const auto& buttons = rig.editor().layout().dialog_buttons;
  const auto it = buttons.find(label);
  // A failed ASSERT leaves only this helper. The calling test goes on, so its own checks after the
  // click still run and may fail too.
  ASSERT_NE(it, buttons.end()) << label;
  rig.click(it->second);
  // A save or a read of the disk the choice started answers in a later frame.
  ASSERT_TRUE(rig.settle_saves());
  ASSERT_TRUE(settle_conflict_read(rig));
}

// The last frame, drawn after the read has settled, lets the window's closing take effect before
// the caller looks.
void press_escape(EditorRig& rig) {
  for (int i = 0; i < 3; ++i) rig.frame();
  rig.ui().key(ui::Key::Escape);
  rig.frame();
  ASSERT_TRUE(settle_conflict_read(rig));
  rig.frame();
}

// The labels come in the order the layout's container yields them, which the tests expect to be
// alphabetical. A list therefore says which buttons exist, not where they stand in the window.
std::vector<std::string> button_labels(EditorRig& rig) {
  std::vector<std::string> out;
  for (const auto& [label, rect] : rig.editor().layout().dialog_buttons) out.push_back(label);
  return out;
}

// A tab of `name` with unsaved text, its file then changed by another program.
void dirty_tab_changed_on_disk(EditorRig& rig, const std::string& name, std::string_view disk) {
  // "one\n" becomes the tab's baseline. After the edit below the document reads "local one\n", and
  // the disk holds `disk`, so all three differ.
  rig.open_kept(name, "one\n");
  // The editor's first look at the disk runs on the first frame, on the pool;
  // it is over (and its answer applied) before the file changes, so the
  // change is found by what the test does next, not by a look that read the
  // file a moment too late. The next look waits for the stepped clock.
  EXPECT_TRUE(vessarin::testing::wait_until([&] {
    rig.frame();
    return !rig.editor().disk_step_running();
  }));
  OpenTab& tab = rig.editor().tabs()[rig.editor().active()];
  tab.file.document.insert(0, std::string_view("local "));
  // Nothing has compared the disk yet, so no conflict is set on return. The test raises it with
  // check_disk or by saving.
  write_text(rig.root() / name, disk);
}

TEST(EditorDialogs, TheUnsavedWindowAsksAndCancelKeepsTheTab) {
  EditorRig rig;
  rig.open_kept("a.txt", "one\n");
  // Inserted straight into the document, without the keyboard. The tab is now dirty, which is why
  // closing it asks first.
  rig.editor().tabs()[0].file.document.insert(0, std::string_view("x"));
  rig.editor().request_close_tab(0);
  for (int i = 0; i < 3; ++i) rig.frame();
  const auto texts = rig.ui().texts();
  EXPECT_TRUE(has_text(texts, "Unsaved changes"));
  EXPECT_TRUE(has_text(texts, "Save changes to a.txt before closing?"));
  EXPECT_TRUE(has_text(texts, (rig.root() / "a.txt").string()));
  EXPECT_EQ(button_labels(rig), (std::vector<std::string>{"Cancel", "Don't Save", "Save"}));
  click_dialog_button(rig, "Cancel");
  EXPECT_FALSE(rig.editor().pending_close());
  EXPECT_EQ(rig.names(), std::vector<std::string>{"a.txt"});
  rig.frame();
  EXPECT_FALSE(has_text(rig.ui().texts(), "Unsaved changes"));

  // The same question is raised again to show that Escape ends it the way Cancel does: the close
  // is dropped and the tab stays.
  rig.editor().request_close_tab(0);
  press_escape(rig);
  EXPECT_FALSE(rig.editor().pending_close());
  EXPECT_EQ(rig.names(), std::vector<std::string>{"a.txt"});
}

TEST(EditorDialogs, SaveWritesAndClosesDontSaveDropsTheText) {
  EditorRig rig;
  rig.open_kept("a.txt", "one\n");
  rig.open_kept("b.txt", "two\n");
  rig.editor().tabs()[0].file.document.insert(0, std::string_view("x"));
  rig.editor().tabs()[1].file.document.insert(0, std::string_view("y"));
  rig.editor().request_close_tab(0);
  click_dialog_button(rig, "Save");
  EXPECT_EQ(read_text(rig.root() / "a.txt"), "xone\n");
  EXPECT_EQ(rig.names(), std::vector<std::string>{"b.txt"});
  // Index 0 is b.txt now, since closing a.txt moved it down.
  rig.editor().request_close_tab(0);
  click_dialog_button(rig, "Don't Save");
  EXPECT_TRUE(rig.editor().tabs().empty());
  EXPECT_EQ(read_text(rig.root() / "b.txt"), "two\n");
}

TEST(EditorDialogs, SaveOverAFileChangedElsewhereKeepsTheTabAndSaysWhy) {
  EditorRig rig;
  dirty_tab_changed_on_disk(rig, "a.txt", "theirs\n");
  rig.editor().request_close_tab(0);
  // The save finds "theirs\n" where the baseline says "one\n" and refuses to write. The close
  // depends on that save, so it stays pending and the tab stays open.
  click_dialog_button(rig, "Save");
  EXPECT_EQ(rig.names(), std::vector<std::string>{"a.txt"});
  EXPECT_EQ(read_text(rig.root() / "a.txt"), "theirs\n");
  EXPECT_TRUE(rig.editor().pending_close());
  // Fitted windows settle over their first frames; frames go on until both
  // windows show (a loaded machine can take more than the usual three).
  std::vector<std::string> texts;
  EXPECT_TRUE(vessarin::testing::wait_until([&] {
    rig.frame();
    texts = rig.ui().texts();
    return has_text(texts, "File changed on disk; save was not written.") && has_text(texts, "Overwrite disk");
  }));
  EXPECT_TRUE(has_text(texts, "File changed on disk; save was not written."));
  // The save raised the conflict too: its window opens over the first.
  EXPECT_TRUE(has_text(texts, "File changed on disk"));
  EXPECT_TRUE(has_text(texts, "Overwrite disk"));
}

TEST(EditorDialogs, TheChangedFormShowsBothTextsAndReloadTakesTheDisk) {
  EditorRig rig;
  dirty_tab_changed_on_disk(rig, "a.txt", "theirs\n");
  // Called directly, so the conflict is set when it returns and the test doesn't depend on the
  // periodic look at the disk.
  check_disk(rig.editor().tabs()[0].file);
  ASSERT_TRUE(rig.editor().tabs()[0].file.conflict);
  for (int i = 0; i < 3; ++i) rig.frame();
  const auto texts = rig.ui().texts();
  EXPECT_TRUE(has_text(texts, "File changed on disk"));
  // The line wraps at the window's width.
  EXPECT_TRUE(has_text(texts, "a.txt was written by another"));
  EXPECT_TRUE(has_text(texts, "overwritten."));
  EXPECT_TRUE(has_text(texts, "On disk"));
  EXPECT_TRUE(has_text(texts, "In editor"));
  EXPECT_TRUE(has_text(texts, "theirs"));
  EXPECT_TRUE(has_text(texts, "local one"));
  EXPECT_EQ(button_labels(rig), (std::vector<std::string>{"Keep local", "Overwrite disk", "Reload"}));
  click_dialog_button(rig, "Reload");
  EXPECT_FALSE(rig.editor().tabs()[0].file.conflict);
  EXPECT_EQ(rig.editor().tabs()[0].file.document.text().to_utf8(), "theirs\n");
}

TEST(EditorDialogs, BytesThatAreNotTextShowAsUnreadable) {
  EditorRig rig;
  // The length is given because the bytes end in a zero, where a view made from the bare literal
  // would stop. 0xff never occurs in UTF-8, so the file can't be read as text.
  dirty_tab_changed_on_disk(rig, "a.txt", std::string_view("\xff\xfe\x00", 3));
  check_disk(rig.editor().tabs()[0].file);
  for (int i = 0; i < 3; ++i) rig.frame();
  EXPECT_TRUE(has_text(rig.ui().texts(), "(binary or unreadable)"));
  click_dialog_button(rig, "Reload");
  const EditorTab& file = rig.editor().tabs()[0].file;
  // Reload can't turn these bytes into a document, so the conflict stays, a notice says why and
  // the local text is left untouched.
  EXPECT_TRUE(file.conflict);
  EXPECT_EQ(file.notice, std::optional<std::string>(std::string(kNoLongerUtf8OnReload)));
  EXPECT_EQ(file.document.text().to_utf8(), "local one\n");
}

TEST(EditorDialogs, OverwriteDiskWritesTheEditorText) {
  EditorRig rig;
  dirty_tab_changed_on_disk(rig, "a.txt", "theirs\n");
  check_disk(rig.editor().tabs()[0].file);
  // A deliberate choice to write over the other program's text: unlike a plain save, it goes
  // through although the disk differs from the baseline.
  click_dialog_button(rig, "Overwrite disk");
  EXPECT_EQ(read_text(rig.root() / "a.txt"), "local one\n");
  EXPECT_FALSE(rig.editor().tabs()[0].file.conflict);
}

TEST(EditorDialogs, KeepLocalOnADeletedFileThenSaveRecreatesIt) {
  EditorRig rig;
  rig.open_kept("a.txt", "one\n");
  // The document has no edits here, so the missing file alone is enough to raise the conflict.
  stdfs::remove(rig.root() / "a.txt");
  check_disk(rig.editor().tabs()[0].file);
  for (int i = 0; i < 3; ++i) rig.frame();
  const auto texts = rig.ui().texts();
  EXPECT_TRUE(has_text(texts, "File deleted on disk"));
  EXPECT_TRUE(has_text(texts, "a.txt was deleted. Unsaved editor text was not discarded."));
  EXPECT_EQ(button_labels(rig), (std::vector<std::string>{"Close tab", "Keep local"}));
  click_dialog_button(rig, "Keep local");
  EditorTab& file = rig.editor().tabs()[0].file;
  EXPECT_FALSE(file.conflict);
  // The file is still missing. Keep local has to be remembered, or each look at the disk would
  // open the window again.
  check_disk(file);
  EXPECT_FALSE(file.conflict);  // no second prompt
  // Once the missing file has been accepted, a save is not stopped by a conflict and creates the
  // file anew from the tab's text.
  EXPECT_TRUE(save_tab(file, false, rig.root()));
  EXPECT_EQ(read_text(rig.root() / "a.txt"), "one\n");
}

TEST(EditorDialogs, CloseTabOnADeletedFileClosesIt) {
  EditorRig rig;
  rig.open_kept("a.txt", "one\n");
  stdfs::remove(rig.root() / "a.txt");
  check_disk(rig.editor().tabs()[0].file);
  click_dialog_button(rig, "Close tab");
  EXPECT_TRUE(rig.editor().tabs().empty());
}

TEST(EditorDialogs, DismissingTakesTheDiskStampOrComesBackForADeletion) {
  EditorRig rig;
  dirty_tab_changed_on_disk(rig, "a.txt", "theirs\n");
  check_disk(rig.editor().tabs()[0].file);
  press_escape(rig);
  // This reference is not used again once b.txt is opened below, since adding a tab may move the
  // others.
  EditorTab& changed = rig.editor().tabs()[0].file;
  EXPECT_FALSE(changed.conflict);
  // The disk still holds "theirs\n". A second look stays quiet only because the dismissal accepted
  // that state, while the document keeps its local text.
  check_disk(changed);
  EXPECT_FALSE(changed.conflict);  // the disk's stamp was taken
  EXPECT_EQ(changed.document.text().to_utf8(), "local one\n");

  rig.open_kept("b.txt", "two\n");
  stdfs::remove(rig.root() / "b.txt");
  check_disk(rig.editor().tabs()[1].file);
  press_escape(rig);
  EditorTab& deleted = rig.editor().tabs()[1].file;
  EXPECT_FALSE(deleted.conflict);
  // A missing file has no stamp to take, so dismissing the window settles nothing and the next
  // look raises the conflict again. Keep local is the choice that ends it.
  check_disk(deleted);
  EXPECT_TRUE(deleted.conflict);  // still missing: asked again
}

TEST(EditorDialogs, TwoConflictsAreAskedOneAfterTheOtherInTabOrder) {
  EditorRig rig;
  rig.open_kept("a.txt", "one\n");
  rig.open_kept("b.txt", "two\n");
  stdfs::remove(rig.root() / "b.txt");
  stdfs::remove(rig.root() / "a.txt");
  // The conflicts are raised in reverse, b.txt before a.txt, so that asking about a.txt first can
  // only come from the order of the tabs.
  check_disk(rig.editor().tabs()[1].file);
  check_disk(rig.editor().tabs()[0].file);
  for (int i = 0; i < 3; ++i) rig.frame();
  EXPECT_TRUE(has_text(rig.ui().texts(), "a.txt was deleted."));
  EXPECT_FALSE(has_text(rig.ui().texts(), "b.txt was deleted."));
  click_dialog_button(rig, "Close tab");
  EXPECT_EQ(rig.names(), std::vector<std::string>{"b.txt"});
  // b.txt's conflict was set all along and had only been waiting. Its window opens once a.txt's is
  // gone, with no new look at the disk.
  rig.frame();
  EXPECT_TRUE(has_text(rig.ui().texts(), "b.txt was deleted."));
}

TEST(EditorDialogs, AChoiceOnAFileThatVanishedMeanwhile) {
  EditorRig rig;
  dirty_tab_changed_on_disk(rig, "a.txt", "theirs\n");
  check_disk(rig.editor().tabs()[0].file);
  for (int i = 0; i < 3; ++i) rig.frame();
  // The window is already drawn for a changed file, so the choice is made on a state that no
  // longer holds when the disk is read.
  stdfs::remove(rig.root() / "a.txt");
  click_dialog_button(rig, "Reload");
  EXPECT_TRUE(rig.editor().tabs()[0].file.conflict);  // nothing to reload: asked again
  // The file is missing by now, so this Keep local accepts the deletion, not the "theirs\n" that
  // first raised the conflict.
  click_dialog_button(rig, "Keep local");
  EXPECT_FALSE(rig.editor().tabs()[0].file.conflict);
  EXPECT_EQ(rig.editor().tabs()[0].file.document.text().to_utf8(), "local one\n");
}

TEST(EditorDialogs, ReloadAndKeepLocalReadTheDiskInALaterFrameWithTheButtonsOff) {
  // `choice` is clicked first and `other` while its read is held. The two rows swap the buttons,
  // so each is tried in both roles.
  struct Case {
    const char* choice;
    const char* other;
    std::string text;  // the tab's text once the answer is in
  };
  const Case cases[] = {
      {"Reload", "Keep local", "theirs\n"},
      {"Keep local", "Reload", "local one\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    EditorRig rig;
    dirty_tab_changed_on_disk(rig, "a.txt", "theirs\n");
    check_disk(rig.editor().tabs()[0].file);
    ASSERT_TRUE(rig.editor().tabs()[0].file.conflict);
    for (int i = 0; i < 3; ++i) rig.frame();
    // Held after the window has been drawn and before the click, so the read the click starts
    // can't answer until the release.
    auto release = hold_pool(rig);
    // Clicked directly, because click_dialog_button waits for the read to settle and that can't
    // happen while the pool is held.
    rig.click(rig.editor().layout().dialog_buttons.at(c.choice));
    ASSERT_TRUE(rig.editor().conflict_read_pending());
    // The frames go on while the disk is read: the conflict and the text stay,
    // the window stays, and its other button takes no click meanwhile.
    for (int i = 0; i < 3; ++i) rig.frame();
    // If this click or the Escape below were taken, the conflict would end or the text change
    // before the first choice had its answer.
    rig.click(rig.editor().layout().dialog_buttons.at(c.other));
    rig.ui().key(ui::Key::Escape);
    rig.frame();
    EXPECT_TRUE(rig.editor().conflict_read_pending());
    EXPECT_TRUE(rig.editor().tabs()[0].file.conflict);
    EXPECT_EQ(rig.editor().tabs()[0].file.document.text().to_utf8(), "local one\n");
    EXPECT_TRUE(has_text(rig.ui().texts(), "File changed on disk"));
    release->set_value();
    ASSERT_TRUE(settle_conflict_read(rig));
    EditorTab& file = rig.editor().tabs()[0].file;
    EXPECT_FALSE(file.conflict);
    EXPECT_EQ(file.document.text().to_utf8(), c.text);
    // Either way the disk's text is the baseline now: no second prompt.
    check_disk(file);
    // In the Keep local row the document still differs from the disk. No conflict comes back
    // because the check compares the disk with the baseline, not with the document.
    EXPECT_FALSE(file.conflict);
    EXPECT_EQ(file.document.text().to_utf8(), c.text);
  }
}

TEST(EditorDialogs, AReadWhoseTabClosedMeanwhileIsDropped) {
  EditorRig rig;
  dirty_tab_changed_on_disk(rig, "a.txt", "theirs\n");
  rig.open_kept("b.txt", "two\n");
  check_disk(rig.editor().tabs()[0].file);
  for (int i = 0; i < 3; ++i) rig.frame();
  auto release = hold_pool(rig);
  rig.click(rig.editor().layout().dialog_buttons.at("Reload"));
  ASSERT_TRUE(rig.editor().conflict_read_pending());
  // b.txt moves to index 0, the place a.txt had when its read began. An answer applied by index
  // would put "theirs\n" into the wrong tab, which the checks at the end would show.
  rig.editor().close_tab(0);
  release->set_value();
  ASSERT_TRUE(settle_conflict_read(rig));
  EXPECT_EQ(rig.names(), std::vector<std::string>{"b.txt"});
  EXPECT_EQ(rig.editor().tabs()[0].file.document.text().to_utf8(), "two\n");
  EXPECT_FALSE(rig.editor().tabs()[0].file.conflict);
}

// ---- the saved layout ----

TEST(EditorWorkspaceUi, TheRecordListsTabsInsideTheWorkspace) {
  EditorRig rig;
  vessarin::testing::TempDir outside("editor-outside");
  write_text(outside.path() / "far.txt", "far\n");
  rig.open_kept("src/main.rs", "fn main() {}\n");
  rig.open_kept("README.md", "# r\n");
  // Of the three tabs only README.md is pinned, so the record has to list it under "pinned" as
  // well as under "files".
  rig.editor().tabs()[1].pinned = true;
  rig.open_file(outside.path() / "far.txt");
  // Made a kept tab, so its absence from the record is due to lying outside the workspace and not
  // to being a preview.
  rig.editor().tabs()[2].preview = false;
  rig.editor().set_active(1);
  rig.editor().open_preview(rig.root() / "README.md");
  // Set again after the preview window opens, so the active entry doesn't depend on what opening
  // it did to the focus.
  rig.editor().set_active(1);
  std::ostringstream err;
  rig.editor().save_workspace_ui_state(err);
  EXPECT_EQ(err.str(), "");
  // Compared as exact text: tabs in their order, paths relative to the workspace with forward
  // slashes, two-space indents and no newline at the end.
  EXPECT_EQ(read_text(rig.root() / ".vessarin/workspace-ui.json"),
            "{\n  \"files\": [\n    \"src/main.rs\",\n    \"README.md\"\n  ],\n  \"active\": \"README.md\",\n"
            "  \"pinned\": [\n    \"README.md\"\n  ],\n  \"preview_windows\": [\n    \"README.md\"\n  ]\n}");
  rig.editor().set_active(2);  // the outside file: no active entry
  EXPECT_FALSE(rig.editor().workspace_ui_record().active);
}

TEST(EditorWorkspaceUi, ASavedLayoutReopensAsKeptTabs) {
  // `json` is the saved file and the other fields are what the editor should show after restoring
  // it, given as bare file names.
  struct Case {
    const char* name;
    std::string json;
    std::vector<std::string> tabs;
    std::string active;
    std::vector<std::string> pinned;
    std::vector<std::string> previews;
  };
  // Entries that can't be used are skipped one by one and the rest still opens. With gone.rs named
  // as active, c.txt becomes active and not the first tab. In the last row c.txt exists but gets
  // no preview window, while b.md gets one without being in a tab.
  const std::vector<Case> cases = {
      {"full",
       R"({"files": ["a.rs", "b.md", "c.txt"], "active": "b.md", "pinned": ["c.txt"], "preview_windows": ["b.md"]})",
       {"a.rs", "b.md", "c.txt"},
       "b.md",
       {"c.txt"},
       {"b.md"}},
      {"deleted active", R"({"files": ["a.rs", "gone.rs", "c.txt"], "active": "gone.rs"})", {"a.rs", "c.txt"}, "c.txt",
       {}, {}},
      {"only files", R"({"files": ["a.rs"]})", {"a.rs"}, "a.rs", {}, {}},
      {"bad entries",
       R"({"files": ["../x", "/etc/hostname", "a.rs"], "preview_windows": ["c.txt", "gone.md", "b.md"]})",
       {"a.rs"},
       "a.rs",
       {},
       {"b.md"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditorRig rig;
    rig.file("a.rs", "fn a() {}\n");
    rig.file("b.md", "# b\n");
    rig.file("c.txt", "c\n");
    // This tab is in none of the layouts, so the comparison of names also proves that a restore
    // replaces the open tabs and does not add to them.
    rig.open_kept("old.txt");
    // The layout goes through the file and its reader, so parsing is covered as well as the
    // restore.
    write_text(rig.root() / ".vessarin/workspace-ui.json", c.json);
    const workspace::WorkspaceUiRead read = workspace::read_workspace_ui(rig.root());
    ASSERT_TRUE(read.state);
    rig.editor().restore_workspace_ui(*read.state);
    EXPECT_EQ(rig.names(), c.tabs);
    EXPECT_EQ(rig.editor().tabs()[rig.editor().active()].file.path.filename().string(), c.active);
    std::vector<std::string> pinned, previews;
    for (const OpenTab& t : rig.editor().tabs()) {
      EXPECT_FALSE(t.preview);
      if (t.pinned) pinned.push_back(t.file.path.filename().string());
    }
    for (const auto& p : rig.editor().preview_windows()) previews.push_back(p.filename().string());
    EXPECT_EQ(pinned, c.pinned);
    EXPECT_EQ(previews, c.previews);
    // With several preview windows the last one holds the focus. Without this test back() would be
    // called on an empty list.
    if (!c.previews.empty()) {
      EXPECT_EQ(rig.editor().focused_preview(), rig.editor().preview_windows().back());
    }
  }
}

TEST(EditorWorkspaceUi, RestoredTabsKeepTheirRecoveredText) {
  EditorRig rig;
  rig.open_kept("a.rs", "fn a() {}\n");
  rig.editor().tabs()[0].file.document.insert(0, std::string_view("// mine\n"));
  // The recovery pass of the frame's periodic step keeps the unsaved text.
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    // The step that ran while the file loaded is over: the next one is due
    // after the cadence.
    if (!rig.editor().disk_step_running()) rig.clock().advance_ms(kDiskStepCadenceMs);
    rig.frame();
    // A recovery version on the tab shows that its unsaved text has been kept, which has to happen
    // before the restore below drops the tab.
    return rig.editor().tabs()[0].file.recovery_version.has_value();
  }));
  std::ostringstream err;
  rig.editor().save_workspace_ui_state(err);
  EditorRig& same = rig;
  const workspace::WorkspaceUiRead read = workspace::read_workspace_ui(same.root());
  ASSERT_TRUE(read.state);
  // a.rs was never saved, so the disk still holds only "fn a() {}\n". The "// mine" line can come
  // back from the recovered text alone.
  same.editor().restore_workspace_ui(*read.state);
  ASSERT_TRUE(same.settle_loads());
  ASSERT_EQ(same.names(), std::vector<std::string>{"a.rs"});
  EXPECT_EQ(same.editor().tabs()[0].file.document.text().to_utf8(), "// mine\nfn a() {}\n");
}

// ---- the empty editor ----

TEST(EditorWatermark, TheLogoSizeAndItsSpaceFollowTheFreeArea) {
  // `edge` is the side of the square logo and `top` the space above it. In each row the height is
  // no larger than the width.
  struct Case {
    float width, height, edge, top;
  };
  const Case cases[] = {
      {1000, 700, 294, 35},   // 700 x 0.42; 182 - 147
      {2000, 2000, 340, 350},  // the largest logo
      {300, 200, 140, 12},     // the smallest logo; the space never below 12
      {1000, 401, 168.42f, 20.05f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    // The figures fit 0.42 of the height, kept between 140 and 340: 2000 gives 840, cut to 340,
    // and 200 gives 84, raised to 140.
    const float edge = watermark_edge(c.width, c.height);
    EXPECT_NEAR(edge, c.edge, 0.01f);
    // The space fits 0.26 of the height less half the logo: for 401 that is 104.26 - 84.21 =
    // 20.05. For 200 it would be 52 - 70 = -18, so the floor of 12 applies.
    const float top = watermark_top_space(c.height, edge);
    EXPECT_NEAR(top, c.top, 1.0f / 32);
    // The space lies on a grid of 1/32, which is why the check above allows that much. Multiplying
    // by 32 only shifts a float's exponent, so the exact comparison holds.
    EXPECT_EQ(top * 32, std::round(top * 32));
  }
}

TEST(EditorWatermark, WithoutTabsTheLogoAndTheThreeShortcutsShow) {
  EditorRig rig;
  rig.frame();
  rig.frame();
  const auto texts = rig.ui().texts();
  for (const char* label : {"Toggle Terminal", "Show All Commands", "Go to File", "Alt", "Ctrl", "Shift", "P", "+"}) {
    EXPECT_TRUE(has_text(texts, label)) << label;
  }
  ASSERT_TRUE(rig.editor().layout().watermark);
  const ui::Rect logo = *rig.editor().layout().watermark;
  EXPECT_NEAR(logo.x1 - logo.x0, logo.y1 - logo.y0, 0.01f);
  // The same limits as in the table above. They hold whatever size the rig's window has.
  EXPECT_GE(logo.x1 - logo.x0, 140);
  EXPECT_LE(logo.x1 - logo.x0, 340);
  rig.open_kept("a.txt");
  rig.frame();
  // One open tab is enough to remove the logo, and the layout clears its rectangle instead of
  // keeping the last one drawn.
  EXPECT_FALSE(rig.editor().layout().watermark);
  EXPECT_FALSE(has_text(rig.ui().texts(), "Show All Commands"));
}

}  // namespace
}  // namespace vessarin::editor
