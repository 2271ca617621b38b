/*
 * Connects the composer to the panel in three ways: plain accessors to panel state, flags that
 * open the panel's windows, and drawing or completion steps passed on to the composer tools. Steps
 * that need a tools host build a short-lived one over the same panel, so both hosts work on one
 * shared composer focus and tools state.
 */
#include "agent_panel/hosts/panel_composer_host.hpp"

#include <utility>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/hosts/panel_composer_tools_host.hpp"
#include "agent_panel/run_start/operator_queue.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "agent_panel/parts/view_options.hpp"
#include "composer_tools/ci_watch_strip.hpp"
#include "composer_tools/composer_tools_state.hpp"
#include "composer_tools/dispatch_card.hpp"
#include "composer_tools/git_strip.hpp"
#include "composer_tools/mention_picker.hpp"
#include "composer_tools/slash_commands.hpp"
#include "composer_tools/slash_popup.hpp"
#include "composer_tools/slash_runner.hpp"

namespace vessarin::agent_panel {

PanelServices& PanelComposerHost::services() { return panel_.services; }

ProjectSession& PanelComposerHost::shown() { return panel_.shown(); }

app::CommandList& PanelComposerHost::commands() { return *panel_.commands; }

ComposerFocus& PanelComposerHost::focus() { return panel_.composer.focus; }

ModelListState& PanelComposerHost::model_lists() { return panel_.model_lists; }

ModelPickerView& PanelComposerHost::picker() { return panel_.picker; }

// The opener belongs to the markdown cache, the same cache the chat view host hands out, so links
// in both places can open the same way.
const std::function<void(std::string_view)>& PanelComposerHost::link_opener() {
  return panel_.markdown_cache.opener();
}

// Refers to a member of this host, so the reference ends with the host and must not be stored.
MissionViewsHost& PanelComposerHost::mission_views() { return missions_; }

void PanelComposerHost::send_prompt(ChatChannel& chat, const std::filesystem::path& folder, const ui::Context& ctx,
                                    OperatorPrompt prompt, const std::string& model_id,
                                    settings::PermissionMode mode) {
  send_operator_prompt(panel_.services, panel_.shown(), chat, folder, ctx, std::move(prompt), model_id, mode);
}

void PanelComposerHost::start_run(ChatChannel& chat, const ui::Context& ctx, RunStartArgs args) {
  start_run_from_panel(panel_.services, chat, ctx, std::move(args));
}

// Raises a flag and draws nothing here. It is the flag PanelChatViewHost reads in
// queue_window_open() and clears in close_queue_window().
void PanelComposerHost::open_queue_window() { panel_.windows.queued_modal_open = true; }

void PanelComposerHost::open_rewind_dialog() { panel_.windows.rewind_dialog_open = true; }

void PanelComposerHost::show_image(ImageAttachment image) { panel_.windows.image_preview = std::move(image); }

void PanelComposerHost::draw_view_options(ui::Context& ctx) {
  draw_view_options_popup(ctx, panel_.services, panel_.transcript_view, *panel_.commands);
}

// The namespace is spelled out because this member has the free function's name: a bare call would
// find the member and not the function. The other calls written this way need it for the same
// reason.
float PanelComposerHost::dispatch_card_height(float width) {
  return agent_panel::dispatch_card_height(panel_.visible(), panel_.composer.focus.tools, width);
}

float PanelComposerHost::ci_watch_strip_room() { return agent_panel::ci_watch_strip_room(panel_.composer.focus.tools); }

float PanelComposerHost::git_strip_room() { return agent_panel::git_strip_room(panel_.composer.focus.tools); }

// The flag is the caller's own and is passed through by reference, so the card can report a start
// back to the composer.
void PanelComposerHost::draw_dispatch_card(ui::Context& ctx, const std::filesystem::path& workspace, bool& started) {
  PanelComposerToolsHost tools(panel_);
  agent_panel::draw_dispatch_card(tools, panel_.visible(), ctx, workspace, started);
}

// The watched runs are looked up anew on each draw, so the strip follows a change of workspace.
void PanelComposerHost::draw_ci_watch_strip(ui::Context& ctx, const std::optional<std::filesystem::path>& workspace) {
  agent_panel::draw_ci_watch_strip(panel_.services, panel_.composer.focus.tools, ctx,
                                   ci_watched_runs_of(panel_.services, ctx, workspace));
}

void PanelComposerHost::draw_git_strip(ui::Context& ctx, const std::optional<std::filesystem::path>& workspace,
                                       float width, ui::Color32 accent) {
  PanelComposerToolsHost tools(panel_);
  draw_composer_git_strip(tools, ctx, workspace, width, accent);
}

void PanelComposerHost::mention_completion_step(ui::Context& ctx, const std::optional<std::filesystem::path>& workspace,
                                                ImVec2 box_top) {
  PanelComposerToolsHost tools(panel_);
  agent_panel::mention_completion_step(tools, panel_.visible(), ctx, workspace, box_top);
}

void PanelComposerHost::slash_completion_step(ui::Context& ctx, const std::optional<std::filesystem::path>& workspace,
                                              ImVec2 box_top) {
  PanelComposerToolsHost tools(panel_);
  agent_panel::slash_completion_step(tools, ctx, workspace, box_top);
}

// Takes the visible chat's text as a slash command if it parses as one. False means it did not,
// and the text stays in the composer for the caller to handle; true means the text was used up,
// whatever the command then did.
bool PanelComposerHost::run_slash_command(const std::optional<std::filesystem::path>& workspace) {
  ChatChannel& chat = panel_.visible();
  std::optional<SlashCommand> command = parse_slash_command(chat.prompts.composer_text);
  if (!command) return false;
  // Cleared after parsing, which needs the text, and before running, so that text a command puts
  // into the composer is not wiped. The flag below records that the text changed from outside the
  // input box.
  chat.prompts.composer_text.clear();
  panel_.composer.focus.composer_text_replaced = true;
  PanelComposerToolsHost tools(panel_);
  agent_panel::run_slash_command(tools, *command, workspace);
  return true;
}

}  // namespace vessarin::agent_panel
