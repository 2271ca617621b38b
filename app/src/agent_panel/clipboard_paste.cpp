/*
 * Pastes a clipboard image into a chat's composer. The caller's thread only queues a pending slot;
 * a pool task reads the clipboard, normalises the image and fills the slot under its mutex, then
 * asks for a repaint so a frame can pick it up.
 */
#include "agent_panel/clipboard_paste.hpp"

#include <memory>
#include <mutex>
#include <utility>

#include "files/clipboard_image.hpp"
#include "files/image_data.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::agent_panel {

std::optional<std::string> read_clipboard_image_png(const Clock& clock, platform::x11::SelectionLimits limits) {
  auto reader = platform::x11::ClipboardReader::open(clock, limits);
  if (!reader) return std::nullopt;
  auto targets = reader->targets();
  if (!targets || targets->empty()) return std::nullopt;
  files::ClipboardOffer offer;
  offer.targets = std::move(*targets);
  // Holds the local reader by reference, so the offer must not outlive this function.
  offer.read = [&reader](const std::string& target) -> std::optional<std::string> {
    auto bytes = reader->read(target);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
  };
  return files::clipboard_image_png(offer);
}

void paste_clipboard_image(ChatChannel& chat, const ui::Context& ctx, bool quiet) {
  chat.prompts.composer_notice.clear();
  auto slot = std::make_shared<PendingComposerImage>();
  slot->name = std::string(kPastedImageName);
  slot->focus_field = true;
  // Queued before the read starts, so pasted images keep the order of the pastes whichever read
  // ends first.
  chat.prompts.pending_composer_images.push_back(slot);
  BlockingPool::global().post([slot, quiet, ui = ctx] {
    std::optional<std::string> png = read_clipboard_image_png(system_clock());
    std::optional<files::NormalisedImage> image;
    if (png) {
      if (auto normalised = files::normalise_image(*png, "image/png")) image = std::move(*normalised);
    }
    {
      // Reading and decoding are already done here, so the lock is held only while the result is
      // stored.
      std::lock_guard<std::mutex> lock(slot->mu);
      if (image) {
        slot->data_url = files::data_url(image->mime, image->bytes);
        slot->picture.width = static_cast<int>(image->picture.width);
        slot->picture.height = static_cast<int>(image->picture.height);
        slot->picture.pixels = std::move(image->picture.pixels);
      } else if (!quiet) {
        // A PNG without an image means decoding failed; no PNG means the clipboard gave none. A
        // quiet paste records neither, but is still marked done.
        slot->failure = std::string(png ? kPastedImageUndecodable : kClipboardHasNoImage);
      }
      slot->done = true;
    }
    ui.request_repaint("clipboard image");
  });
}

}  // namespace vessarin::agent_panel
