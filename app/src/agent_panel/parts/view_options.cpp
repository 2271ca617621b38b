/*
 * Draws the view options popup and holds the rules behind its controls. The draw functions edit
 * the caller's values through references and raise a shared flag, which draw_view_options_popup
 * turns into a single save command. What a click means is decided in the two click functions,
 * which use no ImGui. load_view_choices and store_view_choices carry the same three fields between
 * the settings and the panel's mirror, limiting the text size in both directions.
 */
#include "agent_panel/parts/view_options.hpp"

#include <imgui.h>

#include <cmath>
#include <optional>

#include "agent_panel/parts/panel_parts.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "window_api/app_command.hpp"
#include "agent_panel/parts/panel_helpers.hpp"
#include "ui/fonts.hpp"
#include "ui/visuals.hpp"

namespace vessarin::agent_panel {

namespace {

// A selectable label as wide as its text; the popup stays open so view and
// typography can be chosen in one visit.
bool choice(const char* label, bool selected) {
  return ImGui::Selectable(label, selected, ImGuiSelectableFlags_DontClosePopups, ImGui::CalcTextSize(label));
}

}  // namespace

void click_view_mode(TranscriptView label, TranscriptView& view, bool& chat_focus_mode, bool& settings_changed) {
  switch (label) {
    case TranscriptView::Focus:
    case TranscriptView::Timeline:
      view = label;
      // Remembers which of the two lasting views was chosen last, so that leaving Recap can return
      // to it.
      chat_focus_mode = label == TranscriptView::Focus;
      settings_changed = true;
      break;
    case TranscriptView::Recap:
      // Recap works as a toggle: with chat_focus_mode true, the first click shows Recap and the
      // second goes back to Focus. Neither click raises settings_changed, so Recap is not saved.
      if (view != TranscriptView::Recap) {
        view = TranscriptView::Recap;
      } else {
        view = chat_focus_mode ? TranscriptView::Focus : TranscriptView::Timeline;
      }
      break;
  }
}

void click_font_choice(settings::ChatFont label, settings::ChatFont& chat_font, bool& settings_changed) {
  chat_font = label;
  settings_changed = true;
}

float sane_text_size(float size) {
  // Tested first because fmin and fmax ignore a NaN operand and would turn it into a limit instead
  // of the default size. Infinities take the default as well.
  if (!std::isfinite(size)) return kDefaultTextSize;
  return std::fmin(kMaxTextSize, std::fmax(kMinTextSize, size));
}

void draw_transcript_view_mode(ui::Context& ctx, TranscriptView& view, bool& chat_focus_mode,
                               bool& settings_changed) {
  (void)ctx;
  const TranscriptView shown = view;
  std::optional<TranscriptView> clicked;
  struct Label {
    const char* text;
    TranscriptView view;
  };
  static constexpr Label kLabels[] = {
      {"Focus", TranscriptView::Focus}, {"Timeline", TranscriptView::Timeline}, {"Recap", TranscriptView::Recap}};
  bool first = true;
  for (const Label& l : kLabels) {
    if (!first) ImGui::SameLine();
    first = false;
    if (choice(l.text, shown == l.view)) clicked = l.view;
  }
  // Applied after the loop, so all three labels are drawn against the view that was current when
  // the row began.
  if (clicked) click_view_mode(*clicked, view, chat_focus_mode, settings_changed);
}

void draw_transcript_font_choice(ui::Context& ctx, settings::ChatFont& chat_font, bool& settings_changed) {
  (void)ctx;
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Font");
  struct Label {
    const char* text;
    settings::ChatFont value;
  };
  static constexpr Label kLabels[] = {{"Sans", settings::ChatFont::Sans},
                                      {"Monospace", settings::ChatFont::Monospace}};
  for (const Label& l : kLabels) {
    ImGui::SameLine();
    // Applied at once, so a label drawn after the clicked one already compares with the new font.
    // Clicking the selected font again also raises settings_changed.
    if (choice(l.text, chat_font == l.value)) click_font_choice(l.value, chat_font, settings_changed);
  }
}

void draw_text_size_row(ui::Context& ctx, float& size, bool& changed) {
  (void)ctx;
  const float start = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted("Size");
  ImGui::SameLine();
  // The slider gets what the label leaves of kViewOptionsWidth, but at least 60: if label and
  // spacing take 40, it is kViewOptionsWidth - 40 wide.
  ImGui::SetNextItemWidth(std::fmax(60.0f, kViewOptionsWidth - (ImGui::GetCursorPosX() - start)));
  // The slider works on a limited copy, so a stored size out of range is displayed within it but
  // not rewritten until the slider is moved.
  float value = sane_text_size(size);
  // A value of 13.3 doubles to 26.6, rounds to 27 and halves to 13.5. The limits are applied after
  // the rounding, which could otherwise step past a limit that is no multiple of a half.
  if (ImGui::SliderFloat("##text_size", &value, kMinTextSize, kMaxTextSize, "%.1f pt")) {
    // The slider moves in steps of half a point.
    size = sane_text_size(std::round(value * 2.0f) / 2.0f);
    changed = true;
  }
}

void load_view_choices(PanelServices::SettingsMirror& m, const settings::Settings& s) {
  m.chat_focus_mode = s.chat_focus_mode;
  m.chat_font = s.chat_font;
  m.chat_font_size = sane_text_size(s.chat_font_size);
}

void store_view_choices(const PanelServices::SettingsMirror& v, settings::ChatSettings& s) {
  s.chat_focus_mode = v.chat_focus_mode;
  s.chat_font = v.chat_font;
  s.chat_font_size = sane_text_size(v.chat_font_size);
}

void draw_view_options_popup(ui::Context& ctx, PanelServices& panel, TranscriptView& transcript_view, app::CommandList& commands) {
  PanelServices::SettingsMirror& v = panel.settings_mirror;
  bool changed = false;
  // An empty item that holds the popup at least this wide, whatever the labels need.
  ImGui::Dummy(ImVec2(kViewOptionsWidth, 0));
  ImGui::TextUnformatted("View");
  draw_transcript_view_mode(ctx, transcript_view, v.chat_focus_mode, changed);
  ImGui::Dummy(ImVec2(0, 6));
  ImGui::TextUnformatted("Typography");
  draw_small_weak(ctx, "How the log reads. Code spans stay monospace.",
                  ImGui::GetCursorPosX() + kViewOptionsWidth);
  ImGui::PushItemWidth(kViewOptionsWidth);
  draw_text_size_row(ctx, v.chat_font_size, changed);
  ImGui::PopItemWidth();
  draw_transcript_font_choice(ctx, v.chat_font, changed);
  // One command per pass, however many controls changed. The mirror already holds the new values
  // by the time it is pushed.
  if (changed) commands.push(app::cmd::SavePanelSettings{});
}

}  // namespace vessarin::agent_panel
