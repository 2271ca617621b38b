/*
 * Checks how a closing summary is made from a final report: the text is split into paragraphs at
 * blank lines, closeout paragraphs about memory or lessons are dropped, the rest is joined again,
 * and a long result is cut at a sentence end. The tests follow those steps, from
 * is_closeout_paragraph through next_kept_paragraph to closing_summary. Later cases repeat the cut
 * with multi-byte characters and with texts of several megabytes.
 */
#include "chat_text/closing_summary.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/text.hpp"

namespace vessarin::chat_text {
namespace {

std::vector<std::string> kept_paragraphs(std::string_view text) {
  std::vector<std::string> out;
  // The cursor belongs to the caller and next_kept_paragraph moves it forward. Once nothing is
  // left it must stand at the end of the text, even if the last paragraphs were skipped; otherwise
  // the check below fails.
  std::size_t pos = 0;
  while (auto p = next_kept_paragraph(text, pos)) out.emplace_back(*p);
  EXPECT_EQ(pos, text.size());
  return out;
}

TEST(ClosingSummary, CloseoutParagraphsAreLeftOut) {
  struct Case {
    const char* paragraph;
    bool kept;
  };
  const Case cases[] = {
      {"Fixed the parser.", true},
      {"Nothing worth remembering this time.", false},
      {"No new memory from this run.", false},
      {"Nothing to file.", false},
      {"NOTHING TO FILE today", false},
      {"There is no lesson here.", false},
      {"Nothing worth storing.", false},
      {"I stored the fix in memory.", false},
      {"I stored the fix.", true},  // neither "memory" nor "lesson"
      {"A lesson to file later.", false},
      {"Memory to file: none.", false},
      {"The file to file away was moved.", true},  // "to file" alone
      {"Storage is full.", true},                  // "stor" alone
      {"Restored the lesson plan.", false},        // "stor" with "lesson"
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_closeout_paragraph(c.paragraph), !c.kept) << c.paragraph;
    // The paragraph under test comes last, behind one that is kept, so the iterator has to skip a
    // closeout at the end without losing "Intro.".
    const std::string text = std::string("Intro.\n\n") + c.paragraph;
    const std::vector<std::string> want =
        c.kept ? std::vector<std::string>{"Intro.", c.paragraph} : std::vector<std::string>{"Intro."};
    EXPECT_EQ(kept_paragraphs(text), want) << c.paragraph;
  }
}

TEST(ClosingSummary, ParagraphsSplitAtTwoLineBreaksTrimmedAndUnchanged) {
  EXPECT_EQ(kept_paragraphs(""), std::vector<std::string>{});
  EXPECT_EQ(kept_paragraphs("  One line\nsame paragraph  "), std::vector<std::string>{"One line\nsame paragraph"});
  // Runs of line breaks and a paragraph of blanks give no empty pieces.
  EXPECT_EQ(kept_paragraphs("A\n\n\n\n  \n\nB\n\n\nC"), (std::vector<std::string>{"A", "B", "C"}));
  // Case is only for comparing: the piece comes back as written.
  EXPECT_EQ(kept_paragraphs("Fixed It.\n\nNothing To File."), std::vector<std::string>{"Fixed It."});
}

TEST(ClosingSummary, Summaries) {
  const std::string a500(500, 'a');
  // With the 450 letters and a space behind it the text has 551 characters. The one sentence end
  // within the first 480 is at 100, so the summary is these 100 characters and the ellipsis.
  const std::string sentence = std::string(99, 's') + ".";  // ends at character 100
  struct Case {
    std::string name;
    std::string text;
    std::string want;
  };
  // The limit is 480 characters, and the ellipsis comes on top of it: 500 letters without a
  // sentence end become 480 and "…", 481 in all. A text of exactly 480 stays as it is. If dropping
  // closeouts would leave nothing, the trimmed text is used instead, so a report made of closeouts
  // still has a summary.
  const std::vector<Case> cases = {
      {"plain", "Done: the build is green.", "Done: the build is green."},
      {"closeout dropped", "Fixed the crash.\n\nNothing worth remembering.", "Fixed the crash."},
      {"kept joined", "One.\n\nNo lesson.\n\nTwo.", "One.\n\nTwo."},
      {"closeout only: the whole text trimmed", "  Nothing to file.\n\nNo new memory.\n ",
       "Nothing to file.\n\nNo new memory."},
      // One line break does not split: the closeout line takes its paragraph with it.
      {"single line break is one paragraph", "Did it.\nNothing to file.\n\nNext step: review.", "Next step: review."},
      {"no sentence end", a500, std::string(480, 'a') + "\u2026"},
      {"first sentence only", sentence + " " + std::string(450, 'w'), sentence + "\u2026"},
      {"last end of several", "One! Two? " + std::string(500, 'x'), "One! Two?\u2026"},
      {"exactly 480", std::string(479, 'b') + ".", std::string(479, 'b') + "."},
      {"blank paragraphs only", " \n\n\t\n\n  ", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(closing_summary(c.text), c.want) << c.name;
  }
}

TEST(ClosingSummary, CharactersNotBytesAreCounted) {
  std::string letters;
  for (int i = 0; i < 480; ++i) letters += "\u00e9";  // two bytes each
  EXPECT_EQ(closing_summary(letters), letters);
  const std::string longer = letters + "\u00e9\u00e9";
  // 482 characters are over the limit by two, so 480 remain. Counting bytes would have cut the
  // 960-byte text above, which must pass unchanged.
  EXPECT_EQ(closing_summary(longer), letters + "\u2026");
  std::string emoji;
  for (int i = 0; i < 481; ++i) emoji += "\U0001F600";  // four bytes each
  const std::string got = closing_summary(emoji);
  EXPECT_EQ(text::char_count(got), 481u);
  EXPECT_TRUE(text::is_valid_utf8(got));
}

TEST(ClosingSummary, AHugeTextGivesABoundedSummary) {
  std::string huge;
  while (huge.size() < 5'000'000) huge += "A sentence of the report. Another one follows\n\n";
  const std::string got = closing_summary(huge);
  EXPECT_LE(text::char_count(got), kClosingSummaryChars + 1);
  // A joined paragraph takes 47 characters with its separator. Nine of them and the next first
  // sentence end at 423 + 25 = 448, the last sentence end before 480, so the ellipsis follows a
  // period.
  EXPECT_TRUE(got.ends_with(".\u2026"));
  // Only closeout paragraphs: the whole text is cut the same way.
  std::string closeouts;
  while (closeouts.size() < 5'000'000) closeouts += "Nothing to file.\n\n";
  const std::string cut = closing_summary(closeouts);
  EXPECT_LE(text::char_count(cut), kClosingSummaryChars + 1);
  EXPECT_TRUE(cut.starts_with("Nothing to file."));
}

}  // namespace
}  // namespace vessarin::chat_text
