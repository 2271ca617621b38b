#include "brain/automations.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <limits>

#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::brain {
namespace {

Error schedule_error(std::string text) { return Error(ErrorKind::InvalidInput, std::move(text)); }

// A JSON integer of 0 or more (a float such as 1.5, a negative number, a
// text or a bool is none).
std::optional<std::uint64_t> unsigned_integer(const Json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) {
    const std::int64_t v = value.get<std::int64_t>();
    if (v >= 0) return static_cast<std::uint64_t>(v);
  }
  return std::nullopt;
}

// Digits only with one optional leading '+', not empty, fitting 32 bits.
std::optional<std::uint32_t> decimal_u32(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

Result<Schedule> daily_schedule(const Json& schedule) {
  std::uint64_t hour = 0;
  std::uint64_t minute = 0;
  const auto time = schedule.find("time");
  if (time != schedule.end() && time->is_string()) {
    const std::string text(text::trim(time->get_ref<const std::string&>()));
    const auto colon = text.find(':');
    if (colon == std::string::npos) return schedule_error("AutomationCreate: daily-at time must be HH:MM");
    const auto h = decimal_u32(std::string_view(text).substr(0, colon));
    if (!h) return schedule_error("AutomationCreate: daily-at hour must be numeric");
    const auto m = decimal_u32(std::string_view(text).substr(colon + 1));
    if (!m) return schedule_error("AutomationCreate: daily-at minute must be numeric");
    hour = *h;
    minute = *m;
  } else {
    const auto h = schedule.contains("hour") ? unsigned_integer(schedule["hour"]) : std::nullopt;
    const auto m = schedule.contains("minute") ? unsigned_integer(schedule["minute"]) : std::nullopt;
    if (!h || !m) {
      return schedule_error("AutomationCreate: schedule.time (HH:MM) or hour/minute is required for daily-at");
    }
    hour = *h;
    minute = *m;
  }
  if (hour > 23 || minute > 59) return schedule_error("AutomationCreate: daily-at must be a valid UTC HH:MM time");
  return Schedule{ScheduleDailyAt{static_cast<std::uint32_t>(hour), static_cast<std::uint32_t>(minute)}};
}

}  // namespace

std::string describe_schedule(const Schedule& schedule) {
  if (const auto* every = std::get_if<ScheduleEvery>(&schedule)) {
    return "every " + std::to_string(every->secs) + " seconds";
  }
  if (const auto* daily = std::get_if<ScheduleDailyAt>(&schedule)) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "daily at %02u:%02u UTC", daily->hour, daily->minute);
    return buf;
  }
  return "once at " + std::get<ScheduleOnce>(schedule).at;
}

Result<Schedule> parse_automation_schedule(const Json& args) {
  if (!args.is_object() || !args.contains("schedule")) return schedule_error("AutomationCreate: missing schedule");
  const Json& schedule = args["schedule"];
  if (!schedule.is_object()) return schedule_error("AutomationCreate: schedule must be an object");
  std::string kind;
  if (schedule.contains("kind") && schedule["kind"].is_string()) {
    kind = ascii_lower(text::trim(schedule["kind"].get_ref<const std::string&>()));
  }
  if (kind == "once" || kind == "once-at") {
    std::string at;
    if (schedule.contains("at") && schedule["at"].is_string()) {
      at = std::string(text::trim(schedule["at"].get_ref<const std::string&>()));
    }
    if (at.empty()) return schedule_error("AutomationCreate: schedule.at is required for once-at");
    if (!timefmt::parse_rfc3339(at)) return schedule_error("AutomationCreate: schedule.at must be an RFC3339 instant");
    return Schedule{ScheduleOnce{at}};
  }
  if (kind == "every" || kind == "every-n-secs" || kind == "every-n-seconds") {
    // "seconds" is read only when "secs" is absent, whatever "secs" holds.
    const char* key = schedule.contains("secs") ? "secs" : "seconds";
    const auto secs = schedule.contains(key) ? unsigned_integer(schedule[key]) : std::nullopt;
    if (!secs) return schedule_error("AutomationCreate: schedule.secs is required for every-N-seconds");
    if (*secs == 0) return schedule_error("AutomationCreate: schedule.secs must be greater than 0");
    return Schedule{ScheduleEvery{*secs}};
  }
  if (kind == "daily" || kind == "daily-at") return daily_schedule(schedule);
  return schedule_error("AutomationCreate: schedule.kind must be every, daily-at, or once-at");
}

Json schedule_to_json(const Schedule& schedule) {
  Json out = Json::object();
  if (const auto* every = std::get_if<ScheduleEvery>(&schedule)) {
    out["kind"] = "every";
    out["secs"] = every->secs;
  } else if (const auto* daily = std::get_if<ScheduleDailyAt>(&schedule)) {
    out["kind"] = "dailyAt";
    out["hour"] = daily->hour;
    out["minute"] = daily->minute;
  } else {
    out["kind"] = "once";
    out["at"] = std::get<ScheduleOnce>(schedule).at;
  }
  return out;
}

std::optional<Schedule> schedule_from_json(const Json& value) {
  if (!value.is_object() || !value.contains("kind") || !value["kind"].is_string()) return std::nullopt;
  const std::string& kind = value["kind"].get_ref<const std::string&>();
  if (kind == "every") {
    const auto secs = value.contains("secs") ? unsigned_integer(value["secs"]) : std::nullopt;
    if (!secs) return std::nullopt;
    return Schedule{ScheduleEvery{*secs}};
  }
  if (kind == "dailyAt") {
    const auto h = value.contains("hour") ? unsigned_integer(value["hour"]) : std::nullopt;
    const auto m = value.contains("minute") ? unsigned_integer(value["minute"]) : std::nullopt;
    if (!h || !m || *h > std::numeric_limits<std::uint32_t>::max() || *m > std::numeric_limits<std::uint32_t>::max()) {
      return std::nullopt;
    }
    return Schedule{ScheduleDailyAt{static_cast<std::uint32_t>(*h), static_cast<std::uint32_t>(*m)}};
  }
  if (kind == "once" && value.contains("at") && value["at"].is_string()) {
    return Schedule{ScheduleOnce{value["at"].get<std::string>()}};
  }
  return std::nullopt;
}

}  // namespace vessarin::brain
