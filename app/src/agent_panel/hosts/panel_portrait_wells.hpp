// The codec portraits' wells (settings_pages/codec_portraits.hpp) are the
// agent panel's portrait slots (its roster cache's), their textures made by
// its uploader. The wells keep the cache by reference: it lives as long as
// the panel, which outlives the settings pages.
#pragma once

#include <memory>

#include "settings_pages/codec_portraits.hpp"

namespace vessarin::agent_panel {

struct RosterCache;

std::shared_ptr<app::settings_pages::PortraitWells> panel_portrait_wells(RosterCache& roster);

}  // namespace vessarin::agent_panel
