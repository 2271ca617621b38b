// The composer's toolbar, the one row under the prompt field inside the
// composer box: from the left the add button with its menu, the run-settings
// chip, the Grok usage button (on the Grok route), the live run's model, the
// sandbox chip, the session usage chip and the context meter; at the right
// end the action row (action_row.hpp). The texts, the menu's width and the
// meter's colours are pure functions so they can be checked without a frame.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "composer/composer_actions.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel {

class ComposerHost;

// The Grok subscription's usage page the toolbar's usage button opens unless
// the "grok_usage_url" setting names another.
inline constexpr std::string_view kGrokUsageUrl = "https://grok.com/?_s=usage";

// ---- the add menu ----

struct AddMenuEntry {
  char32_t glyph;
  std::string_view label;
  std::string_view hover;
  bool AddMenuRequests::*flag;
  // What the entry waits for while its effect is missing (the menu does not
  // offer it until then); empty when it works.
  std::string_view waits_for;
};
// The seven entries in their order; a separator follows the third.
std::span<const AddMenuEntry> add_menu_entries();
// "{glyph}  {label}", as the menu draws and measures an entry.
std::string add_menu_entry_text(const AddMenuEntry& entry);
// The entry's hover text.
std::string add_menu_entry_hover(const AddMenuEntry& entry);
// The menu's width from the measured widths of the first six entries (more
// are not looked at): the largest plus 28, kept within 158..280.
float add_menu_width(std::span<const float> measured);
// The same, measuring the entries in the body font at size 14.
float add_menu_width();

// Draws the entries whose effect exists; a click sets the entry's flag and
// closes the popup the menu is drawn in.
void draw_add_menu(ui::Context& ctx, AddMenuRequests& requests);

// ---- the chips ----

struct SandboxChip {
  char32_t glyph;
  std::string text;
  std::string hover;
};
// The sandbox chip for the mode; none when the sandbox is off.
std::optional<SandboxChip> sandbox_chip(settings::SandboxMode mode);

// The last turn's context against the model's window.
struct ContextUse {
  std::uint64_t used = 0;
  std::uint64_t window = 0;
};
struct SessionUsageFacts {
  std::uint64_t total = 0;
  std::uint64_t cache_read = 0;
  double cost_usd = 0;
  std::optional<ContextUse> context;  // known, with a window that is not 0
};
// The shown chat's usage sums and its last turn's context (none when the
// turn or the window is unknown, or the window is 0).
SessionUsageFacts session_usage_facts(const ChatChannel& chat);

struct SessionUsageChip {
  std::string text;
  std::string hover;
};
// "Session: {} tok" with its cost, cached and ctx parts; none at 0 tokens.
std::optional<SessionUsageChip> session_usage_chip(const SessionUsageFacts& facts);

struct ContextMeter {
  float fraction = 0;  // min(1, used / window)
  ui::Color32 fill;
  std::string hover;
};
// Red from 0.85, amber from 0.6, green below.
ui::Color32 context_meter_colour(double fraction);
// The meter for the last turn; none without a known window.
std::optional<ContextMeter> context_meter(const std::optional<ContextUse>& context);

struct LiveModelLabel {
  std::string text;  // cut to 22 characters
  std::string hover;
};
// The live run's model while it runs with a known model; none otherwise.
std::optional<LiveModelLabel> live_model_label(const ChatChannel& chat);

// ---- the row ----

// Draws the toolbar on the row at the cursor (`row_height` high, from the
// cursor's x to `right`), raising the action row's requests and the add
// menu's in `req`. `grok_model` and `mode` are the operator's Grok model
// text and permission mode.
void draw_composer_toolbar(ui::Context& ctx, ComposerHost& host, std::string& grok_model,
                           settings::PermissionMode& mode, ui::Color32 accent, ComposerRequests& req,
                           float row_height, float right);

}  // namespace vessarin::agent_panel
