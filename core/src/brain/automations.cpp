#include "brain/automations.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <limits>

#include "util/text.hpp"
#include "util/time.hpp"
#include "util/tool_args.hpp"

namespace vessarin::brain {
namespace {

Error schedule_error(std::string text) { return Error(ErrorKind::InvalidInput, std::move(text)); }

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
  if (const std::string* time = json::text_member(schedule, "time")) {
    const std::string text(text::trim(*time));
    const auto colon = text.find(':');
    if (colon == std::string::npos) return schedule_error("AutomationCreate: daily-at time must be HH:MM");
    const auto h = decimal_u32(std::string_view(text).substr(0, colon));
    if (!h) return schedule_error("AutomationCreate: daily-at hour must be numeric");
    const auto m = decimal_u32(std::string_view(text).substr(colon + 1));
    if (!m) return schedule_error("AutomationCreate: daily-at minute must be numeric");
    hour = *h;
    minute = *m;
  } else {
    const auto h = json::count_if(schedule, "hour");
    const auto m = json::count_if(schedule, "minute");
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
  const Json* found = tool_args::arg_member(args, "schedule");
  if (found == nullptr) return schedule_error("AutomationCreate: missing schedule");
  const Json& schedule = *found;
  if (!schedule.is_object()) return schedule_error("AutomationCreate: schedule must be an object");
  const std::string kind = ascii_lower(tool_args::trimmed_arg(schedule, "kind"));
  if (kind == "once" || kind == "once-at") {
    const std::string at = tool_args::trimmed_arg(schedule, "at");
    if (at.empty()) return schedule_error("AutomationCreate: schedule.at is required for once-at");
    if (!timefmt::parse_rfc3339(at)) return schedule_error("AutomationCreate: schedule.at must be an RFC3339 instant");
    return Schedule{ScheduleOnce{at}};
  }
  if (kind == "every" || kind == "every-n-secs" || kind == "every-n-seconds") {
    // "seconds" is read only when "secs" is absent, whatever "secs" holds.
    const char* key = tool_args::arg_member(schedule, "secs") != nullptr ? "secs" : "seconds";
    const auto secs = json::count_if(schedule, key);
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
  const std::string* found = json::text_member(value, "kind");
  if (found == nullptr) return std::nullopt;
  const std::string& kind = *found;
  if (kind == "every") {
    const auto secs = json::count_if(value, "secs");
    if (!secs) return std::nullopt;
    return Schedule{ScheduleEvery{*secs}};
  }
  if (kind == "dailyAt") {
    const auto h = json::count_if(value, "hour");
    const auto m = json::count_if(value, "minute");
    if (!h || !m || *h > std::numeric_limits<std::uint32_t>::max() || *m > std::numeric_limits<std::uint32_t>::max()) {
      return std::nullopt;
    }
    return Schedule{ScheduleDailyAt{static_cast<std::uint32_t>(*h), static_cast<std::uint32_t>(*m)}};
  }
  if (kind == "once") {
    if (std::optional<std::string> at = json::text_if(value, "at")) return Schedule{ScheduleOnce{std::move(*at)}};
  }
  return std::nullopt;
}

}  // namespace vessarin::brain
