// Local compaction without files (no workspace given, so no history file):
// the budget, each step and its thresholds, dropping whole call/result
// groups, and the inputs that must not break it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <random>

#include "agent/context/compaction.hpp"
#include "agent/context/context_test_support.hpp"
#include "agent/context/size_estimate.hpp"
#include "brain/base/maintenance_services.hpp"
#include "util/text.hpp"

namespace vessarin::agent::context {
namespace {

using testing::add_group;
using testing::CallsAndResultsMatch;
using testing::filler;
using testing::start_conversation;

// Runs the local compaction steps on conversations built in memory and checks which messages were
// cleared, cut, summarised or dropped. Most tests build a head of one system and one user message,
// append call/result groups and a tail, then call maybe_compact or a single step. A scripted
// maintenance model stands in for the summariser, so the tests can count calls and force failures.
// Message positions matter throughout: the two head messages and the last eight are protected, and
// everything between them is the middle that may be summarised, cut or removed.
const std::filesystem::path kNoWorkspace;

// Looks at user messages alone and matches by prefix, so a note counts whether or not a history
// path follows the fixed text.
std::size_t count_notes(const Conversation& c) {
  std::size_t n = 0;
  for (const ChatMessage& m : c) {
    const auto* u = m.as<UserMessage>();
    if (u != nullptr && u->text.starts_with(kCompactionNotePrefix)) ++n;
  }
  return n;
}

// A maintenance model that records its calls and answers with `reply`.
struct FakeMaintenance : brain::MaintenanceModel {
  // An empty optional plays a model that fails; a string plays its answer, including a blank one.
  explicit FakeMaintenance(std::optional<std::string> r) : reply(std::move(r)) {}
  std::optional<std::string> reply;
  int calls = 0;
  std::string last_system;
  std::string last_user;
  bool configured() override { return true; }
  std::optional<std::string> ask(std::string_view system, std::string_view user) override {
    ++calls;
    // The views are copied because the text behind them need not outlive the call, and tests read
    // these fields afterwards.
    last_system = std::string(system);
    last_user = std::string(user);
    return reply;
  }
};

// The first case is (128000 - 40000) * 0.6 = 52800. A reserve equal to or above the window must
// give 0: an unsigned 100 - 500 would otherwise wrap to a huge budget. The last case pins the
// arithmetic at the top of the 64-bit range.
TEST(CompactionBudget, SixtyPercentOfWhatTheReserveLeaves) {
  EXPECT_EQ(compaction_budget_tokens(128000, 40000), 52800u);
  EXPECT_EQ(compaction_budget_tokens(128000, 128000), 0u);
  EXPECT_EQ(compaction_budget_tokens(100, 500), 0u);
  EXPECT_EQ(compaction_budget_tokens(0, 0), 0u);
  EXPECT_EQ(compaction_budget_tokens(~0ull, 0), static_cast<std::uint64_t>(static_cast<double>(~0ull) * 0.6));
}

TEST(CompactionBudget, CompactsOnlyAboveTheBudget) {
  // 52800 tokens of budget: 211200 characters fit, 211204 do not.
  auto build = [](std::size_t total_chars) {
    // Gives 13 messages, more than the ten that head and tail take up, so there is a middle to
    // work on. Its oldest result is over 240 characters and can be cut.
    Conversation c = start_conversation("go");  // 23 + 2 characters
    for (int g = 0; g < 5; ++g) add_group(c, "t" + std::to_string(g), 1, 300);
    c.push_back(ChatMessage::user("next"));
    const std::size_t now = conversation_char_count(c);
    // Resizes the system message to reach the exact total: `now - 23` is everything except the
    // original system text. The padding sits in the head, which compaction leaves alone, so the
    // over-budget case has to save characters elsewhere.
    c[0] = ChatMessage::system(filler(total_chars - (now - 23)));
    EXPECT_EQ(conversation_char_count(c), total_chars);
    return c;
  };
  Conversation fits = build(211200);
  const Conversation before = fits;
  // 211200 / 4 is exactly 52800, and a size equal to the budget still fits. The return value 0
  // goes with an untouched conversation: no note is added either.
  EXPECT_EQ(maybe_compact(fits, 128000, 40000, kNoWorkspace), 0u);
  EXPECT_EQ(fits, before);

  Conversation over = build(211204);
  EXPECT_GT(maybe_compact(over, 128000, 40000, kNoWorkspace), 0u);
  EXPECT_TRUE(CallsAndResultsMatch(over));
}

// A zero window and an oversized reserve both give a budget of 0 but must behave differently. Here
// nothing may change, although 20 results of 5000 characters offer plenty to clear; in the next
// test the same zero budget makes compaction remove all it can.
TEST(CompactionBadInput, WindowZeroChangesNothing) {
  Conversation c = start_conversation();
  for (int g = 0; g < 20; ++g) add_group(c, "w" + std::to_string(g), 1, 5000);
  const Conversation before = c;
  EXPECT_EQ(maybe_compact(c, 0, 0, kNoWorkspace), 0u);
  EXPECT_EQ(c, before);
}

TEST(CompactionBadInput, ReserveLargerThanTheWindowLeavesNoBudget) {
  Conversation tiny = {ChatMessage::system("abc")};
  EXPECT_EQ(maybe_compact(tiny, 1000, 5000, kNoWorkspace), 0u);  // 3 characters: 0 tokens

  Conversation c = start_conversation();
  // Twelve groups of three messages plus head and closing prompt make 39 messages, which have to
  // come down to at most 12.
  for (int g = 0; g < 12; ++g) add_group(c, "r" + std::to_string(g), 2, 400);
  c.push_back(ChatMessage::user("keep going"));
  const std::size_t before = c.size();
  EXPECT_GT(maybe_compact(c, 1000, 5000, kNoWorkspace), 0u);
  EXPECT_TRUE(CallsAndResultsMatch(c));
  // Everything that may go has gone: the head, the tail (which may begin a
  // little early so that a call keeps its results) and the note are left.
  EXPECT_LT(c.size(), before);
  EXPECT_LE(c.size(), 2u + 8u + 2u);
  EXPECT_EQ(c[0], start_conversation()[0]);
  EXPECT_EQ(c[1], start_conversation()[1]);
}

// Two head messages and the last eight already make ten, so the middle is empty and there is
// nothing to summarise, cut or drop. Clearing old results does not depend on the middle, so it
// still runs. The budget is 600 tokens and six results of 5000 characters remain, so the
// conversation stays over budget and is returned that way.
TEST(CompactionBadInput, FewerThanElevenMessagesOnlyClearsResults) {
  // 10 messages: one assistant message with 7 calls and their results.
  Conversation c = start_conversation();
  add_group(c, "few", 7, 5000);
  ASSERT_EQ(c.size(), 10u);
  FakeMaintenance maintenance{std::string("a summary")};
  const std::size_t n = maybe_compact(c, 1000, 0, kNoWorkspace, {&maintenance, nullptr});
  EXPECT_EQ(n, 1u);  // the oldest of the seven results
  EXPECT_EQ(maintenance.calls, 0);
  // One cleared result is enough to earn the note, even though no message was removed.
  ASSERT_EQ(c.size(), 11u);  // the note was appended
  EXPECT_TRUE(c[3].as<ToolMessage>()->content.starts_with(kClearedResultPrefix));
  for (std::size_t i = 4; i < 10; ++i) EXPECT_FALSE(c[i].as<ToolMessage>()->content.starts_with(kClearedResultPrefix));
  EXPECT_EQ(count_notes(c), 1u);
  EXPECT_TRUE(CallsAndResultsMatch(c));
}

// Opaque items carry provider data that cannot be cut or rendered as text. The six here fill the
// whole middle and hold about 24000 characters against a budget of 600 tokens, yet all must
// survive. The size may grow, since a note can be appended.
TEST(CompactionBadInput, OpaqueOnlyMiddleStaysAndNothingBreaks) {
  Conversation c = start_conversation();
  for (int i = 0; i < 6; ++i) {
    c.push_back(ChatMessage::opaque(nlohmann::ordered_json{{"type", "compaction"}, {"encrypted_content", filler(4000)}}));
  }
  for (int i = 0; i < 8; ++i) c.push_back(ChatMessage::user("tail " + std::to_string(i)));
  const std::size_t before = c.size();
  FakeMaintenance failing{std::nullopt};
  maybe_compact(c, 1000, 0, kNoWorkspace, {&failing, nullptr});
  std::size_t opaque = 0;
  for (const ChatMessage& m : c) opaque += m.role() == Role::Opaque ? 1 : 0;
  EXPECT_EQ(opaque, 6u);
  EXPECT_GE(c.size(), before);
}

TEST(CompactionBadInput, FailingOrBlankMaintenanceFallsBackToShrinking) {
  // Covers a model that gives no answer and one that answers with white space alone; both must
  // count as no summary, or the middle would be replaced by an empty one.
  for (std::optional<std::string> reply : {std::optional<std::string>(), std::optional<std::string>(" \n\t ")}) {
    Conversation c = start_conversation();
    // Six results are exactly the number that clearing spares, so the saving has to come from the
    // cutting step.
    for (int g = 0; g < 6; ++g) add_group(c, "m" + std::to_string(g), 1, 2000);
    c.push_back(ChatMessage::user("tail"));
    FakeMaintenance maintenance{reply};
    // A budget 400 tokens short: cutting the middle results alone makes it fit.
    const std::uint64_t window = (conversation_char_count(c) / 4 - 400) * 10 / 6 + 1;
    const std::size_t before = c.size();
    const std::size_t n = maybe_compact(c, window, 0, kNoWorkspace, {&maintenance, nullptr});
    EXPECT_EQ(maintenance.calls, 1);
    EXPECT_GT(n, 0u);
    bool cut = false;
    // Skips the head and the last eight messages. Writing `i + 8 < size` instead of `i < size - 8`
    // avoids unsigned wrap-around on a short conversation.
    for (std::size_t i = 2; i + 8 < c.size(); ++i) {
      if (const auto* t = c[i].as<ToolMessage>()) cut = cut || t->content.ends_with(kShrinkSuffix);
    }
    EXPECT_TRUE(cut);
    EXPECT_EQ(c.size(), before + 1);  // only the note was added, nothing dropped
    EXPECT_TRUE(CallsAndResultsMatch(c));
  }
}

TEST(CompactionBadInput, MultiMegabyteToolResults) {
  Conversation c = start_conversation();
  for (int g = 0; g < 12; ++g) add_group(c, "big" + std::to_string(g), 1, 3'000'000);
  c.push_back(ChatMessage::user("and now?"));
  const std::uint64_t before = estimate_message_chars(c);
  // The budget is (1000000 - 40000) * 0.6 = 576000 tokens. The three whole results left at the end
  // hold 9 million characters, about 2250000 tokens, so compaction can finish over budget rather
  // than touch the tail.
  const std::size_t n = maybe_compact(c, 1'000'000, 40'000, kNoWorkspace);
  EXPECT_GT(n, 0u);
  EXPECT_LT(estimate_message_chars(c), before / 3);
  EXPECT_TRUE(CallsAndResultsMatch(c));
  // The last eight messages are never touched, so the three results in them
  // stay whole; every older result is a stub or cut.
  EXPECT_EQ(c[c.size() - 2].as<UserMessage>()->text, "and now?");
  // The finished tail is three call/result pairs, the question and the note: eight messages.
  // Clearing alone would leave six results whole, so the other older ones must have been cut or
  // dropped. A whole result exceeds 3000000 characters because its "result" tag is added to the
  // filler.
  std::size_t whole = 0;
  for (const ChatMessage& m : c) {
    if (const auto* t = m.as<ToolMessage>()) {
      if (t->content.size() > 3'000'000) {
        ++whole;
      } else {
        EXPECT_LE(text::char_count(t->content), 400u);
      }
    }
  }
  EXPECT_EQ(whole, 3u);
}

TEST(ClearOldToolResults, OnlyBeyondTheNewestSixAndOnlyLongOnes) {
  Conversation c = start_conversation();
  add_group(c, "seven", 7, 300);
  // Of seven results the newest six are spared, which leaves the one at index 3, right after the
  // head and the assistant message.
  EXPECT_EQ(clear_old_tool_results(c), 1u);
  const std::string& stub = c[3].as<ToolMessage>()->content;
  // The stub reports the length of the text it replaced, here 13 + 300 = 313 characters. It keeps
  // its tool_call_id, without which the call would lose its answer.
  EXPECT_EQ(stub, std::string(kClearedResultPrefix) + " " + std::to_string(text::char_count("result seven " + filler(300))) +
                      " chars; full output is in the operator transcript, durable facts are in the brain]");
  EXPECT_EQ(c[3].as<ToolMessage>()->tool_call_id, "seven-0");
  // The stub has 126 characters, itself below the 200 needed for clearing, so repeated passes
  // leave its recorded length intact.
  EXPECT_EQ(clear_old_tool_results(c), 0u);  // a stub is never cleared again

  Conversation short_one = start_conversation();
  add_group(short_one, "s", 7, 10);
  // Sets the exact length, without the tag that add_group puts in front: 199 characters stay and
  // 200 are cleared.
  short_one[3].as<ToolMessage>()->content = filler(199);
  EXPECT_EQ(clear_old_tool_results(short_one), 0u);
  short_one[3].as<ToolMessage>()->content = filler(200);
  EXPECT_EQ(clear_old_tool_results(short_one), 1u);

  Conversation six = start_conversation();
  add_group(six, "six", 6, 5000);
  EXPECT_EQ(clear_old_tool_results(six), 0u);
}

TEST(ShrinkMessage, CutsAfter240Characters) {
  ChatMessage exactly = ChatMessage::tool("a", filler(240));
  EXPECT_FALSE(shrink_message(exactly));
  // The odd last character shows where the cut falls: 241 characters lose the `z` and gain the
  // suffix.
  ChatMessage longer = ChatMessage::tool("a", std::string(240, 'y') + "z");
  EXPECT_TRUE(shrink_message(longer));
  EXPECT_EQ(longer.as<ToolMessage>()->content, std::string(240, 'y') + std::string(kShrinkSuffix));
  EXPECT_EQ(longer.as<ToolMessage>()->tool_call_id, "a");

  // Characters, not bytes: 250 bytes holding 220 characters stay.
  std::string accents;
  // Each accent takes two bytes in UTF-8, so the text has 120 + 60 + 70 = 250 bytes but 120 + 30 +
  // 70 = 220 characters. Counting bytes would cut it.
  for (int i = 0; i < 30; ++i) accents += "\u00e9";
  ChatMessage wide = ChatMessage::user(std::string(120, ' ') + accents + std::string(70, ' '));
  ASSERT_GT(wide.as<UserMessage>()->text.size(), 240u);
  EXPECT_FALSE(shrink_message(wide));

  // Call arguments are not message text: 1000 characters of them are left whole, because a cut
  // would break the arguments of the call.
  ChatMessage no_text = ChatMessage::assistant(std::nullopt, {ToolCall{"c", "Read", filler(1000), {}}});
  EXPECT_FALSE(shrink_message(no_text));
  ChatMessage opaque = ChatMessage::opaque(nlohmann::ordered_json{{"type", "compaction"}, {"x", filler(1000)}});
  EXPECT_FALSE(shrink_message(opaque));
}

TEST(CompactionNote, AppendedOnceWithOrWithoutAHistoryPath) {
  Conversation c = start_conversation();
  add_compaction_note(c, std::string(".vessarin/cache/compaction-history/compact-1-1.txt"));
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[2].as<UserMessage>()->text,
            std::string(kCompactionNotePrefix) +
                " Earlier turns were written in full to `.vessarin/cache/compaction-history/compact-1-1.txt`. "
                "Grep/Read that file to recover details.");
  // A note already present blocks a second one, even when the new call has no path; the first path
  // is kept.
  add_compaction_note(c, std::nullopt);
  EXPECT_EQ(c.size(), 3u);

  Conversation plain = start_conversation();
  add_compaction_note(plain, std::nullopt);
  EXPECT_EQ(plain[2].as<UserMessage>()->text.size(), 285u);
  // These lengths pin the fixed texts, so a change of wording shows up here and has to be made on
  // purpose.
  EXPECT_EQ(kCompactionNotePrefix.size(), 172u);
  EXPECT_EQ(kHistoryHeader.size(), 121u);
  EXPECT_EQ(kSummariserSystemPrompt.size(), 248u);
  EXPECT_EQ(kClearedResultPrefix.size(), 40u);
}

TEST(CompactionNote, TwoCompactionsLeaveOneNote) {
  Conversation c = start_conversation();
  for (int g = 0; g < 10; ++g) add_group(c, "n" + std::to_string(g), 1, 1000);
  c.push_back(ChatMessage::user("continue"));
  EXPECT_GT(maybe_compact(c, 3000, 0, kNoWorkspace), 0u);
  // The ten new groups push the first note out of the tail into the middle, where the second pass
  // may remove it. The check below therefore allows zero notes as well as one, but never two.
  for (int g = 10; g < 20; ++g) add_group(c, "n" + std::to_string(g), 1, 1000);
  EXPECT_GT(maybe_compact(c, 3000, 0, kNoWorkspace), 0u);
  EXPECT_LE(count_notes(c), 1u);
  EXPECT_TRUE(CallsAndResultsMatch(c));
}

TEST(SummariseMiddleTurns, AsksOnlyFrom960RenderedCharacters) {
  // Two middle messages, each rendered as "system/user: " + text + "\n"
  // (a line is cut at 800 characters, so one message alone never reaches 960).
  auto build = [](std::size_t second_chars) {
    Conversation c = start_conversation();
    c.push_back(ChatMessage::user(filler(500)));
    c.push_back(ChatMessage::user(filler(second_chars, 'y')));
    for (int i = 0; i < 8; ++i) c.push_back(ChatMessage::user("tail " + std::to_string(i)));
    return c;
  };
  FakeMaintenance maintenance{std::string("  the summary  ")};
  // The prefix "system/user: " has 13 characters and the line break one, so the first message
  // renders as 514 and the second adds 14 to its own text. That gives 959 here and 960 below,
  // either side of the threshold.
  Conversation short_middle = build(959 - 514 - 14);
  EXPECT_FALSE(summarise_middle_turns(short_middle, &maintenance));
  EXPECT_EQ(maintenance.calls, 0);

  Conversation enough = build(960 - 514 - 14);
  EXPECT_TRUE(summarise_middle_turns(enough, &maintenance));
  EXPECT_EQ(maintenance.calls, 1);
  EXPECT_EQ(maintenance.last_system, kSummariserSystemPrompt);
  EXPECT_EQ(maintenance.last_user, "system/user: " + filler(500) + "\nsystem/user: " + filler(432, 'y') + "\n");
  // Two head messages, one summary and eight tail messages. The summary is trimmed before its
  // prefix is put on.
  ASSERT_EQ(enough.size(), 11u);
  EXPECT_EQ(enough[2].as<UserMessage>()->text, std::string(kSummaryPrefix) + "the summary");
}

TEST(SummariseMiddleTurns, ReplacesWholeGroupsOnly) {
  Conversation c = start_conversation();
  for (int g = 0; g < 6; ++g) add_group(c, "s" + std::to_string(g), 1, 500);
  // A group of three results that reaches into the last eight messages stays whole.
  add_group(c, "edge", 3, 500);
  for (int i = 0; i < 5; ++i) c.push_back(ChatMessage::user("tail " + std::to_string(i)));
  FakeMaintenance maintenance{std::string("sum")};
  ASSERT_TRUE(summarise_middle_turns(c, &maintenance));
  EXPECT_TRUE(CallsAndResultsMatch(c));
  ASSERT_TRUE(c[2].as<UserMessage>());
  ASSERT_TRUE(c[3].as<AssistantMessage>());
  EXPECT_EQ(c[3].as<AssistantMessage>()->tool_calls.size(), 3u);
  // Head, summary, the whole edge group (one call message and three results) and five tail
  // messages: 12.
  EXPECT_EQ(c.size(), 2u + 1u + 4u + 5u);
}

TEST(RenderTurnsForSummariser, LinesAreCutAndTheWholeIsBounded) {
  Conversation c;
  c.push_back(ChatMessage::system("sys"));
  c.push_back(ChatMessage::assistant(std::string("plan"), {ToolCall{"1", "Read", filler(500, 'a'), {}},
                                                           ToolCall{"2", "Grep", "{}", {}}}));
  c.push_back(ChatMessage::tool("1", filler(5000, 'b')));
  c.push_back(ChatMessage::opaque(nlohmann::ordered_json{{"type", "compaction"}}));
  const std::string out = summarizer_transcript(c);
  // Two limits apply: arguments are cut at 160 characters and a rendered line at 800. The label
  // "tool[1]: " counts towards the line, which leaves 791 characters of the result. The opaque
  // item gives a placeholder, not its content.
  const std::string expected = "system/user: sys\nassistant: plan tools=[Read(" + filler(160, 'a') +
                               "), Grep({})]\n" + ("tool[1]: " + filler(800 - 9, 'b')) +
                               "\nprovider-compaction: [opaque]\n";
  EXPECT_EQ(out, expected);

  Conversation many;
  for (int i = 0; i < 50; ++i) many.push_back(ChatMessage::tool("id", filler(200'000)));
  const std::string bounded = summarizer_transcript(many);
  EXPECT_TRUE(bounded.ends_with("\u2026[truncated for summarizer]\n"));
  // Each line is 800 characters and a line break, so 30 of the 50 results fit and the marker
  // follows a complete line.
  EXPECT_EQ(text::char_count(bounded), 30 * 801 + text::char_count("\u2026[truncated for summarizer]\n"));
}

TEST(DropTurns, RemovesWholeGroupsAndKeepsHeadAndTail) {
  Conversation c = start_conversation();
  // Groups have one, two or three results and every second one has no assistant text, so a removal
  // that assumed a fixed group size would split some of them.
  for (int g = 0; g < 30; ++g) add_group(c, "d" + std::to_string(g), 1 + g % 3, 800, g % 2 == 0);
  c.push_back(ChatMessage::user("final question"));
  const Conversation before = c;
  const std::size_t n = maybe_compact(c, 4000, 0, kNoWorkspace);
  EXPECT_GT(n, 0u);
  EXPECT_TRUE(CallsAndResultsMatch(c));
  EXPECT_EQ(c[0], before[0]);
  EXPECT_EQ(c[1], before[1]);
  EXPECT_LT(c.size(), before.size());
  // The note is the last message, so the final question sits just before it, unchanged.
  EXPECT_EQ(*c[c.size() - 2].as<UserMessage>(), *before.back().as<UserMessage>());
  EXPECT_EQ(count_notes(c), 1u);
}

TEST(DropTurns, ARandomRunAlwaysStaysPaired) {
  // The fixed seed repeats the same run with a given standard library. The distributions may
  // differ between libraries, so a failing round number need not carry over.
  std::mt19937 rng(20261216);
  std::uniform_int_distribution<std::uint64_t> windows(100, 400'000);
  std::uniform_int_distribution<std::size_t> lengths(0, 120);
  for (int round = 0; round < 300; ++round) {
    Conversation c = testing::random_run(rng, lengths(rng));
    ASSERT_TRUE(CallsAndResultsMatch(c));
    const Conversation before = c;
    const bool summarise = round % 3 == 0;
    FakeMaintenance maintenance{summarise ? std::optional<std::string>("summary " + std::to_string(round))
                                          : std::nullopt};
    const std::uint64_t window = windows(rng);
    // Every fifth round sets the reserve one token above the window, for a budget of 0. As 3 and 5
    // share no factor, this meets both answering and failing models.
    maybe_compact(c, window, round % 5 == 0 ? window + 1 : 0, kNoWorkspace, {&maintenance, nullptr});
    ASSERT_TRUE(CallsAndResultsMatch(c)) << "round " << round;
    // Zero groups leave just the two head messages. This must be an ASSERT, since the next lines
    // index c[0] and c[1].
    ASSERT_GE(c.size(), std::min<std::size_t>(before.size(), 2));
    EXPECT_EQ(c[0], before[0]);
    EXPECT_EQ(c[1], before[1]);
    // A second pass over an already compacted conversation keeps it paired too.
    maybe_compact(c, window / 2, 0, kNoWorkspace, {&maintenance, nullptr});
    ASSERT_TRUE(CallsAndResultsMatch(c)) << "round " << round << " second pass";
  }
}

}  // namespace
}  // namespace vessarin::agent::context
