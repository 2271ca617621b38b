// The shown chat's transcript as plain rows: per entry its role mark, the
// wrapped text, a tool call's name, summary and status, and notes and errors
// in their colours. The conversation host later draws around the same call;
// only the newest entries are laid out, so a very long chat keeps the frame
// short.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "sessions/transcript.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/visuals.hpp"

namespace vessarin::agent_panel {

// The newest entries the plain pane lays out in one frame.
inline constexpr std::size_t kPlainPaneEntries = 200;

// "You", "Agent", "Thinking", "Tool", "Summary", "Note", "Error".
std::string_view role_mark(sessions::EntryRole role);
// "running", "done", "failed".
std::string_view tool_status_word(sessions::ToolStatus status);
// The entry's text colour: the weak text for notes and reasoning, the
// theme's error colour for errors, else the text colour.
ui::Color32 entry_color(const ui::Visuals& v, sessions::EntryRole role);
// The index of the first entry the pane draws.
std::size_t first_shown_entry(std::size_t count);

// Draws the pane into the available region, in a scroll area of its own
// unless its host gives it one.
void draw_transcript(ui::Context& ctx, const std::vector<sessions::TranscriptEntry>& transcript,
                     bool own_scroll_area = true);

}  // namespace vessarin::agent_panel
