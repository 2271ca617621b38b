// The maintenance job queue in memory and as text: the strict reader's
// defaults and refusals, the writer's exact form, the budget window, the
// de-duplication of open jobs and the prune order.
#include "brain/scheduler/maintenance_queue.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <string>

#include "util/time.hpp"

namespace vessarin::brain::scheduler {
namespace {

// A whole second, so times built from it end in .000Z and the millisecond offsets in the tests are
// easy to follow.
constexpr std::int64_t kNow = 1'800'000'000'000;  // 2027-01-15T08:00:00.000Z

// The members text is pasted straight after updatedAt, so it must start with a comma, and it must
// supply status, attempts and reversibleIds for the job to be accepted.
std::string job_text(const std::string& members) {
  return R"({"jobs": [{"id": "mnt_1", "kind": "autoTidy", "fingerprint": "auto-tidy",)"
         R"( "createdAt": "2026-01-01T00:00:00.000Z", "updatedAt": "2026-01-01T00:00:00.000Z")" +
         members + "}]}";
}

// Builds a job without going through enqueue, so a test can choose its status and time freely. The
// id doubles as the fingerprint, and without a given id it comes from the time, so jobs with
// different times get different ids.
MaintenanceJob job(MaintenanceJobStatus status, std::string updated_at, std::string id = {}) {
  MaintenanceJob j;
  // Has to run before updated_at is moved from further down, or the id would be built from an
  // emptied text.
  j.id = id.empty() ? "mnt_" + updated_at : id;
  j.fingerprint = j.id;
  j.status = status;
  j.updated_at = std::move(updated_at);
  return j;
}

TEST(MaintenanceQueueText, DefaultsOfOptionalMembers) {
  // Only the required members are given here; undone, costUnits, error, summary, nextAttemptAt and
  // both cost members of the queue are left out.
  auto q = parse_queue_text(job_text(R"(, "status": "pending", "attempts": 2, "reversibleIds": ["a"])"));
  ASSERT_TRUE(q) << q.error().message;
  ASSERT_EQ(q->jobs.size(), 1u);
  const MaintenanceJob& j = q->jobs[0];
  EXPECT_EQ(j.attempts, 2u);
  EXPECT_FALSE(j.undone);
  EXPECT_EQ(j.cost_units, 0u);
  EXPECT_FALSE(j.error);
  EXPECT_FALSE(j.summary);
  EXPECT_FALSE(j.next_attempt_at);
  EXPECT_EQ(j.reversible_ids, std::vector<std::string>{"a"});
  EXPECT_FALSE(q->cost_window_start);
  EXPECT_EQ(q->cost_used, 0u);
}

TEST(MaintenanceQueueText, NullsReadAsNoneAndUnknownMembersAreIgnored) {
  // 4294967295 is 2^32 - 1, the largest count a 32-bit unsigned number holds. One more is among
  // the refused texts of the next test, so the two together pin the limit.
  auto q = parse_queue_text(job_text(R"(, "status": "backedOff", "attempts": 4294967295, "reversibleIds": [],)"
                                     R"( "nextAttemptAt": null, "error": null, "summary": null, "extra": {"x": 1})") +
                            "");
  ASSERT_TRUE(q) << q.error().message;
  EXPECT_EQ(q->jobs[0].attempts, 4294967295u);
  EXPECT_EQ(q->jobs[0].status, MaintenanceJobStatus::BackedOff);
  EXPECT_FALSE(q->jobs[0].next_attempt_at);
}

TEST(MaintenanceQueueText, RefusesTheWholeFile) {
  // The smallest set of members the reader accepts. A case that appends to it can fail only
  // through what it appends.
  const std::string ok = R"(, "status": "pending", "attempts": 0, "reversibleIds": [])";
  const struct {
    std::string text;
    const char* why;
  } cases[] = {
      {job_text(R"(, "status": "pending", "reversibleIds": [])"), "no attempts"},
      {job_text(R"(, "status": "pending", "attempts": 0)"), "no reversibleIds"},
      {job_text(R"(, "status": "pending", "attempts": -1, "reversibleIds": [])"), "attempts -1"},
      {job_text(R"(, "status": "pending", "attempts": 4294967296, "reversibleIds": [])"), "attempts 2^32"},
      {job_text(R"(, "status": "pending", "attempts": 1.5, "reversibleIds": [])"), "attempts 1.5"},
      {job_text(R"(, "status": "done", "attempts": 0, "reversibleIds": [])"), "unknown status"},
      {job_text(R"(, "status": "pending", "attempts": 0, "attempts": 1, "reversibleIds": [])"), "a key twice"},
      {job_text(R"(, "status": "pending", "attempts": 0, "reversibleIds": [1])"), "an id that is a number"},
      {job_text(ok + R"(, "costUnits": -2)"), "costUnits -2"},
      {job_text(ok + R"(, "undone": "yes")"), "undone a text"},
      {job_text(ok) + " x", "text after the object"},
      {R"({"costUsed": 0})", "no jobs"},
      {R"([])", "not an object"},
  };
  // One bad job makes the whole parse fail; it is not skipped or replaced by a default.
  for (const auto& c : cases) EXPECT_FALSE(parse_queue_text(c.text)) << c.why;
  // The counter-check: the same text without a fault must parse, otherwise the refusals above
  // could all come from a mistake in job_text.
  std::string tidy = job_text(ok);
  EXPECT_TRUE(parse_queue_text(tidy));
  // The fingerprint is spelled auto-tidy, so the search for autoTidy hits the kind and nothing
  // else.
  tidy.replace(tidy.find("autoTidy"), 8, "tidy");
  EXPECT_FALSE(parse_queue_text(tidy)) << "kind tidy";
}

TEST(MaintenanceQueueText, WritesEveryMemberInOrderWithNulls) {
  MaintenanceQueue q;
  // An empty list stays on one line as [], and the text ends with a newline.
  EXPECT_EQ(queue_file_text(q), "{\n  \"jobs\": [],\n  \"costWindowStart\": null,\n  \"costUsed\": 0\n}\n");
  // The id is made anew by enqueue, so the expected text below takes it from the queue instead of
  // spelling it out.
  q.enqueue(MaintenanceJobKind::Consolidate, "consolidate:a,b", kNow);
  q.cost_window_start = queue_time(kNow);
  q.cost_used = 3;
  const std::string text = queue_file_text(q);
  const std::string expected =
      "{\n  \"jobs\": [\n    {\n      \"id\": \"" + q.jobs[0].id +
      "\",\n      \"kind\": \"consolidate\",\n      \"fingerprint\": \"consolidate:a,b\",\n"
      "      \"createdAt\": \"2027-01-15T08:00:00.000Z\",\n      \"updatedAt\": \"2027-01-15T08:00:00.000Z\",\n"
      "      \"status\": \"pending\",\n      \"attempts\": 0,\n      \"nextAttemptAt\": null,\n"
      "      \"error\": null,\n      \"summary\": null,\n      \"reversibleIds\": [],\n      \"undone\": false,\n"
      "      \"costUnits\": 0\n    }\n  ],\n  \"costWindowStart\": \"2027-01-15T08:00:00.000Z\",\n"
      "  \"costUsed\": 3\n}\n";
  EXPECT_EQ(text, expected);
  auto back = parse_queue_text(text);
  ASSERT_TRUE(back);
  // Reading back what was written gives an equal queue, so the nulls and the zero count survive
  // the round trip.
  EXPECT_EQ(*back, q);
  // The id is mnt_ followed by a random (version 4) UUID in lower case: the third group starts
  // with 4 and the fourth with 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(q.jobs[0].id, std::regex("mnt_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                                          "[0-9a-f]{12}")));
}

TEST(MaintenanceQueue, RollsTheWindowAfterAnHour) {
  // An hour is 3,600,000 ms. A start 3,599,999 ms back is still inside the window, one exactly
  // 3,600,000 ms back is not. A start in the future is kept, while a missing or unreadable one
  // opens a new window.
  const struct {
    std::optional<std::string> start;
    bool kept;
  } cases[] = {
      {std::nullopt, false},
      {queue_time(kNow - 3'599'999), true},
      {queue_time(kNow - 3'600'000), false},
      {queue_time(kNow + 60'000), true},
      {"yesterday", false},
      {"2027-01-15T07:30:00+00:00", true},
  };
  for (const auto& c : cases) {
    MaintenanceQueue q;
    q.cost_window_start = c.start;
    q.cost_used = 5;
    q.roll_cost_window(kNow);
    if (c.kept) {
      // Compared with the text as given: a kept start is not rewritten, so 07:30:00+00:00 does not
      // turn into the .000Z form.
      EXPECT_EQ(q.cost_window_start, c.start);
      EXPECT_EQ(q.cost_used, 5u);
    } else {
      EXPECT_EQ(q.cost_window_start, "2027-01-15T08:00:00.000Z") << c.start.value_or("none");
      // The units used belong to the window, so a new window begins again at zero.
      EXPECT_EQ(q.cost_used, 0u);
    }
  }
}

TEST(MaintenanceQueue, EnqueueKeepsOneOpenJobPerFingerprint) {
  MaintenanceQueue q;
  const EnqueueOutcome first = q.enqueue(MaintenanceJobKind::AutoTidy, "auto-tidy", kNow);
  EXPECT_TRUE(first.is_new);
  // A job waiting for its next attempt still counts as open and blocks a second one with its
  // fingerprint.
  q.jobs[0].status = MaintenanceJobStatus::BackedOff;
  const EnqueueOutcome again = q.enqueue(MaintenanceJobKind::AutoTidy, "auto-tidy", kNow + 1);
  EXPECT_FALSE(again.is_new);
  EXPECT_EQ(again.id, first.id);
  // The kind is not compared.
  EXPECT_EQ(q.enqueue(MaintenanceJobKind::Distill, "auto-tidy", kNow).id, first.id);
  EXPECT_EQ(q.jobs.size(), 1u);
  // Each pass finishes the newest job and enqueues again. The first pass closes the original job,
  // the second closes the one the first pass added, which leaves three jobs.
  for (MaintenanceJobStatus finished : {MaintenanceJobStatus::Failed, MaintenanceJobStatus::Succeeded}) {
    q.jobs.back().status = finished;
    const EnqueueOutcome third = q.enqueue(MaintenanceJobKind::AutoTidy, "auto-tidy", kNow + 2);
    EXPECT_TRUE(third.is_new);
    EXPECT_NE(third.id, first.id);
  }
  ASSERT_EQ(q.jobs.size(), 3u);
  EXPECT_EQ(q.jobs[2].status, MaintenanceJobStatus::Pending);
  EXPECT_EQ(q.jobs[2].attempts, 0u);
  EXPECT_EQ(q.jobs[2].created_at, queue_time(kNow + 2));
  EXPECT_EQ(q.jobs[2].updated_at, q.jobs[2].created_at);
}

// Counts the open jobs, or with open false the finished ones.
std::size_t count(const MaintenanceQueue& q, bool open) {
  std::size_t n = 0;
  for (const auto& j : q.jobs) n += is_open(j.status) == open ? 1 : 0;
  return n;
}

TEST(MaintenanceQueue, PruneKeepsOpenJobsAndTheTwelveNewestFinished) {
  const struct {
    int open, finished;
    // Open jobs do not use up the twelve places: 14 open and 6 finished make 20 jobs and none is
    // dropped, while 5 open and 15 finished lose three finished ones.
    std::size_t finished_left;
  } cases[] = {{0, 12, 12}, {0, 20, 12}, {14, 6, 6}, {5, 15, 12}, {3, 9, 9}};
  for (const auto& c : cases) {
    MaintenanceQueue q;
    // Finished jobs get times that run backwards through the list, so the
    // oldest are at the end.
    for (int i = 0; i < c.finished; ++i) {
      q.jobs.push_back(job(MaintenanceJobStatus::Succeeded, queue_time(kNow - i * 1000)));
    }
    // Nearly 1000 seconds back, so older than every finished job, the oldest of which is 19
    // seconds back. A prune that went by age alone would drop these first.
    for (int i = 0; i < c.open; ++i) q.jobs.push_back(job(MaintenanceJobStatus::Pending, queue_time(kNow - 999'999 + i)));
    q.prune_finished();
    EXPECT_EQ(count(q, true), static_cast<std::size_t>(c.open)) << c.open << "/" << c.finished;
    ASSERT_EQ(count(q, false), c.finished_left) << c.open << "/" << c.finished;
    // The finished jobs were added first, so they hold the front indexes. With 20 of them, the
    // jobs 0 to 11 seconds old must remain in their old order.
    for (std::size_t i = 0; i < c.finished_left; ++i) {
      EXPECT_EQ(q.jobs[i].updated_at, queue_time(kNow - static_cast<std::int64_t>(i) * 1000));
    }
  }
}

TEST(MaintenanceQueue, PruneOfEqualTimesDropsTheEarlierFirstAndShorterTextsSortFirst) {
  MaintenanceQueue q;
  q.jobs.push_back(job(MaintenanceJobStatus::Failed, "2026-01-01T00:00:00.000Z", "first"));
  q.jobs.push_back(job(MaintenanceJobStatus::Failed, "2026-01-01T00:00:00.000Z", "second"));
  q.jobs.push_back(job(MaintenanceJobStatus::Failed, "2026-01-01T00:00:00.000Z0", "longer"));
  // With these eleven there are 14 finished jobs, so two have to go.
  for (int i = 0; i < 11; ++i) q.jobs.push_back(job(MaintenanceJobStatus::Succeeded, queue_time(kNow + i)));
  q.prune_finished();
  ASSERT_EQ(q.jobs.size(), 12u);
  // The times compare as text: the one ending in Z0 has the others as its prefix and sorts after
  // them. The two equal times are therefore the oldest and are dropped.
  EXPECT_EQ(q.jobs[0].id, "longer");
}

}  // namespace
}  // namespace vessarin::brain::scheduler
