// The phone's file previews over real files and a real repository.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "git/file_preview.hpp"
#include "git/git_test_repo.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::git {
namespace {

namespace stdfs = std::filesystem;
using testing::commit_file;
using testing::git_ok;
using vessarin::testing::TempDir;
using vessarin::testing::write_text;

// The git configuration is isolated in the constructor and not in SetUp, because the constructor
// of the derived HeadPreview already runs git.
class Previews : public ::testing::Test {
 protected:
  Previews() { testing::isolate_git_config(); }
  // Returns the full path, so the call can stand directly as the second argument of a preview. The
  // name shown is passed separately and may differ from the one on disk, as with d/b.txt below.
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
  // Without a final newline, "a\nb" still counts as two lines, and the diff then ends right after
  // +b.
  EXPECT_EQ(two.text,
            "diff --git a/a.txt b/a.txt\nnew file mode 100644\n--- /dev/null\n+++ b/a.txt\n@@ -0,0 +1,2 @@\n+a\n+b");
  EXPECT_FALSE(two.truncated);

  const FilePreview ended = new_file_diff_preview("d/b.txt", file("b.txt", "one\n\ntwo\n"));
  // The final newline ends the third line and does not start a fourth, while the blank line in the
  // middle counts and appears as a lone plus.
  EXPECT_EQ(ended.text, "diff --git a/d/b.txt b/d/b.txt\nnew file mode 100644\n--- /dev/null\n+++ b/d/b.txt\n"
                        "@@ -0,0 +1,3 @@\n+one\n+\n+two\n");

  const FilePreview empty = new_file_diff_preview("e.txt", file("e.txt", ""));
  // An empty file still gets its hunk header, with a count of 0 and no lines after it.
  EXPECT_EQ(empty.text, "diff --git a/e.txt b/e.txt\nnew file mode 100644\n--- /dev/null\n+++ b/e.txt\n@@ -0,0 +1,0 @@\n");
  EXPECT_FALSE(empty.truncated);

  std::string big;
  for (int i = 0; i < 20'000; ++i) big += "line\n";
  const FilePreview cut = new_file_diff_preview("big.txt", file("big.txt", big));
  EXPECT_TRUE(cut.truncated);
  // The note is added on top of the cap, so the bound allows for its bytes and for one newline
  // before it.
  EXPECT_LE(cut.text.size(), kPreviewCapBytes + std::string(kTruncatedNote).size() + 1);
  // The cut falls at a line end, so the last line shown is whole.
  EXPECT_TRUE(cut.text.ends_with("+line\n\u2026 truncated"));
}

TEST_F(Previews, AFileIsShownCappedAndANulByteAnywhereMakesItBinary) {
  const FilePreview text = file_preview("src/a.rs", file("a.rs", "fn main() {}\n"));
  EXPECT_EQ(text.kind, "file");
  EXPECT_EQ(text.text, "fn main() {}\n");
  EXPECT_FALSE(text.truncated);

  std::string long_text(200'000, 'x');
  // The NUL comes after 200,000 ordinary bytes, so a check of only the start of the file would
  // miss it and show the file as text.
  const FilePreview binary = file_preview("b.dat", file("b.dat", long_text + std::string(1, '\0')));
  EXPECT_EQ(binary.kind, "binary");
  EXPECT_EQ(binary.text, "Binary file \u2014 not shown.");
  // A binary file shows none of its content, yet that is not reported as truncation.
  EXPECT_FALSE(new_file_diff_preview("b.dat", dir.path() / "b.dat").truncated);
  EXPECT_EQ(new_file_diff_preview("b.dat", dir.path() / "b.dat").kind, "binary");

  // Bytes that are not UTF-8 are replaced, never sent as they are.
  EXPECT_EQ(file_preview("l.txt", file("l.txt", "caf\xe9\n")).text, "caf\ufffd\n");
}

TEST_F(Previews, WhatCannotBeReadIsAnErrorAtOnce) {
  const stdfs::path missing = dir.path() / "missing.txt";
  // A failed read comes back as a normal preview of kind error, with the full path and the reason
  // in its text, so callers have to look at kind before treating the text as file content.
  const FilePreview gone = file_preview("missing.txt", missing);
  EXPECT_EQ(gone.kind, "error");
  EXPECT_EQ(gone.text, "Couldn't read " + missing.string() + ": No such file or directory");
  EXPECT_EQ(new_file_diff_preview("missing.txt", missing).text, gone.text);

  // A FIFO with no writer would block a plain read for ever.
  const stdfs::path fifo = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(file_preview("pipe", fifo).text, "Couldn't read " + fifo.string() + ": not a regular file");
  // Reading /dev/zero never reaches an end, so the file type has to be checked and not just the
  // size.
  EXPECT_EQ(file_preview("dev", "/dev/zero").text, "Couldn't read /dev/zero: not a regular file");
  EXPECT_EQ(file_preview("d", dir.path()).text, "Couldn't read " + dir.path().string() + ": Is a directory");

  // A 1 GB file (sparse, so the test writes nothing) is refused unread.
  const stdfs::path huge = dir.path() / "huge.log";
  {
    const int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    // Extends the empty file to 1 << 30 bytes as a hole. The shift is done in off_t, the type
    // ftruncate takes.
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
  // The kind binary proves that the content was read, because a hole reads as NUL bytes. One byte
  // more turns the same file into an error.
  EXPECT_EQ(file_preview("limit.txt", at_limit).kind, "binary");
  ASSERT_EQ(::truncate(at_limit.c_str(), static_cast<off_t>(kPreviewReadLimitBytes + 1)), 0);
  EXPECT_EQ(file_preview("limit.txt", at_limit).kind, "error");
}

TEST_F(Previews, NamesThatAreNotUtf8AreReadLikeAnyOther) {
  // A lone E9 byte is not valid UTF-8, but a Linux file name is just bytes, so the path must reach
  // the system call unconverted.
  const stdfs::path odd = file("caf\xe9.txt", "hello\n");
  EXPECT_EQ(file_preview("caf\xe9.txt", odd).text, "hello\n");
  auto read = read_preview_file(odd);
  ASSERT_TRUE(read);
  // There are two layers: the outer one says that the read succeeded, the inner one may still hold
  // no text, which would show here as a question mark.
  EXPECT_EQ(read->value_or("?"), "hello\n");
}

TEST(PathIsWithin, FoldsDotDotAndResolvesLinks) {
  TempDir tmp;
  const stdfs::path root = tmp.path() / "project";
  stdfs::create_directories(root / "src");
  write_text(root / "src" / "a.txt", "a");
  // The three links separate being a link from leading outside: etc-link and out.txt leave the
  // root and are refused, while src-link stays within it and is accepted.
  stdfs::create_directory_symlink("/etc", root / "etc-link");
  stdfs::create_directory_symlink(root / "src", root / "src-link");
  write_text(tmp.path() / "outside.txt", "o");
  stdfs::create_symlink(tmp.path() / "outside.txt", root / "out.txt");

  struct Case {
    stdfs::path path;
    bool within;
  };
  // Relative paths start at the root, and only the final place counts: a/../../b ends one level
  // above it, while src/../../project/src/a.txt leaves and comes back. A path need not exist to be
  // within, but an empty one is refused although a dot is accepted.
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
  // The base class and the repo member are ready before this body runs. Git is started in dir,
  // which exists, and creates the repo folder itself.
  HeadPreview() { git_ok(dir.path(), {"init", "-q", repo.string()}); }
  stdfs::path repo = dir.path() / "repo";
};

TEST_F(HeadPreview, ADeletedCommittedFileShowsItsLastCommittedText) {
  commit_file(repo, "gone.txt", "was here\n", "add");
  // Only the working copy is removed. The deletion is neither staged nor committed, so HEAD still
  // holds the text.
  stdfs::remove(repo / "gone.txt");
  const auto shown = head_file_preview(repo, "gone.txt");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->text, "was here\n");
  EXPECT_FALSE(shown->truncated);
  EXPECT_FALSE(head_file_preview(repo, "never-committed.txt"));
}

TEST_F(HeadPreview, IsReadFromAWorkspaceFolderInsideItsRepository) {
  stdfs::create_directories(repo / "sub");
  commit_file(repo, "a.txt", "the top's a\n", "top");
  commit_file(repo, "sub/a.txt", "the workspace's a\n", "sub");
  commit_file(repo, "sub/only.txt", "only in sub\n", "sub only");
  stdfs::remove(repo / "sub" / "a.txt");
  // The name is relative to the folder passed in, so this must find sub/a.txt. In git a plain
  // HEAD:a.txt counts from the repository's top and would give the other text.
  const auto shown = head_file_preview(repo / "sub", "a.txt");
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->text, "the workspace's a\n");
  // A name only the repository's top holds is not the workspace's file.
  commit_file(repo, "top-only.txt", "top\n", "top only");
  EXPECT_FALSE(head_file_preview(repo / "sub", "top-only.txt"));
  // The fallback makes a missing result fail as a text mismatch, where dereferencing an empty
  // optional would be undefined.
  EXPECT_EQ(head_file_preview(repo / "sub", "only.txt").value_or(CappedText{}).text, "only in sub\n");
}

TEST_F(HeadPreview, ACommittedBinaryIsNoneAndALongOneIsCapped) {
  // The explicit length of 5 keeps the NUL and what follows; built from the literal alone, the
  // string would end after ab.
  commit_file(repo, "blob.bin", std::string("ab\0cd", 5), "binary");
  // A committed binary gives the same empty result as a file that was never committed, unlike
  // file_preview, which has a kind for it.
  EXPECT_FALSE(head_file_preview(repo, "blob.bin"));
  std::string big;
  // 10,000 lines of 11 bytes make 110,000 bytes, enough to pass the cap.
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
  // Git searches the parent folders for a repository, so an untracked, empty folder below it
  // counts as part of the work tree.
  EXPECT_TRUE(is_git_work_tree(repo / "deep" / "er"));
  TempDir plain;
  EXPECT_FALSE(is_git_work_tree(plain.path()));
}

}  // namespace
}  // namespace vessarin::git
