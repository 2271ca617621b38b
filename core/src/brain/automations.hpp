// Automations: prompts the scheduler starts as agent runs at set times. The
// record types of .vessarin/brain/automations.json, the schedule reader that
// both AutomationCreate and the operator's approval question use, and the
// one-line wording of a schedule. The file itself is read and written by
// brain maintenance (MaintenanceServices::load_automations and
// save_automations).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin::brain {

struct ScheduleEvery {
  std::uint64_t secs = 0;
  bool operator==(const ScheduleEvery&) const = default;
};
struct ScheduleDailyAt {
  std::uint32_t hour = 0;
  std::uint32_t minute = 0;
  bool operator==(const ScheduleDailyAt&) const = default;
};
struct ScheduleOnce {
  std::string at;  // the RFC 3339 text as given (trimmed), never rewritten
  bool operator==(const ScheduleOnce&) const = default;
};
using Schedule = std::variant<ScheduleEvery, ScheduleDailyAt, ScheduleOnce>;

struct Automation {
  std::string id;
  std::string title;
  std::string prompt;
  Schedule schedule;
  bool enabled = true;
  std::optional<std::string> paused_reason;
  std::string created_at;
  std::optional<std::string> last_run;
  bool operator==(const Automation&) const = default;
};

// What loading the automations file found. A file that could not be parsed
// was moved aside (to `moved_aside`) and reads as no automations, so a save
// after it cannot silently replace the operator's list.
struct AutomationsLoad {
  std::vector<Automation> automations;
  std::optional<std::filesystem::path> moved_aside;
};

// "every {} seconds", "daily at {:02}:{:02} UTC" or "once at {}". Pure.
std::string describe_schedule(const Schedule& schedule);

// Reads the "schedule" member of AutomationCreate's arguments; the error is
// the tool's own text ("AutomationCreate: missing schedule", ...). Arguments
// that are not an object have no schedule.
Result<Schedule> parse_automation_schedule(const Json& args);

// The schedule in the file's form: internally tagged by "kind" ("every",
// "dailyAt", "once"), and back; nullopt for anything else.
Json schedule_to_json(const Schedule& schedule);
std::optional<Schedule> schedule_from_json(const Json& value);

}  // namespace vessarin::brain
