// The application state of the window: the engine, the settings, the window's
// own state, the registry of what fills its places, the command list features
// ask the window through, and the frame's order. Construction (App::create) runs on the
// "vessarin-boot" worker while the splash shows, in a fixed order (see
// app.cpp); work it needs done on the UI thread (the fonts, the theme's look)
// is queued on the UI context and runs before the App's first frame.
// Afterwards every frame goes to logic() and ui() on the UI thread.
//
// The window's features are modules (window_api/feature.hpp) in one list
// (main/features.cpp), run in its order; the phone companion is the first of
// them (main/phone_feature.hpp), made at construction step 9 because the
// agent panel's runs need its link to the phones. The decisions of start-up
// that need no window (what's new, docks, the workspace and `--session`
// choice, the repaint hook) are in main/app_start_steps.hpp. Notices raised
// by `App::create` itself wait in the App's `NoticeInbox` (`take_notices()`)
// for the first logic pass; the engine's go on its notice channel.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_tab.hpp"
#include "engine/engine.hpp"
#include "main/app_start_steps.hpp"
#include "main/brand.hpp"
#include "main/docks/dock_pass.hpp"
#include "main/logic_pass.hpp"
#include "main/project_switcher.hpp"
#include "main/screenshot_mode.hpp"
#include "main/shell_state.hpp"
#include "main/sidebar/activity_button.hpp"
#include "main/sidebar/campaign_badge.hpp"
#include "main/workspace_open.hpp"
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

namespace stdfs = std::filesystem;

// The command line the window was started with (the arguments after the
// program path).
struct LaunchArgs {
  std::vector<std::string> args;
};

// Operator notices raised while the App is built and by the engine's
// services afterwards (any thread); the logic pass takes them to show.
struct NoticeInbox {
  std::mutex mu;
  std::vector<std::string> texts;
  void push(std::string text);
  std::vector<std::string> take();
};

// What the board tidy of a workspace's open answered: the leases it
// released, or the error that stopped it (the brain lock's time-out); then
// the campaign the restart recovery after it found to resume.
struct BoardTidyDone {
  std::filesystem::path folder;
  std::uint64_t leases_cleared = 0;
  std::optional<std::string> error;
  std::optional<std::string> resume_campaign;
};

// The window's view state that is not stored in the settings file (or is
// copied from it at start-up).
struct WindowState {
  settings::SidebarTab tab = settings::SidebarTab::SourceControl;
  bool codec_muted = false;
};

class App final {
 public:
  // Source control and the Explorer reach the active project's files through it.
  friend class AppProjectFiles;
  // Builds the whole application state; may be called on any thread. Never
  // fails on missing or broken files (each gives its default).
  static std::unique_ptr<App> create(ui::Context ctx, const LaunchArgs& launch);
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Whether the UI-thread work construction queued (fonts, the theme's look)
  // has run; the boot shell shows the App only after it has.
  bool ui_work_done() const { return ui_work_pending_->load() == 0; }

  // The per-frame logic pass (before ui): takes in what happened off the UI
  // thread and runs the periodic upkeep, in a fixed order (app_logic.cpp).
  void logic(ui::Context& ctx);
  // Counts a UI pass for the idle trace (the shell calls it once per frame).
  void count_ui_pass();
  // Posts a one-line notice into the shown chat's transcript (UI thread).
  void push_toast(const std::string& text);
  const LogicPassState& logic_state() const { return logic_; }
  // Operator notices from the engine's services (any thread); each wakes the
  // frame loop and the next logic pass posts it with push_toast.
  const ChannelPtr<std::string>& operator_notices() const { return operator_notices_; }
  // The last board tidy of an open, as the logic pass took it.
  const std::optional<BoardTidyDone>& last_board_tidy() const { return last_board_tidy_; }
  // The per-frame UI pass.
  void ui(ui::Context& ctx);

  // The frame's state.
  ShellState& shell() { return shell_; }
  const ShellState& shell() const { return shell_; }
  // What fills the window's places: registered at construction, drawn by the
  // frame at their fixed places (app/ARCHITECTURE.md).
  Registry& registry() { return registry_; }
  const Registry& registry() const { return registry_; }
  // The list features push what they ask of the window on; the frame drains
  // it at its fixed points (run_commands). Shared with the agent panel.
  CommandList& commands() { return *commands_; }
  // Carries out every waiting command in the order pushed, and what those
  // push in turn.
  void run_commands();
  // The window's quiet-time gate: input raises it; background jobs the
  // window starts take their working slots from it.
  perf::JobGate& job_gate() { return *job_gate_; }
  // What the file index's jobs take from the window: this gate, git, the
  // blocking pool and a frame when a result waits.
  FileIndexServices file_index_services() const { return window_file_index_services(job_gate_, ctx_); }
  // The agent side: the agent panel, what agents ask of the window, the
  // account manager, the run sounds (main/agent_side/agent_side.hpp).
  AgentSide& agent_side() { return *agent_side_; }
  const AgentSide& agent_side() const { return *agent_side_; }

  // The window's fill colour, RGBA bytes: the active theme's background.
  std::array<std::uint8_t, 4> background() const;
  // Writes the workspace UI state of every open project (active first).
  void save_workspace_ui_states();
  // Releases GPU objects of every open project (active first).
  void release_gl(ui::GlContext& gl);

  // The active project's folder (none while no project is open), and the
  // chat session the command line asked to restore in it.
  const std::optional<stdfs::path>& workspace() const { return active_project_.workspace; }
  const std::optional<std::string>& session_to_restore() const { return session_to_restore_; }

  // Opens `folder` as the active project (UI thread; every caller goes
  // through here): legacy folder renames, the nested-project check, a warm
  // project swapped back in or a fresh one prepared, the chat switch, the
  // recent projects and the settings save, the project listing. Never fails:
  // each step's failure is absorbed.
  void open_workspace(const stdfs::path& folder);
  // A file dialog of the window (the folder's or a portrait's) is open.
  bool file_dialog_open() const { return picker_gate_->busy(); }
  // The window's feature of type F (main/features.cpp lists them); a type
  // the list does not hold throws std::logic_error.
  template <class F>
  F& feature() {
    for (const std::unique_ptr<Feature>& f : features_) {
      if (auto* found = dynamic_cast<F*>(f.get())) return *found;
    }
    throw std::logic_error("the window has no such feature");
  }
  template <class F>
  const F& feature() const {
    for (const std::unique_ptr<Feature>& f : features_) {
      if (const auto* found = dynamic_cast<const F*>(f.get())) return *found;
    }
    throw std::logic_error("the window has no such feature");
  }
  // Files the editor was asked to open (or preview) while no project's
  // editor existed: the next project's editor takes them on its first frame.
  bool editor_requests_waiting() const { return !parked_for_editor_.empty(); }
  // The project listing, rebuilt at most every 0.5 s of the UI clock `now`
  // unless forced (several views ask for it every frame).
  const std::vector<ProjectListEntry>& cached_listing(double now, bool force);
  const ProjectRecord& active_project() const { return active_project_; }
  const WarmProjects& warm_projects() const { return warm_projects_; }
  // The project actions of the title bar's switcher and the Projects home,
  // all carried out here (title_bar.cpp).
  void handle_switcher_action(const SwitcherAction& action);
  // Drops `path` from the recent projects, its warm record and its parked
  // chats; refused (with a notice) for the active project and for a project
  // whose chat runs. The folder on disk is never touched.
  void remove_recent_project(const stdfs::path& path);
  // Back to the no-project state; refused while any chat runs.
  void close_project();
  // The saved chats of the active project and each recent one.
  void rebuild_past_conversations();
  const std::vector<SavedChatGroup>& past_conversations() const { return past_conversations_; }
  bool past_conversations_open() const { return past_conversations_open_; }
  // A saved chat picked in the past-conversations window.
  void open_saved_chat(const stdfs::path& project, const std::string& session_id);
  // Flips maximised and lets the window settle for half a second.
  void toggle_maximized(ui::Context& ctx);
  // The two warnings a workspace open raises; the window shell shows each
  // until the operator closes it.
  bool workspace_lock_warning() const { return workspace_lock_warning_; }
  const std::optional<std::string>& nested_project_notice() const { return nested_project_notice_; }
  // Draws the two warnings in the modal phase of the frame (lock first, so
  // the nested-project warning lies on top).
  void show_workspace_lock_warning(ui::Context& ctx);
  void show_nested_project_warning(ui::Context& ctx);

  // The mission board model of an open project (its session's); null when
  // the project has no session.
  board::BoardTab* project_board(const stdfs::path& root);
  // What the board models act through; none when the program has no
  // mission engine.
  std::optional<board::BoardServices> board_services() const;
  // The open project's board after its change check (which never waits);
  // null without a project, a session or a mission engine.
  board::BoardTab* refreshed_board();
  const WindowState& window_state() const { return window_; }
  WindowState& window_state() { return window_; }
  const DockState& docks() const { return docks_; }
  // The seam dockables' states (the built-ins by slot), kept by the docks pass.
  const docks::DockStates& dock_states() const { return dock_states_; }
  docks::DockStates& dock_states() { return dock_states_; }
  // VESSARIN_IDLE_TRACE was set: the frame code prints its wake causes.
  bool idle_trace() const { return idle_trace_; }
  // The built-in MCP server's address; absent (the window works without the
  // built-in server until the MCP server subsystem starts one).
  const std::optional<std::string>& mcp_address() const { return mcp_address_; }
  // Notices for the operator, raised at start-up and since (taken once).
  std::vector<std::string> take_notices() { return notices_->take(); }

  // A file to the editor (parked until a project's editor exists).
  void open_in_editor(const std::filesystem::path& file, std::optional<std::uint32_t> line = std::nullopt,
                      std::optional<std::string> text = std::nullopt);
  // What the window hands each project's editor: the clock, the blocking
  // pool, a frame on request and the system opener.
  editor::EditorServices editor_services() const;
  // The active project's editor draws in the centre, after taking a file
  // the window was asked to open before it existed.
  void draw_editor(ui::Context& ctx);

  // The window's engine: every engine-wide service of the agent runs this
  // window starts.
  engine::Engine& engine() { return *engine_; }
  // The activity bar's content (main/sidebar/activity_bar.cpp) and the side
  // bar's (main/sidebar/sidebar_host.cpp), each inside its region's panel.
  void draw_activity_bar(ui::Context& ctx);
  void draw_sidebar(ui::Context& ctx, const ViewFrame& frame);
  const std::optional<stdfs::path>& shot_path() const { return shot_path_; }

  // The operator's settings (read and changed on the UI thread only). A
  // change is followed by settings().save(settings_file()), or, while
  // background results are handled, by settings_file().request_save(): the
  // next logic pass saves once.
  settings::Settings& settings() { return settings_; }
  settings::SettingsFile& settings_file() { return *settings_file_; }
  // The model choices and built-in model lists restored at start-up.
  const settings::ModelChoices& model_choices() const { return model_choices_; }

  // The theme list, the active theme, its status and the themes-folder watcher.
  theme::ThemeState& themes() { return themes_; }

 private:
  App() = default;
  // Runs `work` on the UI thread before the next frame; ui_work_done() is
  // false until it has.
  void queue_ui_work(std::function<void()> work);
  // The fresh-open steps of open_workspace on the (empty) active record.
  void init_project_record(const stdfs::path& folder);
  // Tells what keeps the open folder that `folder` is the workspace now.
  void announce_workspace(const stdfs::path& folder);
  // Moves the agent panel's chats from the project left to `folder`'s.
  void switch_agent_panel(const stdfs::path& old_workspace, const stdfs::path& folder);
  // One command (app_commands.cpp).
  void apply_command(const AppCommand& command);
  void show_centre_view(CentreView view);
  void apply_board_action(const cmd::BoardAction& action);
  // The views, windows and commands of this build (app_registry.cpp).
  void register_places();
  // The App's own command handlers (app_commands.cpp), then the features'
  // places and handlers, in the list's order (features.cpp).
  void install_window_commands();
  void install_palette_commands();
  // `whats_new_at_start` is start-up's decision on What's new (step 4).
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
  // The title bar, the switcher pill and popup, the Projects home page and
  // the past-conversations window (title_bar.cpp).
  void draw_window_title_bar(ui::Context& ctx);
  std::optional<SwitcherAction> draw_project_switcher(ui::Context& ctx, float pill_width, float row_h);
  void draw_projects_home(ui::Context& ctx);
  void draw_past_conversations(ui::Context& ctx);

  ui::Context ctx_;
  std::shared_ptr<std::atomic<int>> ui_work_pending_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<NoticeInbox> notices_ = std::make_shared<NoticeInbox>();
  std::optional<BrandTextureSlot> title_mark_;
  std::optional<std::string> session_to_restore_;
  ProjectRecord active_project_;
  WarmProjects warm_projects_;
  // The window's one file dialog at a time, shared with the features that
  // open one; closed first when the window goes.
  std::shared_ptr<PickerGate> picker_gate_ = std::make_shared<PickerGate>();
  bool constructed_ = false;  // App::create has returned: the UI thread runs the App
  bool workspace_lock_warning_ = false;
  std::optional<std::string> nested_project_notice_;
  std::vector<ProjectListEntry> project_listing_;
  double project_listing_built_at_ = 0;
  WindowState window_;
  DockState docks_;
  docks::DockStates dock_states_;
  docks::DockablesSettingsTab dock_settings_tab_;
  docks::DebugDock debug_dock_;
  bool idle_trace_ = false;
  std::optional<std::string> mcp_address_;
  std::optional<stdfs::path> shot_path_;
  std::optional<ScreenshotMode> shot_;
  // Held only by this App: its channel's waker wakes the frame loop while it lives.
  std::shared_ptr<const void> alive_ = std::make_shared<int>(0);
  // Shared with the jobs that wait at it, which may outlive a frame.
  std::shared_ptr<perf::JobGate> job_gate_ = std::make_shared<perf::JobGate>();
  std::unique_ptr<engine::Engine> engine_;
  std::unique_ptr<settings::SettingsFile> settings_file_;  // refers to the engine's secret store
  settings::Settings settings_;
  settings::ModelChoices model_choices_;
  // The Missions badge's count of campaigns ready for review, as the open
  // project's board last had it.
  std::uint64_t ready_campaigns_ = 0;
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
  std::vector<std::unique_ptr<Feature>> features_;
  // The agent side's runs hold the engine's services; the App stops them
  // before the features and the engine go (~App).
  std::unique_ptr<AgentSide> agent_side_;
  // Editor requests made while no project's editor existed.
  std::vector<AppCommand> parked_for_editor_;
  ChannelPtr<std::string> operator_notices_ = make_channel<std::string>();
  // The open's board tidy answers here (from the blocking pool).
  ChannelPtr<BoardTidyDone> board_tidies_ = make_channel<BoardTidyDone>();
  std::optional<BoardTidyDone> last_board_tidy_;
  LogicPassState logic_;
  ShellState shell_;
  Registry registry_;
  std::shared_ptr<CommandList> commands_ = std::make_shared<CommandList>();
  std::vector<SavedChatGroup> past_conversations_;
  bool past_conversations_open_ = false;
  std::optional<BrandTextureSlot> welcome_logo_;
  bool native_chrome_ = false;
  bool sidebar_debug_ = false;
  float sidebar_debug_width_ = -1;
};

// The lock warning's buttons, "Continue anyway" and "Dismiss": a click on
// either lowers `open` (the flag that keeps the warning shown).
void draw_continue_anyway(bool& open);

}  // namespace vessarin::app
