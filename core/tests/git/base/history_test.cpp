/*
 * Checks the parsing, formatting and layout behind the history view on fixed text, with no
 * repository and no git process. The current time is passed in, so relative dates don't depend on
 * the day of the run. Log records, statistics and file lists are given as the raw text that git
 * would print. The lane tests build small graphs, listed with children before their parents, and
 * look at each row's lane, color and edges.
 */
#include "git/base/history.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace vessarin::git {
namespace {

// 2024-03-05T13:04:00Z, the instant of "2024-03-05T15:04:00+02:00".
constexpr std::int64_t kBase = 1709643840;

TEST(HistoryDates, RelativeThresholds) {
  struct Case {
    std::int64_t age;
    const char* text;
  };
  // Each unit is rounded down, so 45 to 59 seconds give "0 minutes" and 60 gives "1 minute"; below
  // 45, and for a date in the future (-500), the text is "just now".
  const Case cases[] = {{44, "just now"},          {45, "0 minutes ago"},     {59, "0 minutes ago"},
                        {60, "1 minute ago"},      {2 * 3600, "2 hours ago"}, {3 * 86400, "3 days ago"},
                        {45 * 86400, "1 month ago"}, {400 * 86400, "1 year ago"}, {-500, "just now"}};
  for (const auto& c : cases)
    EXPECT_EQ(history_date_texts("2024-03-05T15:04:00+02:00", kBase + c.age).relative, c.text) << c.age;
}

TEST(HistoryDates, AbsoluteTextKeepsTheDatesOwnOffsetWhateverTheZone) {
  for (const char* tz : {"UTC", "America/New_York", "Asia/Tokyo"}) {
    ::setenv("TZ", tz, 1);
    ::tzset();
    // The clock time is read from the text as written: 15:04 at +02:00 stays 3:04 PM, although the
    // same instant is 13:04 in UTC.
    EXPECT_EQ(history_date_texts("2024-03-05T15:04:00+02:00", kBase).absolute, "Mar 5, 2024 at 3:04 PM") << tz;
  }
  ::unsetenv("TZ");
  ::tzset();
  // Hour 0 is shown as 12 AM, and the seconds are dropped.
  EXPECT_EQ(history_date_texts("2024-12-25T00:07:09Z", kBase).absolute, "Dec 25, 2024 at 12:07 AM");
  const auto bad = history_date_texts("yesterday", kBase);
  // A date that can't be parsed is kept as its raw text, with no relative form.
  EXPECT_EQ(bad.absolute, "yesterday");
  EXPECT_EQ(bad.relative, "");
}

TEST(HistoryRecord, ParsesAllFieldsAndFillsMissingOnes) {
  // Fields are split at the byte 0x1f, in the order hash, parents, references, author, address,
  // date, subject, body. The literals are cut after each \x1f because a hex escape would otherwise
  // swallow following letters such as the "a" of "ann". Newlines before the hash and blanks around
  // the body must go.
  const auto c = parse_log_record(
      "\n\nabc\x1f" "p1 p2\x1f" "HEAD -> main, origin/main, tag: v1\x1f" "Ann\x1f" "ann@x.test\x1f"
      "2024-03-05T15:04:00+02:00\x1f" "Subject\x1f" "  body text \n\n",
      kBase + 120);
  EXPECT_EQ(c.hash, "abc");
  EXPECT_EQ(c.parents, (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(c.references, (std::vector<std::string>{"HEAD -> main", "origin/main", "tag: v1"}));
  EXPECT_EQ(c.author_name, "Ann");
  EXPECT_EQ(c.author_email, "ann@x.test");
  EXPECT_EQ(c.relative_date, "2 minutes ago");
  EXPECT_EQ(c.subject, "Subject");
  EXPECT_EQ(c.body, "body text");
  // A record that ends early leaves the remaining fields empty and is still accepted.
  const auto short_one = parse_log_record("def\x1f\x1f", kBase);
  EXPECT_EQ(short_one.hash, "def");
  EXPECT_TRUE(short_one.parents.empty());
  EXPECT_TRUE(short_one.references.empty());
  EXPECT_EQ(short_one.subject, "");
}

TEST(HistoryCoAuthors, OnlyTheTwoSpellingsCount) {
  const auto who = co_authors_of(
      "text\nCo-authored-by: Bo Dee <bo@x.test>>\n  Co-Authored-By: Cy\nco-authored-by: Lo <lo@x.test>\n");
  // The line written all in lower case is not counted. Leading blanks and a doubled ">" are
  // tolerated, and a name without an address is kept with an empty one.
  ASSERT_EQ(who.size(), 2u);
  EXPECT_EQ(who[0].name, "Bo Dee");
  EXPECT_EQ(who[0].email, "bo@x.test");
  EXPECT_EQ(who[1].name, "Cy");
  EXPECT_EQ(who[1].email, "");
}

// Sets just the hash and the parents, which is what the lane tests need.
LogCommit lc(std::string hash, std::vector<std::string> parents) {
  LogCommit c;
  c.hash = std::move(hash);
  c.parents = std::move(parents);
  return c;
}

TEST(HistoryLanes, LinearHistoryKeepsOneLane) {
  const auto l = layout_history_lanes({lc("c", {"b"}), lc("b", {"a"}), lc("a", {})});
  EXPECT_EQ(l.width, 1u);
  ASSERT_EQ(l.rows.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(l.rows[i].lane, 0u);
    EXPECT_EQ(l.rows[i].color, 0u);
    int into = 0, to_parent = 0;
    for (const auto& e : l.rows[i].edges) {
      into += e.kind == LaneEdgeKind::IntoCommit;
      to_parent += e.kind == LaneEdgeKind::ToParent;
    }
    // The tip has no row above to come from, and the root has no parent to lead to.
    EXPECT_EQ(into, i == 0 ? 0 : 1);
    EXPECT_EQ(to_parent, i == 2 ? 0 : 1);
  }
}

TEST(HistoryLanes, MergeOpensALaneThatEndsInTheAncestor) {
  // m merges x (second parent) into b; both lead to a.
  const auto l = layout_history_lanes({lc("m", {"b", "x"}), lc("x", {"a"}), lc("b", {"a"}), lc("a", {})});
  EXPECT_EQ(l.width, 2u);
  EXPECT_EQ(l.rows[0].edges.size(), 2u);
  // The first parent b keeps lane 0, while the second parent x gets the new lane 1 and a new
  // color, which the row of x then takes over.
  EXPECT_EQ(l.rows[0].edges[1].to, 1u);
  EXPECT_EQ(l.rows[0].edges[1].color, 1u);
  EXPECT_EQ(l.rows[1].lane, 1u);
  EXPECT_EQ(l.rows[1].color, 1u);
  EXPECT_EQ(l.rows[2].lane, 0u);
  const auto& root = l.rows[3];
  EXPECT_EQ(root.lane, 0u);
  int into = 0;
  for (const auto& e : root.edges) into += e.kind == LaneEdgeKind::IntoCommit;
  // The lanes of x and b both wait for a. They stay apart until its row and end there together,
  // instead of joining as soon as they share a target.
  EXPECT_EQ(into, 2);
}

TEST(HistoryLanes, SecondTipOpensANewColumnAndRootShrinksTheLanes) {
  const auto l = layout_history_lanes({lc("t1", {"a"}), lc("t2", {"r2"}), lc("r2", {}), lc("a", {})});
  // No lane is waiting for t2, so it opens a column to the right of the one that leads to a.
  EXPECT_EQ(l.rows[1].lane, 1u);
  EXPECT_EQ(l.rows[1].color, 1u);
  EXPECT_EQ(l.rows[2].lane, 1u);
  for (const auto& e : l.rows[2].edges) EXPECT_NE(e.kind, LaneEdgeKind::ToParent);
  EXPECT_EQ(l.rows[3].lane, 0u);
  EXPECT_EQ(l.rows[3].edges.size(), 1u);  // the lane of r2 is gone
  // The width is that of the widest row, so it stays 2 after the lane of r2 has closed.
  EXPECT_EQ(l.width, 2u);
}

TEST(HistoryLanes, FiveTipsGiveFiveLanes) {
  std::vector<LogCommit> commits;
  for (int i = 0; i < 5; ++i) commits.push_back(lc("t" + std::to_string(i), {"base"}));
  commits.push_back(lc("base", {}));
  const auto l = layout_history_lanes(commits);
  EXPECT_EQ(l.width, 5u);
  EXPECT_EQ(l.rows[4].lane, 4u);
  // All five lanes wait for the same commit, which takes the leftmost of them.
  EXPECT_EQ(l.rows[5].lane, 0u);
  EXPECT_EQ(l.rows[5].edges.size(), 5u);
}

TEST(HistoryStats, ShortstatLines) {
  struct Case {
    const char* out;
    CommitStats want;
  };
  // A part that git leaves out counts as 0, as the insertions do in the second row. Empty output
  // is told apart by `found`, not by the zeros.
  const Case cases[] = {
      {"\n 3 files changed, 10 insertions(+), 2 deletions(-)\r\n", {true, 3, 10, 2}},
      {" 1 file changed, 1 deletion(-)\n", {true, 1, 0, 1}},
      {"", {false, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    const auto got = parse_commit_shortstat(c.out);
    EXPECT_EQ(got.found, c.want.found) << c.out;
    EXPECT_EQ(got.files, c.want.files);
    EXPECT_EQ(got.insertions, c.want.insertions);
    EXPECT_EQ(got.deletions, c.want.deletions);
  }
}

TEST(HistoryFiles, NameStatusWithRenameAndIncompleteTail) {
  // The length is given because the text contains NUL bytes, at which a plain literal would end. A
  // rename carries the old path before the new one; the final "D" has no path and is dropped.
  const std::string out("M\0a.txt\0R087\0old.txt\0new.txt\0D\0", 31);
  const auto files = parse_commit_name_status(out);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].status, "M");
  EXPECT_EQ(files[0].path, "a.txt");
  EXPECT_EQ(files[1].status, "R087");
  EXPECT_EQ(files[1].path, "new.txt");
  EXPECT_EQ(files[1].old_path, "old.txt");
}

TEST(HistoryHash, ShortHash) {
  EXPECT_EQ(short_hash("0123456789abcdef"), "0123456");
  EXPECT_EQ(short_hash("01"), "01");
}


TEST(DisplayRefs, DropsHeadNamesAndPutsTheCheckedOutBranchFirst) {
  struct Case {
    std::vector<std::string> refs;
    std::vector<std::string> shown;
    bool head;
  };
  // "HEAD" and "origin/HEAD" are hidden, and "HEAD -> main" moves to the front while the others
  // keep their order. A remote's HEAD alone doesn't mark the checked-out commit.
  const std::vector<Case> cases = {
      {{"origin/main", "HEAD -> main", "tag: stable", "origin/HEAD"}, {"HEAD -> main", "origin/main", "tag: stable"}, true},
      {{"HEAD", "feature"}, {"feature"}, true},  // detached: the ring, no HEAD badge
      {{"origin/HEAD"}, {}, false},
      {{}, {}, false},
      {{"tag: v1", "dev"}, {"tag: v1", "dev"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display_refs(c.refs), c.shown);
    EXPECT_EQ(is_head_commit(c.refs), c.head);
  }
}

// The slash at the end of the base must not be doubled in the result.
TEST(CommitAvatarAddress, KeysTheTrimmedLowerCaseAddressByMd5) {
  // MD5 of "abc" is 900150983cd24fb0d6963f7d28e17f72.
  EXPECT_EQ(commit_avatar_address("http://127.0.0.1:5/", "  ABC \n"),
            "http://127.0.0.1:5/avatar/900150983cd24fb0d6963f7d28e17f72?s=80&d=404");
  EXPECT_EQ(commit_avatar_address(kAvatarServiceBase, ""),
            std::string(kAvatarServiceBase) + "/avatar/d41d8cd98f00b204e9800998ecf8427e?s=80&d=404");
}


TEST(HistoryRecord, BadInputStaysText) {
  std::string parents;
  for (int i = 0; i < 50; ++i) parents += (i ? " p" : "p") + std::to_string(i);
  const std::string body(1 << 20, 'b');
  const auto c = parse_log_record(std::string("h\x1f") + parents + "\x1f\x1f" + "Jos\xe9\xff\x1f" + "j@x.test\x1f" +
                                      "yesterday-ish\x1f" + "tab\there\x07" "bell\x1f" + body,
                                  kBase);
  EXPECT_EQ(c.parents.size(), 50u);
  EXPECT_EQ(c.author_name, "Jos\xef\xbf\xbd\xef\xbf\xbd");  // each bad byte one U+FFFD
  EXPECT_EQ(c.subject, "tab\there\x07" "bell");
  // A body of one MiB comes through uncut.
  EXPECT_EQ(c.body.size(), body.size());
  EXPECT_EQ(c.absolute_date, "yesterday-ish");  // the raw text
  EXPECT_EQ(c.relative_date, "");
  const auto layout = layout_history_lanes({c});
  // A single row is enough for 50 lanes: the width includes the edges that leave the last row,
  // though none of the parents is listed.
  EXPECT_EQ(layout.width, 50u);
}

}  // namespace
}  // namespace vessarin::git
