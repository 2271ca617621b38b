/*
 * Sorts the lines of a result into files, their child lines and free lines, then draws them as one
 * card. The parse runs again on each draw and its views point into the result text, so that text
 * must stay alive until the draw returns. With no path found the card shrinks to a single icon
 * note; otherwise it is a titled list with caps on files, children and trailing lines.
 */
#include "tool_cards/repo_map_card.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "chat_text/text_helpers.hpp"
#include "tool_cards/building_blocks.hpp"
#include "tool_cards/card_frame.hpp"
#include "tool_cards/code_search_card.hpp"
#include "tool_cards/file_list_card.hpp"
#include "ui/icons.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::tool_cards {

RepoMapView parse_repo_map(std::string_view text) {
  RepoMapView out;
  for (std::string_view line : card_lines(text)) {
    const std::string_view trimmed = trim_card_text(line);
    if (trimmed.empty()) continue;
    // Indentation is tested on the raw line because `trimmed` has lost it; the blank check above
    // keeps `front()` valid. An indented line before the first path is dropped.
    if (line.front() == ' ' || line.front() == '\t') {
      if (!out.files.empty()) out.files.back().children.push_back(trimmed);
      continue;
    }
    std::string_view t = trimmed;
    while (t.ends_with(':')) t.remove_suffix(1);
    // A path has a slash and no space: "src/a.cpp:" becomes the file "src/a.cpp", while "main.cpp"
    // or "3 files in src/" stays a free line.
    if (t.find('/') != std::string_view::npos && t.find(' ') == std::string_view::npos) {
      out.files.push_back({t, {}});
    } else {
      (out.files.empty() ? out.preamble : out.trailing).push_back(trimmed);
    }
  }
  return out;
}

void draw_repo_map_card(ui::Context& ctx, std::string_view tool_name, std::string_view result_text, CardSlots& slots) {
  const ui::Visuals& v = ctx.visuals();
  const RepoMapView map = parse_repo_map(result_text);
  card_frame(usual_card_style(v), [&](float card_w) {
    if (map.files.empty()) {
      std::string joined;
      for (std::string_view p : map.preamble) {
        if (!joined.empty()) joined += ' ';
        joined += p;
      }
      // A result of indented lines alone fills neither list, so its whole text is shown.
      if (map.preamble.empty()) joined = trim_card_text(result_text);
      draw_icon_note(ctx, ui::code_point(ui::Icon::TreeStructure), joined, v.weak_text_color());
      return;
    }
    const float w = std::max(std::min(ImGui::GetContentRegionAvail().x, card_w), 1.0f);
    const ui::Color32 accent = accent_colour(v);
    draw_card_title_row(ctx, w, file_count_summary(map.files.size()), ui::code_point(ui::Icon::TreeStructure), accent,
                        tool_name);
    if (!map.preamble.empty()) {
      small_label(chat_text::replace_unsupported_glyphs(chat_text::truncate_chars(map.preamble.front(), kCardNoteChars)),
                  v.weak_text_color(), CardFit::Wrap);
    }
    const std::size_t shown = std::min(map.files.size(), kRepoMapFiles);
    for (std::size_t i = 0; i < shown; ++i) {
      const RepoMapFile& file = map.files[i];
      // The index as id keeps the links of a path listed twice apart.
      ImGui::PushID(static_cast<int>(i));
      ImGui::Dummy(ImVec2(0, 4));
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const ui::Rect icon = small_label(ui::icon_text(ui::Icon::File), ui::scale_color(accent, 0.8f));
      ImGui::SetCursorScreenPos(ImVec2(icon.x1 + 5, at.y));
      ImGui::BeginGroup();
      draw_file_link(ctx, file.path, slots);
      ImGui::EndGroup();
      const float bottom = std::max(icon.y1, ImGui::GetItemRectMax().y);
      // The cursor goes back to the row's start so that one full-width dummy, as tall as the
      // taller of icon and link, sets where the next row begins.
      ImGui::SetCursorScreenPos(at);
      ImGui::Dummy(ImVec2(w, std::max(bottom - at.y, 1.0f)));
      const std::size_t children = std::min(file.children.size(), kRepoMapChildren);
      for (std::size_t c = 0; c < children; ++c) {
        const ImVec2 row = ImGui::GetCursorScreenPos();
        ImGui::SetCursorScreenPos(ImVec2(row.x + 28, row.y));
        small_label(chat_text::truncate_chars(file.children[c], 140), v.text_color(), CardFit::Truncate, true);
      }
      draw_more_line(ctx, file.children.size() - children, "entries");
      ImGui::PopID();
    }
    // With 40 files, 25 are drawn and 15 are passed on here.
    draw_more_line(ctx, map.files.size() - shown, "files");
    for (std::size_t i = 0; i < std::min<std::size_t>(map.trailing.size(), 3); ++i) {
      ImGui::Dummy(ImVec2(0, 2));
      small_label(chat_text::replace_unsupported_glyphs(chat_text::truncate_chars(map.trailing[i], kCardNoteChars)),
                  v.weak_text_color(), CardFit::Wrap);
    }
  });
}

}  // namespace vessarin::tool_cards
