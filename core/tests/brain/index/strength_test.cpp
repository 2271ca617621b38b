// Memory strength: the five weighted signals, the half-life that grows with
// use, and the clamp.
#include <gtest/gtest.h>

#include "brain/index/strength.hpp"

#include <cstdio>
#include "util/time.hpp"

namespace vessarin::brain::index {
namespace strength_test {

// A fixed current time in milliseconds, so that ages and expected strengths do not depend on the
// wall clock.
constexpr std::int64_t kNow = 1'800'000'000'000;
constexpr std::int64_t kDay = 86'400'000;

// Fields that are not parameters keep their defaults, so a table row differs from an empty record
// just in the signals it names. An empty time string stands for a time that was not recorded.
memory::MemoryRecord record(std::uint32_t recalls, std::uint32_t outcomes, std::optional<std::uint8_t> salience,
                            std::string last_recalled, std::string updated) {
  memory::MemoryRecord r;
  r.id = "mem_x";
  r.recall_count = recalls;
  r.outcome_count = outcomes;
  r.salience = salience;
  r.last_recalled_at = std::move(last_recalled);
  r.updated_at = std::move(updated);
  return r;
}

std::string days_ago(std::int64_t days) { return timefmt::rfc3339_ms(kNow - days * kDay); }

TEST(MemoryStrength, Table) {
  struct Case {
    memory::MemoryRecord record;
    std::uint64_t links;
    float expected;
    const char* why;
  };
  // The rows pin down the weights: recalls give up to 0.25 (full at 10), outcomes 0.25 (full at
  // 5), salience 0.15 (full at 3), links 0.2 (full at 5) and recency 0.15, which add up to 1. The
  // half-life goes from 30 days at no recalls through 75 at five to 120 at ten, nine days per
  // recall. Five recalls, last one 75 days ago, give 0.125 + 0.075.
  const Case cases[] = {
      {record(0, 0, std::nullopt, "", days_ago(0)), 0, 0.15f, "fresh, nothing else: recency alone"},
      {record(0, 0, std::nullopt, "", days_ago(30)), 0, 0.075f, "never recalled: 30-day half-life"},
      {record(10, 0, std::nullopt, days_ago(120), days_ago(0)), 0, 0.25f + 0.075f,
       "recalled ten times: 120-day half-life from lastRecalledAt"},
      {record(5, 0, std::nullopt, days_ago(75), ""), 0, 0.125f + 0.075f, "five recalls: 75-day half-life"},
      {record(0, 0, std::nullopt, "not a time", days_ago(30)), 0, 0.075f, "unparsable lastRecalledAt: updatedAt"},
      {record(0, 0, std::nullopt, "", "garbage"), 0, 0.0f, "no parsable time: no recency"},
      {record(0, 5, std::nullopt, "", ""), 0, 0.25f, "five outcomes"},
      {record(0, 0, 3, "", ""), 0, 0.15f, "pinned at salience 3"},
      {record(0, 0, 1, "", ""), 0, 0.05f, "salience 1"},
      {record(0, 0, 0, "", ""), 0, 0.0f, "salience 0 set"},
      {record(0, 0, 200, "", ""), 0, 0.15f, "salience above 3 counts as 3"},
      {record(0, 0, std::nullopt, "", ""), 5, 0.2f, "five links"},
      {record(0, 0, std::nullopt, "", ""), 2, 0.08f, "two links"},
      {record(10, 5, 3, days_ago(0), days_ago(0)), 5, 1.0f, "every signal full"},
      {record(4'294'967'295u, 4'294'967'295u, 255, timefmt::rfc3339_ms(kNow + kDay), ""), 1'000'000, 1.0f,
       "never above 1, a future time counts as now"},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(memory_strength(c.record, c.links, kNow), c.expected, 1e-5f) << c.why;
  }
}

// Ten records go in and eight rows come out: the event and the archived memory get none, and the
// others keep their order.
TEST(MemoryUsefulnessRows, VerdictsInStoreOrder) {
  ManualClock clock(kNow);
  const auto rec = [](std::string id, std::uint32_t r, std::uint32_t o, std::int64_t days_idle) {
    memory::MemoryRecord m = record(r, o, std::nullopt, "", days_ago(days_idle));
    m.id = std::move(id);
    return m;
  };
  std::vector<memory::MemoryRecord> records = {
      rec("proven", 5, 3, 0),
      rec("surfaced", 3, 0, 200),
      rec("stale-strong", 2, 0, 90),
      rec("some-evidence", 2, 0, 90),
      rec("never", 0, 0, 1),
      rec("dormant", 0, 0, 200),
      rec("blank-last", 1, 0, 100),
      rec("garbage-last", 1, 0, 100),
      rec("event", 0, 0, 0),
      rec("archived", 9, 9, 0),
  };
  // These indices follow the positions in the list above, so inserting a record there shifts what
  // is changed here.
  records[2].salience = 3;
  records[3].salience = 3;
  records[6].last_recalled_at = "   ";
  records[7].last_recalled_at = "not a time";
  records[8].kind = memory::MemoryKind::Event;
  records[9].status = memory::MemoryStatus::Archived;
  MemoryLinkCounts links;
  // The two stale memories differ by one link, which is enough to put them on either side of the
  // 0.35 strength bound checked below.
  links.all = {{"stale-strong", 3}, {"some-evidence", 2}};
  links.earned = {{"stale-strong", 3}};
  links.inferred = {{"some-evidence", 2}};
  const auto rows = memory_usefulness_rows(records, links, clock);
  // Stops the test on a wrong count, since the loop and the checks below index both lists up to 7.
  ASSERT_EQ(rows.size(), 8u);
  const struct {
    const char* id;
    MemoryUsefulnessVerdict verdict;
  } expected[] = {
      {"proven", MemoryUsefulnessVerdict::ProvenSignal},
      {"surfaced", MemoryUsefulnessVerdict::FrequentlySurfaced},
      {"stale-strong", MemoryUsefulnessVerdict::StaleButStrong},
      {"some-evidence", MemoryUsefulnessVerdict::SomeEvidence},
      {"never", MemoryUsefulnessVerdict::NoRecallTrail},
      {"dormant", MemoryUsefulnessVerdict::DormantByTier},
      {"blank-last", MemoryUsefulnessVerdict::SomeEvidence},
      {"garbage-last", MemoryUsefulnessVerdict::SomeEvidence},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].id, expected[i].id);
    EXPECT_EQ(rows[i].verdict, expected[i].verdict) << rows[i].id << ": " << rows[i].explanation;
  }
  // Both rows have 0.05 for two recalls, 0.15 for salience and about 0.04 for recency (90 days at
  // a 48-day half-life). Three links add 0.12 and give about 0.36; two add 0.08 and give about
  // 0.32.
  EXPECT_GE(rows[2].strength, 0.35f);
  EXPECT_LT(rows[3].strength, 0.35f);
  EXPECT_EQ(rows[3].lifecycle_class, memory::MemoryLifecycleClass::Durable);
  EXPECT_EQ(rows[5].lifecycle_class, memory::MemoryLifecycleClass::Dormant);
  EXPECT_TRUE(rows[2].has_salience);
  EXPECT_EQ(rows[2].salience, 3);
  EXPECT_EQ(rows[2].earned_links, 3u);
  EXPECT_EQ(rows[3].inferred_links, 2u);
  // The row hands back the stored text unchanged, even though the blank value is treated as
  // missing when staleness is decided.
  EXPECT_EQ(rows[6].last_recalled_at, "   ");
  // A blank lastRecalledAt falls back to updatedAt (stale); one that does not parse is not stale.
  EXPECT_NE(rows[6].explanation.find("; stale;"), std::string::npos) << rows[6].explanation;
  EXPECT_NE(rows[7].explanation.find("recent/fresh enough"), std::string::npos) << rows[7].explanation;
  // The strength is recency alone: one day at a 30-day half-life gives 0.15 × 0.977 = 0.147,
  // printed as 0.15.
  EXPECT_EQ(rows[4].explanation,
            "No recall trail yet: recalled 0 time(s), outcome 0; recent/fresh enough; pin/salience 0; strength 0.15; "
            "0 earned and 0 inferred links. Not evidence of uselessness until it ages or stays disconnected.");
  EXPECT_EQ(rows[3].explanation,
            "Some usefulness evidence but below proven thresholds: recalled 2, outcome 0; stale; pin/salience 3; "
            "strength " + [&] {
              // The strength is formatted from the row itself, so this check covers the wording
              // and the two decimals; the value is bounded above.
              char buf[16];
              std::snprintf(buf, sizeof buf, "%.2f", rows[3].strength);
              return std::string(buf);
            }() + "; 0 earned and 2 inferred links.");
  EXPECT_EQ(usefulness_label(MemoryUsefulnessVerdict::FrequentlySurfaced), "frequently recalled but unproven");
  // Pins the enumerator's number, so reordering or inserting verdicts before it fails here.
  EXPECT_EQ(static_cast<int>(MemoryUsefulnessVerdict::SomeEvidence), 5);
}

TEST(MemoryUsefulnessRows, ExplanationTexts) {
  ManualClock clock(kNow);
  // Six recalls give 0.15, three outcomes 0.15, a fresh update 0.15 and one link 0.04, which makes
  // the 0.49 in the text.
  memory::MemoryRecord proven = record(6, 3, std::nullopt, "", days_ago(0));
  proven.id = "p";
  MemoryLinkCounts links;
  links.all = {{"p", 1}};
  links.earned = {{"p", 1}};
  const auto rows = memory_usefulness_rows({proven}, links, clock);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].explanation,
            "Proven signal: recalled 6 time(s) and rode 3 clean success(es); recent/fresh enough; pin/salience 0; "
            "strength 0.49; 1 earned and 0 inferred links. Correlation, not proof of causation.");
  // Three recalls give 0.075, salience 2 gives 0.10, and 100 days at a 57-day half-life give about
  // 0.044, which prints as 0.22. No links are passed, so both link counts read 0.
  memory::MemoryRecord surfaced = record(3, 0, 2, days_ago(100), days_ago(100));
  surfaced.id = "s";
  EXPECT_EQ(memory_usefulness_rows({surfaced}, {}, clock)[0].explanation,
            "Frequently surfaced: recalled 3 time(s) but has 0 outcome credit; stale; pin/salience 2; strength 0.22; "
            "0 earned and 0 inferred links. Treat as visible, not yet proven useful.");
}

}  // namespace strength_test
}  // namespace vessarin::brain::index
