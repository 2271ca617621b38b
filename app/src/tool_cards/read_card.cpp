/*
 * Parses the text of a read result into numbered code, an outline, recalled entries and loose
 * notes, and draws these as one card. The parser makes a single pass with a mode that marker lines
 * switch. Everything it collects is a slice of the input, so the text must outlive the view; the
 * draw function keeps the view in the parse cache. Heading and link path are both taken from the
 * symbol header if there is one. A result with neither code nor outline becomes a simple note.
 */
#include "tool_cards/read_card.hpp"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "chat_text/text_helpers.hpp"
#include "tool_cards/card_frame.hpp"
#include "tool_cards/code_search_card.hpp"
#include "tool_cards/parse_cache.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::tool_cards {

namespace {

constexpr std::string_view kOutlineMarker = "Outline \u2014 read a section";
constexpr std::string_view kRecallMarker = "\u2014 Proactive recall:";

// A decimal number that fits 32 bits, optionally after one "+".
std::optional<std::uint32_t> read_card_number(std::string_view s) {
  s = trim_card_text(s);
  // One sign is allowed, so "+42" gives 42, while "+" alone and "++4" give nothing.
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps `n` within 32 bits before the next multiplication, so the
    // 64-bit sum cannot overflow however long the input is. The value 4294967295 passes and
    // 4294967296 does not.
    if (n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(n);
}

// Takes brackets of either kind off both ends, so "[showed 1-50]" becomes "showed 1-50"; brackets
// further inside stay.
std::string_view read_card_strip_brackets(std::string_view s) {
  while (!s.empty() && (s.front() == '[' || s.front() == ']')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '[' || s.back() == ']')) s.remove_suffix(1);
  return s;
}

std::string read_card_replace_all(std::string s, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = s.find(from, at)) != std::string::npos) {
    s.replace(at, from.size(), to);
    // The search goes on behind the inserted text, so a replacement that contains `from` is not
    // replaced again. `from` must not be empty, since an empty pattern matches at every position.
    at += to.size();
  }
  return s;
}

}  // namespace

ReadResultView parse_read_result(std::string_view text) {
  enum class Mode { Normal, Outline, Recall };
  ReadResultView out;
  Mode mode = Mode::Normal;
  bool seen_numbered = false;
  std::size_t from = 0;
  while (from < text.size()) {
    const std::size_t nl = text.find('\n', from);
    std::string_view line = text.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from);
    from = nl == std::string_view::npos ? text.size() : nl + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    const std::string_view t = trim_card_text(line);
    // 26 is the marker's length in bytes, with the dash counting 3 in UTF-8; the 21 below is found
    // the same way. A numbered code line cannot pass for a marker, because its trimmed form starts
    // with the number.
    if (t.size() >= 26 && t.starts_with(kOutlineMarker)) {
      mode = Mode::Outline;
      continue;
    }
    if (t.size() >= 21 && t.starts_with(kRecallMarker)) {
      mode = Mode::Recall;
      continue;
    }
    switch (mode) {
      case Mode::Normal: {
        // The number is read from the line as trimmed (a leading tab or space
        // is no part of it); the code is everything after the tab that ends
        // the number, untrimmed, so its indentation and an empty line survive.
        const std::size_t tab = t.empty() ? std::string_view::npos : line.find('\t', t.data() - line.data());
        if (tab != std::string_view::npos) {
          if (const auto n = read_card_number(line.substr(0, tab))) {
            out.numbered_lines.push_back({*n, line.substr(tab + 1)});
            seen_numbered = true;
            break;
          }
        }
        if (t.empty()) break;
        // Once a numbered line has been seen, other text is a note. Before that, the first line
        // with the symbol marker becomes the header and the remaining lines go to the preamble.
        if (t.starts_with("\u2026") || t.starts_with("[showed") || seen_numbered) {
          out.notes.push_back(t);
        } else if (!out.symbol_header && t.find(kSymbolMarker) != std::string_view::npos) {
          out.symbol_header = t;
        } else {
          out.preamble.push_back(t);
        }
        break;
      }
      case Mode::Outline: {
        if (t.empty()) break;
        const std::size_t colon = t.find(':');
        if (colon != std::string_view::npos) {
          // "120: parse header" becomes entry 120 with the text "parse header". A line whose part
          // before the colon is no number falls through to the notes.
          if (const auto n = read_card_number(t.substr(0, colon))) {
            out.outline.push_back({*n, trim_card_text(t.substr(colon + 1))});
            break;
          }
        }
        out.notes.push_back(t);
        break;
      }
      case Mode::Recall:
        // Lines without the dash are dropped in this mode. There is no way back to Normal; only
        // another marker changes the mode.
        if (t.starts_with("- ")) out.recalled.push_back(t.substr(2));
        break;
    }
  }
  return out;
}

ReadCardHeading read_card_heading(const ReadResultView& view, std::string_view tool_name) {
  ReadCardHeading h;
  if (view.symbol_header) {
    const std::string_view header = *view.symbol_header;
    const std::size_t at = header.find(kSymbolMarker);
    // parse_read_result sets a header only when it contains the marker, so this covers a view that
    // was filled in some other way.
    if (at == std::string_view::npos) {
      h.title = std::string(header);
      return h;
    }
    std::string_view name = trim_card_text(header.substr(at + kSymbolMarker.size()));
    while (name.starts_with('`')) name.remove_prefix(1);
    while (name.ends_with('`')) name.remove_suffix(1);
    h.title = std::string(name);
    std::string summary = read_card_replace_all(std::string(header.substr(0, at)), " (", " \u00b7 ");
    summary.erase(std::remove(summary.begin(), summary.end(), ')'), summary.end());
    h.summary = std::move(summary);
    return h;
  }
  h.title = std::string(tool_name);
  if (!view.numbered_lines.empty()) h.summary = std::to_string(view.numbered_lines.size()) + " lines";
  return h;
}

std::string_view read_card_link_path(const ReadResultView& view) {
  if (!view.symbol_header) return {};
  std::string_view h = *view.symbol_header;
  // `find` gives npos, the largest value, when nothing matches, so the minimum keeps the whole
  // string. A header part "src/a.cpp:10 (20 lines)" ends up as "src/a.cpp".
  h = h.substr(0, std::min(h.find(kSymbolMarker), h.size()));
  return trim_card_text(h.substr(0, std::min(h.find(':'), h.size())));
}

ReadCardReport draw_read_card(ui::Context& ctx, ui::WidgetId card_id, std::string_view tool_name,
                              std::string_view result_text, CardSlots& slots) {
  const ui::Visuals& v = ctx.visuals();
  const ReadResultView& view = cached_parse<ReadResultView>(ctx, card_id, result_text, parse_read_result);
  ReadCardReport report;
  ui::IdScope scope(card_id);
  if (view.numbered_lines.empty() && view.outline.empty()) {
    report.plain = true;
    std::string text;
    for (std::string_view p : view.preamble) {
      if (!text.empty()) text += ' ';
      text += p;
    }
    // Without a preamble the whole trimmed result serves as the note.
    if (view.preamble.empty()) text = trim_card_text(result_text);
    card_frame(usual_card_style(v),
               [&](float) { draw_icon_note(ctx, ui::code_point(ui::Icon::Info), text, v.weak_text_color()); });
    return report;
  }
  const ReadCardHeading heading = read_card_heading(view, tool_name);
  card_frame(usual_card_style(v), [&](float) {
    const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    draw_card_title_row(ctx, w,
                        heading.summary ? std::optional<std::string_view>(*heading.summary) : std::nullopt,
                        ui::code_point(ui::Icon::FileCode), accent_colour(v), heading.title);
    if (!view.numbered_lines.empty()) {
      ImGui::Dummy(ImVec2(0, 2));
      if (view.numbered_lines.size() > kReadShortLines) {
        report.scrolled = true;
        ui::ScrollAreaOptions o;
        // The area shrinks to the exact height of its rows when they need less than the full view
        // height.
        o.height = std::min(kReadViewHeight, static_cast<float>(view.numbered_lines.size()) * kCodeRowHeight);
        const ui::ScrollResponse r =
            ui::scroll_area(ctx, "read_view_" + std::to_string(card_id), o, [&] {
              // Here the report takes the range of rows that the viewport function returns,
              // whereas the short block below reports all of them.
              report.rows = draw_code_rows_viewport(ctx, view.numbered_lines.size(), kCodeRowHeight, view.numbered_lines);
            });
        report.view_height = r.viewport_height;
      } else {
        std::vector<NumberedRow> rows;
        rows.reserve(view.numbered_lines.size());
        for (const NumberedLine& l : view.numbered_lines) rows.push_back({l.number, std::nullopt, l.text});
        draw_numbered_block(ctx, rows);
        report.rows = {0, view.numbered_lines.size()};
      }
    }
    for (std::string_view note : view.notes) {
      ImGui::Dummy(ImVec2(0, 2));
      small_label(chat_text::replace_unsupported_glyphs(read_card_strip_brackets(note)), v.weak_text_color(), CardFit::Wrap);
    }
    if (!view.outline.empty()) {
      ImGui::Dummy(ImVec2(0, 4));
      draw_card_section_heading(ctx, ui::icon_text(ui::Icon::ListBullets), "Outline");
      const std::size_t shown = std::min(view.outline.size(), kOutlineRows);
      for (std::size_t i = 0; i < shown; ++i) {
        const OutlineEntry& e = view.outline[i];
        char number[16];
        // Padding to five places lines the numbers up on the right in the monospace column; a
        // 32-bit number has at most 10 digits, so the buffer is large enough.
        std::snprintf(number, sizeof number, "%5u", static_cast<unsigned>(e.number));
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ui::Rect n = small_label(number, v.weak_text_color(), CardFit::Truncate, true);
        // The text starts 6 points after the number's measured right edge, with `at.y` putting it
        // back on the same line.
        ImGui::SetCursorScreenPos(ImVec2(n.x1 + 6, at.y));
        small_label(chat_text::truncate_chars(e.text, 90), v.text_color(), CardFit::Truncate, true);
      }
      draw_more_line(ctx, view.outline.size() - shown, "entries");
    }
    if (!view.recalled.empty()) {
      ImGui::Dummy(ImVec2(0, 4));
      draw_card_section_heading(ctx, ui::icon_text(ui::Icon::Brain), "Recalled for this file");
      for (std::size_t i = 0; i < std::min(view.recalled.size(), kRecalledRows); ++i) {
        // The index gives each row its own id, even when two recalled texts are equal.
        ImGui::PushID(static_cast<int>(i));
        draw_recalled_memory_row(ctx, view.recalled[i]);
        ImGui::PopID();
      }
    }
    const std::string_view path = read_card_link_path(view);
    if (!path.empty()) {
      ImGui::Dummy(ImVec2(0, 3));
      draw_file_link(ctx, path, slots);
      // The rectangle is that of the last item drawn, so nothing may be drawn between the link and
      // this line.
      report.link = ui::Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                             ImGui::GetItemRectMax().y};
    }
  });
  return report;
}

}  // namespace vessarin::tool_cards
