// Building a recall index over real brain folders: which records are
// indexed, the local vector cache, learned vectors and the tuning captured at
// build time; and the service end to end with its caches.
#include <gtest/gtest.h>


#include "brain/base/embedding.hpp"
#include "brain/embed/vectors.hpp"
#include "brain/index/build.hpp"
#include "brain/index/fingerprint.hpp"
#include "brain/index/recall_service.hpp"
#include "brain/index/recall_test_support.hpp"
#include "memory/store.hpp"
#include "recall/embedding_cache.hpp"
#include "support/fake_brain_services.hpp"
#include "support/fake_recall_backend.hpp"
#include "support/temp_dir.hpp"
#include "util/fs.hpp"

namespace vessarin::brain::index {
namespace {

using recall_test::record_of;
using recall_test::ScopedEnvVar;

// Two memory folders and a config folder, with the default backend wrapped in a fake. There is no
// provider file until configure_provider writes one, so by default builds use hashed vectors. The
// sources point to the clock in here, so they must not outlive the fixture.
struct BuildFixture {
  testing::TempDir workspace{"recall-build", testing::TempDir::memory_base()};
  testing::TempDir global{"recall-global", testing::TempDir::memory_base()};
  testing::TempDir config{"recall-config"};
  // The tests date their records 30 May, which makes them two days old at this time.
  ManualClock clock{*timefmt::parse_rfc3339("2026-06-01T00:00:00Z")};
  RecallSources sources;
  std::shared_ptr<testing::FakeRecallBackend> fake;

  BuildFixture() {
    sources = default_recall_sources(config.path(), global.path(),
                                     [] {
                                       // The id has to match the one in configure_provider and
                                       // signature; an unknown account would put null in the
                                       // signature instead of this base URL.
                                       credentials::Account a;
                                       a.id = "acct";
                                       a.provider = "custom";
                                       a.base_url = "http://127.0.0.1:9/v1";
                                       return std::vector<credentials::Account>{a};
                                     },
                                     &clock);
    // Built around the default backend first and put in its place only afterwards, so the fake
    // wraps the real one and not itself.
    fake = std::make_shared<testing::FakeRecallBackend>(sources.backend);
    // Sets an empty list, so a test that adds no rows indexes no artifacts.
    fake->artifact_rows.emplace();
    fake->passage_heading = "Intro";
    sources.backend = fake;
  }
  // A failed assertion leaves only this helper, not the calling test, which would carry on with an
  // unsaved store.
  void save(const stdfs::path& root, const std::vector<memory::MemoryRecord>& records) {
    ASSERT_TRUE(memory::save_memory_store(root, records, clock));
  }
  void configure_provider() {
    ASSERT_TRUE(fs::write_file_atomic(config.path() / "embedding-provider.json",
                                      R"({"account_id":"acct","model":"m"})"));
  }
  // Uses the same accounts as the index build, so learned vectors stored under this signature are
  // found. The account and model must agree with the file that configure_provider writes.
  std::string signature() { return embed::embedding_provider_signature({"acct", "m"}, sources.backend->accounts()); }
};

// Memories are shown as id and origin, artifacts by id alone. The origin is read only for a key
// that is not an artifact's.
std::vector<std::string> ids(const RecallIndex& index) {
  std::vector<std::string> out;
  for (const auto& e : index.entries) out.push_back(e.key.id + (e.key.is_artifact ? "" : ":" + std::string(memory::to_text(*e.key.origin))));
  return out;
}

TEST(RecallIndexBuild, WhatIsIndexed) {
  BuildFixture f;
  auto event = record_of("mem_event", "deploy happened", "2026-05-30T00:00:00.000Z");
  event.kind = memory::MemoryKind::Event;
  auto future = record_of("mem_future", "not yet", "2026-05-30T00:00:00.000Z");
  // One day after the fixture's clock, so this memory is not valid yet and is left out.
  future.valid_from = "2026-06-02T00:00:00.000Z";
  f.save(f.workspace.path(), {record_of("mem_p", "project text", "2026-05-30T00:00:00.000Z"), event, future});
  // The same event is in both folders, but only the project's copy is expected: events of the
  // global folder are not indexed.
  f.save(f.global.path(), {record_of("mem_g", "global text", "2026-05-30T00:00:00.000Z"), event});
  f.fake->artifact_rows = {RecallArtifact{"art_1", "one", "One", "guide", "2026-05-30T00:00:00.000Z", 3},
                 RecallArtifact{"art_2", "two", "Two", "runbook", "2026-05-30T00:00:00.000Z", 0}};
  f.fake->bodies["one"] = "body of one";  // "two" has no body file
  auto index = build_recall_index(f.workspace.path(), false, f.sources);
  // Project memories come first, then global ones, then artifacts. The checks below rely on that
  // order when they take entry 2 as mem_g and the last as the passage.
  EXPECT_EQ(ids(index), (std::vector<std::string>{"mem_p:project", "mem_event:project", "mem_g:global", "art_1"}));
  const auto& passage = index.entries.back();
  EXPECT_EQ(passage.heading, "Intro");
  EXPECT_EQ(passage.recall_count, 3U);
  EXPECT_TRUE(token_set_contains(passage.tokens, "one"));
  // The body has no such word, so the token must come from the heading, in lower case.
  EXPECT_TRUE(token_set_contains(passage.tokens, "intro"));
  EXPECT_FLOAT_EQ(index.entries[2].origin_weight, 0.9F);
  // Counts entries and not occurrences: the word is in mem_p and mem_g.
  EXPECT_EQ(index.document_frequencies.at("text"), 2U);
  EXPECT_FALSE(index.provider_in_use);
}

TEST(RecallIndexBuild, SameTextSharesOneCachedVector) {
  BuildFixture f;
  // Vectors are cached by text and not by memory id, so two memories with equal text leave one
  // entry in the file.
  f.save(f.workspace.path(), {record_of("mem_1", "same words", "2026-05-30T00:00:00.000Z"),
                              record_of("mem_2", "same words", "2026-05-30T00:00:00.000Z")});
  build_recall_index(f.workspace.path(), false, f.sources);
  auto text = fs::read_file(recall::embeddings_cache_path(f.workspace.path()));
  ASSERT_TRUE(text);
  auto map = embed::parse_embedding_map(*text);
  ASSERT_TRUE(map);
  EXPECT_EQ(map->size(), 1U);
  // A cached vector is used as stored.
  (*map)[map->begin()->first].assign(kEmbeddingDims, 0.0F);
  (*map)[map->begin()->first][0] = 1.0F;
  // Keeps the key but replaces the vector with a 1 followed by zeros, at full length. The 1 read
  // back from the index then shows that the file was used and the hash was not computed again.
  std::string rewritten = "{\"" + map->begin()->first + "\":[1";
  for (std::size_t i = 1; i < kEmbeddingDims; ++i) rewritten += ",0";
  rewritten += "]}";
  ASSERT_TRUE(fs::write_file_atomic(recall::embeddings_cache_path(f.workspace.path()), rewritten));
  auto index = build_recall_index(f.workspace.path(), false, f.sources);
  EXPECT_EQ(index.entries[0].vector[0], 1.0F);
}

TEST(RecallIndexBuild, LearnedVectorsOnlyWhenEveryEntryHasOne) {
  BuildFixture f;
  f.configure_provider();
  f.save(f.workspace.path(), {record_of("mem_1", "first", "2026-05-30T00:00:00.000Z"),
                              record_of("mem_2", "second", "2026-05-30T00:00:00.000Z")});
  const auto sig = f.signature();
  const auto learned = recall::learned_embeddings_path(f.workspace.path());
  // Only the first of the two texts gets a learned vector. Keys combine signature and text, so a
  // vector learned under other provider settings does not match.
  ASSERT_TRUE(fs::write_file_atomic(learned, "{\"" + recall::learned_embedding_key(sig, "first") + "\":[1,0]}"));
  // The switch asks only whether there are learned vectors to use, not whether they cover every
  // entry. The build decides that, so the switch can be on and the build still fall back.
  EXPECT_TRUE(recall_embedding_switch(f.workspace.path(), f.sources));
  auto partial = build_recall_index(f.workspace.path(), true, f.sources);
  EXPECT_FALSE(partial.provider_in_use);
  // The first entry has a learned vector but gets the hashed one, too. Learned and hashed vectors
  // cannot be compared with each other, so the index uses one sort throughout.
  EXPECT_EQ(partial.entries[0].vector.size(), kEmbeddingDims);

  ASSERT_TRUE(fs::write_file_atomic(learned, "{\"" + recall::learned_embedding_key(sig, "first") + "\":[1,0],\"" +
                                                 recall::learned_embedding_key(sig, "second") + "\":[0,2]}"));
  auto full = build_recall_index(f.workspace.path(), true, f.sources);
  EXPECT_TRUE(full.provider_in_use);
  EXPECT_EQ(full.provider_signature, sig);
  // Its length is 2, so the build does not normalize learned vectors; whoever writes the file is
  // responsible for that.
  EXPECT_EQ(full.entries[1].vector, (std::vector<float>{0.0F, 2.0F}));  // as stored
  EXPECT_FLOAT_EQ(full.learned_low, 0.62F);

  // Mixed lengths, or a vector of zeros, leave the hashed vectors.
  for (const char* second : {"[0,2,3]", "[0,0]"}) {
    ASSERT_TRUE(fs::write_file_atomic(learned, "{\"" + recall::learned_embedding_key(sig, "first") + "\":[1,0],\"" +
                                                   recall::learned_embedding_key(sig, "second") + "\":" + second + "}"));
    // One unsuitable vector is enough to put all entries back on hashed vectors: three numbers
    // beside two, or zeros that give no direction.
    EXPECT_FALSE(build_recall_index(f.workspace.path(), true, f.sources).provider_in_use) << second;
  }
  // A learned file with a null does not parse: the switch is off.
  ASSERT_TRUE(fs::write_file_atomic(learned, "{\"k\":[1,null]}"));
  EXPECT_FALSE(recall_embedding_switch(f.workspace.path(), f.sources));
  ASSERT_TRUE(fs::write_file_atomic(learned, "{}"));
  // An empty map parses, but with no vector in it there is nothing to switch on.
  EXPECT_FALSE(recall_embedding_switch(f.workspace.path(), f.sources));
}

TEST(RecallIndexBuild, TuningIsCapturedAtBuildTime) {
  BuildFixture f;
  f.save(f.workspace.path(), {record_of("mem_1", "alpha beta gamma", "2026-05-30T00:00:00.000Z")});
  ScopedEnvVar low("VESSARIN_LEARNED_LO", "0.5");
  // The element that is not a number is skipped, which leaves exactly the six weights 1 to 6.
  ScopedEnvVar weights("VESSARIN_LTR_WEIGHTS", "1,2,x,3,4,5,6");
  ScopedEnvVar lambda("VESSARIN_MMR_LAMBDA", "0.25");
  auto off = build_recall_index(f.workspace.path(), false, f.sources);
  // The build runs with learned vectors switched off, so the 0.5 set above is not taken and the
  // range is the neutral 0 to 1.
  EXPECT_EQ(off.learned_low, 0.0F);
  EXPECT_EQ(off.learned_high, 1.0F);
  EXPECT_TRUE(off.custom_weights);
  EXPECT_EQ(off.weights, (RankWeights{1, 2, 3, 4, 5, 6}));
  EXPECT_FLOAT_EQ(off.mmr_lambda, 0.25F);
  // Replaces the weights set above with one number too few. The list is then ignored as a whole,
  // not filled up with defaults.
  ScopedEnvVar five("VESSARIN_LTR_WEIGHTS", "1,2,3,4,5");
  EXPECT_FALSE(build_recall_index(f.workspace.path(), false, f.sources).custom_weights);
}

TEST(RecallIndexBuild, EmptyBrainBuildsAnEmptyIndex) {
  BuildFixture f;
  auto index = build_recall_index(f.workspace.path(), true, f.sources);
  EXPECT_TRUE(index.entries.empty());
  EXPECT_FALSE(index.provider_in_use);
  // With no text to embed, the build leaves no cache file behind.
  EXPECT_FALSE(stdfs::exists(recall::embeddings_cache_path(f.workspace.path())));
}

TEST(RecallService, RecallsThroughTheCachedIndexAndTheLiveGraph) {
  BuildFixture f;
  f.save(f.workspace.path(), {record_of("mem_a", "rotate the signing keys before release", "2026-05-30T00:00:00.000Z"),
                              record_of("mem_b", "unrelated cooking notes", "2026-05-30T00:00:00.000Z")});
  RecallService service(f.sources, embed::RemoteEmbeddingDeps{});
  auto hits = service.recall_memories(f.workspace.path(), "signing keys", 5);
  // The limit is 5, but the unrelated memory is dropped and not used to fill up the list.
  ASSERT_EQ(hits.size(), 1U);
  EXPECT_EQ(hits[0].id, "mem_a");
  auto first = service.index_for(f.workspace.path());
  // Compares pointers: while the folder is unchanged, the service returns the same index object
  // and does not build an equal one.
  EXPECT_EQ(service.index_for(f.workspace.path()).get(), first.get());

  // The graph context is shared within a minute and built again in the next.
  auto g1 = service.graphs().context_for(*first, f.sources);
  auto g2 = service.graphs().context_for(*first, f.sources);
  EXPECT_EQ(g1.get(), g2.get());
  // The clock starts on a whole minute, so this lands exactly on the next one.
  f.clock.advance_ms(60'000);
  auto g3 = service.graphs().context_for(*first, f.sources);
  // The first context is still held by g1, so the new one cannot have the same address by chance.
  EXPECT_NE(g1.get(), g3.get());
  EXPECT_EQ(g3->counters.size(), 2U);

  auto rows = service.inspect(f.workspace.path(), "signing keys", 5);
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].id, "mem_a");
  // The length of the text saved for mem_a, "rotate the signing keys before release".
  EXPECT_EQ(rows[0].text_length, 38U);
  EXPECT_EQ(rows[0].lifecycle, memory::MemoryLifecycleClass::Durable);
  EXPECT_FALSE(rows[0].reasons.empty());
}

TEST(RecallService, DeterministicModeBuildsWithoutTheProvider) {
  BuildFixture f;
  f.configure_provider();
  f.save(f.workspace.path(), {record_of("mem_1", "first", "2026-05-30T00:00:00.000Z")});
  ASSERT_TRUE(fs::write_file_atomic(recall::learned_embeddings_path(f.workspace.path()),
                                    "{\"" + recall::learned_embedding_key(f.signature(), "first") + "\":[1,0]}"));
  {
    RecallService service(f.sources, embed::RemoteEmbeddingDeps{});
    // Checked before the variable is set, to show that the provider would be used here; otherwise
    // the false below would prove nothing.
    EXPECT_TRUE(service.index_for(f.workspace.path())->provider_in_use);
  }
  ScopedEnvVar det("VESSARIN_FORCE_DETERMINISTIC_RECALL", "TRUE");
  // A new service has no index cached from the run above. The variable's value is accepted in
  // capitals.
  RecallService service(f.sources, embed::RemoteEmbeddingDeps{});
  EXPECT_FALSE(service.index_for(f.workspace.path())->provider_in_use);
}

}  // namespace
}  // namespace vessarin::brain::index

namespace vessarin::brain::index {
namespace {

TEST(RecallService, EdgesFromMaintenanceSpreadAndDamp) {
  BuildFixture f;
  f.save(f.workspace.path(), {record_of("mem_a", "rotate the signing keys before release", "2026-05-30T00:00:00.000Z"),
                              record_of("mem_b", "hardware tokens live in the safe", "2026-05-30T00:00:00.000Z"),
                              record_of("mem_c", "rotate the signing keys weekly", "2026-05-30T00:00:00.000Z")});
  testing::FakeMaintenance graph;
  // The third edge leads to an id without a record and has an unreadable time. Neither may disturb
  // the recall.
  graph.state().edges = {Edge{"mem_a", "mem_b", EdgeRelation::RelatedTo, 1.0F, "2026-05-31T00:00:00.000Z"},
                         Edge{"mem_a", "mem_c", EdgeRelation::Supersedes, 1.0F, "2026-05-31T00:00:00.000Z"},
                         Edge{"mem_a", "mem_gone", EdgeRelation::Uses, 1.0F, "not a time"}};
  const MaintenanceServices maintenance = graph.services();
  // Changes the sources, so it has to come before the service is built from them. The services are
  // passed by pointer and are declared first, so they outlive the service.
  use_maintenance_edges(f.sources, &maintenance);
  RecallService service(f.sources, embed::RemoteEmbeddingDeps{});
  auto hits = service.recall_memories(f.workspace.path(), "signing keys", 5);
  // Two memories match by words and one by its link. The missing mem_gone does not become a hit.
  ASSERT_EQ(hits.size(), 3U);
  EXPECT_EQ(hits[0].id, "mem_a");
  // mem_c matches as well as mem_a but is superseded by it; mem_b only through the link.
  auto find = [&](const std::string& id) {
    // The id must be among the hits, as the result is dereferenced at once.
    return *std::find_if(hits.begin(), hits.end(), [&](const RecallHit& h) { return h.id == id; });
  };
  EXPECT_EQ(find("mem_b").reasons, std::vector<std::string>{"linked to a match (associative recall)"});
  EXPECT_EQ(find("mem_b").via, std::vector<std::string>{"mem_a"});
  // Both texts contain both query words; being superseded is what lowers the keyword part of
  // mem_c.
  EXPECT_LT(find("mem_c").parts.kw, hits[0].parts.kw);

  auto rows = service.inspect(f.workspace.path(), "signing keys", 5);
  ASSERT_FALSE(rows.empty());
  // Inspection lists the links as they are stored, including the one to the id that has no record.
  EXPECT_EQ(rows[0].links, (std::vector<std::string>{"related-to mem_b", "supersedes mem_c", "uses mem_gone"}));
}

}  // namespace
}  // namespace vessarin::brain::index

#include "memory/team.hpp"

namespace vessarin::brain::index {
namespace {

TEST(RecallIndexBuild, TeamFolderRecordsWithoutEvents) {
  BuildFixture f;
  auto team = record_of("mem_team", "shared review checklist", "2026-05-30T00:00:00.000Z");
  auto team_event = record_of("mem_tevent", "team event", "2026-05-30T00:00:00.000Z");
  team_event.kind = memory::MemoryKind::Event;
  ASSERT_TRUE(memory::write_team_record(f.workspace.path(), team));
  ASSERT_TRUE(memory::write_team_record(f.workspace.path(), team_event));
  auto index = build_recall_index(f.workspace.path(), false, f.sources);
  // The team event is left out, unlike an event in the project's own folder, which is indexed.
  ASSERT_EQ(ids(index), std::vector<std::string>{"mem_team:team"});
  EXPECT_FLOAT_EQ(index.entries[0].origin_weight, 0.95F);

  const auto before = recall_fingerprint(f.workspace.path(), f.sources);
  // The id and the dates stay the same, so only the text can account for the new fingerprint. If
  // the fingerprint missed it, an index cached for the old text would still look current.
  team.text = "shared review checklist, second edition";
  ASSERT_TRUE(memory::write_team_record(f.workspace.path(), team));
  EXPECT_NE(recall_fingerprint(f.workspace.path(), f.sources), before);
}

}  // namespace
}  // namespace vessarin::brain::index

#include "recall/artifacts.hpp"

namespace vessarin::brain::index {
namespace {

TEST(RecallIndexBuild, ArtifactStoreFilesPassagesAndFingerprint) {
  BuildFixture f;
  // Bypasses the fixture's fake, so the artifacts and their bodies are read from disk. There is no
  // config folder, global folder or account callback.
  RecallSources real = default_recall_sources(std::nullopt, std::nullopt, {}, &f.clock);
  recall::Artifact guide;
  guide.id = "art_guide";
  guide.title = "Release guide";
  guide.slug = "release-guide";
  guide.created_at = guide.updated_at = "2026-05-30T00:00:00.000Z";
  // Copies the guide and changes id and slug. It is listed in the store, but no body file exists
  // under its slug.
  recall::Artifact missing = guide;
  missing.id = "art_missing";
  missing.slug = "no-body";
  ASSERT_TRUE(recall::save_artifacts(f.workspace.path(), {guide, missing}, f.clock));
  const std::string body =
      "Intro paragraph about releases.\n\n## Signing\n\nRotate the signing keys before every release and record the "
      "new fingerprints in the vault.\n";
  ASSERT_TRUE(fs::write_file_atomic(recall::artifacts_dir(f.workspace.path()) / "release-guide.md", body));
  auto index = build_recall_index(f.workspace.path(), false, real);
  // At least one passage before the heading and one under it; the exact number is left to the
  // splitting.
  ASSERT_GE(index.entries.size(), 2U);
  // The key names the artifact and not the passage, so all passages share it. The artifact without
  // a body adds no entry.
  for (const auto& e : index.entries) EXPECT_EQ(e.key, artifact_key("art_guide"));
  EXPECT_EQ(index.entries.back().heading, "Signing");
  // No kind was set on the record, so this is the default.
  EXPECT_EQ(index.entries.back().kind_name, "guide");

  RecallService service(real, embed::RemoteEmbeddingDeps{});
  auto scores = score_recall_query(*service.index_for(f.workspace.path()), "signing keys", service.runtime());
  ASSERT_TRUE(scores);
  // The scores have to be ranked against the index they were computed from. Nothing in the folder
  // changes between the two calls, so the cache returns the same one.
  auto hits = rank_recall_hits(*service.index_for(f.workspace.path()), *scores, "signing keys", true, 5);
  ASSERT_EQ(hits.size(), 1U);  // the best passage only
  EXPECT_EQ(hits[0].heading, "Signing");

  const auto before = recall_fingerprint(f.workspace.path(), real);
  // Only the body file changes, while the artifact store stays as it was. The fingerprint
  // therefore has to cover the bodies as well.
  ASSERT_TRUE(fs::write_file_atomic(recall::artifacts_dir(f.workspace.path()) / "release-guide.md", body + "More.\n"));
  EXPECT_NE(recall_fingerprint(f.workspace.path(), real), before);
}

}  // namespace
}  // namespace vessarin::brain::index
