#include "agent_panel/hosts/panel_portrait_wells.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/parts/portraits.hpp"

namespace vessarin::agent_panel {

namespace {

// The codec's wells are the agent panel's portrait slots, their textures made
// by its uploader.
class PanelPortraitWells final : public app::settings_pages::PortraitWells {
 public:
  explicit PanelPortraitWells(agent_panel::AgentPanel& panel) : panel_(panel) {}
  void put(std::string_view name, const ui::RgbaImage& image) override {
    agent_panel::RosterCache& roster = panel_.roster_cache;
    if (!roster.avatar_uploader) return;
    std::optional<ui::Texture> texture =
        roster.avatar_uploader("portrait-" + std::string(name), agent_panel::fit_portrait(image));
    if (!texture) return;
    (name == "operator" ? roster.portraits.operator_portrait : roster.portraits.agent_portrait) = std::move(texture);
    ++roster.portraits.own_changes;
  }
  void clear() override {
    ++panel_.roster_cache.portraits.own_changes;
    panel_.roster_cache.portraits.operator_portrait.reset();
    panel_.roster_cache.portraits.agent_portrait.reset();
  }

 private:
  agent_panel::AgentPanel& panel_;
};

}  // namespace

std::shared_ptr<app::settings_pages::PortraitWells> panel_portrait_wells(AgentPanel& panel) {
  return std::make_shared<PanelPortraitWells>(panel);
}

}  // namespace vessarin::agent_panel
