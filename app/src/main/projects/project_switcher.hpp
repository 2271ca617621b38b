// The project switcher's rules apart from drawing: display names, the open
// list and the list to offer, the switcher's one action type, the saved-chat
// groups of the past-conversations window and their row texts.
//
// What this part of the window holds (the maps, core/ and app/ARCHITECTURE.md, point here):
// The title bar and the project actions (`app/src/main/title_bar.cpp` around the project host's pill, drawn in
// `app/src/main/projects/project_views.cpp`; rules apart from drawing here): `App::draw_window_title_bar` in the
// 36-point strip (unless `VESSARIN_NATIVE_CHROME`): drag (`begin_move`, restore first when maximised), double-click
// `App::toggle_maximized` (settles 0.5 s), the caption buttons and the agent panel toggle right to left, the
// centred project pill (`ProjectHost::draw_switcher`), its "project_switcher_popup" and the command pill (opens the
// command palette as Ctrl+Shift+P does). Every project action is one `SwitcherAction` handled by
// `ProjectHost::handle_switcher_action`: `open_workspace`, `ProjectHost::remove_recent_project` (two refusals; drops
// parked chats, warm record, every equal recent, `last_workspace`), `cmd::PickWorkspace` (the clone feature's folder
// dialog), `ProjectHost::rebuild_past_conversations` over `sessions::list_saved_sessions` and the
// past-conversations window (drawn in `ProjectHost::draw_modals`, a pick goes through
// `ProjectHost::open_saved_chat`), `CentreView::Projects` (the Projects home, registered by the host) and
// `ProjectHost::close_project`. `AgentPanel::project_has_active_run` gives a project's `ProjectRunStatus`
// (asked through `ProjectChats::run_status`); `agent_panel/parts/panel_helpers.hpp` has `name_hue_color` and
// `name_initials`. On-demand screenshots: `app/src/feedback/screenshots.cpp` ("screenshots/vessarin-{s}.png",
// "-2", "-3"…).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chat_parts/project_session.hpp"
#include "sessions/session_record.hpp"

namespace vessarin::agent_panel {
class AgentPanel;
}  // namespace vessarin::agent_panel

namespace vessarin::app {

namespace stdfs = std::filesystem;

// The folder's last component (lossily decoded), or the whole path's display
// form when it has none ("/").
std::string project_display_name(const stdfs::path& path);

// One project of the switcher's open list.
struct SwitcherEntry {
  stdfs::path path;
  std::string name;
  agent_panel::ProjectRunStatus status = agent_panel::ProjectRunStatus::Idle;
};

// What the switcher, the title bar or the Projects home asks for; every
// caller hands it to ProjectHost::handle_switcher_action, the one handling.
struct SwitcherAction {
  enum class Kind { Switch, RemoveFromList, OpenFolder, PastConversations, ProjectsHome, CloseProject };
  Kind kind = Kind::OpenFolder;
  stdfs::path path;  // Switch and RemoveFromList
  bool operator==(const SwitcherAction&) const = default;
};

// The panel's other open projects, last parked first, the active one and
// groups without a path skipped.
std::vector<SwitcherEntry> switcher_open_list(const agent_panel::AgentPanel& panel,
                                              const std::optional<stdfs::path>& active);

// The paths the popup offers: the open list in order, then each recent that
// is neither active nor already listed. The active project is never offered.
std::vector<stdfs::path> switcher_offer_list(std::span<const SwitcherEntry> open, std::span<const stdfs::path> recents,
                                             const std::optional<stdfs::path>& active);

// The popup's width for the available width: less 8, kept in 200..440.
float switcher_popup_width(float available);

// One project's saved chats for the past-conversations window.
struct SavedChatGroup {
  stdfs::path path;
  std::string name;
  std::vector<sessions::SessionSummary> sessions;
};

// The active project, then each recent; a path seen before is skipped, and
// so is a project without saved chats (or whose chats cannot be listed).
std::vector<SavedChatGroup> build_saved_chat_groups(
    const std::optional<stdfs::path>& active, std::span<const stdfs::path> recents,
    const std::function<std::vector<sessions::SessionSummary>(const stdfs::path&)>& list);

// A saved chat's row title: trimmed, line breaks as spaces, past 60
// characters cut to 59 and "…"; "(untitled conversation)" when empty.
std::string saved_chat_title(std::string_view first_user_prompt);
// "{turns} turns · {updated}{ · switches to that project}".
std::string saved_chat_hover(const sessions::SessionSummary& summary, bool other_project);

}  // namespace vessarin::app
