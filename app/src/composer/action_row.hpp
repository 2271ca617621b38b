// The composer's action row at the right end of the toolbar, laid out from
// the right edge: the chat display button, the queue/steer alternative while
// a run works and the composer has content, the prompt queue button and the
// round primary button (Send, Queue, Steer, Stop, or disabled while empty).
// Hovering the enabled primary (but Stop) and the queue button shows their
// glow ("primary-hover", "queue-mgr-hover").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "composer/composer_actions.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::app {
class CommandList;
}

namespace vessarin::agent_panel {

class ComposerHost;

// The width the action row takes from the right edge of the footer row.
float composer_actions_width(const ChatChannel& chat);

// "Run isolated": shown while the chat is idle and not the lead; its label
// (U+E278, " Isolated" or " Run isolated") and its hover text.
bool isolate_toggle_shown(const ChatChannel& chat);
std::string isolate_toggle_label(const ChatChannel& chat);
std::string_view isolate_toggle_hover(const ChatChannel& chat, bool workspace_open);

// Draws the row ending at `right` on the row that starts at the cursor's y;
// a click raises its request in `req` (Stop acts at once).
void draw_composer_actions(ComposerHost& host, ui::Context& ctx, ComposerRequests& req, ui::Color32 accent,
                           float right);

// A round button with a centred glyph at the cursor; true when clicked. A
// `glow_id` paints the hover glow in `glow_colour` while it is hovered.
struct RoundButton {
  const char* id = "";
  float size = 30;
  ui::Color32 fill;
  std::optional<ui::Color32> stroke;
  std::string label;
  float glyph_size = 14;
  ui::Color32 label_color;
  bool enabled = true;
  const char* hover = "";
  const char* glow_id = nullptr;
  ui::Color32 glow_colour;
};
bool composer_round_button(ui::Context& ctx, const RoundButton& b);

}  // namespace vessarin::agent_panel
