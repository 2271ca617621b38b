// What the conversation rows hand back to their host: the request slots a
// row writes when the operator clicks (read and cleared by the host after
// the frame) and the markdown context replies draw with.
#pragma once

#include <cstdint>
#include <optional>

#include "agent_panel/chat_images.hpp"
#include "markdown/render_cache.hpp"
#include "sessions/transcript.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel::transcript {

// The slots of the conversation host that rows write; a later write replaces
// an earlier one.
struct RowSlots {
  std::optional<ImageAttachment> image_preview;  // an image the operator asked to see larger
  // A prompt's attached document the operator clicked; the host opens its
  // preview after the frame.
  std::optional<sessions::AttachedDocument> document_preview;
};

// The markdown renderer's state that replies draw with.
struct MarkdownContext {
  markdown::MarkdownRenderCache* cache = nullptr;
  const markdown::PathIndex* path_index = nullptr;
  std::uint64_t index_generation = 0;
};

}  // namespace vessarin::agent_panel::transcript
