// Small steps of preparing a turn's request: the scope-check nudge as the
// turn limit approaches and the images that go with the request.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "agent/model/chat_message.hpp"
#include "agent/model/provider_adapter.hpp"
#include "agent/model/shared_cells.hpp"
#include "util/json.hpp"

namespace vessarin::agent::context {

// The nudge due before the turn with `turns_taken` earlier turns, or nullopt:
// none for delegated runs or limits below 10; the "nearly out" text at
// limit * 9 / 10, the "drifted" text at limit * 2 / 3.
std::optional<std::string> scope_check_nudge(std::uint32_t turns_taken, std::uint32_t turn_limit, bool delegated);

inline constexpr std::string_view kImageAttachedText = "[An image is attached below.]";

// The images of this turn's request. A pending image left by a tool (the slot
// is emptied) goes alone, on a new User message "[An image is attached
// below.]" appended to the conversation; otherwise the prompt's images on
// their own message.
ImageAttachments request_images(const std::shared_ptr<SharedSlot<std::string>>& pending_image,
                                Conversation& conversation, const ImageAttachments& prompt_images);

}  // namespace vessarin::agent::context
