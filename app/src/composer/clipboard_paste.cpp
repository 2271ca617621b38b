/*
 * Reads an image off the X11 clipboard as PNG bytes, and gives the composer a request that does so
 * later, so that the blocking read stays out of the call that asks for it.
 */
#include "composer/clipboard_paste.hpp"

#include <utility>

#include "chat_view/composer/attachments.hpp"
#include "files/clipboard_image.hpp"

namespace vessarin::agent_panel {

std::optional<std::string> read_clipboard_image_png(const Clock& clock, platform::x11::SelectionLimits limits) {
  auto reader = platform::x11::ClipboardReader::open(clock, limits);
  if (!reader) return std::nullopt;
  auto targets = reader->targets();
  if (!targets || targets->empty()) return std::nullopt;
  files::ClipboardOffer offer;
  offer.targets = std::move(*targets);
  // Borrows reader by reference, so the offer must be used up before this function returns, as the
  // call below does.
  offer.read = [&reader](const std::string& target) -> std::optional<std::string> {
    auto bytes = reader->read(target);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  };
  return files::clipboard_image_png(offer);
}

void paste_clipboard_image(ChatChannel& chat, const ui::Context& ctx, bool quiet) {
  chat.prompts.composer_notice.clear();
  ComposerImageRequest request;
  request.name = std::string(kPastedImageName);
  request.mime = "image/png";
  request.focus_field = true;
  request.undecodable = quiet ? std::string() : std::string(kPastedImageUndecodable);
  // Captures only quiet, by value, because this may run after paste_clipboard_image has returned.
  request.read = [quiet] {
    if (auto png = read_clipboard_image_png(system_clock())) return ComposerImageBytes{std::move(*png), {}};
    return ComposerImageBytes{std::nullopt, quiet ? std::string() : std::string(kClipboardHasNoImage)};
  };
  add_composer_image(chat, ctx, std::move(request));
}

}  // namespace vessarin::agent_panel
