// The periodic step with real outside writers (sed, rm, git) over a headless
// editor: tabs, a test clock for the cadence, the real blocking pool. Each
// step is one job; the test waits for the job's wake-up, never for a time.
#include "editor/base/disk_step.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <iterator>
#include <list>
#include <fstream>
#include <string>

#include "editor/base/recovery.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "util/blocking_pool.hpp"
#include "util/time.hpp"

namespace vessarin::editor {
namespace disk_step_test {

namespace stdfs = std::filesystem;
using vessarin::testing::read_text;
using vessarin::testing::Signal;
using vessarin::testing::TempDir;
using vessarin::testing::wait_until;
using vessarin::testing::write_text;

void run(const std::vector<std::string>& argv, const stdfs::path& cwd) {
  platform::ProcessSpec spec;
  spec.argv = argv;
  spec.cwd = cwd;
  auto r = platform::run_process(spec);
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_TRUE(r->success()) << argv[0] << ": " << r->stderr_text;
}

// The editor's side of the step: its tabs in order, the workspace root, and
// the frames that drive the step.
struct HeadlessEditor {
  explicit HeadlessEditor(std::optional<stdfs::path> workspace, BlockingPool& pool = BlockingPool::global())
      : root(std::move(workspace)), step(clock, pool, [this] { wakes.fetch_add(1); }) {}

  EditorTab& open(const stdfs::path& path) {
    tabs.push_back(load_tab(path));
    restore_recovery(tabs.back(), root, clock);
    return tabs.back();
  }
  void close(const stdfs::path& path) {
    for (auto it = tabs.begin(); it != tabs.end(); ++it) {
      if (it->path == path) {
        remove_recovery_file_for(root, path);
        tabs.erase(it);
        return;
      }
    }
  }
  EditorTab& tab(std::size_t index) { return *std::next(tabs.begin(), static_cast<std::ptrdiff_t>(index)); }
  std::vector<EditorTab*> pointers() {
    std::vector<EditorTab*> out;
    for (EditorTab& t : tabs) out.push_back(&t);
    return out;
  }
  DiskStepReport frame() { return step.frame(pointers(), root); }
  // Starts a step (750 ms after the last) and returns once its job is done.
  void start_and_finish() {
    clock.advance_ms(kDiskStepCadenceMs);
    const int before = wakes.load();
    ASSERT_TRUE(frame().started);
    ASSERT_TRUE(wait_until([&] { return wakes.load() > before; }));
  }
  // One whole step: started, run on the pool, applied in the next frame.
  DiskStepReport run_step() {
    start_and_finish();
    return frame();
  }

  ManualClock clock;
  std::optional<stdfs::path> root;
  std::atomic<int> wakes{0};
  std::list<EditorTab> tabs;  // a list: opening or closing a tab never moves the others
  PeriodicDiskStep step;
};

TEST(PeriodicDiskStep, OutsideEditsReloadCleanTabsAndConflictDirtyOnes) {
  REQUIRE_PEER("sed");
  TempDir dir("disk-step");
  write_text(dir / "clean.txt", "alpha\nbeta\n");
  write_text(dir / "dirty.txt", "one\ntwo\n");
  HeadlessEditor editor(dir.path());
  EditorTab& clean = editor.open(dir / "clean.txt");
  EditorTab& dirty = editor.open(dir / "dirty.txt");
  clean.selections.selections = {Selection{std::nullopt, 11, 11}};
  dirty.document.insert(0, std::string_view("mine "));
  EXPECT_EQ(editor.run_step().applied, 2u);  // the first step: nothing changed yet

  run({"sed", "-i", "s/beta/b/", "clean.txt"}, dir.path());
  run({"sed", "-i", "s/two/2/", "dirty.txt"}, dir.path());
  const DiskStepReport report = editor.run_step();
  EXPECT_EQ(report.applied, 2u);
  EXPECT_EQ(report.dropped, 0u);
  EXPECT_EQ(clean.document.to_utf8(), "alpha\nb\n");
  EXPECT_FALSE(clean.dirty());
  EXPECT_EQ(clean.selections.selections[0].head, 8u) << "the caret is clamped to the new length";
  EXPECT_EQ(dirty.document.to_utf8(), "mine one\ntwo\n");
  EXPECT_EQ(dirty.conflict, (TabConflict{TabConflict::Kind::Changed, "one\n2\n"}));

  EXPECT_FALSE(save_tab(dirty, false, dir.path()));
  EXPECT_EQ(dirty.notice, std::string(kChangedOnSave));
  EXPECT_EQ(read_text(dir / "dirty.txt"), "one\n2\n");
}

TEST(PeriodicDiskStep, ADeletedFileIsKeptLocallyAndASaveRecreatesIt) {
  REQUIRE_PEER("rm");
  TempDir dir("disk-step");
  write_text(dir / "gone.txt", "keep me\n");
  HeadlessEditor editor(dir.path());
  EditorTab& tab = editor.open(dir / "gone.txt");
  editor.run_step();
  run({"rm", "gone.txt"}, dir.path());
  editor.run_step();
  ASSERT_EQ(tab.conflict, (TabConflict{TabConflict::Kind::Deleted, ""}));
  EXPECT_EQ(tab.document.to_utf8(), "keep me\n") << "a deletion never closes or empties the tab";
  resolve_conflict(tab, ConflictChoice::KeepLocal, editor.root);
  editor.run_step();
  EXPECT_FALSE(tab.conflict) << "no more prompts once the deletion is accepted";
  ASSERT_TRUE(save_tab(tab, false, editor.root));
  EXPECT_EQ(read_text(dir / "gone.txt"), "keep me\n");
}

TEST(PeriodicDiskStep, ACheckoutOfTheSameBytesChangesNothing) {
  REQUIRE_PEER("git");
  TempDir dir("disk-step");
  run({"git", "init", "-q"}, dir.path());
  write_text(dir / "src.txt", "committed\n");
  run({"git", "add", "src.txt"}, dir.path());
  run({"git", "-c", "user.name=t", "-c", "user.email=t@example.invalid", "commit", "-qm", "one"}, dir.path());
  HeadlessEditor editor(dir.path());
  EditorTab& tab = editor.open(dir / "src.txt");
  editor.run_step();
  const std::uint64_t version = tab.document.version();
  const auto before = tab.baseline;

  // A new file with the same bytes (a new inode and time): the content is what counts.
  stdfs::remove(dir / "src.txt");
  run({"git", "checkout", "--", "src.txt"}, dir.path());
  ASSERT_EQ(read_text(dir / "src.txt"), "committed\n");
  editor.run_step();
  EXPECT_EQ(tab.document.version(), version);
  EXPECT_FALSE(tab.conflict);
  EXPECT_FALSE(tab.notice);
  EXPECT_EQ(tab.baseline, before);
}

TEST(PeriodicDiskStep, DismissalsTakeTheDiskForAChangeButNotForADeletion) {
  TempDir dir("disk-step");
  write_text(dir / "c.txt", "base");
  write_text(dir / "d.txt", "base");
  HeadlessEditor editor(dir.path());
  EditorTab& changed = editor.open(dir / "c.txt");
  EditorTab& deleted = editor.open(dir / "d.txt");
  changed.document.insert(0, std::string_view("+"));
  editor.run_step();
  write_text(dir / "c.txt", "theirs");
  stdfs::remove(dir / "d.txt");
  editor.run_step();
  ASSERT_TRUE(changed.conflict);
  ASSERT_TRUE(deleted.conflict);
  dismiss_conflict(changed);
  dismiss_conflict(deleted);
  editor.run_step();
  EXPECT_FALSE(changed.conflict);
  EXPECT_EQ(deleted.conflict, (TabConflict{TabConflict::Kind::Deleted, ""})) << "it comes back at the next check";
}

TEST(PeriodicDiskStep, UnsavedTextIsStoredOnceAVersionAsAPrivateFile) {
  TempDir dir("disk-step");
  write_text(dir / "a.txt", "disk");
  HeadlessEditor editor(dir.path());
  EditorTab& tab = editor.open(dir / "a.txt");
  editor.run_step();
  const stdfs::path copy = recovery_file_path(dir.path(), dir / "a.txt");
  EXPECT_FALSE(stdfs::exists(copy)) << "a clean tab has no copy";

  tab.document.insert(4, std::string_view(" and more"));
  editor.run_step();
  ASSERT_TRUE(stdfs::exists(copy));
  EXPECT_EQ(tab.recovery_version, tab.document.version());
  EXPECT_EQ(parse_recovery_file(read_text(copy))->text, "disk and more");
  struct stat st;
  ASSERT_EQ(::stat(copy.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  write_text(copy, "marker");
  editor.run_step();
  EXPECT_EQ(read_text(copy), "marker") << "the same version is not written again";
  tab.document.insert(0, std::string_view(">"));
  editor.run_step();
  EXPECT_EQ(parse_recovery_file(read_text(copy))->text, ">disk and more");

  // Undoing back to the saved text: clean, no more writes, the copy stays
  // until a save or a close removes it.
  tab.document.undo();
  tab.document.undo();
  ASSERT_FALSE(tab.dirty());
  write_text(copy, "marker");
  editor.run_step();
  EXPECT_EQ(read_text(copy), "marker");
  editor.close(dir / "a.txt");
  EXPECT_FALSE(stdfs::exists(copy));
}

// Rewrites `path` with `bytes` and sets its modification time back to what
// it was: only the change time tells the rewrite apart.
void rewrite_keeping_mtime(const stdfs::path& path, const std::string& bytes) {
  struct stat before;
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  write_text(path, bytes);
  const struct timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  struct stat after;
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  ASSERT_EQ(after.st_size, before.st_size);
  ASSERT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  ASSERT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST(PeriodicDiskStep, ASettledUnmovedFileIsNotReadAgain) {
  TempDir dir("disk-step");
  write_text(dir / "a.txt", "alpha\n");
  HeadlessEditor editor(dir.path());
  EditorTab& tab = editor.open(dir / "a.txt");
  // The step's wall time well after the file's last write: its identity
  // vouches once a read found it equal to the baseline.
  editor.clock.set_now_ms(system_clock().now_ms() + 60'000);
  EXPECT_EQ(editor.run_step().files_read, 1u);
  EXPECT_EQ(editor.run_step().files_read, 0u);
  EXPECT_EQ(editor.run_step().files_read, 0u);

  // Same size, same modification time, other bytes: the change time moved,
  // so the content is read and the clean tab reloads.
  ASSERT_NO_FATAL_FAILURE(rewrite_keeping_mtime(dir / "a.txt", "bravo\n"));
  EXPECT_EQ(editor.run_step().files_read, 1u);
  EXPECT_EQ(tab.document.to_utf8(), "bravo\n");
  EXPECT_FALSE(tab.dirty());
  EXPECT_EQ(editor.run_step().files_read, 0u);

  // A file replaced by another (a new inode) is read again.
  stdfs::remove(dir / "a.txt");
  write_text(dir / "a.txt", "bravo\n");
  EXPECT_EQ(editor.run_step().files_read, 1u);
  EXPECT_EQ(tab.document.to_utf8(), "bravo\n");
}

TEST(PeriodicDiskStep, AFreshlyWrittenFileIsReadAtEveryStep) {
  // The step's wall time is the file's own: a second write within the file
  // system's time step would keep every time, so nothing vouches yet.
  TempDir dir("disk-step");
  write_text(dir / "a.txt", "fresh");
  HeadlessEditor editor(dir.path());
  editor.open(dir / "a.txt");
  editor.clock.set_now_ms(system_clock().now_ms());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(editor.run_step().files_read, 1u) << i;
}

TEST(PeriodicDiskStep, ASaveComparesContentsWhateverTheIdentitySays) {
  TempDir dir("disk-step");
  write_text(dir / "a.txt", "one\n");
  HeadlessEditor editor(dir.path());
  EditorTab& tab = editor.open(dir / "a.txt");
  editor.clock.set_now_ms(system_clock().now_ms() + 60'000);
  editor.run_step();
  ASSERT_EQ(editor.run_step().files_read, 0u);
  tab.document.insert(0, std::string_view("mine "));
  ASSERT_NO_FATAL_FAILURE(rewrite_keeping_mtime(dir / "a.txt", "two\n"));
  // Before any step looks again, the save finds the change by content.
  EXPECT_FALSE(save_tab(tab, false, dir.path()));
  EXPECT_EQ(tab.notice, std::string(kChangedOnSave));
  EXPECT_EQ(read_text(dir / "a.txt"), "two\n");
  EXPECT_EQ(tab.conflict, (TabConflict{TabConflict::Kind::Changed, "two\n"}));
}

TEST(PeriodicDiskStep, ADirtyTabsSettledFileChangedKeepingItsTimesGetsItsConflict) {
  TempDir dir("disk-step");
  write_text(dir / "a.txt", "one\n");
  HeadlessEditor editor(dir.path());
  EditorTab& tab = editor.open(dir / "a.txt");
  editor.clock.set_now_ms(system_clock().now_ms() + 60'000);
  editor.run_step();
  tab.document.insert(0, std::string_view("mine "));
  ASSERT_EQ(editor.run_step().files_read, 0u);
  ASSERT_NO_FATAL_FAILURE(rewrite_keeping_mtime(dir / "a.txt", "two\n"));
  EXPECT_EQ(editor.run_step().files_read, 1u);
  EXPECT_EQ(tab.conflict, (TabConflict{TabConflict::Kind::Changed, "two\n"}));
  EXPECT_EQ(tab.document.to_utf8(), "mine one\n");
}

TEST(PeriodicDiskStep, AnIdleEditorStoresNothingAndReadsNothing) {
  TempDir dir("disk-step");
  write_text(dir / "small.txt", "small");
  write_text(dir / "big.txt", std::string(kRecoveryTextLimit, 'b'));
  HeadlessEditor editor(dir.path());
  EditorTab& small = editor.open(dir / "small.txt");
  EditorTab& big = editor.open(dir / "big.txt");
  editor.clock.set_now_ms(system_clock().now_ms() + 60'000);
  editor.run_step();
  small.document.insert(0, std::string_view("edited "));
  big.document.insert(0, std::string_view("over the limit "));
  // The edit's step stores the small text only: the big one is over the
  // copies' limit and is never taken to be encoded.
  editor.clock.advance_ms(kDiskStepCadenceMs);
  const int before = editor.wakes.load();
  const DiskStepReport edited = editor.frame();
  ASSERT_TRUE(edited.started);
  EXPECT_EQ(edited.texts_taken, 1u);
  ASSERT_TRUE(wait_until([&] { return editor.wakes.load() > before; }));
  editor.frame();
  EXPECT_TRUE(stdfs::exists(recovery_file_path(dir.path(), dir / "small.txt")));
  EXPECT_FALSE(stdfs::exists(recovery_file_path(dir.path(), dir / "big.txt")));
  // With nothing changed since, the steps take no text and read no file.
  for (int i = 0; i < 3; ++i) {
    editor.clock.advance_ms(kDiskStepCadenceMs);
    const int woke = editor.wakes.load();
    const DiskStepReport idle = editor.frame();
    EXPECT_EQ(idle.texts_taken, 0u) << i;
    ASSERT_TRUE(idle.started);
    ASSERT_TRUE(wait_until([&] { return editor.wakes.load() > woke; }));
    EXPECT_EQ(editor.frame().files_read, 0u) << i;
  }
  EXPECT_TRUE(big.dirty());
}

TEST(PeriodicDiskStep, AResultForATabThatChangedMeanwhileIsDroppedAndRedone) {
  TempDir dir("disk-step");
  write_text(dir / "a.txt", "first");
  HeadlessEditor editor(dir.path());
  EditorTab& tab = editor.open(dir / "a.txt");
  editor.run_step();
  write_text(dir / "a.txt", "second");
  editor.start_and_finish();
  // Typed while the job read the file: its "reload" would throw the typing away.
  tab.document.insert(0, std::string_view("typed "));
  const DiskStepReport stale = editor.frame();
  EXPECT_EQ(stale.applied, 0u);
  EXPECT_EQ(stale.dropped, 1u);
  EXPECT_EQ(tab.document.to_utf8(), "typed first");
  EXPECT_FALSE(tab.conflict);
  const DiskStepReport redone = editor.run_step();
  EXPECT_EQ(redone.applied, 1u);
  EXPECT_EQ(tab.conflict, (TabConflict{TabConflict::Kind::Changed, "second"}));
}

TEST(PeriodicDiskStep, ACopyWrittenWhileItsTabWasSavedOrClosedGoesAgain) {
  TempDir dir("disk-step");
  write_text(dir / "saved.txt", "s");
  write_text(dir / "closed.txt", "c");
  write_text(dir / "kept.txt", "k");
  HeadlessEditor editor(dir.path());
  EditorTab& saved = editor.open(dir / "saved.txt");
  editor.open(dir / "closed.txt");
  EditorTab& kept = editor.open(dir / "kept.txt");
  for (EditorTab& t : editor.tabs) t.document.insert(0, std::string_view("unsaved "));
  editor.start_and_finish();
  ASSERT_TRUE(save_tab(saved, false, editor.root));
  editor.close(dir / "closed.txt");
  const DiskStepReport report = editor.frame();
  EXPECT_EQ(report.dropped, 2u);
  EXPECT_EQ(report.applied, 1u);
  EXPECT_FALSE(stdfs::exists(recovery_file_path(dir.path(), dir / "saved.txt")));
  EXPECT_FALSE(stdfs::exists(recovery_file_path(dir.path(), dir / "closed.txt")));
  EXPECT_TRUE(stdfs::exists(recovery_file_path(dir.path(), dir / "kept.txt")));
  EXPECT_EQ(kept.recovery_version, kept.document.version());
  EXPECT_FALSE(saved.recovery_version);
}

TEST(PeriodicDiskStep, OneStepIsInFlightAtATime) {
  BlockingPool pool(1);
  Signal release;
  Signal blocking;
  pool.post([&] {
    blocking.set();
    release.wait();
  });
  ASSERT_TRUE(blocking.wait());
  TempDir dir("disk-step");
  write_text(dir / "a.txt", "a");
  HeadlessEditor editor(dir.path(), pool);
  editor.open(dir / "a.txt");
  ASSERT_TRUE(editor.frame().started);
  EXPECT_TRUE(editor.step.in_flight());
  editor.clock.advance_ms(10 * kDiskStepCadenceMs);
  const DiskStepReport waiting = editor.frame();
  EXPECT_FALSE(waiting.started);
  EXPECT_EQ(waiting.applied, 0u);
  release.set();
  ASSERT_TRUE(wait_until([&] { return editor.wakes.load() > 0; }));
  const DiskStepReport done = editor.frame();
  EXPECT_EQ(done.applied, 1u);
  EXPECT_TRUE(done.started) << "the next step was due long ago";
  ASSERT_TRUE(wait_until([&] { return editor.wakes.load() > 1; }));
  editor.frame();
}

TEST(PeriodicDiskStep, TheCadenceIsSevenHundredFiftyMilliseconds) {
  TempDir dir("disk-step");
  write_text(dir / "a.txt", "a");
  HeadlessEditor editor(dir.path());
  editor.open(dir / "a.txt");
  ASSERT_TRUE(editor.frame().started) << "the first frame runs a step at once";
  ASSERT_TRUE(wait_until([&] { return editor.wakes.load() > 0; }));
  editor.clock.advance_ms(kDiskStepCadenceMs - 1);
  EXPECT_FALSE(editor.frame().started);
  editor.clock.advance_ms(1);
  EXPECT_TRUE(editor.frame().started);
  ASSERT_TRUE(wait_until([&] { return editor.wakes.load() > 1; }));
  editor.frame();
  // Nothing to check or store: no job at all.
  HeadlessEditor idle(dir.path());
  idle.open(dir / "picture.png");
  EXPECT_FALSE(idle.frame().started);
}

// The UI thread's own read count (/proc/thread-self/io), so the test sees
// that the frames read no file while the step reads twenty.
std::optional<std::uint64_t> thread_read_bytes() {
  std::ifstream in("/proc/thread-self/io");
  std::string key;
  std::uint64_t value = 0;
  while (in >> key >> value) {
    if (key == "rchar:") return value;
  }
  return std::nullopt;
}

TEST(PeriodicDiskStep, TheFramesReadNoFile) {
  if (!thread_read_bytes()) GTEST_SKIP() << "this kernel keeps no per-thread I/O counts";
  TempDir dir("disk-step");
  HeadlessEditor editor(dir.path());
  constexpr std::size_t kFileBytes = 1 << 20;
  for (int i = 0; i < 20; ++i) {
    const stdfs::path p = dir / ("f" + std::to_string(i) + ".txt");
    write_text(p, std::string(kFileBytes, static_cast<char>('a' + i % 26)));
    EditorTab& tab = editor.open(p);
    if (i % 2 == 0) tab.document.insert(0, std::string_view("edit "));
  }
  write_text(dir / "f1.txt", "changed on disk");
  const std::uint64_t before = *thread_read_bytes();
  editor.run_step();
  editor.run_step();
  const std::uint64_t read = *thread_read_bytes() - before;
  EXPECT_LT(read, kFileBytes) << "the frames read " << read << " bytes";
  EXPECT_EQ(editor.tab(1).document.to_utf8(), "changed on disk");
  EXPECT_TRUE(stdfs::exists(recovery_file_path(dir.path(), dir / "f0.txt")));
}

}  // namespace disk_step_test
}  // namespace vessarin::editor
