/*
 * Checks the two outward forms of a finished run's record: the one-line usage badge and the JSON
 * that is stored and read back. full_record fills the fields once and serves both the badge test
 * and the round trip, so a changed value there alters the expected badge text. The JSON tests go
 * from the exact written form, through the round trip, to what the reader tolerates and what it
 * rejects. The context breakdown gets the same treatment with a stricter reader.
 */
#include "agent/model/run_records.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace vessarin::agent {
namespace {

Json parse(const char* text) { return Json::parse(text); }

// The fields are set to non-default values so that a field lost on the way through JSON shows up
// as a difference in the round trip.
RunRecord full_record() {
  RunRecord r;
  r.model = "gpt-5";
  r.stop_reason = "EndTurn";
  r.duration_ms = 61500;
  r.tokens_in = 10000;
  r.tokens_out = 2345;
  r.tokens_total = 12345;
  r.cache_read = 1500;
  r.tool_calls = 3;
  r.cost_usd = 0.004;
  // The order is approved, denied, rejected edits; it appears in the badge as "2 ok / 1 deny / 1
  // reject".
  r.approvals = {2, 1, 1};
  r.verify = {std::string("q1"), std::string("Fix build"), 2, true, {"tests pass"}};
  r.restore_seq = 7;
  r.restore_label = "checkpoint #7";
  r.review_first_edit = true;
  r.compact_events = 2;
  r.compact_note = "Context compacted";
  return r;
}

// Each record sets as little as possible, which shows that empty parts leave neither text nor a
// separator behind.
TEST(UsageBadge, Examples) {
  RunRecord r;
  r.stop_reason = "EndTurn";
  EXPECT_EQ(format_usage_badge(r), "EndTurn");

  struct Case {
    // The unit is chosen from the raw milliseconds, before rounding: 59999 is still under a minute
    // and prints as 60.0s. From 60000 on, whole seconds count, so 61500 drops its half second to
    // 1m 01s, and 3723000 is 3723 seconds, or 62 minutes and 3 seconds, with no hour unit.
    std::uint64_t ms;
    const char* want;
  } durations[] = {{999, "999ms"}, {1000, "1.0s"}, {1500, "1.5s"}, {59999, "60.0s"}, {60000, "1m 00s"},
                   {61500, "1m 01s"}, {3723000, "62m 03s"}};
  for (const auto& c : durations) {
    RunRecord d;
    d.duration_ms = c.ms;
    EXPECT_EQ(format_usage_badge(d), c.want) << c.ms;
  }

  RunRecord t;
  t.tokens_total = 9999;
  EXPECT_EQ(format_usage_badge(t), "9999 tok");
  // 12345 divided by 1000 and cut to one decimal place gives 12.3k, while 9999 above is still
  // printed in full.
  t.tokens_total = 12345;
  EXPECT_EQ(format_usage_badge(t), "12.3k tok");

  RunRecord cost;
  // Small costs keep three decimals, since two would show $0.00; 1.234 is printed with two.
  cost.cost_usd = 0.004;
  EXPECT_EQ(format_usage_badge(cost), "~$0.004");
  cost.cost_usd = 1.234;
  EXPECT_EQ(format_usage_badge(cost), "~$1.23");
  // A cost of zero is left out like an absent one, so just the stop reason remains.
  cost.cost_usd = 0.0;
  cost.stop_reason = "none";
  EXPECT_EQ(format_usage_badge(cost), "none");

  RunRecord pending;
  // Commands are known but ran is false, hence "pending"; the full record has ran set and shows
  // plain "verify".
  pending.verify.command_count = 1;
  EXPECT_EQ(format_usage_badge(pending), "verify pending");

  RunRecord once;
  // A single compaction has no count; the count of 2 in the full record adds the multiplier.
  once.compact_events = 1;
  EXPECT_EQ(format_usage_badge(once), "compacted");
}

TEST(UsageBadge, AllPartsInOrder) {
  // The stop reason EndTurn is absent although the record sets it, so it does not show next to the
  // other parts. The cache figure is shortened already at 1500, well below the 9999 that total
  // tokens print in full.
  EXPECT_EQ(format_usage_badge(full_record()),
            "1m 01s \u00b7 12.3k tok \u00b7 ~$0.004 \u00b7 3 tools \u00b7 2 ok / 1 deny / 1 reject \u00b7 verify \u00b7 "
            "checkpoint #7 \u00b7 first-edit \u00b7 1.5k cache \u00b7 compact\u00d72");
}

// The comparison is on the text, so key order is part of the format, and unset optional values are
// written as null instead of being dropped.
TEST(RunRecordJson, WritesAllSixteenKeysInOrder) {
  RunRecord r;
  r.model = "m";
  r.stop_reason = "stop";
  EXPECT_EQ(json::dump_compact(run_record_to_json(r)),
            R"({"model":"m","stop_reason":"stop","duration_ms":0,"tokens_in":0,"tokens_out":0,"tokens_total":0,)"
            R"("cache_read":0,"tool_calls":0,"cost_usd":null,"approvals":{"approved":0,"denied":0,"rejected_edits":0},)"
            R"("verify":{"mission_id":null,"mission_title":null,"command_count":0,"ran":false,"evidence":[]},)"
            R"("restore_seq":null,"restore_label":null,"review_first_edit":false,"compact_events":0,"compact_note":null})");
}

TEST(RunRecordJson, RoundTrips) {
  const RunRecord r = full_record();
  // Going through text and a new parse also covers number and null handling that passing the Json
  // value straight across would miss.
  auto back = run_record_from_json(Json::parse(json::dump_compact(run_record_to_json(r))));
  ASSERT_TRUE(back.ok()) << back.error().message;
  EXPECT_EQ(*back, r);
}

// The keys left out here read back as absent, false or zero, which lets records without them load;
// future_key shows that extra keys do no harm.
TEST(RunRecordJson, OptionalKeysDefaultAndUnknownKeysAreIgnored) {
  auto r = run_record_from_json(parse(R"({"model":"m","stop_reason":"s","duration_ms":5,"tokens_in":1,"tokens_out":2,
    "tokens_total":3,"cache_read":0,"tool_calls":0,"approvals":{"approved":0,"denied":0,"rejected_edits":0},
    "verify":{"command_count":0,"ran":false,"evidence":[]},"future_key":[1,2]})"));
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_FALSE(r->cost_usd.has_value());
  EXPECT_FALSE(r->restore_seq.has_value());
  EXPECT_FALSE(r->review_first_edit);
  EXPECT_EQ(r->compact_events, 0u);
}

// Objects may also arrive as arrays whose positions follow the key order, so reordering the keys
// would change what such arrays mean.
TEST(RunRecordJson, ArraysInKeyOrderAreAccepted) {
  auto tally = approval_tally_from_json(parse("[1,2,3]"));
  ASSERT_TRUE(tally.ok());
  EXPECT_EQ(*tally, (ApprovalTally{1, 2, 3}));
  auto section = context_section_from_json(parse(R"(["Tools", 12, "3 tools"])"));
  ASSERT_TRUE(section.ok());
  EXPECT_EQ(*section, (ContextSection{"Tools", 12, "3 tools"}));
  auto verify = verify_snapshot_from_json(parse(R"([null, "t", 4, true, ["e"]])"));
  ASSERT_TRUE(verify.ok());
  EXPECT_EQ(verify->mission_title, "t");
}

TEST(RunRecordJson, MissingRequiredOrMistypedKeysAreErrors) {
  // In order: missing keys, a value that is no object, a negative duration, 4294967296 as one more
  // than 32 unsigned bits can hold, a tally of two entries instead of three, a number among the
  // evidence texts, and a cost given as text.
  for (const char* bad : {
           R"({"stop_reason":"s"})",
           R"("record")",
           R"({"model":"m","stop_reason":"s","duration_ms":-1,"tokens_in":1,"tokens_out":2,"tokens_total":3,"cache_read":0,"tool_calls":0,"approvals":[0,0,0],"verify":[null,null,0,false,[]]})",
           R"({"model":"m","stop_reason":"s","duration_ms":1,"tokens_in":4294967296,"tokens_out":2,"tokens_total":3,"cache_read":0,"tool_calls":0,"approvals":[0,0,0],"verify":[null,null,0,false,[]]})",
           R"({"model":"m","stop_reason":"s","duration_ms":1,"tokens_in":1,"tokens_out":2,"tokens_total":3,"cache_read":0,"tool_calls":0,"approvals":[0,0],"verify":[null,null,0,false,[]]})",
           R"({"model":"m","stop_reason":"s","duration_ms":1,"tokens_in":1,"tokens_out":2,"tokens_total":3,"cache_read":0,"tool_calls":0,"approvals":[0,0,0],"verify":[null,null,0,false,[1]]})",
           R"({"model":"m","stop_reason":"s","duration_ms":1,"tokens_in":1,"tokens_out":2,"tokens_total":3,"cache_read":0,"tool_calls":0,"cost_usd":"cheap","approvals":[0,0,0],"verify":[null,null,0,false,[]]})",
       }) {
    EXPECT_FALSE(run_record_from_json(parse(bad)).ok()) << bad;
  }
}

TEST(ContextBreakdownJson, ShapeAndStrictReading) {
  ContextBreakdown b{{{"System instructions", 100, "prompt"}, {"Tools", 50, "40 tools"}}, 150};
  EXPECT_EQ(json::dump_compact(context_breakdown_to_json(b)),
            R"({"sections":[{"label":"System instructions","tokens":100,"detail":"prompt"},)"
            R"({"label":"Tools","tokens":50,"detail":"40 tools"}],"total_tokens":150})");
  EXPECT_EQ(*context_breakdown_from_json(context_breakdown_to_json(b)), b);
  // Unlike the run record's optional keys, total_tokens must be present, and so must a section's
  // detail, as the next check shows.
  EXPECT_FALSE(context_breakdown_from_json(parse(R"({"sections":[]})")).ok());
  EXPECT_FALSE(context_breakdown_from_json(parse(R"({"sections":[{"label":"x","tokens":1}],"total_tokens":1})")).ok());
}

}  // namespace
}  // namespace vessarin::agent
