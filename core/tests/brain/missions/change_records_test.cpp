/*
 * Pins down the text rules behind change records: how a mission's name picks a change type, how
 * name and description mark code work, how a record becomes one JSON line and comes back, and how
 * memory ids are picked out of a list of texts. The encoder is checked against a literal line, so
 * a change in key order or spacing fails here, and the decoder against lines with missing, extra
 * or odd fields.
 */
#include "brain/missions/change_records.hpp"

#include <gtest/gtest.h>

namespace vessarin::brain::missions {
namespace {

// The order of the lists matters: "Refactor the parser to fix a leak" fits two types and comes out
// as Fix. "Addendum to the guide" is Docs, so a name that merely begins with the letters "Add" is
// not a feature.
TEST(ChangeRecords, ClassifiesMissionNamesByTheFirstMatchingList) {
  const struct {
    const char* name;
    ChangeType type;
  } cases[] = {
      {"Fix login bug", ChangeType::Fix},
      {"Refactor the parser to fix a leak", ChangeType::Fix},
      {"Add dark mode", ChangeType::Feat},
      {"Update dependencies", ChangeType::Chore},
      {"Addendum to the guide", ChangeType::Docs},
      {"Clean up the cache", ChangeType::Refactor},
      {"Investigate slow start", ChangeType::Spike},
      {"WIRE the board", ChangeType::Feat},
      {"", ChangeType::Chore},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_change_type(c.name), c.type) << c.name;
}

TEST(ChangeRecords, LooksLikeCodeWork) {
  EXPECT_TRUE(looks_like_code_work("Write README", "Describe the src/ layout"));
  EXPECT_TRUE(looks_like_code_work("Run the Tests", ""));
  EXPECT_FALSE(looks_like_code_work("Plan the offsite", ""));
}

TEST(ChangeRecords, LinesRoundTripAndBadOnesAreRefused) {
  const ChangeRecord record{"qst_x", ChangeType::Fix, "Fix login", {}, "completed", "", true, "2026-03-01T12:00:00.000Z"};
  EXPECT_EQ(encode_change_record(record),
            R"({"id":"qst_x","type":"fix","summary":"Fix login","files":[],"outcome":"completed","agent":"",)"
            R"("onBoard":true,"at":"2026-03-01T12:00:00.000Z"})");
  EXPECT_EQ(decode_change_record(encode_change_record(record)), record);
  const struct {
    const char* line;
    bool ok;
    ChangeType type;
  } cases[] = {
      {R"({"id":"a","summary":"s","at":"t"})", true, ChangeType::Chore},
      {R"({"id":"a","type":{"docs":null},"summary":"s","at":"t","more":1})", true, ChangeType::Docs},
      {"{\"id\":\"a\",\"type\":\"spike\",\"summary\":\"s\",\"at\":\"t\"}\r", true, ChangeType::Spike},
      {R"({"id":"a","type":"wip","summary":"s","at":"t"})", false, ChangeType::Chore},
      {R"({"id":"a","type":{"docs":1},"summary":"s","at":"t"})", false, ChangeType::Chore},
      {R"({"id":"a","summary":"s"})", false, ChangeType::Chore},
      {R"({"summary":"s","at":"t"})", false, ChangeType::Chore},
      {"", false, ChangeType::Chore},
  };
  // A missing type falls back to Chore, but an unknown one refuses the whole line, as does a
  // missing id or time. The type may also be an object whose one key has a null value.
  for (const auto& c : cases) {
    const auto decoded = decode_change_record(c.line);
    EXPECT_EQ(decoded.has_value(), c.ok) << c.line;
    if (decoded) {
      EXPECT_EQ(decoded->type, c.type) << c.line;
    }
  }
}

// The position carries over between calls, so each search resumes after the last hit. " mem_x" is
// passed over because texts are not trimmed here.
TEST(ChangeRecords, NextMemoryIdSkipsTheBarePrefix) {
  const std::vector<std::string> texts = {"note", "mem_", "mem_42", " mem_x", "mem_7"};
  std::size_t pos = 0;
  EXPECT_EQ(next_memory_id(texts, &pos), "mem_42");
  EXPECT_EQ(next_memory_id(texts, &pos), "mem_7");
  EXPECT_EQ(next_memory_id(texts, &pos), std::nullopt);
}

}  // namespace
}  // namespace vessarin::brain::missions
