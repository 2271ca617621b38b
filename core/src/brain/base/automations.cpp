#include "brain/base/automations.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <limits>

#include "brain/base/layout.hpp"
#include "brain/base/write_lock.hpp"
#include "util/fs.hpp"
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
    out["kind"] = "daily-at";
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
  if (kind == "daily-at") {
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

namespace {

Error file_error(std::string text) { return Error(ErrorKind::InvalidData, "automations.json: " + std::move(text)); }

Result<Automation> automation_from_json(const Json& value, std::size_t index) {
  const std::string name = "automations[" + std::to_string(index) + "]";
  auto record = json::Record::of(value, name);
  if (!record) return std::move(record).error();
  Automation a;
  auto id = record->required<std::string>("id");
  if (!id) return std::move(id).error();
  auto title = record->required<std::string>("title");
  if (!title) return std::move(title).error();
  auto prompt = record->required<std::string>("prompt");
  if (!prompt) return std::move(prompt).error();
  const Json* schedule = record->find("schedule");
  if (schedule == nullptr) return record->missing("schedule");
  std::optional<Schedule> parsed = schedule_from_json(*schedule);
  if (!parsed) return file_error(name + ": \"schedule\" is not an every, daily-at or once schedule");
  auto enabled = record->optional<bool>("enabled");
  if (!enabled) return std::move(enabled).error();
  auto last_run = record->optional<std::string>("lastRun");
  if (!last_run) return std::move(last_run).error();
  auto paused = record->optional<std::string>("pausedReason");
  if (!paused) return std::move(paused).error();
  auto created = record->optional<std::string>("createdAt");
  if (!created) return std::move(created).error();
  a.id = std::move(*id);
  a.title = std::move(*title);
  a.prompt = std::move(*prompt);
  a.schedule = std::move(*parsed);
  a.enabled = enabled->value_or(true);
  a.last_run = std::move(*last_run);
  a.paused_reason = std::move(*paused);
  a.created_at = created->value_or(std::string());
  return a;
}

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Floor division for times before the epoch as well.
std::int64_t day_start_ms(std::int64_t now_ms) {
  constexpr std::int64_t kDay = 86'400'000;
  std::int64_t days = now_ms / kDay;
  if (now_ms % kDay < 0) --days;
  return days * kDay;
}

bool is_due(const Automation& a, std::int64_t now_ms) {
  if (!a.enabled) return false;
  const std::optional<std::int64_t> last = a.last_run ? timefmt::parse_rfc3339(*a.last_run) : std::nullopt;
  if (const auto* every = std::get_if<ScheduleEvery>(&a.schedule)) {
    if (!last) return true;
    // A span past the time range saturates: such an automation is never due again.
    const std::int64_t secs = every->secs > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                                  ? std::numeric_limits<std::int64_t>::max()
                                  : static_cast<std::int64_t>(every->secs);
    return timefmt::saturating_add(*last, timefmt::saturating_mul(secs, 1000)) <= now_ms;
  }
  if (const auto* daily = std::get_if<ScheduleDailyAt>(&a.schedule)) {
    if (daily->hour >= 24 || daily->minute >= 60) return false;
    const std::int64_t slot = day_start_ms(now_ms) + static_cast<std::int64_t>(daily->hour) * 3'600'000 +
                              static_cast<std::int64_t>(daily->minute) * 60'000;
    return now_ms >= slot && (!last || *last < slot);
  }
  if (last) return false;
  const std::optional<std::int64_t> at = timefmt::parse_rfc3339(std::get<ScheduleOnce>(a.schedule).at);
  return at && *at <= now_ms;
}

// Load, change the automation `id` with `change`, save: under the brain
// write lock, nothing written when the id is not in the file.
template <typename Change>
Status update_automation(const std::filesystem::path& workspace, std::string_view id, const Clock& clock,
                         Change&& change) {
  auto lock = BrainWriteLock::acquire(workspace, clock);
  if (!lock) return std::move(lock).error();
  auto loaded = load_automations(workspace, clock);
  if (!loaded) return std::move(loaded).error();
  for (Automation& a : loaded->automations) {
    if (a.id != id) continue;
    change(a);
    return save_automations(workspace, loaded->automations, clock);
  }
  return Error(ErrorKind::NotFound, "Automation not found.");
}

}  // namespace

std::filesystem::path automations_path(const std::filesystem::path& workspace) {
  return brain_dir(workspace) / "automations.json";
}

std::string automations_file_text(const std::vector<Automation>& automations) {
  Json list = Json::array();
  for (const Automation& a : automations) {
    Json item = Json::object();
    item["id"] = a.id;
    item["title"] = a.title;
    item["prompt"] = a.prompt;
    item["schedule"] = schedule_to_json(a.schedule);
    item["enabled"] = a.enabled;
    item["lastRun"] = optional_text(a.last_run);
    item["pausedReason"] = optional_text(a.paused_reason);
    item["createdAt"] = a.created_at;
    list.push_back(std::move(item));
  }
  Json file = Json::object();
  file["automations"] = std::move(list);
  return json::dump_pretty(file);
}

Result<std::vector<Automation>> parse_automations_file(const Json& value) {
  if (!value.is_object()) return file_error("the file is not a JSON object");
  std::vector<Automation> out;
  const Json* list = json::find_member(value, "automations");
  if (list == nullptr || list->is_null()) return out;
  if (!list->is_array()) return file_error("\"automations\" is not a list");
  for (std::size_t i = 0; i < list->size(); ++i) {
    auto a = automation_from_json((*list)[i], i);
    if (!a) return std::move(a).error();
    out.push_back(std::move(*a));
  }
  return out;
}

Result<std::vector<Automation>> parse_automations_text(std::string_view text) {
  auto parsed = json::parse(text);
  if (!parsed) return std::move(parsed).error();
  return parse_automations_file(*parsed);
}

Result<AutomationsLoad> load_automations(const std::filesystem::path& workspace, const Clock& clock) {
  std::vector<Automation> automations;
  auto loaded = fs::load_json_state_checked(automations_path(workspace), clock, [&](const Json& value) -> Status {
    auto parsed = parse_automations_file(value);
    if (!parsed) return std::move(parsed).error();
    automations = std::move(*parsed);
    return {};
  });
  if (!loaded) return std::move(loaded).error();
  AutomationsLoad out;
  out.moved_aside = loaded->moved_to;
  if (loaded->value) out.automations = std::move(automations);
  return out;
}

Status save_automations(const std::filesystem::path& workspace, const std::vector<Automation>& automations,
                        const Clock& clock) {
  if (auto st = ensure_brain_layout(workspace, clock); !st) return st;
  return write_file_atomically(automations_path(workspace), automations_file_text(automations), clock);
}

std::vector<Automation> due_automations(const std::vector<Automation>& automations, std::int64_t now_ms) {
  std::vector<Automation> out;
  for (const Automation& a : automations) {
    if (is_due(a, now_ms)) out.push_back(a);
  }
  return out;
}

Status mark_fired(const std::filesystem::path& workspace, std::string_view id, std::int64_t now_ms,
                  const Clock& clock) {
  return update_automation(workspace, id, clock, [&](Automation& a) {
    a.last_run = timefmt::rfc3339_ms(now_ms);
    if (std::holds_alternative<ScheduleOnce>(a.schedule)) a.enabled = false;
  });
}

Status pause_automation(const std::filesystem::path& workspace, std::string_view id, std::string_view reason,
                        const Clock& clock) {
  return update_automation(workspace, id, clock, [&](Automation& a) {
    a.enabled = false;
    a.paused_reason = std::string(reason);
  });
}

}  // namespace vessarin::brain
