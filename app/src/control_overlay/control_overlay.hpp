// The computer-control overlay's content and the cursor badge's, drawn into
// their own OS windows by the frame (or into floating windows of the main
// window where there are none): the header with the pulse, the agent's
// face, "Controlling", the agent and target labels, expand and Stop; when
// expanded, the last desktop actions and the steer box.
#pragma once

#include <optional>
#include <string>

#include "control_overlay/control_overlay_host.hpp"
#include "control_overlay/overlay_model.hpp"
#include "codec/codec_view.hpp"
#include "ui/context.hpp"
#include "ui/secondary_window.hpp"

namespace vessarin::agent_panel {

// What the overlay's content is handed each frame.
struct HudFrame {
  // The panel the overlay reads its chat from and stops through.
  ControlOverlayHost& panel;
  const desktop::ControlSession& control;
  bool& expanded;
  std::string& steer_text;
  bool reduced_effects = false;
  std::optional<codec::CodecImage> avatar;
  // The OS window's host, to hand a drag of the header to the window
  // manager; none for the in-window form.
  ui::SecondaryWindows* host = nullptr;
  bool close_requested = false;
};

// The header's painted labels, for the frame report and tests.
struct HudHeader {
  bool name_label_drawn = false;
  std::string label;  // "{name}  {target}"
  bool stop_clicked = false;
};

HudHeader draw_computer_control_hud(ui::Context& ctx, HudFrame& frame);
void draw_cursor_badge(ui::Context& ctx, const std::optional<codec::CodecImage>& avatar);
// The steer box: the field ("Steer...") and its button; Enter or a click
// submits (submit_overlay_steer).
void draw_hud_steer_box(ui::Context& ctx, ChatChannel& chat, std::string& steer_text);

}  // namespace vessarin::agent_panel
