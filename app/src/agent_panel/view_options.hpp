// The chat display popup of the composer: how the conversation reads. Under
// "View" the switch between Focus, Timeline and Recap; under "Typography" the
// text size and the font family. Focus and the typography are persisted
// settings, so a click on them sets the settings-changed flag (even when the
// value stays); Recap is a toggle of the panel only and never marks the
// settings. The pieces keep no state between frames.
#pragma once

#include "agent_panel/agent_panel.hpp"
#include "settings/settings.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel {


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
void load_view_choices(AgentPanel::SettingsMirror& m, const settings::Settings& s);
void store_view_choices(const AgentPanel::SettingsMirror& m, settings::Settings& s);

// The popup's body, 248 points wide, over the panel's flags and copies of
// the display settings; a change sets the panel's settings-changed request.
void draw_view_options_popup(ui::Context& ctx, AgentPanel& panel);

}  // namespace vessarin::agent_panel
