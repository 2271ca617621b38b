// The tracked-file listing as pure functions: each piece of git's output
// kept or skipped, the cap in git's order, the byte order and the dropped
// duplicates, the unique-name table, and the two git commands' errors.
#include "git/base/file_index.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessarin::git {
namespace {

using namespace std::string_literals;

std::string nul_joined(const std::vector<std::string>& pieces) {
  std::string out;
  for (const std::string& p : pieces) {
    out += p;
    out += '\0';
  }
  return out;
}

std::vector<std::string> rels(const std::vector<FileIndexEntry>& entries) {
  std::vector<std::string> out;
  for (const FileIndexEntry& e : entries) out.push_back(e.rel);
  return out;
}

TEST(FileIndexListing, EachPieceIsKeptAsItsRepositoryPathOrSkipped) {
  struct Case {
    std::string piece;
    std::optional<std::string> rel;
  };
  const std::vector<Case> cases = {
      {"src/main.rs", "src/main.rs"},
      {"./././x", "x"},
      {"a\\b", "a/b"},
      {".\\x", "x"},  // the backslash turns first, so "./" then goes too
      {"\xff" "name", "\xEF\xBF\xBD" "name"},
      {"bad\xC3(", "bad\xEF\xBF\xBD("},
      {"../x", std::nullopt},
      {"./../x", std::nullopt},
      {"/abs", std::nullopt},
      {"a/../b", std::nullopt},
      {"a\\..\\b", std::nullopt},
      {"", std::nullopt},
      {"./", std::nullopt},
      {"a/..", "a/.."},  // ends with "/..": nothing follows it out
      {"..x/y", "..x/y"},
  };
  for (const Case& c : cases) EXPECT_EQ(tracked_relative_path(c.piece), c.rel) << c.piece;
}

TEST(FileIndexListing, SortsByBytesDropsDuplicatesAndJoinsTheTopFolder) {
  const auto entries = parse_tracked_files(nul_joined({"ab", "a/b", "Z", "a/b", "\xC3\xA9", "./ab", "a"}), "/repo");
  EXPECT_EQ(rels(entries), (std::vector<std::string>{"Z", "a", "a/b", "ab", "\xC3\xA9"}));
  ASSERT_EQ(entries.size(), 5U);
  EXPECT_EQ(entries[2].abs, stdfs::path("/repo/a/b"));
  // The last piece needs no NUL after it; an empty output lists nothing.
  EXPECT_EQ(rels(parse_tracked_files("one\0two"s, "/r")), (std::vector<std::string>{"one", "two"}));
  EXPECT_TRUE(parse_tracked_files("", "/r").empty());
  EXPECT_TRUE(parse_tracked_files("\0\0"s, "/r").empty());
}

TEST(FileIndexListing, TheCapCountsKeptPiecesInGitsOrderBeforeSorting) {
  // Skipped pieces do not count; past the cap the rest is not read.
  const std::string out = nul_joined({"z", "../skip", "y", "x", "a"});
  EXPECT_EQ(rels(parse_tracked_files(out, "/r", 3)), (std::vector<std::string>{"x", "y", "z"}));
  // A duplicate inside the cap is kept once, so fewer may remain.
  EXPECT_EQ(rels(parse_tracked_files(nul_joined({"b", "b", "a"}), "/r", 2)), (std::vector<std::string>{"b"}));
}

TEST(FileIndexListing, AFourKilobytePathIsKeptWhole) {
  std::string deep;
  while (deep.size() < 4096) deep += std::string(200, 'd') + "/";
  deep += "leaf.txt";
  const auto entries = parse_tracked_files(nul_joined({deep}), "/r");
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0].rel, deep);
  EXPECT_EQ(unique_names(entries).at("leaf.txt"), deep);
}

TEST(FileIndexNames, OnlyNamesThatOccurOnceInAnyCaseMapToTheirPath) {
  const auto entries = parse_tracked_files(
      nul_joined({"a/Main.rs", "b/main.RS", "src/Lib.rs", "README.md", "docs\\x\\Guide.MD", "c/readme.txt"}), "/r");
  const FileNames names = unique_names(entries);
  EXPECT_EQ(names, (FileNames{{"lib.rs", "src/Lib.rs"},
                              {"readme.md", "README.md"},
                              {"guide.md", "docs/x/Guide.MD"},
                              {"readme.txt", "c/readme.txt"}}));
  EXPECT_FALSE(names.contains("main.rs"));
  EXPECT_TRUE(unique_names({}).empty());
  // Only ASCII letters fold: these two names differ.
  const FileNames accents = unique_names(parse_tracked_files(nul_joined({"x/\xC3\x89.txt", "y/\xC3\xA9.txt"}), "/r"));
  EXPECT_EQ(accents.size(), 2U);
}

// A scripted git: each call answers the next output, and the arguments are kept.
struct ScriptedGit {
  std::vector<GitOutput> answers;
  std::vector<std::vector<std::string>> calls;
  GitRunner runner() {
    return [this](const stdfs::path&, const std::vector<std::string>& args) {
      calls.push_back(args);
      return answers.at(calls.size() - 1);
    };
  }
};

TEST(FileIndexListing, RunsRevParseThenLsFilesAndNamesEachFailure) {
  struct Case {
    std::vector<GitOutput> answers;
    std::optional<std::string> error;
    std::size_t calls;
  };
  const std::vector<Case> cases = {
      {{{"/top\n", "", 0}, {"b\0a\0"s, "", 0}}, std::nullopt, 2},
      {{{"", "  fatal: not a git repository (or any of the parent directories): .git\n", 128}},
       "fatal: not a git repository (or any of the parent directories): .git", 1},
      {{{"", " \n", 128}}, std::string(kNotAGitRepository), 1},
      {{{"", std::string(kGitMissingGuidance), -1}}, std::string(kGitMissingGuidance), 1},
      {{{"/top\n", "", 0}, {"partial\0"s, "", 1}}, std::string(kLsFilesFailed), 2},
      {{{"/top\n", "", 0}, {"", "fatal: index file corrupt\n", 128}}, "fatal: index file corrupt", 2},
  };
  for (const Case& c : cases) {
    ScriptedGit git{c.answers, {}};
    const TrackedFiles listed = list_tracked_files("/top/sub", git.runner());
    EXPECT_EQ(listed.error, c.error);
    EXPECT_EQ(git.calls.size(), c.calls);
    if (c.error) {
      EXPECT_TRUE(listed.entries.empty());
    } else {
      EXPECT_EQ(rels(listed.entries), (std::vector<std::string>{"a", "b"}));
      EXPECT_EQ(listed.entries[0].abs, stdfs::path("/top/a"));
    }
  }
  ScriptedGit git{{{"/top\n", "", 0}, {"", "", 0}}, {}};
  (void)list_tracked_files("/top", git.runner());
  EXPECT_EQ(git.calls, (std::vector<std::vector<std::string>>{{"rev-parse", "--show-toplevel"},
                                                               {"ls-files", "-z", "--cached", "--full-name"}}));
}

}  // namespace
}  // namespace vessarin::git
