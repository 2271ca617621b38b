// The quest file's text: the exact bytes the writer produces, the strict
// reader's rules, and what the salvage tiers keep of a damaged file.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "brain/rpg/quest_codec.hpp"
#include "util/time.hpp"

namespace vessarin::brain::rpg {
namespace {

// Sets just the id and the name. The tests rely on everything else keeping its default.
Quest bare_quest(std::string id = "qst_1", std::string name = "Ship it") {
  Quest q;
  q.id = std::move(id);
  q.name = std::move(name);
  return q;
}

Quest full_quest() {
  // Mixes characters the writer must escape (quote, backslash, newline, tab, a control byte) with
  // a two-byte UTF-8 letter that it must leave as it is.
  Quest q = bare_quest("qst_full", "Full \"quoted\" \\ name\n\t\x01 caf\xC3\xA9");
  q.description = "goal";
  q.status = QuestStatus::Blocked;
  q.skill_slugs = {"rust", "testing"};
  // The largest value an unsigned 32-bit counter holds; the strict cases refuse the next one.
  q.xp_reward = 4294967295U;
  q.progress = 3;
  q.target = 7;
  q.retro_artifact = "art_9";
  // 0.7 has no exact float form and 1e20 is beyond the 64-bit integers, so both test how a
  // strength is written and read.
  q.xp_awards = {XpAward{"rust", 40, true, 2, 3, 0.7F}, XpAward{"testing", 0, false, 1, 1, 1e20F}};
  q.assigned_agent = "agt_1";
  q.parent_mission = "qst_0";
  q.thread_id = "thr_1";
  // Differs from the status on purpose: the two are stored separately, and neither may be derived
  // from the other on reading.
  q.column = BoardColumn::Aborted;
  q.created_at = "2026-01-01T00:00:00.000Z";
  q.completed_at = "2026-01-02T00:00:00.000Z";
  q.acceptance_criteria = {"it builds"};
  q.verification_plan = {{"command", "ctest"}, {"manual", "look"}};
  // An empty string is not the same as no value. It must come back as present, not as null.
  q.next_action = "";
  q.depends_on = {"qst_a"};
  q.campaign_id = "cmp_1";
  q.model_route = "route/a";
  q.model_rationale = "why";
  q.reasoning_effort = ReasoningEffort::XHigh;
  q.linked_memories = {"mem_1"};
  q.recalled_memories = {"mem_2", "mem_3"};
  q.claim = MissionClaim{"ses", "agt", "", "2026-01-01T00:00:00.000Z", "2026-01-01T01:00:00.000Z"};
  q.event_log = {MissionEvent{"t", "verified", "ok", {"ctest passed"}}, MissionEvent{"t2", "claimed", "c", {}}};
  // The last item gives no status, so the default has to survive the round trip too.
  q.todos = {TodoItem{"a", TodoStatus::Done}, TodoItem{"b", TodoStatus::InProgress}, TodoItem{"c"}};
  q.archived = true;
  return q;
}

TEST(QuestCodec, AQuestWithEveryOptionalAbsentHasTheseExactBytes) {
  QuestStoreFile store;
  store.quests.push_back(bare_quest());
  store.log.push_back({"2026-01-01T00:00:00.000Z", "mission-started", "Mission started: Ship it"});
  // Absent optionals are written as null, except the model route, its rationale and the reasoning
  // effort, whose keys are left out altogether. The key order and the closing newline are part of
  // the format.
  const std::string expected =
      R"({"schemaVersion":1,"quests":[{"id":"qst_1","name":"Ship it","description":"","status":"active",)"
      R"("skillSlugs":[],"xpReward":50,"progress":0,"target":1,"retroArtifact":null,"xpAwards":[],)"
      R"("assignedAgent":null,"parentMission":null,"threadId":null,"column":null,"createdAt":"",)"
      R"("completedAt":null,"acceptanceCriteria":[],"verificationPlan":[],"nextAction":null,"dependsOn":[],)"
      R"("campaignId":null,"linkedMemories":[],"recalledMemories":[],"claim":null,"eventLog":[],"todos":[],)"
      R"("archived":false}],"log":[{"at":"2026-01-01T00:00:00.000Z","kind":"mission-started",)"
      R"("message":"Mission started: Ship it"}]})"
      "\n";
  const std::string text = encode_quest_store(store);
  EXPECT_EQ(text, expected);
  const auto strict = decode_quest_store_strict(text);
  ASSERT_TRUE(strict);
  EXPECT_EQ(*strict, store);
}

TEST(QuestCodec, EveryFieldRoundTripsByteForByte) {
  QuestStoreFile store;
  // Not the default version, so a writer that always put 1 would fail.
  store.schema_version = 7;
  store.quests = {full_quest(), bare_quest("qst_2", "two")};
  const std::string text = encode_quest_store(store);
  EXPECT_NE(text.find(R"("name":"Full \"quoted\" \\ name\n\t\u0001 café")"), std::string::npos) << text;
  // The strength is printed in the shortest form that gives the same float, not as the longer
  // digits of its double value.
  EXPECT_NE(text.find(R"("newStrength":0.7})"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("modelRoute":"route/a","modelRationale":"why","reasoningEffort":"xhigh")"),
            std::string::npos);
  const DecodedQuests decoded = decode_quest_store_tiered(text);
  EXPECT_EQ(decoded.tier, QuestTier::Strict);
  EXPECT_EQ(decoded.store, store);
  // Writing what was read must give the same text, so loading and saving a file without a change
  // leaves it as it was.
  EXPECT_EQ(encode_quest_store(decoded.store), text);
}

TEST(QuestCodec, ANonFiniteStrengthIsWrittenAsZeroAndReadsBack) {
  QuestStoreFile store;
  store.quests.push_back(bare_quest());
  // JSON has no way to write infinity or NaN. Written as they are, they would spoil the whole file
  // for the strict reader, so the writer puts 0.0 instead.
  for (const float bad : {std::numeric_limits<float>::infinity(), std::nanf("")}) {
    store.quests[0].xp_awards = {XpAward{"rust", 1, false, 1, 1, bad}};
    const std::string text = encode_quest_store(store);
    EXPECT_NE(text.find(R"("newStrength":0.0})"), std::string::npos) << text;
    const auto back = decode_quest_store_strict(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->quests[0].xp_awards[0].new_strength, 0.0F);
  }
}

// What the strict tier makes of one quest object spliced into a file.
std::string file_with(std::string_view quest_json) {
  return R"({"schemaVersion":1,"quests":[)" + std::string(quest_json) + R"(],"log":[]})";
}

// The text is an owned string because most cases are put together by file_with at run time.
struct StrictCase {
  const char* name;
  std::string text;
  bool strict_reads;
};

TEST(QuestCodec, TheStrictTierAcceptsAndRefusesByTheFormatsRules) {
  // A record may also be an array whose values are taken by position; missing ones at the end take
  // defaults if the field has one. Counters must be written as plain integers, so 1.0 and 1e2 are
  // refused although they are whole, while a strength may be an integer. A repeated known key is
  // an error; an unknown key is skipped with all it contains.
  const StrictCase cases[] = {
      {"minimal object", file_with(R"({"id":"a","name":"n","status":"active"})"), true},
      {"array record", file_with(R"(["a","n","d","completed"])"), true},
      {"array with too many values", file_with(R"(["a","n","d","active",[],1,0,1,null,[],null,null,null,null,"",null,[],[],null,[],null,null,null,null,[],[],null,[],[],false,"extra"])"), false},
      {"array missing a required value", file_with(R"(["a","n"])"), false},
      {"unknown keys at every level",
       file_with(R"({"id":"a","name":"n","status":"active","x":{"deep":[1]},"todos":[{"text":"t","y":1}]})"), true},
      {"null optional", file_with(R"({"id":"a","name":"n","status":"active","column":null,"claim":null})"), true},
      {"null where not optional", file_with(R"({"id":"a","name":"n","status":"active","description":null})"), false},
      {"null list", file_with(R"({"id":"a","name":"n","status":"active","skillSlugs":null})"), false},
      {"counter -1", file_with(R"({"id":"a","name":"n","status":"active","progress":-1})"), false},
      {"counter 1.5", file_with(R"({"id":"a","name":"n","status":"active","progress":1.5})"), false},
      {"counter 1.0", file_with(R"({"id":"a","name":"n","status":"active","progress":1.0})"), false},
      {"counter 1e2", file_with(R"({"id":"a","name":"n","status":"active","progress":1e2})"), false},
      {"counter 2^32", file_with(R"({"id":"a","name":"n","status":"active","target":4294967296})"), false},
      {"counter 2^32-1", file_with(R"({"id":"a","name":"n","status":"active","target":4294967295})"), true},
      {"a key twice", file_with(R"({"id":"a","id":"b","name":"n","status":"active"})"), false},
      {"a top-level key twice", R"({"quests":[],"quests":[]})", false},
      {"status outside its list", file_with(R"({"id":"a","name":"n","status":"aborted"})"), false},
      {"column blocked", file_with(R"({"id":"a","name":"n","status":"active","column":"blocked"})"), true},
      {"column aborted", file_with(R"({"id":"a","name":"n","status":"active","column":"aborted"})"), true},
      {"column outside its list", file_with(R"({"id":"a","name":"n","status":"active","column":"todo"})"), false},
      {"wrong type", file_with(R"({"id":7,"name":"n","status":"active"})"), false},
      {"strength as integer",
       file_with(R"({"id":"a","name":"n","status":"active","xpAwards":[{"slug":"s","gained":1,"leveledUp":false,"oldLevel":1,"newLevel":1,"newStrength":1}]})"),
       true},
      {"trailing text", file_with(R"({"id":"a","name":"n","status":"active"})") + " x", false},
      {"trailing white space", " \t\r\n" + file_with(R"({"id":"a","name":"n","status":"active"})") + " \n", true},
      {"empty object", "{}", true},
      {"empty array", "[]", true},
  };
  // The case name is printed on failure, since several of the texts differ in a single value.
  for (const StrictCase& c : cases) {
    EXPECT_EQ(decode_quest_store_strict(c.text).has_value(), c.strict_reads) << c.name;
  }
}

TEST(QuestCodec, MissingKeysTakeTheirDefaults) {
  const auto store = decode_quest_store_strict(file_with(
      R"({"id":"a","name":"n","status":"active","todos":[{"text":"t"}],"claim":{"sessionId":"s","agentId":"g","claimedAt":"c","expiresAt":"e"},"eventLog":[{"at":"t","kind":"k","summary":"s"}]})"));
  ASSERT_TRUE(store);
  const Quest& q = store->quests.at(0);
  EXPECT_EQ(q.xp_reward, 50u);
  EXPECT_EQ(q.progress, 0u);
  EXPECT_EQ(q.target, 1u);
  EXPECT_EQ(q.todos.at(0).status, TodoStatus::Pending);
  EXPECT_EQ(q.claim->agent_name, "");
  EXPECT_TRUE(q.event_log.at(0).evidence.empty());
  EXPECT_FALSE(q.column);
  EXPECT_EQ(store->schema_version, 1u);
  // An empty object and an empty array both read as a store with default values, not as damage.
  EXPECT_EQ(decode_quest_store("{}"), QuestStoreFile{});
  EXPECT_EQ(decode_quest_store("[]"), QuestStoreFile{});
}

TEST(QuestCodec, SalvageDropsTheBrokenQuestsAndKeepsTheRestInOrder) {
  // The strict reader refuses this text because b has no status and c has one outside the list. d
  // repeats a key nobody knows, which doesn't cost it its place.
  const std::string text =
      R"({"schemaVersion":4294967298,"quests":[{"id":"a","name":"1","status":"active"},{"id":"b","name":"2"},)"
      R"({"id":"c","name":"3","status":"aborted"},{"id":"d","name":"4","status":"completed","x":1,"x":2}],)"
      R"("log":[{"at":"t","kind":"k","message":"m"},{"at":"t"}]})";
  const DecodedQuests decoded = decode_quest_store_tiered(text);
  EXPECT_EQ(decoded.tier, QuestTier::Salvaged);
  ASSERT_EQ(decoded.store.quests.size(), 2u);
  EXPECT_EQ(decoded.store.quests[0].id, "a");
  EXPECT_EQ(decoded.store.quests[1].id, "d");
  // The second log entry lacks its kind and message, so it is dropped by the same rule as a broken
  // quest.
  EXPECT_EQ(decoded.store.log.size(), 1u);
  // 4294967298 is 2^32 + 2, so 2 remains.
  EXPECT_EQ(decoded.store.schema_version, 2u);  // the low 32 bits

  // A top level that is not an object, and lists of the wrong type.
  EXPECT_EQ(decode_quest_store_tiered(R"("text")").store, QuestStoreFile{});
  // A negative version falls back to the default and lists of the wrong type become empty. The
  // tier is still Salvaged, because the text itself is valid JSON.
  const DecodedQuests odd = decode_quest_store_tiered(R"({"schemaVersion":-3,"quests":{},"log":7,"x":1,"x":2})");
  EXPECT_EQ(odd.tier, QuestTier::Salvaged);
  EXPECT_EQ(odd.store, QuestStoreFile{});
}

TEST(QuestCodec, EscapedSurrogatesAreRemovedWhenNothingElseReadsTheText) {
  const std::string text =
      file_with(R"({"id":"a","name":"lone \ud800 here","status":"active"},{"id":"b","name":"pair \uD83D\uDE00!","status":"active"})");
  EXPECT_FALSE(decode_quest_store_strict(text));
  // Salvage needs text that parses, so it can't drop the one bad quest here. That is why a further
  // tier exists.
  EXPECT_FALSE(salvage_quest_store(text));
  const DecodedQuests decoded = decode_quest_store_tiered(text);
  EXPECT_EQ(decoded.tier, QuestTier::SurrogatesRemoved);
  ASSERT_EQ(decoded.store.quests.size(), 2u);
  // The escape goes and both blanks around it stay. No replacement character is put in.
  EXPECT_EQ(decoded.store.quests[0].name, "lone  here");
  // This tier removes every surrogate escape, so a valid pair is lost too. It therefore has to
  // come after the tiers that keep all the text.
  EXPECT_EQ(decoded.store.quests[1].name, "pair !");
}

TEST(QuestCodec, TextNoTierReadsIsTheEmptyStore) {
  const std::string good = file_with(R"({"id":"a","name":"n","status":"active"})");
  // The bad texts are a byte order mark in front, two bytes that never occur in UTF-8 set inside a
  // key, text that is not JSON, no text, and one brace too many.
  for (const std::string& text : {"\xEF\xBB\xBF" + good, good.substr(0, 20) + "\xFF\xFE" + good.substr(20),
                                  std::string("not json"), std::string(), good + "}"}) {
    const DecodedQuests decoded = decode_quest_store_tiered(text);
    // The store alone looks the same as that of an empty file; the tier tells the two apart.
    EXPECT_EQ(decoded.tier, QuestTier::Unreadable) << text;
    EXPECT_EQ(decoded.store, QuestStoreFile{});
  }
}

TEST(QuestCodec, TheMissionListAloneIsReadStrictly) {
  EXPECT_EQ(decode_missions(file_with(R"({"id":"a","name":"n","status":"active"})"))->quests.size(), 1u);
  // Here the list is required, unlike in the strict reader, which takes a file without it as an
  // empty store.
  EXPECT_FALSE(decode_missions(R"({"log":[]})"));
  // One quest without a status refuses the whole list; nothing is salvaged.
  EXPECT_FALSE(decode_missions(file_with(R"({"id":"a","name":"n"})")));
  // The log and the version have the wrong types but are not looked at, so damage there doesn't
  // hide the missions.
  EXPECT_TRUE(decode_missions(R"({"quests":[],"log":"anything","schemaVersion":"x"})"));
}

TEST(QuestRecords, TheBoardColumnFollowsTheColumnTheClaimAndTheStatus) {
  // The clock stands at noon: the live claim runs until 13:00, and the expired one ended at 11:00.
  const ManualClock clock(timefmt::parse_rfc3339("2026-01-01T12:00:00.000Z").value());
  const MissionClaim live{"s", "a", "", "2026-01-01T11:00:00.000Z", "2026-01-01T13:00:00.000Z"};
  const MissionClaim expired{"s", "a", "", "2026-01-01T10:00:00.000Z", "2026-01-01T11:00:00.000Z"};
  // An expiry that can't be read as a time counts as lapsed, so such a claim can't hold a mission
  // in progress for ever.
  const MissionClaim unreadable{"s", "a", "", "x", "soon"};
  struct Case {
    std::optional<BoardColumn> column;
    QuestStatus status;
    std::optional<MissionClaim> claim;
    bool assigned;
    bool campaign;
    BoardColumn want;
  };
  // A stored column wins over the status, as Review does over Completed. The exception is
  // InProgress with a lapsed claim: it falls back to Assigned if an agent is set and to Hailing if
  // not, but stays put for a campaign mission. Having no claim at all is not a lapse. Without a
  // column, the status and the agent decide.
  const Case cases[] = {
      {BoardColumn::Review, QuestStatus::Completed, std::nullopt, false, false, BoardColumn::Review},
      {BoardColumn::InProgress, QuestStatus::Active, live, false, false, BoardColumn::InProgress},
      {BoardColumn::InProgress, QuestStatus::Active, std::nullopt, false, false, BoardColumn::InProgress},
      {BoardColumn::InProgress, QuestStatus::Active, expired, true, false, BoardColumn::Assigned},
      {BoardColumn::InProgress, QuestStatus::Active, unreadable, false, false, BoardColumn::Hailing},
      {BoardColumn::InProgress, QuestStatus::Active, expired, false, true, BoardColumn::InProgress},
      {std::nullopt, QuestStatus::Completed, std::nullopt, false, false, BoardColumn::Done},
      {std::nullopt, QuestStatus::Failed, std::nullopt, false, false, BoardColumn::Aborted},
      {std::nullopt, QuestStatus::Blocked, std::nullopt, false, false, BoardColumn::Blocked},
      {std::nullopt, QuestStatus::Active, std::nullopt, true, false, BoardColumn::Assigned},
  };
  for (const Case& c : cases) {
    // A new quest for each case, so that an agent or campaign set for one doesn't carry over to
    // the next.
    Quest q = bare_quest();
    q.column = c.column;
    q.status = c.status;
    q.claim = c.claim;
    if (c.assigned) q.assigned_agent = "agt";
    if (c.campaign) q.campaign_id = "cmp";
    EXPECT_EQ(q.board_column(clock), c.want) << board_column_name(c.want);
  }
}

}  // namespace
}  // namespace vessarin::brain::rpg
