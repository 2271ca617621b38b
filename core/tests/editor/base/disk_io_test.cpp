// The editor's file reads and writes on real files: stamps, the whole read
// with its three outcomes, the short error texts, previews, the atomic write
// (folders, kept permission bits, refusals that are not retried, temporaries
// of dead writers) and the link chain a save follows.
#include "editor/base/disk_io.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <string>

#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/fnv.hpp"
#include "util/time.hpp"

namespace vessarin::editor {
namespace disk_io_test {

namespace stdfs = std::filesystem;
using vessarin::testing::read_text;
using vessarin::testing::TempDir;
using vessarin::testing::write_text;

// The mask drops the file type and keeps the permission bits with setuid, setgid and sticky. A
// path that cannot be read gives 0, which matches none of the modes expected here. Links are
// followed.
unsigned mode_of(const stdfs::path& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Looks at one folder without going into its subfolders, and throws if the folder does not exist.
std::vector<std::string> temporaries_in(const stdfs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.ends_with(".vessarin-tmp")) out.push_back(name);
  }
  return out;
}

// A process id that belonged to a process which has ended.
long ended_pid() {
  const pid_t pid = ::fork();
  // _exit ends the child without running the exit handlers or flushing the buffered output that it
  // inherited from the test program. The parent then has to reap it: until then the ended child
  // remains a zombie and its id still counts as in use.
  if (pid == 0) ::_exit(0);
  ::waitpid(pid, nullptr, 0);
  return pid;
}

TEST(DiskIo, StampsCompareLengthAndHashButNeverTheTime) {
  const DiskStamp a = stamp_of("hello");
  EXPECT_EQ(a.len, 5u);
  // A fixed value pins the hash function itself. Comparing fresh stamps with each other would
  // still pass if the function were changed.
  EXPECT_EQ(a.hash, 0xa430d84680aabd0bULL);
  DiskStamp b = a;
  b.modified_ms = 123;
  EXPECT_EQ(a, b);
  // "hellp" has the same length as "hello", so only the hash can tell them apart.
  EXPECT_FALSE(stamp_of("hellp") == a);
  EXPECT_FALSE(stamp_of("") == a);
}

TEST(DiskIo, TheErrorTextIsTheClassAndTheSystemCode) {
  struct Case {
    Error error;
    const char* brief;
  } cases[] = {
      {Error(ErrorKind::NotFound, "cannot read x", ENOENT), "entity not found (os 2)"},
      {Error(ErrorKind::PermissionDenied, "x", EACCES), "permission denied (os 13)"},
      {Error(ErrorKind::PermissionDenied, "x", EPERM), "permission denied (os 1)"},
      {Error(ErrorKind::NotFound, "x", ENOTDIR), "not a directory (os 20)"},
      {Error(ErrorKind::InvalidInput, "x", EISDIR), "is a directory (os 21)"},
      {Error(ErrorKind::Io, "x", ENOSPC), "no storage space (os 28)"},
      {Error(ErrorKind::Io, "x", ETXTBSY), "executable file busy (os 26)"},
      {Error(ErrorKind::Io, "x", EBUSY), "resource busy (os 16)"},
      {Error(ErrorKind::Io, "x", ELOOP), "filesystem loop or indirection limit (e.g. symlink loop) (os 40)"},
      {Error(ErrorKind::Io, "x", 200), "uncategorized error (os 200)"},
      // Without a system code, only the class: the message is never shown.
      {Error(ErrorKind::PermissionDenied, "secret message"), "permission denied"},
      {Error(ErrorKind::NotFound, "secret message"), "entity not found"},
      {Error(ErrorKind::InvalidData, "secret message"), "invalid data"},
      {Error("secret message"), "other error"},
  };
  // When there is a system code, it decides the text: NotFound gives "entity not found" with
  // ENOENT but "not a directory" with ENOTDIR. A code without a known text still shows its number.
  // The numbers are Linux's.
  for (const Case& c : cases) EXPECT_EQ(io_error_brief(c.error), c.brief) << c.error.message;
}

TEST(DiskIo, PreviewsKeepSixteenThousandCharactersAndMarkACut) {
  const std::string exact(kPreviewChars, 'a');
  EXPECT_EQ(truncate_preview(exact), exact);
  // The limit itself is not a cut; one character more is. The newline and the ellipsis come on top
  // of the kept characters, so a cut preview is two characters longer than the limit.
  EXPECT_EQ(truncate_preview(exact + "b"), exact + "\n\u2026");
  // Characters, not bytes: a three-byte character counts once.
  std::string wide;
  // This text is three times the limit in bytes and exactly the limit in characters, so a count of
  // bytes would cut it.
  for (std::size_t i = 0; i < kPreviewChars; ++i) wide += "\u20ac";
  EXPECT_EQ(truncate_preview(wide), wide);
  EXPECT_EQ(truncate_preview(wide + "x"), wide + "\n\u2026");
  EXPECT_EQ(truncate_preview(""), "");
}

TEST(DiskIo, OnlyWellFormedUtf8IsText) {
  // The last row gives its length, because a string made from the bare literal would end at the
  // nul: 3 letters, the nul and 6 letters make 10. A nul is valid UTF-8, so it does not make the
  // bytes binary.
  struct Case {
    std::string bytes;
    bool text;
  } cases[] = {
      {"plain", true},
      {"\xEF\xBB\xBFwith a mark", true},
      {"caf\xC3\xA9", true},
      {"\xF0\x9F\x98\x80", true},
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong
      {"\xED\xA0\x80", false},      // an encoded surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xFF", false},
      {std::string("nul\0inside", 10), true},
  };
  for (const Case& c : cases) {
    const auto t = utf8_text(c.bytes);
    EXPECT_EQ(t.has_value(), c.text) << c.bytes;
    if (t) {
      // The text comes back byte for byte, so a leading byte order mark is kept and not stripped.
      EXPECT_EQ(*t, c.bytes);
    }
  }
}

TEST(DiskIo, AWholeReadIsPresentMissingOrFailed) {
  TempDir dir("disk-io");
  write_text(dir / "a.txt", "one\r\ntwo\n");
  write_text(dir / "file", "x");
  stdfs::create_directory(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

  // The file mixes both kinds of line ending to show that the bytes are not converted on the way
  // in.
  const DiskState present = read_disk_state(dir / "a.txt");
  ASSERT_TRUE(std::holds_alternative<DiskPresent>(present));
  const auto& p = std::get<DiskPresent>(present);
  EXPECT_EQ(p.bytes, "one\r\ntwo\n");
  EXPECT_EQ(p.stamp, stamp_of("one\r\ntwo\n"));
  // Comparing stamps ignores the time, so it needs a check of its own. The next line is needed
  // too, since two absent times would also compare equal.
  EXPECT_EQ(p.stamp.modified_ms, file_modified_ms(dir / "a.txt"));
  ASSERT_TRUE(p.stamp.modified_ms.has_value());

  // Only a path with nothing at its end is missing. The cases below must fail instead, so that a
  // caller does not take them for a file it may create.
  EXPECT_TRUE(std::holds_alternative<DiskMissing>(read_disk_state(dir / "nothing.txt")));
  struct Failing {
    stdfs::path path;
    const char* text;
  } failing[] = {
      {dir / "folder", "is a directory (os 21)"},
      // A file where a folder is expected is not "missing": the path cannot exist.
      {dir / "file" / "child.txt", "not a directory (os 20)"},
      // No writer: a blocking read would never return.
      {dir / "fifo", "not a regular file"},
  };
  for (const Failing& f : failing) {
    const DiskState s = read_disk_state(f.path);
    ASSERT_TRUE(std::holds_alternative<DiskFailed>(s)) << f.path;
    EXPECT_EQ(std::get<DiskFailed>(s).text, f.text);
  }
}

TEST(DiskIo, AFileGrowingWhileItIsReadGetsTheStampOfWhatWasRead) {
  TempDir dir("disk-io");
  const stdfs::path log = dir / "growing.log";
  constexpr std::size_t kStart = 1 << 20;
  constexpr std::size_t kGrowth = 16 << 20;  // the writer's whole output: the test never fills a disk
  write_text(log, std::string(kStart, 'g'));
  // Shared by both threads, and atomic for that reason: the writer clears it as its last step and
  // the reader polls it.
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    std::FILE* f = std::fopen(log.c_str(), "ab");
    const std::string chunk(4096, 'n');
    // If the file could not be opened, the loop is skipped and the flag is still cleared, so the
    // reader does not wait forever. The chunk size divides the growth evenly, so 4096 chunks of
    // 4096 bytes give exactly 16 MiB.
    for (std::size_t written = 0; f != nullptr && written < kGrowth; written += chunk.size()) {
      std::fwrite(chunk.data(), 1, chunk.size(), f);
      // Flushing after each chunk hands it to the system at once, so the file grows in small steps
      // that the reader can meet halfway.
      std::fflush(f);
    }
    if (f != nullptr) std::fclose(f);
    writing.store(false);
  });
  std::size_t reads = 0;
  std::size_t last = 0;
  // At least three reads are made even when the writer finishes before the first one.
  while (writing.load() || reads < 3) {
    const DiskState s = read_disk_state(log);
    ASSERT_TRUE(std::holds_alternative<DiskPresent>(s));
    const auto& p = std::get<DiskPresent>(s);
    // The length and hash must describe the bytes that were returned, not the file's size before
    // or after the read.
    EXPECT_EQ(p.stamp, stamp_of(p.bytes));
    // The writer only appends, so a later read can never be shorter, and the first mebibyte stays
    // as it was.
    EXPECT_GE(p.bytes.size(), last);
    EXPECT_EQ(p.bytes.substr(0, kStart), std::string(kStart, 'g'));
    last = p.bytes.size();
    ++reads;
  }
  writer.join();
  // With the writer joined, the size is settled: 1 MiB at the start and 16 MiB added.
  EXPECT_EQ(std::get<DiskPresent>(read_disk_state(log)).bytes.size(), kStart + kGrowth);
}

TEST(DiskIo, ModificationTimesAreMillisecondsAndAbsentBeforeTheEpoch) {
  TempDir dir("disk-io");
  write_text(dir / "t", "x");
  // The first entry is the access time and the second the modification time; they differ so that
  // reading the wrong one would show. The nanoseconds are cut, not rounded: 987,654,321 gives 987
  // ms and not 988.
  const struct timespec times[2] = {{1'700'000'000, 123'456'789}, {1'700'000'000, 987'654'321}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "t").c_str(), times, 0), 0);
  EXPECT_EQ(file_modified_ms(dir / "t"), 1'700'000'000'987ULL);
  // Five seconds before 1970 has no unsigned millisecond value, so the time is absent, just as it
  // is for a file that does not exist.
  const struct timespec before[2] = {{-5, 0}, {-5, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "t").c_str(), before, 0), 0);
  EXPECT_EQ(file_modified_ms(dir / "t"), std::nullopt);
  EXPECT_EQ(file_modified_ms(dir / "none"), std::nullopt);
}

TEST(DiskIo, TemporaryNamesCarryTheFileTheProcessAndTheTime) {
  // The process id and the time are separate fields after the file name. The process id is what
  // lets a later write tell an abandoned temporary from one still in use.
  EXPECT_EQ(atomic_temp_name("main.rs", 4242, 1'700'000'000'123'456'789ULL),
            ".main.rs.4242.1700000000123456789.vessarin-tmp");
}

TEST(DiskIo, AnAtomicWriteCreatesMissingFoldersAndLeavesNoTemporary) {
  TempDir dir("disk-io");
  const stdfs::path target = dir / "new" / "deeper" / "file.txt";
  ASSERT_TRUE(write_file_atomic(target, "hello"));
  EXPECT_EQ(read_text(target), "hello");
  EXPECT_EQ(mode_of(target), 0644u);
  EXPECT_TRUE(temporaries_in(target.parent_path()).empty());
  // The second write meets an existing file, and empty content must leave an empty file, not an
  // error or the old text.
  ASSERT_TRUE(write_file_atomic(target, ""));
  EXPECT_EQ(read_text(target), "");
}

TEST(DiskIo, ANameNearTheFoldersLimitIsWrittenAsAnyOther) {
  TempDir dir("disk-io");
  // The name has 254 bytes, one below the usual Linux limit of 255. With the dot, process id, time
  // and suffix added it would be too long, so the write cannot use a temporary name built from the
  // whole file name.
  const std::string name = std::string(250, 'n') + ".txt";
  ASSERT_TRUE(write_file_atomic(dir / name, "long"));
  EXPECT_EQ(read_text(dir / name), "long");
  EXPECT_TRUE(temporaries_in(dir.path()).empty());
}

TEST(DiskIo, AnExistingFileKeepsItsPermissionBits) {
  TempDir dir("disk-io");
  struct Case {
    const char* name;
    unsigned mode;
  } cases[] = {{"script.sh", 0755}, {"private.txt", 0600}, {"readonly.txt", 0444}, {"plain.txt", 0644}};
  for (const Case& c : cases) {
    const stdfs::path p = dir / c.name;
    write_text(p, "old");
    ASSERT_EQ(::chmod(p.c_str(), c.mode), 0);
    // A read-only file in a writable folder is replaced (the rename needs
    // only the folder) and stays read-only.
    ASSERT_TRUE(write_file_atomic(p, "new")) << c.name;
    EXPECT_EQ(read_text(p), "new");
    EXPECT_EQ(mode_of(p), c.mode) << c.name;
  }
  // Without keeping, an older copy never keeps wider bits.
  AtomicWriteOptions narrow;
  // plain.txt was left at 0644 by the loop above, so the first write shows an existing file being
  // narrowed, and fresh.txt shows that a new file gets the same mode.
  narrow.new_file_mode = 0600;
  narrow.keep_existing_mode = false;
  ASSERT_TRUE(write_file_atomic(dir / "plain.txt", "copy", narrow));
  EXPECT_EQ(mode_of(dir / "plain.txt"), 0600u);
  ASSERT_TRUE(write_file_atomic(dir / "fresh.txt", "copy", narrow));
  EXPECT_EQ(mode_of(dir / "fresh.txt"), 0600u);
}

TEST(DiskIo, AFolderThatIsAFileFailsAtOnceWithoutRetrying) {
  TempDir dir("disk-io");
  write_text(dir / "file", "x");
  // A clock that the test controls makes waiting visible: a pause between tries, taken through
  // this clock, would change the reading compared below.
  ManualClock clock;
  AtomicWriteOptions options;
  options.clock = &clock;
  const std::int64_t before = clock.monotonic_ms();
  const Status st = write_file_atomic(dir / "file" / "child.txt", "bytes", options);
  ASSERT_FALSE(st);
  EXPECT_EQ(io_error_brief(st.error()), "not a directory (os 20)");
  EXPECT_EQ(clock.monotonic_ms(), before) << "refusals other than access or busy are not retried";
  EXPECT_EQ(read_text(dir / "file"), "x");
}

TEST(DiskIo, TemporariesOfDeadWritersGoAndThoseOfLiveOnesStay) {
  TempDir dir("disk-io");
  const long dead = ended_pid();
  // The small numbers 1 to 4 stand where the time goes and only keep the names apart; which file
  // goes depends on the file name and the process id.
  const std::string mine = atomic_temp_name("notes.md", static_cast<long>(::getpid()), 1);
  const std::string stale = atomic_temp_name("notes.md", dead, 2);
  const std::string live = atomic_temp_name("notes.md", 1, 3);  // init never ends
  const std::string other_file = atomic_temp_name("other.md", dead, 4);
  for (const std::string& name : {mine, stale, live, other_file}) write_text(dir / name, "partial");
  // This name has the right beginning and ending, but "x" and "y" are not a process id and a time,
  // so it cannot be tied to a dead writer and must stay.
  write_text(dir / ".notes.md.x.y.vessarin-tmp", "not ours");

  ASSERT_TRUE(write_file_atomic(dir / "notes.md", "whole"));
  EXPECT_EQ(read_text(dir / "notes.md"), "whole");
  EXPECT_FALSE(stdfs::exists(dir / stale));
  EXPECT_TRUE(stdfs::exists(dir / mine)) << "this process may be writing it";
  EXPECT_TRUE(stdfs::exists(dir / live));
  EXPECT_TRUE(stdfs::exists(dir / other_file)) << "only the written file's temporaries are looked at";
  EXPECT_TRUE(stdfs::exists(dir / ".notes.md.x.y.vessarin-tmp"));
}

TEST(DiskIo, ALinkAtTheTargetIsReplacedUnlessResolvedFirst) {
  TempDir dir("disk-io");
  write_text(dir / "real" / "config", "old");
  // A relative link counts from the folder that holds it and not from the working directory. The
  // next link points at this one, so resolving abs-link takes two steps.
  stdfs::create_symlink("real/config", dir / "rel-link");
  stdfs::create_symlink(dir / "rel-link", dir / "abs-link");
  stdfs::create_symlink("missing-target", dir / "dangling");
  stdfs::create_symlink("loop-b", dir / "loop-a");
  stdfs::create_symlink("loop-a", dir / "loop-b");

  // A missing end is not an error: the dangling link gives the path it points to and an absent
  // path gives itself, which is where a save would create the file.
  struct Case {
    stdfs::path link;
    stdfs::path target;
  } cases[] = {{dir / "abs-link", dir / "real" / "config"},
               {dir / "rel-link", dir / "real" / "config"},
               {dir / "real" / "config", dir / "real" / "config"},
               {dir / "dangling", dir / "missing-target"},
               {dir / "absent", dir / "absent"}};
  for (const Case& c : cases) {
    const auto resolved = resolve_link_target(c.link);
    ASSERT_TRUE(resolved) << c.link;
    EXPECT_EQ(*resolved, c.target) << c.link;
  }
  // The two links point at each other, so the chain has no end and resolving must stop with an
  // error instead of going round.
  const auto loop = resolve_link_target(dir / "loop-a");
  ASSERT_FALSE(loop);
  EXPECT_EQ(io_error_brief(loop.error()), "filesystem loop or indirection limit (e.g. symlink loop) (os 40)");

  // Written unresolved, the link itself is what the rename replaces.
  ASSERT_TRUE(write_file_atomic(dir / "rel-link", "plain"));
  // The link has become a plain file and the file it led to keeps its old text. A caller that
  // wants to save through a link has to resolve it first and write to the result.
  EXPECT_FALSE(stdfs::is_symlink(dir / "rel-link"));
  EXPECT_EQ(read_text(dir / "real" / "config"), "old");
}

}  // namespace disk_io_test
}  // namespace vessarin::editor
