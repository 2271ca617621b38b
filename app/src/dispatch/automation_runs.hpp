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
#include "engine/automation_acceptance.hpp"

namespace vessarin::agent_panel {

class DispatchHost;

// The acceptance rule of the automations file is the engine's.
using engine::automations_file_accepted;
using engine::kAutomationsRelative;
using engine::write_automations_keeping_acceptance;

inline constexpr std::string_view kAutomationsWaitNote =
    "Automations in this project's files wait for your approval before they run.";

// The automation run of pass step 9 (every 2 s: one at a time, only while
// everything is idle); true when a run started.
bool run_automations(DispatchHost& host, const std::optional<std::filesystem::path>& workspace, ui::Context& ctx);

// Drain step 16: the automation chats whose run ended, highest position
// first, closed and recorded.
void finish_automation_runs(DispatchHost& host, ui::Context& ctx);

// The approval window ("Automations from this project") while it is open.
void draw_automation_approval(ui::Context& ctx, DispatchHost& host);

}  // namespace vessarin::agent_panel
