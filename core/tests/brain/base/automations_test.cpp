// The automations file's text and reader, and which automations are due.
#include "brain/base/automations.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "util/time.hpp"

namespace vessarin::brain {
namespace {

// Gives epoch milliseconds, the unit due_automations expects for now.
std::int64_t at(const char* text) { return timefmt::parse_rfc3339(text).value(); }

Automation automation(Schedule schedule, std::optional<std::string> last_run = std::nullopt, bool enabled = true) {
  Automation a;
  a.id = "qst_1";
  a.title = "Nightly";
  a.prompt = "Run the tests";
  a.schedule = std::move(schedule);
  a.last_run = std::move(last_run);
  a.enabled = enabled;
  return a;
}

// The members are spliced in as raw text right after "prompt", so they must begin with a comma.
// Working on text lets a case hold wrong types and duplicate names; an empty string gives an
// automation with no schedule.
std::string one(const std::string& members) {
  return R"({"automations": [{"id": "qst_1", "title": "T", "prompt": "P")" + members + "}]}";
}

TEST(AutomationsFile, EmptyFileText) { EXPECT_EQ(automations_file_text({}), "{\n  \"automations\": []\n}"); }

TEST(AutomationsFile, WritesEveryMemberInOrder) {
  Automation a = automation(ScheduleDailyAt{9, 5});
  a.created_at = "2026-06-10T15:30:00.000Z";
  Automation b = automation(ScheduleEvery{90}, "2026-06-10T15:31:00.000Z");
  b.id = "qst_2";
  b.paused_reason = "run failed: boom";
  Automation c = automation(ScheduleOnce{"2026-07-01T00:00:00Z"});
  c.id = "qst_3";
  // An unset last run and paused reason are written as null and not left out, and the text ends
  // without a line break.
  const std::string text = automations_file_text({a});
  EXPECT_EQ(text,
            "{\n  \"automations\": [\n    {\n      \"id\": \"qst_1\",\n      \"title\": \"Nightly\",\n"
            "      \"prompt\": \"Run the tests\",\n      \"schedule\": {\n        \"kind\": \"daily-at\",\n"
            "        \"hour\": 9,\n        \"minute\": 5\n      },\n      \"enabled\": true,\n"
            "      \"lastRun\": null,\n      \"pausedReason\": null,\n"
            "      \"createdAt\": \"2026-06-10T15:30:00.000Z\"\n    }\n  ]\n}");
  // The round trip covers all three schedule kinds, with last run and paused reason both set and
  // unset, and compares whole automations, so a member lost in writing or reading shows up.
  auto back = parse_automations_text(automations_file_text({a, b, c}));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, (std::vector<Automation>{a, b, c}));
  EXPECT_EQ(json::dump_compact(schedule_to_json(ScheduleEvery{90})), R"({"kind":"every","secs":90})");
  EXPECT_EQ(json::dump_compact(schedule_to_json(c.schedule)), R"({"kind":"once","at":"2026-07-01T00:00:00Z"})");
}

// Unknown members are ignored both in the schedule and in the automation. An absent "enabled"
// means true, an absent creation time is an empty string, and a file without "automations" is an
// empty list.
TEST(AutomationsFile, ReaderDefaults) {
  auto loaded = parse_automations_text(one(R"(, "schedule": {"kind": "every", "secs": 5, "note": 1}, "x": 2)"));
  ASSERT_TRUE(loaded) << loaded.error().message;
  ASSERT_EQ(loaded->size(), 1u);
  EXPECT_TRUE((*loaded)[0].enabled);
  EXPECT_EQ((*loaded)[0].created_at, "");
  EXPECT_FALSE((*loaded)[0].last_run);
  EXPECT_TRUE(parse_automations_text("{}")->empty());
  // Hour 24 and an `at` that is no time are read; they are never due.
  EXPECT_TRUE(parse_automations_text(one(R"(, "schedule": {"kind": "daily-at", "hour": 24, "minute": 0})")));
  EXPECT_TRUE(parse_automations_text(one(R"(, "schedule": {"kind": "once", "at": "soon"})")));
}

TEST(AutomationsFile, ReaderRefusals) {
  // The first case has no schedule at all. Kind names must match exactly, so "dailyAt" is refused.
  // 4294967296 is 2^32 and would become hour 0 if cut to 32 bits, so the range has to be checked
  // before narrowing. The second "title" clashes with the one that one() writes, since duplicate
  // names are refused at either level.
  const char* cases[] = {
      "",
      R"(, "schedule": {"kind": "every", "secs": "5"})",
      R"(, "schedule": {"kind": "every", "secs": -5})",
      R"(, "schedule": {"kind": "every"})",
      R"(, "schedule": {"kind": "dailyAt", "hour": 9, "minute": 0})",
      R"(, "schedule": {"kind": "daily-at", "hour": 9})",
      R"(, "schedule": {"kind": "daily-at", "hour": 4294967296, "minute": 0})",
      R"(, "schedule": {"kind": "once-at", "at": "2026-07-01T00:00:00Z"})",
      R"(, "schedule": {"kind": "once", "at": 5})",
      R"(, "schedule": {"at": "2026-07-01T00:00:00Z"})",
      R"(, "schedule": {"kind": "every", "secs": 5}, "enabled": "yes")",
      R"(, "schedule": {"kind": "every", "secs": 5}, "title": "again")",
      R"(, "schedule": {"kind": "every", "secs": 5, "secs": 6})",
      R"(, "schedule": {"kind": "every", "secs": 5}, "lastRun": 3)",
  };
  for (const char* c : cases) EXPECT_FALSE(parse_automations_text(one(c))) << c;
  EXPECT_FALSE(parse_automations_text(R"({"automations": {}})"));
  // The text must end with the document; a second value after it is refused even though the first
  // is valid.
  EXPECT_FALSE(parse_automations_text(R"({"automations": []} [])"));
}

// The interval's end is inclusive: with 3,600 seconds, a run 3,599 seconds ago isn't due and one
// 3,600 seconds ago is. A last run that is missing or can't be parsed counts as no run, so the
// automation is due.
TEST(AutomationsDue, EveryTable) {
  const std::int64_t now = at("2026-06-10T12:00:00Z");
  const struct {
    // The two huge values guard the step from seconds to milliseconds. 9,223,372,036,854,776 times
    // 1000 is just above the signed 64-bit maximum, and a wrapped product would make the
    // automation look due.
    std::uint64_t secs;
    std::optional<std::string> last;
    bool due;
  } cases[] = {
      {3600, timefmt::rfc3339_ms(now - 3'599'000), false},
      {3600, timefmt::rfc3339_ms(now - 3'600'000), true},
      {3600, std::nullopt, true},
      {3600, "not a time", true},
      {18'446'744'073'709'551'615ULL, timefmt::rfc3339_ms(now - 86'400'000), false},
      {9'223'372'036'854'776ULL, "2026-01-01T00:00:00Z", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(due_automations({automation(ScheduleEvery{c.secs}, c.last)}, now).size(), c.due ? 1u : 0u)
        << c.secs << " " << c.last.value_or("none");
  }
  // A disabled automation isn't due even when it has no earlier run.
  EXPECT_TRUE(due_automations({automation(ScheduleEvery{1}, std::nullopt, false)}, now).empty());
}

// The slot is the given time on now's UTC day. An automation is due once now has reached the slot
// and the last run lies before it: for 09:30, a run at 09:29 the same day doesn't count, and one
// at exactly 09:30 does. Hour 24 and minute 60 are out of range and stay not due instead of
// rolling into the next day or hour.
TEST(AutomationsDue, DailyAtTable) {
  const struct {
    std::uint32_t hour, minute;
    const char* now;
    std::optional<std::string> last;
    bool due;
  } cases[] = {
      {9, 30, "2026-06-10T09:29:59Z", std::nullopt, false},
      {9, 30, "2026-06-10T09:30:00Z", std::nullopt, true},
      {9, 30, "2026-06-10T09:30:00Z", "2026-06-10T09:29:00Z", true},
      {9, 30, "2026-06-10T09:30:00Z", "2026-06-09T09:31:00Z", true},
      {9, 30, "2026-06-10T18:00:00Z", "2026-06-10T09:31:00Z", false},
      {9, 30, "2026-06-11T09:29:00Z", "2026-06-10T09:31:00Z", false},
      {9, 30, "2026-06-11T09:30:00Z", "2026-06-10T09:31:00Z", true},
      {9, 30, "2026-06-10T23:59:00Z", "2026-06-10T09:30:00Z", false},
      {24, 0, "2026-06-10T23:59:00Z", std::nullopt, false},
      {9, 60, "2026-06-10T23:59:00Z", std::nullopt, false},
      {0, 0, "1969-12-31T00:00:01Z", std::nullopt, true},
  };
  // The 1969 case makes now negative, at -86,399,000 ms. The day must be rounded down to -1, which
  // puts the slot one second before now; rounding toward zero would give 1970-01-01, still ahead,
  // and the automation would not be due.
  for (const auto& c : cases) {
    EXPECT_EQ(due_automations({automation(ScheduleDailyAt{c.hour, c.minute}, c.last)}, at(c.now)).size(),
              c.due ? 1u : 0u)
        << c.hour << ":" << c.minute << " at " << c.now << " last " << c.last.value_or("none");
  }
}

// A one-off is due from its exact second onward, however late, until it has a last run. A time
// that can't be parsed is not due, unlike an unreadable last run in an interval schedule.
TEST(AutomationsDue, OnceTable) {
  const std::int64_t now = at("2026-06-10T12:00:00Z");
  const struct {
    const char* when;
    std::optional<std::string> last;
    bool due;
  } cases[] = {{"2026-06-10T11:00:00Z", std::nullopt, true},
               {"2026-06-10T12:00:00Z", std::nullopt, true},
               {"2026-06-10T12:00:01Z", std::nullopt, false},
               {"2026-06-10T11:00:00Z", "2026-06-10T11:00:05Z", false},
               {"soon", std::nullopt, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(due_automations({automation(ScheduleOnce{c.when}, c.last)}, now).size(), c.due ? 1u : 0u) << c.when;
  }
}

// The input order c, b, a differs from the order of the ids. b has no readable time and drops out,
// and the others keep their places, so a result sorted by id would fail.
TEST(AutomationsDue, KeepsListOrder) {
  const std::int64_t now = at("2026-06-10T12:00:00Z");
  Automation a = automation(ScheduleEvery{60});
  a.id = "a";
  Automation b = automation(ScheduleOnce{"soon"});
  b.id = "b";
  Automation c = automation(ScheduleDailyAt{1, 0});
  c.id = "c";
  const auto due = due_automations({c, b, a}, now);
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(due[0].id, "c");
  EXPECT_EQ(due[1].id, "a");
}

// Hour and minute are padded to two digits. An interval stays in seconds, so 90 isn't turned into
// minutes, and a one-off time is shown just as it was stored.
TEST(AutomationsText, DescribeSchedule) {
  EXPECT_EQ(describe_schedule(ScheduleDailyAt{7, 5}), "daily at 07:05 UTC");
  EXPECT_EQ(describe_schedule(ScheduleEvery{90}), "every 90 seconds");
  EXPECT_EQ(describe_schedule(ScheduleOnce{"2026-07-01T00:00:00Z"}), "once at 2026-07-01T00:00:00Z");
}

}  // namespace
}  // namespace vessarin::brain
