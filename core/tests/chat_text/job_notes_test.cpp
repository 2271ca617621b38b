/*
 * Checks how finish lines of background jobs are read out of a text into job id, exit code,
 * seconds and command. parse_background_job_line decides on a single line,
 * next_background_job_note walks a TextLines reader to the next line that parses, and
 * parse_background_job_notes gathers the notes of a whole text. Lines that do not fit are skipped
 * without an error.
 */
#include "chat_text/job_notes.hpp"

#include <gtest/gtest.h>

namespace vessarin::chat_text {
namespace {

TEST(BackgroundJobNotes, ReadsTheFinishLine) {
  const auto notes = parse_background_job_notes(
      "[background job 12 finished, exit 0, after 3.5s] $ make test \u2014 collect its output with BashOutput "
      "{\"job_id\": 12}.");
  ASSERT_EQ(notes.size(), 1u);
  // Exit code and seconds stay text, so "3.5" is kept as written. The "$ " in front of the command
  // and the hint from the dash on are removed.
  EXPECT_EQ(notes[0], (BackgroundJobNote{12, "0", "3.5", "make test"}));
}

TEST(BackgroundJobNotes, LineTable) {
  struct Case {
    std::string line;
    std::optional<BackgroundJobNote> want;
  };
  const std::uint64_t max = UINT64_MAX;
  // Blanks around the line and its fields are tolerated, and the id may carry a single plus sign.
  // The id must fit 64 bits: 18446744073709551615 is read, one more is refused rather than
  // wrapped. A dash inside a command survives, as in "a — b"; it is the one before "collect" that
  // ends the command. If nothing remains of the command, there is no note.
  const Case cases[] = {
      {"[background job 1 finished, exit 2, after 10s] cargo build", BackgroundJobNote{1, "2", "10", "cargo build"}},
      {"  [background job 7 finished, exit 0, after 1s] $ ls  \r", BackgroundJobNote{7, "0", "1", "ls"}},
      {"[background job +5 finished, exit 0, after 1s] ls", BackgroundJobNote{5, "0", "1", "ls"}},
      {"[background job  9  finished, exit  137 , after  2.0 s] $ sleep 9", BackgroundJobNote{9, "137", "2.0", "sleep 9"}},
      {"[background job 18446744073709551615 finished, exit 0, after 1s] x", BackgroundJobNote{max, "0", "1", "x"}},
      {"[background job 3 finished, exit -1, after 1s] $ a \u2014 b", BackgroundJobNote{3, "-1", "1", "a \u2014 b"}},
      {"[background job 18446744073709551616 finished, exit 0, after 1s] x", std::nullopt},
      {"[background job -3 finished, exit 0, after 1s] ls", std::nullopt},
      {"[background job + finished, exit 0, after 1s] ls", std::nullopt},
      {"[background job - finished, exit 0, after 1s] ls", std::nullopt},
      {"[background job ++1 finished, exit 0, after 1s] ls", std::nullopt},
      {"[background job x1 finished, exit 0, after 1s] ls", std::nullopt},
      {"[background job  finished, exit 0, after 1s] ls", std::nullopt},
      {"[background job 4 finished, exit 0, after 1] ls", std::nullopt},
      {"[background job 4 finished, exit 0, after 1s]   ", std::nullopt},
      {"[background job 4 finished, exit 0, after 1s] $  \u2014 collect it", std::nullopt},
      {"[background job 4 finished, exit 0] ls", std::nullopt},
      {"[background job 4 started] $ ls", std::nullopt},
      {"note: [background job 4 finished, exit 0, after 1s] ls", std::nullopt},
      {"[background job ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_background_job_line(c.line), c.want) << c.line;
}

TEST(BackgroundJobNotes, SkipsOtherLinesInOrder) {
  // Mixes both kinds of line ending and leaves the last line without one, so neither a stray
  // carriage return nor a missing final break may change a command or lose a note.
  const std::string text =
      "Background jobs finished:\r\n"
      "[background job 2 finished, exit 1, after 4s] $ npm test \u2014 collect its output\r\n"
      "not a note\n"
      "\n"
      "[background job 3 finished, exit 0, after 0s] $ make";
  const auto notes = parse_background_job_notes(text);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0], (BackgroundJobNote{2, "1", "4", "npm test"}));
  EXPECT_EQ(notes[1], (BackgroundJobNote{3, "0", "0", "make"}));

  // The reader keeps its place between calls. The first call passes the heading, the second passes
  // the unrelated and the empty line, and the third finds the text used up and returns nothing. A
  // fresh reader would be needed to see the notes again.
  TextLines lines(text);
  auto first = next_background_job_note(lines);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->job_id, 2u);
  auto second = next_background_job_note(lines);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->job_id, 3u);
  EXPECT_FALSE(next_background_job_note(lines));
  EXPECT_TRUE(parse_background_job_notes("").empty());
}

}  // namespace
}  // namespace vessarin::chat_text
