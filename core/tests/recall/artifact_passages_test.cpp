// Cutting artifacts into passages: the summary paragraph, headings and
// fences, the 49/50-character rule, the limit of 20, and a check against
// md4c that on plain Markdown our headings and fenced blocks are the ones a
// Markdown parser finds.
#include "recall/artifact_passages.hpp"

#include <gtest/gtest.h>
#include <md4c.h>

#include <string>
#include <vector>

namespace vessarin::recall {
namespace passages_test {

// Counts pieces, not bytes: repeat("é", 49) is 98 bytes long.
std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

// Prose of exactly `n` characters (no surrounding whitespace).
std::string prose(std::size_t n) {
  // For 53 this gives five runs of ten letters and then "xxx". The text is plain ASCII without
  // line feeds, "#" or backticks, so bytes equal characters and it can never be taken for a
  // heading or a fence.
  std::string out = repeat("abcdefghij", n / 10) + repeat("x", n % 10);
  return out;
}

TEST(ArtifactPassages, ShortOpeningThenAHeadingGivesSummaryAndOneSection) {
  const std::string body = "Deploys go out on Tuesdays.\nAsk first.\n\n## Rollback steps\n" + prose(60) + "\n";
  const auto passages = split_artifact_passages("  Release runbook ", body);
  ASSERT_EQ(passages.size(), 2u);
  // The title is trimmed and the two opening lines are joined by a space. Those lines come to 38
  // characters, too few for a section of their own, so the section under the heading follows
  // directly with index 1.
  EXPECT_EQ(passages[0], (ArtifactPassage{"Release runbook \u2014 Deploys go out on Tuesdays. Ask first.", std::nullopt,
                                          0, PassageKind::Summary}));
  EXPECT_EQ(passages[1], (ArtifactPassage{prose(60), "Rollback steps", 1, PassageKind::Section}));
}

TEST(ArtifactPassages, FortyNineCharactersAreNoPassageFiftyAre) {
  struct Case {
    std::string name;
    std::string body;
    std::vector<ArtifactPassage> after_summary;
  };
  // "é" is two bytes and one character: the counts are characters.
  const std::string accented49 = repeat("é", 49);
  // This is 100 bytes, and the string before it 98. A count of bytes would accept both, while a
  // count of characters accepts just this one.
  const std::string accented50 = repeat("é", 50);
  // In the last case the prose stands between the two blocks but comes out before them, and the
  // index follows that order: 1 for the prose, 2 and 3 for the code. The lengths 51, 52 and 53
  // differ so that a swap would show.
  const std::vector<Case> cases = {
      {"prose 49, code 50", "# H\n" + prose(49) + "\n```\n" + prose(50) + "\n```\n",
       {{prose(50), "H", 1, PassageKind::Code}}},
      {"prose 50, code 49", "# H\n" + prose(50) + "\n```\n" + prose(49) + "\n```\n",
       {{prose(50), "H", 1, PassageKind::Section}}},
      {"accented 49 and 50", "## A\n" + accented49 + "\n## B\n" + accented50 + "\n",
       {{accented50, "B", 1, PassageKind::Section}}},
      {"whitespace does not count", "## A\n   " + prose(49) + "   \n\n\n",
       {}},
      {"prose lines joined by line feeds", "## A\n" + prose(30) + "\n" + prose(30) + "\n",
       {{prose(30) + "\n" + prose(30), "A", 1, PassageKind::Section}}},
      {"text before the first heading has no heading", prose(50) + "\n# Later\n",
       {{prose(50), std::nullopt, 1, PassageKind::Section}}},
      {"a block left open still counts", "## A\n```sh\n" + prose(50) + "\n",
       {{prose(50), "A", 1, PassageKind::Code}}},
      {"two blocks after the prose, in order", "## A\n```\n" + prose(51) + "\n```\n" + prose(52) + "\n```\n" +
                                                   prose(53) + "\n```\n",
       {{prose(52), "A", 1, PassageKind::Section},
        {prose(51), "A", 2, PassageKind::Code},
        {prose(53), "A", 3, PassageKind::Code}}},
  };
  for (const Case& c : cases) {
    const auto passages = split_artifact_passages("T", c.body);
    // Asserted before the summary is skipped, since begin() + 1 on an empty list would be out of
    // bounds.
    ASSERT_GE(passages.size(), 1u) << c.name;
    EXPECT_EQ(std::vector<ArtifactPassage>(passages.begin() + 1, passages.end()), c.after_summary) << c.name;
  }
}

TEST(ArtifactPassages, WhatIsAHeading) {
  struct Case {
    std::string line;
    std::optional<std::string> heading;  // nullopt: the line stays prose
  };
  // A heading needs one to six "#" signs and then a space, and may be indented. Seven signs, a
  // sign alone, or a letter or tab right after it leave the line as prose.
  const std::vector<Case> cases = {
      {"# One", "One"},
      {"###### Six", "Six"},
      {"   ## Indented  ", "Indented"},
      {"#Letter", std::nullopt},
      {"####### Seven", std::nullopt},
      {"#", std::nullopt},
      {"#\tTab", std::nullopt},
  };
  for (const Case& c : cases) {
    // The 50 characters after the line are enough for a section either way, so there are two
    // passages in every case. What changes is whether the line turns into the heading or stays at
    // the front of the text.
    const auto passages = split_artifact_passages("T", c.line + "\n" + prose(50) + "\n");
    ASSERT_EQ(passages.size(), 2u) << c.line;
    EXPECT_EQ(passages[1].heading, c.heading) << c.line;
    if (!c.heading) {
      EXPECT_EQ(passages[1].text, c.line + "\n" + prose(50)) << c.line;
    }
  }
}

// Both fence lines are indented and the opening one carries a language name, and they must still
// be recognised. Otherwise the "#" line would start a new section and replace "Outer" as the
// heading.
TEST(ArtifactPassages, AHeadingInsideAFenceStaysInTheBlock) {
  const std::string block = "# not a heading\n" + prose(50);
  const std::string body = "## Outer\n  ```md\n" + block + "\n  ```\n";
  const auto passages = split_artifact_passages("T", body);
  ASSERT_EQ(passages.size(), 2u);
  EXPECT_EQ(passages[1], (ArtifactPassage{block, "Outer", 1, PassageKind::Code}));
}

// The summary takes the first of the 20 places, which leaves 19 for sections: numbers 0 to 18,
// hence the last heading.
TEST(ArtifactPassages, ThirtySectionsGiveTwenty) {
  std::string body;
  for (int i = 0; i < 30; ++i) body += "## Section " + std::to_string(i) + "\n" + prose(80) + "\n\n";
  const auto passages = split_artifact_passages("T", body);
  ASSERT_EQ(passages.size(), kMaxArtifactPassages);
  for (std::size_t i = 0; i < passages.size(); ++i) EXPECT_EQ(passages[i].index, i);
  EXPECT_EQ(passages.back().heading, "Section 18");
  // Code blocks stop at the limit too.
  std::string code = "## C\n";
  // All forty blocks lie under one heading, so the limit has to hold within a section and not just
  // between sections.
  for (int i = 0; i < 40; ++i) code += "```\n" + prose(60) + "\n```\n";
  EXPECT_EQ(split_artifact_passages("T", code).size(), kMaxArtifactPassages);
}

// There is a summary even when there is nothing to cut, so front() may be used on the result here.
// With a title and no body the dash is left out as well.
TEST(ArtifactPassages, EmptyTitleAndBodyGiveOneEmptySummary) {
  EXPECT_EQ(split_artifact_passages("", ""),
            (std::vector<ArtifactPassage>{{"", std::nullopt, 0, PassageKind::Summary}}));
  EXPECT_EQ(split_artifact_passages("  Title  ", "").front().text, "Title");
}

TEST(ArtifactPassages, TheSummarySkipsHeadingsFencesAndRules) {
  struct Case {
    std::string body;
    std::string summary;
  };
  // Fence lines are skipped but the text between them counts, which is why "code line" joins
  // "after". Three dashes are a rule and two are text. "#tag line" is left out here although a
  // line of that form stays prose in a section: the summary test is looser than the heading test.
  const std::vector<Case> cases = {
      {"# Title\n\n\nFirst line\r\nsecond line\r\n\r\nNext paragraph\r\n", "T \u2014 First line second line"},
      {"---\n```\ncode line\n```\nafter\n", "T \u2014 code line after"},
      {"--\nshort dashes count\n", "T \u2014 -- short dashes count"},
      {"## Only headings\n### here\n", "T"},
      {"\n\n   \n", "T"},
      {"#tag line\ntext\n", "T \u2014 text"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(split_artifact_passages("T", c.body).front().text, c.summary) << c.body;
  }
}

// The carriage return must go from the heading as well as from the prose, or "A" would not compare
// equal.
TEST(ArtifactPassages, CarriageReturnsBeforeLineFeedsAreDropped) {
  const std::string body = "## A\r\n" + prose(25) + "\r\n" + prose(25) + "\r\n";
  const auto passages = split_artifact_passages("T", body);
  ASSERT_EQ(passages.size(), 2u);
  EXPECT_EQ(passages[1].text, prose(25) + "\n" + prose(25));
  EXPECT_EQ(passages[1].heading, "A");
}

// md4c's view of a document: its ATX headings and fenced code blocks.
struct Md4cBlocks {
  std::vector<std::string> headings;
  std::vector<std::string> code;
  // Points at the newest element of one of the two lists while its block is open. Growing a list
  // may move its elements, but the pointer is cleared when the block is left, before the next one
  // is added.
  std::string* current = nullptr;
};

Md4cBlocks md4c_blocks(const std::string& body) {
  Md4cBlocks out;
  MD_PARSER parser{};
  parser.flags = MD_DIALECT_COMMONMARK;
  // The md4c callbacks are plain function pointers, so these lambdas capture nothing and reach the
  // result through the user pointer.
  parser.enter_block = [](MD_BLOCKTYPE type, void* detail, void* user) -> int {
    auto* blocks = static_cast<Md4cBlocks*>(user);
    if (type == MD_BLOCK_H) {
      blocks->current = &blocks->headings.emplace_back();
    } else if (type == MD_BLOCK_CODE && static_cast<MD_BLOCK_CODE_DETAIL*>(detail)->fence_char == '`') {
      // Taken for backtick fences alone. An indented code block has no fence character in md4c, so
      // current stays null and its text is ignored.
      blocks->current = &blocks->code.emplace_back();
    }
    return 0;
  };
  parser.leave_block = [](MD_BLOCKTYPE type, void*, void* user) -> int {
    if (type == MD_BLOCK_H || type == MD_BLOCK_CODE) static_cast<Md4cBlocks*>(user)->current = nullptr;
    return 0;
  };
  // The parser calls the span callbacks without testing for null, so both must be set although
  // they do nothing.
  parser.enter_span = [](MD_SPANTYPE, void*, void*) -> int { return 0; };
  parser.leave_span = [](MD_SPANTYPE, void*, void*) -> int { return 0; };
  // One block's text arrives in several calls, so the pieces are appended.
  parser.text = [](MD_TEXTTYPE, const MD_CHAR* text, MD_SIZE size, void* user) -> int {
    auto* blocks = static_cast<Md4cBlocks*>(user);
    if (blocks->current != nullptr) blocks->current->append(text, size);
    return 0;
  };
  md_parse(body.data(), static_cast<MD_SIZE>(body.size()), &parser, &out);
  return out;
}

TEST(ArtifactPassages, OnPlainMarkdownMd4cFindsTheSameHeadingsAndFences) {
  // Our headings are read back from passages, so every heading here is followed by at least 50
  // characters of prose or code. One with less would appear in md4c's list and be missing from
  // ours.
  const std::vector<std::string> fixtures = {
      "# Release runbook\n\nShip on Tuesdays once the release train is green and signed off.\n\n"
      "## Build\n\n" + prose(70) +
          "\n\n```sh\n" + prose(55) + "\n" + prose(20) + "\n```\n\n## Roll back\n\n" + prose(90) + "\n",
      "Intro paragraph of the guide, long enough to be a passage of its own.\n\n### Step one\n\n" + prose(50) +
          "\n\n```\n# a comment, not a heading\n" + prose(60) + "\n```\n\n#### Step two\n\n```python\n" +
          prose(64) + "\n```\n",
      "## Checklist\n\n- item one that is long enough to be counted as prose here\n- item two\n\n"
      "###### Deep heading\n\n" +
          prose(51) + "\n",
  };
  for (const std::string& body : fixtures) {
    const Md4cBlocks md = md4c_blocks(body);
    const auto passages = split_artifact_passages("T", body);
    std::vector<std::string> headings;
    std::vector<std::string> code;
    for (const auto& p : passages) {
      // A section and its code block both carry the heading, as under "Build", so a repeat right
      // after itself is counted once.
      if (p.heading && (headings.empty() || headings.back() != *p.heading)) headings.push_back(*p.heading);
      if (p.kind == PassageKind::Code) code.push_back(p.text);
    }
    std::vector<std::string> md_code;
    // In md4c the last code line ends in a line feed, which our passages do not have, so trailing
    // ones are cut. For a block of nothing but line feeds, npos + 1 wraps to 0 and gives an empty
    // string.
    for (const std::string& c : md.code) md_code.emplace_back(std::string(c.substr(0, c.find_last_not_of('\n') + 1)));
    EXPECT_EQ(headings, md.headings) << body;
    EXPECT_EQ(code, md_code) << body;
  }
}

TEST(ArtifactPassages, AMegabyteBodyStaysWithinTheLimit) {
  // Each round adds 338 bytes, so it takes 3103 rounds to reach a mebibyte. That makes over 6000
  // pieces long enough to be passages, of which 20 may come back.
  std::string body;
  while (body.size() < (1u << 20)) body += "## Part\n" + prose(200) + "\n```\n" + prose(120) + "\n```\n";
  const auto passages = split_artifact_passages("Big", body);
  EXPECT_EQ(passages.size(), kMaxArtifactPassages);
}

}  // namespace passages_test
}  // namespace vessarin::recall
