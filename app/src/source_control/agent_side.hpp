// Source control's agent side: the window's agent panel as the place a
// Source Control hand-off goes (the panel shown, then queued behind the
// shown chat's running turn under its label, or made that chat's pending
// kickoff) and the findings of the shown chat's last run come from; and the
// snapshot the composer's Git changes strip shows.
#pragma once

#include <optional>
#include <vector>

#include "agent_panel/agent_panel.hpp"
#include "composer_tools/git_strip.hpp"
#include "source_control/handoff.hpp"
#include "window_api/app_command.hpp"

namespace vessarin::source_control {

class PanelAgentSide final : public AgentSide {
 public:
  PanelAgentSide(agent_panel::AgentPanel& panel, app::CommandList& commands) : panel_(panel), commands_(commands) {}
  void deliver(scm_handoff::AgentHandoff handoff) override;
  std::optional<std::vector<scm_handoff::Finding>> take_review_findings() override;

 private:
  agent_panel::AgentPanel& panel_;
  app::CommandList& commands_;
};

// The state's snapshot as the composer's Git changes strip reads it.
class StateGitStatus final : public agent_panel::GitStatusView {
 public:
  explicit StateGitStatus(const SourceControl& state) : state_(state) {}
  scm::SharedStatus git_status() const override { return state_.status(); }

 private:
  const SourceControl& state_;
};

}  // namespace vessarin::source_control
