// The project side of the window: the active project and the warm ones kept
// for switching back, the one way a folder opens (`open_workspace`), the
// project listing the views show, the project actions of the title bar's
// switcher and the Projects home, the past-conversations window, the two
// warnings an open raises, the open projects' mission boards, and the active
// project's editor (with the requests made while no editor existed).
//
// What it needs of the chats goes through `ProjectChats`, of the parts that
// follow the folder through `ProjectFollowers` (main/projects/project_peers.hpp).
// The App owns it and draws its pieces at their places in the frame.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/model/shared_cells.hpp"
#include "board/board_tab.hpp"
#include "main/projects/file_index.hpp"
#include "main/projects/project_switcher.hpp"
#include "main/projects/workspace_open.hpp"
#include "settings/settings.hpp"
#include "system_open/system_open.hpp"
#include "ui/context.hpp"
#include "util/channel.hpp"
#include "window_api/app_command.hpp"
#include "window_api/feature.hpp"
#include "window_api/registry.hpp"
#include "window_api/retained_state.hpp"

namespace vessarin::engine {
class Engine;
}  // namespace vessarin::engine
namespace vessarin::perf {
class JobGate;
}  // namespace vessarin::perf

namespace vessarin::agent_panel {
class DispatchGitLanes;
}  // namespace vessarin::agent_panel

namespace vessarin::app {

class ProjectChats;
class ProjectFollowers;
struct ShellState;

namespace stdfs = std::filesystem;

// What the board tidy of a workspace's open answered: the leases it
// released, or the error that stopped it (the brain lock's time-out); then
// the campaign the restart recovery after it found to resume.
struct BoardTidyDone {
  stdfs::path folder;
  std::uint64_t leases_cleared = 0;
  std::optional<std::string> error;
  std::optional<std::string> resume_campaign;
};

// The disk half of an open, done before any of the window's state changes:
// the legacy folder renames, the left projects' editor layouts written, and
// for a fresh record the local-state folder, the session lock, the brain's
// layout, the default agents and the saved editor layout read; then the
// timeline's note of the open.
struct WorkspaceOpenPrep {
  stdfs::path folder;
  bool fresh = false;
  std::optional<workspace::SessionLock> session_lock;
  workspace::WorkspaceUiRead ui_state;
};

// What the project side works with, all owned by the window and outliving it.
struct ProjectHostParts {
  ui::Context ctx;
  // The recent projects and the last one open are changed through the
  // window's SetSettings command, carried out at once by `handlers`.
  const settings::Settings& settings;
  engine::Engine& engine;
  ShellState& shell;
  // The window's own handlers: a project action that asks for a command
  // (the folder dialog) has it carried out at once.
  CommandHandlers& handlers;
  CommandList& commands;
  ProjectChats& chats;
  ProjectFollowers& followers;
  std::shared_ptr<perf::JobGate> job_gate;
  // The built-in MCP server's address, as the window has it when a folder opens.
  const std::optional<std::string>& mcp_address;
  bool idle_trace = false;
  // Hands files and links to the system, telling a failed start with the
  // window's notices.
  SystemOpener opener;
};

class ProjectHost final : public RetainedStateSource {
 public:
  explicit ProjectHost(ProjectHostParts parts);
  ~ProjectHost();
  ProjectHost(const ProjectHost&) = delete;
  ProjectHost& operator=(const ProjectHost&) = delete;

  // The centre views (the Projects home, the editor) and the commands this
  // part carries out.
  void register_places(Registry& registry);
  // The active project's editor row of the performance panel's retained
  // state (none without an editor).
  void retained_state_rows(RetainedStateRows& rows) const override;
  void install_commands(CommandHandlers& on);
  // The window is built: the UI thread owns the toolkit's clock from now on.
  void mark_started() { started_ = true; }

  // The active project's folder (none while no project is open), and the
  // chat session the command line asked to restore in it.
  const std::optional<stdfs::path>& workspace() const { return active_.workspace; }
  const std::optional<std::string>& session_to_restore() const { return session_to_restore_; }
  void set_session_to_restore(std::optional<std::string> session) { session_to_restore_ = std::move(session); }
  const ProjectRecord& active_project() const { return active_; }
  ProjectRecord& active_project() { return active_; }
  const WarmProjects& warm_projects() const { return warm_; }

  // Opens `folder` as the active project (UI thread; every caller goes
  // through here): legacy folder renames, the nested-project check, a warm
  // project swapped back in or a fresh one prepared, the chat switch, the
  // recent projects and the settings save, the project listing. Never fails:
  // each step's failure is absorbed.
  void open_workspace(const stdfs::path& folder);
  // The same open asked from a frame: its disk half runs on the blocking
  // pool and a later frame's end (`take_workspace_opens`) carries out the
  // rest; `then` runs once that is done (it checks `workspace()`). Opens
  // asked while one waits follow it in their order; the Projects home shows
  // "Opening {name}…" meanwhile.
  void request_open_workspace(const stdfs::path& folder, std::function<void()> then = {});
  // The folder whose open waits for its disk half; none otherwise.
  const std::optional<stdfs::path>& opening() const { return opening_; }
  // Takes the opens' disk halves (frame end) and finishes each open.
  void take_workspace_opens();
  // The same, but the folder joins neither the recent projects nor
  // `last_workspace`, and the settings are not written: screenshot mode's
  // demo project is no project of the operator's.
  void open_workspace_without_remembering(const stdfs::path& folder);
  // The project listing, rebuilt at most every 0.5 s of the UI clock `now`
  // unless forced (several views ask for it every frame).
  const std::vector<ProjectListEntry>& cached_listing(double now, bool force);
  // The project actions of the title bar's switcher and the Projects home,
  // all carried out here.
  void handle_switcher_action(const SwitcherAction& action);
  // Drops `path` from the recent projects, its warm record and its parked
  // chats; refused (with a notice) for the active project and for a project
  // whose chat runs. The folder on disk is never touched.
  void remove_recent_project(const stdfs::path& path);
  // Back to the no-project state; refused while any chat runs.
  void close_project();
  // The same, but the settings keep `last_workspace` and are not written:
  // screenshot mode's welcome fixtures leave the operator's files alone.
  void close_project_keeping_settings();
  // Writes the workspace UI state of every open project (active first).
  void save_workspace_ui_states();

  // The saved chats of the active project and each recent one, and the
  // window that lists them. The listings (which may rewrite a sessions
  // index) are read on the blocking pool; the window shows "Loading…" until
  // a later frame takes them (take_past_conversations, from its draw).
  void rebuild_past_conversations();
  void show_past_conversations();
  const std::vector<SavedChatGroup>& past_conversations() const { return past_conversations_; }
  bool past_conversations_open() const { return past_conversations_open_; }
  bool past_conversations_loading() const { return past_conversations_reading_ != nullptr; }
  // The listings, once read; true when they were taken.
  bool take_past_conversations();
  // A saved chat picked in the past-conversations window.
  void open_saved_chat(const stdfs::path& project, const std::string& session_id);

  // The two warnings a workspace open raises; the window shows each until
  // the operator closes it.
  bool workspace_lock_warning() const { return workspace_lock_warning_; }
  const std::optional<std::string>& nested_project_notice() const { return nested_project_notice_; }

  // The modal phase of the frame: the lock warning, the past-conversations
  // window, then the nested-project warning, so it lies on top.
  void draw_modals(ui::Context& ctx);
  // The title bar's project pill, command pill and switcher popup at the
  // cursor; the action picked, carried out by the caller after the bar's
  // own widgets.
  std::optional<SwitcherAction> draw_switcher(ui::Context& ctx, float pill_width, float row_h);

  // The mission board model of an open project (its chats'); null when the
  // project has none.
  board::BoardTab* project_board(const stdfs::path& root);
  // What the board models act through; none without a mission engine.
  std::optional<board::BoardServices> board_services() const;
  // The open project's board after its change check (which never waits);
  // null without a project, its chats or a mission engine.
  board::BoardTab* refreshed_board();
  // The Missions badge's count of campaigns ready for review: the open
  // project's board, or the last count while there is none.
  std::uint64_t ready_campaigns();
  // Takes the board tidies' answers (logic pass); the last one is kept.
  void take_board_tidies();
  const std::optional<BoardTidyDone>& last_board_tidy() const { return last_board_tidy_; }

  // A file for the active project's editor; kept for the next project's
  // editor while none exists. `take_keyboard`: its text takes the keyboard.
  void open_in_editor(const stdfs::path& file, std::optional<std::uint32_t> line = std::nullopt,
                      std::optional<std::string> text = std::nullopt, bool take_keyboard = false);
  void preview_in_editor(const cmd::PreviewMarkdown& preview);
  bool editor_requests_waiting() const { return !parked_for_editor_.empty(); }
  // What the window hands each project's editor: the clock, the blocking
  // pool, a frame on request and the system opener.
  editor::EditorServices editor_services() const;
  // What the file index's jobs take from the window: its quiet-time gate,
  // git, the blocking pool and a frame when a result waits.
  FileIndexServices file_index_services() const;

 private:
  // close_project, with or without forgetting and saving the last workspace.
  void close_project_and(bool forget_last);
  // Step 7 of an open: the recent projects, first-edit review and last workspace, saved.
  void remember_opened_folder(const stdfs::path& folder);
  // Off only inside open_workspace_without_remembering.
  bool remember_opens_ = true;
  // The open's fresh-or-warm choice, the left layouts and what the disk half
  // needs, taken on the UI thread; the disk half itself, on any thread.
  struct OpenAsk;
  OpenAsk open_ask(const stdfs::path& folder);
  static WorkspaceOpenPrep prepare_open(OpenAsk ask);
  // The in-memory rest of an open once its disk half is done.
  void finish_open(const stdfs::path& folder, WorkspaceOpenPrep prep);
  // The editor layouts of every open project (active first), for writing.
  std::vector<std::pair<stdfs::path, workspace::WorkspaceUiRecord>> workspace_ui_snapshots();
  void init_project_record(const stdfs::path& folder, WorkspaceOpenPrep& prep);
  void announce_workspace(const stdfs::path& folder);
  void draw_editor(ui::Context& ctx);
  void draw_projects_home(ui::Context& ctx);
  void draw_past_conversations(ui::Context& ctx);
  void draw_lock_warning(ui::Context& ctx);
  void draw_nested_warning(ui::Context& ctx);
  void run_command(const AppCommand& command);

  ProjectHostParts parts_;
  bool started_ = false;
  std::optional<std::string> session_to_restore_;
  ProjectRecord active_;
  WarmProjects warm_;
  bool workspace_lock_warning_ = false;
  std::optional<std::string> nested_project_notice_;
  std::vector<ProjectListEntry> listing_;
  double listing_built_at_ = 0;
  std::vector<SavedChatGroup> past_conversations_;
  // The listing asked last (an older answer is never taken).
  std::shared_ptr<agent::SharedSlot<std::vector<SavedChatGroup>>> past_conversations_reading_;
  bool past_conversations_open_ = false;
  // Editor requests made while no project's editor existed.
  std::vector<AppCommand> parked_for_editor_;
  // The open's board tidy answers here (from the blocking pool).
  ChannelPtr<BoardTidyDone> board_tidies_ = make_channel<BoardTidyDone>();
  std::optional<BoardTidyDone> last_board_tidy_;
  // The opens asked from frames, in their order: the first waits for its disk
  // half (`opening_`), each with what runs once it is done.
  struct PendingOpen {
    stdfs::path folder;
    std::function<void()> then;
  };
  std::deque<PendingOpen> open_queue_;
  std::optional<stdfs::path> opening_;
  bool starting_open_ = false;
  void start_next_open();
  // A session lock let go of in the disk lane (none: nothing).
  void release_on_disk_lane(std::optional<workspace::SessionLock> lock);
  // Parks the record of the project left as a warm one.
  void park_left_project(ProjectRecord left);
  ChannelPtr<WorkspaceOpenPrep> open_preps_ = make_channel<WorkspaceOpenPrep>();
  // The opens' and closes' disk work, one job after the other, so a layout
  // written when a project is left is read back by its next open.
  std::shared_ptr<agent_panel::DispatchGitLanes> disk_lane_;
  std::uint64_t ready_campaigns_ = 0;
  // Held only by this part: the tidies' waker asks for a frame while it lives.
  std::shared_ptr<const void> alive_ = std::make_shared<int>(0);
};

// The lock warning's buttons, "Continue anyway" and "Dismiss": a click on
// either lowers `open` (the flag that keeps the warning shown).
void draw_continue_anyway(bool& open);

}  // namespace vessarin::app
