// The chat display popup of the composer: how the conversation reads. Under
// "View" the switch between Focus, Timeline and Recap; under "Typography" the
// text size and the font family. Focus and the typography are persisted
// settings, so a click on them sets the settings-changed flag (even when the
// value stays); Recap is a toggle of the panel only and never marks the
// settings. The pieces keep no state between frames.
//
// What this part of the window holds (the maps, core/ and app/ARCHITECTURE.md, point here):
// The conversation's view choices, Recap view and rewind dialog. The composer's chat display button opens
// `draw_view_options_popup` (`app/src/agent_panel/parts/view_options.hpp`: `draw_transcript_view_mode` with the pure
// `click_view_mode` and `shown_view`, `draw_text_size_row` with `sane_text_size`, `draw_transcript_font_choice`
// with `click_font_choice`) over `AgentPanel::focus_view`, `recap_view` (`focus_view` starts from `chat_focus_mode`
// when the window is made) and the settings mirror's `chat_focus_mode`, `chat_font`, `chat_font_size`
// (`load_view_choices` with the rest of the mirror before the pass, `store_view_choices` before the save that the
// popup's `app::cmd::SavePanelSettings` asks for). The Recap view (`app/src/chat_view/recap/recap_view.hpp`:
// `draw_recap_view` over `RecapViewInputs`, the rows of `ConversationView::recap`, writing
// `ConversationSlots::recap_pick`; `draw_recap_header`, `recap_visible_range`, `recap_response_line`) is reached by
// the pane's view routing. The rewind dialog (`app/src/rewind/rewind_dialog.hpp`: `rewind_dialog_host`
// in step 5 of `AgentSide::apply_panel_requests` while `AgentPanel::rewind_dialog_open`, the "checkpoints_modal" window
// with `draw_rewind_dialog`, `draw_rewind_entry`, `draw_rewind_here`, `draw_checkpoint_row` and `RewindSlots`;
// `apply_rewind_requests` right after it) applies the engine's halves: `files/rewind.hpp` (`collect_rewind_copies`
// reads every saved copy before anything is written, `rewind_files_in_range` over `restore_snapshot`, the notes
// `restore_checkpoint_note`, `rewind_files_note`, `conversation_files_note`, all scoped by `checkpoint_scope` of
// the chat's `session_key`) and `sessions/conversation_rewind.hpp` (`rewind_turns`, `rewind_preview`,
// `cut_conversation`, `conversation_rewind_note`). Probe scenes `view_options`, `recap_list`, `rewind_dialog`
// (`app/probe/view_scenes.cpp`).
#pragma once

#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "settings/settings.hpp"
#include "ui/context.hpp"

namespace vessarin::app {
class CommandList;
}

namespace vessarin::agent_panel {

class AgentPanel;


inline constexpr float kViewOptionsWidth = 248;
inline constexpr float kMinTextSize = 10;
inline constexpr float kMaxTextSize = 18;
inline constexpr float kDefaultTextSize = 12;

// The click of one label of the view switch: Focus and Timeline are shown
// and persisted (`chat_focus_mode`, the settings marked changed); Recap
// toggles, back to the persisted choice.
void click_view_mode(TranscriptView label, TranscriptView& view, bool& chat_focus_mode, bool& settings_changed);

// The click of a font label: the value is taken and the settings marked
// changed, also when it was already chosen.
void click_font_choice(settings::ChatFont label, settings::ChatFont& chat_font, bool& settings_changed);

// A text size made sane: not finite gives 12, else clamped to 10..18.
float sane_text_size(float size);

// "Focus", "Timeline", "Recap" as selectable labels in one row; the selected
// states are taken before the click is applied.
void draw_transcript_view_mode(ui::Context& ctx, TranscriptView& view, bool& chat_focus_mode,
                               bool& settings_changed);
// "Font", then "Sans" and "Monospace".
void draw_transcript_font_choice(ui::Context& ctx, settings::ChatFont& chat_font, bool& settings_changed);
// "Size" and a slider over 10..18 pt in steps of 0.5.
void draw_text_size_row(ui::Context& ctx, float& size, bool& changed);

// The display settings into the panel's settings mirror (with the window's
// other settings, every frame), and back before a save.
void load_view_choices(PanelServices::SettingsMirror& m, const settings::Settings& s);
void store_view_choices(const PanelServices::SettingsMirror& m, settings::ChatSettings& s);

// The popup's body, 248 points wide, over the panel's flags and copies of
// the display settings; a change sets the panel's settings-changed request.
void draw_view_options_popup(ui::Context& ctx, PanelServices& panel, TranscriptView& transcript_view, app::CommandList& commands);

}  // namespace vessarin::agent_panel
