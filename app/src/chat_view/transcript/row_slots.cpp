/*
 * Parks one attached document under a fixed key and hands it out a single time; with nothing
 * waiting, the taker gets an empty optional.
 */
#include "chat_view/transcript/row_slots.hpp"

#include "ui/ids.hpp"

namespace vessarin::agent_panel::transcript {

void set_pending_document_preview(ui::Context& ctx, const sessions::AttachedDocument& document) {
  ctx.memory().insert(ui::text_id(kPendingDocumentPreviewKey), document);
}

std::optional<sessions::AttachedDocument> take_pending_document_preview(ui::Context& ctx) {
  const ui::WidgetId id = ui::text_id(kPendingDocumentPreviewKey);
  auto* document = ctx.memory().get<sessions::AttachedDocument>(id);
  if (document == nullptr) return std::nullopt;
  // The content is moved out first, since `document` points into the entry removed next.
  std::optional<sessions::AttachedDocument> out = std::move(*document);
  ctx.memory().remove(id);
  return out;
}

}  // namespace vessarin::agent_panel::transcript
