// Requests the agent tools leave for the desktop window (they travel on the
// AppRequestChannel of app_request_channel.hpp), the names and lists their
// checks use, and the requests' JSON form ({"kind": name, ...fields}) for
// records that leave the process or come back from outside it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "util/json.hpp"
#include "util/result.hpp"

namespace vessarin::app_control {

// Panels a request may open, in the order lists show them.
extern const std::vector<std::string_view> kPanels;
// Canonical coach-mark targets, in the order lists show them.
extern const std::vector<std::string_view> kCoachTargets;
// Accepted `advance` values (stored lower-cased).
extern const std::vector<std::string_view> kAdvanceValues;
// The Learning Center tours a request may start.
extern const std::vector<std::string_view> kCatalogTours;

// Texts joined with ", ".
std::string join_list(std::span<const std::string_view> items);

// A panel name after trimming and lower-casing, when it is one of kPanels.
std::optional<std::string> normalize_panel(std::string_view text);
// A coach-mark target: trimmed, ASCII-lower-cased, "_" -> "-", one leading
// "tour-target-" dropped, then an alias or a canonical target; nullopt otherwise.
std::optional<std::string> normalize_coach_target(std::string_view text);

struct OpenPanelRequest {
  std::string panel;
  bool operator==(const OpenPanelRequest&) const = default;
};
struct OpenProjectRequest {
  std::string path;  // the canonical folder as displayed
  std::optional<std::string> prompt;
  std::optional<std::string> agent;
  bool focus = true;
  bool operator==(const OpenProjectRequest&) const = default;
};
struct SetSettingRequest {
  std::string key;
  std::string value;
  bool operator==(const SetSettingRequest&) const = default;
};
struct GuideStep {
  std::string title;  // at most 80 characters
  std::string body;   // at most 480 characters
  std::optional<std::string> target;
  std::optional<std::string> advance;
  std::optional<std::string> open_panel;
  bool operator==(const GuideStep&) const = default;
};
struct ShowCoachMarkRequest {
  GuideStep mark;
  bool operator==(const ShowCoachMarkRequest&) const = default;
};
struct StartGuideRequest {
  std::string title;
  std::vector<GuideStep> steps;  // 1 to 12
  bool operator==(const StartGuideRequest&) const = default;
};
struct StartTourRequest {
  std::string id;
  bool operator==(const StartTourRequest&) const = default;
};
struct DismissGuideRequest {
  bool operator==(const DismissGuideRequest&) const = default;
};
// Close the window so the restarter can bring up the rebuilt program.
struct QuitForRestartRequest {
  // The restarter waiting for this process, ended when the restart is called
  // off; none when it is not known.
  std::optional<std::uint32_t> restarter_pid;
  bool operator==(const QuitForRestartRequest&) const = default;
};

using AppRequest = std::variant<OpenPanelRequest, OpenProjectRequest, SetSettingRequest, ShowCoachMarkRequest,
                                StartGuideRequest, StartTourRequest, DismissGuideRequest, QuitForRestartRequest>;

// "OpenPanel", "OpenProject", "SetSetting", "ShowCoachMark", "StartGuide",
// "StartTour", "DismissGuide", "QuitForRestart".
std::string_view app_request_kind(const AppRequest& request);

Json app_request_to_json(const AppRequest& request);
// Strict reader of the form above (the window trusts nothing it did not check).
Result<AppRequest> app_request_from_json(const Json& json);

}  // namespace vessarin::app_control
