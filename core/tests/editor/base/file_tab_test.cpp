// A tab's file on real files: kinds by extension, what loading finds, the
// save's disk comparison, reloads, the disk check and the conflict choices.
#include "editor/base/file_tab.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "editor/base/recovery.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace vessarin::editor {
namespace file_tab_test {

namespace stdfs = std::filesystem;
using vessarin::testing::read_text;
using vessarin::testing::TempDir;
using vessarin::testing::write_text;

// Edits through the document, as typing would, so the tab turns dirty while the baseline from its
// load still describes the file.
void type_at_end(EditorTab& tab, std::string_view text) { tab.document.insert(tab.document.size(), text); }

// Only the part after the last dot of the last path component decides: "archive.tar.gz" is judged
// as gz and "a.pdf.txt" as txt, while the dot in "dir.png/readme" does not count. A leading dot
// starts a name and not an extension, so ".pdf" is Text. An empty extension, or one that is not
// valid UTF-8, falls back to Text as well.
TEST(TabKinds, ByTheLastExtensionLoweredWithDotfilesPlain) {
  struct Case {
    const char* path;
    TabKind kind;
  } cases[] = {
      {"photo.PNG", TabKind::Image},   {"a/b.jpeg", TabKind::Image},     {"x.ico", TabKind::Image},
      {"icon.WebP", TabKind::Image},   {"archive.tar.gz", TabKind::Other}, {"a/B.PDF", TabKind::Other},
      {"lib.so", TabKind::Other},      {"font.WOFF2", TabKind::Other},   {"d.sketch", TabKind::Other},
      {"Makefile", TabKind::Text},     {".gitignore", TabKind::Text},    {".pdf", TabKind::Text},
      {"a.pdf.txt", TabKind::Text},    {"notes.md", TabKind::Text},      {"trailing.", TabKind::Text},
      {"bad.\xFFpng", TabKind::Text},  {"dir.png/readme", TabKind::Text},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(tab_kind_of(c.path), c.kind) << c.path;
    // Other is the one kind handed to the default application; images and text both have to answer
    // false here.
    EXPECT_EQ(opens_in_default_app(c.path), c.kind == TabKind::Other) << c.path;
  }
  // The key comes back without its dot and in lower case, and is empty for a dotfile.
  EXPECT_EQ(extension_key("archive.TAR.Gz"), "gz");
  EXPECT_EQ(extension_key(".bashrc"), "");
}

TEST(LoadTab, EveryOutcomeOfTheRead) {
  TempDir dir("file-tab");
  // The byte order mark and the carriage returns have to stay in the document: a save writes the
  // document's text, so anything dropped at load would be lost from the file.
  write_text(dir / "crlf.txt", "\xEF\xBB\xBFline one\r\nline two\r\n");
  // In UTF-8 the byte E9 opens a three-byte character, and here nothing follows it, so the read
  // succeeds but the decoding fails.
  write_text(dir / "latin1.txt", "caf\xE9");
  write_text(dir / "file", "x");
  write_text(dir / "big.PNG", std::string(1234, 'p'));
  // The .txt name makes this folder a Text tab, so the load does try to read it and gets the
  // system's error.
  stdfs::create_directory(dir / "folder.txt");

  struct Case {
    stdfs::path path;
    TabKind kind;
    DiskLink link;
    // Whether the load leaves a baseline stamp. Bytes that were read give one even when they are
    // not text (latin1.txt); a missing file, a folder and a failed path give none, and neither do
    // the Image and Other rows.
    bool baseline;
    std::string text;
    std::optional<std::string> notice;
  } cases[] = {
      {dir / "crlf.txt", TabKind::Text, DiskLink::Normal, true, "\xEF\xBB\xBFline one\r\nline two\r\n", std::nullopt},
      {dir / "latin1.txt", TabKind::Text, DiskLink::NotText, true, "", std::string(kNotUtf8OnLoad)},
      {dir / "new.txt", TabKind::Text, DiskLink::DeletedKept, false, "", std::nullopt},
      {dir / "folder.txt", TabKind::Text, DiskLink::NotText, false, "", "is a directory (os 21)"},
      {dir / "file" / "x.txt", TabKind::Text, DiskLink::NotText, false, "", "not a directory (os 20)"},
      {dir / "big.PNG", TabKind::Image, DiskLink::Normal, false, "", std::nullopt},
      {dir / "gone.zip", TabKind::Other, DiskLink::Normal, false, "", std::nullopt},
  };
  // The last row, gone.zip, names a file that was never written: an Other tab still opens as
  // Normal with no notice, unlike the missing new.txt, which becomes DeletedKept.
  for (const Case& c : cases) {
    const EditorTab tab = load_tab(c.path);
    SCOPED_TRACE(c.path.string());
    EXPECT_NE(tab.id, 0u);
    EXPECT_EQ(tab.kind, c.kind);
    EXPECT_EQ(tab.disk_link, c.link);
    EXPECT_EQ(tab.baseline.has_value(), c.baseline);
    EXPECT_EQ(tab.document.to_utf8(), c.text);
    EXPECT_EQ(tab.notice, c.notice);
    EXPECT_FALSE(tab.dirty());
    EXPECT_FALSE(tab.conflict);
    EXPECT_FALSE(tab.recovery_version);
  }
  // The size is known without the contents having become a document; for a missing file it is
  // nullopt and not zero.
  EXPECT_EQ(load_tab(dir / "big.PNG").byte_size, 1234u);
  EXPECT_EQ(load_tab(dir / "gone.zip").byte_size, std::nullopt);
  // The id belongs to the tab and not to the path, so two loads of one file must differ.
  EXPECT_NE(load_tab(dir / "crlf.txt").id, load_tab(dir / "crlf.txt").id);
  const EditorTab crlf = load_tab(dir / "crlf.txt");
  // The stamp covers the raw bytes, mark and line ends included. stamp_of is given only bytes and
  // cannot know this file's time, so the equality must rest on the contents.
  EXPECT_EQ(crlf.baseline, stamp_of("\xEF\xBB\xBFline one\r\nline two\r\n"));
}

TEST(SaveTab, ACrlfFileEditedOnOneLineKeepsEveryOtherByte) {
  TempDir dir("file-tab");
  // The literal is split after the mark because a hex escape takes in every hex digit that
  // follows: joined, the "f" of "first" would become part of \xBF.
  const std::string original = "\xEF\xBB\xBF" "first\r\nsecond\r\nthird\r\n";
  write_text(dir / "win.txt", original);
  EditorTab tab = load_tab(dir / "win.txt");
  // Lines count from zero, so this is the offset just before "second", past the first line's \r\n.
  const std::size_t second = tab.document.line_start(1);
  tab.document.insert(second, "2nd ");
  ASSERT_TRUE(tab.dirty());
  ASSERT_TRUE(save_tab(tab, false, dir.path()));
  EXPECT_EQ(read_text(dir / "win.txt"), "\xEF\xBB\xBF" "first\r\n2nd second\r\nthird\r\n");
  EXPECT_FALSE(tab.dirty());
  // After a save the baseline must describe the bytes just written; with the old stamp the tab's
  // own save would look like a change by another program.
  EXPECT_EQ(tab.baseline, stamp_of(read_text(dir / "win.txt")));
  EXPECT_TRUE(tab.baseline->modified_ms.has_value());
  // Saving unchanged writes the same bytes back.
  ASSERT_TRUE(save_tab(tab, false, dir.path()));
  EXPECT_EQ(read_text(dir / "win.txt"), "\xEF\xBB\xBF" "first\r\n2nd second\r\nthird\r\n");
}

TEST(SaveTab, TheDiskIsComparedFirstUnlessForced) {
  TempDir dir("file-tab");
  // Ten characters over the limit, so the expected preview is the first kPreviewChars of them,
  // then a line break and an ellipsis.
  const std::string long_disk(kPreviewChars + 10, 'd');
  struct Case {
    const char* name;
    std::function<void(const stdfs::path&)> outside;  // what another program does after the load
    bool force;
    bool saved;
    std::optional<TabConflict> conflict;
    std::optional<std::string> notice;
    std::string disk_after;  // empty: the file is absent
  };
  // Without force, a difference from the baseline refuses the save and sets both a conflict and a
  // notice. A path that cannot be read, such as the folder, gives only the system's message, since
  // there is no disk version to choose. With force neither a change nor a deletion stops the
  // write, and no conflict is left.
  const std::vector<Case> cases = {
      {"untouched", [](const stdfs::path&) {}, false, true, std::nullopt, std::nullopt, "base!"},
      {"changed", [](const stdfs::path& p) { write_text(p, "theirs"); }, false, false,
       TabConflict{TabConflict::Kind::Changed, "theirs"}, std::string(kChangedOnSave), "theirs"},
      {"changed long", [&](const stdfs::path& p) { write_text(p, long_disk); }, false, false,
       TabConflict{TabConflict::Kind::Changed, std::string(kPreviewChars, 'd') + "\n\u2026"}, std::string(kChangedOnSave),
       long_disk},
      {"changed to bytes", [](const stdfs::path& p) { write_text(p, "\xFF\xFE"); }, false, false,
       TabConflict{TabConflict::Kind::ChangedNotText, ""}, std::string(kChangedOnSave), "\xFF\xFE"},
      {"deleted", [](const stdfs::path& p) { stdfs::remove(p); }, false, false,
       TabConflict{TabConflict::Kind::Deleted, ""}, std::string(kDeletedOnSave), ""},
      {"replaced by a folder", [](const stdfs::path& p) { stdfs::remove(p); stdfs::create_directory(p); }, false,
       false, std::nullopt, "is a directory (os 21)", ""},
      {"changed, forced", [](const stdfs::path& p) { write_text(p, "theirs"); }, true, true, std::nullopt,
       std::nullopt, "base!"},
      {"deleted, forced", [](const stdfs::path& p) { stdfs::remove(p); }, true, true, std::nullopt, std::nullopt,
       "base!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a file named after it, so a folder or a deletion left by one case cannot
    // affect the next.
    const stdfs::path p = dir / (std::string(c.name) + ".txt");
    write_text(p, "base");
    EditorTab tab = load_tab(p);
    type_at_end(tab, "!");
    // Has to come after the load, which takes the baseline "base", and before the save, which
    // compares the disk with it.
    c.outside(p);
    EXPECT_EQ(save_tab(tab, c.force, dir.path()), c.saved);
    EXPECT_EQ(tab.conflict, c.conflict);
    EXPECT_EQ(tab.notice, c.notice);
    EXPECT_EQ(tab.dirty(), !c.saved);
    EXPECT_EQ(tab.document.to_utf8(), "base!") << "a refused save never touches the text";
    if (c.disk_after.empty()) {
      // Not a test for existence: in the folder case something does stand at the path, just not a
      // file.
      EXPECT_FALSE(stdfs::is_regular_file(p));
    } else {
      EXPECT_EQ(read_text(p), c.disk_after);
    }
  }
}

TEST(SaveTab, NewFilesKindsAndTextThatWasNeverLoaded) {
  TempDir dir("file-tab");
  // A path that does not exist: empty, clean, and the save creates it.
  EditorTab fresh = load_tab(dir / "sub" / "new.txt");
  // The folder "sub" does not exist either, so the save has to create the parent as well as the
  // file.
  type_at_end(fresh, "hello");
  ASSERT_TRUE(save_tab(fresh, false, dir.path()));
  EXPECT_EQ(read_text(dir / "sub" / "new.txt"), "hello");
  // The load of a missing path left the link at DeletedKept; the first successful save ends that
  // state.
  EXPECT_EQ(fresh.disk_link, DiskLink::Normal);

  // A file that appeared meanwhile is a change, not something to overwrite.
  EditorTab second = load_tab(dir / "appears.txt");
  type_at_end(second, "mine");
  // The tab has no baseline because nothing was there at load time, so any file found now counts
  // as changed.
  write_text(dir / "appears.txt", "someone else's");
  EXPECT_FALSE(save_tab(second, false, dir.path()));
  EXPECT_EQ(second.conflict, (TabConflict{TabConflict::Kind::Changed, "someone else's"}));

  // C0 AF is an overlong form, which UTF-8 forbids, so the load gives an empty NotText tab.
  write_text(dir / "bytes.txt", "\xC0\xAF");
  EditorTab not_text = load_tab(dir / "bytes.txt");
  type_at_end(not_text, "typed");
  // Even a forced save is refused: the document never held the file's bytes, so writing "typed"
  // would replace contents the user has not seen.
  EXPECT_FALSE(save_tab(not_text, true, dir.path()));
  EXPECT_EQ(not_text.notice, std::string(kNotLoadedAsText));
  EXPECT_EQ(read_text(dir / "bytes.txt"), "\xC0\xAF");

  write_text(dir / "a.pdf", "%PDF");
  EditorTab other = load_tab(dir / "a.pdf");
  // An Other tab has no text to write, yet the save reports success, so a caller must not read
  // true as proof of a write.
  EXPECT_TRUE(save_tab(other, false, dir.path()));
  EXPECT_EQ(read_text(dir / "a.pdf"), "%PDF");
}

TEST(SaveTab, ThroughALinkTheLinkStaysAndItsFileChanges) {
  TempDir dir("file-tab");
  write_text(dir / "dotfiles" / "bashrc", "alias a=b\n");
  // An unusual mode for a text file, chosen so that the check below can tell a kept mode from a
  // default one.
  ASSERT_EQ(::chmod((dir / "dotfiles" / "bashrc").c_str(), 0755), 0);
  // The target is relative and resolves against the link's folder, so the save has to follow it
  // from there and not from the working directory.
  stdfs::create_symlink("dotfiles/bashrc", dir / ".bashrc");
  EditorTab tab = load_tab(dir / ".bashrc");
  type_at_end(tab, "alias c=d\n");
  ASSERT_TRUE(save_tab(tab, false, dir.path()));
  EXPECT_TRUE(stdfs::is_symlink(dir / ".bashrc"));
  EXPECT_EQ(stdfs::read_symlink(dir / ".bashrc"), "dotfiles/bashrc");
  EXPECT_EQ(read_text(dir / "dotfiles" / "bashrc"), "alias a=b\nalias c=d\n");
  struct stat st;
  ASSERT_EQ(::stat((dir / "dotfiles" / "bashrc").c_str(), &st), 0);
  // The mask 07777 also covers the set-user, set-group and sticky bits, so a save that added one
  // of them would fail here too.
  EXPECT_EQ(st.st_mode & 07777, 0755u);
  // The next save compares with the file the link points to, which is unchanged.
  type_at_end(tab, "#");
  EXPECT_TRUE(save_tab(tab, false, dir.path()));
}

TEST(SaveTab, ASuccessfulSaveRemovesTheRecoveryCopy) {
  TempDir dir("file-tab");
  write_text(dir / "a.txt", "a");
  EditorTab tab = load_tab(dir / "a.txt");
  type_at_end(tab, "b");
  const stdfs::path copy = recovery_file_path(dir.path(), dir / "a.txt");
  // The contents do not matter here, only whether the copy is still there after each save.
  write_text(copy, "{}");
  // Makes the unforced save fail its comparison. The unsaved text is then still only in the tab,
  // so the copy must survive until the forced save has put it in the file.
  write_text(dir / "a.txt", "changed");
  ASSERT_FALSE(save_tab(tab, false, dir.path()));
  EXPECT_TRUE(stdfs::exists(copy)) << "a refused save keeps the copy";
  ASSERT_TRUE(save_tab(tab, true, dir.path()));
  EXPECT_FALSE(stdfs::exists(copy));
}

TEST(ReloadTab, TheTextIsReplacedCleanWithCaretsClamped) {
  EditorTab tab;
  tab.document.set_text("a long first text");
  // The old text is 17 bytes long and the new one 5. The first selection, 2 to 4, fits and must
  // not move; the second, 10 to 17, has both ends past the end and collapses to 5.
  tab.selections.selections = {Selection{std::nullopt, 2, 4}, Selection{std::nullopt, 10, 17}};
  tab.conflict = TabConflict{TabConflict::Kind::Deleted, {}};
  tab.notice = "old notice";
  tab.disk_link = DiskLink::DeletedKept;
  reload_tab(tab, stamp_of("short"), std::string_view("short"));
  EXPECT_EQ(tab.document.to_utf8(), "short");
  // A reload is not an edit: with the old history kept, an undo would apply changes recorded
  // against a text that is gone.
  EXPECT_TRUE(tab.document.undo_stack().empty());
  EXPECT_FALSE(tab.dirty());
  ASSERT_EQ(tab.selections.selections.size(), 2u);
  EXPECT_EQ(tab.selections.selections[0].anchor, 2u);
  EXPECT_EQ(tab.selections.selections[0].head, 4u);
  EXPECT_EQ(tab.selections.selections[1].anchor, 5u);
  EXPECT_EQ(tab.selections.selections[1].head, 5u);
  EXPECT_EQ(tab.baseline, stamp_of("short"));
  EXPECT_EQ(tab.disk_link, DiskLink::Normal);
  EXPECT_FALSE(tab.conflict);
  EXPECT_FALSE(tab.notice);
}

TEST(CheckDisk, WhatAChangeOnDiskDoesToACleanAndADirtyTab) {
  TempDir dir("file-tab");
  struct Case {
    const char* name;
    std::optional<std::string> initial;  // nullopt: no file when the tab opens
    bool dirty;
    std::function<void(const stdfs::path&)> outside;
    std::string text_after;
    std::optional<TabConflict> conflict;
    std::optional<std::string> notice;
  };
  // The inner lambda captures the bytes by value because it runs long after this call's parameter
  // is gone.
  const auto write = [](std::string bytes) { return [bytes](const stdfs::path& p) { write_text(p, bytes); }; };
  // A clean tab takes new text without asking; a dirty one keeps its text and gets a conflict. A
  // deletion raises a conflict even when the tab is clean, because the tab may hold the last copy.
  // Bytes that stop being text leave a clean tab's text alone and only set a notice.
  const std::vector<Case> cases = {
      {"same bytes", "same", false, write("same"), "same", std::nullopt, std::nullopt},
      {"one byte changed", "abc", false, write("abd"), "abd", std::nullopt, std::nullopt},
      {"changed under edits", "abc", true, write("xyz"), "abc+", TabConflict{TabConflict::Kind::Changed, "xyz"},
       std::nullopt},
      {"bytes under edits", "abc", true, write("\xFF"), "abc+", TabConflict{TabConflict::Kind::ChangedNotText, ""},
       std::nullopt},
      {"no longer text", "abc", false, write("\xFF"), "abc", std::nullopt, std::string(kNoLongerUtf8OnCheck)},
      {"deleted clean", "abc", false, [](const stdfs::path& p) { stdfs::remove(p); }, "abc",
       TabConflict{TabConflict::Kind::Deleted, ""}, std::nullopt},
      {"appeared, clean", std::nullopt, false, write("made later"), "made later", std::nullopt, std::nullopt},
      {"appeared, dirty", std::nullopt, true, write("made later"), "+", TabConflict{TabConflict::Kind::Changed, "made later"},
       std::nullopt},
      {"still absent", std::nullopt, false, [](const stdfs::path&) {}, "", std::nullopt, std::nullopt},
      {"unreadable", "abc", false, [](const stdfs::path& p) { stdfs::remove(p); stdfs::create_directory(p); }, "abc",
       std::nullopt, "is a directory (os 21)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const stdfs::path p = dir / (std::string(c.name) + ".txt");
    if (c.initial) write_text(p, *c.initial);
    EditorTab tab = load_tab(p);
    if (c.dirty) type_at_end(tab, "+");
    // The caret starts at 3 or at the end of a shorter text, such as 0 for a file that did not
    // exist, so it is valid before the check runs.
    const std::size_t caret = std::min<std::size_t>(3, tab.document.size());
    tab.selections.selections = {Selection{std::nullopt, caret, caret}};
    c.outside(p);
    check_disk(tab);
    EXPECT_EQ(tab.document.to_utf8(), c.text_after);
    EXPECT_EQ(tab.conflict, c.conflict);
    EXPECT_EQ(tab.notice, c.notice);
    // A reload must move the clean mark along with the text; otherwise the next change on disk
    // would raise a conflict over edits nobody made.
    EXPECT_EQ(tab.dirty(), c.dirty) << "only a reload of a clean tab changes the text, and it stays clean";
    EXPECT_LE(tab.selections.selections[0].head, tab.document.size());
  }
}

TEST(CheckDisk, ATabWithAConflictOrNotTextIsNotChecked) {
  TempDir dir("file-tab");
  write_text(dir / "a.txt", "abc");
  EditorTab tab = load_tab(dir / "a.txt");
  // Set by hand while the file still exists. The tab is clean, so without the open conflict the
  // check would load "changed" and alter the text under the question.
  tab.conflict = TabConflict{TabConflict::Kind::Deleted, {}};
  write_text(dir / "a.txt", "changed");
  check_disk(tab);
  EXPECT_EQ(tab.document.to_utf8(), "abc");
  // The same non-UTF-8 notice comes back at every check until the file changes.
  write_text(dir / "b.txt", "abc");
  EditorTab b = load_tab(dir / "b.txt");
  write_text(dir / "b.txt", "\xFF");
  check_disk(b);
  // Cleared so that the assertion can pass only if the second check sets the notice again.
  b.notice.reset();
  check_disk(b);
  EXPECT_EQ(b.notice, std::string(kNoLongerUtf8OnCheck));
  write_text(dir / "b.txt", "fine again");
  check_disk(b);
  EXPECT_EQ(b.document.to_utf8(), "fine again");
  EXPECT_FALSE(b.notice);
  // A file loaded as bytes becomes text once it is UTF-8 again.
  write_text(dir / "c.txt", "\xFF");
  EditorTab c = load_tab(dir / "c.txt");
  // This tab is NotText but has a baseline from its load, and the check does pick up the new
  // contents.
  write_text(dir / "c.txt", "text now");
  check_disk(c);
  EXPECT_EQ(c.disk_link, DiskLink::Normal);
  EXPECT_EQ(c.document.to_utf8(), "text now");
}

TEST(Conflicts, EachChoiceOfTheDialog) {
  TempDir dir("file-tab");
  struct Case {
    const char* name;
    std::function<void(const stdfs::path&)> disk_at_choice;  // what the disk holds when the choice is made
    ConflictChoice choice;
    // What resolve_conflict returns: true asks the caller to close the tab, which the function
    // does not do itself.
    bool close;
    bool conflict_stays;
    std::optional<std::string> notice;
    std::string text;
    bool dirty;
    std::string disk_after;  // empty: the file is absent
  };
  const auto write = [](std::string bytes) { return [bytes](const stdfs::path& p) { write_text(p, bytes); }; };
  const auto remove = [](const stdfs::path& p) { stdfs::remove(p); };
  // A choice that cannot be carried out leaves the conflict open and the local text untouched, as
  // when the disk holds bytes, nothing or a folder. A successful KeepLocal ends the conflict but
  // leaves the tab dirty; only Reload and OverwriteDisk make it clean.
  const std::vector<Case> cases = {
      {"reload text", write("disk"), ConflictChoice::Reload, false, false, std::nullopt, "disk", false, "disk"},
      {"reload bytes", write("\xFF"), ConflictChoice::Reload, false, true, std::string(kNoLongerUtf8OnReload),
       "base+", true, "\xFF"},
      {"reload missing", remove, ConflictChoice::Reload, false, true, std::nullopt, "base+", true, ""},
      {"keep local, changed", write("disk"), ConflictChoice::KeepLocal, false, false, std::nullopt, "base+", true,
       "disk"},
      {"keep local, deleted", remove, ConflictChoice::KeepLocal, false, false, std::nullopt, "base+", true, ""},
      {"keep local, unreadable",
       [](const stdfs::path& p) {
         // A folder in the file's place makes the read fail for any user, while a mode of 0 would
         // not stop root.
         stdfs::remove(p);
         stdfs::create_directory(p);
       },
       ConflictChoice::KeepLocal, false, true, "is a directory (os 21)", "base+", true, ""},
      {"overwrite", write("disk"), ConflictChoice::OverwriteDisk, false, false, std::nullopt, "base+", false,
       "base+"},
      {"close", write("disk"), ConflictChoice::CloseTab, true, true, std::nullopt, "base+", true, "disk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const stdfs::path p = dir / (std::string(c.name) + ".txt");
    write_text(p, "base");
    EditorTab tab = load_tab(p);
    type_at_end(tab, "+");
    // Raises the conflict with contents that differ from those at the choice. "reload text" then
    // expects "disk" and not "first change", so the choice must read the disk afresh instead of
    // using what the check saw.
    write_text(p, "first change");
    check_disk(tab);
    ASSERT_TRUE(tab.conflict);
    c.disk_at_choice(p);
    EXPECT_EQ(resolve_conflict(tab, c.choice, dir.path()), c.close);
    EXPECT_EQ(tab.conflict.has_value(), c.conflict_stays);
    EXPECT_EQ(tab.notice, c.notice);
    EXPECT_EQ(tab.document.to_utf8(), c.text);
    EXPECT_EQ(tab.dirty(), c.dirty);
    if (c.disk_after.empty()) {
      EXPECT_FALSE(stdfs::is_regular_file(p));
    } else {
      EXPECT_EQ(read_text(p), c.disk_after);
    }
  }
}

// The read runs on the pool and the tab takes it a frame or more later: a
// write in between is not taken as seen.
TEST(Conflicts, AChoiceAppliesTheDiskAsItsReadFoundItAndALaterWriteIsAskedAgain) {
  TempDir dir("file-tab");
  write_text(dir / "k.txt", "base");
  EditorTab kept = load_tab(dir / "k.txt");
  type_at_end(kept, "+");
  write_text(dir / "k.txt", "first");
  check_disk(kept);
  ASSERT_TRUE(kept.conflict);
  // With false the read leaves the text out: KeepLocal needs only a stamp for the new baseline.
  ConflictDiskRead read = read_conflict_disk(kept.path, false);
  EXPECT_EQ(read.kind, ConflictDiskRead::Kind::Present);
  EXPECT_FALSE(read.text);
  write_text(dir / "k.txt", "second");
  apply_conflict_choice(kept, ConflictChoice::KeepLocal, std::move(read));
  EXPECT_FALSE(kept.conflict);
  // The baseline is the stamp of what was read and not of what is on disk now. Taking "second"
  // here would hide it, and the next save would overwrite it unasked.
  EXPECT_EQ(kept.baseline, stamp_of("first"));
  EXPECT_EQ(kept.document.to_utf8(), "base+");
  check_disk(kept);
  ASSERT_TRUE(kept.conflict);
  EXPECT_EQ(kept.conflict->preview, "second");

  write_text(dir / "r.txt", "base");
  EditorTab reloaded = load_tab(dir / "r.txt");
  type_at_end(reloaded, "+");
  write_text(dir / "r.txt", "first");
  check_disk(reloaded);
  ASSERT_TRUE(reloaded.conflict);
  // Reload replaces the document, so this read is asked for the text too.
  read = read_conflict_disk(reloaded.path, true);
  write_text(dir / "r.txt", "second");
  apply_conflict_choice(reloaded, ConflictChoice::Reload, std::move(read));
  EXPECT_FALSE(reloaded.conflict);
  EXPECT_EQ(reloaded.document.to_utf8(), "first");
  EXPECT_FALSE(reloaded.dirty());
  // Clean now: the next check takes the newer text.
  check_disk(reloaded);
  EXPECT_EQ(reloaded.document.to_utf8(), "second");
}

TEST(Conflicts, KeepLocalOnADeletedFileEndsThePromptsAndASaveRecreatesIt) {
  TempDir dir("file-tab");
  write_text(dir / "a.txt", "base");
  EditorTab tab = load_tab(dir / "a.txt");
  stdfs::remove(dir / "a.txt");
  check_disk(tab);
  ASSERT_EQ(tab.conflict, (TabConflict{TabConflict::Kind::Deleted, ""}));
  EXPECT_FALSE(resolve_conflict(tab, ConflictChoice::KeepLocal, dir.path()));
  // Dropping the baseline records that the absence is accepted: no baseline and no file agree, so
  // the next check stays silent and an unforced save passes its comparison.
  EXPECT_FALSE(tab.baseline);
  EXPECT_EQ(tab.disk_link, DiskLink::DeletedKept);
  check_disk(tab);
  EXPECT_FALSE(tab.conflict);
  // The tab is clean here, so a save must write even without edits; skipping it would leave the
  // file missing.
  ASSERT_TRUE(save_tab(tab, false, dir.path()));
  EXPECT_EQ(read_text(dir / "a.txt"), "base");
  EXPECT_EQ(tab.disk_link, DiskLink::Normal);
}

TEST(Conflicts, ADismissedChangeTakesTheDiskAndADismissedDeletionComesBack) {
  TempDir dir("file-tab");
  write_text(dir / "c.txt", "base");
  EditorTab changed = load_tab(dir / "c.txt");
  type_at_end(changed, "+");
  write_text(dir / "c.txt", "theirs");
  check_disk(changed);
  ASSERT_TRUE(changed.conflict);
  dismiss_conflict(changed);
  EXPECT_FALSE(changed.conflict);
  // Dismissing a change counts the disk's version as seen without loading it, so the local "base+"
  // stays and the save below replaces "theirs".
  EXPECT_EQ(changed.baseline, stamp_of("theirs"));
  check_disk(changed);
  EXPECT_FALSE(changed.conflict) << "no prompt at the next check";
  EXPECT_TRUE(save_tab(changed, false, dir.path())) << "the operator saw it: the save may write";

  write_text(dir / "d.txt", "base");
  EditorTab deleted = load_tab(dir / "d.txt");
  stdfs::remove(dir / "d.txt");
  check_disk(deleted);
  ASSERT_TRUE(deleted.conflict);
  dismiss_conflict(deleted);
  EXPECT_FALSE(deleted.conflict);
  // Dismissing a deletion keeps the old baseline, so the missing file still differs from it and
  // the next check asks again, unlike KeepLocal, which drops the baseline.
  EXPECT_EQ(deleted.baseline, stamp_of("base"));
  check_disk(deleted);
  EXPECT_EQ(deleted.conflict, (TabConflict{TabConflict::Kind::Deleted, ""}));
}

TEST(LoadingTab, TheFirstWholeLinesOrCharactersOfTheFileAndNothingForBytesThatAreNotText) {
  TempDir dir("file-tab");
  write_text(dir / "lines.txt", "one\ntwo\nthree");
  // Ten bytes reach "one\ntwo\nth"; the cut goes back to just after the last line break, which
  // leaves eight.
  EXPECT_EQ(read_text_prefix(dir / "lines.txt", 10), "one\ntwo\n");
  EXPECT_EQ(read_text_prefix(dir / "lines.txt", 100), "one\ntwo\nthree") << "a short file whole";
  // One long line: cut at the last whole character ("\u00e9" is two bytes).
  write_text(dir / "long.txt", "ab\xC3\xA9" "cd");
  // Three bytes end between C3 and A9, and there is no line break to go back to, so the half
  // character is dropped. With four bytes it is complete and stays.
  EXPECT_EQ(read_text_prefix(dir / "long.txt", 3), "ab");
  EXPECT_EQ(read_text_prefix(dir / "long.txt", 4), "ab\xC3\xA9");
  write_text(dir / "euro.txt", "\xE2\x82\xAC\xE2\x82\xAC");
  // Each of the two characters takes three bytes, so a limit of five holds only the first.
  EXPECT_EQ(read_text_prefix(dir / "euro.txt", 5), "\xE2\x82\xAC");
  // The explicit length keeps the zero byte, which would otherwise end the string after two bytes.
  write_text(dir / "bin.dat", std::string("\xFF\xFE\x00\x01", 4) + "\n");
  EXPECT_FALSE(read_text_prefix(dir / "bin.dat", 3));
  EXPECT_FALSE(read_text_prefix(dir / "missing.txt", 64));
  EXPECT_FALSE(read_text_prefix(dir.path(), 64)) << "a folder";
}

TEST(LoadingTab, ReadOnlyUntilTheLoadEndsThenTheFilesTextCleanWithItsBaseline) {
  TempDir dir("file-tab");
  std::string text;
  for (int i = 0; i < 200; ++i) text += "line " + std::to_string(i) + "\n";
  write_text(dir / "a.txt", text);
  EditorTab tab = loading_tab(dir / "a.txt", 64);
  EXPECT_TRUE(tab.loading);
  EXPECT_NE(tab.id, 0u);
  EXPECT_EQ(tab.kind, TabKind::Text);
  EXPECT_EQ(tab.document.to_utf8(), text.substr(0, text.rfind('\n', 63) + 1));
  EXPECT_FALSE(tab.dirty());
  EXPECT_FALSE(tab.baseline);
  // Nothing is checked, stored or saved while it loads.
  EXPECT_FALSE(disk_check_input(tab).checked);
  // An edit makes the strongest case: even with changes nothing may be stored or saved, because
  // the document holds only the first lines and a write would cut the file down to them.
  tab.document.insert(0, std::string_view("x"));
  EXPECT_FALSE(recovery_write_due(tab));
  EXPECT_FALSE(save_tab(tab, false, dir.path()));
  EXPECT_FALSE(save_tab(tab, true, dir.path()));
  EXPECT_FALSE(tab.notice);
  EXPECT_EQ(read_text(dir / "a.txt"), text);
  // Takes the edit back, so the load below finishes on a tab that holds just the prefix.
  tab.document.undo();

  tab.selections.selections = {Selection{std::nullopt, 5, 5}};
  const std::uint64_t id = tab.id;
  const std::uint64_t version = tab.document.version();
  const EditorTab loaded = load_tab(dir / "a.txt");
  // The loaded tab hands over its contents and state, while the open tab keeps its own id and
  // caret, so whatever refers to the tab by id still finds it.
  finish_loading(tab, loaded);
  EXPECT_FALSE(tab.loading);
  EXPECT_EQ(tab.id, id);
  EXPECT_EQ(tab.document.to_utf8(), text);
  EXPECT_GT(tab.document.version(), version) << "the view sees a new text";
  EXPECT_TRUE(tab.document.undo_stack().empty());
  EXPECT_FALSE(tab.dirty());
  EXPECT_EQ(tab.baseline, loaded.baseline);
  // Offset 5 lies within both the prefix and the full text, so the caret the user placed during
  // the load must not move.
  EXPECT_EQ(tab.selections.selections[0].head, 5u);
  EXPECT_TRUE(disk_check_input(tab).checked);
  type_at_end(tab, "more\n");
  EXPECT_TRUE(save_tab(tab, false, dir.path()));
  EXPECT_EQ(read_text(dir / "a.txt"), text + "more\n");
}

TEST(LoadingTab, TheLoadsOutcomesAsALoadInPlaceGivesThem) {
  TempDir dir("file-tab");
  // Bytes that are not UTF-8: the notice, never overwritten.
  write_text(dir / "bin.txt", std::string("ok\n\xFF\xFE", 5));
  EditorTab bin = loading_tab(dir / "bin.txt", 64);
  EXPECT_EQ(bin.document.size(), 0u) << "no first lines of bytes that are not text";
  finish_loading(bin, load_tab(dir / "bin.txt"));
  EXPECT_EQ(bin.disk_link, DiskLink::NotText);
  EXPECT_EQ(bin.notice, std::string(kNotUtf8OnLoad));
  EXPECT_EQ(bin.document.size(), 0u);
  EXPECT_FALSE(save_tab(bin, false, dir.path()));
  EXPECT_EQ(bin.notice, std::string(kNotLoadedAsText));

  // Gone before the load read it: kept locally, a save creates it.
  write_text(dir / "gone.txt", "soon gone\n");
  EditorTab gone = loading_tab(dir / "gone.txt", 64);
  // Removed after the first lines were shown and before the full load, so those lines must give
  // way to an empty document.
  stdfs::remove(dir / "gone.txt");
  finish_loading(gone, load_tab(dir / "gone.txt"));
  EXPECT_EQ(gone.disk_link, DiskLink::DeletedKept);
  EXPECT_EQ(gone.document.size(), 0u);
  EXPECT_FALSE(gone.baseline);

  // Unsaved text the recovery store kept: the tab has unsaved changes and
  // the store already holds this version.
  write_text(dir / "r.txt", "on disk\n");
  // One tab types and stores its text, a second restores it from the store, and a third, still
  // loading, takes over the second's state.
  EditorTab saved = load_tab(dir / "r.txt");
  type_at_end(saved, "typed\n");
  ManualClock clock;
  write_recovery_files(saved, dir.path(), clock);
  ASSERT_TRUE(stdfs::exists(recovery_file_path(dir.path(), dir / "r.txt")));
  EditorTab restored = load_tab(dir / "r.txt");
  ASSERT_EQ(restore_recovery(restored, dir.path(), clock).outcome, RestoreOutcome::Restored);
  EditorTab tab = loading_tab(dir / "r.txt", 64);
  finish_loading(tab, restored);
  EXPECT_EQ(tab.document.to_utf8(), "on disk\ntyped\n");
  EXPECT_TRUE(tab.dirty());
  // The stored mark has to match this tab's own document version after the text is swapped in; a
  // mark that did not would have the same text written again.
  EXPECT_FALSE(recovery_write_due(tab)) << "the store holds this text already";
  EXPECT_EQ(tab.baseline, restored.baseline);
  tab.document.undo();
  // The undo finds nothing to take back, and the tab must stay dirty because its text still
  // differs from the file.
  EXPECT_TRUE(tab.dirty()) << "the recovered text has no history to undo";
}

}  // namespace file_tab_test
}  // namespace vessarin::editor
