// What a memory's fields make of it: its lifecycle class and whether it is in
// force for a brain origin, read against a fixed clock.
#include <gtest/gtest.h>

#include "memory/store.hpp"
#include "util/time.hpp"

namespace vessarin::memory {
namespace lifecycle_test {

// One day in milliseconds: 24 * 60 * 60 * 1000 = 86,400,000.
constexpr std::int64_t kDay = 86'400'000;

// Builds a lesson last updated age_ms before the clock's present time. The recall count is left at
// its default, so age alone decides between Durable and Dormant.
MemoryRecord lesson(const ManualClock& clock, std::int64_t age_ms) {
  MemoryRecord r;
  r.id = "m";
  r.kind = MemoryKind::Lesson;
  r.updated_at = timefmt::rfc3339_ms(clock.now_ms() - age_ms);
  return r;
}

TEST(MemoryLifecycle, DormancyAtOneHundredTwentyDays) {
  ManualClock clock;
  // The limit is inclusive: a lesson exactly 120 days old is Dormant, and one a second younger is
  // still Durable.
  EXPECT_EQ(memory_recall_class(lesson(clock, 120 * kDay), clock), MemoryLifecycleClass::Dormant);
  EXPECT_EQ(memory_recall_class(lesson(clock, 120 * kDay - 1000), clock), MemoryLifecycleClass::Durable);
  MemoryRecord recalled = lesson(clock, 400 * kDay);
  // A single recall is enough to keep a lesson Durable, even at 400 days.
  recalled.recall_count = 1;
  EXPECT_EQ(memory_recall_class(recalled, clock), MemoryLifecycleClass::Durable);
  // An empty or unreadable date gives no age to measure, and such a record counts as Durable, not
  // as infinitely old.
  for (const char* updated : {"", "yesterday"}) {
    MemoryRecord r = lesson(clock, 0);
    r.updated_at = updated;
    EXPECT_EQ(memory_recall_class(r, clock), MemoryLifecycleClass::Durable) << updated;
  }
}

TEST(MemoryLifecycle, ClassesByStatusKindAndEpisodeMarks) {
  ManualClock clock;
  struct Case {
    MemoryKind kind;
    MemoryStatus status;
    std::vector<std::string> tags;
    std::string text;
    MemoryLifecycleClass expected;
  };
  // The Decided event is Dormant where the Active one is an Episode, so status is weighed before
  // kind. Tags are matched by exact case: history marks an episode, but Episode with a capital
  // does not. A text starting with "Episode:" does so without any tag.
  const Case cases[] = {
      {MemoryKind::Fact, MemoryStatus::Archived, {}, "", MemoryLifecycleClass::Archived},
      {MemoryKind::Fact, MemoryStatus::Superseded, {}, "", MemoryLifecycleClass::Superseded},
      {MemoryKind::Event, MemoryStatus::Decided, {}, "", MemoryLifecycleClass::Dormant},
      {MemoryKind::Event, MemoryStatus::Active, {"other"}, "", MemoryLifecycleClass::Episode},
      {MemoryKind::Fact, MemoryStatus::Active, {"Episode"}, "", MemoryLifecycleClass::Durable},
      {MemoryKind::Fact, MemoryStatus::Active, {"history"}, "", MemoryLifecycleClass::Episode},
      {MemoryKind::Fact, MemoryStatus::Active, {}, "Episode: shipped", MemoryLifecycleClass::Episode},
      {MemoryKind::Handoff, MemoryStatus::Active, {}, "", MemoryLifecycleClass::Working},
      {MemoryKind::OpenQuestion, MemoryStatus::Active, {}, "", MemoryLifecycleClass::Working},
      {MemoryKind::Deferred, MemoryStatus::Active, {}, "", MemoryLifecycleClass::Working},
      {MemoryKind::Warning, MemoryStatus::Active, {}, "", MemoryLifecycleClass::Durable},
  };
  for (const auto& c : cases) {
    MemoryRecord r;
    r.kind = c.kind;
    r.status = c.status;
    r.tags = c.tags;
    r.text = c.text;
    EXPECT_EQ(memory_recall_class(r, clock), c.expected) << to_text(c.kind) << " " << to_text(c.status);
  }
  EXPECT_EQ(to_text(MemoryLifecycleClass::Superseded), "Superseded");
}

TEST(MemoryLifecycle, InForce) {
  ManualClock clock;
  MemoryRecord plain;
  EXPECT_TRUE(memory_in_force(plain, MemoryOrigin::Project, clock));

  MemoryRecord scoped;
  // A scope string is matched without regard to case, and a global record is not in force for the
  // project origin.
  scoped.scope = Json("GLOBAL");
  EXPECT_TRUE(memory_in_force(scoped, MemoryOrigin::Global, clock));
  EXPECT_FALSE(memory_in_force(scoped, MemoryOrigin::Project, clock));
  // A scope that is an object does not count as global, so the record drops out of the origin that
  // accepted it before.
  scoped.scope = Json::object();
  EXPECT_FALSE(memory_in_force(scoped, MemoryOrigin::Global, clock));

  MemoryRecord later;
  later.valid_from = timefmt::rfc3339_ms(clock.now_ms() + 60'000);
  EXPECT_FALSE(memory_in_force(later, MemoryOrigin::Project, clock));
  // Moving the clock by the same 60,000 ms makes now equal to valid_from, and the record is in
  // force from that very instant.
  clock.advance_ms(60'000);
  EXPECT_TRUE(memory_in_force(later, MemoryOrigin::Project, clock));
  // An unreadable start date keeps the record out of force. An unreadable retain_until below does
  // the opposite and is ignored.
  later.valid_from = "garbage";
  EXPECT_FALSE(memory_in_force(later, MemoryOrigin::Project, clock));

  MemoryRecord hidden;
  hidden.is_private = true;
  for (auto origin : {MemoryOrigin::Project, MemoryOrigin::Global, MemoryOrigin::Team}) {
    EXPECT_FALSE(memory_in_force(hidden, origin, clock));
  }

  MemoryRecord expiring;
  // The end is exclusive: a record whose retain_until equals now has already expired.
  expiring.retain_until = timefmt::rfc3339_ms(clock.now_ms());
  EXPECT_FALSE(memory_in_force(expiring, MemoryOrigin::Project, clock));
  expiring.retain_until = "not a time";
  EXPECT_TRUE(memory_in_force(expiring, MemoryOrigin::Project, clock));

  MemoryRecord gone;
  gone.invalidated_at = "2020-01-01T00:00:00Z";
  EXPECT_FALSE(memory_in_force(gone, MemoryOrigin::Project, clock));
  MemoryRecord archived;
  archived.status = MemoryStatus::Archived;
  EXPECT_FALSE(memory_in_force(archived, MemoryOrigin::Project, clock));
}

}  // namespace lifecycle_test
}  // namespace vessarin::memory
