// The codec's bubbles over the agent panel, in the pass right after the
// codec's controls: the prompt bubble (the operator's prompts, from the
// operator's portrait), the delegate bubble (the sub-agents at work, from the
// agent's portrait, its tail on the tiles), and the shared frame the ask
// bubble hangs in as well. They keep no state but their switches on the panel
// and their animation values in the toolkit's memory.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "chat_parts/chat_channel.hpp"
#include "chat_parts/chat_images.hpp"
#include "codec_bubbles/bubble_lists.hpp"
#include "codec_bubbles/prompt_history.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

namespace vessarin::codec {
struct CodecPanelSide;
}

namespace vessarin::agent_panel::codec_bubbles {

// Moves the animation value kept under `id` towards open or closed over
// 0.24 s (0.12 s suppressed) and asks for the frames in between; the value.
float animate_bubble(ui::Context& ctx, ui::WidgetId id, bool open, bool suppressed);

struct BubbleFrameIn {
  const char* overlay_id = "";
  BubbleKind kind = BubbleKind::Prompt;
  BubbleShape shape;
  ui::Rect panel;
  std::optional<ui::Rect> anchor;
  // Where the tail points (x); none: the anchor's centre.
  std::optional<float> tail_x;
  ui::Color32 border_accent;
  float fill_factor = 0.94f;
  float border_factor = 0.72f;
};
// Draws the bubble with `content` (given the inner width) as a foreground
// overlay that takes no keyboard focus; the frame drawn.
ui::Rect draw_bubble_frame(ui::Context& ctx, const BubbleFrameIn& in, const std::function<void(float)>& content);

// The frame the bubble `overlay_id` drew last (for the window's probe and
// the tests); none before it was first drawn.
std::optional<ui::Rect> last_bubble_frame(ui::Context& ctx, const char* overlay_id);

// Whether the pointer went down this frame outside `frame` and `also`.
bool pressed_outside(const ui::Context& ctx, const ui::Rect& frame, const std::optional<ui::Rect>& also);
bool escape_pressed(const ui::Context& ctx);

// What the prompt bubble hands back to the panel: the picture or document to
// show larger, and the prompt to reveal in the shown chat's transcript (the
// bubble has closed then).
struct PromptBubbleOut {
  HistoryPreviews previews;
  std::optional<PromptRef> reveal;
};

// The two bubbles of the frame, in order; `panel_rect` is the panel's area.
// The prompt bubble lists the prompts of `chat` (the shown chat), their
// pictures read through `images` (none: no pictures).
PromptBubbleOut draw_prompt_bubble(ui::Context& ctx, const std::shared_ptr<codec::CodecPanelSide>& codec_side,
                                   ChatChannel& chat, ChatImageTextures* images, const ui::Rect& panel_rect,
                                   bool suppressed);
void draw_delegate_bubble(ui::Context& ctx, std::shared_ptr<codec::CodecPanelSide>& codec_side, const ui::Rect& panel_rect, bool suppressed);

}  // namespace vessarin::agent_panel::codec_bubbles
