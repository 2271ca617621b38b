// The agent panel as the composer's host: the composer's asks answered from
// the panel's services, shown project, command list, composer state, model
// lists and markdown cache, its run start and windows, and the completions,
// strips and dispatch card the panel still holds. Made where the panel's
// frame draws the composer.
#pragma once

#include "agent_panel/hosts/panel_mission_views_host.hpp"
#include "composer/composer_host.hpp"

namespace vessarin::agent_panel {

class AgentPanel;

class PanelComposerHost final : public ComposerHost {
 public:
  explicit PanelComposerHost(AgentPanel& panel) : panel_(panel), missions_(panel) {}

  PanelServices& services() override;
  ProjectSession& shown() override;
  app::CommandList& commands() override;
  ComposerFocus& focus() override;
  ModelListState& model_lists() override;
  ModelPickerView& picker() override;
  const std::function<void(std::string_view)>& link_opener() override;
  MissionViewsHost& mission_views() override;
  void send_prompt(ChatChannel& chat, const std::filesystem::path& folder, const ui::Context& ctx,
                   OperatorPrompt prompt, const std::string& model_id, settings::PermissionMode mode) override;
  void start_run(ChatChannel& chat, const ui::Context& ctx, RunStartArgs args) override;
  void open_queue_window() override;
  void open_rewind_dialog() override;
  void show_image(ImageAttachment image) override;
  void draw_view_options(ui::Context& ctx) override;
  float dispatch_card_height(float width) override;
  float ci_watch_strip_room() override;
  float git_strip_room() override;
  void draw_dispatch_card(ui::Context& ctx, const std::filesystem::path& workspace, bool& started) override;
  void draw_ci_watch_strip(ui::Context& ctx, const std::optional<std::filesystem::path>& workspace) override;
  void draw_git_strip(ui::Context& ctx, const std::optional<std::filesystem::path>& workspace, float width,
                      ui::Color32 accent) override;
  void mention_completion_step(ui::Context& ctx, const std::optional<std::filesystem::path>& workspace,
                               ImVec2 box_top) override;
  void slash_completion_step(ui::Context& ctx, const std::optional<std::filesystem::path>& workspace,
                             ImVec2 box_top) override;
  bool run_slash_command(const std::optional<std::filesystem::path>& workspace) override;

 private:
  AgentPanel& panel_;
  PanelMissionViewsHost missions_;
};

}  // namespace vessarin::agent_panel
