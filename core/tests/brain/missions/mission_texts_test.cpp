// The texts agents read of missions, on a fixed clock: short ids, the card,
// the checklist prompt, the board section's ranking and composition, and the
// thread and autonomy files' formats.
#include "brain/missions/mission_texts.hpp"

#include <gtest/gtest.h>

#include "brain/missions/mission_threads.hpp"
#include "util/time.hpp"

namespace vessarin::brain::missions {
namespace {

using rpg::BoardColumn;
using rpg::MissionClaim;
using rpg::MissionEvent;
using rpg::QuestStatus;
using rpg::TodoItem;
using rpg::TodoStatus;

// The current time in milliseconds. The two lease ends lie an hour to either side of it, so a
// claim ending at kLive is active and one ending at kExpired is stale.
const std::int64_t kNow = timefmt::parse_rfc3339("2026-03-01T12:00:00.000Z").value();
const std::string kLive = "2026-03-01T13:00:00.000Z";
const std::string kExpired = "2026-03-01T11:00:00.000Z";

std::string at_seconds_ago(std::int64_t seconds) { return timefmt::rfc3339_ms(kNow - seconds * 1000); }

// The default creation date lies two months before kNow, so a mission without later activity
// counts as idle. Tests that care about idleness pass a recent time.
Quest mission(std::string id, std::string name, std::string created = "2026-01-01T00:00:00.000Z") {
  Quest q;
  q.id = std::move(id);
  q.name = std::move(name);
  q.created_at = std::move(created);
  return q;
}

agent::roster::Agent roster_agent(std::string id, std::string name, std::string sigil) {
  agent::roster::Agent a;
  a.id = std::move(id);
  a.display_name = std::move(name);
  a.sigil = std::move(sigil);
  return a;
}

class MissionTexts : public ::testing::Test {
 protected:
  ManualClock clock{kNow};
  // Runs both steps, ranking and then composing, on the same quests and clock. The empty roster
  // means that no owner line can appear.
  std::string section(const std::vector<Quest>& quests, std::string_view prompt) {
    return compose_board_section(rank_board_candidates(quests, prompt, clock), quests, {}, clock);
  }
};

TEST(ShortMissionId, TakesEightCharactersAfterTheFirstUnderscoreElseTwelve) {
  // The prefix runs to the first underscore and eight characters follow it. In "x_y_zzzzzzzzzz"
  // those eight are "y_zzzzzz", so a second underscore counts as an ordinary character. Without an
  // underscore the first twelve characters are kept, and shorter ids stay whole.
  const struct {
    const char* id;
    const char* want;
  } cases[] = {
      {"qst_1b4e28ba-2fa1-11d2-883f-0016d3cca427", "qst_1b4e28ba"},
      {"abcdefghijklmnopq", "abcdefghijkl"},
      {"a_b", "a_b"},
      {"x_y_zzzzzzzzzz", "x_y_zzzzzz"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(short_mission_id(c.id), c.want) << c.id;
}

TEST_F(MissionTexts, TheCardListsWhatIsKnownInItsOrder) {
  Quest q = mission("qst_0123456789abcdef", "Ship the login fix");
  q.description = "  Users can log in again.  ";
  q.next_action = " write the test ";
  q.acceptance_criteria = {"login works", "no 500s"};
  q.verification_plan = {{"command", "ctest -R login"}, {"manual", "try it"}};
  // One dependency is on the board and one is not. The card names the first by its title, and for
  // the second it prints the id where the title would stand, so a missing blocker is still
  // visible.
  q.depends_on = {"qst_aaaaaaaa-1", "qst_gone"};
  q.assigned_agent = "agt_eng";
  q.recalled_memories = {"mem_r"};
  q.linked_memories = {"mem_a", "mem_b"};
  // The claim's name is empty, so the card shows the agent id in its place.
  q.claim = MissionClaim{"ses-1", "agt_eng", "", "2026-03-01T10:00:00.000Z", kLive};
  // Seven events against a limit of five: the card lists steps 7 to 3, newest first, and drops the
  // two oldest.
  for (int i = 1; i <= 7; ++i) q.event_log.push_back(MissionEvent{"", "checkpoint", "step " + std::to_string(i), {}});
  Quest blocker = mission("qst_aaaaaaaa-1", "Fix the database");
  Quest child = mission("qst_cccccccc-2", "Write the docs");
  // The link is stored on the child alone, so the card finds its children by searching the full
  // list of quests it is given.
  child.parent_mission = q.id;
  const std::vector<Quest> quests = {q, blocker, child};
  const std::string card =
      compose_mission_card(q, quests, {roster_agent("agt_eng", "Engineer", "\u2692")}, clock);
  EXPECT_EQ(card,
            "**Mission qst_01234567** \u2014 Ship the login fix [assigned]\n"
            "- Owner: \u2692 Engineer\n"
            "- Goal: Users can log in again.\n"
            "- Next action: write the test\n"
            "- Acceptance: login works; no 500s\n"
            "- Verification: command: ctest -R login; manual: try it\n"
            "- Blocked on: Fix the database (qst_aaaaaaaa), qst_gone (qst_gone)\n"
            "- Child missions: Write the docs (qst_cccccccc)\n"
            "- Memory activity: recalled 1 - linked 2\n"
            "- Linked memories: mem_a, mem_b\n"
            "- Claim: agt_eng (lease until 2026-03-01T13:00:00.000Z, active)\n"
            "- Recent events:\n"
            "  - [checkpoint] step 7\n"
            "  - [checkpoint] step 6\n"
            "  - [checkpoint] step 5\n"
            "  - [checkpoint] step 4\n"
            "  - [checkpoint] step 3\n");
}

TEST_F(MissionTexts, ABareCardHasNoOptionalLinesAndAStaleClaimIsResumable) {
  Quest q = mission("loose-id-without-underscore", "Bare");
  q.assigned_agent = "agt_missing";  // not on the roster: no owner line
  // The assignment still shows in the heading although the agent is unknown. The next action is
  // the one detail line that stays without a value, with a placeholder. The id has no underscore
  // and is cut after twelve characters.
  EXPECT_EQ(compose_mission_card(q, {q}, {}, clock),
            "**Mission loose-id-wit** \u2014 Bare [assigned]\n- Next action: _none recorded_\n");
  // This claim has a name, which is printed instead of "agt_x", and its lease ended an hour ago.
  q.claim = MissionClaim{"ses-1", "agt_x", "Rhea", "2026-03-01T10:00:00.000Z", kExpired};
  EXPECT_NE(compose_mission_card(q, {q}, {}, clock)
                .find("- Claim: Rhea (lease until 2026-03-01T11:00:00.000Z, STALE \u2014 resumable)\n"),
            std::string::npos);
}

TEST(ChecklistPrompt, NewestThreeCheckpointsAndTheLinkedMemoriesThatExist) {
  Quest q = mission("qst_1", "Login");
  q.description = "Fix it";
  q.next_action = "run tests";
  q.acceptance_criteria = {"green"};
  // One item of each status, to show the three marks: x for done, a tilde for in progress and a
  // blank for pending.
  q.todos = {{"reproduce", TodoStatus::Done}, {"patch", TodoStatus::InProgress}, {"ship", TodoStatus::Pending}};
  for (int i = 1; i <= 4; ++i) q.event_log.push_back(MissionEvent{"", "checkpoint", "cp " + std::to_string(i), {}});
  // The newest event is a claim, not a checkpoint. It must not take one of the three places, so
  // the prompt shows cp 4, cp 3 and cp 2.
  q.event_log.push_back(MissionEvent{"", "claimed", "Claimed by x", {}});
  // Memories appear in the order of this list, Beta before Alpha, although the records are passed
  // the other way round. The id without a record is left out.
  q.linked_memories = {"mem_gone", "mem_b", "mem_a"};
  memory::MemoryRecord a, b;
  a.id = "mem_a";
  a.text = "Alpha fact";
  b.id = "mem_b";
  b.text = "Beta fact";
  EXPECT_EQ(compose_checklist_prompt(q, {a, b}),
            "## Where we are \u2014 mission \"Login\"\n"
            "Keep working from this checklist. After you finish a step, call MissionTodos immediately to mark it done "
            "and start the next one (exactly one in-progress). Do not re-plan or re-investigate a step that is "
            "already done.\n"
            "Goal: Fix it\n"
            "Next action: run tests\n"
            "Acceptance criteria:\n- green\n"
            "Checklist so far:\n- [x] reproduce\n- [~] patch\n- [ ] ship\n"
            "Recent checkpoints (newest first):\n- cp 4\n- cp 3\n- cp 2\n"
            "Linked memories:\n- Beta fact\n- Alpha fact");
  Quest bare = mission("qst_2", "Plan");
  // The one linked memory does not exist, so its heading disappears too. With no checklist either,
  // the prompt asks for a plan instead of telling the agent to continue.
  bare.linked_memories = {"mem_gone"};
  EXPECT_EQ(compose_checklist_prompt(bare, {a}),
            "## Where we are \u2014 mission \"Plan\"\nPlan the work with MissionTodos before proceeding.");
}

TEST_F(MissionTexts, ADoneOrAbortedBoardHasNoSection) {
  Quest done = mission("qst_d", "Done");
  // The two missions are closed by different means, one through its status and the other through
  // its column. Either takes a mission off the open board.
  done.status = QuestStatus::Completed;
  Quest aborted = mission("qst_a", "Aborted");
  aborted.column = BoardColumn::Aborted;
  EXPECT_EQ(section({done, aborted}, "anything"), "");
  EXPECT_EQ(section({}, "anything"), "");
}

TEST_F(MissionTexts, RankingRulesAndTheirReasons) {
  Quest hailing = mission("qst_h", "Migrate billing invoices exporter", "2026-01-01T00:00:00.000Z");
  Quest working = mission("qst_w", "Tidy the docs", "2026-01-02T00:00:00.000Z");
  working.column = BoardColumn::InProgress;
  working.next_action = "proofread";
  Quest blocked = mission("qst_b", "Wait on vendor", "2026-01-03T00:00:00.000Z");
  blocked.status = QuestStatus::Blocked;
  // A lease end that does not parse counts as expired, so this claim is reported as stale and can
  // be resumed.
  blocked.claim = MissionClaim{"ses", "agt", "", "2026-01-03T00:00:00.000Z", "not a time"};
  Quest archived = mission("qst_x", "Archived but hailing", "2026-01-04T00:00:00.000Z");
  archived.archived = true;
  const std::vector<Quest> quests = {hailing, working, blocked, archived};

  const auto ranked = rank_board_candidates(quests, "migrate the billing invoices", clock);
  ASSERT_EQ(ranked.size(), 4u);
  EXPECT_EQ(ranked[0].mission->id, "qst_h");
  // Three keywords match at 2 points each. "the" is a stop word and adds nothing, and "exporter"
  // is not in the prompt.
  EXPECT_FLOAT_EQ(ranked[0].score, 6.0F);
  // The matched words are listed alphabetically, not in the order of the prompt.
  EXPECT_EQ(ranked[0].reasons, std::vector<std::string>{"matches: billing, invoices, migrate"});
  EXPECT_EQ(ranked[1].mission->id, "qst_w");
  // No word of the prompt counts for this mission; being in progress and having a next action make
  // up the 2.5 between them.
  EXPECT_FLOAT_EQ(ranked[1].score, 2.5F);
  EXPECT_EQ(ranked[1].reasons, (std::vector<std::string>{"in progress", "has next action"}));
  EXPECT_EQ(ranked[2].mission->id, "qst_x");  // archived, still listed
  EXPECT_EQ(ranked[3].mission->id, "qst_b");
  // Below zero, so a blocked mission ranks under an idle one that has nothing in its favour, even
  // with the bonus or penalty of a stale claim included.
  EXPECT_FLOAT_EQ(ranked[3].score, -0.5F);
  EXPECT_EQ(ranked[3].reasons, (std::vector<std::string>{"blocked", "stale claim (resumable)"}));
  EXPECT_TRUE(ranked[3].stale);

  // Without keywords (empty, or stop words only) no mission matches, and the
  // order follows the columns, then the newer creation.
  for (const char* prompt : {"", "the and with"}) {
    // The scores are now 2.5 for qst_w, 0 for qst_x and qst_h, and below zero for qst_b. qst_h
    // falls from first to third because its 6 points came from keywords alone.
    const auto plain = rank_board_candidates(quests, prompt, clock);
    ASSERT_EQ(plain.size(), 4u);
    EXPECT_EQ(plain[0].mission->id, "qst_w") << prompt;
    EXPECT_EQ(plain[1].mission->id, "qst_x") << prompt;  // a tie at 0: the later createdAt
    EXPECT_EQ(plain[2].mission->id, "qst_h") << prompt;
    for (const BoardCandidate& c : plain) {
      for (const std::string& r : c.reasons) EXPECT_FALSE(r.starts_with("matches")) << prompt;
    }
  }
}

TEST_F(MissionTexts, SevenOpenMissionsShowTheBestAndFiveOthers) {
  std::vector<Quest> quests;
  for (int i = 0; i < 7; ++i) {
    // Made a minute apart, the last the newest, and none idle yet.
    quests.push_back(mission("qst_" + std::to_string(i) + "0000000-x", "Mission " + std::to_string(i),
                             at_seconds_ago(600 - 60 * i)));
  }
  // Being in progress makes this the best mission, although three others are newer.
  quests[3].column = BoardColumn::InProgress;
  // Two hours without activity would earn an idle suffix in the list of others, but this mission
  // is shown as the card, which carries none.
  quests[3].event_log.push_back(MissionEvent{at_seconds_ago(7200), "claimed", "Claimed by x", {}});
  // A blank next action counts as none: it prints as a dash and earns no points, so Mission 5
  // keeps its place by age.
  quests[5].next_action = "   ";
  const std::string text = section(quests, "");
  const std::string card = compose_mission_card(quests[3], quests, {}, clock);
  // Of the six remaining missions the five newest are listed, and the number in the heading counts
  // those shown. Mission 0, the oldest, is left out.
  EXPECT_EQ(text,
            "## Mission board\n\nThe operator's mission board is the durable work ledger \u2014 it, not this chat, "
            "owns the state needed to continue work.\n\n"
            "### Most relevant open mission\n" +
                card +
                "- Why surfaced: in progress\n\n"
                "### Other open missions (5)\n"
                "- qst_60000000 \u00b7 Mission 6 [Hailing] \u2014 next: \u2014\n"
                "- qst_50000000 \u00b7 Mission 5 [Hailing] \u2014 next: \u2014\n"
                "- qst_40000000 \u00b7 Mission 4 [Hailing] \u2014 next: \u2014\n"
                "- qst_20000000 \u00b7 Mission 2 [Hailing] \u2014 next: \u2014\n"
                "- qst_10000000 \u00b7 Mission 1 [Hailing] \u2014 next: \u2014\n"
                "\n"
                "**Mission contract:** leftover open missions are yours to close, not the operator's. If this prompt "
                "continues one of these missions, claim it with `MissionClaim` before consequential edits, record "
                "progress with `MissionCheckpoint`, and end with `MissionComplete` (verified) or `MissionRelease` "
                "(mid-work handoff with a next action). If an open mission is **no longer relevant**, call "
                "`MissionAbort` with a one-line reason \u2014 that archives it off the live board and does not count "
                "as a skill failure. Do not leave stale cards sitting across topic shifts. `MissionRelease` is only "
                "a handoff, never a way to walk away from the board.");
  // With a single open mission the card stands alone and the heading for others is dropped.
  const std::string one = section({quests[0]}, "");
  EXPECT_EQ(one.find("### Other open missions"), std::string::npos);
  EXPECT_NE(one.find("### Most relevant open mission\n**Mission qst_00000000**"), std::string::npos);
}

TEST_F(MissionTexts, TheIdleSuffixStartsAtTwoHours) {
  // Idle time runs from the last event, else from the claim, else from the creation. The mission
  // is created 60 seconds ago by default, yet an event 7200 seconds old still gives 2h, so the
  // event wins over the later creation. Hours are rounded down: three hours and 59 seconds is 3h.
  // A time that can't be parsed gives no suffix.
  const struct {
    const char* name;
    std::function<void(Quest&)> set;
    const char* suffix;
  } cases[] = {
      {"last event 7199 s ago", [](Quest& q) { q.event_log.push_back({at_seconds_ago(7199), "k", "s", {}}); }, ""},
      {"last event 7200 s ago", [](Quest& q) { q.event_log.push_back({at_seconds_ago(7200), "k", "s", {}}); },
       " \u00b7 idle 2h"},
      {"claim of 30 h ago, no events",
       [](Quest& q) { q.claim = MissionClaim{"s", "a", "", at_seconds_ago(30 * 3600), kExpired}; }, " \u00b7 idle 30h"},
      {"created 3 h ago", [](Quest& q) { q.created_at = at_seconds_ago(3 * 3600 + 59); }, " \u00b7 idle 3h"},
      {"times that do not parse", [](Quest& q) { q.created_at = "yesterday"; }, ""},
  };
  for (const auto& c : cases) {
    Quest best = mission("qst_best", "Best");
    // In progress, so that it takes the card and the mission under test lands in the list, where
    // the suffix is printed.
    best.column = BoardColumn::InProgress;
    Quest other = mission("qst_other", "Other", at_seconds_ago(60));
    other.next_action = " check in ";
    c.set(other);
    const std::string text = section({best, other}, "");
    EXPECT_NE(text.find("- qst_other \u00b7 Other [Hailing] \u2014 next: check in" + std::string(c.suffix) + "\n"),
              std::string::npos)
        << c.name << "\n"
        << text;
  }
}

TEST(MissionThreads, TheThreadFileFormatAndItsStrictReading) {
  Thread thread{"thr_1", "qst_1", {ThreadMessage{"operator", "do it", "2026-03-01T12:00:00.000Z"}}};
  const std::string text = encode_thread(thread);
  EXPECT_EQ(text,
            "{\n  \"id\": \"thr_1\",\n  \"missionId\": \"qst_1\",\n  \"messages\": [\n    {\n      \"role\": "
            "\"operator\",\n      \"content\": \"do it\",\n      \"at\": \"2026-03-01T12:00:00.000Z\"\n    }\n  ]\n}\n");
  EXPECT_EQ(parse_thread(text).value(), thread);
  // Reading forgives unknown keys and a missing mission or message list.
  EXPECT_EQ(parse_thread(R"({"id":"thr_2","extra":1})").value(), (Thread{"thr_2", std::nullopt, {}}));
  // A thread without a mission writes the key with null and does not leave it out.
  EXPECT_TRUE(encode_thread(Thread{"thr_3", std::nullopt, {}}).find("\"missionId\": null") != std::string::npos);
  // A repeated key, a missing thread id, an array, plain text and a message without its time are
  // all refused whole; no part of a damaged thread is kept.
  for (const char* bad : {R"({"id":"thr_1","id":"thr_2"})", R"({"missionId":"q"})", R"([1])", "not json",
                          R"({"id":"t","messages":[{"role":"operator","content":"x"}]})"}) {
    EXPECT_FALSE(parse_thread(bad)) << bad;
  }
  EXPECT_TRUE(new_thread_id().starts_with("thr_"));
  EXPECT_EQ(new_thread_id().size(), 40u);
}

TEST(AutonomySettings, MissingKeysTakeTheirDefaultsAndAnythingElseFails) {
  // The defaults are paused, 20 and 3. The array form is positional in that same order: a short
  // one is filled with defaults, but a fourth element fails. 4294967296 is one more than an
  // unsigned 32-bit number can hold, and it fails instead of wrapping to 0. A repeated key fails
  // too, so two values for paused never leave the choice to the parser.
  const struct {
    const char* text;
    std::optional<AutonomyConfig> want;
  } cases[] = {
      {R"({"paused": false})", AutonomyConfig{false, 20, 3}},
      {R"({"maxDepth": 5, "other": 1})", AutonomyConfig{true, 20, 5}},
      {R"([false, 7, 2])", AutonomyConfig{false, 7, 2}},
      {R"([false])", AutonomyConfig{false, 20, 3}},
      {R"([false, 1, 2, 3])", std::nullopt},
      {R"({"paused": "no"})", std::nullopt},
      {R"({"maxOpenMissions": -1})", std::nullopt},
      {R"({"maxOpenMissions": 4294967296})", std::nullopt},
      {R"({"paused": false, "paused": true})", std::nullopt},
      {"not json", std::nullopt},
      {"\"text\"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = parse_autonomy(c.text);
    if (c.want) {
      ASSERT_TRUE(got) << c.text << ": " << got.error().message;
      EXPECT_EQ(*got, *c.want) << c.text;
    } else {
      EXPECT_FALSE(got) << c.text;
    }
  }
  // Settings are written as an object with every key, even those that equal their defaults, so a
  // file read in the array form would be saved in this one.
  EXPECT_EQ(encode_autonomy(AutonomyConfig{false, 20, 3}),
            "{\n  \"paused\": false,\n  \"maxOpenMissions\": 20,\n  \"maxDepth\": 3\n}\n");
}

}  // namespace
}  // namespace vessarin::brain::missions
