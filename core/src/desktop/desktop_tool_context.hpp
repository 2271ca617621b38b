// What the desktop tools receive besides their arguments, and what they give
// back. The run's context provides the values (desktop_tool_context); the
// tool dispatcher hands the result's text and error flag to the model.
#pragma once

#include <memory>
#include <string>

#include "agent/model/run_context.hpp"
#include "agent/model/shared_cells.hpp"
#include "util/json.hpp"

namespace vessarin::desktop {

struct DesktopToolResult {
  bool is_error = false;
  std::string text;

  static DesktopToolResult ok(std::string text) { return {false, std::move(text)}; }
  static DesktopToolResult error(std::string text) { return {true, std::move(text)}; }
  bool operator==(const DesktopToolResult&) const = default;
};

struct DesktopToolContext {
  agent::SandboxMode sandbox_mode = agent::SandboxMode::Advisory;
  // An operator can answer approval questions (interactive runs only).
  bool operator_channel = false;
  // The image the run attaches to the model's next request (absent: the run
  // has no vision channel).
  std::shared_ptr<agent::SharedSlot<std::string>> pending_image;
  // Images for the operator's chat, as {"data_url", "caption"} records
  // (absent in headless and sub-agent runs).
  std::shared_ptr<agent::SharedQueue<Json>> image_outbox;
};

DesktopToolContext desktop_tool_context(const agent::RunContext& run);

}  // namespace vessarin::desktop
