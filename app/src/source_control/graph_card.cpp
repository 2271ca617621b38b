// The hover card of a commit: author and co-authors with their pictures, the
// message, the change statistics once counted, the references, the hash
// (a click copies it), the web link and the parents of a merge.
#include <imgui.h>

#include <algorithm>
#include <cfloat>

#include "source_control/graph.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"

namespace vessarin::source_control {

namespace {

// In points. It limits wrapped text and sets the right edge at which reference badges move to the
// next line.
constexpr float kCardWidth = 440.0f;

// Text at the cursor in `size` points; wraps at the card's width when asked.
// Gives whether it was clicked, so the hash and link rows can react.
bool card_text(std::string_view text, float size, ui::Color32 color, bool wrap = false, bool mono = false) {
  ImFont* font = mono ? ui::monospace_font(size) : ui::proportional_font(size);
  // The offset of the cursor inside the window is taken off the width: text that starts 8 points
  // in wraps at 432. The floor of 1 matters because ImGui reads a wrap width of 0 as no wrapping.
  const float wrap_width = wrap ? std::max(1.0f, kCardWidth - (ImGui::GetCursorScreenPos().x - ImGui::GetWindowPos().x)) : 0;
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 extent = font->CalcTextSizeA(size, FLT_MAX, wrap_width, text.data(), text.data() + text.size());
  ImGui::GetWindowDrawList()->AddText(font, size, at, color.packed(), text.data(), text.data() + text.size(),
                                      wrap_width);
  // AddText only paints, so this dummy makes the text an item. The click test below and the
  // callers' hover and rectangle queries all refer to it, and an empty text still gets an item 1
  // point wide.
  ImGui::Dummy(ImVec2(std::max(1.0f, extent.x), extent.y));
  return ImGui::IsItemClicked(ImGuiMouseButton_Left);
}

// The item spacing comes on top on both sides: in the card, with a spacing of 4, card_space(2)
// parts two texts by 10 points.
void card_space(float points) { ImGui::Dummy(ImVec2(1, points)); }

void card_separator() {
  card_space(4);
  ImGui::Separator();
}

}  // namespace

CommitCardAction draw_commit_card(const git::LogCommit& commit,
                                  const std::map<std::string, CommitAvatar, std::less<>>& avatars,
                                  const std::optional<git::CommitStats>& stats,
                                  const std::optional<std::string>& web_address, const ui::Visuals& visuals) {
  CommitCardAction action;
  const ui::Color32 strong = visuals.text_color();
  const ui::Color32 weak = visuals.weak_text_color();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
  // This reaches ImGui's own text calls only; card_text draws through the draw list and brings its
  // own wrap width.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + kCardWidth);

  // 1. The header.
  ImGui::BeginGroup();
  draw_commit_avatar(loaded_avatar(avatars, commit.author_email), commit.author_name, 32);
  ImGui::SameLine(0, 8);
  // The inner group keeps the date under the name instead of under the picture; the outer one
  // makes picture and texts a single item.
  ImGui::BeginGroup();
  card_text(commit.author_name, 14.5f, strong);
  card_text(commit.relative_date.empty() ? commit.absolute_date
                                         : commit.relative_date + " \xc2\xb7 " + commit.absolute_date,
            12.5f, weak);
  ImGui::EndGroup();
  ImGui::EndGroup();

  // 2. The co-authors.
  for (const auto& co : git::co_authors_of(commit.body)) {
    draw_commit_avatar(loaded_avatar(avatars, co.email), co.name, 20);
    ImGui::SameLine(0, 6);
    card_text(co.name, 13, strong);
    ImGui::SameLine();
    card_text("(co-author)", 12, weak);
  }

  // 3-5. The message.
  card_separator();
  card_text(commit.subject, 14.5f, strong, true);
  // Read straight after the subject, since these calls describe the last item and the next
  // card_space would replace it.
  action.subject_min = ImGui::GetItemRectMin();
  action.subject_max = ImGui::GetItemRectMax();
  if (!commit.body.empty()) {
    card_space(2);
    card_text(commit.body, 13, strong, true);
  }

  // 6. The statistics, once counted.
  if (stats) {
    card_space(4);
    card_text(std::to_string(stats->files) + " file" + (stats->files == 1 ? "" : "s"), 12.5f, weak);
    // Zero counts are left out: 3 files with 10 insertions and no deletions read "3 files +10".
    if (stats->insertions != 0) {
      ImGui::SameLine();
      card_text("+" + std::to_string(stats->insertions), 12.5f, ui::Color32::rgb(63, 174, 90));
    }
    if (stats->deletions != 0) {
      ImGui::SameLine();
      card_text("\xe2\x88\x92" + std::to_string(stats->deletions), 12.5f, ui::Color32::rgb(208, 87, 87));
    }
  }

  // 7-8. The references.
  card_separator();
  const auto refs = git::display_refs(commit.references);
  if (!refs.empty()) {
    const float right = ImGui::GetCursorScreenPos().x + kCardWidth;
    for (std::size_t i = 0; i < refs.size(); ++i) {
      if (i > 0) {
        ImGui::SameLine(0, 4);
        // SameLine has already put the cursor where the badge would start. With the left edge at
        // 0, a badge 60 wide at 400 would end at 460, past 440, so NewLine takes it to the next
        // row. The first badge is not tested.
        if (ImGui::GetCursorScreenPos().x + ref_badge_size(refs[i], false).x > right) ImGui::NewLine();
      }
      draw_ref_badge(refs[i], false);
    }
    card_space(3);
  }

  // 9. The hash and the web link.
  if (card_text(ui::icon_text(ui::Icon::GitCommit) + " " + git::short_hash(commit.hash), 12.5f, strong, false, true)) {
    // The row shows the short hash, but the clipboard gets the full one.
    ImGui::SetClipboardText(commit.hash.c_str());
    action.copied_hash = true;
  }
  if (ImGui::IsItemHovered()) {
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::SetTooltip("Copy commit hash");
  }
  if (web_address) {
    ImGui::SameLine(0, 10);
    // The card opens nothing itself; the address goes back to the caller in the action.
    if (card_text("Open on GitHub", 12.5f, visuals.hyperlink)) action.open_address = *web_address + "/commit/" + commit.hash;
    if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }

  // 10. The parents of a merge.
  if (commit.parents.size() > 1) {
    std::string parents = "parents";
    for (std::size_t i = 0; i < commit.parents.size(); ++i)
      parents += (i == 0 ? " " : "  ") + git::short_hash(commit.parents[i]);
    card_text(parents, 12, weak, true, true);
  }
  ImGui::PopTextWrapPos();
  ImGui::PopStyleVar();
  return action;
}

}  // namespace vessarin::source_control
