/*
 * Splits the text of a shell result into command, status and output lines, and draws them as a
 * card that folds between a short tail and the full log. parse_shell_output feeds the other
 * functions: the status decides the failure flag, which in turn sets the chip colour, the colour
 * of stderr lines and whether the card starts open. The drawing function takes the parse from a
 * cache under the card's id and keeps the open flag in the context's memory under an id derived
 * from it. The parsed lines are views, so the result text must stay alive while they are used.
 */
#include "tool_cards/shell_card.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "chat_text/text_helpers.hpp"
#include "tool_cards/card_frame.hpp"
#include "tool_cards/parse_cache.hpp"
#include "ui/icons.hpp"
#include "ui/text_layout.hpp"
#include "ui/widgets.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::tool_cards {

namespace {

// The trailing space in "exit " keeps words such as "exited" from counting as a status, while
// "[killed" matches with anything after it.
bool shell_is_exit_line(std::string_view line) {
  return (line.size() >= 5 && line.starts_with("exit ")) || (line.size() >= 6 && line.starts_with("[exit ")) ||
         (line.size() >= 7 && line.starts_with("[killed"));
}

// Brackets have to go before status_text_failed sees the status: "[exit code 0]" does not end in "
// 0" and would count as a failure, "exit code 0" does.
std::string_view shell_strip_brackets(std::string_view s) {
  while (!s.empty() && (s.front() == '[' || s.front() == ']')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '[' || s.back() == ']')) s.remove_suffix(1);
  return s;
}

bool shell_is_blank(std::string_view s) { return trim_card_text(s).empty(); }

// The open flag kept under the card's id.
struct ShellOpenState {
  bool open = false;
};

}  // namespace

ShellOutput parse_shell_output(std::string_view text) {
  ShellOutput out;
  // Lines belong to stdout until a "stderr:" marker comes, and each marker holds until the next
  // one. "$ ls", "stderr:", "bad", "[exit 2]" give the command "ls", one stderr line "bad" and the
  // status "exit 2".
  bool stderr_stream = false;
  for (std::string_view line : card_lines(text)) {
    if (line.size() >= 2 && line.starts_with("$ ")) {
      out.command = line.substr(2);
    } else if (line == "stdout:") {
      stderr_stream = false;
    } else if (line == "stderr:") {
      stderr_stream = true;
    } else if (line == "(no stdout)") {
    } else if (shell_is_exit_line(line)) {
      // A later status line replaces an earlier one, and none of them enters the output lines.
      out.exit_status = shell_strip_brackets(line);
    } else {
      // Blank lines are kept too, so they count in the header's line total and in the auto-open
      // limit.
      out.lines.push_back({line, stderr_stream});
    }
  }
  return out;
}

bool status_text_failed(std::optional<std::string_view> status) {
  if (!status) return false;
  // "exit 10" passes neither this test nor the next and so counts as failed, as does a "killed"
  // status.
  if (status->find("exit 0") != std::string_view::npos) return false;
  if (status->size() >= 2 && status->ends_with(" 0")) return false;
  return true;
}

ui::Color32 shell_line_colour(std::string_view line, bool from_stderr, bool failed, ui::Color32 red,
                              ui::Color32 normal) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r' || line[i] == '\f' ||
                             line[i] == '\v'))
    ++i;
  const std::string_view rest = line.substr(i);
  // An error prefix is red even when the command succeeded; other stderr text turns red only after
  // a failure.
  if (rest.starts_with("error:") || rest.starts_with("Error:")) return red;
  if (from_stderr && failed) return red;
  return normal;
}

std::vector<std::size_t> shell_tail_lines(const ShellOutput& out) {
  std::vector<std::size_t> picked;
  // The index runs one above the line it reads, so the unsigned counter can stop at zero without
  // wrapping. For the lines a, blank, b, c, d, blank it picks 4, 3, 2, 0, and the reversal below
  // gives 0, 2, 3, 4.
  for (std::size_t i = out.lines.size(); i > 0 && picked.size() < kShellTailLines; --i) {
    if (!shell_is_blank(out.lines[i - 1].text)) picked.push_back(i - 1);
  }
  std::reverse(picked.begin(), picked.end());
  return picked;
}

std::optional<std::string> shell_tail_note(const ShellOutput& out) {
  // The limit is tested against all lines, blank ones included, while the first number counts the
  // lines picked. Five lines of which three are blank read "last 2 of 5".
  if (out.lines.size() <= kShellTailLines) return std::nullopt;
  return "... showing last " + std::to_string(shell_tail_lines(out).size()) + " of " +
         std::to_string(out.lines.size()) + " output lines";
}

bool shell_initially_open(const ShellOutput& out) {
  // A failed command opens with up to 20 lines of output; from 21 on it starts as a tail preview.
  return status_text_failed(out.exit_status) && out.lines.size() < kShellAutoOpenBelow;
}

ShellCardReport draw_shell_output_card(ui::Context& ctx, ui::WidgetId card_id, std::string_view result_text) {
  const ui::Visuals& v = ctx.visuals();
  const ShellOutput& out = cached_parse<ShellOutput>(ctx, card_id, result_text, parse_shell_output);
  const bool failed = status_text_failed(out.exit_status);
  const ui::Color32 status_colour = failed ? kShellRed : kShellGreen;
  const ui::WidgetId state_id = ui::with_word(card_id, "shell_open");
  // The computed start value matters only while no flag is stored for this card; later frames get
  // the stored one.
  ShellOpenState& state = ctx.memory().get_or_insert(state_id, ShellOpenState{shell_initially_open(out)});
  // The caret and the view label follow open_at_start for the whole frame, while the body further
  // down follows open, which a click may already have flipped.
  const bool open_at_start = state.open;
  bool open = open_at_start;
  ShellCardReport report;

  CardFrameStyle style;
  style.stroke = ui::scale_color(v.noninteractive.bg_stroke.color, 0.6f);
  style.fill = v.extreme_bg;
  style.item_spacing_y = 2;
  ui::IdScope scope(card_id);
  card_frame(style, [&](float) {
    // Header: the toggle, the status chip, the line count, and at the right
    // which view this is.
    const ImVec2 head = ImGui::GetCursorScreenPos();
    const float row_w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const std::string label = ui::icon_text(open_at_start ? ui::Icon::CaretDown : ui::Icon::CaretRight) +
                              " " + ui::icon_text(ui::Icon::Terminal) + " Bash";
    ImGui::PushFont(widgets::small_font(false));
    const bool clicked = ImGui::SmallButton(label.c_str());
    ImGui::PopFont();
    // The rectangle and the hover test refer to the last item submitted, so both must come before
    // anything else is drawn after the button.
    report.toggle = ui::Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                             ImGui::GetItemRectMax().y};
    if (ImGui::IsItemHovered()) ui::set_cursor(ui::Cursor::PointingHand);
    if (clicked) {
      open = !open;
      report.toggled = true;
      ctx.request_repaint("shell card toggled");
    }
    const float head_h = report.toggle.height();
    float x = report.toggle.x1 + 3;
    if (out.exit_status) {
      ImGui::SetCursorScreenPos(ImVec2(x, head.y + 1));
      const ui::FrameResponse chip = widgets::accent_chip(
          ctx, chat_text::replace_unsupported_glyphs(*out.exit_status), status_colour);
      x = chip.rect.x1 + ImGui::GetStyle().ItemSpacing.x;
    }
    ImGui::SetCursorScreenPos(ImVec2(x, head.y + (head_h - card_small_size()) / 2));
    const ui::Rect count = small_label(std::to_string(out.lines.size()) + " lines", v.weak_text_color());
    const std::string view = open_at_start ? "full output" : "tail preview";
    ui::TextFormat f;
    f.size = card_small_size();
    const float view_w = ui::measure_text(view, f).x;
    // The view label is right-aligned and left out when it would come within 4 pixels of the line
    // count, so a narrow card shows no overlapping text.
    if (head.x + row_w - view_w > count.x1 + 4) {
      ImGui::SetCursorScreenPos(ImVec2(head.x + row_w - view_w, head.y + (head_h - card_small_size()) / 2));
      small_label(view, v.weak_text_color());
    }
    ImGui::SetCursorScreenPos(ImVec2(head.x, head.y + head_h));
    // An item of full width and no height follows the manual cursor move, so the layout counts the
    // whole header row.
    ImGui::Dummy(ImVec2(row_w, 0));

    if (out.command) {
      ImGui::Dummy(ImVec2(0, 5));
      widgets::draw_code_line(
          ctx, "$ " + chat_text::replace_unsupported_glyphs(chat_text::truncate_chars(*out.command, 2000)),
          accent_colour(v), true);
    }
    ImGui::Dummy(ImVec2(0, 5));
    const auto italic_weak = [&](std::string_view t) { italic_small_label(t, v.weak_text_color()); };
    if (open) {
      if (out.lines.empty()) {
        italic_weak("(no output)");
        // This leaves only the card's body function; the flag is still stored and the report
        // filled in afterwards.
        return;
      }
      const float content_h = static_cast<float>(out.lines.size()) * kCodeRowHeight;
      ui::ScrollAreaOptions o;
      // The log grows with its rows up to the maximum height, but a log of one or two lines still
      // gets at least 64 pixels.
      o.height = std::max(std::min(kShellLogHeight, content_h), 64.0f);
      ui::scroll_area(ctx, "bash_full_" + std::to_string(ui::with_word(card_id, "full")), o, [&] {
        report.rows = draw_virtual_rows(out.lines.size(), kCodeRowHeight, [&](std::size_t i) {
          const ShellOutputLine& line = out.lines[i];
          // Each row shows at most 4096 bytes, which bounds the layout work for a huge line; its
          // colour is judged on the full line.
          widgets::add_mono_row_label(
              ctx, chat_text::replace_unsupported_glyphs(line.text.substr(0, std::min<std::size_t>(line.text.size(), 4096))),
              shell_line_colour(line.text, line.from_stderr, failed, kShellRed, v.text_color()));
        });
      });
      return;
    }
    const std::vector<std::size_t> tail = shell_tail_lines(out);
    if (const auto note = shell_tail_note(out)) italic_weak(*note);
    for (std::size_t i : tail) {
      const ShellOutputLine& line = out.lines[i];
      widgets::draw_code_line(
          ctx, chat_text::replace_unsupported_glyphs(chat_text::truncate_chars(line.text, 2000)),
          shell_line_colour(line.text, line.from_stderr, failed, kShellRed, v.text_color()), false);
    }
    // The tail is also empty when the output consists of blank lines only.
    if (tail.empty()) italic_weak("(no output)");
  });
  // The flag is stored back after the card, so this frame drew the state it
  // started with and the next one draws the toggled state.
  ctx.memory().get_or_insert(state_id, ShellOpenState{}).open = open;
  report.open = open;
  return report;
}

}  // namespace vessarin::tool_cards
