// Saves written on the pool: the tab keeps taking edits while its save runs
// and stays dirty for them; the answer sets the baseline, the conflict or the
// notice in a later frame; a close waits for it; one save per tab at a time.
// And an open's read on the pool: a file removed before the read opens as a
// deleted one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>
#include <string>

#include "editor_support.hpp"
#include "support/unprivileged_user.hpp"
#include "support/wait.hpp"

namespace vessarin::editor {
namespace background_save_test {

using testing::EditorRig;
using vessarin::testing::read_text;
using vessarin::testing::wait_until;
using vessarin::testing::write_text;

// Both threads of the rig's pool held until `open()`, so a job posted
// meanwhile waits behind them.
struct HeldPool {
  // The jobs are queued, not awaited. A save posted later stays behind them because the pool's
  // threads take these two first.
  explicit HeldPool(EditorRig& rig) {
    // Each job captures its own copy of the shared future, so neither refers back to this struct
    // from a pool thread.
    std::shared_future<void> wait = gate.get_future().share();
    // The loop count has to equal the pool's thread count. With one thread left free, a save would
    // run at once and race the checks made inside the block.
    for (int i = 0; i < 2; ++i) rig.pool().post([wait] { wait.wait(); });
  }
  // Leaving the block lets the pool go on, also when a failed ASSERT returns early. The rig is
  // declared first and so outlives this.
  ~HeldPool() { open(); }
  void open() {
    // A second set_value on one promise throws std::future_error, so the flag lets a test call
    // open() itself and still run the destructor.
    if (!opened) gate.set_value();
    opened = true;
  }
  std::promise<void> gate;
  bool opened = false;
};

// Returns after two frames without waiting for the write, so a caller holding the pool can look at
// the tab while its save is still queued.
void ctrl_s(EditorRig& rig) {
  rig.ui().key(ui::Key::S, ui::Mods::ctrl_only());
  rig.frame();
  rig.frame();
}

// Looks the tab up afresh on each call, so no reference is kept across frames that may open or
// close tabs. At least one tab has to be open.
OpenTab& active(EditorRig& rig) { return rig.editor().tabs()[rig.editor().active()]; }

TEST(BackgroundSave, EditsWhileTheSaveRunsKeepTheTabDirtyAndAreSavedByTheNextOne) {
  EditorRig rig;
  rig.open_kept("a.txt", "one\n");
  const stdfs::path file = rig.root() / "a.txt";
  active(rig).file.document.insert(0, std::string_view("x"));
  {
    HeldPool held(rig);
    ctrl_s(rig);
    EXPECT_TRUE(rig.editor().saving(active(rig)));
    EXPECT_TRUE(active(rig).dirty()) << "dirty until the answer";
    EXPECT_EQ(read_text(file), "one\n");
    // Typed while it waits.
    active(rig).file.document.insert(0, std::string_view("y"));
    rig.frame();
  }
  // Has to come after the block above: while the pool is held the save can't finish and this would
  // only time out.
  ASSERT_TRUE(rig.settle_saves());
  EXPECT_EQ(read_text(file), "xone\n") << "the text as it was at Ctrl+S";
  EXPECT_TRUE(active(rig).dirty()) << "the later edit is not on disk";
  EXPECT_FALSE(active(rig).file.notice);
  ASSERT_TRUE(active(rig).file.baseline);
  // "xone\n" is 5 bytes and the document, by now "yxone\n", is 6. The baseline therefore describes
  // what was written, not what the tab holds.
  EXPECT_EQ(active(rig).file.baseline->len, 5u);
  // The next save takes it, with no conflict from the first one's write.
  ctrl_s(rig);
  ASSERT_TRUE(rig.settle_saves());
  EXPECT_EQ(read_text(file), "yxone\n");
  EXPECT_FALSE(active(rig).dirty());
  EXPECT_FALSE(active(rig).file.conflict);
}

TEST(BackgroundSave, OneSaveAtATimeACtrlSMeanwhileSavesTheLaterTextAfterIt) {
  EditorRig rig;
  rig.open_kept("a.txt", "one\n");
  const stdfs::path file = rig.root() / "a.txt";
  active(rig).file.document.insert(0, std::string_view("x"));
  {
    HeldPool held(rig);
    ctrl_s(rig);
    active(rig).file.document.insert(0, std::string_view("y"));
    rig.frame();
    ctrl_s(rig);
    EXPECT_TRUE(rig.editor().saving(active(rig)));
  }
  // The first write leaves the "y" unsaved and the tab dirty, so waiting for a clean tab as well
  // as for no pending save proves the second text was written. Frames are drawn inside the wait
  // because they apply the answers.
  ASSERT_TRUE(wait_until([&] {
    rig.frame();
    return !rig.editor().saves_pending() && !active(rig).dirty();
  }));
  EXPECT_EQ(read_text(file), "yxone\n");
  EXPECT_FALSE(active(rig).file.conflict);
  EXPECT_FALSE(active(rig).file.notice);
}

TEST(BackgroundSave, ACloseWaitsForTheSaveThenClosesTheSavedTab) {
  EditorRig rig;
  rig.open_kept("a.txt", "one\n");
  rig.open_kept("b.txt", "two\n");
  rig.editor().tabs()[0].file.document.insert(0, std::string_view("x"));
  // b.txt was opened last, so a.txt is made active for Ctrl+S to reach the edited tab.
  rig.editor().set_active(0);
  {
    HeldPool held(rig);
    ctrl_s(rig);
    rig.editor().request_close_tab(0);
    rig.frame();
    EXPECT_EQ(rig.names(), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_FALSE(rig.editor().pending_close()) << "no unsaved-changes window for a save under way";
  }
  ASSERT_TRUE(rig.settle_saves());
  EXPECT_EQ(read_text(rig.root() / "a.txt"), "xone\n");
  EXPECT_EQ(rig.names(), (std::vector<std::string>{"b.txt"}));
}

TEST(BackgroundSave, AFileChangedBetweenTheSnapshotAndTheWriteRaisesTheConflict) {
  EditorRig rig;
  rig.open_kept("a.txt", "one\n");
  const stdfs::path file = rig.root() / "a.txt";
  active(rig).file.document.insert(0, std::string_view("mine "));
  {
    HeldPool held(rig);
    ctrl_s(rig);
    // Ctrl+S has already taken the text and the write is still queued, so only a look at the disk
    // made by the job itself can notice this change.
    write_text(file, "theirs\n");
  }
  ASSERT_TRUE(rig.settle_saves());
  EXPECT_EQ(read_text(file), "theirs\n");
  ASSERT_TRUE(active(rig).file.conflict);
  EXPECT_EQ(active(rig).file.conflict->kind, TabConflict::Kind::Changed);
  EXPECT_EQ(active(rig).file.notice, std::string(kChangedOnSave));
  EXPECT_TRUE(active(rig).dirty());
  std::vector<std::string> texts;
  EXPECT_TRUE(wait_until([&] {
    rig.frame();
    texts = rig.ui().texts();
    return app::testing::has_text(texts, "Overwrite disk");
  }));
  EXPECT_TRUE(app::testing::has_text(texts, "theirs"));
  EXPECT_TRUE(app::testing::has_text(texts, "mine one"));
}

TEST(BackgroundSave, AReadOnlyFolderKeepsTheTextAndShowsTheError) {
  // The superuser passes permission checks, so the chmod below would not make the save fail for
  // root.
  RUN_AS_UNPRIVILEGED_USER();
  EditorRig rig;
  rig.open_kept("ro/a.txt", "one\n");
  const stdfs::path folder = rig.root() / "ro";
  active(rig).file.document.insert(0, std::string_view("x"));
  // Mode 0555 refuses creating, renaming or removing entries in the folder, while the mode of
  // a.txt itself stays as it was.
  ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
  ctrl_s(rig);
  ASSERT_TRUE(rig.settle_saves());
  ::chmod(folder.c_str(), 0755);
  EXPECT_EQ(read_text(folder / "a.txt"), "one\n");
  EXPECT_EQ(active(rig).file.document.to_utf8(), "xone\n");
  EXPECT_TRUE(active(rig).dirty());
  ASSERT_TRUE(active(rig).file.notice);
  // The first letter is left out so that the match holds for "Permission" and "permission" alike.
  EXPECT_NE(active(rig).file.notice->find("ermission denied"), std::string::npos) << *active(rig).file.notice;
  rig.frame();
  EXPECT_TRUE(app::testing::has_text(rig.ui().texts(), *active(rig).file.notice));
}

TEST(BackgroundOpen, AFileRemovedBeforeItsReadOpensAsDeleted) {
  EditorRig rig;
  const stdfs::path file = rig.file("gone.txt", "soon gone\n");
  {
    HeldPool held(rig);
    rig.editor().open_file(file);
    rig.frame();
    EXPECT_TRUE(active(rig).file.loading);
    EXPECT_TRUE(app::testing::has_text(rig.ui().texts(), std::string(kLoadingNotice)));
    // The open is already under way but its read is queued behind the held jobs, so the read is
    // the first to find the file missing.
    stdfs::remove(file);
  }
  ASSERT_TRUE(rig.settle_loads());
  EXPECT_FALSE(active(rig).file.loading);
  EXPECT_EQ(active(rig).file.disk_link, DiskLink::DeletedKept);
  EXPECT_EQ(active(rig).file.document.size(), 0u);
  // With nothing read there is no disk state to compare later saves with, so the tab has an empty
  // document and no baseline.
  EXPECT_FALSE(active(rig).file.baseline);
}

}  // namespace background_save_test
}  // namespace vessarin::editor
