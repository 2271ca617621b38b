/*
 * Turns the setting keys, panel names and requests that agents send into typed values, and changes
 * nothing itself: AgentSide applies what comes back. A setting request yields a changed copy of
 * one settings section, and a panel name yields a set of effects that open_panel_by_name carries
 * out. Requests posted by tools are converted into the actions a run's events carry, so both go
 * through apply_app_control. Setting values are trimmed and lowercased before matching, while keys
 * and panel names must match exactly.
 */
#include "main/agent_side/app_control_rules.hpp"

#include <array>
#include <string>
#include <type_traits>
#include <utility>

#include "agent_panel/parts/cross_project_result.hpp"
#include "util/text.hpp"

namespace vessarin::app {

namespace {

// Only the ends are trimmed: " Full Access " becomes "full access" with its inner space kept, so
// word lists must spell out each spaced, hyphenated or joined form.
std::string rules_normalized(std::string_view value) { return text::to_lower_ascii(text::trim(value)); }

bool rules_word_in(std::string_view v, std::initializer_list<std::string_view> words) {
  for (std::string_view w : words) {
    if (v == w) return true;
  }
  return false;
}

// The section S of `current` with `set` applied: a request that was saved.
template <class S, class Set>
SettingRequest section_set(const settings::Settings& current, Set set) {
  // Edits a copy that starts from the current section, because the caller stores the section
  // whole: the fields `set` leaves alone must keep their present values.
  S section = settings::section_of<S>(current);
  set(section);
  return SettingRequest{SettingChange::Saved, settings::SectionValue(std::move(section))};
}

}  // namespace

// "auto" means AcceptEdits, not Bypass. A word outside the lists, such as "accept_edits" with an
// underscore, gives nullopt rather than a default mode.
std::optional<settings::PermissionMode> parse_permission_mode(std::string_view value) {
  const std::string v = rules_normalized(value);
  if (v == "plan") return settings::PermissionMode::Plan;
  if (rules_word_in(v, {"auto", "acceptedits", "accept-edits", "accept edits"})) return settings::PermissionMode::AcceptEdits;
  if (rules_word_in(v, {"yolo", "bypass", "bypass permissions", "fullaccess", "full-access", "full access"})) {
    return settings::PermissionMode::Bypass;
  }
  return std::nullopt;
}

// Everything outside the list counts as off, the empty string included. For the on/off keys an
// unknown word is therefore saved as false, not ignored.
bool setting_word_on(std::string_view value) {
  return rules_word_in(rules_normalized(value), {"1", "on", "yes", "true", "enabled"});
}

SettingRequest setting_request(const settings::Settings& current, std::string_view key, std::string_view value) {
  // The value isn't checked here, since the theme list is not at hand; apply_setting_action looks
  // it up by slug or label.
  if (key == "theme") return {SettingChange::Theme, std::nullopt};
  const bool on = setting_word_on(value);
  if (key == "reduced_effects") {
    return section_set<settings::PerformanceSettings>(current, [on](auto& s) { s.reduced_effects = on; });
  }
  if (key == "show_commit_avatars") {
    return section_set<settings::GeneralSettings>(current, [on](auto& s) { s.show_commit_avatars = on; });
  }
  if (key == "permission_mode") {
    const auto mode = parse_permission_mode(value);
    // Leaves the stored mode untouched on an unknown word, and guarantees that the lambda below
    // dereferences a mode that is set.
    if (!mode) return {};
    return section_set<settings::AgentSettings>(current, [mode](auto& s) { s.permission_mode = *mode; });
  }
  if (key == "sandbox_mode") {
    const std::string v = rules_normalized(value);
    std::optional<settings::SandboxMode> mode;
    if (v == "off") {
      mode = settings::SandboxMode::Off;
    } else if (v == "advisory") {
      mode = settings::SandboxMode::Advisory;
    } else if (v == "os") {
      mode = settings::SandboxMode::Os;
    } else {
      // There is no fallback to Off: a misspelt "advisry" keeps the sandbox as it was.
      return {};
    }
    return section_set<settings::SafetySettings>(current, [mode](auto& s) { s.sandbox_mode = *mode; });
  }
  if (key == "mission_auto_continue") {
    return section_set<settings::MissionSettings>(current, [on](auto& s) { s.mission_auto_continue = on; });
  }
  if (key == "worktree_isolation") {
    return section_set<settings::AgentSettings>(current, [on](auto& s) { s.worktree_isolation = on; });
  }
  if (key == "agent_handles_campaigns") {
    return section_set<settings::MissionSettings>(current, [on](auto& s) { s.agent_handles_campaigns = on; });
  }
  // Both keys write the same field, so when both are sent the later request wins.
  if (key == "agent_publishes_team_memory" || key == "agent_handles_memory") {
    return section_set<settings::MissionSettings>(current, [on](auto& s) { s.agent_publishes_team_memory = on; });
  }
  return {};
}

// An unset field means "leave that part as it is": "missions" sets both the side-bar tab and the
// centre, "editor" only the centre. An unknown name returns no effects, though open_panel_by_name
// has made the side bar visible by then.
PanelEffect panel_effect(std::string_view name) {
  PanelEffect e;
  if (name == "files") {
    e.tab = SidebarView::Files;
  } else if (name == "search") {
    e.tab = SidebarView::Search;
  } else if (name == "source-control") {
    e.tab = SidebarView::SourceControl;
    // open_panel_by_name acts on this flag directly, whereas the tab and the centre go out as
    // pushed commands.
    e.invalidate_source_control = true;
    e.centre = CentreView::Editor;
  } else if (name == "memory") {
    e.tab = SidebarView::Memory;
  } else if (name == "skills") {
    e.tab = SidebarView::Skills;
  } else if (name == "agents") {
    e.tab = SidebarView::Agents;
    e.centre = CentreView::Agents;
  } else if (name == "missions") {
    e.tab = SidebarView::Missions;
    e.centre = CentreView::Board;
  } else if (name == "editor") {
    e.centre = CentreView::Editor;
  } else if (name == "projects") {
    e.centre = CentreView::Projects;
  } else if (name == "settings") {
    e.settings_window = true;
  } else if (name == "account-manager") {
    e.account_manager = true;
  } else if (name == "learning-center") {
    e.learning_center = true;
  }
  return e;
}

agent::AppAction app_action_from_request(const app_control::AppRequest& request) {
  namespace aa = agent::app_action;
  namespace ac = app_control;
  auto step = [](const ac::GuideStep& s) {
    // Filled by position, so the field order of both step types has to stay in agreement.
    return aa::GuideStep{s.title, s.body, s.target, s.advance, s.open_panel};
  };
  return std::visit(
      [&](const auto& r) -> agent::AppAction {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, ac::OpenPanelRequest>) {
          return aa::OpenPanel{r.panel};
        } else if constexpr (std::is_same_v<T, ac::OpenProjectRequest>) {
          return aa::OpenProject{r.path, r.prompt, r.agent, r.focus};
        } else if constexpr (std::is_same_v<T, ac::SetSettingRequest>) {
          return aa::SetSetting{r.key, r.value};
        } else if constexpr (std::is_same_v<T, ac::ShowCoachMarkRequest>) {
          return aa::ShowCoachMark{r.mark.title, r.mark.body, r.mark.target, r.mark.advance, r.mark.open_panel};
        } else if constexpr (std::is_same_v<T, ac::StartGuideRequest>) {
          aa::StartGuide g{r.title, {}};
          for (const ac::GuideStep& s : r.steps) g.steps.push_back(step(s));
          return g;
        } else if constexpr (std::is_same_v<T, ac::StartTourRequest>) {
          return aa::StartTour{r.id};
        } else if constexpr (std::is_same_v<T, ac::DismissGuideRequest>) {
          return aa::DismissGuide{};
        } else {
          // Catches every request type not named above, so a new one needs its own branch or it
          // would act as a quit. The restarter_pid is not carried over; handle_app_request passes
          // a quit to quit_for_restart before converting, which keeps it.
          return aa::Quit{};
        }
      },
      request);
}

app_control::AppRequest app_request_from_action(const agent::AppAction& action) {
  namespace aa = agent::app_action;
  namespace ac = app_control;
  // Generic because it takes both a guide step and a whole ShowCoachMark, which has the same five
  // fields.
  auto step = [](const auto& s) { return ac::GuideStep{s.title, s.body, s.target, s.advance, s.open_panel}; };
  return std::visit(
      [&](const auto& a) -> ac::AppRequest {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, aa::OpenPanel>) {
          return ac::OpenPanelRequest{a.panel};
        } else if constexpr (std::is_same_v<T, aa::OpenProject>) {
          return ac::OpenProjectRequest{a.path, a.prompt, a.agent, a.focus};
        } else if constexpr (std::is_same_v<T, aa::SetSetting>) {
          return ac::SetSettingRequest{a.key, a.value};
        } else if constexpr (std::is_same_v<T, aa::ShowCoachMark>) {
          return ac::ShowCoachMarkRequest{step(a)};
        } else if constexpr (std::is_same_v<T, aa::StartGuide>) {
          ac::StartGuideRequest g{a.title, {}};
          for (const aa::GuideStep& s : a.steps) g.steps.push_back(step(s));
          return g;
        } else if constexpr (std::is_same_v<T, aa::StartTour>) {
          return ac::StartTourRequest{a.id};
        } else if constexpr (std::is_same_v<T, aa::DismissGuide>) {
          return ac::DismissGuideRequest{};
        } else {
          // As in the other direction, an action type without a branch ends up here as a quit
          // request.
          return ac::QuitForRestartRequest{};
        }
      },
      action);
}

std::optional<agent_panel::CrossProjectOrigin> origin_of_posted(const app_control::AppRequestOrigin& origin,
                                                                const app_control::AppRequest& request) {
  // Without a session there is no chat to hold or report back to: open_project_request then gets
  // no origin, and the work joins the back of the target's queue instead of the front.
  if (origin.session_id.empty()) return std::nullopt;
  agent_panel::CrossProjectOrigin out;
  out.origin_folder = origin.workspace_root;
  out.origin_session_key = origin.session_id;
  // The path as the request gave it, before open_project_request resolves it to a folder.
  if (const auto* open = std::get_if<app_control::OpenProjectRequest>(&request)) out.target_project = open->path;
  return out;
}

}  // namespace vessarin::app
