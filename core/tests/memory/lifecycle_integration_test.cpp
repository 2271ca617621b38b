// Promotion into the global brain between two real brain folders: the
// publication rules, the portable copy, links to an existing global record,
// the inactive twin that needs review and the interrupted promotion.
#include "memory/lifecycle.hpp"

#include <gtest/gtest.h>

#include "brain/base/maintenance_services.hpp"
#include "memory/edits.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "util/time.hpp"

namespace vessarin::memory {
namespace lifecycle_integration_test {

// Each test builds its own pair of folders, so no store carries over from one test to the next.
// env holds the address of clock, so the two have to stay together in one Brains object for as
// long as env is in use.
struct Brains {
  testing::TempDir workspace{"vessarin-promote-ws", testing::TempDir::memory_base()};
  testing::TempDir global{"vessarin-promote-global", testing::TempDir::memory_base()};
  ManualClock clock{1'800'000'000'000};
  MemoryOpsEnv env;
  Brains() { env.clock = &clock; }
  const std::filesystem::path& ws() const { return workspace.path(); }
  const std::filesystem::path& g() const { return global.path(); }
  // The load result is dereferenced unchecked, so call this only once the project store has been
  // saved and can be read.
  std::vector<MemoryRecord> project() const { return *load_memory_store(ws()); }
  std::vector<MemoryRecord> globals() const {
    // A failed load turns into an empty list, so a global store that was not written shows up as a
    // wrong size in the test's own check.
    auto r = load_memory_store(g());
    return r ? *r : std::vector<MemoryRecord>{};
  }
  // Comparing the raw text also catches a rewrite that would load back as equal records, which a
  // comparison of records would miss.
  std::string store_text(const std::filesystem::path& root) const { return testing::read_text(memory_store_path(root)); }
};

// The summary is derived from the text as given, so an absolute path in the text ends up in the
// summary too. The recall count of 4 and the 2021 dates let a test tell a field that was carried
// over from one that was set afresh.
MemoryRecord rec(std::string id, std::string text) {
  MemoryRecord r;
  r.id = std::move(id);
  r.kind = MemoryKind::Lesson;
  r.text = std::move(text);
  r.summary = derive_summary(r.text);
  r.recall_count = 4;
  r.created_at = "2021-01-01T00:00:00.000Z";
  r.updated_at = "2021-01-02T00:00:00.000Z";
  r.provenance = MemoryProvenance{"agent", "capture", {}};
  return r;
}

TEST(PromoteToGlobal, APortableActiveCopyAndTheProjectCopyRetired) {
  Brains b;
  // The path lies under the workspace root, and only that prefix may go: the root followed by
  // conf/app.toml becomes conf/app.toml, in the text and in related_files. The full stop right
  // after the file name has to survive, since it ends the first sentence and so the expected
  // summary.
  MemoryRecord r = rec("mem_p", "Config lives in " + (b.ws() / "conf" / "app.toml").string() + ". Edit it there.");
  r.related_files = {(b.ws() / "conf/app.toml").string()};
  r.tags = {"config"};
  // Internal does not stop a promotion; the refusal test below uses Sensitive for that.
  r.sensitivity = MemorySensitivity::Internal;
  // The record is still Active although it carries an invalidation date. The global copy has to
  // drop the date, while the project record keeps it.
  r.invalidated_at = "2022-01-01T00:00:00.000Z";
  ASSERT_TRUE(save_memory_store(b.ws(), {r}, b.clock));
  auto out = promote_memory_to_global(b.ws(), b.g(), "mem_p", b.env);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->kind, PromoteOutcome::Kind::Promoted);
  const auto globals = b.globals();
  ASSERT_EQ(globals.size(), 1u);
  const MemoryRecord& copy = globals[0];
  // The returned record must equal the one loaded from disk, so a caller can use it without
  // reading the store again.
  EXPECT_EQ(copy, out->record);
  EXPECT_EQ(copy.id, "mem_p");
  EXPECT_EQ(copy.text, "Config lives in conf/app.toml. Edit it there.");
  EXPECT_EQ(copy.summary, "Config lives in conf/app.toml.");
  EXPECT_EQ(copy.related_files, (std::vector<std::string>{"conf/app.toml"}));
  EXPECT_EQ(copy.scope, Json("global"));
  // The first provenance field is kept, and the second changes from capture to migrate:project to
  // tell how the record got here.
  EXPECT_EQ(copy.provenance, (MemoryProvenance{"agent", "migrate:project", {}}));
  EXPECT_EQ(copy.status, MemoryStatus::Active);
  EXPECT_FALSE(copy.invalidated_at);
  EXPECT_EQ(copy.recall_count, 4u);
  EXPECT_EQ(copy.created_at, r.created_at);
  EXPECT_EQ(copy.tags, r.tags);
  const MemoryRecord project = b.project()[0];
  EXPECT_EQ(project.status, MemoryStatus::Superseded);
  EXPECT_EQ(project.updated_at, timefmt::rfc3339_ms(b.clock.now_ms()));
  EXPECT_EQ(project.invalidated_at, "2022-01-01T00:00:00.000Z");  // an earlier invalidation stays
}

// A memory graph that only notes which brains it was asked to refresh.
class NotedPasses final : public brain::MemoryGraph {
 public:
  // Filled in call order, so a test can check the sequence of passes as well as their number.
  std::vector<std::filesystem::path> roots;
  std::vector<brain::Edge> load_edges(const std::filesystem::path&) override { return {}; }
  Status save_edges(const std::filesystem::path&, const std::vector<brain::Edge>&) override { return {}; }
  void reinforce_edge(std::vector<brain::Edge>&, const std::string&, const std::string&, brain::EdgeRelation, float,
                      const std::string&) override {}
  std::uint64_t consolidate_memories_quietly(const std::filesystem::path& root) override {
    roots.push_back(root);
    return 0;
  }
};

TEST(PromoteToGlobal, BothBrainsGetTheirConsolidationPass) {
  Brains b;
  // The test keeps its own shared pointer next to the one in maintenance, so it can still read
  // roots after the promotion.
  auto graph = std::make_shared<NotedPasses>();
  brain::MaintenanceServices maintenance;
  maintenance.graph = graph;
  b.env.maintenance = &maintenance;
  ASSERT_TRUE(save_memory_store(b.ws(), {rec("mem_p", "Builds use ninja.")}, b.clock));
  ASSERT_TRUE(promote_memory_to_global(b.ws(), b.g(), "mem_p", b.env));
  // Comparing the whole list fixes order and count together: the global brain first, then the
  // workspace, one pass each.
  EXPECT_EQ(graph->roots, (std::vector<std::filesystem::path>{b.g(), b.ws()}));
}

TEST(PromoteToGlobal, RefusalsChangeNeitherStore) {
  Brains b;
  // This record breaks two rules at once. The expected message names only privacy, which pins the
  // private check before the sensitivity check.
  MemoryRecord both = rec("mem_both", "private and sensitive");
  both.is_private = true;
  both.sensitivity = MemorySensitivity::Sensitive;
  MemoryRecord sensitive = rec("mem_sens", "sensitive only");
  sensitive.sensitivity = MemorySensitivity::Sensitive;
  MemoryRecord archived = rec("mem_arch", "archived one");
  archived.status = MemoryStatus::Archived;
  ASSERT_TRUE(save_memory_store(b.ws(), {both, sensitive, archived}, b.clock));
  // The global store gets a record beforehand so that there is a file whose text can be compared
  // after the refusals.
  ASSERT_TRUE(save_memory_store(b.g(), {rec("mem_g", "global one")}, b.clock));
  const std::string ws_before = b.store_text(b.ws());
  const std::string g_before = b.store_text(b.g());
  // MEM_BOTH differs from a stored id only in case and is reported as unknown, so ids are matched
  // exactly.
  const struct {
    const char* id;
    const char* text;
  } cases[] = {
      {"mem_both", "Cannot promote mem_both: private records stay local."},
      {"mem_sens", "Cannot promote mem_sens: sensitive records cannot be published; git history is not a delete."},
      {"mem_arch", "Cannot promote mem_arch: inactive project memory."},
      {"mem_none", "No project memory with id mem_none."},
      {"MEM_BOTH", "No project memory with id MEM_BOTH."},
  };
  for (const auto& c : cases) {
    auto out = promote_memory_to_global(b.ws(), b.g(), c.id, b.env);
    ASSERT_FALSE(out) << c.id;
    EXPECT_EQ(out.error().message, c.text);
  }
  EXPECT_EQ(b.store_text(b.ws()), ws_before);
  EXPECT_EQ(b.store_text(b.g()), g_before);
}

TEST(PromoteToGlobal, AnArchivedGlobalRecordWithTheSameIdIsLinked) {
  Brains b;
  ASSERT_TRUE(save_memory_store(b.ws(), {rec("mem_p", "whatever")}, b.clock));
  // The wording differs from the project record, so the id alone makes the link. Being archived
  // does not matter here, whereas an inactive record with the same text under another id is
  // refused in the next test.
  MemoryRecord incumbent = rec("mem_p", "older wording");
  incumbent.status = MemoryStatus::Archived;
  ASSERT_TRUE(save_memory_store(b.g(), {incumbent}, b.clock));
  auto out = promote_memory_to_global(b.ws(), b.g(), "mem_p", b.env);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->kind, PromoteOutcome::Kind::Linked);
  EXPECT_EQ(out->record, incumbent);
  // Linking leaves the incumbent as it was, still archived and with its older wording; only the
  // project record changes.
  EXPECT_EQ(b.globals(), std::vector<MemoryRecord>{incumbent});
  EXPECT_EQ(b.project()[0].status, MemoryStatus::Superseded);
}

TEST(PromoteToGlobal, TextTwinsUnderOtherIds) {
  Brains b;
  ASSERT_TRUE(save_memory_store(b.ws(), {rec("mem_p", "Prefer small commits.")}, b.clock));
  // The extra spaces and the newline show that texts are trimmed before they are compared.
  MemoryRecord retired = rec("mem_old", "  Prefer small commits.\n");
  retired.status = MemoryStatus::Superseded;
  ASSERT_TRUE(save_memory_store(b.g(), {retired}, b.clock));
  const std::string g_before = b.store_text(b.g());
  auto refused = promote_memory_to_global(b.ws(), b.g(), "mem_p", b.env);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Global has an inactive copy of mem_p's text; explicit review is required.");
  EXPECT_EQ(b.store_text(b.g()), g_before);
  // The refusal has to come before the project record is retired, or the memory would be active in
  // neither brain.
  EXPECT_EQ(b.project()[0].status, MemoryStatus::Active);

  // A second pair of brains, so the retired twin from the first half cannot block this promotion.
  // The twin here is active, and the project record is linked to it despite the different id.
  Brains c;
  ASSERT_TRUE(save_memory_store(c.ws(), {rec("mem_p", "Prefer small commits.")}, c.clock));
  ASSERT_TRUE(save_memory_store(c.g(), {rec("mem_live", "Prefer small commits. ")}, c.clock));
  auto linked = promote_memory_to_global(c.ws(), c.g(), "mem_p", c.env);
  ASSERT_TRUE(linked) << linked.error().message;
  EXPECT_EQ(linked->kind, PromoteOutcome::Kind::Linked);
  EXPECT_EQ(linked->record.id, "mem_live");
  EXPECT_EQ(c.globals().size(), 1u);
  EXPECT_EQ(c.project()[0].status, MemoryStatus::Superseded);
}

TEST(PromoteToGlobal, AnInterruptedPromotionRunAgainLinksToTheFirstCopy) {
  Brains b;
  ASSERT_TRUE(save_memory_store(b.ws(), {rec("mem_p", "Run the migrations first.")}, b.clock));
  auto first = promote_memory_to_global(b.ws(), b.g(), "mem_p", b.env);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->kind, PromoteOutcome::Kind::Promoted);
  // The run was cut off before the project record was retired.
  ASSERT_TRUE(restore_memory(b.ws(), "mem_p", b.env));
  // The project record is active again while the global copy is still there, which is the state a
  // cut-off run leaves behind.
  ASSERT_EQ(b.project()[0].status, MemoryStatus::Active);
  auto again = promote_memory_to_global(b.ws(), b.g(), "mem_p", b.env);
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(again->kind, PromoteOutcome::Kind::Linked);
  // The second run hands back the first copy unchanged and adds no other, so repeating a promotion
  // does not pile up records.
  EXPECT_EQ(again->record, first->record);
  EXPECT_EQ(b.globals().size(), 1u);
  EXPECT_EQ(b.project()[0].status, MemoryStatus::Superseded);
}

TEST(PromoteToGlobal, AGlobalStoreThatCannotBeReadStopsBeforeAnyChange) {
  Brains b;
  ASSERT_TRUE(save_memory_store(b.ws(), {rec("mem_p", "x")}, b.clock));
  // A global store that does not exist yet is fine, as the first test shows, but one that cannot
  // be parsed must not pass for empty: saving over it would destroy what it holds.
  testing::write_text(memory_store_path(b.g()), "{broken");
  const std::string ws_before = b.store_text(b.ws());
  EXPECT_FALSE(promote_memory_to_global(b.ws(), b.g(), "mem_p", b.env));
  EXPECT_EQ(b.store_text(b.ws()), ws_before);
  EXPECT_EQ(b.store_text(b.g()), "{broken");
}

TEST(MakeMemoryPortable, TextSummaryAndFiles) {
  testing::TempDir ws;
  MemoryRecord r = rec("mem_x", "no paths here");
  // The summary is set apart from the text, so the expected value shows that its own paths are
  // shortened and that it is not derived again from the text.
  r.summary = "See " + (ws.path() / "a.txt").string();
  r.related_files = {(ws.path() / "b" / "c.txt").string(), "rel.txt"};
  // Pages are left alone: the same kind of absolute path that is cut in related_files stays whole
  // here.
  r.related_pages = {(ws.path() / "page").string()};
  make_memory_portable(r, ws.path());
  EXPECT_EQ(r.text, "no paths here");
  EXPECT_EQ(r.summary, "See a.txt");
  EXPECT_EQ(r.related_files, (std::vector<std::string>{"b/c.txt", "rel.txt"}));
  EXPECT_EQ(r.related_pages, (std::vector<std::string>{(ws.path() / "page").string()}));
}

TEST(TextTwins, TrimmedCaseSensitiveComparison) {
  MemoryRecord active = rec("a", " Same words ");
  MemoryRecord archived = rec("b", "Same words");
  archived.status = MemoryStatus::Archived;
  // The active match comes first in the list, yet the answer is true, so the search has to go on
  // past it to the archived one.
  EXPECT_TRUE(has_inactive_text_twin({active, archived}, "Same words\n"));
  EXPECT_FALSE(has_inactive_text_twin({active, archived}, "same words"));
  EXPECT_FALSE(has_inactive_text_twin({active}, "Same words"));
  ASSERT_NE(find_text_twin({archived, active}, "Same words"), nullptr);
  // Both records match after trimming and the first in the list is returned, whatever its status.
  // The braced list lives only until the end of the expression, so the returned pointer is used
  // within it.
  EXPECT_EQ(find_text_twin({archived, active}, "Same words")->id, "b");
  EXPECT_EQ(find_text_twin({active}, "Other"), nullptr);
}

}  // namespace lifecycle_integration_test
}  // namespace vessarin::memory
