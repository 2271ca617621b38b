/*
 * Checks how git's raw status and numstat output is turned into a GitStatusSnapshot and into line
 * counts by path. The input is built in memory as NUL-terminated records, so no repository is
 * needed. The tests go from the helpers that cut out a path and file an entry up to
 * parse_porcelain_v2, which fills a snapshot owned by the caller, and then to parse_numstat, which
 * returns a map. Malformed input is expected to give zeros, empty paths or skipped records.
 */
#include "git/base/status.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vessarin::git {
namespace {

using namespace std::string_literals;

// Porcelain v2 records as git writes them with -z.
std::string records(std::initializer_list<std::string> parts) {
  std::string out;
  for (const std::string& p : parts) {
    out += p;
    // Appended as a char: the literal "\0" would count as an empty C string and add nothing. The
    // last part gets its NUL too, so two parts give two terminators.
    out += '\0';
  }
  return out;
}

// Five of the eight fields before a path: three modes and two object ids. The trailing space lets
// a test append the path, or a rename's score, directly.
const std::string kOids = "100644 100644 100644 0123456789abcdef0123456789abcdef01234567 "
                          "0123456789abcdef0123456789abcdef01234567 ";

TEST(PathAfterFields, KeepsSpacesAndStopsAtTheRecordsEnd) {
  struct Case {
    std::string record;
    std::size_t fields;
    std::string path;
  };
  // The count includes the record type: the eight fields skipped in the first case are 1, .M, N...
  // and a to e. One space ends a field, so a second space already belongs to the path and a
  // trailing one is kept. A record with too few fields gives an empty path.
  for (const Case& c : {Case{"1 .M N... a b c d e my file.txt", 8, "my file.txt"},
                        Case{"1 .M N... a b c d e  two  spaces ", 8, " two  spaces "},
                        Case{"1 .M N... a b c d e", 8, ""},
                        Case{"1 .M N... a b c d e ", 8, ""},
                        Case{"? x", 1, "x"},
                        Case{"", 3, ""}}) {
    EXPECT_EQ(path_after_fields(c.record, c.fields), c.path) << c.record;
  }
}

// A record with both letters set becomes two entries, each with its own letter and a dot for the
// other side: MM gives M. in staged and .M in unstaged. Of the three pushes, a lands on both
// sides, b only in unstaged and new only in staged.
TEST(PushStatusEntry, SplitsTheTwoSides) {
  GitStatusSnapshot snap;
  push_status_entry(snap, 'M', 'M', "a", std::nullopt);
  push_status_entry(snap, '.', 'D', "b", std::nullopt);
  push_status_entry(snap, 'R', '.', "new", std::string_view("old"));
  ASSERT_EQ(snap.staged.size(), 2u);
  ASSERT_EQ(snap.unstaged.size(), 2u);
  EXPECT_EQ(snap.staged[0].index, 'M');
  EXPECT_EQ(snap.staged[0].working_tree, '.');
  EXPECT_EQ(snap.unstaged[0].index, '.');
  EXPECT_EQ(snap.unstaged[0].working_tree, 'M');
  EXPECT_EQ(snap.unstaged[1].path, "b");
  EXPECT_EQ(snap.staged[1].orig_path, "old");
  EXPECT_EQ(snap.staged[1].git_orig_path, "old");
  EXPECT_FALSE(snap.staged[1].insertions);
}

TEST(ParsePorcelainV2, ReadsEveryKindOfRecord) {
  GitStatusSnapshot snap;
  // The rename is the one record here that takes two NUL-terminated parts, new path first and
  // original path second. With -z git does not quote paths, so the tab and the newline in the last
  // one arrive raw.
  parse_porcelain_v2(records({"# branch.oid 0123456789abcdef0123456789abcdef01234567", "# branch.head main",
                              "# branch.upstream origin/main", "# branch.ab +3 -1",
                              "1 MM N... " + kOids + "src/a.rs",
                              "2 R. N... " + kOids + "R100 new name.txt", "old name.txt",
                              "u UU N... 100644 100644 100644 100644 h1 h2 h3 both.txt",
                              "u AA N... 100644 100644 100644 100644 h1 h2 h3 added.txt", "? notes/",
                              "! build/", "? tab\tand\nnewline"}),
                     snap);
  EXPECT_EQ(snap.branch, "main");
  EXPECT_EQ(snap.upstream, "origin/main");
  EXPECT_EQ(snap.ahead, 3u);
  // The minus sign marks the behind count and is not part of its value: -1 is stored as 1.
  EXPECT_EQ(snap.behind, 1u);
  ASSERT_EQ(snap.staged.size(), 2u);
  EXPECT_EQ(snap.staged[0].path, "src/a.rs");
  EXPECT_EQ(snap.staged[1].path, "new name.txt");
  EXPECT_EQ(snap.staged[1].index, 'R');
  EXPECT_EQ(snap.staged[1].orig_path, "old name.txt");
  ASSERT_EQ(snap.unstaged.size(), 1u);
  EXPECT_EQ(snap.unstaged[0].path, "src/a.rs");
  ASSERT_EQ(snap.conflicted.size(), 2u);
  // An AA conflict is normalised to U on both sides, just like UU, so these two letters do not
  // tell the kinds of conflict apart.
  for (const GitFileChange& c : snap.conflicted) {
    EXPECT_EQ(c.index, 'U');
    EXPECT_EQ(c.working_tree, 'U');
  }
  EXPECT_EQ(snap.conflicted[1].path, "added.txt");
  ASSERT_EQ(snap.untracked.size(), 2u);
  EXPECT_EQ(snap.untracked[0].path, "notes/");
  EXPECT_EQ(snap.untracked[0].index, '?');
  EXPECT_EQ(snap.untracked[1].path, "tab\tand\nnewline");
  EXPECT_EQ(snap.ignored, std::vector<std::string>{"build/"});
}

TEST(ParsePorcelainV2, BranchHeaders) {
  struct Case {
    std::vector<std::string> headers;
    std::optional<std::string> branch;
    std::uint32_t ahead, behind;
  };
  // The two counts are read separately: +x leaves ahead at 0 while -4 still sets behind to 4. If
  // the second count is missing, as in +5 alone, neither is set. Repeated signs are accepted, and
  // 99999999999 does not fit 32 bits, so it reads as 0. Spaces around a branch name are trimmed.
  for (const Case& c : {Case{{"# branch.head (detached)"}, std::nullopt, 0, 0},
                        Case{{"# branch.head  feature/x "}, "feature/x", 0, 0},
                        Case{{"# branch.ab +3 -0"}, std::nullopt, 3, 0},
                        Case{{"# branch.ab ++7 --2"}, std::nullopt, 7, 2},
                        Case{{"# branch.ab +x -4"}, std::nullopt, 0, 4},
                        Case{{"# branch.ab +5"}, std::nullopt, 0, 0},
                        Case{{"# branch.ab +99999999999 -1"}, std::nullopt, 0, 1},
                        Case{{"# branch.head"}, std::nullopt, 0, 0}, Case{{"#"}, std::nullopt, 0, 0}}) {
    GitStatusSnapshot snap;
    std::string out;
    for (const std::string& h : c.headers) out += h + '\0';
    parse_porcelain_v2(out, snap);
    EXPECT_EQ(snap.branch, c.branch) << c.headers[0];
    EXPECT_EQ(snap.ahead, c.ahead) << c.headers[0];
    EXPECT_EQ(snap.behind, c.behind) << c.headers[0];
  }
}

TEST(ParsePorcelainV2, AnInitialOidOnANamedBranchIsABranchWithoutCommits) {
  struct Case {
    std::vector<std::string> headers;
    bool unborn;
  };
  // Both headers must agree. The initial oid is not enough when the head is (unknown) or
  // (detached), as neither names a branch, and a named branch without an oid header is not unborn.
  for (const Case& c : {Case{{"# branch.oid (initial)", "# branch.head trunk"}, true},
                        Case{{"# branch.oid (initial)", "# branch.head (unknown)"}, false},
                        Case{{"# branch.oid (initial)", "# branch.head (detached)"}, false},
                        Case{{"# branch.oid 0123456789abcdef0123456789abcdef01234567", "# branch.head main"}, false},
                        Case{{"# branch.head main"}, false}}) {
    GitStatusSnapshot snap;
    std::string out;
    for (const std::string& h : c.headers) out += h + '\0';
    parse_porcelain_v2(out, snap);
    EXPECT_EQ(snap.unborn, c.unborn) << c.headers.back();
  }
}

TEST(ParsePorcelainV2, RecordsThatBreakTheFormatReadNothingBeyondTheirEnd) {
  GitStatusSnapshot snap;
  // The first two records lack a full pair of status letters and leave no entry. A bare ? still
  // counts as one untracked entry, a bare ! as one ignored empty path, and the unknown type z is
  // passed over.
  parse_porcelain_v2(records({"1", "1 M", "2 R. short", "u UU", "?", "!", "z what", "2 R. N... " + kOids + "R90 last"}),
                     snap);
  // The short rename takes the next record as its original path; the last
  // rename has no record after it.
  ASSERT_EQ(snap.staged.size(), 2u);
  EXPECT_EQ(snap.staged[0].path, "");
  EXPECT_EQ(snap.staged[0].orig_path, "u UU");
  EXPECT_EQ(snap.staged[1].path, "last");
  EXPECT_FALSE(snap.staged[1].orig_path);
  EXPECT_TRUE(snap.unstaged.empty());
  // Empty because "u UU" was used up as the rename's original path and is not parsed again as a
  // conflict.
  EXPECT_TRUE(snap.conflicted.empty());
  EXPECT_EQ(snap.untracked.size(), 1u);
  EXPECT_EQ(snap.ignored, std::vector<std::string>{""});
}

TEST(ParsePorcelainV2, InvalidUtf8IsShownLossyAndKeptAsGitsBytes) {
  GitStatusSnapshot snap;
  parse_porcelain_v2(records({"1 .M N... " + kOids + "bad\xff.txt"}), snap);
  ASSERT_EQ(snap.unstaged.size(), 1u);
  // The byte FF becomes U+FFFD, which is EF BF BD in UTF-8. That replacement cannot be undone, so
  // git_path is the one that still names the file to git.
  EXPECT_EQ(snap.unstaged[0].path, "bad\xEF\xBF\xBD.txt");
  EXPECT_EQ(snap.unstaged[0].git_path, "bad\xff.txt");
}

TEST(ParseNumstat, ReadsCountsBinaryMarksAndRenames) {
  // An empty path after the second tab marks a rename, and the next two records are its old and
  // new path; the counts go to the new one. Tabs after the second belong to the path.
  const auto counts = parse_numstat(records({"3\t1\tsrc/a.rs", "-\t-\timage.png", "+2\t0\twith\ttab",
                                             "0\t0\t", "old.txt", "new.txt", "5\t5\tline\nbreak"}));
  EXPECT_EQ(counts.at("src/a.rs"), (LineCounts{3, 1}));
  EXPECT_EQ(counts.at("image.png"), (LineCounts{std::nullopt, std::nullopt}));
  EXPECT_EQ(counts.at("with\ttab"), (LineCounts{2, 0}));
  EXPECT_EQ(counts.at("new.txt"), (LineCounts{0, 0}));
  EXPECT_FALSE(counts.contains("old.txt"));
  EXPECT_EQ(counts.at("line\nbreak"), (LineCounts{5, 5}));
  EXPECT_EQ(counts.size(), 5u);
}

TEST(ParseNumstat, SkipsRecordsWithBadCountsAndKeepsTheLastOfAPath) {
  // Only f and g survive. The count of c is one above the 32-bit maximum, f is exactly at it, and
  // ++1 is refused although +2 is read in the test above. The closing rename has an old path but
  // no new one, so it adds nothing.
  const auto counts = parse_numstat(records({"", "1\t2", "x\t1\ta", "-1\t0\tb", "4294967296\t0\tc", "++1\t0\td",
                                             "\t0\te", "4294967295\t0\tf", "1\t1\tg", "2\t2\tg", "0\t0\t", "o"}));
  EXPECT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts.at("f"), (LineCounts{4294967295u, 0}));
  EXPECT_EQ(counts.at("g"), (LineCounts{2, 2}));
}

}  // namespace
}  // namespace vessarin::git
