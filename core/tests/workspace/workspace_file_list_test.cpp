// Ranking workspace paths against a mention's query.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workspace/workspace_file_list.hpp"

namespace vessarin::workspace {
namespace {

// Checks the scoring, ranking and name-skipping rules on literal strings, without touching the
// disk. A score is the base of the rule that matched less the path's length in bytes, with at most
// 120 taken off; ranking sorts by that score and cuts the list.
struct ScoreCase {
  std::string path;
  std::string query;
  bool matches;
  int score;
};

TEST(PathMatchScore, FollowsTheFirstRuleThatHolds) {
  const std::string long_path = std::string(126, 'a') + "/x.rs";  // 131 bytes
  // Several rules can fit one path, and the highest base wins: "main.rs" is also a substring of
  // "src/main.rs", but as its file name it earns 650 - 11 = 639, not 400 - 11.
  const std::vector<ScoreCase> cases = {
      {"main.rs", "main.rs", true, 1000 - 7},
      {"src/main.rs", "main.rs", true, 650 - 11},
      {"src/main.rs", "src/ma", true, 800 - 11},
      {"src/main.rs", "c/mai", true, 400 - 11},
      {"src/main.rs", "smr", true, 120 - 11},
      {"src/main.rs", "msr", false, 0},
      {"Src/Main.RS", "src/main.rs", true, 1000 - 11},
      {"src/main.rs", "", true, 1 - 11},
      {long_path, "", true, 1 - 120},
      {long_path, "x.rs", true, 650 - 120},
  };
  for (const ScoreCase& c : cases) {
    std::int32_t score = 0;
    EXPECT_EQ(score_path_match(c.path, c.query, score), c.matches) << c.path << " / " << c.query;
    // A failed match promises nothing about the score, so it is compared only for matches.
    if (c.matches) {
      EXPECT_EQ(score, c.score) << c.path << " / " << c.query;
    }
  }
}

TEST(PathMatchRanking, BestScoreFirstThenPathBytesAndEightKept) {
  const std::vector<std::string> files = {"src/main.rs", "main.rs", "docs/readme.md"};
  const std::vector<PathMatch> ranked = rank_path_matches(files, "main.rs");
  ASSERT_EQ(ranked.size(), 2u);
  EXPECT_EQ(ranked[0], (PathMatch{"main.rs", 993}));
  EXPECT_EQ(ranked[1], (PathMatch{"src/main.rs", 639}));
  EXPECT_EQ(rank_path_matches({"src/main.rs", "x.txt"}, "smr"), (std::vector<PathMatch>{{"src/main.rs", 109}}));

  // An empty query: every file scores 1 less its length; the shortest go first, ties by path.
  std::vector<std::string> many;
  for (int i = 0; i < 12; ++i) many.push_back("dir/file" + std::to_string(i) + ".txt");
  many.push_back("b.rs");
  many.push_back("a.rs");
  // The ten one-digit names are 13 bytes long and score -12; file10 and file11 have 14 and score
  // -13, so they come after file9 although "file10" sorts before "file2".
  const std::vector<PathMatch> top = rank_path_matches(many, "");
  ASSERT_EQ(top.size(), kMentionMatchLimit);
  EXPECT_EQ(top[0].path, "a.rs");
  EXPECT_EQ(top[1].path, "b.rs");
  EXPECT_EQ(top[2].path, "dir/file0.txt");
  EXPECT_EQ(top[3].path, "dir/file1.txt");
  EXPECT_EQ(top[7].path, "dir/file5.txt");
  EXPECT_EQ(top[7].score, 1 - 13);
}

TEST(WorkspaceNames, TheHeavyFoldersAndDotNamesAreSkipped) {
  for (const char* name : {".git", ".vessarin", ".halvicor", "target", "node_modules", "dist", "build", ".next",
                           ".cache", ".venv", ".env", ".idea"}) {
    EXPECT_TRUE(skipped_workspace_name(name)) << name;
  }
  // "Build" and "targets" show that names are compared whole and with their case.
  for (const char* name : {".github", ".cargo", "src", "Build", "main.rs", "targets"}) {
    EXPECT_FALSE(skipped_workspace_name(name)) << name;
  }
}

}  // namespace
}  // namespace vessarin::workspace
