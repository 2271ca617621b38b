// What the window hands the features it builds services for: the Agents
// view's, the codec portraits', the backups' and the extensions' (whose
// window side wakes the frame, shows notices and opens files and links).
#pragma once

#include <memory>

#include "agents_view/agents_feature.hpp"
#include "backup_dialogs/backup_feature.hpp"
#include "extension_dockable/extensions_feature.hpp"
#include "main/features.hpp"
#include "settings_pages/codec_portraits.hpp"

namespace vessarin::app {

agents_view::AgentsServices agents_services(engine::Engine& engine, std::shared_ptr<PickerGate> pickers);
settings_pages::CodecPortraitsServices codec_portraits_services(const FeatureFacilities& f);
backup_dialogs::BackupServices backup_services(const FeatureFacilities& f);
extension_dockable::ExtensionsServices extensions_services(const FeatureFacilities& f);

}  // namespace vessarin::app
