// A file opened in the background (the rig's size limit lowered so a small
// file takes that way): the tab is there at once with the file's first
// lines, read-only, and takes the whole text in the frame after the load
// ends, where a server's location or Back asked meanwhile then lands; a tab
// closed or replaced meanwhile drops its load; once loaded, the
// periodic step reads the file only when its identity moved and stores a
// recovery copy only after a change.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <future>
#include <string>

#include "editor/base/recovery.hpp"
#include "editor_support.hpp"
#include "lsp/file_uri.hpp"
#include "support/wait.hpp"

namespace vessarin::editor {
namespace background_open_test {

using testing::EditorRig;
using vessarin::testing::read_text;
using vessarin::testing::wait_until;
using vessarin::testing::write_text;

constexpr std::uint64_t kFromBytes = 4096;

std::string numbered_lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "line number " + std::to_string(i) + "\n";
  return text;
}

bool drawn(EditorRig& rig, std::string_view needle) {
  return app::testing::has_text(rig.ui().texts(), needle);
}

// Both threads of the rig's pool held until `open()`, so a load started
// meanwhile waits behind them.
struct HeldPool {
  explicit HeldPool(EditorRig& rig) {
    std::shared_future<void> wait = gate.get_future().share();
    for (int i = 0; i < 2; ++i) rig.pool().post([wait] { wait.wait(); });
  }
  ~HeldPool() { open(); }
  void open() {
    if (!opened) gate.set_value();
    opened = true;
  }
  std::promise<void> gate;
  bool opened = false;
};

// Frames until the active tab's load has ended.
bool frames_until_loaded(EditorRig& rig) {
  return wait_until([&] {
    rig.frame();
    const OpenTab* tab = rig.editor().active_tab();
    return tab != nullptr && !tab->file.loading;
  });
}

TEST(BackgroundOpen, TheFirstLinesShowAtOnceReadOnlyThenTheWholeTextWithTheLineRevealed) {
  EditorRig rig(1000, 700, kFromBytes);
  const std::string text = numbered_lines(20000);
  const stdfs::path path = rig.file("big.txt", text);
  HeldPool held(rig);
  rig.editor().open_file(path, 15000);
  ASSERT_EQ(rig.editor().tabs().size(), 1u);
  OpenTab* tab = rig.editor().active_tab();
  ASSERT_TRUE(tab->file.loading);
  EXPECT_TRUE(tab->preview);
  // Nothing is read in the frame: the tab waits for the pool, empty.
  EXPECT_EQ(tab->file.document.size(), 0u);
  EXPECT_FALSE(tab->dirty());

  // Drawn at once, marked as loading; typing and Ctrl+S change nothing.
  rig.frame();
  rig.click(400, 300);
  rig.ui().text("typed");
  rig.ui().key(ui::Key::S, ui::Mods::ctrl_only());
  rig.frame();
  tab = rig.editor().active_tab();
  ASSERT_TRUE(tab->file.loading);
  EXPECT_TRUE(drawn(rig, std::string(kLoadingNotice)));
  EXPECT_EQ(tab->file.document.size(), 0u);
  EXPECT_FALSE(tab->dirty());
  EXPECT_FALSE(rig.editor().saves_pending());
  EXPECT_TRUE(read_text(path) == text);

  held.open();
  ASSERT_TRUE(frames_until_loaded(rig));
  tab = rig.editor().active_tab();
  EXPECT_TRUE(tab->file.document.to_utf8() == text);
  EXPECT_FALSE(tab->dirty());
  EXPECT_TRUE(tab->file.baseline);
  EXPECT_EQ(tab->file.baseline->len, text.size());
  EXPECT_FALSE(tab->file.notice);
  // The line asked for at the open, in the whole text (once the view has
  // laid the whole text out), scrolled to by the next frame.
  rig.frame();
  EXPECT_EQ(tab->file.selections.selections.front().head, tab->file.document.line_start(14999));
  rig.frame();
  rig.frame();
  EXPECT_FALSE(drawn(rig, std::string(kLoadingNotice)));
  EXPECT_TRUE(drawn(rig, "line number 14999")) << tab->view.text.drawn_first << " to " << tab->view.text.drawn_end;

  // Now it takes edits and saves them.
  rig.ui().text("!");
  rig.frame();
  EXPECT_TRUE(tab->dirty());
  rig.ui().key(ui::Key::S, ui::Mods::ctrl_only());
  for (int i = 0; i < 3; ++i) rig.frame();
  ASSERT_TRUE(rig.settle_saves());
  EXPECT_FALSE(tab->dirty());
  const std::size_t at = text.find("line number 14999");
  EXPECT_TRUE(read_text(path) == text.substr(0, at) + "!" + text.substr(at));
}

// Lines of about a hundred bytes, so line 900 lies past the first screen.
std::string long_lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "line number " + std::to_string(i) + " " + std::string(88, 'x') + "\n";
  return text;
}

TEST(BackgroundOpen, AServerLocationAndBackToAPlaceLandPastTheFirstLinesOnceLoaded) {
  EditorRig rig(1000, 700, kFromBytes);
  const std::string text = long_lines(5000);
  const stdfs::path big = rig.file("big.txt", text);
  const stdfs::path small = rig.file("small.txt", "small\n");
  const std::size_t line_900 = text.find("line number 900 ");
  ASSERT_GT(line_900, kFirstScreenBytes);

  {
    HeldPool held(rig);
    lsp::LspLocation location;
    location.uri = lsp::file_uri_from_path(big);
    location.range = {900, 5, 900, 11};
    rig.editor().open_lsp_location(location);
    OpenTab* tab = rig.editor().active_tab();
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(tab->file.loading);
    rig.frame();
    held.open();
    ASSERT_TRUE(frames_until_loaded(rig));
    rig.frame();
    tab = rig.editor().active_tab();
    const Selection& sel = tab->file.selections.selections.front();
    EXPECT_EQ(sel.head, line_900 + 11);
    EXPECT_EQ(sel.anchor, line_900 + 5);
    rig.frame();
    rig.frame();
    EXPECT_TRUE(drawn(rig, "line number 900 ")) << tab->view.text.drawn_first << " to " << tab->view.text.drawn_end;
  }
  // The place as the history keeps it: the caret moved, the view's scroll.
  std::optional<EditorLocation> there = rig.editor().current_location();
  ASSERT_TRUE(there);
  there->anchor = line_900 + 2;
  there->head = line_900 + 7;

  // Back to it in a tab that loads again.
  rig.open_file(small);
  ASSERT_FALSE(rig.editor().active_tab()->file.loading);
  rig.editor().navigation_history().push(*there);
  {
    HeldPool held(rig);
    rig.editor().navigate_back();
    OpenTab* tab = rig.editor().active_tab();
    ASSERT_NE(tab, nullptr);
    ASSERT_TRUE(tab->file.loading);
    EXPECT_EQ(tab->file.path, big);
    rig.frame();
    held.open();
    ASSERT_TRUE(frames_until_loaded(rig));
    rig.frame();
    tab = rig.editor().active_tab();
    const Selection& sel = tab->file.selections.selections.front();
    EXPECT_EQ(sel.head, line_900 + 7);
    EXPECT_EQ(sel.anchor, line_900 + 2);
    rig.frame();
    rig.frame();
    EXPECT_TRUE(drawn(rig, "line number 900 ")) << tab->view.text.drawn_first << " to " << tab->view.text.drawn_end;
  }
}

TEST(BackgroundOpen, ATabClosedOrReplacedWhileItLoadsDropsItsLoad) {
  EditorRig rig(1000, 700, kFromBytes);
  Editor& e = rig.editor();
  const stdfs::path big = rig.file("big.txt", numbered_lines(5000));
  const stdfs::path small = rig.file("small.txt", "small\n");
  // Replaced: a casual open takes the casual tab's place.
  HeldPool held(rig);
  e.open_file(big);
  ASSERT_TRUE(e.tabs()[0].file.loading);
  e.open_file(small);
  ASSERT_EQ(e.tabs().size(), 1u);
  EXPECT_EQ(e.tabs()[0].file.path, small);
  rig.frame();
  held.open();
  ASSERT_TRUE(rig.settle_loads());
  ASSERT_EQ(e.tabs().size(), 1u);
  EXPECT_EQ(e.tabs()[0].file.path, small);
  EXPECT_EQ(e.tabs()[0].file.document.to_utf8(), "small\n");

  // Closed.
  e.tabs()[0].preview = false;
  e.open_file(big);
  ASSERT_EQ(e.tabs().size(), 2u);
  ASSERT_TRUE(e.tabs()[1].file.loading);
  e.close_tab(1);
  for (int i = 0; i < 3; ++i) rig.frame();
  ASSERT_EQ(e.tabs().size(), 1u);
  EXPECT_EQ(e.tabs()[0].file.document.to_utf8(), "small\n");
  // Opened again: a new load, which ends.
  e.open_file(big);
  ASSERT_TRUE(frames_until_loaded(rig));
  EXPECT_TRUE(e.active_tab()->file.document.to_utf8() == numbered_lines(5000));
}

TEST(BackgroundOpen, BytesThatAreNotTextAndRecoveredTextEndAsALoadInTheFrameWould) {
  EditorRig rig(1000, 700, kFromBytes);
  Editor& e = rig.editor();
  std::string bytes = numbered_lines(1000);
  bytes[5000] = '\xFF';
  const stdfs::path bin = rig.file("bin.txt", bytes);
  e.open_file(bin);
  ASSERT_TRUE(frames_until_loaded(rig));
  EXPECT_EQ(e.active_tab()->file.disk_link, DiskLink::NotText);
  EXPECT_EQ(e.active_tab()->file.notice, std::string(kNotUtf8OnLoad));
  EXPECT_EQ(e.active_tab()->file.document.size(), 0u);
  rig.frame();
  EXPECT_TRUE(drawn(rig, std::string(kNotUtf8OnLoad)));

  // The recovery store's copy comes back as unsaved text.
  const std::string text = numbered_lines(1000);
  const stdfs::path kept = rig.file("kept.txt", text);
  RecoveryFile copy{recovery_key(kept), 1, text + "unsaved\n"};
  write_text(recovery_file_path(rig.root(), kept), serialize_recovery_file(copy));
  e.open_file(kept);
  ASSERT_TRUE(frames_until_loaded(rig));
  EXPECT_EQ(e.active_tab()->file.document.to_utf8(), text + "unsaved\n");
  EXPECT_TRUE(e.active_tab()->dirty());
  EXPECT_FALSE(e.active_tab()->preview) << "a tab with unsaved text is kept";
}

TEST(BackgroundOpen, ATabClosedBeforeItsLoadEndedLeavesTheRecoveryCopyForTheNextOpen) {
  EditorRig rig(1000, 700, kFromBytes);
  Editor& e = rig.editor();
  const std::string text = numbered_lines(1000);
  const stdfs::path path = rig.file("kept.txt", text);
  const stdfs::path copy = recovery_file_path(rig.root(), path);
  write_text(copy, serialize_recovery_file(RecoveryFile{recovery_key(path), 1, text + "unsaved\n"}));
  {
    HeldPool held(rig);
    e.open_file(path);
    ASSERT_TRUE(e.active_tab()->file.loading);
    e.request_close_tab(0);
    EXPECT_TRUE(e.tabs().empty()) << "nothing unsaved in it yet: it closes at once";
    EXPECT_TRUE(stdfs::exists(copy));
  }
  rig.frame();
  e.open_file(path);
  ASSERT_TRUE(frames_until_loaded(rig));
  EXPECT_TRUE(e.active_tab()->file.document.to_utf8() == text + "unsaved\n");
  EXPECT_TRUE(e.active_tab()->dirty());
}

// One periodic step of the editor: started by a frame 750 ms on, run on the
// pool, applied by the next frame.
void run_step(EditorRig& rig) {
  rig.clock().advance_ms(kDiskStepCadenceMs);
  const int woken = rig.wakes();
  rig.frame();
  ASSERT_TRUE(wait_until([&] { return rig.wakes() > woken; }));
  rig.frame();
}

TEST(BackgroundOpen, OnceLoadedTheStepFindsAChangeKeepingSizeAndTimesAndStoresACopyOnlyAfterAnEdit) {
  EditorRig rig(1000, 700, kFromBytes);
  Editor& e = rig.editor();
  const std::string text = numbered_lines(1000);
  const stdfs::path path = rig.file("a.txt", text);
  // The steps' wall time well after the file's last write: its identity
  // vouches for the baseline once a read found it unchanged.
  rig.clock().set_now_ms(system_clock().now_ms() + 60'000);
  e.open_file(path);
  ASSERT_TRUE(frames_until_loaded(rig));
  e.active_tab()->preview = false;
  for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(run_step(rig));
  const stdfs::path copy = recovery_file_path(rig.root(), path);
  EXPECT_FALSE(stdfs::exists(copy)) << "nothing unsaved, nothing stored";

  // Other bytes of the same size with the modification time set back: the
  // change time moved, so the step reads the file and the clean tab reloads.
  std::string other = text;
  other[0] = 'L';
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  write_text(path, other);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  ASSERT_NO_FATAL_FAILURE(run_step(rig));
  EXPECT_EQ(e.active_tab()->file.document.to_utf8(), other);
  EXPECT_FALSE(e.active_tab()->dirty());

  // An edit is stored once; with nothing changed since, no step writes it
  // again.
  e.active_tab()->file.document.insert(0, std::string_view("edit "));
  ASSERT_NO_FATAL_FAILURE(run_step(rig));
  ASSERT_TRUE(stdfs::exists(copy));
  EXPECT_EQ(parse_recovery_file(read_text(copy))->text, "edit " + other);
  write_text(copy, "marker");
  for (int i = 0; i < 3; ++i) ASSERT_NO_FATAL_FAILURE(run_step(rig));
  EXPECT_EQ(read_text(copy), "marker");
  e.active_tab()->file.document.insert(0, std::string_view(">"));
  ASSERT_NO_FATAL_FAILURE(run_step(rig));
  EXPECT_EQ(parse_recovery_file(read_text(copy))->text, ">edit " + other);
}

}  // namespace background_open_test
}  // namespace vessarin::editor
