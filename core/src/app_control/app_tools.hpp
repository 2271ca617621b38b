// The tool bodies that steer the desktop window for the operator. Each checks
// its arguments, then posts one request to the window the call may steer;
// where there is none (a program without a window, a delegated sub-run, a
// caller outside any run) it gives a plain notice after the same checks and
// posts nothing. No body waits for the window: a success text says what was
// asked, not what happened.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "app_control/app_request.hpp"
#include "app_control/app_request_channel.hpp"
#include "app_start/process_values.hpp"
#include "tools/base/execute_tool.hpp"
#include "tools/base/tool_call.hpp"

namespace vessarin::app_control {

using tools::ToolOutput;
using agent::RunContext;

// The window one tool call may steer, and the run it speaks for. Absent
// (false) when the program has no window channel, and for calls of delegated
// sub-runs and calls outside any run: only the runs the window hosts steer it.
class WindowLink {
 public:
  WindowLink() = default;  // no window
  WindowLink(std::shared_ptr<AppRequestChannel> channel, AppRequestOrigin origin)
      : channel_(std::move(channel)), origin_(std::move(origin)) {}

  static WindowLink for_call(const std::shared_ptr<AppRequestChannel>& channel, const tools::ToolCallContext& call);

  explicit operator bool() const { return channel_ != nullptr; }
  // Posts on the channel, marked with the calling run; only when present.
  void post(AppRequest request) const;

 private:
  std::shared_ptr<AppRequestChannel> channel_;
  AppRequestOrigin origin_;
};

// `description` null: the built-in reference (app_reference_text).
ToolOutput describe_app_tool(const Json& args, const app_start::AppDescriptionProvider* description);
ToolOutput open_panel_tool(const Json& args, const WindowLink& window);
ToolOutput show_coach_mark_tool(const Json& args, const WindowLink& window);
ToolOutput start_guide_tool(const Json& args, const WindowLink& window);
ToolOutput start_tour_tool(const Json& args, const WindowLink& window);
ToolOutput dismiss_guide_tool(const Json& args, const WindowLink& window);

// With a `prompt`, work is queued in another project only after the operator
// agreed through the call's run (call.ask); a run without an operator, or
// without a way to ask, refuses and posts nothing.
ToolOutput open_project_tool(const Json& args, const tools::ToolCallContext& call, const WindowLink& window);

// Settings that need the operator are changed only in runs where the approval
// gate put the change to the operator before this body runs; the body refuses
// them where no operator can answer, and refuses the permission and sandbox
// settings in full-access runs (the gate does not ask there).
ToolOutput set_setting_tool(const Json& args, const RunContext& ctx, const WindowLink& window);

// The keys SetSetting changes without approval and with it, in list order.
extern const std::vector<std::string_view> kDirectSettingKeys;
extern const std::vector<std::string_view> kApprovalSettingKeys;
// True for a key the operator must approve (an approval gate asks for it).
bool setting_needs_approval(std::string_view key);

}  // namespace vessarin::app_control
