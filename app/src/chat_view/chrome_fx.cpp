/*
 * Keeps one bool in the context's memory; writer and reader derive the same key from one id, so
 * they meet.
 */
#include "chat_view/chrome_fx.hpp"

#include "ui/ids.hpp"

namespace vessarin::agent_panel {

void publish_suppress_chrome_fx(const ui::Context& ctx, bool suppress) {
  ctx.memory().insert<bool>(ui::text_id(kSuppressChromeFxId), suppress);
}

bool chrome_fx_suppressed(const ui::Context& ctx) {
  const bool* v = ctx.memory().get<bool>(ui::text_id(kSuppressChromeFxId));
  return v && *v;
}

}  // namespace vessarin::agent_panel
