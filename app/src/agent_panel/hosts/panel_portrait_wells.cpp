/*
 * Stores portraits as textures in the roster cache and counts each change, so that a reader can
 * notice a new or removed portrait by comparing the count. The wells own nothing: replacing or
 * clearing a slot acts on the cache itself.
 */
#include "agent_panel/hosts/panel_portrait_wells.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "agent_panel/parts/panel_parts.hpp"
#include "agent_panel/parts/portraits.hpp"

namespace vessarin::agent_panel {

namespace {

// The codec's wells are the agent panel's portrait slots, their textures made
// by its uploader.
class PanelPortraitWells final : public app::settings_pages::PortraitWells {
 public:
  explicit PanelPortraitWells(RosterCache& roster) : roster_(roster) {}
  // Without an uploader, or when the upload fails, the old portrait and the count stay as they
  // were. Every name other than "operator" fills the agent's slot.
  void put(std::string_view name, const ui::RgbaImage& image) override {
    RosterCache& roster = roster_;
    if (!roster.avatar_uploader) return;
    // The image is fitted before upload, and the name keys the texture: "operator" becomes
    // "portrait-operator".
    std::optional<ui::Texture> texture =
        roster.avatar_uploader("portrait-" + std::string(name), agent_panel::fit_portrait(image));
    if (!texture) return;
    (name == "operator" ? roster.portraits.operator_portrait : roster.portraits.agent_portrait) = std::move(texture);
    ++roster.portraits.own_changes;
  }
  // Counts as one change, even when both slots were already empty.
  void clear() override {
    ++roster_.portraits.own_changes;
    roster_.portraits.operator_portrait.reset();
    roster_.portraits.agent_portrait.reset();
  }

 private:
  RosterCache& roster_;
};

}  // namespace

std::shared_ptr<app::settings_pages::PortraitWells> panel_portrait_wells(RosterCache& roster) {
  return std::make_shared<PanelPortraitWells>(roster);
}

}  // namespace vessarin::agent_panel
