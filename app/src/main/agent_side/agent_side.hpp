// The agent side of the window: the agent panel (every open project's
// chats), what agents ask of the window through the app-control tools and
// their run events, the account manager it hosts, the run sounds and the
// editor's snapshot the runs read. The App owns one and calls it at its fixed
// points of the frame (app_frame.cpp): `frame` inside the agent panel's
// region, `draw_account_manager` after the modals. What it needs of the
// project side (the open project, its files, opening another) it asks
// through `AgentSideHost`, which the App implements.
#pragma once

#include <concepts>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account_manager/account_manager.hpp"
#include "agent/model/events.hpp"
#include "agent/roster/roster.hpp"
#include "agent_panel/parts/agent_rail.hpp"
#include "chat_parts/chat_records.hpp"
#include "app_control/app_request_channel.hpp"
#include "codec/audio_output.hpp"
#include "codec/tones.hpp"
#include "credentials/grok_session_record.hpp"
#include "main/shell/shell_state.hpp"
#include "perf/job_gate.hpp"
#include "settings/model_choices.hpp"
#include "settings/settings.hpp"
#include "system_open/system_open.hpp"
#include "theme/theme_state.hpp"
#include "ui/context.hpp"
#include "welcome_dialog/model_check.hpp"
#include "window_api/app_command.hpp"
#include "window_api/feature.hpp"
#include "window_api/retained_state.hpp"

namespace vessarin::engine {
class Engine;
}
namespace vessarin::agent_panel {
class AgentPanel;
class PhoneInbox;
}  // namespace vessarin::agent_panel
namespace vessarin::scm {
class StatusSnapshot;
}  // namespace vessarin::scm
namespace vessarin::agent::phone_notify {
class PhoneNotifyHolders;
}

namespace vessarin::app {

namespace stdfs = std::filesystem;

class FileIndex;
struct ProjectListEntry;

// What the agent side asks of the rest of the window: the open project and
// its files, the project listing, opening a project, the editor, the drain.
class AgentSideHost {
 public:
  virtual ~AgentSideHost() = default;
  // The active project's folder (none while no project is open).
  virtual const std::optional<stdfs::path>& workspace() const = 0;
  virtual const FileIndex& file_index() const = 0;
  // The folders of the warm (kept open, not shown) projects.
  virtual std::vector<stdfs::path> warm_folders() const = 0;
  virtual const std::vector<ProjectListEntry>& cached_listing(double now, bool force) = 0;
  // Opens `folder` as the active project; its disk half answers at a later
  // frame, then `then` runs (workspace() tells whether it opened).
  virtual void request_open_workspace(const stdfs::path& folder, std::function<void()> then) = 0;
  // The file to the editor, the Explorer showing where it lies.
  virtual void open_in_editor(const stdfs::path& file) = 0;
  virtual void reveal_in_explorer(const stdfs::path& file) = 0;
  virtual void invalidate_source_control() = 0;
  // The project's source-control summary as last read (none: not read).
  virtual std::shared_ptr<const scm::StatusSnapshot> source_control_status() const { return nullptr; }
  // Carries out every waiting command (the drain).
  virtual void run_commands() = 0;
  // What the docks and floating tools left pending since the docks pass.
  virtual void flush_dock_settings(ui::Context& ctx) = 0;
  virtual void push_toast(const std::string& text) = 0;
  virtual void save_workspace_ui_states() = 0;
  // The phones' notification fan-out; null without a phone companion.
  virtual std::shared_ptr<agent::phone_notify::PhoneNotifyHolders> phone_notify() const = 0;
};

// What the App hands the agent side when it is built.
struct AgentSideParts {
  ui::Context ctx;
  engine::Engine& engine;
  const settings::Settings& settings;
  // What the agent side changes of the settings is stored through this: the
  // panel's visibility and run choices, the codec's pair, the missions' CI
  // fix and concurrency, the chat's view choices and the theme. Anything
  // else an agent asks to set goes to the window as a queued SetSettings.
  SettingsStore store_settings;
  ShellState& shell;
  theme::ThemeState& themes;
  std::shared_ptr<CommandList> commands;
  std::shared_ptr<perf::JobGate> job_gate;
  // Made before the engine, which registers its app-control tools with it.
  std::shared_ptr<app_control::AppRequestChannel> app_requests;
  const settings::ModelChoices& model_choices;
  AgentSideHost& host;
  // Hands files and links to the system (the panel's markdown links, the
  // files an agent asks to open), telling a failed start with the window's
  // notices.
  SystemOpener opener;
};

class AgentSide final : public RetainedStateSource {
 public:
  explicit AgentSide(const AgentSideParts& parts);
  ~AgentSide() override;
  // Stops the panel's runs: they hold the engine's services.
  void stop_runs();

  agent_panel::AgentPanel& panel() { return *panel_; }
  const agent_panel::AgentPanel& panel() const { return *panel_; }
  // The chats' rows of the performance panel's retained state.
  void retained_state_rows(RetainedStateRows& rows) const override;

  // The agent side's command handlers (the composer's prompt, the panel
  // shown, a named file, a reveal, the account manager, a panel by name).
  void install(CommandHandlers& on);

  // Once per frame while the agent panel is shown: the panel's settings
  // mirror and project lists, the panel with its model id and previews, then
  // the requests the panel recorded (agent_side_requests.cpp).
  void frame(ui::Context& ctx, bool settling);
  // A frame with the panel hidden: a phone's frames that act on the window.
  void hidden_frame();
  // The account manager host, after the window's modals.
  void draw_account_manager(ui::Context& ctx);
  // The agent panel's status line, in the status bar.
  void draw_status_line(bool after_items);
  // The profile button at the activity bar's foot; its rectangle anchors the
  // shell's popups.
  ui::Rect draw_profile_button(ui::Context& ctx);
  const std::optional<ui::Rect>& profile_anchor() const { return profile_anchor_; }
  // The tour anchors of the agent side drawn this frame, in their order: the
  // panel column, the composer, the profile menu's Account Manager entry and
  // the account manager window.
  void register_tour_anchors(TourAnchors& tour, const std::optional<ui::Rect>& agent_rect);

  // The channel the agent runs of this window post app-control requests to
  // (the engine's app-control tools are registered with it). Each post wakes
  // the frame loop, and the logic pass takes every pending request once per
  // frame (take_app_requests), so a request is acted on without any input.
  const std::shared_ptr<app_control::AppRequestChannel>& app_requests() const { return app_requests_; }
  void take_app_requests();
  // Carries out one request a tool posted: a quit for restart closes the
  // window; the others are applied as apply_app_control does, with `origin`
  // the run that posted it.
  void handle_app_request(const app_control::AppRequest& request, const app_control::AppRequestOrigin& origin = {});
  // The quit a self-restart asks for: the chats are prepared for the
  // relaunch and saved, the phone is told, the window closes. A chat that
  // could not be saved calls the restart off and the window stays.
  void quit_for_restart(const app_control::QuitForRestartRequest& quit, const app_control::AppRequestOrigin& origin);
  // Carries out one app-control action an agent asked for, on the UI thread;
  // `origin` is where work it starts in another project reports back.
  void apply_app_control(const agent::AppAction& action,
                         const std::optional<agent_panel::CrossProjectOrigin>& origin);
  // Shows the side bar, then what `name` opens (exact, lower-case names);
  // the side bar's tab is saved in every case.
  void open_panel_by_name(std::string_view name);

  // The paired phones' inbox the panel's pass takes commands and prompts
  // from (the phone feature's, over its hub); none: no phone companion.
  void set_phone_inbox(std::shared_ptr<agent_panel::PhoneInbox> inbox) { phone_inbox_ = std::move(inbox); }

  // Whether any chat of any open project runs.
  bool any_run_active() const;
  // Flips `agent_panel_visible` (stored at once, saved at the frame's save
  // point) and repaints (Alt+A).
  void toggle_panel();
  // Shows or hides the panel: the agents section stored with the new
  // visibility (nothing when it already is so).
  void set_panel_visible(bool visible);
  void show_panel();
  // The composer's text, when something put a prompt there for the
  // operator; the panel takes it on its next frame.
  void put_prompt_in_composer(const std::string& prompt);
  std::optional<std::string>& composer_prompt() { return composer_prompt_; }
  // Opens a file named by its path (relative to the workspace) in the
  // editor, or in its system application; true when it was there to open.
  // Otherwise the panel's status line says it does not exist.
  bool open_named_file(const std::string& requested);

  // Opens the account manager (the welcome's "Connect…", the app-control
  // panel "account-manager", the model picker's request).
  void open_account_manager();
  accounts::AccountManager& account_manager() { return *account_manager_; }
  // Where the account manager keeps accounts, keys and the selection.
  accounts::AccountServices account_services();
  bool account_manager_closed() const { return account_manager_closed_; }
  // Whether a model can be used (a signed-in provider or a usable stored
  // account), for the welcome screen's model card and the welcome dialog's
  // model step: asked again at most once a second of the frame clock.
  bool model_usable();

  // The sound output, or null (no device: every sound is silent), and the
  // codec's tone player over it. The device opens beside construction (it
  // can take a tenth of a second); these wait for it, the frame does not.
  codec::AudioOutput* audio() const {
    take_audio(true);
    return audio_.get();
  }
  const codec::CodecAudio& codec_audio() const {
    take_audio(true);
    return codec_audio_;
  }
 private:
  std::shared_ptr<agent_panel::PhoneInbox> phone_inbox_;
  // The agent panel's pass inside the agent panel region; true when it
  // started a run. The projects are what its rail lists.
  bool run_panel_pass(ui::Context& ctx, bool settling);
  std::vector<agent_panel::ProjectEntry> panel_projects() const;
  // The second half of the frame: the panel's requests in their order.
  void apply_panel_requests(ui::Context& ctx, bool started_run);
  void save_panel_settings();
  void reveal_conversation_item(const cmd::RevealCall& request);
  void open_project_request(const agent::app_action::OpenProject& request,
                            const std::optional<agent_panel::CrossProjectOrigin>& origin);
  // Where an OpenProject request's work goes once the target is known (and,
  // for a target opened for it, once its open is done).
  enum class ProjectPlace { Active, Background, Opened };
  void place_project_request(const agent::app_action::OpenProject& request,
                             const std::optional<agent_panel::CrossProjectOrigin>& origin, const stdfs::path& target,
                             ProjectPlace place);
  // A request naming an agent waits for the target's roster, read on the
  // pool; its work is queued once the roster answered (take_agent_lookups).
  struct AgentLookup;
  std::vector<std::shared_ptr<AgentLookup>> agent_lookups_;
  void take_agent_lookups();
  void queue_project_work(agent_panel::OperatorQueueEntry entry, const std::optional<agent_panel::CrossProjectOrigin>& origin,
                          const stdfs::path& target, ProjectPlace place, const std::string& wanted_agent,
                          const std::vector<agent::roster::Agent>& roster);
  void apply_setting_action(const agent::app_action::SetSetting& request);
  // The chat whose session key is `key`, among every chat of every open
  // project; null when none.
  agent_panel::ChatChannel* chat_by_session(std::string_view key);
  // Work a chat handed over that cannot start: "could not start: {}" with
  // `text` goes back to that chat as the work's outcome (which wakes it), or
  // to the window's notices when it is gone. Nothing without an origin.
  void report_start_failure(const std::optional<agent_panel::CrossProjectOrigin>& origin, std::string_view text);
  // The profile dot's Grok session: the sign-in cache every frame; the
  // stored record is read only when the cache is empty, at most every 2 s.
  std::optional<credentials::GrokSession> profile_grok_session(double now);

  ui::Context ctx_;
  engine::Engine& engine_;
  const settings::Settings& settings_;
  SettingsStore store_settings_;
  ShellState& shell_;
  theme::ThemeState& themes_;
  std::shared_ptr<CommandList> commands_;
  AgentSideHost& host_;
  std::shared_ptr<app_control::AppRequestChannel> app_requests_;
  SystemOpener opener_;
  std::unique_ptr<agent_panel::AgentPanel> panel_;
  std::unique_ptr<accounts::AccountManager> account_manager_;
  bool account_manager_closed_ = false;
  // The device's opening until it is taken; then the device (or null).
  void take_audio(bool wait) const;
  mutable std::future<std::unique_ptr<codec::AudioOutput>> audio_opening_;
  mutable std::unique_ptr<codec::AudioOutput> audio_;
  mutable codec::CodecAudio codec_audio_;  // over audio_, declared after it
  std::optional<std::string> composer_prompt_;
  std::optional<ui::Rect> profile_anchor_;
  std::optional<ui::Rect> profile_menu_entry_;
  std::optional<double> grok_store_checked_at_;
  // The stored Grok session read by a job into the sessions' cache; the
  // runs' stop waits for it.
  std::future<void> grok_store_check_;
  bool closing_ = false;  // a quit for restart was carried out
  welcome_dialog::ModelCheck model_check_;
};

}  // namespace vessarin::app
