// The worktree naming, the porcelain listing, and the promotion's texts,
// without running git.
#include <gtest/gtest.h>

#include "git/worktree/git_helpers.hpp"
#include "git/worktree/promote.hpp"
#include "git/worktree/worktree.hpp"
#include "util/text.hpp"

namespace vessarin::git::worktree {
namespace worktree_naming_test {

namespace stdfs = std::filesystem;

// ASCII letters are lower-cased and a run of other characters becomes one hyphen, dropped at
// either end. So `qst_1-über café` gives `qst-1-ber-caf`: `-ü` is a single run, and the final `é`
// leaves nothing behind. A name with no ASCII letter or digit falls back to `mission`, because an
// empty slug would name neither a folder nor a branch.
TEST(WorktreeSlug, AsciiLettersAndDigitsWithOneHyphenPerRunCutTo48) {
  struct Case {
    std::string name;
    std::string slug;
  };
  // The cut ignores word boundaries: `refactor-the-whole-parser-module-so-that-it-` is 44
  // characters, so only `stre` of `streams` fits in the 48.
  const std::string long_name = "Refactor the whole parser module so that it streams tokens lazily instead";
  // Hyphens at the end have to be dropped after the cut as well as before it. In the case of 47
  // letters and ` b`, the first 48 characters are the letters and one hyphen, so the result is 47
  // long.
  const Case cases[] = {
      {"campaign-qst_7F", "campaign-qst-7f"},
      {"Caf\u00e9 au lait!", "caf-au-lait"},
      {"!!!", "mission"},
      {"", "mission"},
      {"\u65e5\u672c\u8a9e", "mission"},
      {"--Fix   the  bug--", "fix-the-bug"},
      {"qst_1-\u00fcber caf\u00e9", "qst-1-ber-caf"},
      {"-x", "x"},
      {"../../etc", "etc"},
      {long_name, "refactor-the-whole-parser-module-so-that-it-stre"},
      // A cut that lands just after a hyphen never ends with it.
      {std::string(47, 'a') + " b", std::string(47, 'a')},
      {std::string(60, 'Z'), std::string(48, 'z')},
  };
  for (const Case& c : cases) {
    const std::string slug = worktree_slug(c.name);
    EXPECT_EQ(slug, c.slug) << c.name;
    EXPECT_LE(slug.size(), kWorktreeSlugMax) << c.name;
    EXPECT_FALSE(slug.ends_with("-")) << c.name;
  }
  // Folder and branch come from the same slug, so one can be matched to the other by name. The raw
  // name's `_` and capital `F` appear in neither.
  const CampaignWorktree place = campaign_worktree_place("/repo", "campaign-qst_7F");
  EXPECT_EQ(place.path, stdfs::path("/repo/.vessarin/worktrees/campaign-qst-7f"));
  EXPECT_EQ(place.branch, "halvicor/campaign-qst-7f");
}

TEST(WorktreeListing, OnlyBranchesUnderTheCampaignPrefixWithTheirPathsInOrder) {
  // The first three records end their lines with CRLF and the last two with LF, so one parse has
  // to cope with both. `halvicor-main` lacks the slash of the prefix, `feature/halvicor/x` has the
  // prefix but not at its start, and the detached record has no branch line. The `locked` line
  // between HEAD and branch must not end its record.
  const std::string porcelain =
      "worktree /no/such/main\r\n"
      "HEAD 1111111111111111111111111111111111111111\r\n"
      "branch refs/heads/halvicor-main\r\n"
      "\r\n"
      "worktree /no/such/detached\r\n"
      "HEAD 2222222222222222222222222222222222222222\r\n"
      "detached\r\n"
      "\r\n"
      "worktree /no/such/.vessarin/worktrees/campaign-qst-a\r\n"
      "HEAD 3333333333333333333333333333333333333333\r\n"
      "branch refs/heads/halvicor/campaign-qst-a\r\n"
      "\r\n"
      "worktree /no/such/feature\n"
      "HEAD 4444444444444444444444444444444444444444\n"
      "branch refs/heads/feature/halvicor/x\n"
      "\n"
      "worktree /no/such/.vessarin/worktrees/chat-7\n"
      "HEAD 5555555555555555555555555555555555555555\n"
      "locked\n"
      "branch refs/heads/halvicor/chat-7\n";
  // Branches are listed without `refs/heads/`, in the form that `campaign_worktree_place` gives
  // them.
  const std::vector<CampaignWorktree> expected = {
      {"/no/such/.vessarin/worktrees/campaign-qst-a", "halvicor/campaign-qst-a"},
      {"/no/such/.vessarin/worktrees/chat-7", "halvicor/chat-7"},
  };
  EXPECT_EQ(parse_campaign_worktrees(porcelain), expected);
  // A branch line after a blank line belongs to no worktree.
  EXPECT_TRUE(parse_campaign_worktrees("worktree /w\n\nbranch refs/heads/halvicor/x\n").empty());
  EXPECT_TRUE(parse_campaign_worktrees("").empty());
}

TEST(WorktreeListing, OutputLinesEndAtLineFeedsWithOrWithoutCarriageReturns) {
  // A blank line is kept as an empty entry, which is what lets the listing parser see where a
  // record ends. The last line counts even without a line feed, but a final line feed does not add
  // an empty line after it.
  EXPECT_EQ(output_lines("a\r\nb\n\nc"), (std::vector<std::string_view>{"a", "b", "", "c"}));
  EXPECT_EQ(output_lines("a\n"), (std::vector<std::string_view>{"a"}));
  EXPECT_TRUE(output_lines("").empty());
}

TEST(WorktreeNames, ValuesThatGitWouldReadAsOptionsAreRefused) {
  // A Status is true when the value is accepted. Only a leading `-` is refused here: an empty
  // value passes, so a caller that needs a name must check for that itself.
  EXPECT_TRUE(refuse_option_like("Branch", "halvicor/x"));
  EXPECT_TRUE(refuse_option_like("Branch", ""));
  const Status refused = refuse_option_like("Branch", "-D");
  // This must be an ASSERT, since the next lines read `error()`, which is meaningful only on a
  // refusal.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ErrorKind::InvalidInput);
  EXPECT_EQ(refused.error().message, "Branch '-D' starts with '-'; refused so git cannot read it as an option.");
}

TEST(PromoteTexts, EachOutcomeHasItsLine) {
  const CampaignWorktree wt{"/r/.vessarin/worktrees/campaign-qst-a", "halvicor/campaign-qst-a"};
  struct Case {
    PromoteOutcome outcome;
    std::string text;
  };
  // The optional gate text adds a `Gate:` part only when it is set. The bool of
  // `PromoteNoIntegrationWorktree` picks clean or dirty, and the one of `PromoteFailed` picks the
  // verification-gate wording over the plain failure. A failure without a worktree leaves out the
  // sentence about where it was kept, and an empty conflict list reads `(unlisted)`.
  const Case cases[] = {
      {PromoteMerged{"abc1234", wt, std::nullopt},
       "Promoted campaign into main (merge abc1234); removed worktree /r/.vessarin/worktrees/campaign-qst-a and "
       "branch halvicor/campaign-qst-a."},
      {PromoteMerged{"abc1234", wt, "`make` \u2192 exit 0"},
       "Promoted campaign into main (merge abc1234); removed worktree /r/.vessarin/worktrees/campaign-qst-a and "
       "branch halvicor/campaign-qst-a. Gate: `make` \u2192 exit 0"},
      {PromoteMergedCleanupFailed{"abc1234", wt, "busy", std::nullopt},
       "Promoted campaign into main (merge abc1234); cleanup failed \u2014 remove leftover worktree "
       "/r/.vessarin/worktrees/campaign-qst-a / branch halvicor/campaign-qst-a (busy)."},
      {PromoteNoIntegrationWorktree{"main", "abc1234", true, std::nullopt},
       "No integration worktree; campaign work is already on `main` tip abc1234 (working tree clean)."},
      {PromoteNoIntegrationWorktree{"main", "abc1234", false, "ok"},
       "No integration worktree; campaign work is already on `main` tip abc1234 (working tree dirty \u2014 commit "
       "campaign files before Done if needed). Gate: ok"},
      {PromoteConflicted{{"a.txt", "b/c.txt"}, wt},
       "Promote conflicted; merge aborted. Resolve in /r/.vessarin/worktrees/campaign-qst-a (branch "
       "halvicor/campaign-qst-a). Conflicts: a.txt, b/c.txt."},
      {PromoteConflicted{{}, wt},
       "Promote conflicted; merge aborted. Resolve in /r/.vessarin/worktrees/campaign-qst-a (branch "
       "halvicor/campaign-qst-a). Conflicts: (unlisted)."},
      {PromoteFailed{"verify command exited 3", true, "`t` \u2192 exit 3", wt},
       "Promote verification gate failed: verify command exited 3 Gate: `t` \u2192 exit 3 Integration worktree "
       "kept at /r/.vessarin/worktrees/campaign-qst-a (branch halvicor/campaign-qst-a)."},
      {PromoteFailed{"not something we can merge", false, std::nullopt, std::nullopt},
       "Promote failed: not something we can merge"},
  };
  for (const Case& c : cases) EXPECT_EQ(promote_outcome_text(c.outcome), c.text);
}

TEST(PromoteTexts, TheGateTailKeepsTheLast400BytesOnACharacterBoundary) {
  EXPECT_EQ(gate_output_tail(""), "");
  EXPECT_EQ(gate_output_tail(std::string(400, 'x')), std::string(400, 'x'));
  // 500 bytes go in, and the last 400 are kept behind an ellipsis. The limit counts the kept text
  // alone: the mark's 3 bytes come on top, so the result is 403 bytes long.
  const std::string long_text = std::string(100, 'a') + std::string(400, 'b');
  EXPECT_EQ(gate_output_tail(long_text), "\u2026" + std::string(400, 'b'));
  // The cut at 400 bytes from the end would fall inside "é" (2 bytes): it
  // moves past the character.
  const std::string accented = std::string(10, 'a') + "\u00e9" + std::string(399, 'c');
  // The input is 10 + 2 + 399 = 411 bytes, so the cut is at offset 11, the second byte of `é`.
  // Moving on to offset 12 leaves 399 bytes, one fewer than the limit; moving back would exceed
  // it.
  const std::string tail = gate_output_tail(accented);
  EXPECT_EQ(tail, "\u2026" + std::string(399, 'c'));
  EXPECT_TRUE(text::is_valid_utf8(tail));
}

}  // namespace worktree_naming_test
}  // namespace vessarin::git::worktree
