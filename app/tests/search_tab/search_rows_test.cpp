// The search tab's rows, snippets, status line and empty states, without a
// window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search_tab/search_rows.hpp"

namespace vessarin::app::search_tab {
namespace {

// The tests feed plain values to the functions behind the result list and compare what comes back.
// Hits are first grouped by file, then the groups are flattened into rows that refer back by
// index, so the order of both lists matters. Snippets, the status line and the empty states are
// checked separately, straight from their arguments. The helper gives successive hits line numbers
// counting up from 1.
std::vector<SearchHit> rows_hits(const std::vector<std::string>& rels) {
  std::vector<SearchHit> hits;
  std::uint32_t line = 1;
  for (const std::string& rel : rels) hits.push_back(SearchHit{"/w/" + rel, rel, "text", line++});
  return hits;
}

TEST(SearchRows, GroupsByFileInFirstAppearanceOrder) {
  const auto hits = rows_hits({"b.txt", "a/c.txt", "b.txt", "a/c.txt", "d.txt"});
  const auto groups = group_hits(hits);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].rel, "b.txt");
  EXPECT_EQ(groups[0].hits, (std::vector<std::size_t>{0, 2}));
  EXPECT_EQ(groups[1].rel, "a/c.txt");
  EXPECT_EQ(groups[2].hits, (std::vector<std::size_t>{4}));
  const auto rows = build_search_rows(groups);
  // A FileHeader holds an index into groups, while a Hit holds an index into the original hits.
  // The hit numbers therefore run 0, 2, 1, 3, 4 once the files are gathered together.
  const std::vector<SearchRow> expected = {row::FileHeader{0}, row::Hit{0}, row::Hit{2}, row::FileHeader{1},
                                           row::Hit{1},        row::Hit{3}, row::FileHeader{2}, row::Hit{4}};
  EXPECT_EQ(rows, expected);
}

TEST(SearchRows, TwelveHitsPerFileThenTheRest) {
  struct Case {
    std::size_t hits;
    std::size_t rows;
    std::optional<std::size_t> more;
  };
  // A file takes one header, at most 12 hits, and one closing row if hits are left over. So 13
  // hits give 1 + 12 + 1 = 14 rows, and 40 hits also give 14, with 40 - 12 = 28 in the last.
  for (const Case c : {Case{12, 13, std::nullopt}, Case{13, 14, 1}, Case{40, 14, 28}}) {
    const auto rows = build_search_rows(group_hits(rows_hits(std::vector<std::string>(c.hits, "f.txt"))));
    EXPECT_EQ(rows.size(), c.rows) << c.hits;
    if (c.more) {
      ASSERT_TRUE(std::holds_alternative<row::MoreInFile>(rows.back()));
      EXPECT_EQ(std::get<row::MoreInFile>(rows.back()).count, *c.more);
    } else {
      EXPECT_TRUE(std::holds_alternative<row::Hit>(rows.back()));
    }
  }
  EXPECT_EQ(more_in_file_label(1), "1 more matches in this file");
}

TEST(SearchRows, SnippetsCutAroundTheFirstMatch) {
  struct Case {
    std::string text;
    std::string query;
    std::string shown;
  };
  const std::string a40(40, 'a');
  const std::string a41(41, 'a');
  const std::string b120(120, 'b');
  // Up to 40 characters are kept before the match and 100 after it, and dots mark each cut side.
  // With no match or an empty query, the first 180 characters are kept without dots. Outer blanks
  // are trimmed, and case is ignored when matching.
  const std::vector<Case> cases = {
      {a40 + "HIT", "hit", a40 + "HIT"},
      {a41 + "HIT", "hit", "..." + a40 + "HIT"},
      {"HIT" + b120, "hit", "HIT" + std::string(100, 'b') + "..."},
      {std::string(300, 'z'), "hit", std::string(180, 'z')},
      {"  padded hit  ", "hit", "padded hit"},
      {std::string(300, 'z'), "", std::string(180, 'z')},
  };
  for (const Case& c : cases) EXPECT_EQ(make_snippet(c.text, c.query).text, c.shown) << c.text;
}

TEST(SearchRows, EveryMatchHighlightedByCharacters) {
  const Snippet s = make_snippet("aXa xa XAXA", "xa");
  // Ranges are half-open, and touching matches stay separate: XAXA gives 7 to 9 and 9 to 11.
  EXPECT_EQ(s.highlights, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 3}, {4, 6}, {7, 9}, {9, 11}}));
  // Lower-casing that changes a character's length keeps whole characters.
  const Snippet u = make_snippet("\xC4\xB0stanbul ist", "ist");
  // The dotted capital takes two bytes in UTF-8, so the second match begins at byte 10 but at
  // character 9.
  EXPECT_EQ(u.highlights, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 3}, {9, 12}}));
  const Snippet e = make_snippet("ÉTÉ été", "été");
  EXPECT_EQ(e.highlights, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 3}, {4, 7}}));
  // Behind a cut front the ranges count the "..." too.
  const Snippet cut = make_snippet(std::string(50, 'a') + "hit", "hit");
  // Of the 50 leading letters 40 remain, so the match starts at 3 + 40 = 43.
  EXPECT_EQ(cut.highlights, (std::vector<std::pair<std::size_t, std::size_t>>{{43, 46}}));
}

TEST(SearchRows, StatusLine) {
  struct Case {
    bool searching;
    std::string last;
    std::size_t hits, files;
    bool capped;
    std::string text;
    bool live;
  };
  const std::vector<Case> cases = {
      {true, "abc", 0, 0, false, "Searching for 'abc'", false},
      {false, "abc", 1, 1, false, "1 results in 1 file", true},
      {false, "abc", 400, 3, true, "400+ results in 3 files", true},
      {false, "abc", 0, 0, false, "0 results in 0 files", true},
      {false, "", 0, 0, false, "Type to search across this workspace", false},
  };
  for (const Case& c : cases) {
    // A running search takes precedence over the counts. The line is live only when a query has
    // finished, and a cap puts a plus after the hit count.
    const StatusLine line = search_status_line(c.searching, c.last, c.hits, c.files, c.capped);
    EXPECT_EQ(line.text, c.text);
    EXPECT_EQ(line.live, c.live) << c.text;
    EXPECT_EQ(line.capped, c.capped) << c.text;
  }
}

TEST(SearchRows, EmptyStates) {
  // The checks have an order: a missing workspace wins even while searching is true, and a running
  // search wins over the query and the results.
  EXPECT_EQ(search_empty_state(false, true, "x", true)->title, "No workspace open");
  EXPECT_EQ(search_empty_state(true, true, "x", true)->body, "Scanning the workspace for `x` on a worker thread.");
  EXPECT_EQ(search_empty_state(true, false, "", true)->title, "Search your workspace");
  EXPECT_EQ(search_empty_state(true, false, "x", true)->title, "No matches found");
  EXPECT_EQ(search_empty_state(true, false, "x", true)->glyph, 0xE4E2u);
  // With results to show there is no empty state, so the optional is empty.
  EXPECT_FALSE(search_empty_state(true, false, "x", false));
}

}  // namespace
}  // namespace vessarin::app::search_tab
