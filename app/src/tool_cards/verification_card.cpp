/*
 * Scans the log of a verification run for markers and draws a summary card with a verdict, checks,
 * warnings and a foldable full log. build_verification_report collects the facts in one pass;
 * is_failure and verdict then weigh them, and the card's colours and first open state follow from
 * the result. The parse is taken from a cache under the card's id, and the open flag lives in the
 * context's memory under a derived id. The report holds views into the text, which must stay alive
 * as long as it is used.
 */
#include "tool_cards/verification_card.hpp"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "chat_text/text_helpers.hpp"
#include "tool_cards/card_frame.hpp"
#include "tool_cards/chip_flow.hpp"
#include "tool_cards/parse_cache.hpp"
#include "tool_cards/shell_card.hpp"
#include "ui/icons.hpp"
#include "ui/layout.hpp"
#include "ui/text_layout.hpp"
#include "ui/widgets.hpp"
#include "widgets/card_text.hpp"
#include "widgets/chips.hpp"
#include "widgets/row_widgets.hpp"

namespace vessarin::tool_cards {

namespace {

bool verify_contains(std::string_view s, std::string_view needle) { return s.find(needle) != std::string_view::npos; }

// These are the same prefixes the shell card accepts, so that status_text_failed can judge the
// status of either card.
bool verify_is_exit_line(std::string_view t) {
  return (t.size() >= 5 && t.starts_with("exit ")) || (t.size() >= 6 && t.starts_with("[exit ")) ||
         (t.size() >= 7 && t.starts_with("[killed"));
}

// Without this, "[exit code 0]" would not end in " 0" and status_text_failed would call it a
// failure.
std::string_view verify_strip_brackets(std::string_view s) {
  while (!s.empty() && (s.front() == '[' || s.front() == ']')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '[' || s.back() == ']')) s.remove_suffix(1);
  return s;
}

bool verify_is_digit(char c) { return c >= '0' && c <= '9'; }

// Only a line that begins with the word counts; a warning mentioned in the middle of a line is not
// collected.
bool verify_is_warning(std::string_view t) {
  return t.size() >= 8 && (t.starts_with("warning:") || t.starts_with("Warning:"));
}

struct VerifyOpenState {
  bool open = false;
};

}  // namespace

bool mentions_failed_tests(std::string_view line) {
  // A zero count only skips its own occurrence, so "0 FAILED, then 2 FAILED" still reports a
  // failure through the second one.
  for (std::size_t at = line.find("FAILED"); at != std::string_view::npos; at = line.find("FAILED", at + 1)) {
    // "0 FAILED": a count of zero, however many zeros, reports no failure;
    // a 0 that ends a larger number ("10 FAILED") does.
    if (at >= 2 && line[at - 1] == ' ' && line[at - 2] == '0') {
      // This walks back over the run of zeros to the character before it. In "10 FAILED" it stops
      // at the 0 with a 1 in front, so the number is not zero; in "00 FAILED" it reaches the start
      // of the line and the match is skipped.
      std::size_t first = at - 2;
      while (first > 0 && line[first - 1] == '0') --first;
      if (first == 0 || !verify_is_digit(line[first - 1])) continue;
    }
    return true;
  }
  return false;
}

// Both sources are needed: "exit 2" or a killed run sets no failed flag by itself, and a FAILED
// line can appear in a log without a status.
bool VerificationReport::is_failure() const { return failed || status_text_failed(exit_status); }

std::string_view VerificationReport::verdict() const {
  // Failure is asked first, so a log with both PASSED and FAILED lines is "failed". A passed run
  // wins over a registered gate, and "completed" is left for logs with none of these signs.
  if (is_failure()) return "failed";
  if (passed) return "passed";
  if (gate) return "registered";
  return "completed";
}

VerificationReport build_verification_report(std::string_view text) {
  VerificationReport r;
  r.all_lines = card_lines(text);
  for (std::string_view line : r.all_lines) {
    const std::string_view t = trim_card_text(line);
    if (t.size() >= 2 && t.starts_with("$ ")) {
      r.command = t.substr(2);
      // The command line is skipped by all later tests, so a command that contains "exit 1" or
      // "FAILED" does not mark the run as failed. With several commands the last one is kept.
      continue;
    }
    // The first matching line becomes the headline and later ones are ignored, whereas the status
    // below is replaced by each later one.
    if (!r.headline && (verify_contains(t, "verification") || verify_contains(t, "Verification") ||
                        verify_contains(t, "mission can be completed") || verify_contains(t, "Not executed") ||
                        verify_contains(t, "optional intermediate"))) {
      r.headline = t;
    }
    // From here a line may count more than once: "==> unit tests PASSED" adds a step and also sets
    // passed.
    if (t.size() >= 3 && t.starts_with("==>")) r.steps.push_back(trim_card_text(t.substr(3)));
    if (verify_is_warning(t)) r.warnings.push_back(t);
    if (verify_is_exit_line(t)) r.exit_status = verify_strip_brackets(t);
    if (verify_contains(t, "PASSED") || t == "PASS" || t.starts_with("OK ")) r.passed = true;
    // The "exit 1" test matches inside longer text, so "exit 127" sets the flag as well.
    if (mentions_failed_tests(t) || t == "FAIL" || verify_contains(t, "exit 1")) r.failed = true;
    if (verify_contains(t, "Not executed") || verify_contains(t, "gate registered")) r.gate = true;
  }
  return r;
}

std::string_view verification_step_label(std::string_view step) {
  // Three spaces before the bracket mark the part to drop: "Unit tests   (12 s)" becomes "Unit
  // tests", while "Parse (fast)" stays as it is.
  const std::size_t cut = step.find("   (");
  return trim_card_text(cut == std::string_view::npos ? step : step.substr(0, cut));
}

ui::Color32 verification_row_colour(std::string_view line, ui::Color32 text_colour) {
  const std::string_view t = trim_card_text(line);
  // Trimmed lines of exactly four characters are compared as whole words, since neither "PASSED"
  // nor "FAILED" fits in them.
  if (t.size() == 4) {
    if (t == "PASS" || t.starts_with("OK ")) return kVerifyGreen;
    if (t == "FAIL") return kVerifyRed;
  } else {
    // The first match decides, so "==> unit tests PASSED" gets the pass colour and not the step
    // colour.
    if (verify_contains(t, "PASSED") || (t.size() > 2 && t.starts_with("OK "))) return kVerifyGreen;
    if (mentions_failed_tests(t) || verify_contains(t, "exit 1")) return kVerifyRed;
    if (verify_is_warning(t)) return kVerifyAmber;
    if (t.size() < 3) return text_colour;
  }
  return t.starts_with("==>") ? kVerifyStepRowGreen : text_colour;
}

VerificationCardReport draw_verification_card(ui::Context& ctx, ui::WidgetId card_id, std::string_view text) {
  const ui::Visuals& v = ctx.visuals();
  const VerificationReport& report = cached_parse<VerificationReport>(ctx, card_id, text, build_verification_report);
  const bool failure = report.is_failure();
  const ui::Color32 status = failure ? kVerifyRed : kVerifyGreen;
  // The report does not record which step failed, so after a failure all step icons turn amber
  // instead of green.
  const ui::Color32 step_colour = failure ? kVerifyAmber : kVerifyGreen;
  const ui::WidgetId state_id = ui::with_word(card_id, "log");
  // A failed run starts with its log open and any other run with it closed; this applies only
  // until a flag is stored for the card.
  VerifyOpenState& state = ctx.memory().get_or_insert(state_id, VerifyOpenState{failure});
  const bool open_at_start = state.open;
  bool open = open_at_start;
  VerificationCardReport out;

  ui::IdScope scope(card_id);
  ui::Frame frame;
  frame.margins(ui::Margin{9, 9, 7, 7})
      .filled(paint_colour(v.extreme_bg))
      .stroked(ui::Stroke{1, paint_colour(ui::scale_color(status, 0.5f))})
      .rounded(6)
      .fixed_width(std::max(ImGui::GetContentRegionAvail().x, 1.0f));
  // The row spacing holds for the whole card. The returns inside the body leave only that
  // function, so the matching pop after the frame is still reached.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 5));
  frame.show([&] {
    // Header: icon, word, verdict and the counts, wrapping when narrow.
    {
      ChipFlow row(ImGui::GetStyle().ItemSpacing.x, 3);
      ui::TextFormat icon_format;
      icon_format.color = paint_colour(status);
      const ui::Galley icon = ui::layout_text(
          ui::icon_text(failure ? ui::Icon::XCircle : ui::Icon::CheckCircle),
          icon_format);
      // The flow is given the measured size before the item is drawn, so the item can be moved to
      // a new row when it does not fit.
      row.place(icon.size.x, icon.size.y);
      ImGui::BeginGroup();
      widgets::card_label(
          ui::icon_text(failure ? ui::Icon::XCircle : ui::Icon::CheckCircle),
          widgets::CardText{ImGui::GetFontSize(), ui::FontFamily::proportional(), status, widgets::TextFit::Extend});
      ImGui::EndGroup();
      ui::TextFormat word_format;
      word_format.size = card_small_size();
      row.place(ui::measure_text("Verification", word_format).x, card_small_size() + 4);
      ImGui::BeginGroup();
      widgets::card_label("Verification", widgets::CardText{card_small_size(), ui::FontFamily::proportional(), status, widgets::TextFit::Extend});
      ImGui::EndGroup();
      row.chip(ctx, report.verdict(), status);
      // The check and warning chips appear only for counts above zero, and warnings keep amber
      // even when the run failed.
      if (!report.steps.empty()) row.chip(ctx, std::to_string(report.steps.size()) + " checks", status);
      if (!report.warnings.empty()) row.chip(ctx, std::to_string(report.warnings.size()) + " warnings", kVerifyAmber);
      if (report.exit_status) row.chip(ctx, chat_text::replace_unsupported_glyphs(*report.exit_status), status);
      row.end();
    }
    if (report.headline) {
      small_label(chat_text::replace_unsupported_glyphs(chat_text::truncate_chars(*report.headline, 2000)),
                  v.text_color(), CardFit::Wrap);
    }
    if (report.command) {
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const ui::Rect icon = small_label(ui::icon_text(ui::Icon::Terminal), accent_colour(v));
      ImGui::SetCursorScreenPos(ImVec2(icon.x1 + ImGui::GetStyle().ItemSpacing.x, at.y));
      // The group fixes the left edge, so wrapped lines of the command align under its first
      // character and not under the icon.
      ImGui::BeginGroup();
      small_label(chat_text::replace_unsupported_glyphs(chat_text::truncate_chars(*report.command, 2000)),
                  widgets::strong_text_color(v), CardFit::Wrap, true);
      ImGui::EndGroup();
    }
    if (!report.steps.empty()) {
      ImGui::Dummy(ImVec2(0, 2));
      // The rest is summed up in one line below, and the subtraction there cannot wrap because it
      // runs only when there are more steps than the limit.
      const std::size_t shown = std::min(report.steps.size(), kVerifyStepsShown);
      for (std::size_t i = 0; i < shown; ++i) {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ui::Rect icon = small_label(ui::icon_text(ui::Icon::Check), step_colour);
        ImGui::SetCursorScreenPos(ImVec2(icon.x1 + ImGui::GetStyle().ItemSpacing.x, at.y));
        ImGui::BeginGroup();
        small_label(chat_text::replace_unsupported_glyphs(
                        chat_text::truncate_chars(verification_step_label(report.steps[i]), 130)),
                    v.text_color(), CardFit::Wrap, true);
        ImGui::EndGroup();
      }
      if (report.steps.size() > kVerifyStepsShown) {
        small_label("... +" + std::to_string(report.steps.size() - kVerifyStepsShown) + " more checks",
                    v.weak_text_color());
      }
    }
    if (!report.warnings.empty()) {
      ImGui::Dummy(ImVec2(0, 2));
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const ui::Rect icon = small_label(ui::icon_text(ui::Icon::WarningCircle), kVerifyAmber);
      ImGui::SetCursorScreenPos(ImVec2(icon.x1 + ImGui::GetStyle().ItemSpacing.x, at.y));
      ImGui::BeginGroup();
      // Only the first warning is spelled out; the chip in the header carries the total.
      small_label(chat_text::replace_unsupported_glyphs(chat_text::truncate_chars(report.warnings.front(), 140)),
                  kVerifyAmber, CardFit::Wrap);
      ImGui::EndGroup();
    }
    const std::string label = ui::icon_text(open_at_start ? ui::Icon::CaretDown : ui::Icon::CaretRight) +
                              (open_at_start ? " hide full log" : " show full log");
    ImGui::PushFont(widgets::small_font(false));
    const bool clicked = ImGui::SmallButton(label.c_str());
    ImGui::PopFont();
    // The rectangle and hover state belong to the last item, so they are read straight after the
    // button.
    out.toggle = ui::Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                          ImGui::GetItemRectMax().y};
    if (ImGui::IsItemHovered()) ui::set_cursor(ui::Cursor::PointingHand);
    if (clicked) {
      open = !open;
      out.toggled = true;
      ctx.request_repaint("verification card toggled");
    }
    // The button's caret and words show the state at the start of the frame, but this test uses
    // the flag after the click, so the log appears or disappears at once.
    if (!open) return;
    ui::Frame box;
    box.margins(ui::Margin{7, 7, 5, 5})
        .filled(paint_colour(ui::scale_color(v.faint_bg, 0.45f)))
        .stroked(ui::Stroke{1, paint_colour(ui::scale_color(v.noninteractive.bg_stroke.color, 0.6f))})
        .rounded(4)
        .fixed_width(std::max(ImGui::GetContentRegionAvail().x, 1.0f));
    box.show([&] {
      if (report.all_lines.empty()) {
        ImGui::Dummy(ImVec2(std::max(ImGui::GetContentRegionAvail().x, 1.0f), 1));
        return;
      }
      const float content_h = static_cast<float>(report.all_lines.size()) * kCodeRowHeight;
      ui::ScrollAreaOptions o;
      // The height follows the number of lines, held between 64 pixels and the log's maximum.
      o.height = std::max(std::min(kVerifyLogHeight, content_h), 64.0f);
      ui::scroll_area(ctx, "verify_full_" + std::to_string(ui::with_word(card_id, "full")), o, [&] {
        // The log shows all lines of the reply, including the command and status lines that the
        // summary has already used.
        out.rows = draw_virtual_rows(report.all_lines.size(), kCodeRowHeight, [&](std::size_t i) {
          const std::string_view line = report.all_lines[i];
          widgets::add_mono_row_label(
              ctx, chat_text::replace_unsupported_glyphs(line.substr(0, std::min<std::size_t>(line.size(), 4096))),
              verification_row_colour(line, v.text_color()));
        });
      });
    });
  });
  ImGui::PopStyleVar();
  // Stored after the card: this frame drew the state it started with.
  ctx.memory().get_or_insert(state_id, VerifyOpenState{}).open = open;
  out.open = open;
  return out;
}

}  // namespace vessarin::tool_cards
