// The per-memory measures: tiers with their ages, token costs, labels, score
// and aged rows, link counts and the order of the usefulness rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brain/consolidate/usefulness.hpp"
#include "util/time.hpp"

namespace vessarin::brain::consolidate {
namespace usefulness_test {

using memory::MemoryKind;
using memory::MemoryLifecycleClass;
using memory::MemoryRecord;
using memory::MemoryStatus;

// The one instant that ages are measured from. Each test here that needs a time uses it for its
// clock, so results do not depend on when the tests run.
constexpr std::int64_t kNow = 1'800'000'000'000;
constexpr std::int64_t kDayMs = 86'400'000;

// The extra milliseconds push a time past a whole-day boundary: days_ago(20, 1000) is 20 days and
// one second back, and must still count as 20 days.
std::string days_ago(std::int64_t days, std::int64_t extra_ms = 0) {
  return timefmt::rfc3339_ms(kNow - days * kDayMs - extra_ms);
}

// Builds a record updated just now, so its age is 0 unless a test changes it. Summary and text are
// equal, which matters for token costs: both are counted, so a 4-byte text contributes 8 bytes.
MemoryRecord mem(std::string id, std::string text = "a lesson") {
  MemoryRecord r;
  r.id = std::move(id);
  r.text = std::move(text);
  // Copies from the record and not from the parameter, which was moved from on the line before.
  r.summary = r.text;
  r.updated_at = timefmt::rfc3339_ms(kNow);
  return r;
}

TEST(MemoryTier, StatusKindTagsAndAge) {
  const ManualClock clock(kNow);
  struct Case {
    std::string what;
    MemoryRecord record;
    MemoryLifecycleClass tier;
  };
  // Each case starts from a fresh record and changes only the fields it is about, so an unexpected
  // tier points at those fields.
  auto with = [](auto change) {
    MemoryRecord r = mem("mem_1");
    change(r);
    return r;
  };
  // The dormant limit is inclusive: 119 days is still durable, 120 is dormant. A single recall
  // keeps even a 400-day-old memory durable, and a time that does not parse gives no age to go
  // dormant by. Status and kind can outrank age: a decided memory is dormant though updated just
  // now, and an open question stays working after 900 days.
  const std::vector<Case> cases = {
      {"updated 119 days ago", with([](MemoryRecord& r) { r.updated_at = days_ago(119); }), MemoryLifecycleClass::Durable},
      {"updated 120 days ago", with([](MemoryRecord& r) { r.updated_at = days_ago(120); }), MemoryLifecycleClass::Dormant},
      {"recalled once, 400 days old", with([](MemoryRecord& r) {
         r.updated_at = days_ago(400);
         r.recall_count = 1;
       }),
       MemoryLifecycleClass::Durable},
      {"unparsable updatedAt", with([](MemoryRecord& r) { r.updated_at = "last spring"; }), MemoryLifecycleClass::Durable},
      {"decided", with([](MemoryRecord& r) { r.status = MemoryStatus::Decided; }), MemoryLifecycleClass::Dormant},
      {"old open question", with([](MemoryRecord& r) {
         r.kind = MemoryKind::OpenQuestion;
         r.updated_at = days_ago(900);
       }),
       MemoryLifecycleClass::Working},
      {"fact tagged history", with([](MemoryRecord& r) {
         r.kind = MemoryKind::Fact;
         r.tags = {"history"};
       }),
       MemoryLifecycleClass::Episode},
      {"event", with([](MemoryRecord& r) { r.kind = MemoryKind::Event; }), MemoryLifecycleClass::Episode},
      {"archived", with([](MemoryRecord& r) { r.status = MemoryStatus::Archived; }), MemoryLifecycleClass::Archived},
      {"superseded", with([](MemoryRecord& r) { r.status = MemoryStatus::Superseded; }),
       MemoryLifecycleClass::Superseded},
  };
  for (const Case& c : cases) {
    // The empty map means no links, and the tiers expected here do not need any.
    EXPECT_EQ(memory_score_row(c.record, {}, kNow, clock).tier, c.tier) << c.what;
  }
  const std::vector<std::string> names = {"working", "durable", "episode", "dormant", "archived", "superseded"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The index is cast straight to the enum, so the list above has to follow the order of the
    // enumerators. Inserting or reordering one means changing the list as well.
    EXPECT_EQ(tier_text(static_cast<MemoryLifecycleClass>(i)), names[i]);
  }
}

TEST(MemoryMeasures, TokensAndLabels) {
  MemoryRecord empty = mem("mem_1", "");
  // Even a record without any text costs one token, so the estimate does not drop to zero.
  EXPECT_EQ(estimated_tokens(empty), 1u);
  MemoryRecord five = mem("mem_1", "");
  // Set after construction, so the summary stays empty and only these 5 bytes count: 5 / 4 rounds
  // up to 2.
  five.text = "12345";
  EXPECT_EQ(estimated_tokens(five), 2u);
  MemoryRecord all = mem("mem_1", "abcd");  // summary and text: 8 bytes
  all.tags = {"é"};                        // 2 bytes
  all.related_files = {"x.rs"};            // 4 bytes
  EXPECT_EQ(estimated_tokens(all), 4u);    // 14 / 4, rounded up

  MemoryRecord blank_summary = mem("mem_1", "  the text, trimmed  ");
  // A summary of spaces counts as missing, so the label falls back to the text, trimmed at both
  // ends.
  blank_summary.summary = "   ";
  EXPECT_EQ(memory_label(blank_summary), "the text, trimmed");
  MemoryRecord long_summary = mem("mem_1");
  // The label is cut by characters, not bytes. After the leading space is trimmed, 119 letters and
  // one é make 120 characters in 121 bytes. A cut at 120 bytes would split the é and leave invalid
  // UTF-8.
  long_summary.summary = " " + std::string(119, 'a') + "éé and more";
  EXPECT_EQ(memory_label(long_summary), std::string(119, 'a') + "é");
}

TEST(MemoryScoreRows, AgesFromTheFirstNonBlankTime) {
  const ManualClock clock(kNow);
  struct Case {
    std::string last_recalled;
    std::string updated;
    std::string created;
    std::optional<std::int64_t> age;
  };
  // The order is last recall, update, creation. Blank values are passed over, but the first
  // non-blank one decides, even when it does not parse. Days are truncated toward zero: one
  // millisecond short of a day is 0, and a time 2 days and 5 ms ahead is -2, where rounding down
  // would give -3.
  const std::vector<Case> cases = {
      {days_ago(3), days_ago(10), days_ago(20), 3},
      {"  ", days_ago(10), days_ago(20), 10},
      {"", "", days_ago(20, 1000), 20},
      {"not a time", days_ago(10), days_ago(20), std::nullopt},  // the later ones are not tried
      {"", "", "", std::nullopt},
      {timefmt::rfc3339_ms(kNow + 2 * kDayMs + 5), "", "", -2},
      {days_ago(0, kDayMs - 1), "", "", 0},
  };
  for (const Case& c : cases) {
    MemoryRecord r = mem("mem_1");
    r.last_recalled_at = c.last_recalled;
    r.updated_at = c.updated;
    r.created_at = c.created;
    EXPECT_EQ(memory_score_row(r, {}, kNow, clock).age_days, c.age) << c.last_recalled << "|" << c.updated;
  }
}

TEST(MemoryScoreRows, TheRowCarriesTheRecordsMeasures) {
  const ManualClock clock(kNow);
  MemoryRecord r = mem("mem_7", "The parser caches grammars.");
  r.recall_count = 4;
  r.outcome_count = 2;
  // The entry for another id shows that the count is looked up by the record's own id.
  const LinkCountMap links = {{"mem_7", 5}, {"mem_other", 9}};
  const MemoryScoreRow row = memory_score_row(r, links, kNow, clock);
  EXPECT_EQ(row.id, "mem_7");
  EXPECT_EQ(row.label, "The parser caches grammars.");
  // The text has 27 bytes and the summary repeats it: 54 / 4 = 13.5, rounded up to 14.
  EXPECT_EQ(row.tokens, 14u);
  EXPECT_EQ(row.recall_count, 4u);
  EXPECT_EQ(row.outcome_count, 2u);
  // Passing 5 by hand ties the row's strength to the count stored for mem_7 in the map.
  EXPECT_EQ(row.strength, index::memory_strength(r, 5, kNow));
  EXPECT_EQ(row.age_days, 0);
  // Never recalled or credited, unpinned, unlinked, updated just now.
  EXPECT_FLOAT_EQ(memory_score_row(mem("mem_lonely"), links, kNow, clock).strength, 0.15F);
}

TEST(MemoryScoreRows, AgedRowsFromNinetyDays) {
  const ManualClock clock(kNow);
  MemoryRecord r = mem("mem_1");
  r.updated_at = days_ago(89);
  // The limit of 90 days is inclusive. It lies below the 120 days at which an unrecalled memory
  // turns dormant, so a memory can be listed as aged while its tier is still durable.
  EXPECT_FALSE(aged_memory_row({}, kNow, r, clock));
  r.updated_at = days_ago(90);
  const auto aged = aged_memory_row({}, kNow, r, clock);
  ASSERT_TRUE(aged);
  EXPECT_EQ(aged->age_days, 90);
  // Without a readable time there is no age, and so no aged row; the record is not taken for a
  // very old one.
  r.updated_at = "soon";
  EXPECT_FALSE(aged_memory_row({}, kNow, r, clock));
}

TEST(LinkCounts, BothEndsByKind) {
  const std::vector<Edge> edges = {Edge{"a", "b", EdgeRelation::Uses, 1.0F, ""},
                                   Edge{"a", "a", EdgeRelation::SharesEntity, 1.0F, ""},
                                   Edge{"c", "a", EdgeRelation::Supersedes, 1.0F, ""}};
  const index::MemoryLinkCounts counts = memory_link_counts(edges);
  // Each edge counts once for each of its ends, so the edge from a to itself adds 2. For a that
  // makes 1 + 2 + 1 = 4.
  EXPECT_EQ(counts.all, (LinkCountMap{{"a", 4}, {"b", 1}, {"c", 1}}));
  EXPECT_EQ(counts.earned, (LinkCountMap{{"a", 1}, {"b", 1}}));
  // Of these relations only Uses is earned; SharesEntity and Supersedes are inferred, giving a 2 +
  // 1 = 3. An id without links of a kind has no entry there, which is why b is absent.
  EXPECT_EQ(counts.inferred, (LinkCountMap{{"a", 3}, {"c", 1}}));
}

TEST(UsefulnessRows, OnlyActiveNonEventsSortedByVerdictCountsStrengthId) {
  const ManualClock clock(kNow);
  // Every record gets the same recall time, so recency cannot decide the order; only counts, links
  // and ids differ.
  auto with = [](std::string id, std::uint32_t recalls, std::uint32_t outcomes) {
    MemoryRecord r = mem(std::move(id));
    r.recall_count = recalls;
    r.outcome_count = outcomes;
    r.last_recalled_at = timefmt::rfc3339_ms(kNow);
    return r;
  };
  std::vector<MemoryRecord> records = {
      with("mem_never_b", 0, 0),  with("mem_some", 1, 0),   with("mem_proven_low", 1, 3),
      with("mem_proven_hi", 0, 4), with("mem_freq", 5, 0),  with("mem_never_a", 0, 0),
      with("mem_event", 9, 9),     with("mem_archived", 9, 9), with("mem_linked", 0, 0),
  };
  // These positions refer to mem_event and mem_archived in the list above and must move with them.
  // Both have the highest counts, so low usefulness cannot be what keeps them out.
  records[6].kind = MemoryKind::Event;
  records[7].status = MemoryStatus::Archived;
  // Links make one never-recalled memory stronger than the other two.
  const std::vector<Edge> edges = {Edge{"mem_linked", "mem_x", EdgeRelation::SimilarTo, 0.8F, ""}};
  const auto rows = build_usefulness_rows(records, edges, clock);
  std::vector<std::string> ids;
  for (const auto& row : rows) ids.push_back(row.id);
  // Groups come as proven, frequent, never recalled, then the one with a single recall. Among the
  // proven, 4 outcomes go before 3 although the latter also has a recall. In the never group the
  // linked memory leads by strength, and the other two, otherwise equal, fall back to the id, not
  // the input order.
  EXPECT_EQ(ids, (std::vector<std::string>{"mem_proven_hi", "mem_proven_low", "mem_freq", "mem_linked", "mem_never_a",
                                           "mem_never_b", "mem_some"}));
  const auto linked = std::find_if(rows.begin(), rows.end(), [](const auto& r) { return r.id == "mem_linked"; });
  // The link counts although its other end, mem_x, is not among the records.
  EXPECT_EQ(linked->inferred_links, 1u);
  EXPECT_EQ(linked->earned_links, 0u);
}

}  // namespace usefulness_test
}  // namespace vessarin::brain::consolidate
