// The window's composition root: the engine, the settings, the registry of
// what fills the window's places, the command list, the features in their one
// list (main/features.cpp), and the two parts that are not features: the
// project side (main/projects/project_host.hpp) and the agent side
// (main/agent_side/agent_side.hpp). App::create runs on the "vessarin-boot"
// worker while the splash shows, in the fixed order of app.cpp; UI-thread
// work it needs (fonts, the theme's look) runs before the first frame. Then
// every frame goes to logic() and ui() on the UI thread. Start-up decisions
// that need no window are in main/app_start_steps.hpp.
//
// What this part of the window holds (app/ARCHITECTURE.md points here):
// Beside the root: the project side (open projects, the editor; chats via `ProjectChats`), the agent side (the agent
// panel, agents' requests, accounts), the MCP endpoint (main/mcp_endpoint.hpp), the connect-phone modal with its
// save and the Phone page's actions (main/connect_phone_host.hpp, `COMPANION`), the status bar's window
// (main/status_bar_window.hpp), what extension views read: source control, the board, memory, skills
// (main/workbench_sources.hpp), and the screenshot fixtures applied (main/demo_start.hpp).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_tab.hpp"
#include "engine/engine.hpp"
#include "main/app_parts.hpp"
#include "main/app_start_steps.hpp"
#include "brand/brand.hpp"
#include "main/docks/dock_pass.hpp"
#include "main/features.hpp"
#include "main/logic_pass.hpp"
#include "main/shell/shell_state.hpp"
#include "main/sidebar/activity_button.hpp"
#include "main/sidebar/campaign_badge.hpp"
#include "window_api/picker_gate.hpp"
#include "perf/job_gate.hpp"
#include "settings/model_choices.hpp"
#include "settings/settings.hpp"
#include "theme/theme_section.hpp"
#include "theme/theme_state.hpp"
#include "ui/context.hpp"
#include "ui/toolkit.hpp"
#include "util/channel.hpp"
#include "window_api/app_command.hpp"
#include "window_api/feature.hpp"
#include "window_api/registry.hpp"

namespace vessarin::app {

class AgentSide;
class ProjectHost;
struct McpEndpoint;

namespace stdfs = std::filesystem;

class App final {
 public:
  // Source control and the Explorer reach the active project's files through it.
  friend class AppProjectFiles;
  friend struct AppStart;  // the start's longer parts (app.cpp)
  // Builds the whole application state; may be called on any thread. Never
  // fails on missing or broken files (each gives its default).
  static std::unique_ptr<App> create(ui::Context ctx, const LaunchArgs& launch);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // The UI-thread work construction queued has run (the shell waits for it).
  bool ui_work_done() const { return ui_work_pending_->load() == 0; }

  // The frame's logic pass (before ui, app_logic.cpp) and UI pass (app_frame.cpp).
  void logic(ui::Context& ctx);
  void ui(ui::Context& ctx);
  // Counts a UI pass for the idle trace (the shell calls it once per frame).
  void count_ui_pass();
  // Posts a one-line notice into the shown chat's transcript (UI thread).
  void push_toast(const std::string& text);
  const LogicPassState& logic_state() const { return logic_; }
  // Operator notices from the engine's services (any thread); each wakes the
  // frame loop and the next logic pass posts it with push_toast.
  const ChannelPtr<std::string>& operator_notices() const { return operator_notices_; }

  // The frame's state.
  ShellState& shell() { return shell_; }
  const ShellState& shell() const { return shell_; }
  // What fills the window's places (app/ARCHITECTURE.md).
  Registry& registry() { return registry_; }
  const Registry& registry() const { return registry_; }
  // What features ask of the window, drained at the frame's fixed points.
  CommandList& commands() { return *commands_; }
  // Carries out the waiting commands in order, and what those push in turn.
  void run_commands();
  // Carries out `command` at once, ahead of the waiting ones (start-up's screenshot fixtures, tests).
  void run_command(const AppCommand& command) { apply_command(command); }
  // The quiet-time gate: input raises it; background jobs wait at it.
  perf::JobGate& job_gate() { return *job_gate_; }
  // The agent panel, what agents ask of the window, the account manager.
  AgentSide& agent_side() { return *agent_side_; }
  const AgentSide& agent_side() const { return *agent_side_; }

  // The window's fill colour, RGBA bytes: the active theme's background.
  std::array<std::uint8_t, 4> background() const;
  // The open projects, the one way a folder opens, the boards, the editor.
  ProjectHost& projects() { return *projects_; }
  const ProjectHost& projects() const { return *projects_; }
  // Releases GPU objects of every open project (active first).
  void release_gl(ui::GlContext& gl);

  // A file dialog of the window (the folder's or a portrait's) is open.
  bool file_dialog_open() const { return picker_gate_->busy(); }
  // The window's features and their handles (main/features.cpp lists them);
  // feature<F>() of one the list does not hold throws std::logic_error.
  const Features& features() const { return features_; }
  template <class F>
  F& feature() const { return features_.get<F>(); }
  // VESSARIN_IDLE_TRACE was set: the frame code prints its wake causes.
  bool idle_trace() const { return switches_.idle_trace; }
  // The built-in MCP server's address; none while no server runs.
  std::optional<std::string> mcp_address() const;
  // Notices for the operator, raised at start-up and since (taken once).
  std::vector<std::string> take_notices() { return notices_->take(); }

  // The window's engine: every engine-wide service of this window's agent runs.
  engine::Engine& engine() { return *engine_; }
  // What the agents' editor tools ask (the engine's `editor_bridge`): it
  // answers from the snapshot the logic pass rebuilds every frame.
  const std::shared_ptr<const editor_bridge::EditorIntelligence>& editor_intelligence() const {
    return editor_.intelligence;
  }
  // The activity bar's content (main/activity_bar.cpp) and the side
  // bar's (main/sidebar_host.cpp), each inside its region's panel.
  void draw_activity_bar(ui::Context& ctx);
  void draw_sidebar(ui::Context& ctx, const ViewFrame& frame);
  const std::optional<stdfs::path>& shot_path() const { return shot_.path; }

  // The operator's settings: changed by their sections' SetSettings commands, saved once a frame.
  const settings::Settings& settings() const { return settings_; }
  settings::SettingsFile& settings_file() { return *settings_file_; }

  // The theme list, the active theme, its status and the themes-folder watcher.
  theme::ThemeState& themes() { return themes_; }

 private:
  App() = default;
  // Runs `work` on the UI thread before the next frame; ui_work_done() is
  // false until it has.
  void queue_ui_work(std::function<void()> work);
  // The project side over this App's chats and features (app_projects.cpp).
  void make_project_host();
  // One command (app_commands.cpp).
  void apply_command(const AppCommand& command);
  void show_centre_view(CentreView view);
  void apply_board_action(const cmd::BoardAction& action);
  // View report's answered artifact lookups: the report's file opens, or
  // the name is tried as a file; one for a project no longer shown is
  // dropped.
  void take_report_lookups();
  // Opens a report: its artifact's body file, else `payload` as a file.
  void open_report(const std::string& payload, const std::optional<std::filesystem::path>& artifact_file = std::nullopt);
  // The views, windows and commands of this build (app_registry.cpp).
  void register_places();
  // The App's own command handlers (app_commands.cpp), then the features'
  // places and handlers, in the list's order (features.cpp).
  void install_window_commands();
  template <class S>
  void install_set_settings(CommandHandlers& on, S);
  void install_palette_commands();
  // `whats_new_at_start` is start-up's decision on What's new.
  void install_features(bool whats_new_at_start);
  // The centre follows the side bar: the diff leaves with its side bar, and
  // a tied view with its own.
  void follow_side_bar();
  void draw_activity_items(ui::Context& ctx, const ActivityLook& look);
  void draw_activity_foot(ui::Context& ctx, const ActivityLook& look);
  // A choice in the activity bar: 0.2 s of settling, woken as "sidebar".
  void start_sidebar_settling(ui::Context& ctx);
  void draw_centre(ui::Context& ctx, const std::optional<ui::Rect>& agent_rect, bool settling);
  // The docks pass over this App's registry, dock states and settings, and
  // the frame it draws in (the agent panel's rectangle is the seam).
  docks::DockPass dock_pass();
  DockFrame dock_frame(const std::optional<ui::Rect>& agent_rect, bool settling) const;
  void draw_welcome(ui::Context& ctx);
  // The title bar around the project part's switcher (title_bar.cpp);
  // maximising settles the window for half a second.
  void draw_window_title_bar(ui::Context& ctx);
  void toggle_maximized(ui::Context& ctx);

  ui::Context ctx_;
  std::shared_ptr<std::atomic<int>> ui_work_pending_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<NoticeInbox> notices_ = std::make_shared<NoticeInbox>();
  std::optional<BrandTextureSlot> title_mark_;
  // The window's one file dialog at a time, shared with the features that
  // open one; closed first when the window goes.
  std::shared_ptr<PickerGate> picker_gate_ = std::make_shared<PickerGate>();
  AppDocks docks_;
  AppSwitches switches_;
  // The built-in MCP server and the workspace it serves (main/mcp_endpoint.hpp).
  std::shared_ptr<McpEndpoint> mcp_;
  AppShot shot_;
  // Held only by this App: its channel's waker wakes the frame loop while it lives.
  std::shared_ptr<const void> alive_ = std::make_shared<int>(0);
  // Shared with the jobs that wait at it, which may outlive a frame.
  std::shared_ptr<perf::JobGate> job_gate_ = std::make_shared<perf::JobGate>();
  // Made before the engine, which holds the bridge.
  AppEditorSnapshot editor_;
  std::unique_ptr<engine::Engine> engine_;
  std::unique_ptr<settings::SettingsFile> settings_file_;  // refers to the engine's secret store
  settings::Settings settings_;
  settings::ModelChoices model_choices_;
  theme::ThemeState themes_;
  // What the features read of the window (workspace, centre view, settings)
  // and what the agent side asks of it (the open project, opening another).
  class Facts;
  std::unique_ptr<Facts> facts_;
  // Every command kind the window carries out has its handler here; the
  // command list refuses the others.
  CommandHandlers handlers_;
  // After the engine: the features' jobs use its services, and each feature
  // waits for its jobs when it is stopped.
  Features features_;
  // The agent side's runs hold the engine's services; the App stops them
  // before the features and the engine go (~App).
  std::unique_ptr<AgentSide> agent_side_;
  // What the project side asks of the chats and of the parts that follow the
  // open folder (app_projects.cpp), then the project side over it; made
  // before the places are registered, as it registers the Projects home and
  // the editor first.
  class ProjectPeers;
  // Defined beside the peers (app_projects.cpp), the one file that sees them whole.
  struct DropProjectPeers {
    void operator()(ProjectPeers* peers) const;
  };
  std::unique_ptr<ProjectPeers, DropProjectPeers> project_peers_;
  std::unique_ptr<ProjectHost> projects_;
  ChannelPtr<std::string> operator_notices_ = make_channel<std::string>();
  ChannelPtr<ReportLookup> report_lookups_ = make_channel<ReportLookup>();
  LogicPassState logic_;
  ShellState shell_;
  Registry registry_;
  std::shared_ptr<CommandList> commands_ = std::make_shared<CommandList>();
  std::optional<BrandTextureSlot> welcome_logo_;
};

}  // namespace vessarin::app
