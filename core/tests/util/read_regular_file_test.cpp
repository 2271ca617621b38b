/*
 * Checks that reading a file is bounded by a byte limit and confined to regular files, using a
 * real file, a link, a FIFO and a folder in a temporary directory.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/fs.hpp"

namespace vessarin::fs {
namespace {

using vessarin::testing::TempDir;
using vessarin::testing::write_text;

TEST(ReadRegularFile, ReadsUpToTheLimitAndRefusesTheRestUnread) {
  TempDir dir;
  const stdfs::path file = dir.path() / "a.txt";
  write_text(file, "12345");
  // The limit is inclusive: five bytes pass with a limit of 5 and fail with 4. The "?" stands in
  // for a failed read, so a failure shows up as a plain mismatch.
  EXPECT_EQ(read_regular_file(file, 5).value_or("?"), "12345");
  auto over = read_regular_file(file, 4);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().os_code, EFBIG);
  // Read through a link like any other path.
  stdfs::create_symlink(file, dir.path() / "link");
  EXPECT_EQ(read_regular_file(dir.path() / "link", 5).value_or("?"), "12345");
}

TEST(ReadRegularFile, AFifoOrFolderFailsAtOnceWithTheSystemsWords) {
  TempDir dir;
  const stdfs::path fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Nothing ever writes to this FIFO, and an ordinary blocking open for reading would wait for a
  // writer, so a reader that opened it that way would hang the test.
  auto from_fifo = read_regular_file(fifo, 100);
  ASSERT_FALSE(from_fifo);
  EXPECT_EQ(from_fifo.error().message, "not a regular file");
  EXPECT_EQ(from_fifo.error().kind, ErrorKind::InvalidInput);
  EXPECT_EQ(read_regular_file(dir.path(), 100).error().message, "Is a directory");
  auto missing = read_regular_file(dir.path() / "none", 100);
  EXPECT_EQ(missing.error().message, "No such file or directory");
  EXPECT_EQ(missing.error().kind, ErrorKind::NotFound);
}

}  // namespace
}  // namespace vessarin::fs
