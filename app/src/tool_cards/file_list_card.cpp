#include "tool_cards/file_list_card.hpp"

#include <imgui.h>

#include <algorithm>

#include "chat_text/text_helpers.hpp"
#include "tool_cards/building_blocks.hpp"
#include "tool_cards/card_frame.hpp"
#include "tool_cards/code_search_card.hpp"
#include "ui/icons.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::tool_cards {

FileListLines split_file_list(std::string_view text) {
  FileListLines out;
  for (std::string_view line : card_lines(text)) {
    const std::string_view t = trim_card_text(line);
    if (t.empty()) continue;
    (t.find(' ') != std::string_view::npos ? out.notes : out.paths).push_back(t);
  }
  return out;
}

std::string file_count_summary(std::size_t files) {
  return std::to_string(files) + " file" + (files == 1 ? "" : "s");
}

void draw_file_list_card(ui::Context& ctx, std::string_view title, std::string_view result_text, CardSlots& slots) {
  const ui::Visuals& v = ctx.visuals();
  const FileListLines lines = split_file_list(result_text);
  card_frame(usual_card_style(v), [&](float) {
    if (lines.paths.empty()) {
      std::string joined;
      for (std::string_view n : lines.notes) {
        if (!joined.empty()) joined += ' ';
        joined += n;
      }
      draw_icon_note(ctx, ui::code_point(ui::Icon::MagnifyingGlass), joined, v.weak_text_color());
      return;
    }
    const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    draw_card_title_row(ctx, w, file_count_summary(lines.paths.size()), ui::code_point(ui::Icon::FolderOpen),
                        accent_colour(v), title);
    ImGui::Dummy(ImVec2(0, 2));
    const std::size_t shown = std::min(lines.paths.size(), kFileListRows);
    for (std::size_t i = 0; i < shown; ++i) {
      ImGui::PushID(static_cast<int>(i));
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const ui::Rect icon = small_label(ui::icon_text(ui::Icon::File), v.weak_text_color());
      ImGui::SetCursorScreenPos(ImVec2(icon.x1 + 6, at.y));
      ImGui::BeginGroup();
      draw_file_link(ctx, lines.paths[i], slots);
      ImGui::EndGroup();
      const float bottom = std::max(icon.y1, ImGui::GetItemRectMax().y);
      ImGui::SetCursorScreenPos(at);
      ImGui::Dummy(ImVec2(w, std::max(bottom - at.y, 1.0f)));
      ImGui::PopID();
    }
    draw_more_line(ctx, lines.paths.size() - shown, "files");
    for (std::string_view note : lines.notes) {
      ImGui::Dummy(ImVec2(0, 2));
      small_label(chat_text::replace_unsupported_glyphs(chat_text::truncate_chars(note, kCardNoteChars)),
                  v.weak_text_color(), CardFit::Wrap);
    }
  });
}

}  // namespace vessarin::tool_cards
