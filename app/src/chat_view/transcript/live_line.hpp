// The live action line: one line saying what the agent does right now. Each
// new text types itself out with the flicker tail; once complete a block
// cursor blinks after it and a faint sheen sweeps across it every 2.6 s.
#pragma once

#include <string_view>

#include "ui/context.hpp"

namespace vessarin::agent_panel::transcript {

// The line's state (one per parent id): the text it shows and when that text appeared.
struct LiveLineState {
  std::string text;
  double start = 0;
};

// Where the finished effects sit at `now` for a row `w` wide (at least 8) and
// `h` high: whether the cursor shows and the sheen band (empty when none).
struct LiveLineEffects {
  bool cursor_visible = false;
  float cursor_x = 0;     // left edge, from the region's left
  float cursor_width = 0;
  bool sheen = false;
  float sheen_x0 = 0, sheen_x1 = 0;  // from the region's left
};
LiveLineEffects live_line_effects(double now, float row_width, float row_height, float region_width);

void draw_live_action_line(ui::Context& ctx, std::string_view text, bool reduced_effects);

}  // namespace vessarin::agent_panel::transcript
