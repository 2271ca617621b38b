#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "brain/maintenance/model.hpp"
#include "brain/maintenance/maintenance_rig.hpp"
#include "memory/record.hpp"

namespace vessarin::brain::maintenance {
namespace {

using testing::maintenance_reply;
using testing::MaintenanceRig;
using testing::ScriptedResponse;

TEST(MaintenanceModel, SendsOneChatCompletionWithTheBodyInOrder) {
  MaintenanceRig rig;
  rig.server.add(maintenance_reply("  The cache key needs the locale.\n\n"));
  const auto answer = rig.model()->ask("SYS", "USER");
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(*answer, "The cache key needs the locale.");
  const auto requests = rig.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path(), "/v1/chat/completions");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-maint");
  EXPECT_EQ(requests[0].body,
            R"({"model":"tidy-1","messages":[{"role":"system","content":"SYS"},{"role":"user","content":"USER"}],)"
            R"("temperature":0.2,"stream":false})");
}

TEST(MaintenanceModel, TwoTrailingSlashesAreBothDropped) {
  MaintenanceRig rig;
  rig.accounts[0].base_url = rig.server.base_url() + "/v1//";
  rig.server.add(maintenance_reply("fine answer"));
  EXPECT_EQ(rig.model()->ask("s", "u"), std::optional<std::string>("fine answer"));
  ASSERT_EQ(rig.server.request_count(), 1u);
  EXPECT_EQ(rig.server.requests()[0].target, "/v1/chat/completions");
}

TEST(MaintenanceModel, EndpointComesFromTheAccountOrItsKindsDefault) {
  credentials::Account own;
  own.provider = "openai";
  own.base_url = "http://127.0.0.1:9/api//";
  EXPECT_EQ(maintenance_endpoint(&own), std::optional<std::string>("http://127.0.0.1:9/api/chat/completions"));
  credentials::Account by_kind;
  by_kind.provider = "openai";
  EXPECT_EQ(maintenance_endpoint(&by_kind), std::optional<std::string>("https://api.openai.com/v1/chat/completions"));
  credentials::Account sign_in;
  sign_in.provider = "chatgpt";
  EXPECT_EQ(maintenance_endpoint(&sign_in), std::nullopt);
  EXPECT_EQ(maintenance_endpoint(nullptr), std::nullopt);
}

TEST(MaintenanceModel, ABlankKeySendsNoAuthorization) {
  for (const std::optional<std::string>& key : {std::optional<std::string>("   "), std::optional<std::string>()}) {
    MaintenanceRig rig;
    rig.key = key;
    rig.server.add(maintenance_reply("fine answer"));
    ASSERT_TRUE(rig.model()->ask("s", "u").has_value());
    ASSERT_EQ(rig.server.request_count(), 1u);
    EXPECT_EQ(rig.server.requests()[0].header("Authorization"), "");
  }
}

TEST(MaintenanceModel, ThreeFailedAttemptsGiveNothing) {
  MaintenanceRig rig;
  rig.server.add(testing::json_response(429, R"({"error":"slow down"})"));
  EXPECT_EQ(rig.model()->ask("s", "u"), std::nullopt);
  EXPECT_EQ(rig.server.request_count(), 3u);
}

TEST(MaintenanceModel, AFailedAttemptIsRepeated) {
  // Each bad reply costs one attempt; the good one after it counts.
  const std::vector<std::string> bad_bodies = {
      R"({"choices":[{"message":{"content":" \n\t "}}]})",  // whitespace content
      R"({"choices":[]})",                                 // empty choices
      R"(not json at all)",
      R"({"choices":[{"message":{"content":7}}]})",
      R"({"choices":["text"]})",
  };
  for (const std::string& bad : bad_bodies) {
    MaintenanceRig rig;
    ScriptedResponse first = testing::json_response(200, bad);
    first.times = 1;
    rig.server.add(first);
    rig.server.add(maintenance_reply("second answer"));
    EXPECT_EQ(rig.model()->ask("s", "u"), std::optional<std::string>("second answer")) << bad;
    EXPECT_EQ(rig.server.request_count(), 2u) << bad;
  }
}

TEST(MaintenanceModel, AnAccountIdInOtherCaseIsNotFound) {
  MaintenanceRig rig;
  rig.write_provider(R"({"account_id": "ACCT-MAIN", "model": "tidy-1"})");
  rig.server.add(maintenance_reply("never sent"));
  auto model = rig.model();
  EXPECT_TRUE(model->configured());
  EXPECT_EQ(model->ask("s", "u"), std::nullopt);
  EXPECT_EQ(rig.server.request_count(), 0u);
}

TEST(MaintenanceModel, ProviderFileRules) {
  struct Case {
    const char* text;
    bool configured;
  };
  const Case cases[] = {
      {R"({"account_id": "a", "model": "m"})", true},
      {R"({"account_id": "a", "model": "m", "note": 1})", true},
      {"{\"account_id\": \"a\", \"model\": \"m\"}\n\t \r\n", true},
      {R"({"account_id": "a"})", false},
      {R"({"account_id": "a", "model": 3})", false},
      {R"({"account_id": "a", "model": "m"} trailing)", false},
      {R"({"account_id": "a", "model": "m", "model": "n"})", false},
      {R"(["a", "m"])", false},
  };
  for (const Case& c : cases) {
    MaintenanceRig rig;
    rig.write_provider(c.text);
    EXPECT_EQ(has_maintenance_provider(rig.config_dir.path()), c.configured) << c.text;
  }
  MaintenanceRig rig;
  rig.remove_provider();
  EXPECT_FALSE(has_maintenance_provider(rig.config_dir.path()));
  EXPECT_FALSE(has_maintenance_provider(std::nullopt));
  rig.server.add(maintenance_reply("never sent"));
  EXPECT_EQ(rig.model()->ask("s", "u"), std::nullopt);
  EXPECT_EQ(rig.server.request_count(), 0u);
}

TEST(MaintenanceChecks, CutJsonArray) {
  EXPECT_EQ(cut_json_array("Here: [1, 2] done"), std::optional<std::string_view>("[1, 2]"));
  EXPECT_EQ(cut_json_array("[1] and [2]"), std::optional<std::string_view>("[1] and [2]"));
  EXPECT_EQ(cut_json_array("no brackets"), std::nullopt);
  EXPECT_EQ(cut_json_array("] before ["), std::nullopt);
  EXPECT_EQ(cut_json_array("{\"a\": 1}"), std::nullopt);
}

TEST(MaintenanceChecks, GroundedIn) {
  const std::vector<std::string_view> sources = {"The parser reads the cache file", "cache misses slow the parser"};
  EXPECT_TRUE(is_grounded_in(sources, "Always warm the parser before use."));
  EXPECT_FALSE(is_grounded_in(sources, "Always warm the cache before use."));
  EXPECT_TRUE(is_grounded_in(sources, "The cache and parser share a lock."));
  EXPECT_FALSE(is_grounded_in(sources, " parser v2 "));  // 9 bytes once trimmed
  EXPECT_TRUE(is_grounded_in(sources, "short parser"));  // 12 bytes
  EXPECT_FALSE(is_grounded_in({}, "The cache and parser share a lock."));
}

TEST(MaintenanceChecks, RecordUnchanged) {
  MaintenanceRig rig;
  const memory::MemoryRecord a = rig.record("mem_a", "The build cache needs a clean.");
  std::vector<memory::MemoryRecord> snapshot = {a};
  EXPECT_TRUE(record_unchanged(snapshot, {a}, "mem_a"));
  memory::MemoryRecord recalled = a;
  recalled.recall_count += 1;
  EXPECT_FALSE(record_unchanged(snapshot, {recalled}, "mem_a"));
  memory::MemoryRecord pinned = a;
  pinned.salience = 2;
  EXPECT_FALSE(record_unchanged({pinned}, {pinned}, "mem_a"));
  memory::MemoryRecord archived = a;
  archived.status = memory::MemoryStatus::Archived;
  EXPECT_FALSE(record_unchanged({archived}, {archived}, "mem_a"));
  memory::MemoryRecord extra = a;
  extra.extra["dreamed"] = true;
  EXPECT_FALSE(record_unchanged(snapshot, {extra}, "mem_a"));
  EXPECT_FALSE(record_unchanged(snapshot, {a}, "mem_b"));
}

TEST(MaintenanceChecks, TimestampsEndInAnOffset) {
  ManualClock whole(1'700'000'000'000);
  EXPECT_EQ(maintenance_timestamp(whole), "2023-11-14T22:13:20+00:00");
  ManualClock fraction(1'700'000'000'123);
  EXPECT_EQ(maintenance_timestamp(fraction), "2023-11-14T22:13:20.123+00:00");
}

}  // namespace
}  // namespace vessarin::brain::maintenance
