// Pasting an image from the clipboard into the chat's composer. The X11
// clipboard's owner is another client that may answer slowly or never, so the
// transfer and the decoding run on the blocking pool; the frame attaches the
// result with the chat's other pending images, in the order they were asked for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "chat_parts/chat_channel.hpp"
#include "platform/x11/clipboard.hpp"
#include "ui/context.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {

inline constexpr std::string_view kPastedImageName = "Pasted image";
inline constexpr std::string_view kPastedImageUndecodable = "Could not decode pasted image.";
inline constexpr std::string_view kClipboardHasNoImage =
    "Clipboard has no image \u2014 take a screenshot with your desktop's screenshot tool (copy to clipboard), then "
    "Paste, or use Attach.";

// The clipboard's image as PNG bytes (blocking; none without a display, an
// owner, or an image).
std::optional<std::string> read_clipboard_image_png(const Clock& clock,
                                                    platform::x11::SelectionLimits limits = {});

// Clears the notice and starts the read. Quiet (Ctrl+V, which also pastes
// text) says nothing when there is no image or it does not decode; otherwise
// the notice says which. An attached image gives the prompt field the focus.
void paste_clipboard_image(ChatChannel& chat, const ui::Context& ctx, bool quiet);

}  // namespace vessarin::agent_panel
