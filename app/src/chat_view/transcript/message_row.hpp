// One transcript entry drawn as a chat message: the operator's prompt as a
// bubble at the right, a reply as framed markdown beside the agent's
// avatar, the end-of-run summary as the run outcome row, reasoning as the
// thinking row, errors in red and notes with their images. Clicks on a
// prompt's attachments come back to the host: an image as the result, a
// document as a one-frame value in the window's toolkit memory
// ("pending_document_preview"), which the host takes after the frame.
//
// What this part of the window holds (the maps, core/ and app/ARCHITECTURE.md, point here):
// The conversation rows (`app/src/chat_view/transcript/`), drawn from what their caller passes (entries, the
// toolkit clock, slots): `message_row.hpp` (`draw_message_row` by role, the prompt bubble with
// `prompt_bubble_layout`, `draw_prompt_bubble_body`, `draw_you_label`, `draw_reply_bubble` through `show_markdown`,
// `draw_error_details_body`), `attachment_strips.hpp` (text cards and image thumbnails with the caller's
// `TextStripSlots`/`ImageStripSlots`; also the composer's), `reveal.hpp` (`reveal_char_count`, the flicker tail in
// the "matrix" family, `draw_focus_answer`), `live_line.hpp` (`draw_live_action_line`), `thinking_row.hpp`
// (`draw_thinking_row`) and `run_outcome_row.hpp` (`draw_run_outcome_row`, the run record rows, the context
// estimate). What a row hands back: `row_slots.hpp` (`RowSlots::image_preview`, the `MarkdownContext`, the
// "pending_document_preview" hand-off with `take_pending_document_preview`: a one-frame value in the window's own
// toolkit memory, taken by the host's outcome step). The Timeline and Focus views lay them out; the probe scene
// `conversation_rows` (`app/probe/conversation_row_scenes.cpp`) draws them alone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "chat_parts/chat_images.hpp"
#include "chat_view/transcript/row_slots.hpp"
#include "chat_view/transcript/thinking_row.hpp"
#include "sessions/transcript.hpp"
#include "ui/context.hpp"
#include "ui/ids.hpp"
#include "ui/texture.hpp"

namespace vessarin::agent_panel::transcript {

// The bubble's width and the space before it in a pane `available` points wide.
struct PromptBubbleLayout {
  float width = 0;
  float lead = 0;
};
PromptBubbleLayout prompt_bubble_layout(float available);

struct MessageRowInputs {
  std::uint64_t row_key = 0;  // stable for the entry's row while older rows come and go
  const sessions::TranscriptEntry* entry = nullptr;
  MarkdownContext markdown;
  const ui::TextureHandle* portrait = nullptr;  // the agent's portrait, when it has one
  std::span<const ImageAttachment> images;      // the entry's images, decoded by the host
  // Passed to the thinking row of a reasoning entry (its row key is the row's).
  std::optional<std::uint32_t> thinking_live;
  double thinking_start_seconds = 0;
};

// Draws the row; returns the image of a prompt that the operator clicked.
std::optional<ImageAttachment> draw_message_row(ui::Context& ctx, const MessageRowInputs& in);

// A reply in its frame, `width` points wide, its markdown under `id`.
void draw_reply_bubble(ui::Context& ctx, float width, const MarkdownContext& markdown, std::string_view text,
                       ui::WidgetId id);

// The inside of a prompt bubble: "you", the prompt text, then (6 points
// apart) the image strip and the document chips. A clicked image goes to
// `image_clicked`, a clicked document to `document_clicked`.
void draw_prompt_bubble_body(ui::Context& ctx, const sessions::TranscriptEntry& entry,
                             std::span<const ImageAttachment> images, std::optional<ImageAttachment>& image_clicked,
                             std::optional<sessions::AttachedDocument>& document_clicked);

// "you", small and strong.
void draw_you_label(ui::Context& ctx);

// An error's details: one wrapping label, small monospace, weak.
void draw_error_details_body(ui::Context& ctx, std::string_view text);

}  // namespace vessarin::agent_panel::transcript
