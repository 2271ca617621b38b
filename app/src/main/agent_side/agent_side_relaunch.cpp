// The window's side of a self-restart: the restarter started by the run is
// waiting for this process to end, and the process it starts reads back the
// chats saved here.
#include "agent/phone_notify/phone_notify.hpp"
#include "mission_views/relaunch_resume.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "main/agent_side/agent_side.hpp"
#include "platform/restarter.hpp"
#include "util/blocking_check.hpp"

namespace vessarin::app {

void AgentSide::quit_for_restart(const app_control::QuitForRestartRequest& quit,
                                 const app_control::AppRequestOrigin& origin) {
  // The last saves before the restarter takes over: the chats, the hand-over
  // note with its recent commits and the workspace's view are written while
  // this frame waits, since the next thing this window does is close.
  const AllowBlocking hand_over(BlockingReason::HandOver);
  host_.save_workspace_ui_states();
  agent_panel::AgentPanel& panel = *panel_;
  // The run that asked for the restart sent its earlier rows before this
  // request; on a busy frame they can still be waiting in its channel.
  panel.apply_all_pending_events(ctx_, host_.workspace());
  agent_panel::RelaunchRequest request;
  request.origin_session = origin.session_id;
  request.origin_workspace = origin.workspace_root;
  request.workspace = host_.workspace();
  request.board = panel.services.run_services ? panel.services.run_services->start.board : nullptr;
  const agent_panel::RelaunchOutcome outcome = agent_panel::prepare_relaunch(panel.services, panel.open_sessions(), request);
  if (!outcome.saved) {
    // The window stays with every chat as it was; the failure is shown in
    // the chats that could not be saved. The restarter would otherwise
    // start a second window once this one is closed.
    if (quit.restarter_pid) (void)platform::end_restarter(*quit.restarter_pid);
    ctx_.request_repaint("restart called off");
    return;
  }
  closing_ = true;
  if (const std::shared_ptr<agent::phone_notify::PhoneNotifyHolders> notify = host_.phone_notify()) {
    // The operator is needed back at the desk: an attention push, which a
    // phone that mutes finished runs still shows. It waits, so it is out
    // before this process ends.
    const std::string title(agent_panel::kRestartPhoneTitle);
    agent::phone_notify::send_phone_notification(*notify, agent::phone_notify::PhoneCategory::Attention,
                                                 title, outcome.phone_body, /*wait=*/true);
  }
  ctx_.send_viewport_command(ui::ViewportCommand::close_window());
}

}  // namespace vessarin::app
