/*
 * Reads groups of the form "label (A, B)" out of a reply and draws each as a small title with a
 * row of chips. parse_unlocked_groups walks the text from one bracket pair to the next and has
 * unlocked_label clean up the words before each pair. When no group is found, the card shows the
 * trimmed reply as a note instead. Labels and tool names are views into the reply, which must
 * outlive them.
 */
#include "tool_cards/tools_unlocked_card.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "chat_text/text_helpers.hpp"
#include "tool_cards/card_frame.hpp"
#include "tool_cards/chip_flow.hpp"
#include "ui/icons.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::tool_cards {

namespace {

// The space is part of the prefix, so a label such as "android" stays whole.
std::string_view unlocked_drop_and(std::string_view s) {
  while (s.starts_with("and ")) s.remove_prefix(4);
  return s;
}

std::string_view unlocked_label(std::string_view before) {
  std::string_view s = trim_card_text(before);
  while (s.ends_with(',')) s.remove_suffix(1);
  // Trailing commas are gone by now; otherwise the cut at the last comma would leave an empty
  // label. "Unlocked: Files" gives "Files", and ", and Web" is cut to " and Web", which the last
  // line turns into "Web".
  s = unlocked_drop_and(s);
  if (const std::size_t cut = s.find_last_of(":,"); cut != std::string_view::npos) s = s.substr(cut + 1);
  return trim_card_text(unlocked_drop_and(trim_card_text(s)));
}

}  // namespace

std::vector<UnlockedToolGroup> parse_unlocked_groups(std::string_view text) {
  std::vector<UnlockedToolGroup> out;
  std::string_view rest = text;
  while (true) {
    const std::size_t open = rest.find('(');
    if (open == std::string_view::npos) break;
    const std::size_t close = rest.find(')', open + 1);
    // A bracket that is never closed ends the parse, and the groups found so far are kept.
    if (close == std::string_view::npos) break;
    UnlockedToolGroup group;
    group.label = unlocked_label(rest.substr(0, open));
    std::string_view inside = rest.substr(open + 1, close - open - 1);
    while (true) {
      const std::size_t comma = inside.find(',');
      // Without a comma the length is npos and substr takes all that is left, so the last name
      // needs no special case.
      const std::string_view piece = trim_card_text(inside.substr(0, comma));
      if (!piece.empty()) group.tools.push_back(piece);
      if (comma == std::string_view::npos) break;
      inside.remove_prefix(comma + 1);
    }
    group.count = group.tools.size();
    // A group without a label is dropped with its tools, but the scan still moves past it. "Web
    // ()" is kept with a count of 0.
    if (!group.label.empty()) out.push_back(std::move(group));
    rest.remove_prefix(close + 1);
  }
  return out;
}

void draw_tools_unlocked_card(ui::Context& ctx, std::string_view text) {
  const ui::Visuals& v = ctx.visuals();
  const std::vector<UnlockedToolGroup> groups = parse_unlocked_groups(text);
  if (groups.empty()) {
    card_frame(usual_card_style(v), [&](float) {
      draw_icon_note(ctx, ui::code_point(ui::Icon::Plugs), trim_card_text(text), accent_colour(v));
    });
    return;
  }
  std::size_t total = 0;
  for (const UnlockedToolGroup& g : groups) total += g.count;
  card_frame(usual_card_style(v), [&](float w) {
    const float width = std::min(std::max(ImGui::GetContentRegionAvail().x, 1.0f), w);
    const std::string summary = std::to_string(total) + " tools";
    draw_card_title_row(ctx, width, summary, ui::code_point(ui::Icon::PlugsConnected), accent_colour(v),
                        "Tools unlocked");
    for (std::size_t i = 0; i < groups.size(); ++i) {
      ImGui::PushID(static_cast<int>(i));
      ImGui::Dummy(ImVec2(0, 4));
      strong_small_label(groups[i].label, v.weak_text_color());
      ChipFlow chips(4, 3);
      for (std::string_view tool : groups[i].tools) {
        // Cutting to 120 characters first means the glyph replacement only handles text that can
        // be shown.
        chips.chip(ctx, chat_text::replace_unsupported_glyphs(chat_text::truncate_chars(tool, 120)),
                   ui::scale_color(accent_colour(v), 0.9f));
      }
      chips.end();
      ImGui::PopID();
    }
  });
}

}  // namespace vessarin::tool_cards
