// The checkpoint folder's names and index lines.
#include <gtest/gtest.h>

#include "files/checkpoints.hpp"

namespace vessarin::files {
namespace {

// Pins the text forms that checkpoints take on disk: the folder name made from a session key, the
// time stamp, and the JSON line that ties a number and a path to a snapshot file. A line goes
// through checkpoint_index_line and back through parse_checkpoint_line, which fills an entry and
// returns false for a line it can't use.
TEST(CheckpointScope, FolderSafeNames) {
  EXPECT_EQ(checkpoint_scope(""), "_local");
  EXPECT_EQ(checkpoint_scope(" \t"), "_local");
  EXPECT_EQ(checkpoint_scope("0b0e4f3a-6a4e-4d3c-9c39-2f8a8f0d8e11"), "0b0e4f3a-6a4e-4d3c-9c39-2f8a8f0d8e11");
  EXPECT_EQ(checkpoint_scope("my chat.v2"), "my_chat_v2");
  // Both dots and the slash each become "_", so a key can't name a folder outside the checkpoint
  // folder.
  EXPECT_EQ(checkpoint_scope("../x"), "___x");
  EXPECT_EQ(checkpoint_scope("s\u00e9\u20ac"), "s__");  // one "_" per character
}

TEST(CheckpointTime, FractionOnlyWhenNeeded) {
  // The argument is in milliseconds; the 250 in the next case becomes ".250".
  EXPECT_EQ(checkpoint_time(1'700'000'000'000), "2023-11-14T22:13:20+00:00");
  EXPECT_EQ(checkpoint_time(1'700'000'000'250), "2023-11-14T22:13:20.250+00:00");
}

TEST(CheckpointLine, WrittenAndReadBack) {
  const std::string line = checkpoint_index_line(17, "src/a.rs", "2023-11-14T22:13:20+00:00");
  EXPECT_EQ(line, R"({"seq":17,"path":"src/a.rs","at":"2023-11-14T22:13:20+00:00","blob":"17.snap"})");
  CheckpointEntry e;
  ASSERT_TRUE(parse_checkpoint_line(line, "/ws/.vessarin/checkpoints/s", e));
  EXPECT_EQ(e.seq, 17u);
  EXPECT_EQ(e.path, "src/a.rs");
  // The line stores the bare name 17.snap; the folder passed in is put in front of it.
  EXPECT_EQ(e.blob, "/ws/.vessarin/checkpoints/s/17.snap");
}

TEST(CheckpointLine, CorruptLinesAreSkipped) {
  // The number must be a whole one and not negative, path and blob must be strings, and the blob
  // must be a plain file name without any folder part.
  const char* bad[] = {
      "",
      "not json",
      R"({"seq":-1,"path":"a","blob":"1.snap"})",
      R"({"seq":1.5,"path":"a","blob":"1.snap"})",
      R"({"seq":1,"path":"a"})",
      R"({"seq":1,"path":"a","blob":"../1.snap"})",
      R"({"seq":1,"path":"a","blob":"x/1.snap"})",
      R"({"seq":1,"path":"a","blob":".."})",
      R"({"seq":1,"path":7,"blob":"1.snap"})",
      R"([1,2])",
  };
  for (const char* line : bad) {
    CheckpointEntry e;
    EXPECT_FALSE(parse_checkpoint_line(line, "/f", e)) << line;
  }
  CheckpointEntry e;
  ASSERT_TRUE(parse_checkpoint_line(R"({"seq":3,"path":"a","blob":"3.snap","at":5})", "/f", e));
  // A time of the wrong type doesn't cost the entry: it is kept with an empty time.
  EXPECT_EQ(e.at, "");
}

}  // namespace
}  // namespace vessarin::files
