// The memory-use log's line format, its reader's refusals, the query clip,
// record ids and the evidence texts of a mission's history.
#include <gtest/gtest.h>

#include <regex>

#include "brain/rpg/memory_use_log.hpp"
#include "brain/rpg/mission_evidence.hpp"
#include "brain/rpg/record_id.hpp"

namespace vessarin::brain::rpg {
namespace {

TEST(MemoryUseLine, IsCompactWithEveryKeyInOrderAndNullsForWhatIsAbsent) {
  MemoryUse use;
  use.at = "2026-03-01T09:15:02.417Z";
  use.kind = MemoryUseKind::EvidenceLinked;
  use.memory_ids = {"mem_a", "mem_b"};
  use.mission_id = "qst_1";
  use.source = "MissionCheckpoint";
  EXPECT_EQ(encode_memory_use_event(use),
            R"({"at":"2026-03-01T09:15:02.417Z","kind":"evidence-linked","memoryIds":["mem_a","mem_b"],)"
            R"("missionId":"qst_1","query":null,"source":"MissionCheckpoint"})");
  // Leaving everything else unset shows the two kinds of absence: an empty id list is written as
  // [], and missing texts as null, so each line has the same six keys.
  MemoryUse bare;
  bare.at = "t";
  bare.kind = MemoryUseKind::Surfaced;
  EXPECT_EQ(encode_memory_use_event(bare),
            R"({"at":"t","kind":"surfaced","memoryIds":[],"missionId":null,"query":null,"source":null})");
  const auto back = decode_memory_use_event(encode_memory_use_event(use));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->at, use.at);
  EXPECT_EQ(back->kind, use.kind);
  EXPECT_EQ(back->memory_ids, use.memory_ids);
  EXPECT_EQ(back->mission_id, use.mission_id);
  // The null written for the query comes back as no value, not as an empty string.
  EXPECT_FALSE(back->query);
  EXPECT_EQ(back->source, use.source);
}

TEST(MemoryUseLine, TheReaderSkipsWhatBreaksTheFormat) {
  struct Case {
    const char* line;
    bool reads;
  };
  // Only at and kind are required; the id list may be missing and unknown keys are passed over. A
  // known key with the wrong type refuses the line, and so does a repeated key, rather than one of
  // its values winning.
  const Case cases[] = {
      {R"({"at":"t","kind":"explicit-recall","memoryIds":["m"]})", true},
      {"{\"at\":\"t\",\"kind\":\"surfaced\"}\r", true},  // a CRLF file's carriage return is white space
      {R"({"kind":"surfaced","at":"t","extra":{"x":1}})", true},
      {R"({"at":"t","kind":"surfaced","at":"u"})", false},  // a key twice
      {R"({"at":"t","kind":"forgotten"})", false},          // an unknown kind
      {R"({"at":"t"})", false},
      {R"({"at":"t","kind":"surfaced","memoryIds":[1]})", false},
      {R"({"at":"t","kind":"surfaced","query":5})", false},
      {R"(["t","surfaced"])", false},
      {"not json", false},
  };
  for (const Case& c : cases) EXPECT_EQ(decode_memory_use_event(c.line).has_value(), c.reads) << c.line;
}

TEST(ClipQuery, KeepsTheFirstCharactersOfTheTrimmedText) {
  // Trimming comes before clipping, so the limit is spent on real text: clipping first would give
  // two spaces and an h. Text that is blank after trimming gives no value instead of an empty
  // query.
  EXPECT_EQ(clip_query("  hello  ", 3), "hel");
  EXPECT_EQ(clip_query("  \t ", 10), std::nullopt);
  EXPECT_EQ(clip_query("\xC3\xA9\xC3\xA9\xC3\xA9", 2), "\xC3\xA9\xC3\xA9");  // characters, not bytes
  EXPECT_EQ(clip_query(std::string(2001, 'q'), 2000)->size(), 2000u);
}

TEST(RecordIds, CarryTheKindsPrefixAndAFreshVersion4Uuid) {
  // The third group must start with 4, the version, and the fourth with 8, 9, a or b, the variant.
  // Each prefix is four characters long with its underscore, so substr(4) leaves the bare UUID,
  // which regex_match requires to fit from end to end.
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  const std::pair<RecordKind, const char*> kinds[] = {
      {RecordKind::Artifact, "art_"}, {RecordKind::Skill, "skl_"}, {RecordKind::Agent, "agt_"},
      {RecordKind::Quest, "qst_"}};
  for (const auto& [kind, prefix] : kinds) {
    const std::string id = new_record_id(kind);
    EXPECT_TRUE(id.starts_with(prefix)) << id;
    EXPECT_TRUE(std::regex_match(id.substr(4), uuid)) << id;
  }
  EXPECT_NE(new_record_id(RecordKind::Quest), new_record_id(RecordKind::Quest));
}

TEST(MissionEvidence, OnlyVerifiedAndCompleteEventsGiveEvidenceThenTheExtraList) {
  // Kinds are matched exactly: "completed" gives nothing, while "complete" does. Texts keep the
  // order of the events and of each event's own list, and the extra list follows them.
  const std::vector<MissionEvent> events = {
      {"t1", "checkpoint", "c", {"notes.md"}},
      {"t2", "verified", "v", {"ctest: 12 passed", "b"}},
      {"t3", "completed", "done", {"not this"}},
      {"t4", "complete", "done", {"a"}},
  };
  EXPECT_EQ(mission_evidence_texts(events), (std::vector<std::string>{"ctest: 12 passed", "b", "a"}));
  EXPECT_EQ(mission_evidence_texts(events, std::vector<std::string>{"z"}),
            (std::vector<std::string>{"ctest: 12 passed", "b", "a", "z"}));
  EXPECT_TRUE(mission_evidence_texts({}).empty());
}

}  // namespace
}  // namespace vessarin::brain::rpg
