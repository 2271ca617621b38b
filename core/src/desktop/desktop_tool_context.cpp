/*
 * Copies the run's sandbox mode, operator availability and shared image channels into the context
 * that computer_control receives.
 */
#include "desktop/desktop_tool_context.hpp"

namespace vessarin::desktop {

DesktopToolContext desktop_tool_context(const agent::RunContext& run) {
  DesktopToolContext ctx;
  ctx.sandbox_mode = run.sandbox_mode;
  ctx.operator_channel = run.can_ask_operator();
  ctx.pending_image = run.pending_image;
  ctx.image_outbox = run.image_outbox;
  return ctx;
}

}  // namespace vessarin::desktop
