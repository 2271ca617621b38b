// The artifact store's file format: fixtures that round-trip byte for byte,
// the defaults of missing keys, the refusals that fail the whole file, the
// quality that must never become null, slugs that name no body, and the
// structural hash.
#include "recall/artifacts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "memory/store.hpp"

namespace vessarin::recall {
namespace artifacts_test {

// A full record with every key, and one with each source variant.
constexpr std::string_view kFullStore =
    R"({"schemaVersion":1,"artifacts":[)"
    R"({"id":"art_1","title":"Release runbook","kind":"runbook","slug":"release-runbook","tags":["release","ci"],)"
    R"("version":3,"usageCount":17,"quality":0.7,"createdAt":"2026-11-01T09:00:00.000Z",)"
    R"("updatedAt":"2026-11-02T10:30:00.000Z","source":{"kind":"mission-retrospective","mission_id":"qst_9",)"
    R"("campaign_id":"cmp_1","thread_id":null,"completed_at":"2026-11-02T10:00:00.000Z"},)"
    R"("provenance":{"createdByAgent":"agt_1","createdBySession":null,"evidence":["ran it"],)"
    R"("linkedMemories":["mem_a"],"linkedFiles":["docs/release.md"],"skills":["ship"]}},)"
    R"({"id":"art_2","title":"Ünïcode \"quoted\"\ttab","kind":"code-template","slug":"tpl","tags":[],"version":1,)"
    R"("usageCount":0,"quality":1.0,"createdAt":"","updatedAt":"","source":{"kind":"memory-promotion",)"
    R"("memory_id":"mem_x"},"provenance":{"createdByAgent":null,"createdBySession":null,"evidence":[],)"
    R"("linkedMemories":[],"linkedFiles":[],"skills":[]}},)"
    R"({"id":"art_3","title":"t","kind":"retrospective","slug":"s","tags":[],"version":4294967295,)"
    R"("usageCount":4294967295,"quality":1e-7,"createdAt":"","updatedAt":"","source":{"kind":"manual"},)"
    R"("provenance":{"createdByAgent":null,"createdBySession":"ses_2","evidence":[],"linkedMemories":[],)"
    R"("linkedFiles":[],"skills":[]}},)"
    R"({"id":"art_4","title":"no source","kind":"pattern","slug":"p","tags":["a"],"version":1,"usageCount":2,)"
    R"("quality":0.25,"createdAt":"c","updatedAt":"u","provenance":{"createdByAgent":null,)"
    R"("createdBySession":null,"evidence":[],"linkedMemories":[],"linkedFiles":[],"skills":[]}}]})"
    "\n";

// Compares in both directions. The fields are checked one by one, then the records are written
// again and must equal the input exactly. The byte comparison pins what field checks cannot: key
// order, escapes, how floats are spelled, explicit nulls and the closing newline. Any change to
// the writer's output therefore means changing kFullStore too.
TEST(ArtifactStoreFormat, FixtureRoundTripsByteForByte) {
  auto store = parse_artifact_store(kFullStore);
  ASSERT_TRUE(store) << store.error().message;
  // Has to be fatal, because the lines below index records 0 to 3.
  ASSERT_EQ(store->artifacts.size(), 4u);
  const Artifact& a = store->artifacts[0];
  EXPECT_EQ(a.kind, ArtifactKind::Runbook);
  EXPECT_EQ(a.version, 3u);
  EXPECT_EQ(a.usage_count, 17u);
  // Compared with a tolerance because 0.7 has no exact binary form. The exact spelling is held by
  // the text comparison at the end, where 0.7 has to come back as "0.7" and not as a longer
  // expansion.
  EXPECT_FLOAT_EQ(a.quality, 0.7f);
  ASSERT_TRUE(a.source);
  // std::get throws when the variant holds another alternative, so this line also checks that the
  // "kind" string picked the right source type.
  const auto& mission = std::get<MissionRetrospectiveSource>(*a.source);
  EXPECT_EQ(mission.campaign_id, "cmp_1");
  EXPECT_FALSE(mission.thread_id);
  EXPECT_EQ(a.provenance.created_by_agent, "agt_1");
  EXPECT_FALSE(a.provenance.created_by_session);
  EXPECT_EQ(std::get<MemoryPromotionSource>(*store->artifacts[1].source).memory_id, "mem_x");
  EXPECT_TRUE(std::holds_alternative<ManualSource>(*store->artifacts[2].source));
  // The fourth record has no "source" key at all. The optional stays empty and the writer leaves
  // the key out again, or the comparison below would fail.
  EXPECT_FALSE(store->artifacts[3].source);
  // The third record carries the extremes through this round trip: 4294967295, the largest 32-bit
  // unsigned value, in both counters, and a quality that must keep its exponent form, 1e-7.
  EXPECT_EQ(artifact_store_text(store->artifacts), kFullStore);
}

// The record holds just the four required keys: id, title, kind and slug. Dropping any one of them
// is an error, as the table of bad input shows, while everything else falls back to a default.
TEST(ArtifactStoreFormat, MissingOptionalKeysTakeTheirDefaults) {
  auto store = parse_artifact_store(
      R"({"artifacts":[{"id":"art_1","title":"T","kind":"guide","slug":"g"}]})");
  ASSERT_TRUE(store) << store.error().message;
  EXPECT_EQ(store->schema_version, 1u);
  ASSERT_EQ(store->artifacts.size(), 1u);
  const Artifact& a = store->artifacts[0];
  EXPECT_TRUE(a.tags.empty());
  EXPECT_EQ(a.version, 1u);
  EXPECT_EQ(a.usage_count, 0u);
  // Exact comparison works here because 0.5 is a power of two and has no rounding error as a
  // float.
  EXPECT_EQ(a.quality, 0.5f);
  EXPECT_EQ(a.created_at, "");
  EXPECT_EQ(a.updated_at, "");
  EXPECT_FALSE(a.source);
  // Comparing against a default-built value covers the agent, the session and all the lists at
  // once, and goes on covering fields that join the comparison later.
  EXPECT_EQ(a.provenance, ArtifactProvenance{});
  // Every key but "source" is written, the provenance's agent and session as null.
  EXPECT_EQ(artifact_store_text(store->artifacts),
            R"({"schemaVersion":1,"artifacts":[{"id":"art_1","title":"T","kind":"guide","slug":"g","tags":[],)"
            R"("version":1,"usageCount":0,"quality":0.5,"createdAt":"","updatedAt":"","provenance":{)"
            R"("createdByAgent":null,"createdBySession":null,"evidence":[],"linkedMemories":[],"linkedFiles":[],)"
            R"("skills":[]}}]})"
            "\n");
}

// None of these is an error: no keys at all, an empty list, a schema version other than 1, or
// whitespace and an unknown key around the list. The version is read but does not gate parsing, so
// 7 is accepted.
TEST(ArtifactStoreFormat, EmptyFormsReadAsAnEmptyList) {
  for (std::string_view text : {R"({})", R"({"artifacts":[]})", R"({"schemaVersion":7,"artifacts":[]})",
                                R"(  {"artifacts":[],"extra":{"x":1}}  )"}) {
    auto store = parse_artifact_store(text);
    ASSERT_TRUE(store) << text << ": " << store.error().message;
    EXPECT_TRUE(store->artifacts.empty()) << text;
  }
  // The writer is given only the list, so a schema version that was read, such as the 7 above,
  // cannot reach the output. It writes 1.
  EXPECT_EQ(artifact_store_text({}), "{\"schemaVersion\":1,\"artifacts\":[]}\n");
}

// Absence has two written forms. An artifact without a source loses the whole key, while a mission
// source keeps its optional keys and writes them as null. Readers accept both a null and a missing
// key in these places.
TEST(ArtifactStoreFormat, NullSourceAndMissingThreadAreAbsentAndWrittenBackInTheirForms) {
  auto store = parse_artifact_store(
      R"({"artifacts":[{"id":"a","title":"T","kind":"guide","slug":"g","source":null},)"
      R"({"id":"b","title":"T","kind":"guide","slug":"g",)"
      R"("source":{"kind":"mission-retrospective","mission_id":"m"}}]})");
  ASSERT_TRUE(store) << store.error().message;
  EXPECT_FALSE(store->artifacts[0].source);
  const auto& m = std::get<MissionRetrospectiveSource>(*store->artifacts[1].source);
  EXPECT_FALSE(m.thread_id);
  const std::string text = artifact_store_text(store->artifacts);
  // Both records are in this text. The first was read from "source":null, so finding that string
  // would mean the null had been copied through instead of the key being dropped.
  EXPECT_EQ(text.find("\"source\":null"), std::string::npos);
  EXPECT_NE(text.find(R"("source":{"kind":"mission-retrospective","mission_id":"m","campaign_id":null,)"
                      R"("thread_id":null,"completed_at":null})"),
            std::string::npos);
}

// Unknown keys stand at four levels here: the store, the artifact, its source and its provenance.
// None causes a refusal, but loading and saving a store loses them, so data kept under a key the
// parser does not know does not survive.
TEST(ArtifactStoreFormat, UnknownKeysAreIgnoredAndNotKept) {
  auto store = parse_artifact_store(
      R"({"artifacts":[{"id":"a","title":"T","kind":"guide","slug":"g","colour":"red",)"
      R"("source":{"kind":"manual","note":1},"provenance":{"reviewer":"x"}}],"index":3})");
  ASSERT_TRUE(store) << store.error().message;
  const std::string text = artifact_store_text(store->artifacts);
  // A plain search of the text is enough, because these words occur in no known key and in no
  // value of the input.
  EXPECT_EQ(text.find("colour"), std::string::npos);
  EXPECT_EQ(text.find("reviewer"), std::string::npos);
  EXPECT_EQ(text.find("note"), std::string::npos);
}

// Each of these fails the whole file, with the named message.
TEST(ArtifactStoreFormat, BadInputFailsTheWholeFile) {
  // The message is looked for as a substring, so the parser may put context before or after it
  // without breaking a row.
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // Most rows start from the smallest valid record and spoil one thing, so the named message can
  // come from that change alone. Null is not the same as absent: quality, tags, createdAt and
  // provenance have defaults when left out but are refused as null, unlike source. 4294967296 is
  // one more than a 32-bit counter holds and is refused instead of wrapping to 0. NaN is no JSON
  // token, so it fails as syntax and not as a type.
  const Case cases[] = {
      {R"({"artifacts":[{"id":"a","title":"T","kind":"tutorial","slug":"g"}]})",
       "unknown variant `tutorial` for `kind`, expected one of `guide`, `runbook`, `reference`, `checklist`, "
       "`code-template`, `pattern`, `retrospective`"},
      {R"({"artifacts":[{"title":"T","kind":"guide","slug":"g"}]})", "missing field `id`"},
      {R"({"artifacts":[{"id":"a","kind":"guide","slug":"g"}]})", "missing field `title`"},
      {R"({"artifacts":[{"id":"a","title":"T","slug":"g"}]})", "missing field `kind`"},
      {R"({"artifacts":[{"id":"a","title":"T","kind":"guide"}]})", "missing field `slug`"},
      {R"({"artifacts":[{"id":"a","id":"b","title":"T","kind":"guide","slug":"g"}]})", "duplicate field `id`"},
      {R"({"artifacts":[],"artifacts":[]})", "duplicate field `artifacts`"},
      {R"({"artifacts":{}})", "invalid type for `artifacts`"},
      {R"([1,[]])", "invalid type: expected an artifact store object"},
      {R"({"artifacts":[{"id":"a","title":"T","kind":"guide","slug":"g","quality":null}]})",
       "invalid type for `quality`"},
      {R"({"artifacts":[{"id":"a","title":"T","kind":"guide","slug":"g","quality":"high"}]})",
       "invalid type for `quality`"},
      {R"({"artifacts":[{"id":"a","title":"T","kind":"guide","slug":"g","quality":NaN}]})", "invalid JSON"},
      {R"({"artifacts":[{"id":"a","title":"T","kind":"guide","slug":"g","version":-1}]})",
       "invalid type for `version`"},
      {R"({"artifacts":[{"id":"a","title":"T","kind":"guide","slug":"g","usageCount":4294967296}]})",
       "invalid type for `usageCount`"},
      {R"({"artifacts":[{"id":"a","title":"T","kind":"guide","slug":"g","usageCount":1.5}]})",
       "invalid type for `usageCount`"},
      {R"({"artifacts":[{"id":"a","title":"T","kind":"guide","slug":"g","tags":null}]})", "invalid type for `tags`"},
      {R"({"artifacts":[{"id":"a","title":"T","kind":"guide","slug":"g","createdAt":null}]})",
       "invalid type for `createdAt`"},
      {R"({"artifacts":[{"id":"a","title":"T","kind":"guide","slug":"g","source":{"kind":"import"}}]})",
       "unknown variant `import` for `kind`, expected one of `mission-retrospective`, `memory-promotion`, `manual`"},
      {R"({"artifacts":[{"id":"a","title":"T","kind":"guide","slug":"g","source":{"kind":"memory-promotion"}}]})",
       "missing field `memory_id`"},
      {R"({"artifacts":[{"id":"a","title":"T","kind":"guide","slug":"g","provenance":null}]})",
       "invalid type for `provenance`"},
      {R"({"schemaVersion":"1","artifacts":[]})", "invalid type for `schemaVersion`"},
  };
  for (const Case& c : cases) {
    auto store = parse_artifact_store(c.text);
    // Fatal, because the error is read next and exists only when parsing failed.
    ASSERT_FALSE(store) << c.text;
    EXPECT_EQ(store.error().kind, ErrorKind::InvalidData) << c.text;
    EXPECT_NE(store.error().message.find(c.message), std::string::npos)
        << c.text << "\n  got: " << store.error().message;
  }
}

// A null quality fails the whole file on reading, so a single bad float written as null would cost
// every artifact in the store. The writer therefore replaces NaN and both infinities with the
// default, 0.5.
TEST(ArtifactStoreFormat, QualityIsAlwaysWrittenAsANumber) {
  struct Case {
    float value;
    std::string_view written;
  };
  // The comma in each expected string marks the end of the number. For 0.3f it rules out the
  // widened form 0.30000001..., and for 1.0f it requires the decimal part. The last row shows that
  // a negative quality is written as it is, not clamped.
  const Case cases[] = {
      {std::numeric_limits<float>::quiet_NaN(), "\"quality\":0.5,"},
      {std::numeric_limits<float>::infinity(), "\"quality\":0.5,"},
      {-std::numeric_limits<float>::infinity(), "\"quality\":0.5,"},
      {0.3f, "\"quality\":0.3,"},
      {1.0f, "\"quality\":1.0,"},
      {0.0f, "\"quality\":0.0,"},
      {-0.25f, "\"quality\":-0.25,"},
  };
  for (const Case& c : cases) {
    Artifact a;
    a.id = "a";
    a.quality = c.value;
    const std::string text = artifact_store_text({a});
    EXPECT_NE(text.find(c.written), std::string::npos) << c.written << " in " << text;
    // Reading the text back shows that the replacement is valid input as well as the expected
    // text. Title and slug are empty strings here, which is accepted: required means the key is
    // present, not that it has content.
    auto back = parse_artifact_store(text);
    ASSERT_TRUE(back) << text << ": " << back.error().message;
    EXPECT_TRUE(std::isfinite(back->artifacts[0].quality));
  }
}

// 1e40 is a valid JSON number but beyond the largest float, about 3.4e38. It becomes the default
// for that record, where a wrong type would fail the file. The limit is the float's range and
// nothing narrower: 3 is kept as 3.0, and an integer token is accepted.
TEST(ArtifactStoreFormat, AQualityBeyondAFloatReadsAsTheDefault) {
  auto store = parse_artifact_store(
      R"({"artifacts":[{"id":"a","title":"T","kind":"guide","slug":"g","quality":1e40},)"
      R"({"id":"b","title":"T","kind":"guide","slug":"g","quality":-1e40},)"
      R"({"id":"c","title":"T","kind":"guide","slug":"g","quality":3}]})");
  ASSERT_TRUE(store) << store.error().message;
  EXPECT_EQ(store->artifacts[0].quality, 0.5f);
  EXPECT_EQ(store->artifacts[1].quality, 0.5f);
  EXPECT_EQ(store->artifacts[2].quality, 3.0f);
  // One read settles the values. The out-of-range numbers are now 0.5, so writing and reading
  // again must give equal records.
  auto again = parse_artifact_store(artifact_store_text(store->artifacts));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->artifacts, store->artifacts);
}

// Pins both the spelling and the number of each kind: ordinal 4, for example, must be
// "code-template" in both directions. Reordering the enum or inserting a value in the middle fails
// here.
TEST(ArtifactKinds, NamesInOrdinalOrder) {
  const std::string_view names[] = {"guide",         "runbook", "reference",    "checklist",
                                    "code-template", "pattern", "retrospective"};
  for (std::size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(to_text(static_cast<ArtifactKind>(i)), names[i]);
    EXPECT_EQ(parse_artifact_kind(names[i]), static_cast<ArtifactKind>(i));
  }
  // Names match exactly. Neither letter case nor an underscore in place of the hyphen is forgiven.
  EXPECT_FALSE(parse_artifact_kind("Guide"));
  EXPECT_FALSE(parse_artifact_kind("code_template"));
}

TEST(ArtifactPath, SlugsThatCouldNameAnotherFileHaveNoBody) {
  const std::filesystem::path ws = "/work/project";
  // A ".." is refused anywhere, even in "x..y", where it is not a path component. The last entry
  // gives its length explicitly, since building the view from the literal alone would stop at the
  // NUL and test plain "a".
  const std::string_view refused[] = {"", "/etc/passwd", "../x", ".hidden", "a/b", "a\\b", "x..y", "..", ".",
                                      std::string_view("a\0b", 3)};
  for (std::string_view slug : refused) {
    EXPECT_FALSE(artifact_path(ws, slug)) << slug;
  }
  EXPECT_EQ(artifact_path(ws, "release-runbook"), ws / ".vessarin/brain/artifacts/release-runbook.md");
  // A single dot inside the slug and a space are allowed. The extension is appended to the whole
  // slug; replacing an extension instead would turn "v1.2 notes" into "v1.md".
  EXPECT_EQ(artifact_path(ws, "v1.2 notes"), ws / ".vessarin/brain/artifacts/v1.2 notes.md");
}

TEST(ArtifactHash, EncodesIdSlugTitleKindAndUpdatedAtOnly) {
  // A fixed value for the empty list. It is not 0, which lets the corpus hash use 0 for a store it
  // could not answer for.
  EXPECT_EQ(artifact_structural_hash({}), 0xd1fba762150c532cULL);
  Artifact a;
  a.id = "art_1";
  a.slug = "s";
  a.title = "T";
  a.kind = ArtifactKind::CodeTemplate;
  a.updated_at = "2026-11-02T10:30:00.000Z";
  // Rebuilds the expected hash by hand from five strings in this order. Equality shows that the
  // kind goes in by its name, not its ordinal, and that the list adds nothing of its own, such as
  // a count.
  memory::StructuralHasher h;
  for (std::string_view part : {"art_1", "s", "T", "code-template", "2026-11-02T10:30:00.000Z"}) h.text(part);
  const std::uint64_t base = artifact_structural_hash({a});
  EXPECT_EQ(base, h.finish());

  // Changes the other fields all together. An equal hash means none of them is fed in, so counting
  // a use or adding a tag does not make the corpus look changed.
  Artifact used = a;
  used.usage_count = 99;
  used.quality = 0.1f;
  used.version = 7;
  used.tags = {"x"};
  used.created_at = "c";
  used.source = ManualSource{};
  used.provenance.evidence = {"e"};
  EXPECT_EQ(artifact_structural_hash({used}), base);

  // The unary plus turns each lambda into a plain function pointer. Without it every lambda has
  // its own type and the braced list has no common element type to deduce.
  for (auto change : {+[](Artifact& x) { x.id = "art_2"; }, +[](Artifact& x) { x.slug = "t"; },
                      +[](Artifact& x) { x.title = "U"; }, +[](Artifact& x) { x.kind = ArtifactKind::Pattern; },
                      +[](Artifact& x) { x.updated_at = "later"; }}) {
    Artifact changed = a;
    change(changed);
    EXPECT_NE(artifact_structural_hash({changed}), base);
  }
  // Order counts: the list is hashed as stored.
  Artifact b = a;
  // Only the id differs, so both lists hash the same two records and the order is the single
  // difference between them.
  b.id = "art_2";
  EXPECT_NE(artifact_structural_hash({a, b}), artifact_structural_hash({b, a}));
}

}  // namespace artifacts_test
}  // namespace vessarin::recall
