// The composer region along the bottom of the agent panel: the dispatch
// override card (dispatch_card.hpp), the activity line, the one-frame
// notice, the plan-ready card (plan_card.hpp), the box with the prompt field and the action row, then the
// frame's requests carried out.
//
// What this part of the window holds (the maps, core/ and app/ARCHITECTURE.md, point here):
// The composer (`app/src/composer/`), step 10 of the pass (`step_prompts_and_composer`): first the
// shown chat's pending kickoff starts by itself once admitted (`start_pending_prompt`, the "pending kickoff"
// deferral otherwise), then the region "agent_composer_region" along the panel's bottom (`composer_pane.hpp`:
// `draw_composer`: the dispatch override card over `ChatChannel::pending_dispatch_confirmation`
// (`dispatch_card.hpp`: `draw_dispatch_card` from the pieces `draw_dispatch_header`, `draw_candidate_chips`, the
// "dispatch_override" drop-down of `draw_roster_entries`, the "posture: {}" line and `draw_dispatch_buttons`;
// `run_held_dispatch` starts the held prompt with its held folders, model and mode and the chosen agent, else the
// best candidate; `cancel_held_dispatch`), the CI watch strip (`ci_watch_strip.hpp`: running jobs of the workspace
// whose command holds "gh run watch", read through the window's one `background_jobs_view` of the frame, which the
// conversation host shares; `composer_region_height` makes room for it as the last frame drew it, kept in
// `AgentPanel::composer_caches` (`composer_caches.hpp`); its details popup "ci_watch_details" holds
// `draw_ci_monitor_popup`: the count in progress, a "run {} · {} · job {}" line per run, the switch on
// `SettingsMirror::ci_auto_fix`), the activity line, the one-frame `composer_notice`, the plan-ready card
// (`plan_card.hpp`: while `ChatChannel::plan_ready` is set and the chat is idle, `draw_plan_review_row` and
// `draw_plan_actions_row`; `approve_plan` sets the panel's mode to Accept edits and the go-ahead kickoff,
// `dismiss_plan`; the run start clears the flag, a Plan-mode run's End that is not "cancelled" or its Error
// sets it), the Git changes strip (`git_strip.hpp`: `draw_composer_git_strip` over the window's `GitStatusView` of
// the source-control snapshot, its room in `composer_region_height` as the last frame drew it), the box with the
// "agent_prompt_input" field and its toolbar row (`composer_toolbar.hpp`: `draw_composer_toolbar`: the add button
// and its menu "composer_add_menu" (`draw_add_menu`, `add_menu_width`; "Rewind..." sets
// `AgentPanel::rewind_dialog_open`, the rewind dialog's opener; "Remember..." pushes `cmd::OpenRememberForm`,
// which the window's `remember_modal_step` turns into the memory tab's remember form; the entries whose effect
// waits for another view are drawn disabled), the run-settings chip (`run_settings_footer.hpp`:
// `run_settings_chip` holds the text rules, `draw_run_settings_footer` opens "composer_ctx_popup" with
// `run_settings_popup_body` over the panel's `model_label` and `agent_mode` and the user folders' choice files),
// the Grok usage button (`kGrokUsageUrl` through the markdown cache's opener, the window's
// `open_external_link_reporting`), the live run's model, the sandbox chip, the session usage chip and the context
// meter over the chat's usage sums, then the action row (`action_row.hpp`: `draw_composer_actions`); the hover
// glow of the add button, the chip, the primary and queue buttons is `accent_glow.hpp`'s `paint_accent_glow`,
// silent while `chrome_fx_suppressed`); Ctrl+Enter only while `AgentPanel::composer_focused`; the steps not built
// yet name their subsystem in `draw_composer`). `composer_actions.hpp` carries out the frame's requests
// (`apply_composer_requests`: steer into `ChatChannel::steering`, queue into `operator_queue`, send through
// `send_operator_prompt`), `stop_running_agent` (the shown chat and every chat with a run of its own, then
// `release_desktop_control`), `steer_next_queued_prompt` and `queue_memory_cleanup` (the "Review my memory" pending
// kickoff with `ChatChannel::memory_cleanup_run`, which the run start hands into the run's `memory_review` flag;
// reached through `app::cmd::StartMemoryTidy`, the palette command "memory-tidy"; the codec's clean-up mark that
// clicks it is absent with the codec). `prompt_mentions.hpp`: `extract_at_mentions` and
// `resolve_workspace_attachments` (at most 5 files, 8000 characters each, checked against the canonical workspace);
// resolved mentions reach the run as workspace documents with their text.
// The slash commands (`slash_commands.hpp`): the send runs a parsed command instead of sending it
// (`run_slash_command`, `slash_runner.hpp`; /compact's job off the frame, `drain_compactions` in the drain), and
// the command popup beside the mention picker (`slash_popup.hpp`) offers the built-ins and the project's skills. The transcript step's height leaves the
// region's height (`PanelPassLayout::used_bottom`).
#pragma once

#include <filesystem>
#include <optional>

#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "ui/color.hpp"

namespace vessarin::agent_panel {

class ComposerHost;

// The height the composer region takes at the bottom of the panel (measuring
// the dispatch card's chips once for the frame's drawing).
float composer_region_height(ComposerHost& host, const std::optional<std::filesystem::path>& workspace);

// Draws the region at the current cursor, `width` wide; true when a prompt
// was submitted or a held dispatch was started.
bool draw_composer(ComposerHost& host, ui::Context& ctx, const std::optional<std::filesystem::path>& workspace,
                   float width, ui::Color32 accent);

}  // namespace vessarin::agent_panel
