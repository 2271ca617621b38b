// The phone's file previews over real files and a real repository.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "git/base/file_preview.hpp"
#include "git/base/git_test_repo.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::git {
namespace {

namespace stdfs = std::filesystem;
using testing::commit_file;
using testing::git_ok;
using vessarin::testing::TempDir;
using vessarin::testing::write_text;

// The constructor calls isolate_git_config() before the body of a derived fixture's constructor
// runs, so the `git init` in HeadPreview comes after it.
class Previews : public ::testing::Test {
 protected:
  Previews() { testing::isolate_git_config(); }
  // The name shown in a preview and the path read from disk are separate arguments, so a test can
  // write b.txt here and show it as d/b.txt.
  stdfs::path file(const std::string& name, const std::string& content) {
    write_text(dir.path() / name, content);
    return dir.path() / name;
  }
  TempDir dir;
};

TEST_F(Previews, ANewFileIsOneHunkOfAddedLines) {
  const FilePreview two = new_file_diff_preview("a.txt", file("a.txt", "a\nb"));
  EXPECT_EQ(two.path, "a.txt");
  EXPECT_EQ(two.kind, "new");
  // The content "a\nb" has no final line break and neither has the diff: the hunk still counts two
  // lines, and git's usual marker for a missing final line break is not added.
  EXPECT_EQ(two.text,
            "diff --git a/a.txt b/a.txt\nnew file mode 100644\n--- /dev/null\n+++ b/a.txt\n@@ -0,0 +1,2 @@\n+a\n+b");
  EXPECT_FALSE(two.truncated);

  // The last line break ends the third line and does not start a fourth, so the hunk says 3. The
  // empty line in the middle counts and becomes a bare `+`.
  const FilePreview ended = new_file_diff_preview("d/b.txt", file("b.txt", "one\n\ntwo\n"));
  EXPECT_EQ(ended.text, "diff --git a/d/b.txt b/d/b.txt\nnew file mode 100644\n--- /dev/null\n+++ b/d/b.txt\n"
                        "@@ -0,0 +1,3 @@\n+one\n+\n+two\n");

  // An empty file still gets all its headers and a hunk of zero lines.
  const FilePreview empty = new_file_diff_preview("e.txt", file("e.txt", ""));
  EXPECT_EQ(empty.text, "diff --git a/e.txt b/e.txt\nnew file mode 100644\n--- /dev/null\n+++ b/e.txt\n@@ -0,0 +1,0 @@\n");
  EXPECT_FALSE(empty.truncated);

  std::string big;
  for (int i = 0; i < 20'000; ++i) big += "line\n";
  const FilePreview cut = new_file_diff_preview("big.txt", file("big.txt", big));
  EXPECT_TRUE(cut.truncated);
  // The one spare byte leaves room for the line break that goes before the note when the kept text
  // has none to cut at. Here the cut falls after a whole `+line`.
  EXPECT_LE(cut.text.size(), kPreviewCapBytes + std::string(kTruncatedNote).size() + 1);
  EXPECT_TRUE(cut.text.ends_with("+line\n\u2026 truncated"));
}

TEST_F(Previews, AFileIsShownCappedAndANulByteAnywhereMakesItBinary) {
  const FilePreview text = file_preview("src/a.rs", file("a.rs", "fn main() {}\n"));
  EXPECT_EQ(text.kind, "file");
  EXPECT_EQ(text.text, "fn main() {}\n");
  EXPECT_FALSE(text.truncated);

  // The NUL comes after 200,000 other bytes, far past what a preview shows, so the binary check
  // has to look at the whole content and not just at the part that is kept.
  std::string long_text(200'000, 'x');
  const FilePreview binary = file_preview("b.dat", file("b.dat", long_text + std::string(1, '\0')));
  EXPECT_EQ(binary.kind, "binary");
  EXPECT_EQ(binary.text, "Binary file \u2014 not shown.");
  EXPECT_FALSE(new_file_diff_preview("b.dat", dir.path() / "b.dat").truncated);
  EXPECT_EQ(new_file_diff_preview("b.dat", dir.path() / "b.dat").kind, "binary");

  // Bytes that are not UTF-8 are replaced, never sent as they are.
  EXPECT_EQ(file_preview("l.txt", file("l.txt", "caf\xe9\n")).text, "caf\ufffd\n");
}

TEST_F(Previews, WhatCannotBeReadIsAnErrorAtOnce) {
  const stdfs::path missing = dir.path() / "missing.txt";
  const FilePreview gone = file_preview("missing.txt", missing);
  EXPECT_EQ(gone.kind, "error");
  EXPECT_EQ(gone.text, "Couldn't read " + missing.string() + ": No such file or directory");
  // Both preview functions report a failed read in the same words.
  EXPECT_EQ(new_file_diff_preview("missing.txt", missing).text, gone.text);

  // A FIFO with no writer would block a plain read for ever.
  const stdfs::path fifo = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(file_preview("pipe", fifo).text, "Couldn't read " + fifo.string() + ": not a regular file");
  // /dev/zero never ends, so reading it to the end would not return; the file's type has to be
  // checked before its content is read.
  EXPECT_EQ(file_preview("dev", "/dev/zero").text, "Couldn't read /dev/zero: not a regular file");
  EXPECT_EQ(file_preview("d", dir.path()).text, "Couldn't read " + dir.path().string() + ": Is a directory");

  // A 1 GB file (sparse, so the test writes nothing) is refused unread.
  const stdfs::path huge = dir.path() / "huge.log";
  {
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // ftruncate sets the length without writing data, so the file claims 1,073,741,824 bytes while
    // its content is a hole.
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
    ::close(fd);
  }
  EXPECT_EQ(file_preview("huge.log", huge).text, "Couldn't read " + huge.string() + ": file is too large to preview");
  // The read limit itself: at it is read, one byte past it is not.
  const stdfs::path at_limit = dir.path() / "limit.txt";
  {
    const int fd = ::open(at_limit.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(kPreviewReadLimitBytes)), 0);  // NUL bytes
    ::close(fd);
  }
  // The hole reads back as NUL bytes, so "binary" proves that the content was really read; a
  // refusal by size would give "error", as the next call does with one byte more.
  EXPECT_EQ(file_preview("limit.txt", at_limit).kind, "binary");
  ASSERT_EQ(::truncate(at_limit.c_str(), static_cast<off_t>(kPreviewReadLimitBytes + 1)), 0);
  EXPECT_EQ(file_preview("limit.txt", at_limit).kind, "error");
}

TEST_F(Previews, NamesThatAreNotUtf8AreReadLikeAnyOther) {
  const stdfs::path odd = file("caf\xe9.txt", "hello\n");
  EXPECT_EQ(file_preview("caf\xe9.txt", odd).text, "hello\n");
  // The result has two layers: the assertion checks that the call succeeded, and value_or("?")
  // turns an absent text inside it into a plain mismatch.
  auto read = read_preview_file(odd);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->value_or("?"), "hello\n");
}

TEST(PathIsWithin, FoldsDotDotAndResolvesLinks) {
  TempDir tmp;
  const stdfs::path root = tmp.path() / "project";
  stdfs::create_directories(root / "src");
  write_text(root / "src" / "a.txt", "a");
  stdfs::create_directory_symlink("/etc", root / "etc-link");
  stdfs::create_directory_symlink(root / "src", root / "src-link");
  write_text(tmp.path() / "outside.txt", "o");
  stdfs::create_symlink(tmp.path() / "outside.txt", root / "out.txt");

  struct Case {
    stdfs::path path;
    bool within;
  };
  // Relative paths are taken from root, and what counts is where they end up.
  // `src/../../project/src/a.txt` climbs to the temp folder and comes back, so it is within;
  // `a/../../b` ends beside project, so it is not. A path need not exist, and root itself counts
  // as inside, but the empty path does not. Links are judged by their target: etc-link and out.txt
  // lead outside, while src-link stays within.
  const std::vector<Case> cases = {
      {"", false},
      {"/", false},
      {"../x", false},
      {"a/../../b", false},
      {"src/../../project/src/a.txt", true},
      {"a/../b", true},
      {"src/a.txt", true},
      {"not/there/yet.txt", true},
      {".", true},
      {root, true},
      {root / "src" / "a.txt", true},
      {tmp.path() / "outside.txt", false},
      {"/etc/passwd", false},
      {"etc-link", false},
      {"etc-link/passwd", false},
      {"out.txt", false},
      {"src-link/a.txt", true},
  };
  for (const Case& c : cases) EXPECT_EQ(path_is_within(root, c.path), c.within) << c.path;
}

class HeadPreview : public Previews {
 protected:
  // The member repo has its value before this body runs. Git is started in dir because repo does
  // not exist until `init` creates it.
  HeadPreview() { git_ok(dir.path(), {"init", "-q", repo.string()}); }
  stdfs::path repo = dir.path() / "repo";
};

TEST_F(HeadPreview, ADeletedCommittedFileShowsItsLastCommittedText) {
  commit_file(repo, "gone.txt", "was here\n", "add");
  stdfs::remove(repo / "gone.txt");
  const auto shown = head_file_preview(repo, "gone.txt");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->text, "was here\n");
  EXPECT_FALSE(shown->truncated);
  // A name that HEAD does not hold gives an empty result, not an error text, so callers must test
  // the result before using it.
  EXPECT_FALSE(head_file_preview(repo, "never-committed.txt"));
}

TEST_F(HeadPreview, IsReadFromAWorkspaceFolderInsideItsRepository) {
  stdfs::create_directories(repo / "sub");
  commit_file(repo, "a.txt", "the top's a\n", "top");
  commit_file(repo, "sub/a.txt", "the workspace's a\n", "sub");
  commit_file(repo, "sub/only.txt", "only in sub\n", "sub only");
  // With the workspace's copy gone from disk, the expected text can only come from the commit, and
  // the different text of the top's a.txt shows which of the two was read.
  stdfs::remove(repo / "sub" / "a.txt");
  const auto shown = head_file_preview(repo / "sub", "a.txt");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->text, "the workspace's a\n");
  // A name only the repository's top holds is not the workspace's file.
  commit_file(repo, "top-only.txt", "top\n", "top only");
  EXPECT_FALSE(head_file_preview(repo / "sub", "top-only.txt"));
  // The empty CappedText stands in for a missing result, so a failure shows up as a text mismatch
  // and not as a read of an empty optional.
  EXPECT_EQ(head_file_preview(repo / "sub", "only.txt").value_or(CappedText{}).text, "only in sub\n");
}

TEST_F(HeadPreview, ACommittedBinaryIsNoneAndALongOneIsCapped) {
  // The explicit length keeps the bytes after the NUL; without it the string would end at "ab" and
  // the file would be plain text.
  commit_file(repo, "blob.bin", std::string("ab\0cd", 5), "binary");
  EXPECT_FALSE(head_file_preview(repo, "blob.bin"));
  std::string big;
  // These are 110,000 bytes in lines of 11. Under a cap of 80,000 bytes 7,272 whole lines fit,
  // which is 79,992 bytes, and the note follows the last of them.
  for (int i = 0; i < 10'000; ++i) big += "0123456789\n";
  commit_file(repo, "big.txt", big, "big");
  const auto shown = head_file_preview(repo, "big.txt");
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->truncated);
  EXPECT_TRUE(shown->text.ends_with("0123456789\n\u2026 truncated"));
}

TEST_F(HeadPreview, WorkTreeOrNot) {
  EXPECT_TRUE(is_git_work_tree(repo));
  stdfs::create_directories(repo / "deep" / "er");
  // A folder with nothing tracked in it still counts, because a repository encloses it.
  EXPECT_TRUE(is_git_work_tree(repo / "deep" / "er"));
  TempDir plain;
  EXPECT_FALSE(is_git_work_tree(plain.path()));
}

}  // namespace
}  // namespace vessarin::git

namespace vessarin::git {
namespace {

namespace stdfs = std::filesystem;
using namespace std::string_literals;

// One phone request per row against a real repository (or a plain folder):
// the kind, the shown path, the text's start (or the whole error) and the cut.
class PhoneFileDiff : public ::testing::Test {
 protected:
  // The order makes the states the rows rely on: three files are committed first, then changed.txt
  // is overwritten so that it differs from HEAD, while fresh.txt, logo.PNG and the link leak.txt
  // are added without a commit.
  PhoneFileDiff() {
    testing::isolate_git_config();
    stdfs::create_directories(repo);
    testing::git_ok(dir.path(), {"init", "-q", repo.string()});
    testing::commit_file(repo, "src/main.rs", "fn main() {}\n", "main");
    testing::commit_file(repo, "kept.txt", "unchanged\n", "kept");
    testing::commit_file(repo, "changed.txt", "old line\n", "changed");
    vessarin::testing::write_text(repo / "changed.txt", "new line\n");
    vessarin::testing::write_text(repo / "fresh.txt", "one\ntwo\n");
    // The content is plain text, so an answer of "binary" for this file can only come from its
    // extension, matched without regard to case.
    vessarin::testing::write_text(repo / "logo.PNG", "not really a picture\n");
    vessarin::testing::write_text(dir.path() / "secret.txt", "outside\n");
    stdfs::create_symlink(dir.path() / "secret.txt", repo / "leak.txt");
  }
  // dir must stay declared before repo, whose initialiser calls dir.path(); members are
  // initialised in the order of their declaration.
  vessarin::testing::TempDir dir;
  stdfs::path repo = dir.path() / "repo";
};

TEST_F(PhoneFileDiff, EveryRequestGetsItsOneAnswer) {
  struct Row {
    std::string request;
    std::string kind;
    std::string path;
    std::string text_start;
  };
  const std::string outside(kPreviewOutsideProject);
  // An accepted request is answered with its cleaned path, so ` ./src//main.rs ` comes back as
  // src/main.rs; a refused one such as `./.` is echoed as it came, though blanks alone give an
  // empty path. `*.txt` is a literal name: read as a pattern it would match changed.txt and
  // others.
  const std::vector<Row> rows{
      {"   ", "error", "", "Empty path."},
      {"./.", "error", "./.", "Empty path."},
      {"a\0b"s, "error", "a\0b"s, "Invalid path."},
      {"../secret.txt", "error", "../secret.txt", outside},
      {"a/../../b", "error", "a/../../b", outside},
      {"/etc/hosts", "error", "/etc/hosts", outside},
      {"~/x", "error", "~/x", outside},
      {"C:/x", "error", "C:/x", outside},
      {"c:x", "error", "c:x", outside},
      {"leak.txt", "error", "leak.txt", outside},
      {"src\\main.rs", "file", "src/main.rs", "fn main() {}\n"},
      {" ./src//main.rs ", "file", "src/main.rs", "fn main() {}\n"},
      {"logo.PNG", "binary", "logo.PNG", std::string(kBinaryFileText)},
      {"changed.txt", "diff", "changed.txt", "diff --git a/changed.txt b/changed.txt"},
      {"kept.txt", "file", "kept.txt", "unchanged\n"},
      {"fresh.txt", "new", "fresh.txt", "diff --git a/fresh.txt b/fresh.txt\nnew file mode 100644\n--- /dev/null\n"
                                        "+++ b/fresh.txt\n@@ -0,0 +1,2 @@\n+one\n+two\n"},
      {"missing.txt", "error", "missing.txt", std::string(kPreviewNotFound)},
      {"*.txt", "error", "*.txt", std::string(kPreviewNotFound)},
  };
  for (const Row& r : rows) {
    const FilePreview p = phone_file_diff(repo, r.request);
    EXPECT_EQ(p.kind, r.kind) << r.request << ": " << p.text;
    EXPECT_EQ(p.path, r.path) << r.request;
    // Only the start is compared, because a diff goes on with lines, such as object ids, that the
    // table does not spell out. Errors are compared whole below.
    EXPECT_EQ(p.text.substr(0, r.text_start.size()), r.text_start) << r.request;
    if (r.kind == "error") {
      EXPECT_EQ(p.text, r.text_start) << r.request;
    }
    EXPECT_FALSE(p.truncated) << r.request;
  }
}

TEST_F(PhoneFileDiff, ADeletedTrackedFileShowsItsDiffAndABigDiffIsCutAtALineEnd) {
  std::string big;
  for (int i = 0; big.size() < 100'000; ++i) big += "line " + std::to_string(i) + " of the big file\n";
  testing::commit_file(repo, "big.txt", "start\n", "big");
  // The commit holds just "start\n", so the diff removes one line and adds over 100,000 bytes,
  // more than the cap.
  vessarin::testing::write_text(repo / "big.txt", big);
  const FilePreview cut = phone_file_diff(repo, "big.txt");
  EXPECT_EQ(cut.kind, "diff");
  EXPECT_TRUE(cut.truncated);
  EXPECT_LE(cut.text.size(), kPreviewCapBytes + kTruncatedNote.size() + 1);
  // Without the note, the text must end in a line break, which shows that no diff line was cut in
  // half.
  const std::string body = cut.text.substr(0, cut.text.size() - kTruncatedNote.size());
  EXPECT_EQ(body.back(), '\n');
  EXPECT_TRUE(cut.text.ends_with(kTruncatedNote));

  stdfs::remove(repo / "kept.txt");
  // The file is gone from disk but git still tracks it, so the answer is its deletion diff and not
  // the not-found error.
  EXPECT_EQ(phone_file_diff(repo, "kept.txt").kind, "diff");
}

TEST_F(PhoneFileDiff, OutsideARepositoryOnlyFilesOnDiskAreShown) {
  const stdfs::path plain = dir.path() / "plain";
  vessarin::testing::write_text(plain / "notes.txt", "plain notes\n");
  // Without a repository, a missing file gets its own error text, different from the not-found one
  // used inside a repository.
  const FilePreview missing = phone_file_diff(plain, "nowhere.txt");
  EXPECT_EQ(missing.kind, "error");
  EXPECT_EQ(missing.text, kPreviewNoRepository);
  const FilePreview there = phone_file_diff(plain, "notes.txt");
  EXPECT_EQ(there.kind, "new");
  EXPECT_TRUE(there.text.starts_with("diff --git a/notes.txt b/notes.txt\n")) << there.text;
  // No git at all for a binary name, whatever the folder is.
  EXPECT_EQ(phone_file_diff(plain, "a/b/photo.JpEg").kind, "binary");
}

TEST_F(PhoneFileDiff, AHundredKilobytePathIsAnsweredAsNotFound) {
  std::string deep;
  while (deep.size() < 100'000) deep += "abcdefgh/";
  // The path is far longer than a file system call accepts, so the lookup fails with an error
  // other than "no such file", and that too must end as not found. The .txt ending keeps the name
  // from being answered as binary.
  deep += "x.txt";
  const FilePreview p = phone_file_diff(repo, deep);
  EXPECT_EQ(p.kind, "error");
  EXPECT_EQ(p.text, kPreviewNotFound);
  EXPECT_EQ(p.path, deep);
}

TEST(PhoneRelativePath, BadInputIsRefusedWithItsReason) {
  EXPECT_EQ(phone_relative_path(std::string(100'000, 'a')).value_or(""), std::string(100'000, 'a'));
  EXPECT_EQ(phone_relative_path("a/./b//c/").value_or(""), "a/b/c");
  // Backslashes count as separators, so this is `x/../y`. It is refused although it would fold to
  // `y` inside the project: this step works on the text alone and does not fold `..` as
  // path_is_within does.
  EXPECT_EQ(phone_relative_path("x\\..\\y").error().message, kPreviewOutsideProject);
  EXPECT_EQ(phone_relative_path(std::string("\0", 1)).error().message, kPreviewInvalidPath);
  // Only a part that is exactly `..` climbs; a name that merely begins with two dots is kept.
  EXPECT_EQ(phone_relative_path("..hidden/file").value_or(""), "..hidden/file");
}

}  // namespace
}  // namespace vessarin::git
