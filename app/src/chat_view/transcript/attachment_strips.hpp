// The attachment strips: text attachments (pasted text, mentioned workspace
// files, external documents) as small cards and images as thumbnails, in a
// horizontally wrapping row. The composer draws them removable under the
// prompt being written; the transcript draws the images of sent prompts. A
// strip only reports what the operator did through the caller's slots.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "chat_parts/chat_images.hpp"
#include "sessions/transcript.hpp"
#include "ui/context.hpp"
#include "ui/ids.hpp"

namespace vessarin::agent_panel::transcript {

// "1.2k chars", "1.2k chars · 40 lines"; "workspace file" or "document" when
// the character count is 0.
std::string attachment_size_text(const sessions::AttachedDocument& document);
// "paste" for pasted text, "file" otherwise.
std::string_view attachment_kind_text(const sessions::AttachedDocument& document);
// What a click previews: the content, or "(workspace file @{} — contents load
// when you send)" while it is not loaded.
std::string attachment_preview_text(const sessions::AttachedDocument& document);

struct PreviewRequest {
  std::string title;
  std::string text;
};

// The text strip's output slots (the composer's).
struct TextStripSlots {
  std::optional<std::size_t> remove;
  std::optional<PreviewRequest> preview;
  // The attachment whose context menu the operator opened (secondary click);
  // the composer's menu draws from it and fills its own result slot.
  std::optional<std::size_t> context_menu;
};

struct ImageStripSlots {
  std::optional<std::size_t> remove;
  std::optional<ImageAttachment> open_larger;
};

// The strips draw inside a wrapping row the caller provides; they start one
// (8 points apart in both directions) under `id` when the caller has none.
void draw_text_attachment_strip(ui::Context& ctx, ui::WidgetId id,
                                std::span<const sessions::AttachedDocument> attachments, bool removable,
                                TextStripSlots& slots);
void draw_image_strip(ui::Context& ctx, ui::WidgetId id, std::span<const ImageAttachment> images, bool removable,
                      ImageStripSlots& slots);

inline constexpr float kThumbnailSide = 64;
inline constexpr float kCloseButtonSide = 18;

}  // namespace vessarin::agent_panel::transcript
