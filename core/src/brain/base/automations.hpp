// Automations: prompts the scheduler starts as agent runs at set times. The
// record types of .vessarin/brain/automations.json and the file itself (a
// strict reader, the pretty writer, the file-backed AutomationStore), the
// schedule reader that both AutomationCreate and the operator's approval
// question use, the one-line wording of a schedule, which automations are due
// at a time, and the two end-of-run updates (mark_fired, pause_automation).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin {
class Clock;
}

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

// The schedule in the file's form: "kind" first ("every", "daily-at",
// "once"), then the form's members; and back: nullopt for another kind, a
// missing member or one of the wrong type or range.
Json schedule_to_json(const Schedule& schedule);
std::optional<Schedule> schedule_from_json(const Json& value);

// ".vessarin/brain/automations.json" of a workspace.
std::filesystem::path automations_path(const std::filesystem::path& workspace);

// The file's text: pretty (two spaces), every member of every automation in
// file order with null for an absent lastRun or pausedReason, no final line
// break.
std::string automations_file_text(const std::vector<Automation>& automations);
// The strict reader of that text: a repeated member, a missing required
// member, a wrong type or an unknown schedule kind fails the whole file.
Result<std::vector<Automation>> parse_automations_file(const Json& value);
Result<std::vector<Automation>> parse_automations_text(std::string_view text);

// The file's automations in file order; a missing file is none. A file that
// breaks the reader is moved aside ("<name>.corrupt-<ms>") and named in
// `moved_aside`; one that cannot be read is an error.
Result<AutomationsLoad> load_automations(const std::filesystem::path& workspace, const Clock& clock);
// Ensures the brain layout, then replaces the file atomically. The caller
// holds the brain write lock.
Status save_automations(const std::filesystem::path& workspace, const std::vector<Automation>& automations,
                        const Clock& clock);

// The automations due at `now_ms`, in list order: enabled ones only; every N
// seconds after the last run (at once without one); daily at the slot of
// now's UTC day once now has reached it and the last run lies before it (an
// hour of 24 or more or a minute of 60 or more never); once at `at` while
// there was no run (an `at` that is not a time never). Reads no file.
std::vector<Automation> due_automations(const std::vector<Automation>& automations, std::int64_t now_ms);

// After a successful run: `lastRun` becomes `now_ms`; a once automation is
// disabled. Under the brain write lock; "Automation not found." for an id
// the file does not hold (nothing is written then).
Status mark_fired(const std::filesystem::path& workspace, std::string_view id, std::int64_t now_ms,
                  const Clock& clock);
// After a failed run: disabled with `reason`; `lastRun` kept. Same lock and
// errors as mark_fired.
Status pause_automation(const std::filesystem::path& workspace, std::string_view id, std::string_view reason,
                        const Clock& clock);

}  // namespace vessarin::brain
