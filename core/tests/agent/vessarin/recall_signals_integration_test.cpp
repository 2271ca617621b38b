// The recall and use recorders over real brain folders (stamps, artifact use
// counts) and through their seams (edges, the activity feed, the mission
// board); the flag words, the recall lines and the query recall.
#include <gtest/gtest.h>

#include <fstream>
#include <limits>

#include "agent/vessarin/recall_signals.hpp"
#include "brain/index/recall_service.hpp"
#include "memory/store.hpp"
#include "recall/artifacts.hpp"
#include "support/fake_brain_services.hpp"
#include "support/fake_mission_board.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace vessarin::agent::vessarin {
namespace {

using memory::MemoryOrigin;
using memory::MemoryRecord;

// Fields not set here keep their MemoryRecord defaults. The tests build on that: a fresh record
// counts 0 recalls and has an empty last_recalled_at. The fixed dates lie a month before the
// fixture's clock, so a stamp written during a test can't be confused with the starting value.
MemoryRecord signal_record(const std::string& id, const std::string& text,
                           memory::MemoryStatus status = memory::MemoryStatus::Active) {
  MemoryRecord r;
  r.id = id;
  r.text = text;
  r.status = status;
  r.created_at = r.updated_at = r.valid_from = "2026-05-01T00:00:00.000Z";
  return r;
}

// Members are built in declaration order and some need earlier ones: maintenance_services comes
// from maintenance, and feed keeps a pointer to clock. Keep clock and maintenance above their
// users when adding or moving members.
struct SignalFixture {
  testing::TempDir workspace{"signals-ws", testing::TempDir::memory_base()};
  testing::TempDir global{"signals-global", testing::TempDir::memory_base()};
  ManualClock clock{*timefmt::parse_rfc3339("2026-06-01T12:00:00Z")};
  testing::FakeMaintenance maintenance;
  // Kept as a member because services() hands out its address; a temporary would be gone before
  // the recorder used it.
  brain::MaintenanceServices maintenance_services = maintenance.services();
  relaunch::testing::FakeBoard board;
  BrainActivityFeed feed{&clock};

  // Each call returns a fresh struct whose pointers lead into this fixture, so it must not outlive
  // the fixture. A test can clear one pointer in its copy and leave the fixture as it was.
  RecallSignalServices services() {
    RecallSignalServices s;
    s.clock = &clock;
    s.maintenance = &maintenance_services;
    s.global_brain = global.path();
    s.board = &board;
    s.feed = &feed;
    return s;
  }
  // ASSERT_TRUE needs a function returning void. On failure it leaves only this helper, and the
  // calling test runs on with its failure recorded.
  void save(const stdfs::path& root, const std::vector<MemoryRecord>& records) {
    ASSERT_TRUE(memory::save_memory_store(root, records, clock));
  }
  // Returns a reference into the caller's vector, so that vector must stay alive while the result
  // is used. An unknown id throws, which gtest reports as a failed test.
  const MemoryRecord& find(const std::vector<MemoryRecord>& records, const std::string& id) {
    for (const auto& r : records) {
      if (r.id == id) return r;
    }
    throw std::runtime_error("no record " + id);
  }
};

TEST(RecallStamps, ActiveRecordsAreStampedAndArchivedOnesKeepTheirCount) {
  SignalFixture f;
  auto archived = signal_record("mem_old", "archived", memory::MemoryStatus::Archived);
  archived.recall_count = 4;
  auto active = signal_record("mem_new", "active");
  // One more on the largest 32-bit value would wrap to 0, so this record shows that the count
  // saturates.
  active.recall_count = std::numeric_limits<std::uint32_t>::max();
  f.save(f.workspace.path(), {archived, active, signal_record("mem_other", "not recalled")});

  // Both the archived and the active id are passed in, so the difference checked below comes from
  // the record's status and not from the list of ids.
  stamp_recall(f.workspace.path(), {"mem_old", "mem_new"}, f.clock);
  auto records = *memory::load_memory_store(f.workspace.path());
  EXPECT_EQ(f.find(records, "mem_old").recall_count, 4U);
  EXPECT_EQ(f.find(records, "mem_old").last_recalled_at, "");
  // Held at its maximum, stamped all the same.
  EXPECT_EQ(f.find(records, "mem_new").recall_count, std::numeric_limits<std::uint32_t>::max());
  EXPECT_EQ(f.find(records, "mem_new").last_recalled_at, "2026-06-01T12:00:00.000Z");
  EXPECT_EQ(f.find(records, "mem_other").recall_count, 0U);
}

TEST(RecallStamps, GlobalHitsAreStampedInTheGlobalStoreAndTeamHitsNowhere) {
  SignalFixture f;
  // mem_g is in both stores on purpose. If stamping went by id alone, the project copy would be
  // counted too; the expected 0 there and 1 in the global store show that the hit's origin picks
  // the store.
  f.save(f.workspace.path(), {signal_record("mem_a", "project copy"), signal_record("mem_g", "same id in project")});
  f.save(f.global.path(), {signal_record("mem_g", "global memory")});
  stamp_recalled_memories(f.services(), f.workspace.path(),
                          {{"mem_a", MemoryOrigin::Project, {}},
                           {"mem_g", MemoryOrigin::Global, {}},
                           {"mem_t", MemoryOrigin::Team, {}}});
  auto project = *memory::load_memory_store(f.workspace.path());
  auto global = *memory::load_memory_store(f.global.path());
  EXPECT_EQ(f.find(project, "mem_a").recall_count, 1U);
  EXPECT_EQ(f.find(project, "mem_g").recall_count, 0U);
  EXPECT_EQ(f.find(global, "mem_g").recall_count, 1U);
}

TEST(RecallStamps, NothingToStampLeavesTheStoreAndAnUnreadableStoreAlone) {
  SignalFixture f;
  // With no ids, the store file must not even be created, so an empty recall leaves a new
  // workspace untouched.
  stamp_recall(f.workspace.path(), {}, f.clock);
  EXPECT_FALSE(stdfs::exists(memory::memory_store_path(f.workspace.path())));
  // Nothing has been saved yet, and ofstream doesn't create missing folders.
  stdfs::create_directories(memory::memory_store_path(f.workspace.path()).parent_path());
  {
    // The inner block closes the stream, so the text is on disk before stamp_recall reads the
    // file.
    std::ofstream out(memory::memory_store_path(f.workspace.path()));
    out << "{not json";
  }
  stamp_recall(f.workspace.path(), {"mem_a"}, f.clock);  // swallowed
  std::ifstream in(memory::memory_store_path(f.workspace.path()));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The exact text must survive. Treating a failed parse as an empty store and saving it would
  // wipe the user's memories.
  EXPECT_EQ(text, "{not json");
}

TEST(RecallEdges, ThreeMemoriesRecalledTogetherStrengthenThreeEdgesEarlierToLater) {
  SignalFixture f;
  // Each id is paired with the ones after it, so three ids give 3 * 2 / 2 = 3 edges, and no pair
  // appears again in the opposite direction.
  reinforce_recall_edges(f.services(), f.workspace.path(), {"m1", "m2", "m3"}, {});
  auto& st = f.maintenance.state();
  ASSERT_EQ(st.edges.size(), 3U);
  const std::vector<std::pair<std::string, std::string>> want = {{"m1", "m2"}, {"m1", "m3"}, {"m2", "m3"}};
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(st.edges[i].from, want[i].first);
    EXPECT_EQ(st.edges[i].to, want[i].second);
    EXPECT_EQ(st.edges[i].relation, brain::EdgeRelation::RelatedTo);
    EXPECT_FLOAT_EQ(st.edges[i].weight, 0.1F);
    EXPECT_EQ(st.edges[i].reinforced_at, "2026-06-01T12:00:00.000Z");
  }
  // All three edges go out in one save, not one save per edge.
  EXPECT_EQ(st.saves, 1U);
  // Again: the same three grow.
  reinforce_recall_edges(f.services(), f.workspace.path(), {"m1", "m2", "m3"}, {});
  // An existing edge is found and strengthened, not added again: 0.1 + 0.1 = 0.2, and the count
  // stays at three.
  ASSERT_EQ(st.edges.size(), 3U);
  EXPECT_FLOAT_EQ(st.edges[0].weight, 0.2F);
}

TEST(RecallEdges, OneMemoryAloneReadsNothingAndTakesNoLock) {
  SignalFixture f;
  // The related ids are chosen to come to nothing: " m1 " trims to the memory itself and the other
  // is empty. With no pair left, the call must return before it loads the graph or creates the
  // lock file.
  reinforce_recall_edges(f.services(), f.workspace.path(), {"m1"}, {{"m1", MemoryOrigin::Project, {" m1 ", ""}}});
  EXPECT_EQ(f.maintenance.state().loads, 0U);
  EXPECT_EQ(f.maintenance.state().saves, 0U);
  EXPECT_FALSE(stdfs::exists(f.workspace.path() / ".vessarin" / "brain.write.lock"));
}

TEST(RecallEdges, ARelatedMemoryPointsAtTheMemoryThatNamesIt) {
  SignalFixture f;
  // Of the three related ids only " m9 " survives, trimmed to m9; m1 would link to itself and the
  // empty one names nothing. The edge runs from the related memory to the recalled one, with 0.15
  // where a pair recalled together gets 0.1.
  reinforce_recall_edges(f.services(), f.workspace.path(), {"m1"},
                         {{"m1", MemoryOrigin::Project, {" m9 ", "m1", ""}}});
  auto& st = f.maintenance.state();
  ASSERT_EQ(st.edges.size(), 1U);
  EXPECT_EQ(st.edges[0].from, "m9");
  EXPECT_EQ(st.edges[0].to, "m1");
  EXPECT_FLOAT_EQ(st.edges[0].weight, 0.15F);
}

TEST(RecallEdges, WithoutAMemoryGraphNothingHappens) {
  SignalFixture f;
  RecallSignalServices s = f.services();
  // Two ids would normally make an edge, so only the null pointer stops the work here. The
  // fixture's own fake stays in place to show that it was never loaded.
  s.maintenance = nullptr;
  reinforce_recall_edges(s, f.workspace.path(), {"m1", "m2"}, {});
  EXPECT_EQ(f.maintenance.state().loads, 0U);
}

recall::Artifact signal_artifact(const std::string& id, std::uint32_t usage) {
  recall::Artifact a;
  a.id = id;
  a.title = "Title " + id;
  a.slug = id;
  a.usage_count = usage;
  a.created_at = a.updated_at = "2026-05-01T00:00:00.000Z";
  return a;
}

TEST(ArtifactUse, ListedArtifactsCountOneMoreHeldAtTheMaximum) {
  SignalFixture f;
  ASSERT_TRUE(recall::save_artifacts(
      f.workspace.path(),
      {signal_artifact("art_a", 2), signal_artifact("art_b", 0),
       signal_artifact("art_max", std::numeric_limits<std::uint32_t>::max())},
      f.clock));
  // art_missing is not in the store and must not be added, so the size stays 3. art_b is stored
  // but not listed, and keeps its 0.
  bump_artifact_usage(f.workspace.path(), {"art_a", "art_max", "art_missing"}, f.clock);
  auto after = recall::load_artifacts(f.workspace.path());
  ASSERT_EQ(after.size(), 3U);
  EXPECT_EQ(after[0].usage_count, 3U);
  EXPECT_EQ(after[1].usage_count, 0U);
  EXPECT_EQ(after[2].usage_count, std::numeric_limits<std::uint32_t>::max());
}

TEST(ArtifactUse, NoStoreAndNoIdsWriteNothing) {
  SignalFixture f;
  // An id is given but no store exists; counting a use must not create one.
  bump_artifact_usage(f.workspace.path(), {"art_a"}, f.clock);
  bump_artifact_usage(f.workspace.path(), {}, f.clock);
  EXPECT_FALSE(stdfs::exists(recall::artifacts_json_path(f.workspace.path())));
}

TEST(MemoryFlagWords, FollowUncertaintyConflictsAndSensitivity) {
  struct Case {
    std::optional<memory::MemoryUncertainty> uncertainty;
    bool conflicts;
    bool sensitive;
    std::vector<std::string> words;
  };
  // The expected words also fix their order. A contested record with conflicts shows only
  // "contested", while an uncertain one with conflicts shows both "uncertain" and "conflict".
  const std::vector<Case> cases = {
      {std::nullopt, false, false, {}},
      {memory::MemoryUncertainty::Uncertain, false, true, {"uncertain", "sensitive"}},
      {memory::MemoryUncertainty::Contested, true, false, {"contested"}},
      {memory::MemoryUncertainty::Uncertain, true, true, {"uncertain", "conflict", "sensitive"}},
      {std::nullopt, true, false, {"conflict"}},
  };
  for (const Case& c : cases) {
    MemoryRecord r = signal_record("m", "t");
    r.uncertainty = c.uncertainty;
    if (c.conflicts) r.conflicts_with = {"mem_x"};
    if (c.sensitive) r.sensitivity = memory::MemorySensitivity::Sensitive;
    EXPECT_EQ(memory_flag_words(r), c.words);
  }
  MemoryRecord internal = signal_record("m", "t");
  internal.sensitivity = memory::MemorySensitivity::Internal;
  EXPECT_TRUE(memory_flag_words(internal).empty());
}

TEST(RecallLines, ShowTagsAndUseOnlyWhenThereIsSomethingToShow) {
  // The RecallHit is left empty, so the rendered lines can draw only on the record.
  auto hit = [](MemoryRecord r) { return brief::HydratedHit{brain::index::RecallHit{}, std::move(r)}; };
  MemoryRecord once = signal_record("m1", "Rotate keys");
  once.recall_count = 1;
  MemoryRecord twice = signal_record("m2", "Pin the toolchain");
  twice.kind = memory::MemoryKind::OpenQuestion;
  twice.recall_count = 2;
  twice.tags = {"build", "ci"};
  MemoryRecord helped = signal_record("m3", "Helped");
  helped.kind = memory::MemoryKind::Warning;
  helped.outcome_count = 1;
  // The use part appears from two recalls or one help: one recall alone shows nothing, while a
  // single help shows even beside 0 recalls.
  EXPECT_EQ(render_recall_lines({hit(once), hit(twice), hit(helped)}),
            (std::vector<std::string>{"- [lesson] Rotate keys",
                                      "- [open-question] Pin the toolchain  (tags: build, ci)  (recalled 2x, helped 0x)",
                                      "- [warning] Helped  (recalled 0x, helped 1x)"}));
}

TEST(BrainActivity, AnIdSeenInTwoBrainsIsOneMixedNodeAndTakesNoLinks) {
  SignalFixture f;
  // Five hits become three nodes: " m1 " is trimmed, the blank id is dropped and the two m3 hits
  // merge. Of m1's four links only m2 remains, since m1 itself is no link target either.
  record_brain_activity(&f.feed, f.workspace.path(), ActivityKind::Recall,
                        {{" m1 ", MemoryOrigin::Project, {"m2", "m3", "m1", "m4"}},
                         {"m2", MemoryOrigin::Project, {"m1"}},
                         {"m3", MemoryOrigin::Project, {}},
                         {"m3", MemoryOrigin::Global, {}},
                         {"  ", MemoryOrigin::Project, {"m1"}}},
                        "sess", std::string("qst_1"));
  auto snap = f.feed.snapshot(f.workspace.path());
  ASSERT_TRUE(snap);
  ASSERT_EQ(snap->event_queue.size(), 1U);
  const BrainActivityEvent& e = snap->event_queue.front();
  EXPECT_EQ(e.event_kind, ActivityKind::Recall);
  EXPECT_EQ(e.claimed_mission, std::optional<std::string>("qst_1"));
  EXPECT_EQ(e.source_session, "sess");
  ASSERT_EQ(e.touched.size(), 3U);
  EXPECT_EQ(e.touched[0].memory_id, "m1");
  EXPECT_EQ(e.touched[2].memory_id, "m3");
  EXPECT_EQ(e.touched[2].origin, kOriginMixed);
  // m1 -> m2 and m2 -> m1; m3 is mixed and m4 is no node of this event.
  ASSERT_EQ(e.touched_pairs.size(), 2U);
  EXPECT_EQ(e.touched_pairs[0].first.memory_id, "m1");
  EXPECT_EQ(e.touched_pairs[0].second.memory_id, "m2");
  EXPECT_EQ(e.touched_pairs[1].first.memory_id, "m2");
}

TEST(BrainActivity, MemoryUseCarriesTheSessionsClaimedMission) {
  SignalFixture f;
  f.board.claimed = "qst_claimed";
  // Without hits no event is recorded, so the feed has no snapshot for this workspace yet.
  note_memory_use_activity(f.services(), f.workspace.path(), {}, "sess");
  EXPECT_FALSE(f.feed.snapshot(f.workspace.path()));
  note_memory_use_activity(f.services(), f.workspace.path(), {{"m1", MemoryOrigin::Team, {}}}, "sess");
  auto snap = f.feed.snapshot(f.workspace.path());
  ASSERT_TRUE(snap);
  ASSERT_EQ(snap->event_queue.size(), 1U);
  EXPECT_EQ(snap->event_queue[0].claimed_mission, std::optional<std::string>("qst_claimed"));
  EXPECT_EQ(snap->event_queue[0].touched[0].origin, kOriginTeam);
}

TEST(BrainActivity, PromptPlacementsAreKindOne) {
  SignalFixture f;
  // The session comes before the hits here, the reverse of note_memory_use_activity.
  record_prompt_activity(f.services(), f.workspace.path(), "sess", {{"m1", MemoryOrigin::Project, {}}});
  auto snap = f.feed.snapshot(f.workspace.path());
  ASSERT_TRUE(snap);
  EXPECT_EQ(snap->event_queue[0].event_kind, ActivityKind::PromptPlacement);
}

TEST(QueryRecall, RanksHydratesAndKeepsTheLimit) {
  SignalFixture f;
  testing::TempDir config{"signals-config"};
  // The sources are set up before any record is saved, so the records have to be read later than
  // this call.
  auto sources = brain::index::default_recall_sources(config.path(), f.global.path(), {}, &f.clock);
  f.save(f.workspace.path(), {signal_record("mem_a", "rotate the signing keys before release"),
                              signal_record("mem_b", "signing keys live in the vault"),
                              signal_record("mem_c", "unrelated cooking notes")});
  f.save(f.global.path(), {signal_record("mem_g", "signing keys expire yearly")});
  brain::index::RecallService service(sources, brain::embed::RemoteEmbeddingDeps{});
  // Three records mention signing keys, two in the project and one global, so the limit of 2
  // really cuts. Which two win is left open; only mem_c is ruled out.
  auto hits = recall_memories_for_query(service, f.workspace.path(), "signing keys", 2);
  ASSERT_EQ(hits.size(), 2U);
  for (const auto& h : hits) {
    EXPECT_EQ(h.hit.id, h.record.id);
    EXPECT_NE(h.record.id, "mem_c");
  }
  // A query made up only of common words finds nothing, even with room for five hits.
  EXPECT_TRUE(recall_memories_for_query(service, f.workspace.path(), "the and with", 5).empty());
  // The word matches three records, so the empty result comes from the limit of 0.
  EXPECT_TRUE(recall_memories_for_query(service, f.workspace.path(), "signing", 0).empty());
}

}  // namespace
}  // namespace vessarin::agent::vessarin
