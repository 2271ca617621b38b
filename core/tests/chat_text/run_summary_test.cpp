/*
 * Checks how a run's one-line summary is read back into structured facts. The line is split at the
 * middle dot into pieces; its status word decides the outcome, and the pieces after status and
 * duration become labelled rows. A finish time is taken first if it is there, usage pieces are
 * known by their words, and the rest get their label from their position. Order therefore matters:
 * moving a piece in the footer changes the label it receives here.
 */
#include "chat_text/run_summary.hpp"

#include <gtest/gtest.h>

namespace vessarin::chat_text {
namespace {

using Pieces = std::vector<std::string>;

TEST(SummaryPieces, SplitTrimAndDropEmpty) {
  // Empty pieces are dropped, so a doubled or leading separator shifts nothing, and the dot splits
  // even without blanks around it.
  EXPECT_EQ(summary_pieces(""), Pieces{});
  EXPECT_EQ(summary_pieces("·"), Pieces{});
  EXPECT_EQ(summary_pieces(" · x"), Pieces{"x"});
  EXPECT_EQ(summary_pieces("completed · 4.2s ·  · 3:42 PM"), (Pieces{"completed", "4.2s", "3:42 PM"}));
  EXPECT_EQ(summary_pieces("a\u00B7b"), (Pieces{"a", "b"}));
}

TEST(RunOutcome, TheWordRule) {
  // The finished words must match the whole first piece, ignoring case: "completed!" and
  // "finished" are merely Ended. The attention words also count inside a longer status, as in
  // "stopped (prompt-blocked)" or "network-error". A leading separator is skipped before the
  // status is read.
  const std::pair<const char*, RunOutcome> cases[] = {
      {"", RunOutcome::Finished},
      {"completed", RunOutcome::Finished},
      {"Completed · 2s", RunOutcome::Finished},
      {"DONE", RunOutcome::Finished},
      {"Complete", RunOutcome::Finished},
      {"· done · 1s", RunOutcome::Finished},
      {"cancelled", RunOutcome::Ended},
      {"issue", RunOutcome::Ended},
      {"sign-in needed", RunOutcome::Ended},
      {"finished", RunOutcome::Ended},
      {"stopped (max-turns-reached)", RunOutcome::Ended},
      {"failed", RunOutcome::NeedsAttention},
      {"blocked", RunOutcome::NeedsAttention},
      {"stopped (prompt-blocked)", RunOutcome::NeedsAttention},
      {"network-error", RunOutcome::NeedsAttention},
      {"completed!", RunOutcome::Ended},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(run_outcome_of_summary(text), want) << text;
  EXPECT_EQ(run_outcome_look(RunOutcome::Finished).title, "Prompt finished");
  EXPECT_EQ(run_outcome_look(RunOutcome::NeedsAttention).title, "Prompt needs attention");
  EXPECT_EQ(run_outcome_look(RunOutcome::Ended).title, "Prompt ended");
}

TEST(FinishTimePiece, Table) {
  // A digit before the colon and an AM or PM ending in either case are needed, but minutes are
  // not: "0: AM" passes.
  const std::pair<const char*, bool> cases[] = {
      {"3:42 PM", true}, {"11:05 am", true}, {"3:42", false}, {"342 PM", false}, {" PM", false}, {"x:PM", false},
      {":PM", false},    {"0: AM", true},
  };
  for (const auto& [piece, want] : cases) EXPECT_EQ(is_finish_time_piece(piece), want) << piece;
}

using Rows = std::vector<RunDetailRow>;

TEST(RunDetailRows, UsageByWordsAndTheRestByPosition) {
  // U+E0A1 lies in the private use range, and such an icon is what marks a piece as the agent's
  // name.
  const std::string agent = "\uE0A1 Scout";
  struct Case {
    const char* what;
    Pieces pieces;
    Rows want;
  };
  // Usage pieces are taken out first and listed last. Of the rest, a known effort word at the end
  // is split off, the piece before it is the model and earlier ones are providers, so "a", "b",
  // "c", "d" gives three providers and one model. Effort words are case-sensitive, and "~12 tok"
  // is Tokens because that test comes before the cost test.
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"usage in order",
       {"12.4k tok", "in 10k / out 2.4k", "8k cached", "1.1k thinking", "~$0.04", "7 tools"},
       {{"Tokens", "12.4k tok"},
        {"In / out", "in 10k / out 2.4k"},
        {"Cache", "8k cached"},
        {"Thinking", "1.1k thinking"},
        {"Estimated cost", "~$0.04"},
        {"Tool calls", "7 tools"}}},
      {"substring words", {"tokenizer-x", "toolsmith"}, {{"Tokens", "tokenizer-x"}, {"Tool calls", "toolsmith"}}},
      {"first test wins", {"~12 tok"}, {{"Tokens", "~12 tok"}}},
      {"agent provider model effort",
       {agent, "openai", "gpt-5", "High"},
       {{"Agent", agent}, {"Provider", "openai"}, {"Model", "gpt-5"}, {"Effort", "High"}}},
      {"provider model", {"openai", "gpt-5"}, {{"Provider", "openai"}, {"Model", "gpt-5"}}},
      {"model", {"gpt-5"}, {{"Model", "gpt-5"}}},
      {"agent alone", {agent}, {{"Agent", agent}}},
      {"effort alone", {"High"}, {{"Effort", "High"}}},
      {"lower-case effort is a model", {"high"}, {{"Model", "high"}}},
      {"four without glyphs",
       {"a", "b", "c", "d"},
       {{"Provider", "a"}, {"Provider", "b"}, {"Provider", "c"}, {"Model", "d"}}},
      {"usage after positions",
       {"openai", "12 tok", "gpt-5", "Extra High"},
       {{"Provider", "openai"}, {"Model", "gpt-5"}, {"Effort", "Extra High"}, {"Tokens", "12 tok"}}},
  };
  for (const Case& c : cases) EXPECT_EQ(run_detail_rows_from_pieces(c.pieces), c.want) << c.what;
}

TEST(RunDetailRows, FromTheSummaryAfterTheDuration) {
  EXPECT_EQ(summary_detail_rows({"completed", "4.2s"}), Rows{});
  EXPECT_EQ(summary_detail_rows({"completed", "4.2s", "3:42 PM", "gpt-5"}),
            (Rows{{"Finished", "3:42 PM"}, {"Model", "gpt-5"}}));
  // A clock time without AM/PM is a fact like any other.
  EXPECT_EQ(summary_detail_rows({"completed", "4.2s", "3:42", "gpt-5"}),
            (Rows{{"Provider", "3:42"}, {"Model", "gpt-5"}}));
}

TEST(HasIconGlyph, PrivateUseRange) {
  EXPECT_TRUE(has_icon_glyph("\uE000"));
  EXPECT_TRUE(has_icon_glyph("x \uF8FF"));
  EXPECT_FALSE(has_icon_glyph("\uF900 Scout"));
  EXPECT_FALSE(has_icon_glyph("Scout"));
  // These are the first two of the three bytes of U+E000. A cut sequence must not match, nor be
  // read past its end.
  EXPECT_FALSE(has_icon_glyph("\xEE\x80"));  // cut off
}

}  // namespace
}  // namespace vessarin::chat_text
