#include "window_api/app_command.hpp"

#include "util/overloaded.hpp"

namespace vessarin::app {


std::string_view command_name(const AppCommand& command) {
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
                        [](const cmd::StartMemoryTidy&) { return std::string_view("start-memory-tidy"); },
                        [](const cmd::StartProjectRun&) { return std::string_view("start-project-run"); },
                        [](const cmd::SubmitPrompt&) { return std::string_view("submit-prompt"); },
                        [](const cmd::ResumeMission&) { return std::string_view("resume-mission"); },
                        [](const cmd::BoardAction&) { return std::string_view("board-action"); },
                        [](const cmd::ShowBoardItem&) { return std::string_view("show-board-item"); },
                        [](const cmd::SelectBoardItem&) { return std::string_view("select-board-item"); },
                        [](const cmd::RevealCall&) { return std::string_view("reveal-call"); },
                        [](const cmd::SavePanelSettings&) { return std::string_view("save-panel-settings"); },
                        [](const cmd::MarkConsoleIntroSeen&) { return std::string_view("mark-console-intro-seen"); },
                        [](const cmd::ShowCommitHistory&) { return std::string_view("show-commit-history"); },
                        [](const cmd::ShowFileDiff&) { return std::string_view("show-file-diff"); },
                        [](const cmd::PutPromptInComposer&) { return std::string_view("put-prompt-in-composer"); },
                        [](const cmd::ShowAgentPanel&) { return std::string_view("show-agent-panel"); },
                        [](const cmd::CloseSettingsWindow&) { return std::string_view("close-settings-window"); },
                        [](const cmd::TogglePerformanceOverlay&) {
                          return std::string_view("toggle-performance-overlay");
                        },
                    },
                    command);
}

}  // namespace vessarin::app
