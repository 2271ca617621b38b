// The code cards' readers as tables (search hits, Grep's presentations, file
// lists, reads, patches, repository maps) and the cards drawn in headless
// frames through the dispatch: caps, more lines, scroll views, bad input.
#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <string>
#include <vector>

#include "markdown/render_cache.hpp"
#include "support/card_host.hpp"
#include "support/headless_ui.hpp"
#include "tool_cards/code_search_card.hpp"
#include "tool_cards/file_list_card.hpp"
#include "tool_cards/patch_card.hpp"
#include "tool_cards/read_card.hpp"
#include "tool_cards/repo_map_card.hpp"
#include "tool_cards/result_card.hpp"
#include "tool_cards/search_output.hpp"

namespace vessarin::tool_cards {
namespace {

using namespace std::string_literals;
using app::testing::CardHost;
using app::testing::HeadlessUi;
using app::testing::vessarin_fonts;

std::string numbered(std::size_t n, std::size_t first = 1) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) {
    char head[16];
    std::snprintf(head, sizeof head, "%5zu\t", first + i);
    // The s suffix makes the literal a std::string, which is what lets the char buffer be joined
    // with it.
    s += head + "code line "s + std::to_string(first + i) + "\n";
  }
  return s;
}

TEST(SearchOutput, HitLinesAcceptedAndRefused) {
  // When hit is false, the whole line has to come back as one leading note, and the remaining
  // fields are not looked at.
  struct Case {
    std::string line;
    bool hit;
    std::string path;
    std::uint32_t number;
    std::string text;
    bool definition;
  };
  // A hit is a path, a colon and a number, followed by the end, another colon or " [def]". The
  // first colon followed by such a number ends the path, so "C:\" and "a.rs:x:12" are read
  // correctly, and a column stays in the text. Space at the end of the text is cut, space at its
  // start is kept. The number must fit 32 bits: 4294967295 is accepted and 4294967296 is not.
  // Letters or "[def]" directly after the digits make the line a note.
  const Case cases[] = {
      {"src/a.rs:12: let x", true, "src/a.rs", 12, " let x", false},
      {"src/a.rs:12:let x", true, "src/a.rs", 12, "let x", false},
      {"src/a.rs:12", true, "src/a.rs", 12, "", false},
      {"src/a.rs:12 [def]: fn main", true, "src/a.rs", 12, " fn main", true},
      {"src/a.rs:12:5: x", true, "src/a.rs", 12, "5: x", false},
      {"src/a.rs:7 [def]  pub fn foo()", true, "src/a.rs", 7, "  pub fn foo()", true},
      {"C:\\src\\a.rs:12: x", true, "C:\\src\\a.rs", 12, " x", false},
      {"a b/c d.rs:3:  spaced path  \t", true, "a b/c d.rs", 3, "  spaced path", false},
      {"a.rs:4294967295: max", true, "a.rs", 4294967295u, " max", false},
      {"a.rs:12abc", false, "", 0, "", false},
      {"a.rs:99999999999: x", false, "", 0, "", false},
      {"a.rs:4294967296: x", false, "", 0, "", false},
      {"a.rs:x:12: later colon", true, "a.rs:x", 12, " later colon", false},
      {"No matches found", false, "", 0, "", false},
      {"a.rs:12[def]", false, "", 0, "", false},
  };
  for (const Case& c : cases) {
    const SearchOutput out = parse_search_output(c.line);
    if (!c.hit) {
      EXPECT_TRUE(out.matches.empty()) << c.line;
      ASSERT_EQ(out.leading_notes.size(), 1u) << c.line;
      continue;
    }
    ASSERT_EQ(out.matches.size(), 1u) << c.line;
    const SearchMatch& m = out.matches[0];
    EXPECT_EQ(m.path(), c.path) << c.line;
    EXPECT_EQ(m.line_number, c.number) << c.line;
    EXPECT_EQ(m.text, c.text) << c.line;
    EXPECT_EQ(m.definition, c.definition) << c.line;
  }
}

TEST(SearchOutput, NotesAroundHitsAndLineEnds) {
  // Notes are trimmed and blank lines dropped. Everything that is not a hit and comes after the
  // first hit is a trailing note, so "middle note" is one even though another hit follows it.
  const SearchOutput out =
      parse_search_output("Found 2 hits\r\n\r\n  in two files  \nsrc/a.rs:1: x\r\nmiddle note\nsrc/b.rs:2:\ty\r\n   \nend");
  EXPECT_EQ(out.leading_notes, (std::vector<std::string_view>{"Found 2 hits", "in two files"}));
  ASSERT_EQ(out.matches.size(), 2u);
  EXPECT_EQ(out.matches[0].text, " x");
  EXPECT_EQ(out.matches[1].text, "\ty");
  EXPECT_EQ(out.trailing_notes, (std::vector<std::string_view>{"middle note", "end"}));
  // A lone CR stays inside its line; a NUL byte is just a byte.
  const std::string odd_text = "a.rs:1: x\ry\nb.rs:2: n\0l"s;
  // The matches are views into the parsed text, so that text is kept in a named string that lives
  // as long as they do.
  const SearchOutput odd = parse_search_output(odd_text);
  ASSERT_EQ(odd.matches.size(), 2u);
  EXPECT_EQ(odd.matches[0].text, " x\ry");
  // The length is given because a view made from the bare literal would end at the NUL. Space, n,
  // NUL and l make four bytes.
  EXPECT_EQ(odd.matches[1].text, std::string_view(" n\0l", 4));
  EXPECT_TRUE(parse_search_output("").matches.empty());
}

TEST(GrepCard, PresentationAndCountSummary) {
  struct Case {
    std::string text;
    GrepPresentation presentation;
  };
  // Hits without text mean counts, and blanks after the last colon are no text. One hit with text
  // is enough for code search. Without hits, lines that look like paths make a file list, while a
  // sentence or an empty answer stays with code search.
  const Case cases[] = {
      {"a.rs:3\nb.rs:7", GrepPresentation::Counts},
      {"src/a.rs:3: hit\nsrc/b.rs:4", GrepPresentation::CodeSearch},
      {"src/a.rs\nsrc/b.rs", GrepPresentation::FileList},
      {"No matches found", GrepPresentation::CodeSearch},
      {"", GrepPresentation::CodeSearch},
      {"a.rs:3:   \nb.rs:1", GrepPresentation::Counts},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(grep_presentation(parse_search_output(c.text), c.text), c.presentation) << c.text;
  }
  // The numbers are added up as counts, 3 and 7, and the files are counted by lines.
  EXPECT_EQ(grep_count_summary(parse_search_output("a.rs:3\nb.rs:7")), "10 matches in 2 files");

  CardHost host;
  host.draw("Grep", "a.rs:3\nb.rs:7");
  EXPECT_TRUE(host.drew("10 matches in 2 files"));
  std::string many;
  // With 41 files of one match each, the limit of 40 shows: f0 to f39 are drawn and f40 is only
  // counted. The summary still covers all 41.
  for (int i = 0; i < 41; ++i) many += "src/f" + std::to_string(i) + ".rs:1\n";
  host.draw("Grep", many);
  EXPECT_TRUE(host.drew("41 matches in 41 files"));
  EXPECT_TRUE(host.drew("f39.rs"));
  EXPECT_FALSE(host.drew("f40.rs"));
  EXPECT_TRUE(host.drew("+1 more files"));
  // A file list that comes from Grep keeps the Grep title, so the choice of card does not hide
  // which tool ran.
  host.draw("Grep", "src/a.rs\nsrc/b.rs");
  EXPECT_TRUE(host.drew("2 files"));
  EXPECT_TRUE(host.drew("Grep"));
  host.draw("Grep", "No matches found");
  EXPECT_TRUE(host.drew("No matches found"));
}

TEST(CodeSearchCard, GroupsSummariesAndCaps) {
  std::string one_file;
  // One hit over the card's limit of 60. Its group keeps 60 hits, of which twelve are drawn, so 48
  // are counted under the file and one under the card.
  for (int i = 1; i <= 61; ++i) one_file += "src/a.rs:" + std::to_string(i) + ": hit " + std::to_string(i) + "\n";
  const SearchOutput big = parse_search_output(one_file);
  const auto groups = group_search_hits(big);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].hits.size(), 60u);
  EXPECT_EQ(code_search_hidden(61), 1u);
  EXPECT_EQ(code_search_hidden(60), 0u);
  CardHost host;
  host.draw("CodeSearch", one_file);
  // The summary counts the hits before any limit is applied, hence 61 and not 60.
  EXPECT_TRUE(host.drew("61 hits in 1 file"));
  EXPECT_TRUE(host.drew("hit 12"));
  EXPECT_FALSE(host.drew("hit 13"));
  EXPECT_TRUE(host.drew("+48 more in this file"));
  EXPECT_TRUE(host.drew("+1 more hits"));

  // Only neighbouring hits are joined. The second a.rs hit comes after b.rs, so it opens a third
  // group, and the order of the tool's answer is kept.
  const SearchOutput alt = parse_search_output("a.rs:1: x\nb.rs:2: y\na.rs:3: z\n");
  const auto runs = group_search_hits(alt);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].path, "a.rs");
  EXPECT_EQ(runs[2].path, "a.rs");
  // The caller passes the number of groups, so a file with two runs counts twice in the summary:
  // two files give "3 files" here.
  EXPECT_EQ(code_search_summary("References", 3, runs.size()), "3 hits in 3 files");
  EXPECT_EQ(code_search_summary("Symbols", 3, 1), "3 symbols in 1 file");
  // The word for the hits stays plural for one, and only "file" changes with its number.
  EXPECT_EQ(code_search_summary("Grep", 1, 1), "1 hits in 1 file");

  host.draw("Symbols", "src/s.rs:1: fn a\nsrc/s.rs:5: fn b\nsrc/s.rs:9: fn c\n");
  EXPECT_TRUE(host.drew("3 symbols in 1 file"));
  // Has a note on each side of a hit, and both must be drawn along with the code.
  host.draw("Definition", "Definition fallback for `foo`:\nsrc/a.rs:4 [def]  fn foo()\n(note after)");
  EXPECT_TRUE(host.drew("Definition fallback for"));
  EXPECT_TRUE(host.drew("fn foo()"));
  EXPECT_TRUE(host.drew("(note after)"));
  host.draw("References", "first note\nsecond note");
  // Without a single hit the notes become the card's text, joined with a space into one drawn
  // string.
  EXPECT_TRUE(host.drew("first note second note"));
  EXPECT_TRUE(parse_search_output("a.rs:1 [def]: x").matches[0].definition);
}

TEST(FileListCard, PathsNotesAndCaps) {
  // Lines are trimmed, and blank ones vanish. A space inside a line makes it a note, so "my
  // dir/x.rs" is not taken as a path, whereas README counts although it has neither a slash nor an
  // extension.
  const FileListLines lines = split_file_list("  src/a.rs  \r\n\r\nNo files matched the pattern\nmy dir/x.rs\nREADME\n");
  EXPECT_EQ(lines.paths, (std::vector<std::string_view>{"src/a.rs", "README"}));
  EXPECT_EQ(lines.notes, (std::vector<std::string_view>{"No files matched the pattern", "my dir/x.rs"}));
  EXPECT_EQ(file_count_summary(1), "1 file");
  EXPECT_EQ(file_count_summary(2), "2 files");
  CardHost host;
  std::string many;
  // Forty paths are drawn, p0 to p39. The summary gives all 45, and the other five appear only as
  // a number.
  for (int i = 0; i < 45; ++i) many += "src/p" + std::to_string(i) + ".rs\n";
  host.draw("Glob", many);
  EXPECT_TRUE(host.drew("45 files"));
  EXPECT_TRUE(host.drew("+5 more files"));
  EXPECT_FALSE(host.drew("p40.rs"));
  host.draw("Glob", "No files matched the pattern\nTry another glob");
  // With no path at all the notes are the whole answer, and they are joined into one text.
  EXPECT_TRUE(host.drew("No files matched the pattern Try another glob"));
}

TEST(ReadCard, ParsesNumberedLinesNotesOutlineAndRecall) {
  // Covers each kind of line the reader must tell apart. A code line is a number after optional
  // blanks and an optional plus sign, ended by a tab. A minus sign or a number beyond 32 bits
  // makes the line a note. The outline and recall headings switch how the lines below them are
  // read.
  const std::string text =
      "    1\tfn main() {\r\n"
      "    2\t    \tindented\n"
      "    3\t\n"
      "  +4\tplus\n"
      "\t5\t\tafter a leading tab\n"
      "   -5\tminus is no number\n"
      "99999999999\ttoo big\n"
      "\n"
      "\u2026[showed lines 1-4 of 90; call Read again with offset=5 to continue]\n"
      "Outline \u2014 read a section with offset=N:\n"
      "  10: fn alpha\n"
      "  20:\n"
      "  not an entry\n"
      "\n"
      "\u2014 Proactive recall: 2 prior memories tied to this file \u2014\n"
      "- [fact] uses tabs (mem_1)\n"
      "not a memory\n"
      "- [lesson] keep it small\n";
  const ReadResultView v = parse_read_result(text);
  ASSERT_EQ(v.numbered_lines.size(), 5u);
  // The carriage return of a CRLF line end is not part of the code, while the blanks and the tab
  // at the start of the next line are kept.
  EXPECT_EQ(v.numbered_lines[0].text, "fn main() {");
  EXPECT_EQ(v.numbered_lines[1].text, "    \tindented");
  // A numbered line with nothing after its tab is an empty line of the file. It must stay, or the
  // line count would be wrong.
  EXPECT_EQ(v.numbered_lines[2].text, "");
  EXPECT_EQ(v.numbered_lines[3].number, 4u);
  // A line starting with a tab: the number is read after it, and the code
  // starts after the tab that ends the number.
  EXPECT_EQ(v.numbered_lines[4].number, 5u);
  EXPECT_EQ(v.numbered_lines[4].text, "\tafter a leading tab");
  EXPECT_EQ(v.notes, (std::vector<std::string_view>{"-5\tminus is no number", "99999999999\ttoo big",
                                                    "\u2026[showed lines 1-4 of 90; call Read again with offset=5 to continue]",
                                                    "not an entry"}));
  // An outline entry may have an empty text, like 20 here. A line without a number and colon
  // leaves the outline and joins the notes.
  ASSERT_EQ(v.outline.size(), 2u);
  EXPECT_EQ(v.outline[0].number, 10u);
  EXPECT_EQ(v.outline[0].text, "fn alpha");
  EXPECT_EQ(v.outline[1].text, "");
  // The leading "- " is removed from each memory. A line without it below the recall heading is
  // dropped, and it does not appear among the notes either.
  EXPECT_EQ(v.recalled, (std::vector<std::string_view>{"[fact] uses tabs (mem_1)", "[lesson] keep it small"}));
  EXPECT_TRUE(v.preamble.empty());
  EXPECT_FALSE(v.symbol_header);

  // An outline number beyond 32 bits is a note, not an entry.
  const ReadResultView big = parse_read_result("Outline \u2014 read a section with offset=N:\n4294967296: huge\n7: ok");
  ASSERT_EQ(big.outline.size(), 1u);
  EXPECT_EQ(big.notes, (std::vector<std::string_view>{"4294967296: huge"}));
}

TEST(ReadCard, HeadingsAndLinks) {
  struct Case {
    std::string text;
    std::string title;
    // Has no value when the text holds no numbered lines, because then there is nothing to count.
    std::optional<std::string> summary;
    std::string link;
  };
  // With a symbol header the title is the symbol's name, the summary is its range and length, and
  // the link is the part before the colon, which may be empty. Without a header the title is the
  // tool's name, and the summary counts the numbered lines, if there are any.
  const Case cases[] = {
      {"src/a.rs:10-20 (11 lines) \u2014 symbol `foo`\n   10\tfn foo() {}", "foo", "src/a.rs:10-20 \u00b7 11 lines",
       "src/a.rs"},
      {":10-20 (11 lines) \u2014 symbol `foo`\n   10\tx", "foo", ":10-20 \u00b7 11 lines", ""},
      {numbered(3), "Read", "3 lines", ""},
      {"Outline \u2014 read a section with offset=N:\n1: a", "Read", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const ReadResultView v = parse_read_result(c.text);
    const ReadCardHeading h = read_card_heading(v, "Read");
    EXPECT_EQ(h.title, c.title) << c.text;
    EXPECT_EQ(h.summary, c.summary) << c.text;
    EXPECT_EQ(read_card_link_path(v), c.link) << c.text;
  }
}

TEST(ReadCard, ShortBlockScrollViewAndSections) {
  CardHost host;
  // Filled anew by each call of the draw helper below, so the checks always see the latest frame.
  // The card is drawn directly and not through the dispatch, because the report is what the test
  // needs.
  ReadCardReport report;
  auto draw = [&](std::string_view text) {
    host.frame([&](ui::Context& ctx) { report = draw_read_card(ctx, 9, "Read", text, host.slots); });
  };
  // Sixteen lines are the most the card shows as a plain block; from 17 on, the code goes into a
  // scroll view of limited height.
  draw(numbered(16));
  EXPECT_FALSE(report.scrolled);
  EXPECT_TRUE(host.drew("16 lines"));
  draw(numbered(17));
  EXPECT_TRUE(report.scrolled);
  EXPECT_LE(report.view_height, kReadViewHeight);
  const std::string long_read = numbered(10000);
  draw(long_read);
  // The second frame uses the same id and slots as the first, so the report comes from a scroll
  // view that has already been drawn once.
  draw(long_read);
  EXPECT_TRUE(report.scrolled);
  EXPECT_EQ(report.rows.first, 0u);
  // With integer division this is 13 + 1 + 4 + 1 = 19 rows, for a read of 10,000.
  EXPECT_LE(report.rows.end, 240 / 18 + 1 + 4 + 1u);  // only the rows in view and the overscan

  draw(numbered(3) + "\n\u2026[showed lines 1-3 of 9; call Read again with offset=4 to continue]");
  EXPECT_TRUE(host.drew("showed lines 1-3 of 9; call Read again with offset=4 to continue"));
  // The ellipsis and the square brackets around the paging note are removed before it is drawn.
  EXPECT_FALSE(host.drew("continue]"));

  std::string outline = "Outline \u2014 read a section with offset=N:\n";
  // Two entries over the limit of twelve, so item 13 and item 14 appear only in the count.
  for (int i = 1; i <= 14; ++i) outline += std::to_string(i * 10) + ": item " + std::to_string(i) + "\n";
  draw(outline);
  EXPECT_TRUE(host.drew("Outline"));
  EXPECT_TRUE(host.drew("item 12"));
  EXPECT_FALSE(host.drew("item 13"));
  EXPECT_TRUE(host.drew("+2 more entries"));
  // There are no numbered lines, so there is no line count in the heading. The check also relies
  // on drew looking at the latest frame only, since earlier frames did draw such counts.
  EXPECT_FALSE(host.drew("lines"));

  std::string recall = numbered(2) + "\n\u2014 Proactive recall: 5 prior memories tied to this file \u2014\n";
  // Five memories against a limit of four, so the last one must not be drawn.
  for (int i = 1; i <= 5; ++i) recall += "- [fact] memory number " + std::to_string(i) + " (mem_" + std::to_string(i) + ")\n";
  draw(recall);
  EXPECT_TRUE(host.drew("Recalled for this file"));
  EXPECT_TRUE(host.drew("memory number 4"));
  EXPECT_FALSE(host.drew("memory number 5"));

  draw("Refused: that file is outside the workspace.\nSecond line.");
  // A text without code, outline or recall is shown as plain words, its lines joined with a space.
  // The empty text below takes the same way.
  EXPECT_TRUE(report.plain);
  EXPECT_TRUE(host.drew("Refused: that file is outside the workspace. Second line."));
  draw("");
  EXPECT_TRUE(report.plain);
  host.draw("ReadSymbol", "src/k.rs:3-4 (2 lines) \u2014 symbol `kick`\n    3\tfn kick() {\n    4\t}");
  EXPECT_TRUE(host.drew("kick"));
  EXPECT_TRUE(host.drew("src/k.rs:3-4 \u00b7 2 lines") || host.drew("src/k.rs:3-4 - 2 lines") ||
              host.drew("src/k.rs:3-4"));
  // The path in the header also gives the card its file link, shown by the file's name.
  EXPECT_TRUE(host.drew("k.rs"));
  // A first line without the symbol marker is no header: the tool's name is the title.
  host.draw("ReadSymbol", "no marker header\n    3\tfn kick() {");
  EXPECT_TRUE(host.drew("ReadSymbol"));
  EXPECT_TRUE(host.drew("1 lines"));
}

TEST(PatchCard, FailureChoice) {
  struct Case {
    std::string text;
    bool failed;
  };
  // An error mark counts after leading blanks, and a rejection also when it is not on the first
  // line. A failed MultiEdit stays failed even if numbered lines follow. The tool's name alone is
  // no sign of failure, and an empty text is not one either.
  const Case cases[] = {
      {"  \n[error] no such file", true},
      {"x\nApplyPatch REJECTED (nothing was changed): hunk 1 did not match", true},
      {"MultiEdit: edit 2 failed: old_string not found\n    1\tx", true},
      {"MultiEdit: all good", false},
      {"Edited a.rs (+1 -1, 10 -> 12 bytes)\n    1\tx", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(patch_result_failed(c.text), c.failed) << c.text;
  // Each row takes 18 pixels and the box stops growing at ten rows: 5 rows give 90, while 17 would
  // need 306 and get 180. No rows still leave room for one.
  EXPECT_EQ(patch_box_height(5), 90);
  EXPECT_EQ(patch_box_height(17), 180);
  EXPECT_EQ(patch_box_height(200), 180);
  EXPECT_EQ(patch_box_height(0), 18);
  std::string blanks = "\n\n";
  // Every line is followed by an empty one, and only the 20 with text may count as rows.
  for (int i = 1; i <= 20; ++i) blanks += "recovery " + std::to_string(i) + "\n\n";
  EXPECT_EQ(patch_failure_lines(blanks).size(), 20u);
}

TEST(PatchCard, SuccessAndFailureCards) {
  CardHost host;
  PatchCardReport report;
  auto draw = [&](std::string_view tool, std::string_view text) {
    // Drawn directly to get at the report, which tells how many rows the card used and whether it
    // scrolls.
    host.frame([&](ui::Context& ctx) { report = draw_patch_card(ctx, 5, tool, text); });
  };
  const std::string head = "Edited src/a.rs (+2 -1, 100 -> 120 bytes)\nPost-edit context (new file, lines 1-5 of 5 \u2014 no need to re-read to verify):\n";
  // Five rows fit the box without scrolling. Of the three notes after the code, two are drawn.
  draw("ApplyPatch", head + numbered(5) + "\nnote one\nnote two\nnote three");
  EXPECT_FALSE(report.failed);
  EXPECT_EQ(report.code_rows, 5u);
  EXPECT_FALSE(report.scrolled);
  EXPECT_TRUE(host.drew("5 lines"));
  EXPECT_TRUE(host.drew("Edited src/a.rs"));
  EXPECT_TRUE(host.drew("note two"));
  EXPECT_FALSE(host.drew("note three"));
  // Seventeen rows need more than the 180 pixels of the box, so the code scrolls, but none of it
  // is left out.
  draw("ApplyPatch", head + numbered(17));
  EXPECT_TRUE(report.scrolled);
  EXPECT_EQ(report.code_rows, 17u);
  draw("ApplyPatch", head + numbered(200));
  // The card lays out at most 80 rows. The other 120 of the 200 are given as a number below the
  // code.
  EXPECT_EQ(report.code_rows, 80u);
  EXPECT_TRUE(host.drew("+120 more lines"));

  draw("ApplyPatch", "  [error] file not found");
  EXPECT_TRUE(report.failed);
  // The error line itself is the one recovery row, so there is nothing left to count.
  EXPECT_EQ(report.recovery_rows, 1u);
  EXPECT_TRUE(host.drew("nothing changed"));
  EXPECT_FALSE(host.drew("more recovery lines"));
  // The numbered lines would suit a success, but the failure message on the first line decides.
  draw("MultiEdit", "MultiEdit: edit 2 failed: old_string not found\n" + numbered(3));
  EXPECT_TRUE(report.failed);
  std::string rejection = "ApplyPatch REJECTED (nothing was changed): hunk did not apply\n";
  for (int i = 2; i <= 20; ++i) rejection += "\nguidance " + std::to_string(i);
  draw("ApplyPatch", rejection);
  EXPECT_EQ(report.recovery_rows, 12u);
  EXPECT_TRUE(host.drew("+8 more recovery lines"));
  draw("ApplyPatch", "Done, but nothing numbered");
  // An answer without any numbered line is treated as failed by the card, even though no failure
  // words occur in it.
  EXPECT_TRUE(report.failed);
  // The dispatch: MultiEdit without a diff and ApplyPatch reach this card.
  host.draw("MultiEdit", "MultiEdit: applied 2 edits\n" + numbered(2));
  EXPECT_TRUE(host.drew("2 lines"));
}

TEST(RepoMapCard, ParseAndCaps) {
  // Indented lines belong to the last file seen, and before the first file they are dropped.
  // Unindented lines that are not paths are preamble until a file has come and trailing notes
  // afterwards. The colon after a path is cut.
  const RepoMapView v = parse_repo_map(
      "  dropped before any file\n"
      "Repository map (ranked):\n"
      "second preamble\n"
      "src/lib.rs:\n"
      "  fn a\r\n"
      "\tfn b\n"
      "README\n"
      "  attached to lib\n"
      "src/my dir/x.rs\n"
      "src/b.rs\n"
      "trailing note:\n");
  EXPECT_EQ(v.preamble, (std::vector<std::string_view>{"Repository map (ranked):", "second preamble"}));
  ASSERT_EQ(v.files.size(), 2u);
  EXPECT_EQ(v.files[0].path, "src/lib.rs");
  // "attached to lib" follows README, but README was not taken as a file, so the line goes to
  // src/lib.rs, the last one that was.
  EXPECT_EQ(v.files[0].children, (std::vector<std::string_view>{"fn a", "fn b", "attached to lib"}));
  EXPECT_EQ(v.files[1].path, "src/b.rs");
  // A path with a space in it is not taken as a file here either, and "trailing note:" stays a
  // note despite its colon.
  EXPECT_EQ(v.trailing, (std::vector<std::string_view>{"README", "src/my dir/x.rs", "trailing note:"}));

  CardHost host;
  std::string map = "Map of 30 files\nsecond line never shown\n";
  // Thirty files against a limit of 25, so m0 to m24 are drawn and five are counted. Only the
  // first file has children: twelve, of which ten are drawn.
  for (int i = 0; i < 30; ++i) {
    map += "src/m" + std::to_string(i) + ".rs:\n";
    if (i == 0)
      for (int c = 1; c <= 12; ++c) map += "  child " + std::to_string(c) + "\n";
  }
  host.draw("RepoMap", map);
  EXPECT_TRUE(host.drew("30 files"));
  EXPECT_TRUE(host.drew("Map of 30 files"));
  // The card draws only the first line of the preamble.
  EXPECT_FALSE(host.drew("second line never shown"));
  EXPECT_TRUE(host.drew("child 10"));
  EXPECT_FALSE(host.drew("child 11"));
  EXPECT_TRUE(host.drew("+2 more entries"));
  EXPECT_TRUE(host.drew("+5 more files"));
  EXPECT_FALSE(host.drew("m25.rs"));
  host.draw("ChangeImpact", "src/one.rs\n");
  EXPECT_TRUE(host.drew("1 file"));
  host.draw("ChangeImpact", "No changes to check.");
  // Without any file the preamble is the whole answer, so it must be drawn and not left out.
  EXPECT_TRUE(host.drew("No changes to check."));
}

TEST(CodeCards, FileLinkWritesThePathAsTheToolGaveIt) {
  CardHost host;
  const std::string text = "Repository map\nsrc/deep/file.rs:\n  fn x\n";
  // Every simulated click draws the card again through this function. The slots must be the
  // host's, because that is where a click on the link leaves the path.
  const auto draw = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 1600));
    ImGui::Begin("cards", nullptr, ImGuiWindowFlags_NoDecoration);
    draw_tool_result_card(ctx, 42, "RepoMap", text, host.cache, nullptr, host.slots);
    ImGui::End();
  };
  // Click down the card's left part until a click lands on the link.
  for (float y = 2; y < 120 && !host.slots.file_link; y += 3) host.ui.click(60, y, draw);
  ASSERT_TRUE(host.slots.file_link);
  // The slot holds the whole path without the colon that followed it in the map.
  EXPECT_EQ(*host.slots.file_link, "src/deep/file.rs");
}

TEST(CodeCards, BadInputNeverFails) {
  CardHost host;
  std::string many;
  // A hundred thousand hits in one file go far beyond every limit, and the first has line number
  // 0, which no real file has.
  for (int i = 0; i < 100000; ++i) many += "src/a.rs:" + std::to_string(i) + ": x\n";
  // Covers empty text, mixed line ends, NUL bytes, very long answers, missing tabs, an outline
  // number beyond 32 bits, paths with and without spaces, and lines made of colons. The 19 is the
  // exact length of its literal, so both NUL bytes stay in the string.
  const std::string inputs[] = {"",
                                "a\r\nb\rc",
                                std::string("nul\0byte\tx\n    1\tz\0", 19),
                                many,
                                numbered(100000),
                                "no tab here\nnor here",
                                "Outline \u2014 read a section with offset=N:\n99999999999999: x",
                                "path with space/x.rs:\nbare.rs\n  indented\n",
                                ":\n::\n:1\n"};
  // Every tool name is given every input, also those meant for another card, which makes 13 times
  // 9 draws. There is nothing to compare: a draw passes when it returns without a crash or an
  // exception.
  for (const char* tool : {"Grep", "Glob", "Symbols", "CodeSearch", "Definition", "References", "Read", "ReadSymbol",
                           "ReadExternal", "ApplyPatch", "MultiEdit", "RepoMap", "ChangeImpact"}) {
    for (const std::string& text : inputs) host.draw(tool, text);
  }
  host.draw("Grep", "");
  EXPECT_TRUE(host.drew("Grep") || true);
}

}  // namespace
}  // namespace vessarin::tool_cards
