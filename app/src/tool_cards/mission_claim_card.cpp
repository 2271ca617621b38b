/*
 * Turns the text of a mission claim into a MissionClaimView and draws that view in a framed card.
 * The parser reads the first line as the header, then collects key and value facts until a line
 * fails to be one, and from there on every line belongs to the message. The view owns copies of
 * its strings, so it no longer depends on the text once parsed. Drawing parses the text anew on
 * each call and keeps nothing between frames.
 */
#include "tool_cards/mission_claim_card.hpp"

#include <imgui.h>

#include <algorithm>

#include "tool_cards/card_frame.hpp"
#include "util/text.hpp"

namespace vessarin::tool_cards {

namespace {

bool claim_is_mission_id(std::string_view s) {
  return s.size() > 3 && (s.starts_with("qst_") || s.starts_with("mis_"));
}

std::string_view claim_trim_end(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

void claim_read_header(std::string_view line, MissionClaimView& out) {
  std::string_view h = trim_card_text(line);
  while (h.starts_with('#')) h.remove_prefix(1);
  h = trim_card_text(h);
  // The word goes together with its space, 8 bytes in all, so "## Mission qst_7 - Lamp" carries on
  // as "qst_7 - Lamp".
  if (h.size() > 7 && (h.starts_with("Mission ") || h.starts_with("mission "))) h.remove_prefix(8);
  // A bracketed status ending the line is the tag; brackets that open the
  // line are part of the title.
  if (h.ends_with(']')) {
    const std::size_t open = h.rfind('[');
    if (open != std::string_view::npos && open > 0) {
      // For "Lamp [done]" the size is 11 and `open` is 5, so 4 characters from index 6 give
      // "done". An empty pair such as "[ ]" sets no tag and stays in the title.
      const std::string_view tag = trim_card_text(h.substr(open + 1, h.size() - open - 2));
      if (!tag.empty()) {
        out.tag = std::string(tag);
        h = claim_trim_end(h.substr(0, open));
      }
    }
  }
  std::size_t split = h.find(" \u2014 ");
  // The dash takes several bytes, so the length comes from the literal and not from a count of
  // characters.
  std::size_t split_len = std::string_view(" \u2014 ").size();
  if (split == std::string_view::npos) {
    split = h.find(" - ");
    split_len = 3;
  }
  if (split != std::string_view::npos) {
    const std::string_view before = trim_card_text(h.substr(0, split));
    if (claim_is_mission_id(before)) out.mission_id = std::string(before);
    out.title = std::string(trim_card_text(h.substr(split + split_len)));
  } else if (claim_is_mission_id(h)) {
    out.mission_id = std::string(h);
    out.title = "Mission claimed";
  } else {
    out.title = std::string(h);
  }
}

}  // namespace

MissionClaimView parse_mission_claim(std::string_view text) {
  MissionClaimView out;
  const std::vector<std::string_view> lines = card_lines(trim_card_text(text));
  if (lines.empty()) return out;
  claim_read_header(lines.front(), out);
  bool facts = true;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view t = trim_card_text(lines[i]);
    // This switch goes one way: after the first line that is no fact, even a "key: value" line
    // joins the message. Blank lines are skipped among the facts but kept inside the message.
    if (facts) {
      if (t.empty()) continue;
      std::string_view rest = t;
      for (std::string_view marker : {std::string_view("- "), std::string_view("* "), std::string_view("\u2022 "),
                                      std::string_view("\u00B7 ")}) {
        if (rest.starts_with(marker)) {
          rest.remove_prefix(marker.size());
          break;
        }
      }
      // The first colon splits, so "- Time: 10:30" gives the key "Time" and the value "10:30".
      if (const std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
        const std::string_view key = trim_card_text(rest.substr(0, colon));
        const std::string_view value = trim_card_text(rest.substr(colon + 1));
        if (!key.empty() && !value.empty() && text::char_count(key) <= kClaimKeyChars) {
          out.facts.emplace_back(std::string(key), std::string(value));
          continue;
        }
      }
      // The message takes `t` and not `rest`, so a list marker on this line survives.
      out.message = std::string(t);
      facts = false;
      continue;
    }
    if (!out.message.empty()) out.message += '\n';
    out.message += t;
  }
  return out;
}

void draw_mission_claim_card(ui::Context& ctx, ui::WidgetId card_id, std::string_view text) {
  const ui::Visuals& v = ctx.visuals();
  const MissionClaimView view = parse_mission_claim(text);
  CardFrameStyle style = usual_card_style(v);
  style.stroke = kClaimStroke;
  card_frame(style, [&](float) {
    ui::IdScope scope(card_id);
    ClaimSummaryInputs in;
    in.title = view.title;
    in.first_badge = view.tag;
    in.second_badge = view.mission_id;
    in.pairs = view.facts;
    in.note = view.message;
    in.title_colour = kCardGreen;
    in.key_colour = accent_colour(v);
    draw_claim_summary(ctx, in);
  });
}

}  // namespace vessarin::tool_cards
