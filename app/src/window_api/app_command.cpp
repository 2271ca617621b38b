/*
 * Turns a command into text, decides how a refused command is reported, and wraps a settings
 * section as a command. CommandList::push, declared in the header, calls refuse_command when its
 * handler check fails; that builds the message with command_name and asks strict_commands whether
 * to throw or print. Apart from strict_commands' cached flag and the names kept for settings
 * commands, nothing here holds state. Both set_settings and command_name visit a variant, so a
 * kind they don't cover stops the build and can't slip through at run time.
 */
#include "window_api/app_command.hpp"

#include <cstdio>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include "util/env.hpp"
#include "util/overloaded.hpp"

namespace vessarin::app {

// The choice is fixed by how this source file is compiled, because the body lives here and not in
// the header: a caller built with other flags still gets this file's answer.
bool strict_commands() {
#ifndef NDEBUG
  // Without NDEBUG the environment is never read, so the variable can't switch strictness off in
  // such a build.
  return true;
#else
  // Read once, on the first call, and kept for the rest of the process: changing the variable
  // after that has no effect. The language makes this first initialization happen once even if
  // several threads arrive together.
  static const bool strict = env::flag("VESSARIN_STRICT_COMMANDS", false);
  return strict;
#endif
}

// Only reports; it never touches a command list. The caller must leave the command out itself, as
// push does by returning right after this call. When it throws instead, the exception leaves push
// before the append, so the commands already waiting stay as they were.
void refuse_command(const AppCommand& command, std::string_view what) {
  // Both parts are copied into std::string because a string_view has no operator+ with a string
  // here and need not end in a null. An open-file command with the default reason gives "command
  // 'open-file': no feature of this window handles it".
  const std::string message = "command '" + std::string(command_name(command)) + "': " + std::string(what);
  if (strict_commands()) throw std::logic_error(message);
  std::fprintf(stderr, "[vessarin] %s; it was dropped\n", message.c_str());
}

// Takes the section by value, so its contents can be moved into the command without changing
// anything the caller still holds, unless the caller moved it in.
AppCommand set_settings(settings::SectionValue value) {
  // The written return type is needed: std::visit wants one result type for every alternative,
  // while each S would otherwise give its own SetSettings<S>. Each section type SectionValue can
  // hold must therefore have its SetSettings listed in AppCommand, or this line doesn't compile.
  return std::visit([]<class S>(S& section) -> AppCommand { return cmd::SetSettings<S>{std::move(section)}; },
                    value);
}

// The returned view owns nothing but stays valid after the command is gone, since it points at a
// string literal or a function-local static, never into the command.
std::string_view command_name(const AppCommand& command) {
  // There is no catch-all: a kind added to AppCommand needs its own lambda here, except a further
  // SetSettings, which the template at the end takes. The order of the lambdas doesn't matter, as
  // each matches one type. Each wraps its literal in string_view so that all return the same type,
  // as std::visit requires.
  return std::visit(Overloaded{
                        [](const cmd::OpenFile&) { return std::string_view("open-file"); },
                        [](const cmd::OpenNamedFile&) { return std::string_view("open-named-file"); },
                        [](const cmd::PreviewMarkdown&) { return std::string_view("preview-markdown"); },
                        [](const cmd::ShowCentreView&) { return std::string_view("show-centre-view"); },
                        [](const cmd::ShowSideBarView&) { return std::string_view("show-side-bar-view"); },
                        [](const cmd::OpenWorkspace&) { return std::string_view("open-workspace"); },
                        [](const cmd::PickWorkspace&) { return std::string_view("pick-workspace"); },
                        [](const cmd::RemoveRecentProject&) { return std::string_view("remove-recent-project"); },
                        [](const cmd::OpenAccountManager&) { return std::string_view("open-account-manager"); },
                        [](const cmd::OpenDialog&) { return std::string_view("open-dialog"); },
                        [](const cmd::OpenFreshReport&) { return std::string_view("open-fresh-report"); },
                        [](const cmd::StartMemoryTidy&) { return std::string_view("start-memory-tidy"); },
                        [](const cmd::StartProjectRun&) { return std::string_view("start-project-run"); },
                        [](const cmd::InitializeProjectMemory&) {
                          return std::string_view("initialize-project-memory");
                        },
                        [](const cmd::SubmitPrompt&) { return std::string_view("submit-prompt"); },
                        [](const cmd::BoardAction&) { return std::string_view("board-action"); },
                        [](const cmd::ShowBoardItem&) { return std::string_view("show-board-item"); },
                        [](const cmd::SelectBoardItem&) { return std::string_view("select-board-item"); },
                        [](const cmd::ResumeMission&) { return std::string_view("resume-mission"); },
                        [](const cmd::RevealCall&) { return std::string_view("reveal-call"); },
                        [](const cmd::SavePanelSettings&) { return std::string_view("save-panel-settings"); },
                        [](const cmd::MarkConsoleIntroSeen&) { return std::string_view("mark-console-intro-seen"); },
                        [](const cmd::ShowCommitHistory&) { return std::string_view("show-commit-history"); },
                        [](const cmd::ShowFileDiff&) { return std::string_view("show-file-diff"); },
                        [](const cmd::ShowChangeReview&) { return std::string_view("show-change-review"); },
                        [](const cmd::ShowSourceControl&) { return std::string_view("show-source-control"); },
                        [](const cmd::PhoneSourceControl&) { return std::string_view("phone-source-control"); },
                        [](const cmd::PutPromptInComposer&) { return std::string_view("put-prompt-in-composer"); },
                        [](const cmd::ShowAgentPanel&) { return std::string_view("show-agent-panel"); },
                        [](const cmd::CloseSettingsWindow&) { return std::string_view("close-settings-window"); },
                        [](const cmd::TogglePerformanceOverlay&) {
                          return std::string_view("toggle-performance-overlay");
                        },
                        [](const cmd::OpenRememberForm&) { return std::string_view("open-remember-form"); },
                        [](const cmd::OpenActivityDashboard&) { return std::string_view("open-activity-dashboard"); },
                        [](const cmd::OpenProgressView&) { return std::string_view("open-progress-view"); },
                        [](const cmd::ShowMemory&) { return std::string_view("show-memory"); },
                        [](const cmd::RefreshAgentRoster&) { return std::string_view("refresh-agent-roster"); },
                        [](const cmd::RunInTerminal&) { return std::string_view("run-in-terminal"); },
                        [](const cmd::ShowNotice&) { return std::string_view("show-notice"); },
                        [](const cmd::TakeScreenshot&) { return std::string_view("take-screenshot"); },
                        [](const cmd::CopyDiagnostics&) { return std::string_view("copy-diagnostics"); },
                        [](const cmd::ShowPanel&) { return std::string_view("show-panel"); },
                        [](const cmd::RunExtensionAction&) { return std::string_view("run-extension-action"); },
                        [](const cmd::OpenSettingsPage&) { return std::string_view("open-settings-page"); },
                        [](const cmd::OpenThemesFolder&) { return std::string_view("open-themes-folder"); },
                        [](const cmd::StartNewSeason&) { return std::string_view("start-new-season"); },
                        [](const cmd::ToggleAgentPanel&) { return std::string_view("toggle-agent-panel"); },
                        [](const cmd::OpenRunLog&) { return std::string_view("open-run-log"); },
                        [](const cmd::ToggleConsole&) { return std::string_view("toggle-console"); },
                        [](const cmd::ApplyTheme&) { return std::string_view("apply-theme"); },
                        [](const cmd::OpenPastConversations&) { return std::string_view("open-past-conversations"); },
                        [](const cmd::ShowProjectsHome&) { return std::string_view("show-projects-home"); },
                        [](const cmd::RevealWorkspace&) { return std::string_view("reveal-workspace"); },
                        [](const cmd::RunExtensionCommand&) { return std::string_view("run-extension-command"); },
                        [](const cmd::PressCommandPill&) { return std::string_view("press-command-pill"); },
                        [](const cmd::ClickCommandPill&) { return std::string_view("click-command-pill"); },
                        [](const cmd::SetApprovals&) { return std::string_view("set-approvals"); },
                        [](const cmd::MarkOnboardingDone&) { return std::string_view("mark-onboarding-done"); },
                        [](const cmd::CheckAchievements&) { return std::string_view("check-achievements"); },
                        [](const cmd::CheckForUpdates&) { return std::string_view("check-for-updates"); },
                        [](const cmd::GenerateAgentsMd&) { return std::string_view("generate-agents-md"); },
                        [](const cmd::SetMemoryToTidy&) { return std::string_view("set-memory-to-tidy"); },
                        [](const cmd::StartTour&) { return std::string_view("start-tour"); },
                        [](const cmd::StartGuide&) { return std::string_view("start-guide"); },
                        [](const cmd::DismissGuide&) { return std::string_view("dismiss-guide"); },
                        [](const cmd::ShowLearningCenter&) { return std::string_view("show-learning-center"); },
                        []<class S>(const cmd::SetSettings<S>&) {
                          // The name is joined at run time, so it needs storage that outlives the
                          // call; a plain local would leave the returned view dangling. Each S
                          // instantiates its own copy of this lambda body and so has its own
                          // string, built on first use. A section whose kSection is "chat" would
                          // read "set-settings-chat".
                          static const std::string name = "set-settings-" + std::string(S::kSection);
                          return std::string_view(name);
                        },
                    },
                    command);
}

}  // namespace vessarin::app
