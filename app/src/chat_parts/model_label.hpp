// The model a chat's run goes to, as the cards name it: the lane cards of
// the Agent Command Center and the mission card's route.
#pragma once

#include <optional>
#include <string>

#include "chat_parts/chat_channel.hpp"

namespace vessarin::agent_panel {

// The label cleaned for a card: "Copilot auto" names what it resolved to
// ("Copilot auto -> {}"); an icon part before the first " · " is dropped;
// empty is none.
std::optional<std::string> clean_model_label(const std::optional<std::string>& label,
                                             const std::optional<std::string>& resolved);
// The chat's run label cleaned.
std::optional<std::string> channel_model_label(const ChatChannel& chat);

}  // namespace vessarin::agent_panel
