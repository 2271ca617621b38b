// read_worktree_text on real files: what it reads and what it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "git/base/diff.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::git {
namespace {

using vessarin::testing::TempDir;
using vessarin::testing::write_text;

TEST(ReadWorktreeText, ReadsTextUpToTheLimitAndRefusesTheRest) {
  TempDir dir;
  write_text(dir.path() / "sub" / "ok.txt", "h\xC3\xA9llo\n");
  write_text(dir.path() / "limit.txt", std::string(1'000'000, 'a'));
  write_text(dir.path() / "over.txt", std::string(1'000'001, 'a'));
  // The NUL sits at index 8192, one past the probed bytes; in nul.txt it sits at index 8191, the
  // last one probed.
  write_text(dir.path() / "late_nul.txt", std::string(8192, 'a') + '\0');
  write_text(dir.path() / "nul.txt", std::string(8191, 'a') + '\0');
  // In UTF-8 the byte E9 opens a three-byte sequence, and here nothing follows it.
  write_text(dir.path() / "latin1.txt", "caf\xE9");
  stdfs::create_directories(dir.path() / "folder");
  stdfs::create_symlink("sub/ok.txt", dir.path() / "link.txt");
  // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so the
  // reader has to notice the file type instead of waiting for data.
  ASSERT_EQ(::mkfifo((dir.path() / "fifo").c_str(), 0600), 0);

  EXPECT_EQ(*read_worktree_text(dir.path(), "sub/ok.txt"), "h\xC3\xA9llo\n");
  EXPECT_EQ(read_worktree_text(dir.path(), "limit.txt")->size(), 1'000'000u);
  // The link is followed, and its relative target is resolved from the folder that holds the link.
  EXPECT_EQ(*read_worktree_text(dir.path(), "link.txt"), "h\xC3\xA9llo\n");
  EXPECT_TRUE(read_worktree_text(dir.path(), "late_nul.txt").ok()) << "only the first 8192 bytes are probed";
  struct Case {
    std::string path, error;
  };
  // Each refusal has its own text, and the size message gives the real size, one byte above the
  // limit. The last case shows that a name which is not UTF-8 is made printable before it goes
  // into the message.
  for (const Case& c : {Case{"over.txt", "File is too large to preview (1000001 bytes; limit 1000000)."},
                        Case{"nul.txt", "File is binary; text preview skipped."},
                        Case{"latin1.txt", "File is not valid UTF-8; text preview skipped."},
                        Case{"missing.txt", "Could not read missing.txt: No such file or directory"},
                        Case{"folder", "Could not read folder: Is a directory"},
                        Case{"fifo", "Could not read fifo: not a regular file"},
                        Case{"bad\xFF", "Could not read bad\xEF\xBF\xBD: No such file or directory"}}) {
    const auto read = read_worktree_text(dir.path(), c.path);
    ASSERT_FALSE(read.ok()) << c.path;
    EXPECT_EQ(read.error().message, c.error);
  }
}

}  // namespace
}  // namespace vessarin::git
