/*
 * Translates the operator's settings and a permission mode into a run request, leaving the fields
 * it does not set at their defaults for the caller to fill. The first-edit rules come from
 * run_admission, so the gate is decided in one place.
 */
#include "agent/run_start/run_request.hpp"

#include <utility>

#include "agent/run_start/run_admission.hpp"

namespace vessarin::agent::run_start {

SandboxMode sandbox_mode_of(settings::SandboxMode mode) {
  switch (mode) {
    case settings::SandboxMode::Off:
      return SandboxMode::Off;
    case settings::SandboxMode::Os:
      return SandboxMode::Os;
    case settings::SandboxMode::Advisory:
      // Advisory shares the final return with any value outside the enum, so a function result
      // exists on each path.
      break;
  }
  return SandboxMode::Advisory;
}

RunStartRequest request_from(const settings::Settings& settings, RunIdentity identity, std::string prompt,
                             std::filesystem::path project_root, std::filesystem::path workspace_root,
                             settings::PermissionMode mode) {
  const bool plan = mode == settings::PermissionMode::Plan;
  const bool full_access = mode == settings::PermissionMode::Bypass;
  // Bypass turns off both the gate and the review of each edit, whatever the settings say. In Plan
  // mode they follow the settings.
  const FirstEditSwitches gate =
      first_edit_switches(first_edit_settings(settings.review_first_edit, settings.edit_review), plan, full_access);

  RunStartRequest request;
  request.project_root = std::move(project_root);
  request.workspace_root = std::move(workspace_root);
  request.prompt = std::move(prompt);
  request.identity = std::move(identity);
  RunStartFlags& flags = request.flags;
  // Plan and full access come from one mode value, so a request built here never has both set.
  flags.read_only = plan;
  flags.full_access = full_access;
  flags.can_delegate = true;
  flags.auto_continue = settings.mission_auto_continue;
  flags.command_approval = settings.command_approval;
  flags.edit_review = gate.review_each_edit;
  flags.review_first_edit = gate.gate_on;
  flags.quality_gate = settings.quality_gate;
  flags.agent_publishes_team_memory = settings.agent_publishes_team_memory;
  flags.agent_handles_campaigns = settings.agent_handles_campaigns;
  flags.ci_auto_fix = settings.ci_auto_fix;
  request.ask_timeout_secs = settings.ask_timeout_secs;
  request.sandbox_mode = sandbox_mode_of(settings.sandbox_mode);
  return request;
}

}  // namespace vessarin::agent::run_start
