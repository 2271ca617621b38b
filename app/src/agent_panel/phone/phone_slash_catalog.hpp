// The slash catalogue a forced phone mirror sends (phone_link/phone_resync.hpp
// reads it through this on the pool): the composer's commands as a phone's
// composer offers them.
#pragma once

#include <filesystem>

#include "agent/model/events.hpp"

namespace vessarin::brain::missions {
class MissionEngine;
}

namespace vessarin::agent_panel {

// The commands a phone's composer offers in a project: the built-in ones
// (with "/run-campaign" while a campaign can run), then one per installed
// skill, as the desktop's command popup lists them. Reads files.
agent::ev::SlashCatalog phone_slash_catalog(brain::missions::MissionEngine* missions,
                                            const std::filesystem::path& workspace);

}  // namespace vessarin::agent_panel
