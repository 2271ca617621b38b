// The codec portraits' wells (settings_pages/codec_portraits.hpp) are the
// agent panel's portrait slots, their textures made by its uploader.
#pragma once

#include <memory>

#include "settings_pages/codec_portraits.hpp"

namespace vessarin::agent_panel {

class AgentPanel;

std::shared_ptr<app::settings_pages::PortraitWells> panel_portrait_wells(AgentPanel& panel);

}  // namespace vessarin::agent_panel
