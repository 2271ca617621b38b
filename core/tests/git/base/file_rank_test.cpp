// The palette's file ranking as pure functions: the three match rules and
// their byte counts, the query's clean-up, the recent files first, the
// order of equal scores, the row cap, and queries of odd bytes.
#include "git/base/file_rank.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessarin::git {
namespace {

std::vector<FileIndexEntry> index_of(const std::vector<std::string>& rels) {
  std::vector<FileIndexEntry> out;
  for (const std::string& r : rels) out.push_back({r, stdfs::path("/repo") / r});
  return out;
}

std::vector<std::string> ranked_rels(const std::vector<FileIndexEntry>& entries, const RecentEntries& recents,
                                     std::string_view query) {
  std::vector<std::string> out;
  for (const FileCandidate& c : rank_files(entries, recents, query)) out.push_back(entries[c.entry].rel);
  return out;
}

const PathsEqual kSame = [](const stdfs::path& a, const stdfs::path& b) {
  return a.lexically_normal() == b.lexically_normal();
};

RecentEntries no_recents(const std::vector<FileIndexEntry>& entries) { return find_recent_entries(entries, {}, kSame); }

TEST(FileRank, ScoresFollowTheThreeRules) {
  struct Case {
    std::string candidate;
    std::string query;
    std::optional<std::int32_t> score;
  };
  const std::vector<Case> cases = {
      {"src/main.rs", "main", 10996},      // substring at 4, after the last slash at 3
      {"main/readme.md", "main", 10000},   // substring at 0, before the last slash
      {"src/main.rs", "srcmain", 984},     // subsequence: the slash keeps the compacted text from matching
      {"a-b", "ab", 9498},                 // compacted "ab" at 0
      {"Docs/Read_Me.TXT", "readme", 9500 - (14 + 5)},  // compacted "docs/readmetxt", lower-cased
      {"main.rs", "main", 11000},          // no slash: the file name
      {"src/main.rs", "xyz", std::nullopt},
      {"src/main.rs", "niam", std::nullopt},  // out of order
      {"a/b/c", "abc", 100 + 20 + 100 + 20 + 100 + 20 + 80 - 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(score_file_match(c.candidate, c.query), c.score) << c.candidate << " / " << c.query;
  }
}

TEST(FileRank, TheQueryLosesItsWhiteSpaceAndAsciiCase) {
  EXPECT_EQ(file_query_text("My File"), "myfile");
  EXPECT_EQ(file_query_text(" \tSRC\u00a0Main\n"), "srcmain");
  EXPECT_EQ(file_query_text("\u00c9t\u00c9"), "\u00c9t\u00c9");  // only A to Z change
  EXPECT_EQ(file_query_text("a\xff b"), "a\xff" "b");           // invalid bytes kept as they are
}

TEST(FileRank, EqualScoresPutTheShorterPathFirstThenBytes) {
  const auto entries = index_of({"lib/zeta/x.txt", "b/x.txt", "a/x.txt", "x.txt.bak"});
  // "x.txt" starts in the file name of each: earlier starts score higher;
  // a/x.txt and b/x.txt tie in score and length, and their bytes decide.
  EXPECT_EQ(ranked_rels(entries, no_recents(entries), "x.txt"),
            (std::vector<std::string>{"x.txt.bak", "a/x.txt", "b/x.txt", "lib/zeta/x.txt"}));
}

TEST(FileRank, AnEmptyQueryListsTheRecentFilesInOrderThenByLengthAndPath) {
  const auto entries = index_of({"src/main.rs", "README.md", "b.txt", "a.txt", "docs/guide.md"});
  const std::vector<stdfs::path> recents = {"/repo/docs/guide.md", "/repo/gone.txt", "/repo/./src/main.rs",
                                            "/repo/docs/guide.md"};
  const RecentEntries found = find_recent_entries(entries, recents, kSame);
  EXPECT_EQ(found.in_order, (std::vector<std::size_t>{4, 0}));
  const auto ranked = rank_files(entries, found, "");
  ASSERT_EQ(ranked.size(), 5u);
  EXPECT_TRUE(ranked[0].recent && ranked[1].recent);
  EXPECT_FALSE(ranked[2].recent);
  EXPECT_EQ(ranked_rels(entries, found, "  "),
            (std::vector<std::string>{"docs/guide.md", "src/main.rs", "a.txt", "b.txt", "README.md"}));
}

TEST(FileRank, RecentFilesMustMatchAQueryAndAreSortedAmongThemselves) {
  const auto entries = index_of({"src/main.rs", "main/readme.md", "other.rs", "main.rs"});
  const std::vector<stdfs::path> recents = {"/repo/main/readme.md", "/repo/other.rs", "/repo/src/main.rs"};
  const RecentEntries found = find_recent_entries(entries, recents, kSame);
  // other.rs does not match; src/main.rs (10996) beats main/readme.md (10000);
  // main.rs (11000) is not recent and comes after them.
  EXPECT_EQ(ranked_rels(entries, found, "main"),
            (std::vector<std::string>{"src/main.rs", "main/readme.md", "main.rs"}));
}

TEST(FileRank, AtMost240RowsWithTheRecentOnesKept) {
  std::vector<std::string> rels;
  for (int i = 0; i < 20'000; ++i) rels.push_back("dir" + std::to_string(i % 50) + "/file" + std::to_string(i) + ".cpp");
  const auto entries = index_of(rels);
  const std::vector<stdfs::path> recents = {entries[19'999].abs};
  const RecentEntries found = find_recent_entries(entries, recents, kSame);
  const auto empty = rank_files(entries, found, "");
  ASSERT_EQ(empty.size(), kFileRankRows);
  EXPECT_EQ(empty[0].entry, 19'999u);
  // After the recent one, the shortest paths in byte order.
  EXPECT_EQ(entries[empty[1].entry].rel, "dir0/file0.cpp");
  EXPECT_EQ(entries[empty[2].entry].rel, "dir1/file1.cpp");
  const auto queried = rank_files(entries, found, "file1");
  ASSERT_EQ(queried.size(), kFileRankRows);
  EXPECT_EQ(entries[queried[1].entry].rel, "dir1/file1.cpp");
  for (std::size_t i = 2; i < queried.size(); ++i) {
    EXPECT_GE(queried[i - 1].score, queried[i].score);
  }
}

TEST(FileRank, OddQueriesRankWithoutFailing) {
  const auto entries = index_of({"emoji/\xf0\x9f\x98\x80.txt", "bad/\xff\xfe.bin", "plain.txt"});
  const RecentEntries none = no_recents(entries);
  EXPECT_EQ(ranked_rels(entries, none, "\xf0\x9f\x98\x80"), (std::vector<std::string>{"emoji/\xf0\x9f\x98\x80.txt"}));
  EXPECT_EQ(ranked_rels(entries, none, "\xff"), (std::vector<std::string>{"bad/\xff\xfe.bin"}));
  EXPECT_TRUE(rank_files(entries, none, std::string(10 * 1024, 'q')).empty());
  // A path far longer than its score's base ranks below zero, never wraps.
  const std::string long_path = std::string(12'000, 'd') + "/z";
  const auto score = score_file_match(long_path, "dz");
  ASSERT_TRUE(score);
  EXPECT_LT(*score, 0);
}

TEST(FileRank, TheWalkSkipsRecentEntriesAndYieldsMatchesInIndexOrder) {
  const auto entries = index_of({"a.rs", "b.md", "c.rs"});
  const std::vector<bool> recent = {true, false, false};
  FileResultWalk walk{entries, &recent, "rs", 0};
  const auto first = next_file_result(walk);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->entry, 2u);
  EXPECT_FALSE(next_file_result(walk));
}

}  // namespace
}  // namespace vessarin::git
