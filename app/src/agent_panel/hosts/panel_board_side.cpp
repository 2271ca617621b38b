/*
 * Connects the board tab to the agent panel through an adapter that reads the live panel on every
 * call, plus a factory that bundles it with the engine's services and the panel's avatars. The
 * adapter, the services callback and the avatar pointer all borrow, so the panel and the engine
 * must outlive the returned parts. Data mostly flows from panel to board; chat lines go the other
 * way.
 */
#include "agent_panel/hosts/panel_board_side.hpp"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "agent_panel/agent_panel.hpp"
#include "chat_parts/run_services.hpp"
#include "engine/engine.hpp"

namespace vessarin::agent_panel {

namespace {

// The agent panel's side of the board: the campaign it drives, the ones it
// ships, the missions its running chats work on, and its focus.
class PanelBoardSide final : public board_tab::BoardPanelSide {
 public:
  explicit PanelBoardSide(agent_panel::AgentPanel& panel) : panel_(panel) {}
  board_tab::CampaignActivity campaign_activity() const override {
    board_tab::CampaignActivity activity;
    activity.conductor_campaign = panel_.services.conductor.conductor_campaign;
    activity.shipping.insert(panel_.shipping.shipping_campaigns.begin(), panel_.shipping.shipping_campaigns.end());
    activity.aborting = panel_.services.campaign_aborts_in_flight;
    panel_.shown().for_each([&activity](const agent_panel::ChatChannel& chat) {
      // An idle chat keeps its focus but adds nothing: with one chat running on m1 and another
      // idle on m2, only m1 is inserted.
      if (chat.run.running && chat.mission_focus && !chat.mission_focus->mission_id.empty()) {
        activity.running_missions.insert(chat.mission_focus->mission_id);
      }
    });
    return activity;
  }
  std::optional<app::cmd::ShowBoardItem> focus() const override {
    if (!panel_.focus) return std::nullopt;
    // The flag is true for a campaign and false for any other kind of focus.
    return app::cmd::ShowBoardItem{panel_.focus->kind == review_queue::PanelFocus::Kind::Campaign, panel_.focus->id};
  }
  // Null when the panel has no session for this root; otherwise a borrowed pointer into that
  // session.
  board::BoardTab* board_of(const std::filesystem::path& root) override {
    agent_panel::ProjectSession* session = panel_.session_of(root);
    return session != nullptr ? &session->board : nullptr;
  }
  std::vector<board_tab::RouteChoice> route_choices() const override { return available_models_for_route(panel_.services); }
  // The line lands in whichever chat is visible at the time of the call.
  void chat_line(std::string text, bool error) override {
    panel_.visible().transcript.entries.push_back(agent_panel::new_transcript_entry(
        error ? sessions::EntryRole::Error : sessions::EntryRole::Note, std::move(text)));
  }

 private:
  agent_panel::AgentPanel& panel_;
};

}  // namespace

board_tab::BoardFeatureParts panel_board_parts(AgentPanel& panel, engine::Engine& engine) {
  board_tab::BoardFeatureParts parts;
  // Looked up on each call, so a mission engine that appears later is picked up; until then the
  // result is empty.
  parts.services = [&engine]() -> std::optional<board::BoardServices> {
    if (!engine.mission_engine()) return std::nullopt;
    board::BoardServices services;
    services.engine = engine.mission_engine();
    services.roster = engine.shared_roster();
    return services;
  };
  parts.avatars = &panel.roster_cache.agent_avatars;
  parts.panel = std::make_shared<PanelBoardSide>(panel);
  return parts;
}

}  // namespace vessarin::agent_panel
