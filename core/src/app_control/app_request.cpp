/*
 * Holds the vocabulary of window requests and turns requests into JSON records and back. The
 * normalizers map loose spellings onto the lists at the top, while the JSON reader compares
 * against those lists exactly and normalizes nothing. Writer and reader share kind strings and
 * field names, so a change to a request's shape has to be made in both. Bad input comes back as an
 * error result or nullopt.
 */
#include "app_control/app_request.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "util/text.hpp"

namespace vessarin::app_control {

const std::vector<std::string_view> kPanels = {
    "files",  "search",   "source-control", "editor",   "memory",          "skills",
    "agents", "missions", "settings",       "projects", "account-manager", "learning-center"};

const std::vector<std::string_view> kCoachTargets = {
    "profile-button", "profile-account-manager", "account-manager-modal", "settings-button",
    "sidebar-files",  "sidebar-memory",          "sidebar-missions",      "sidebar-source-control",
    "agent-composer", "agent-panel",             "learning-center"};

const std::vector<std::string_view> kAdvanceValues = {"next",   "click",        "target",
                                                      "either", "target-click", "target-or-next"};

const std::vector<std::string_view> kCatalogTours = {"connect-model", "find-your-way", "memory-basics"};

namespace {

struct Alias {
  std::string_view alias;
  std::string_view target;
};

// Aliases must be lower-case with hyphens, because normalize_coach_target has already lower-cased
// the text and replaced underscores when it searches here. A match is returned without a further
// check, so each target has to be an exact kCoachTargets entry, or step_from_json would refuse it.
constexpr Alias kTargetAliases[] = {
    {"scm", "sidebar-source-control"},
    {"source-control", "sidebar-source-control"},
    {"chat", "agent-panel"},
    {"agent", "agent-panel"},
    {"files", "sidebar-files"},
    {"board", "sidebar-missions"},
    {"missions", "sidebar-missions"},
    {"memory", "sidebar-memory"},
    {"tours", "learning-center"},
    {"learning", "learning-center"},
    {"avatar", "profile-button"},
    {"profile", "profile-button"},
    {"settings", "settings-button"},
    {"settings-gear", "settings-button"},
    {"composer", "agent-composer"},
    {"chat-input", "agent-composer"},
    {"account-manager", "account-manager-modal"},
    {"account-manager-row", "profile-account-manager"},
};

bool contains(const std::vector<std::string_view>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// An absent value becomes an explicit null, so its key is still written.
Json opt(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

Json step_to_json(const GuideStep& s) {
  Json j = Json::object();
  j["title"] = s.title;
  j["body"] = s.body;
  j["target"] = opt(s.target);
  j["advance"] = opt(s.advance);
  j["open_panel"] = opt(s.open_panel);
  return j;
}

constexpr std::string_view kRecord = "app request";

// Tests ok() once after the reads, so the membership checks run only when the fields were read
// successfully. They accept canonical names alone: "sidebar-files" passes as a target, while the
// alias "files" is refused. An absent optional field skips its check.
Result<GuideStep> step_from_json(const Json& j) {
  if (!j.is_object()) return Error(ErrorKind::InvalidData, "app request: a step must be an object");
  GuideStep s;
  json::RecordReader r(j, kRecord);
  r.required("title", s.title);
  r.required("body", s.body);
  r.optional("target", s.target);
  r.optional("advance", s.advance);
  r.optional("open_panel", s.open_panel);
  if (!r.ok()) return r.error();
  if (s.target && !contains(kCoachTargets, *s.target)) return Error(ErrorKind::InvalidData, "app request: unknown target");
  if (s.advance && !contains(kAdvanceValues, *s.advance)) return Error(ErrorKind::InvalidData, "app request: unknown advance");
  if (s.open_panel && !contains(kPanels, *s.open_panel)) return Error(ErrorKind::InvalidData, "app request: unknown panel");
  return s;
}

}  // namespace

std::string join_list(std::span<const std::string_view> items) {
  std::string out;
  // The separator goes before each item but the first, so "a" and "b" give "a, b" and an empty
  // list gives an empty text.
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += items[i];
  }
  return out;
}

// Underscores are left alone here, unlike in normalize_coach_target: " Editor " gives "editor",
// but "source_control" gives nullopt.
std::optional<std::string> normalize_panel(std::string_view text) {
  std::string p = text::to_lower_ascii(text::trim(text));
  if (contains(kPanels, p)) return p;
  return std::nullopt;
}

std::optional<std::string> normalize_coach_target(std::string_view text) {
  std::string t = text::to_lower_ascii(text::trim(text));
  // Underscores must go before the prefix test, since kPrefix is spelled with hyphens.
  // "Tour_Target_SCM" becomes "tour-target-scm", then "scm", and the alias table turns that into
  // "sidebar-source-control".
  std::replace(t.begin(), t.end(), '_', '-');
  constexpr std::string_view kPrefix = "tour-target-";
  if (t.starts_with(kPrefix)) t.erase(0, kPrefix.size());
  for (const Alias& a : kTargetAliases) {
    if (a.alias == t) return std::string(a.target);
  }
  if (contains(kCoachTargets, t)) return t;
  return std::nullopt;
}

std::string_view app_request_kind(const AppRequest& request) {
  // The order must follow the alternatives of AppRequest, because the variant's index picks the
  // name: a StartTourRequest has index 5 and gives "StartTour". Inserting an alternative in one
  // place only would shift the names after it.
  static constexpr std::string_view kNames[] = {"OpenPanel", "OpenProject",  "SetSetting",   "ShowCoachMark",
                                                "StartGuide", "StartTour", "DismissGuide", "QuitForRestart"};
  return kNames[request.index()];
}

// DismissGuideRequest has no branch below, so its record holds just the kind.
Json app_request_to_json(const AppRequest& request) {
  Json j = Json::object();
  j["kind"] = std::string(app_request_kind(request));
  std::visit(
      [&](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, OpenPanelRequest>) {
          j["panel"] = r.panel;
        } else if constexpr (std::is_same_v<T, OpenProjectRequest>) {
          j["path"] = r.path;
          j["prompt"] = opt(r.prompt);
          j["agent"] = opt(r.agent);
          j["focus"] = r.focus;
        } else if constexpr (std::is_same_v<T, SetSettingRequest>) {
          j["key"] = r.key;
          j["value"] = r.value;
        } else if constexpr (std::is_same_v<T, ShowCoachMarkRequest>) {
          const Json fields = step_to_json(r.mark);
          // The step's fields are put beside kind rather than nested, which is why the reader can
          // hand the whole record to step_from_json.
          for (auto it = fields.begin(); it != fields.end(); ++it) j[it.key()] = *it;
        } else if constexpr (std::is_same_v<T, StartGuideRequest>) {
          j["title"] = r.title;
          Json steps = Json::array();
          for (const GuideStep& s : r.steps) steps.push_back(step_to_json(s));
          j["steps"] = std::move(steps);
        } else if constexpr (std::is_same_v<T, StartTourRequest>) {
          j["id"] = r.id;
        } else if constexpr (std::is_same_v<T, QuitForRestartRequest>) {
          // An unknown id is left out rather than written as null, because the reader checks the
          // value whenever the key is present and refuses null.
          if (r.restarter_pid) j["restarterPid"] = *r.restarter_pid;
        }
      },
      request);
  return j;
}

Result<AppRequest> app_request_from_json(const Json& j) {
  auto record = json::Record::of(j, kRecord);
  if (!record) return std::move(record).error();
  auto req_string = [&](std::string_view key) { return record->required<std::string>(key); };
  auto kind = req_string("kind");
  if (!kind) return kind.error();
  if (*kind == "OpenPanel") {
    auto panel = req_string("panel");
    if (!panel) return panel.error();
    if (!contains(kPanels, *panel)) return Error(ErrorKind::InvalidData, "app request: unknown panel");
    return AppRequest(OpenPanelRequest{std::move(*panel)});
  }
  if (*kind == "OpenProject") {
    OpenProjectRequest r;
    json::RecordReader fields(j, kRecord);
    fields.required("path", r.path);
    fields.optional("prompt", r.prompt);
    fields.optional("agent", r.agent);
    fields.required("focus", r.focus);
    if (!fields.ok()) return fields.error();
    return AppRequest(std::move(r));
  }
  if (*kind == "SetSetting") {
    auto key = req_string("key");
    if (!key) return key.error();
    auto value = req_string("value");
    if (!value) return value.error();
    return AppRequest(SetSettingRequest{std::move(*key), std::move(*value)});
  }
  if (*kind == "ShowCoachMark") {
    auto step = step_from_json(j);
    if (!step) return step.error();
    return AppRequest(ShowCoachMarkRequest{std::move(*step)});
  }
  if (*kind == "StartGuide") {
    auto title = req_string("title");
    if (!title) return title.error();
    auto steps = j.find("steps");
    // A missing key gives end(), so that test has to come before the iterator is dereferenced. The
    // limit of 12 equals kMaxGuideSteps; raising the tool's limit alone would let it post guides
    // that this reader refuses.
    if (steps == j.end() || !steps->is_array() || steps->empty() || steps->size() > 12) {
      return Error(ErrorKind::InvalidData, "app request: `steps` must hold 1 to 12 steps");
    }
    StartGuideRequest r{std::move(*title), {}};
    for (const Json& s : *steps) {
      auto step = step_from_json(s);
      if (!step) return step.error();
      r.steps.push_back(std::move(*step));
    }
    return AppRequest(std::move(r));
  }
  if (*kind == "StartTour") {
    auto id = req_string("id");
    if (!id) return id.error();
    if (!contains(kCatalogTours, *id)) return Error(ErrorKind::InvalidData, "app request: unknown tour");
    return AppRequest(StartTourRequest{std::move(*id)});
  }
  if (*kind == "DismissGuide") return AppRequest(DismissGuideRequest{});
  if (*kind == "QuitForRestart") {
    QuitForRestartRequest quit;
    if (const auto it = j.find("restarterPid"); it != j.end()) {
      // The type test comes first, so a negative number, a fraction or a text never reaches get().
      // 0 and 4294967296 are refused too, while 4294967295 still fits, so the cast below loses
      // nothing.
      if (!it->is_number_unsigned() || it->get<std::uint64_t>() == 0 ||
          it->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()) {
        return Error(ErrorKind::InvalidData, "app request: restarterPid must be a process id");
      }
      quit.restarter_pid = static_cast<std::uint32_t>(it->get<std::uint64_t>());
    }
    return AppRequest(quit);
  }
  return Error(ErrorKind::InvalidData, "app request: unknown kind " + *kind);
}

}  // namespace vessarin::app_control
