/*
 * Reads the text of a brief into sections and items and paints them as a card. parse_brief makes
 * one pass over the lines, and draw_brief_card runs it on each call, picks a row kind from the
 * section name and splits items further only when they are drawn. The parsed structures hold views
 * into the caller's text and own no characters, so that text must outlive them. Text without a
 * section heading falls back to a plain note.
 */
#include "tool_cards/brief_card.hpp"

#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <string>

#include "chat_text/text_helpers.hpp"
#include "tool_cards/building_blocks.hpp"
#include "tool_cards/card_frame.hpp"
#include "ui/icons.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"

namespace vessarin::tool_cards {

namespace {

std::string_view brief_trim_end(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\f' ||
                        s.back() == '\v'))
    s.remove_suffix(1);
  return s;
}

// "+12" or "12", fitting in 64 bits.
std::optional<std::uint64_t> brief_count(std::string_view s) {
  // from_chars takes no leading plus, so one is dropped here; "++5" and "-5" then fail the digit
  // test.
  if (s.starts_with('+')) s.remove_prefix(1);
  // all_of is true for an empty range, so the separate empty test is what rejects "" and a lone
  // "+".
  if (s.empty() || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // Digits beyond 18446744073709551615 overflow and give no count, which leaves the parentheses in
  // the section name.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return n;
}

// Only ASCII letters of the name are folded and the needle is used as it is, so callers must pass
// it in lower case.
bool brief_contains_lower(std::string_view name, std::string_view needle) {
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.find(needle) != std::string::npos;
}

// The icon (or chip) at the left and a group of lines beside it.
void brief_icon_then_group(ui::Context& ctx, const std::function<ui::Rect()>& left,
                           const std::function<void()>& group) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ui::Rect r = left();
  // Drawing the left part moved the cursor to the next line; this brings it back to the top of the
  // row, 5 points right of that part.
  ImGui::SetCursorScreenPos(ImVec2(r.x1 + 5, at.y));
  // Inside the group new lines start at its own left edge, so wrapped text and later labels stay
  // beside the icon rather than under it.
  ImGui::BeginGroup();
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 1));
  group();
  ImGui::PopStyleVar();
  ImGui::EndGroup();
  (void)ctx;
}

}  // namespace

BriefView parse_brief(std::string_view text) {
  BriefView out;
  for (std::string_view raw : card_lines(text)) {
    // Trailing blanks go before the heading tests, so a bare "## " shrinks to "##" and does not
    // open a section.
    const std::string_view line = brief_trim_end(raw);
    if (line.starts_with("# ")) {
      std::string_view s = line.substr(2);
      s = trim_card_text(s);
      if (s.starts_with("Substrate brief for:")) s.remove_prefix(std::string_view("Substrate brief for:").size());
      // A later "# " line replaces the subject, and the prefix before it is optional.
      out.subject = trim_card_text(s);
      continue;
    }
    if (line.starts_with("## ")) {
      const std::string_view r = line.substr(3);
      BriefSection section;
      section.name = trim_card_text(r);
      // For "## Skills (3)" r is "Skills (3)", the parenthesis is at 7 and the slice is 10 - 7 - 2
      // = 1 byte long, giving count 3 and name "Skills". "Notes (draft)" has no valid count and
      // keeps its full name.
      const std::size_t open = r.rfind('(');
      if (open != std::string_view::npos && r.ends_with(')')) {
        if (const auto n = brief_count(r.substr(open + 1, r.size() - open - 2))) {
          section.count = n;
          section.name = trim_card_text(r.substr(0, open));
        }
      }
      out.sections.push_back(std::move(section));
      continue;
    }
    // Text ahead of the first section has nowhere to go and is dropped.
    if (out.sections.empty()) continue;
    BriefSection& section = out.sections.back();
    const std::string_view t = trim_card_text(line);
    if (t.empty()) continue;
    if (t == "_none_") {
      section.empty = true;
    } else if (t.starts_with("- ")) {
      // The line is already trimmed, so indented bullets become items of the same level.
      section.items.push_back(BriefItem{t.substr(2), {}});
    } else if (!section.items.empty()) {
      // Any other line continues the latest item; before the first bullet of a section it is
      // ignored.
      section.items.back().extra_lines.push_back(t);
    }
  }
  return out;
}

// The order decides for a name that matches both words: "Skill memories" is Memory. The stem
// "memor" covers "memory" and "memories" alike.
BriefRowKind brief_row_kind(std::string_view name) {
  if (brief_contains_lower(name, "memor")) return BriefRowKind::Memory;
  if (brief_contains_lower(name, "skill")) return BriefRowKind::Skill;
  return BriefRowKind::Lead;
}

// Splits at the first spaced em dash: "fmt — Formats code" gives name "fmt" and description
// "Formats code". Without a dash the whole text is the name. One extra line that starts with the
// marker, in exactly this case, makes the skill relevant.
BriefSkill brief_skill(const BriefItem& item) {
  BriefSkill out;
  const std::size_t dash = item.text.find(" \u2014 ");
  if (dash == std::string_view::npos) {
    out.name = trim_card_text(item.text);
  } else {
    out.name = trim_card_text(item.text.substr(0, dash));
    // The separator's size is in bytes, as find's positions are; the dash takes more than one.
    out.description = trim_card_text(item.text.substr(dash + std::string_view(" \u2014 ").size()));
  }
  out.relevant = std::any_of(item.extra_lines.begin(), item.extra_lines.end(), [](std::string_view l) {
    return l.size() > 20 && l.starts_with("RELEVANT to this task");
  });
  return out;
}

BriefLead brief_lead(std::string_view text) {
  if (text.starts_with("**")) {
    // The search starts at 2 so that the opening asterisks do not match themselves. "**Fix build**
    // soon" closes at 11 and gives lead "Fix build" and rest "soon"; without a closing pair the
    // text stays whole, asterisks included.
    const std::size_t close = text.find("**", 2);
    if (close != std::string_view::npos) {
      std::string_view rest = text.substr(close + 2);
      while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
      return {text.substr(2, close - 2), rest};
    }
  }
  return {{}, text};
}

void draw_brief_card(ui::Context& ctx, std::string_view text) {
  const ui::Visuals& v = ctx.visuals();
  const BriefView view = parse_brief(text);
  if (view.sections.empty()) {
    card_frame(usual_card_style(v), [&](float) {
      draw_icon_note(ctx, ui::code_point(ui::Icon::Brain), trim_card_text(text), v.weak_text_color());
    });
    return;
  }
  // Wrapped labels are not filtered by small_label, so the glyph filter has to run here, after the
  // cut to `cap`.
  const auto wrapped = [](std::string_view s, std::size_t cap, ui::Color32 colour) {
    small_label(chat_text::replace_unsupported_glyphs(chat_text::truncate_chars(s, cap)), colour, CardFit::Wrap);
  };
  card_frame(usual_card_style(v), [&](float w) {
    const float width = std::min(std::max(ImGui::GetContentRegionAvail().x, 1.0f), w);
    // Owns the shortened subject, since the title row receives only a view of it.
    std::optional<std::string> summary;
    if (view.subject) summary = chat_text::truncate_chars(*view.subject, kBriefSubjectChars);
    draw_card_title_row(ctx, width, summary ? std::optional<std::string_view>(*summary) : std::nullopt,
                        ui::code_point(ui::Icon::Brain), accent_colour(v), "Substrate brief");
    for (std::size_t s = 0; s < view.sections.size(); ++s) {
      const BriefSection& section = view.sections[s];
      // Item ids restart at 0 in each section; the section's id keeps them apart.
      ImGui::PushID(static_cast<int>(s));
      ImGui::Dummy(ImVec2(0, 5));
      {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ui::Rect name = strong_small_label(section.name, v.weak_text_color());
        if (section.count) {
          ImGui::SetCursorScreenPos(ImVec2(name.x1 + 5, at.y));
          ImGui::BeginGroup();
          widgets::accent_chip(ctx, std::to_string(*section.count), accent_colour(v));
          ImGui::EndGroup();
        }
      }
      // The "_none_" flag wins even when bullets were read too. The id must be popped before
      // leaving the iteration, or the stack would be unbalanced.
      if (section.empty || section.items.empty()) {
        italic_small_label("none", v.weak_text_color(), CardFit::Wrap);
        ImGui::PopID();
        continue;
      }
      const BriefRowKind kind = brief_row_kind(section.name);
      const std::size_t shown = std::min(section.items.size(), kBriefItemsShown);
      for (std::size_t i = 0; i < shown; ++i) {
        const BriefItem& item = section.items[i];
        ImGui::PushID(static_cast<int>(i));
        ImGui::Dummy(ImVec2(0, 2));
        if (kind == BriefRowKind::Memory) {
          // Only the item's first line is shown for a memory; its extra lines are not drawn.
          draw_recalled_memory_row(ctx, item.text);
        } else if (kind == BriefRowKind::Skill) {
          const BriefSkill skill = brief_skill(item);
          brief_icon_then_group(
              ctx,
              [&] {
                ImGui::BeginGroup();
                const ui::FrameResponse chip = widgets::accent_chip(
                    ctx, chat_text::replace_unsupported_glyphs(chat_text::truncate_chars(skill.name, 80)),
                    skill.relevant ? kCardGreen : accent_colour(v));
                ImGui::EndGroup();
                return chip.rect;
              },
              [&] {
                if (!skill.description.empty()) wrapped(skill.description, 400, v.text_color());
                if (skill.relevant) italic_small_label("relevant to this task", kCardGreen, CardFit::Wrap);
              });
        } else {
          const BriefLead lead = brief_lead(item.text);
          brief_icon_then_group(
              ctx,
              [&] { return small_label(ui::icon_text(ui::Icon::FileText), ui::scale_color(accent_colour(v), 0.8f)); },
              [&] {
                if (!lead.lead.empty()) wrapped(lead.lead, 400, widgets::strong_text_color(v));
                wrapped(lead.rest, 400, v.weak_text_color());
                for (std::size_t e = 0; e < std::min<std::size_t>(item.extra_lines.size(), 2); ++e) {
                  wrapped(item.extra_lines[e], 300, v.weak_text_color());
                }
              });
        }
        ImGui::PopID();
      }
      // `shown` is never above the item count, so this cannot wrap below zero: 11 items give 8
      // rows and "+3 more entries", and 8 or fewer give no line.
      draw_more_line(ctx, section.items.size() - shown, "entries");
      ImGui::PopID();
    }
  });
}

}  // namespace vessarin::tool_cards
