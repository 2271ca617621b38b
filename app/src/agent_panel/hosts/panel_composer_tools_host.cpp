/*
 * Lets the composer tools read the panel and steer the composer through flags: a tool changes the
 * text or asks for the focus, and the matching flag in the composer's focus state records it for
 * the composer to act on. Phone prompts are handled as a queue, looked at first and dropped in a
 * separate call.
 */
#include "agent_panel/hosts/panel_composer_tools_host.hpp"

#include <utility>

#include "agent_panel/agent_panel.hpp"
#include "agent_panel/run_start/operator_queue.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "composer_tools/git_strip.hpp"

namespace vessarin::agent_panel {

PanelServices& PanelComposerToolsHost::services() { return panel_.services; }

PanelSessions PanelComposerToolsHost::open_sessions() { return panel_.open_sessions(); }

app::CommandList& PanelComposerToolsHost::commands() { return *panel_.commands; }

ComposerToolsState& PanelComposerToolsHost::tools_state() { return panel_.composer.focus.tools; }

bool PanelComposerToolsHost::composer_focused() { return panel_.composer.focus.composer_focused; }

void PanelComposerToolsHost::composer_text_replaced() { panel_.composer.focus.composer_text_replaced = true; }

void PanelComposerToolsHost::focus_composer() { panel_.composer.focus.focus_composer_requested = true; }

void PanelComposerToolsHost::composer_caret_to_end() { panel_.composer.focus.composer_caret_to_end = true; }

// Files, revision and loading state are taken together from one list, so they describe the same
// index.
MentionFiles PanelComposerToolsHost::mention_files() {
  const WorkspaceFileList& list = panel_.file_list;
  return MentionFiles{list.file_index, list.file_index_revision, list.file_index_loading};
}

GitStatusView* PanelComposerToolsHost::git_status_view() { return panel_.composer.git_status_view.get(); }

void PanelComposerToolsHost::start_fresh_chat() { panel_.start_fresh_chat(); }

// Null when no prompt waits. The pointer leads into the front entry of the queue, so copy the text
// before drop_phone_prompt() removes that entry.
const std::string* PanelComposerToolsHost::next_phone_prompt() {
  return panel_.phone.prompts.empty() ? nullptr : &panel_.phone.prompts.front().text;
}

// Call this only after next_phone_prompt() gave a prompt: popping an empty queue is undefined.
void PanelComposerToolsHost::drop_phone_prompt() { panel_.phone.prompts.pop_front(); }

// Without the namespace this would call itself forever.
std::optional<std::filesystem::path> PanelComposerToolsHost::run_folder(const ChatChannel& chat) {
  return agent_panel::run_folder(chat);
}

void PanelComposerToolsHost::start_run(ChatChannel& chat, const ui::Context& ctx, RunStartArgs args) {
  start_run_from_panel(panel_.services, chat, ctx, std::move(args));
}

}  // namespace vessarin::agent_panel
