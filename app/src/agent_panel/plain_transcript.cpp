/*
 * Draws a chat as plain rows with ImGui, laying out only the newest entries. draw_transcript asks
 * first_shown_entry where to begin, then gives each entry its mark, an optional tool line and its
 * text, taking words and colours from the small lookup functions. Nothing is kept between calls,
 * so the rows follow whatever transcript is passed in that frame. Each colour, id and wrap
 * position pushed on ImGui's stack is popped again in the same call.
 */
#include "agent_panel/plain_transcript.hpp"

#include <imgui.h>

#include <string>

#include "agent_panel/channel_tabs.hpp"
#include "ui/widgets.hpp"

namespace vessarin::agent_panel {

std::string_view role_mark(sessions::EntryRole role) {
  switch (role) {
    case sessions::EntryRole::User:
      return "You";
    case sessions::EntryRole::Assistant:
      return "Agent";
    case sessions::EntryRole::Reasoning:
      return "Thinking";
    case sessions::EntryRole::Tool:
      return "Tool";
    case sessions::EntryRole::Summary:
      return "Summary";
    case sessions::EntryRole::Note:
      return "Note";
    case sessions::EntryRole::Error:
      return "Error";
  }
  // Reached only by a value that none of the cases names; it then reads as a note.
  return "Note";
}

std::string_view tool_status_word(sessions::ToolStatus status) {
  switch (status) {
    case sessions::ToolStatus::Done:
      return "done";
    case sessions::ToolStatus::Failed:
      return "failed";
    case sessions::ToolStatus::Running:
      // Running shares the final return with values outside the enum, so an unknown status reads
      // as still running.
      break;
  }
  return "running";
}

ui::Color32 entry_color(const ui::Visuals& v, sessions::EntryRole role) {
  switch (role) {
    case sessions::EntryRole::Error:
      return v.error;
    case sessions::EntryRole::Note:
    case sessions::EntryRole::Reasoning:
      return v.weak_text_color();
    default:
      return v.text_color();
  }
}

// With 250 entries and a limit of 200 the pane starts at index 50. The comparison comes first
// because the unsigned subtraction would wrap for a shorter chat.
std::size_t first_shown_entry(std::size_t count) {
  return count > kPlainPaneEntries ? count - kPlainPaneEntries : 0;
}

void draw_transcript(ui::Context& ctx, const std::vector<sessions::TranscriptEntry>& transcript, bool own_scroll_area) {
  const ui::Visuals& v = ctx.visuals();
  ui::ScrollAreaOptions options;
  options.stick_to_bottom = true;
  const auto rows = [&] {
    const std::size_t first = first_shown_entry(transcript.size());
    if (first > 0) {
      ImGui::PushStyleColor(ImGuiCol_Text, v.weak_text_color().packed());
      ImGui::TextUnformatted((std::to_string(first) + " earlier entries are not shown").c_str());
      ImGui::PopStyleColor();
    }
    // Zero wraps at the right edge of the window; without it TextUnformatted would run long lines
    // out of view.
    ImGui::PushTextWrapPos(0.0f);
    for (std::size_t i = first; i < transcript.size(); ++i) {
      const sessions::TranscriptEntry& e = transcript[i];
      // The index in the whole transcript is the id, not the row's place in the pane.
      ImGui::PushID(static_cast<int>(i));
      const std::string_view mark = role_mark(e.role);
      ImGui::PushStyleColor(ImGuiCol_Text, v.weak_text_color().packed());
      ImGui::TextUnformatted(mark.data(), mark.data() + mark.size());
      ImGui::PopStyleColor();
      ImGui::PushStyleColor(ImGuiCol_Text, entry_color(v, e.role).packed());
      if (e.tool) {
        // Anything neither failed nor done is amber, matching the fallback of tool_status_word.
        const ui::Color32 status = e.tool->status == sessions::ToolStatus::Failed ? kStatusRed
                                   : e.tool->status == sessions::ToolStatus::Done ? kStatusGreen
                                                                                  : kStatusAmber;
        ImGui::TextUnformatted(e.tool->name.c_str());
        if (!e.tool->summary.empty()) {
          ImGui::SameLine();
          ImGui::TextUnformatted(e.tool->summary.c_str());
        }
        ImGui::SameLine();
        const std::string_view word = tool_status_word(e.tool->status);
        // Nested inside the entry's colour: popping it brings that colour back for the text below.
        ImGui::PushStyleColor(ImGuiCol_Text, status.packed());
        ImGui::TextUnformatted(word.data(), word.data() + word.size());
        ImGui::PopStyleColor();
      }
      if (!e.text.empty()) ImGui::TextUnformatted(e.text.data(), e.text.data() + e.text.size());
      ImGui::PopStyleColor();
      ImGui::Dummy(ImVec2(0, 4));
      ImGui::PopID();
    }
    ImGui::PopTextWrapPos();
  };
  // The options, sticking to the bottom included, apply only here; a host with its own scroll area
  // decides its scrolling itself.
  if (own_scroll_area) {
    ui::scroll_area(ctx, "agent_plain_transcript", options, rows);
  } else {
    rows();
  }
}

}  // namespace vessarin::agent_panel
