// What features ask of the window. A feature never reaches into the App nor
// raises a flag on it: it pushes one typed command on the window's command
// list while it draws, and the App carries the list out at its fixed drain
// points of the frame (after the side bar, after the agent side, after the
// centre, and after the windows on top), in the order the commands were
// pushed. Every kind of command has one handler, registered by the feature
// that carries it out (window_api/feature.hpp); the window's list refuses a
// command that none handles, so a feature that is not built cannot be asked.
//
// Every type here is plain data without UI types, so features below the
// window's own code can build commands and tests can read them back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "settings/sections.hpp"
#include "window_api/view_ids.hpp"

namespace vessarin::extensions {
struct ExtAction;
}

namespace vessarin::app {

namespace stdfs = std::filesystem;

// What a board card asks of the agent side (the payload is the campaign id
// unless noted): a launch test of a campaign ready for review, a prompt put
// in the composer for the operator (the prompt), the conductor started on a
// campaign, a campaign aborted, its report opened (the report artifact's id), its
// shipping started.
enum class BoardRequestKind : std::uint8_t { LaunchTest, Compose, Launch, Abort, OpenArtifact, Ship };

// The ids of the dialogs a command can open by name.
inline constexpr std::string_view kCloneDialog = "clone";
inline constexpr std::string_view kSettingsWindow = "settings";
inline constexpr std::string_view kWhatsNewDialog = "whats-new";
inline constexpr std::string_view kFeedbackWindow = "feedback";
inline constexpr std::string_view kConnectPhoneDialog = "connect-phone";

namespace cmd {

// A file: a document goes to the system's application (never an executable),
// anything else opens in the editor at `line`/`column` (1-based; none: the top),
// with `text` (when given) marked on that line.
struct OpenFile {
  stdfs::path path;
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> column;
  std::optional<std::string> text;
  // The file's text takes the keyboard once shown (a file just created to
  // be typed into).
  bool take_keyboard = false;
  bool operator==(const OpenFile&) const = default;
};
// A file as the agent panel names it: relative to the active project unless
// absolute; one that does not exist is reported on the panel's status line.
struct OpenNamedFile {
  std::string path;
  bool operator==(const OpenNamedFile&) const = default;
};
// The editor's preview of a markdown file.
struct PreviewMarkdown {
  stdfs::path path;
  bool operator==(const PreviewMarkdown&) const = default;
};
// Shows a centre view (a view tied to a side-bar view shows only while that
// side-bar view does; the source-control diff only beside its own side bar).
struct ShowCentreView {
  CentreView view = CentreView::Editor;
  bool operator==(const ShowCentreView&) const = default;
};
// Shows the side bar with `view`.
struct ShowSideBarView {
  SidebarView view = SidebarView::Files;
  bool operator==(const ShowSideBarView&) const = default;
};
// Opens `folder` as the active project.
struct OpenWorkspace {
  stdfs::path folder;
  bool operator==(const OpenWorkspace&) const = default;
};
// Asks the system's folder picker for a project folder and opens it.
struct PickWorkspace {
  bool operator==(const PickWorkspace&) const = default;
};
// Drops a project from the recent projects (never the folder on disk).
struct RemoveRecentProject {
  stdfs::path folder;
  bool operator==(const RemoveRecentProject&) const = default;
};
struct OpenAccountManager {
  bool operator==(const OpenAccountManager&) const = default;
};
// Opens the registered dialog `id` (kCloneDialog, ...).
struct OpenDialog {
  std::string id;
  bool operator==(const OpenDialog&) const = default;
};
// Opens the report window with its form emptied: the texts, the attached
// picture and its preview, a capture still on its way to the form and the
// status line; diagnostics ticked again. While a report is being sent it
// opens as it is (a failed send still needs the texts).
struct OpenFreshReport {
  bool operator==(const OpenFreshReport&) const = default;
};
// The agent panel's memory clean-up run.
struct StartMemoryTidy {
  bool operator==(const StartMemoryTidy&) const = default;
};
// The project start kickoff for the shown chat of the open project.
struct StartProjectRun {
  bool operator==(const StartProjectRun&) const = default;
};
// The palette's "Memory: Initialize Project": shows the Memory view (when
// this build offers it) and then pushes the project start kickoff.
struct InitializeProjectMemory {
  bool operator==(const InitializeProjectMemory&) const = default;
};
// A prompt for the shown chat: queued behind its run, or waiting in the composer.
struct SubmitPrompt {
  std::string prompt;
  std::string label;
  bool operator==(const SubmitPrompt&) const = default;
};
// A board or campaign action on the active project.
struct BoardAction {
  BoardRequestKind kind = BoardRequestKind::Compose;
  std::string payload;
  bool operator==(const BoardAction&) const = default;
};
// Shows a mission (or a campaign) on the mission board.
struct ShowBoardItem {
  bool campaign = false;
  std::string id;
  bool operator==(const ShowBoardItem&) const = default;
};
// Resumes an unfinished mission in the shown chat (the board's Resume): the
// agent panel is shown first.
struct ResumeMission {
  std::string mission_id;
  bool operator==(const ResumeMission&) const = default;
};
// Selects a mission on the mission board.
struct SelectBoardItem {
  std::string id;
  bool operator==(const SelectBoardItem&) const = default;
};
// Scrolls the agent panel to a tool call (by id, else the newest CI watch
// whose summary holds `title`) and marks it.
struct RevealCall {
  std::optional<std::string> tool_call_id;
  std::string title;
  bool operator==(const RevealCall&) const = default;
};
// The agent panel changed its copies of the settings (chat display, worktree
// choice): they are stored and saved.
struct SavePanelSettings {
  bool operator==(const SavePanelSettings&) const = default;
};
// The console's introduction was read.
struct MarkConsoleIntroSeen {
  bool operator==(const MarkConsoleIntroSeen&) const = default;
};
// The source-control commit history.
struct ShowCommitHistory {
  bool operator==(const ShowCommitHistory&) const = default;
};
// Opens a file's change in source control: its diff beside the source-control
// side bar. `path` as the asking view names it (relative to the active
// project unless absolute); `staged` for the index's side.
struct ShowFileDiff {
  std::string path;
  bool staged = false;
  bool operator==(const ShowFileDiff&) const = default;
};
// Replaces the composer's text with `prompt` for the operator to read and
// send (it is not sent).
struct PutPromptInComposer {
  std::string prompt;
  bool operator==(const PutPromptInComposer&) const = default;
};
// Shows the agent panel (its visibility setting).
struct ShowAgentPanel {
  bool operator==(const ShowAgentPanel&) const = default;
};
// Closes the settings window.
struct CloseSettingsWindow {
  bool operator==(const CloseSettingsWindow&) const = default;
};
// Shows the Performance dockable and opens or closes its panel (the status
// bar's performance button).
struct TogglePerformanceOverlay {
  bool operator==(const TogglePerformanceOverlay&) const = default;
};

// The memory views' remember form, the activity dashboard and the progress
// view (the composer's add menu and the profile menu ask for them).
struct OpenRememberForm {
  bool operator==(const OpenRememberForm&) const = default;
};
struct OpenActivityDashboard {
  bool operator==(const OpenActivityDashboard&) const = default;
};
struct OpenProgressView {
  bool operator==(const OpenProgressView&) const = default;
};
// A memory's detail window (a memory link of a reply, a recalled memory).
struct ShowMemory {
  std::string id;
  bool operator==(const ShowMemory&) const = default;
};
// The agent panel's roster and portraits are made again from the files (a
// portrait changed in the Agents view).
struct RefreshAgentRoster {
  bool operator==(const RefreshAgentRoster&) const = default;
};
// A command line for the terminal: typed into the active tab, which the
// console shows. A refusal is told on the agent panel's status line and, for
// the sign-in's login, on the sign-in's status too.
struct RunInTerminal {
  std::string command;
  bool for_sign_in = true;
  bool operator==(const RunInTerminal&) const = default;
};
// A one-line notice for the operator in the shown chat's transcript.
struct ShowNotice {
  std::string text;
  bool operator==(const ShowNotice&) const = default;
};
// An on-demand screenshot of the window (Ctrl+Shift+S); `for_report`: it is
// attached to the report window's form once saved.
struct TakeScreenshot {
  bool for_report = false;
  bool operator==(const TakeScreenshot&) const = default;
};
// The diagnostics report on the clipboard.
struct CopyDiagnostics {
  bool operator==(const CopyDiagnostics&) const = default;
};
// Shows the side bar, then what the panel `name` opens (exact, lower-case
// names: "files", "source-control", "settings" ...).
struct ShowPanel {
  std::string name;
  bool operator==(const ShowPanel&) const = default;
};
// Runs an extension's action: one a status-bar item or a palette command
// (no view) or a view holds. Shared and never changed, so the command stays
// plain to copy and compare.
struct RunExtensionAction {
  std::shared_ptr<const extensions::ExtAction> action;
  std::string extension_id;
  std::optional<std::string> view_id;
  bool operator==(const RunExtensionAction&) const = default;
};

// The settings window, opened on `page`.
struct OpenSettingsPage {
  SettingsCategory page = SettingsCategory::General;
  bool operator==(const OpenSettingsPage&) const = default;
};
// The user themes folder in the system's file manager (made when missing).
struct OpenThemesFolder {
  bool operator==(const OpenThemesFolder&) const = default;
};
// The shown chat folded into memory and a fresh rail started (refused with a
// notice while its run or its last fold goes on).
struct StartNewSeason {
  bool operator==(const StartNewSeason&) const = default;
};
// Flips the agent panel's visibility and saves it.
struct ToggleAgentPanel {
  bool operator==(const ToggleAgentPanel&) const = default;
};
// The active project's agent run log handed to the system's opener (written
// with its starter line when missing).
struct OpenRunLog {
  bool operator==(const OpenRunLog&) const = default;
};
// Opens or closes the console dock (nothing while the dock is switched off).
struct ToggleConsole {
  bool operator==(const ToggleConsole&) const = default;
};
// Makes the theme `id` (its slug) the active one and saves it.
struct ApplyTheme {
  std::string id;
  bool operator==(const ApplyTheme&) const = default;
};
// The saved-chat picker, its lists made afresh.
struct OpenPastConversations {
  bool operator==(const OpenPastConversations&) const = default;
};
// The Projects home in the centre, beside the Files side bar.
struct ShowProjectsHome {
  bool operator==(const ShowProjectsHome&) const = default;
};
// The active project's folder in the system's file manager.
struct RevealWorkspace {
  bool operator==(const RevealWorkspace&) const = default;
};
// Command `index` of the installed extension `extension_id`'s list, run by
// the extension host; `title` is the command's, so a list that changed since
// the ask runs nothing rather than another command.
struct RunExtensionCommand {
  std::string extension_id;
  std::size_t index = 0;
  std::string title;
  bool operator==(const RunExtensionCommand&) const = default;
};
// The title bar's command pill: its press and its click (together they open
// or close the command list as Ctrl+Shift+P does).
struct PressCommandPill {
  bool operator==(const PressCommandPill&) const = default;
};
struct ClickCommandPill {
  bool operator==(const ClickCommandPill&) const = default;
};
// The agents' approval pair (the welcome's autonomy preset): stored and saved
// at once.
struct SetApprovals {
  bool command_approval = true;
  bool edit_review = false;
  bool operator==(const SetApprovals&) const = default;
};
// The first-run setup is done: the settings keep it.
struct MarkOnboardingDone {
  bool operator==(const MarkOnboardingDone&) const = default;
};
// Something the achievements count changed (an entry reached the quest
// log): they are evaluated again on the next logic pass.
struct CheckAchievements {
  bool operator==(const CheckAchievements&) const = default;
};

// "Check for Updates…": the settings window on About and a check of the feed.
struct CheckForUpdates {
  bool operator==(const CheckForUpdates&) const = default;
};
// The Change Review of the active project: a fresh status, no file
// selected, the review in the centre beside the Source Control view.
struct ShowChangeReview {
  bool operator==(const ShowChangeReview&) const = default;
};
// Source Control in the side bar with its default centre view (the Change
// Review), its status and history read again.
struct ShowSourceControl {
  bool operator==(const ShowSourceControl&) const = default;
};
// A paired phone's git request on the active project: a fresh status, every
// change staged, or a commit with the phone's message.
struct PhoneSourceControl {
  enum class Action : std::uint8_t { Sync, StageAll, Commit };
  Action action = Action::Sync;
  std::string message;  // Commit only
  bool operator==(const PhoneSourceControl&) const = default;
};

// "Agent: Generate AGENTS.md": a first project guide from a scan, never over
// an existing one.
struct GenerateAgentsMd {
  bool operator==(const GenerateAgentsMd&) const = default;
};

// How many memories the last maintenance pass found worth a review: the
// Memory item's count until the operator opens Memory.
struct SetMemoryToTidy {
  std::uint64_t count = 0;
  bool operator==(const SetMemoryToTidy&) const = default;
};

// A built-in guided tour by its id; an unknown id, or a tour without steps,
// starts nothing. It replaces a tour or guide that runs.
struct StartTour {
  std::string id;
  bool operator==(const StartTour&) const = default;
};
// An agent's guide (or one coach mark, a guide of one step), as the agent
// sent it: the tours read the target keys and advance words.
struct GuideStepText {
  std::string title;
  std::string body;
  std::optional<std::string> target;
  std::optional<std::string> advance;
  std::optional<std::string> open_panel;
  bool operator==(const GuideStepText&) const = default;
};
struct StartGuide {
  std::string title;
  std::vector<GuideStepText> steps;
  bool operator==(const StartGuide&) const = default;
};
// The Learning dock's panel: opened, or (the palette's row) opened or closed.
struct ShowLearningCenter {
  bool toggle = false;
  bool operator==(const ShowLearningCenter&) const = default;
};
// Ends the running tour or guide, as Skip tour does.
struct DismissGuide {
  bool operator==(const DismissGuide&) const = default;
};

// A settings section replaced whole: what a settings page or a feature edits
// reaches the window's one Settings value here, and the window saves it once,
// at the frame's save point. Nothing below the window holds the value
// mutably.
template <class S>
  requires settings::SettingsSection<S>
struct SetSettings {
  S value;
  bool operator==(const SetSettings&) const = default;
};

}  // namespace cmd

using AppCommand =
    std::variant<cmd::OpenFile, cmd::OpenNamedFile, cmd::PreviewMarkdown, cmd::ShowCentreView, cmd::ShowSideBarView,
                 cmd::OpenWorkspace, cmd::PickWorkspace, cmd::RemoveRecentProject, cmd::OpenAccountManager,
                 cmd::OpenDialog, cmd::OpenFreshReport, cmd::StartMemoryTidy, cmd::StartProjectRun, cmd::SubmitPrompt,
                 cmd::InitializeProjectMemory,
                 cmd::BoardAction, cmd::ShowBoardItem, cmd::SelectBoardItem, cmd::ResumeMission, cmd::RevealCall,
                 cmd::SavePanelSettings, cmd::MarkConsoleIntroSeen, cmd::ShowCommitHistory,
                 cmd::ShowFileDiff, cmd::PutPromptInComposer, cmd::ShowAgentPanel, cmd::CloseSettingsWindow,
                 cmd::TogglePerformanceOverlay, cmd::OpenRememberForm, cmd::OpenActivityDashboard,
                 cmd::OpenProgressView, cmd::ShowMemory, cmd::RefreshAgentRoster, cmd::RunInTerminal,
                 cmd::ShowNotice, cmd::TakeScreenshot, cmd::CopyDiagnostics, cmd::PhoneSourceControl,
                 cmd::ShowPanel, cmd::RunExtensionAction,
                 cmd::OpenSettingsPage, cmd::OpenThemesFolder, cmd::StartNewSeason,
                 cmd::ToggleAgentPanel, cmd::OpenRunLog, cmd::ToggleConsole, cmd::ApplyTheme,
                 cmd::OpenPastConversations, cmd::ShowProjectsHome, cmd::RevealWorkspace,
                 cmd::RunExtensionCommand, cmd::PressCommandPill, cmd::ClickCommandPill,
                 cmd::SetApprovals, cmd::MarkOnboardingDone, cmd::CheckAchievements,
                 cmd::CheckForUpdates, cmd::GenerateAgentsMd, cmd::SetMemoryToTidy,
                 cmd::ShowChangeReview, cmd::ShowSourceControl, cmd::StartTour, cmd::StartGuide, cmd::DismissGuide,
                 cmd::ShowLearningCenter, cmd::SetSettings<settings::ProjectsSettings>,
                 cmd::SetSettings<settings::GeneralSettings>, cmd::SetSettings<settings::CodecSettings>,
                 cmd::SetSettings<settings::PhoneSettings>, cmd::SetSettings<settings::PerformanceSettings>,
                 cmd::SetSettings<settings::ChatSettings>, cmd::SetSettings<settings::AgentSettings>,
                 cmd::SetSettings<settings::MissionSettings>, cmd::SetSettings<settings::StartupSettings>,
                 cmd::SetSettings<settings::SafetySettings>, cmd::SetSettings<settings::ExtensionsSettings>,
                 cmd::SetSettings<settings::EditorSection>, cmd::SetSettings<settings::TerminalSettings>,
                 cmd::SetSettings<settings::PerformanceDockSettings>, cmd::SetSettings<settings::DebugDockSettings>,
                 cmd::SetSettings<settings::LearningDockSettings>,
                 cmd::SetSettings<settings::DockablesSettings>, cmd::SetSettings<settings::ToursSettings>,
                 cmd::SetSettings<settings::KeptSettings>>;

// The SetSettings command of the section `value` holds.
AppCommand set_settings(settings::SectionValue value);

// Stores a changed settings section at once: the window's own parts that
// write settings while they run (the agent side, the docks pass) are handed
// one, which runs the section's SetSettings command, so what they read next
// is the new value and the frame's save point writes it.
using SettingsStore = std::function<void(settings::SectionValue)>;

// A short name of the command's kind ("open-file", "submit-prompt", ...), for
// traces and test messages.
std::string_view command_name(const AppCommand& command);

// The window's commands of this frame, in the order they were pushed. Used on
// the UI thread only (work on other threads reaches the window through its
// channels).
// Whether the window can carry out a command (the handler table).
class CommandCheck {
 public:
  virtual ~CommandCheck() = default;
  virtual bool handles(const AppCommand& command) const = 0;
};

// Whether a refused push throws: in debug builds, and wherever
// VESSARIN_STRICT_COMMANDS is set (the test scripts set it); elsewhere the
// refusal is a line on standard error and the command is dropped.
bool strict_commands();
// What happens to a command nobody handles (see strict_commands); `what`
// says why, for the message.
void refuse_command(const AppCommand& command, std::string_view what = "no feature of this window handles it");

class CommandList {
 public:
  // The handler table pushes are checked against; without one (a view's test
  // that reads back what was pushed) every command is taken.
  void check_with(const CommandCheck* check) { check_ = check; }
  // Takes `command` when the window handles it. A command nobody handles is
  // a programming error: std::logic_error when strict_commands(), else it is
  // dropped with a line on standard error.
  void push(AppCommand command) {
    if (check_ != nullptr && !check_->handles(command)) {
      refuse_command(command);
      return;
    }
    commands_.push_back(std::move(command));
  }
  bool empty() const { return commands_.empty(); }
  std::size_t size() const { return commands_.size(); }
  // What is waiting, without taking it (tests and traces).
  const std::vector<AppCommand>& pending() const { return commands_; }
  // Everything pushed so far; the list is empty afterwards.
  std::vector<AppCommand> take_all() { return std::exchange(commands_, {}); }
  // The first waiting command of type T, or null.
  template <class T>
  const T* find() const {
    for (const AppCommand& c : commands_) {
      if (const T* t = std::get_if<T>(&c)) return t;
    }
    return nullptr;
  }

 private:
  const CommandCheck* check_ = nullptr;
  std::vector<AppCommand> commands_;
};

}  // namespace vessarin::app
