// What a tool card asks of its host: the requests a click on a card writes
// for the agent panel to carry out after the frame. A card only fills them;
// it never opens anything itself.
#pragma once

#include <optional>
#include <string>

namespace vessarin::tool_cards {

struct CardSlots {
  // A clicked file link: the path exactly as the tool wrote it (relative or
  // absolute). The host joins a relative path to the workspace root and keeps
  // the open inside the workspace; a later click replaces an earlier one.
  std::optional<std::string> file_link;
};

}  // namespace vessarin::tool_cards
