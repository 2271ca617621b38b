// Scheduled automations in the panel: firing the first due automation of
// the shown project in a fresh background chat (pass step 9), finishing the
// chats whose run ended (drain step 16: the file updated, the notes, the
// result in the review queue), and the operator's approval of an
// automations file that came with the project: its prompts would otherwise
// run unattended, so an automation fires only while the file's exact bytes
// are accepted for this workspace on this computer.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ui/context.hpp"
#include "util/result.hpp"
#include "workspace/accepted_files.hpp"

namespace vessarin {
class Clock;
}

namespace vessarin::agent_panel {

class AgentPanel;

inline constexpr std::string_view kAutomationsRelative = ".vessarin/brain/automations.json";
inline constexpr std::string_view kAutomationsWaitNote =
    "Automations in this project's files wait for your approval before they run.";

// Whether the workspace's automations file, as it is now, was accepted (a
// missing file counts as accepted: the program makes it itself).
bool automations_file_accepted(const workspace::AcceptedFiles& store, const std::filesystem::path& workspace);

// Runs `write` (which changes the automations file) under the brain write
// lock; when the old bytes were accepted, or there was no file, the new
// bytes are accepted too, so the program's own writes never make the file
// wait. A write to an unaccepted file leaves it unaccepted.
Status write_automations_keeping_acceptance(const workspace::AcceptedFiles* store,
                                            const std::filesystem::path& workspace, const Clock& clock,
                                            const std::function<Status()>& write);

// The automation run of pass step 9 (every 2 s: one at a time, only while
// everything is idle); true when a run started.
bool run_automations(AgentPanel& panel, const std::optional<std::filesystem::path>& workspace, ui::Context& ctx);

// Drain step 16: the automation chats whose run ended, highest position
// first, closed and recorded.
void finish_automation_runs(AgentPanel& panel, ui::Context& ctx);

// The approval window ("Automations from this project") while it is open.
void draw_automation_approval(ui::Context& ctx, AgentPanel& panel);

}  // namespace vessarin::agent_panel
