#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "brain/maintenance/maintenance_rig.hpp"
#include "brain/maintenance/sleep_rewrite.hpp"
#include "support/scoped_env.hpp"

namespace vessarin::brain::maintenance {
namespace {

using memory::MemoryKind;
using memory::MemoryRecord;
using memory::MemoryStatus;
using testing::maintenance_reply;
using testing::MaintenanceRig;

class SleepRewrite : public ::testing::Test {
 protected:
  testing::ScopedEnv env_{kSleepMemoryEnv, std::nullopt};
  MaintenanceRig rig_;

  MemoryRecord learned(const std::string& id, const std::string& text, const std::string& updated,
                       MemoryKind kind = MemoryKind::Lesson) {
    MemoryRecord r = rig_.record(id, text, kind);
    r.updated_at = updated;
    return r;
  }
  std::optional<std::vector<SleepChange>> run(const std::optional<std::string>& context = std::nullopt) {
    return sleep_rewrite_memories(rig_.context(), rig_.workspace(), context);
  }
};

TEST_F(SleepRewrite, ShowsTheTwentyNewestAndSkipsOpsOnTheOthers) {
  std::vector<MemoryRecord> records;
  for (int i = 0; i < 25; ++i) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "2025-01-%02dT00:00:00Z", i + 1);
    records.push_back(learned("mem_" + std::to_string(i), "Lesson number " + std::to_string(i) + " about caches", stamp));
  }
  records.push_back(learned("mem_h", "Hand this over to the next agent", "2025-02-01T00:00:00Z", MemoryKind::Handoff));
  rig_.save(records);
  rig_.server.add(maintenance_reply(
      R"([{"op":"rewrite","id":"mem_0","text":"Oldest lesson rewritten for search"},)"
      R"({"op":"rewrite","id":"mem_24","text":"Newest lesson rewritten: caches need warming"}])"));
  const auto changes = run();
  ASSERT_TRUE(changes.has_value());
  ASSERT_EQ(changes->size(), 1u);
  EXPECT_EQ((*changes)[0].id, "mem_24");
  const std::string user = rig_.user_message(0);
  EXPECT_NE(user.find("- id=mem_24 kind=lesson tags="), std::string::npos);
  EXPECT_NE(user.find("- id=mem_5 "), std::string::npos);
  EXPECT_EQ(user.find("- id=mem_4 "), std::string::npos);
  EXPECT_EQ(user.find("mem_h"), std::string::npos);
  // The first line is the newest.
  EXPECT_EQ(user.rfind("LEARNED MEMORIES:\n- id=mem_24 ", 0), 0u);

  const MemoryRecord after = rig_.find("mem_24");
  EXPECT_EQ(after.text, "Newest lesson rewritten: caches need warming");
  EXPECT_EQ(after.extra.at("preDreamText"), "Lesson number 24 about caches");
  EXPECT_EQ(after.extra.at("dreamed"), true);
  EXPECT_EQ(after.tags, (std::vector<std::string>{"sleep-time", "dream"}));
  EXPECT_EQ(after.updated_at, maintenance_timestamp(rig_.clock));
  EXPECT_EQ(rig_.find("mem_0").text, "Lesson number 0 about caches");
  EXPECT_EQ(sleep_changes_notice(*changes),
            "Sleep-time dream: applied 1 reviewable change(s). rewrote: Newest lesson rewritten: caches need warming");
}

TEST_F(SleepRewrite, CutsLongTextsAndLeavesOutAShortContext) {
  std::string long_text(420, 'a');
  long_text[10] = '\n';
  long_text += std::string(80, 'b');
  rig_.save({learned("mem_a", long_text, "2025-01-01T00:00:00Z")});
  rig_.server.add(maintenance_reply("[]"));
  EXPECT_EQ(run(std::string(30, 'c')), std::nullopt);
  std::string shown = long_text.substr(0, 400);
  shown[10] = ' ';
  const std::string user = rig_.user_message(0);
  EXPECT_NE(user.find("\n  " + shown + "\n"), std::string::npos);
  EXPECT_EQ(user.find("RECENT CONTEXT"), std::string::npos);
  EXPECT_EQ(user.find('b'), std::string::npos);

  rig_.server.add(maintenance_reply("[]"));
  const std::string context(9000, 'x');
  EXPECT_EQ(run(context), std::nullopt);
  const std::string second = rig_.user_message(1);
  EXPECT_NE(second.find("\nRECENT CONTEXT:\n" + std::string(8000, 'x')), std::string::npos);
  EXPECT_EQ(second.find(std::string(8001, 'x')), std::string::npos);
}

TEST_F(SleepRewrite, ParseSleepOp) {
  const auto op = [](const char* text) { return parse_sleep_op(*json::parse(text)); };
  auto merge = op(R"({"type":" Consolidate","keeper_id":"mem_k","loser_ids":["mem_a"," mem_b ",3,""],)"
                  R"("text":"  merged text of both  "})");
  ASSERT_TRUE(merge.has_value());
  EXPECT_EQ(merge->kind, SleepOp::Kind::Merge);
  EXPECT_EQ(merge->id, "mem_k");
  EXPECT_EQ(merge->losers, (std::vector<std::string>{"mem_a", "mem_b"}));
  EXPECT_EQ(merge->text, "merged text of both");
  auto single = op(R"({"op":"merge","keeper":"mem_k","losers":[],"loser":"mem_z","text":"merged text of both"})");
  ASSERT_TRUE(single.has_value());
  EXPECT_EQ(single->losers, (std::vector<std::string>{"mem_z"}));
  auto six = op(R"({"op":"dedup","id":"k","ids":["a","b","c","d","e","f"],"text":"merged text of all six"})");
  ASSERT_TRUE(six.has_value());
  EXPECT_EQ(six->losers, (std::vector<std::string>{"a", "b", "c", "d"}));
  auto archive = op(R"({"action":"Retire","memory_id":"  ","memoryId":"mem_x"})");
  ASSERT_TRUE(archive.has_value());
  EXPECT_EQ(archive->kind, SleepOp::Kind::Archive);
  EXPECT_EQ(archive->id, "mem_x");
  auto edit = op(R"({"op":"edit","id":"mem_e","after":"the new text of it"})");
  ASSERT_TRUE(edit.has_value());
  EXPECT_EQ(edit->kind, SleepOp::Kind::Rewrite);

  for (const char* bad : {
           R"({"op":"delete","id":"mem_a"})",                                           // unknown op
           R"({"op":"merge","keeper":"k","losers":["k"],"text":"merged text here"})",  // keeper equal to loser
           R"({"op":"merge","keeper":"k","loser":"k","text":"merged text here"})",
           R"({"op":"rewrite","id":"mem_a","text":"too short"})",
           R"({"op":"rewrite","id":"mem_a","text":12345678901234})",
           R"({"op":5,"id":"mem_a"})",
           R"({"op":"archive"})",
           R"(["op","archive"])",
       }) {
    EXPECT_FALSE(op(bad).has_value()) << bad;
  }
}

TEST_F(SleepRewrite, OnlyTheFirstSixOpsCount) {
  std::vector<MemoryRecord> records;
  std::string reply = "[";
  for (int i = 0; i < 8; ++i) {
    records.push_back(learned("mem_" + std::to_string(i), "Lesson " + std::to_string(i), "2025-01-01T00:00:00Z"));
    reply += std::string(i ? "," : "") + R"({"op":"archive","id":"mem_)" + std::to_string(i) + "\"}";
  }
  rig_.save(records);
  rig_.server.add(maintenance_reply("Sure! " + reply + "] Hope that helps."));
  const auto changes = run();
  ASSERT_TRUE(changes.has_value());
  EXPECT_EQ(changes->size(), 6u);
  EXPECT_EQ(rig_.find("mem_5").status, MemoryStatus::Archived);
  EXPECT_EQ(rig_.find("mem_6").status, MemoryStatus::Active);
}

TEST_F(SleepRewrite, MergeThenArchiveOfTheKeeperAndOtherSkips) {
  rig_.save({learned("mem_a", "Cache warmup one", "2025-01-03T00:00:00Z"),
             learned("mem_b", "Cache warmup two", "2025-01-02T00:00:00Z"),
             learned("mem_c", "Parser note here", "2025-01-01T00:00:00Z"),
             learned("mem_h", "Hand over the parser", "2025-01-01T00:00:00Z", MemoryKind::Handoff)});
  rig_.server.add(maintenance_reply(
      R"([{"op":"merge","keeper":"mem_a","losers":["mem_b"],"text":"Warm the cache before the first query."},)"
      R"({"op":"archive","id":"mem_a"},)"
      R"({"op":"merge","keeper":"mem_c","losers":["mem_h"],"text":"The parser hand-off is merged."},)"
      R"({"op":"rewrite","id":"mem_c","text":"   Parser note here   "},)"
      R"({"op":"rewrite","id":"mem_c","text":"Parser note, first rewrite."},)"
      R"({"op":"rewrite","id":"mem_c","text":"Parser note, second rewrite."}])"));
  const auto changes = run();
  ASSERT_TRUE(changes.has_value());
  ASSERT_EQ(changes->size(), 3u);
  EXPECT_EQ((*changes)[0].kind, SleepChange::Kind::Merged);
  EXPECT_EQ((*changes)[0].losers, (std::vector<std::string>{"mem_b"}));
  const MemoryRecord a = rig_.find("mem_a");
  EXPECT_EQ(a.status, MemoryStatus::Active);
  EXPECT_EQ(a.extra.at("consolidatedFrom"), Json::array({"mem_b"}));
  EXPECT_EQ(a.extra.at("preDreamText"), "Cache warmup one");
  EXPECT_FALSE(a.extra.contains("preMergeText"));
  const MemoryRecord b = rig_.find("mem_b");
  EXPECT_EQ(b.status, MemoryStatus::Superseded);
  EXPECT_EQ(b.extra.at("consolidatedInto"), "mem_a");
  EXPECT_EQ(b.invalidated_at, maintenance_timestamp(rig_.clock));
  EXPECT_EQ(b.extra.at("dreamed"), true);
  EXPECT_EQ(rig_.find("mem_h").status, MemoryStatus::Active);
  const MemoryRecord c = rig_.find("mem_c");
  EXPECT_EQ(c.text, "Parser note, second rewrite.");
  EXPECT_EQ(c.extra.at("preDreamText"), "Parser note here");
}

TEST_F(SleepRewrite, AMemoryChangedWhileTheModelThinksIsLeftAlone) {
  rig_.save({learned("mem_a", "Cache warmup one", "2025-01-02T00:00:00Z"),
             learned("mem_b", "Parser note here", "2025-01-01T00:00:00Z")});
  testing::ScriptedResponse r = maintenance_reply("");
  r.handler = [this](const testing::RecordedRequest&) {
    auto records = rig_.load();
    records[0].recall_count += 1;
    rig_.save(records);
    return maintenance_reply(R"([{"op":"archive","id":"mem_a"},{"op":"archive","id":"mem_b"}])");
  };
  rig_.server.add(r);
  const auto changes = run();
  ASSERT_TRUE(changes.has_value());
  ASSERT_EQ(changes->size(), 1u);
  EXPECT_EQ((*changes)[0].id, "mem_b");
  EXPECT_EQ(rig_.find("mem_a").status, MemoryStatus::Active);
  EXPECT_EQ(rig_.find("mem_a").recall_count, 1u);
}

TEST_F(SleepRewrite, ASecondPassDuringTheFirstGivesUpWithoutAsking) {
  rig_.save({learned("mem_a", "Cache warmup one", "2025-01-02T00:00:00Z")});
  std::optional<std::optional<std::vector<SleepChange>>> inner;
  testing::ScriptedResponse r = maintenance_reply("");
  r.handler = [this, &inner](const testing::RecordedRequest&) {
    inner = run();
    return maintenance_reply("[]");
  };
  rig_.server.add(r);
  EXPECT_EQ(run(), std::nullopt);
  ASSERT_TRUE(inner.has_value());
  EXPECT_EQ(*inner, std::nullopt);
  EXPECT_EQ(rig_.server.request_count(), 1u);
}

TEST_F(SleepRewrite, SwitchedOffOrWithoutAModelNothingIsAsked) {
  rig_.save({learned("mem_a", "Cache warmup one", "2025-01-02T00:00:00Z")});
  rig_.server.add(maintenance_reply(R"([{"op":"archive","id":"mem_a"}])"));
  for (const char* off : {"0", "off", "false", "no"}) {
    testing::ScopedEnv env(kSleepMemoryEnv, std::string(off));
    EXPECT_EQ(run(), std::nullopt) << off;
  }
  rig_.remove_provider();
  EXPECT_EQ(run(), std::nullopt);
  EXPECT_EQ(rig_.server.request_count(), 0u);
  rig_.write_provider(R"({"account_id": "acct-main", "model": "tidy-1"})");
  testing::ScopedEnv on(kSleepMemoryEnv, std::string("1"));
  EXPECT_TRUE(run().has_value());
}

TEST_F(SleepRewrite, UnusableRepliesChangeNothing) {
  rig_.save({learned("mem_a", "Cache warmup one", "2025-01-02T00:00:00Z")});
  const std::vector<MemoryRecord> before = rig_.load();
  for (const char* reply : {"NONE", R"([{"op":"archive","id":"mem_a"}] and [1])", "not json",
                            R"({"op":"archive","id":"mem_zz"})", "{}", "42"}) {
    rig_.server.add(maintenance_reply(reply, 1));
    EXPECT_EQ(run(), std::nullopt) << reply;
  }
  EXPECT_EQ(rig_.load(), before);
  // A bare object is one operation.
  rig_.server.add(maintenance_reply(R"({"op":"archive","id":"mem_a"})"));
  EXPECT_TRUE(run().has_value());
}

}  // namespace
}  // namespace vessarin::brain::maintenance
