// Memory records: the JSON form read and written back, key for key.
#include "memory/record.hpp"

#include <gtest/gtest.h>

#include "memory/store.hpp"

namespace vessarin::memory {
namespace record_test {

// Every field set, extra keys (written after "missionOwnership" in key order), escapes.
const std::string kFullStore =
    R"({"schemaVersion":1,"memories":[{"id":"mem_1","kind":"lesson","status":"active","summary":"s",)"
    R"("text":"line1\nline2 \"q\" é \u001f","tags":["a","b"],"relatedFiles":["src/a.c"],"relatedPages":[],)"
    R"("sources":[{"kind":"chat","label":"L","slug":"x"}],"scope":{"n":1,"a":[true]},"salience":7,"private":false,)"
    R"("triggerText":"tt","createdAt":"2026-01-01T00:00:00.000Z","updatedAt":"2026-01-02T00:00:00.000Z",)"
    R"("lastRecalledAt":"","recallCount":3,"outcomeCount":1,"validFrom":"2026-01-01T00:00:00.000Z",)"
    R"("invalidatedAt":"2026-02-01T00:00:00.000Z","provenance":{"actor":"agent","source":"s","evidence":["e"]},)"
    R"("supersedes":["mem_0"],"supersededBy":"mem_2","uncertainty":"contested","conflictsWith":["mem_3"],)"
    R"("sensitivity":"sensitive","retainUntil":"2027-01-01T00:00:00.000Z","qualityReview":{"verdict":"ok","note":"n"},)"
    R"("missionOwnership":{"missionId":"m1","retireOnCompletion":true,"retiredAt":"2026-03-01T00:00:00.000Z"},)"
    R"("aaa":[1,{"z":1,"a":[2.5,null]}],"relatedArtifacts":["art_1"]},)"
    R"({"id":"mem_1","kind":"event","status":"decided","summary":"","text":"","tags":[],"relatedFiles":[],)"
    R"("relatedPages":[],"sources":[],"scope":"global","createdAt":"","updatedAt":"","lastRecalledAt":"",)"
    R"("recallCount":0,"outcomeCount":0,"provenance":{"evidence":["only"]}}]})"
    "\n";

// Equal bytes prove more than equal values: key order inside scope and the extra keys, an explicit
// "private":false, the escapes and the final newline all have to survive. The full store also
// holds two records with the id mem_1, and neither may be merged or dropped.
TEST(MemoryRecord, FixtureStoresRoundTripByteForByte) {
  for (const std::string& fixture : {kFullStore, std::string("{\"schemaVersion\":1,\"memories\":[]}\n")}) {
    auto records = parse_memory_store(fixture);
    ASSERT_TRUE(records) << records.error().message;
    EXPECT_EQ(memory_store_text(*records), fixture);
  }
}

// A record can be written in two ways, straight into a string or through a JSON object, and both
// must give the same bytes. A field added to one writer and not to the other fails here, provided
// the fixture sets it.
TEST(MemoryRecord, TheDirectWriterMatchesTheJsonObject) {
  auto records = parse_memory_store(kFullStore);
  ASSERT_TRUE(records);
  MemoryRecord odd = records->front();
  // Control characters, a tab and a byte that is not UTF-8 try the escaping. The test does not say
  // what the bad byte turns into, only that both writers agree on it. The quote in the extra key
  // below does the same for key names.
  odd.text = std::string("ctl \x01\x7f tab\t bad \xff end");
  odd.extra["k\"ey"] = Json::array({1.5, "x"});
  records->push_back(odd);
  for (const auto& r : *records) {
    std::string direct;
    append_record_json(direct, r);
    EXPECT_EQ(direct, json::dump_compact(record_to_json(r)));
  }
}

TEST(MemoryRecord, AMinimalRecordGainsExactlyTheAlwaysWrittenKeys) {
  auto record = parse_memory_record(R"({"id":"m","kind":"fact","status":"active"})");
  ASSERT_TRUE(record) << record.error().message;
  // Text, list, time and count fields are written even when empty or zero. Optional ones such as
  // salience, scope and provenance leave no key at all.
  EXPECT_EQ(json::dump_compact(record_to_json(*record)),
            R"({"id":"m","kind":"fact","status":"active","summary":"","text":"","tags":[],"relatedFiles":[],)"
            R"("relatedPages":[],"sources":[],"createdAt":"","updatedAt":"","lastRecalledAt":"","recallCount":0,)"
            R"("outcomeCount":0})");
}

TEST(MemoryRecord, ExtraKeysSurviveAfterMissionOwnership) {
  auto record = parse_memory_record(
      R"({"zeta":{"list":[1,2]},"id":"m","kind":"fact","status":"active","alpha":"x",)"
      R"("missionOwnership":{"missionId":"q","unknown":1}})");
  ASSERT_TRUE(record) << record.error().message;
  const std::string text = json::dump_compact(record_to_json(*record));
  // Extra keys come out sorted behind the known ones, wherever they stood in the input: zeta came
  // first and ends last. That holds for the record itself; the unknown key inside missionOwnership
  // is dropped, and retireOnCompletion is filled in as false.
  EXPECT_TRUE(text.ends_with(
      R"("missionOwnership":{"missionId":"q","retireOnCompletion":false},"alpha":"x","zeta":{"list":[1,2]}})"))
      << text;
}

TEST(MemoryRecord, NullsReadAsAbsentWhereAbsentIsTheDefault) {
  // Null is accepted only for optional fields. For summary, tags or id it is an error, as the
  // table of bad records shows.
  auto record = parse_memory_record(
      R"({"id":"m","kind":"fact","status":"active","salience":null,"scope":null,"private":null,)"
      R"("invalidatedAt":null,"qualityReview":null})");
  ASSERT_TRUE(record) << record.error().message;
  EXPECT_FALSE(record->salience);
  EXPECT_FALSE(record->scope);
  EXPECT_FALSE(record->is_private);
}

TEST(MemoryRecord, PrettyOneRecordForm) {
  auto record = parse_memory_record(R"({"id":"m","kind":"skill","status":"archived","salience":3})");
  ASSERT_TRUE(record);
  // The pretty form indents by two spaces and ends in one newline. Salience sits in the middle
  // with a comma after it, and outcomeCount closes the record because no later optional field is
  // set.
  const std::string pretty = memory_record_pretty(*record);
  EXPECT_TRUE(pretty.starts_with("{\n  \"id\": \"m\",\n  \"kind\": \"skill\",")) << pretty;
  EXPECT_NE(pretty.find("\n  \"salience\": 3,\n"), std::string::npos) << pretty;
  EXPECT_TRUE(pretty.ends_with("\"outcomeCount\": 0\n}\n")) << pretty;
}

// The message part is matched as a substring, so the wording around it may change without breaking
// a case.
struct BadRecord {
  const char* name;
  std::string json;
  const char* message_part;
};

TEST(MemoryRecord, BadRecordsFailTheWholeRead) {
  // Numbers are tried just past their range: salience takes 0 to 255, so 256 and -1 fail, and
  // recallCount stops one short of 4294967296. Variant names are case-sensitive. A repeated key is
  // an error, where many JSON readers would quietly keep the last value.
  const BadRecord cases[] = {
      {"duplicate key", R"({"id":"a","id":"b","kind":"fact","status":"active"})", "duplicate field `id`"},
      {"missing id", R"({"kind":"fact","status":"active"})", "missing field `id`"},
      {"missing kind", R"({"id":"a","status":"active"})", "missing field `kind`"},
      {"missing status", R"({"id":"a","kind":"fact"})", "missing field `status`"},
      {"unknown kind", R"({"id":"a","kind":"lessn","status":"active"})", "unknown variant `lessn`"},
      {"unknown status", R"({"id":"a","kind":"fact","status":"Active"})", "unknown variant `Active`"},
      {"salience 256", R"({"id":"a","kind":"fact","status":"active","salience":256})", "`salience`"},
      {"salience -1", R"({"id":"a","kind":"fact","status":"active","salience":-1})", "`salience`"},
      {"salience 1.5", R"({"id":"a","kind":"fact","status":"active","salience":1.5})", "`salience`"},
      {"salience text", R"({"id":"a","kind":"fact","status":"active","salience":"3"})", "`salience`"},
      {"null summary", R"({"id":"a","kind":"fact","status":"active","summary":null})", "`summary`"},
      {"null tags", R"({"id":"a","kind":"fact","status":"active","tags":null})", "`tags`"},
      {"null id", R"({"id":null,"kind":"fact","status":"active"})", "`id`"},
      {"count too big", R"({"id":"a","kind":"fact","status":"active","recallCount":4294967296})", "`recallCount`"},
      {"not an object", R"(["a"])", "memory record"},
      {"review without verdict", R"({"id":"a","kind":"fact","status":"active","qualityReview":{}})",
       "missing field `verdict`"},
      {"trailing garbage", R"({"id":"a","kind":"fact","status":"active"} x)", "invalid JSON"},
      {"not UTF-8", "{\"id\":\"\xff\",\"kind\":\"fact\",\"status\":\"active\"}", "UTF-8"},
  };
  for (const auto& c : cases) {
    auto record = parse_memory_record(c.json);
    // This has to stop the test on failure, since the lines below read the error, which a
    // successful result does not have.
    ASSERT_FALSE(record) << c.name;
    EXPECT_EQ(record.error().kind, ErrorKind::InvalidData) << c.name;
    EXPECT_NE(record.error().message.find(c.message_part), std::string::npos) << c.name << ": " << record.error().message;
  }
}

TEST(MemoryRecord, StoreShapes) {
  struct Shape {
    std::string text;
    std::size_t records;
  };
  // A store may also be an array of version and list, in that order. Missing keys mean an empty
  // store, unknown keys are skipped, any version that is a whole number from 0 up to 7 here is
  // read, and two records with one id count as two.
  const Shape good[] = {
      {"{}", 0},
      {R"({"memories":[]})", 0},
      {"[1,[]]", 0},
      {R"(  {"schemaVersion":7,"other":{"x":1},"memories":[{"id":"a","kind":"fact","status":"active"},)"
       R"({"id":"a","kind":"fact","status":"active"}]}  )",
       2},
  };
  for (const auto& s : good) {
    auto records = parse_memory_store(s.text);
    ASSERT_TRUE(records) << s.text << ": " << records.error().message;
    EXPECT_EQ(records->size(), s.records) << s.text;
  }
  // A missing list is fine, but a null one is not. The version may be neither negative nor text,
  // and nothing may follow the store or the array's second element.
  for (const char* bad : {R"({"memories":{}})", R"({"memories":null})", R"({"schemaVersion":-1})",
                          R"({"schemaVersion":"1"})", R"({"memories":[]}{})", "[1,[],2]", "\"x\""}) {
    EXPECT_FALSE(parse_memory_store(bad)) << bad;
  }
}

}  // namespace record_test
}  // namespace vessarin::memory
