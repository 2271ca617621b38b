// What the conversation rows hand back to their host: the request slots a
// row writes when the operator clicks (read and cleared by the host after
// the frame), the markdown context replies draw with, and the document
// preview hand-off through the toolkit's temporary memory.
#pragma once

#include <cstdint>
#include <optional>

#include "chat_parts/chat_images.hpp"
#include "markdown/render_cache.hpp"
#include "sessions/transcript.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel::transcript {

// The slots of the conversation host that rows write; a later write replaces
// an earlier one.
struct RowSlots {
  std::optional<ImageAttachment> image_preview;  // an image the operator asked to see larger
};

// The markdown renderer's state that replies draw with.
struct MarkdownContext {
  markdown::MarkdownRenderCache* cache = nullptr;
  const view_model::PathIndex* path_index = nullptr;
  std::uint64_t index_generation = 0;
};

// A clicked document of a prompt waits here for the agent panel, which opens
// its preview after the frame.
inline constexpr const char* kPendingDocumentPreviewKey = "pending_document_preview";
void set_pending_document_preview(ui::Context& ctx, const sessions::AttachedDocument& document);
// The waiting document, removed from the toolkit's memory.
std::optional<sessions::AttachedDocument> take_pending_document_preview(ui::Context& ctx);

}  // namespace vessarin::agent_panel::transcript
