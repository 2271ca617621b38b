/*
 * Draws the first-run modal and maps the autonomy presets to and from the two approval flags. The
 * caller passes a WelcomeView each frame; draw_welcome lays out the body from top to bottom
 * through the small helpers, which work from the ImGui cursor and leave it below what they drew.
 * Clicks and button rectangles are collected in a WelcomeChoice, and the caller acts on it after
 * the modal is drawn. Nothing here is remembered between frames, so a tick, a button label or the
 * selected preset changes only when the next view differs. The preset table is the single source
 * for the rows on screen, for preset_for and for apply_preset_choice.
 */
#include "welcome_dialog/welcome_dialog.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>

#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/layout.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::app::welcome_dialog {

namespace {

constexpr float kHeadingSize = 20;
constexpr float kBodySize = 15;
constexpr float kSmallSize = 12.5f;
// Passed as the modal's margin and also added twice to its width, so the body keeps kWelcomeWidth:
// 470 + 2 * 16 = 502.
constexpr float kModalMargin = 16;

constexpr std::string_view kCheckAgainHover =
    "Re-check for git without restarting. If you installed it just now and this still fails, restart Vessarin — a "
    "new PATH doesn't reach an already-running program.";
constexpr std::string_view kModelHover =
    "Sign in to a subscription (ChatGPT/Codex, Copilot, Grok), add your own API key, or point at a local model";
constexpr std::string_view kFolderHover = "Choose a project folder for the agent to work in";

// The body sets the vertical item spacing to 0, so a gap is exactly `h` high there; with other
// spacing it would grow by that amount.
void welcome_gap(float h) { ImGui::Dummy(ImVec2(0, h)); }

// One paragraph at `size` points in `colour`, wrapped at the body's right edge.
void welcome_text(std::string_view text, float size, ui::Color32 colour, float right) {
  ImFont* font = ui::proportional_font(size);
  ImGui::PushFont(font);
  ImGui::PushStyleColor(ImGuiCol_Text, colour.packed());
  // ImGui takes the wrap position relative to the window, while `right` is a screen coordinate, so
  // the window's x is subtracted.
  ImGui::PushTextWrapPos(right - ImGui::GetWindowPos().x);
  // The font may have been built at another size than the one asked for; the scale makes up the
  // difference. A font of size 20 drawn at 12.5 gets 0.625. The lower bound of 1 keeps a zero
  // FontSize from dividing by zero.
  ImGui::SetWindowFontScale(size / std::max(font->FontSize, 1.0f));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  // The scale belongs to the window, not to the pushed font, so it has to be put back by hand or
  // later widgets would be drawn with it.
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

// Returns whether the button was clicked and stores its screen rectangle in `rect`. The rectangle
// and the hover test refer to ImGui's last item, so no other item may come between them and the
// button. With an empty `hover` the cursor still changes but no tooltip appears.
bool welcome_button(const char* label, std::string_view hover, ui::Rect& rect) {
  const bool clicked = ImGui::Button(label);
  const ImVec2 lo = ImGui::GetItemRectMin();
  const ImVec2 hi = ImGui::GetItemRectMax();
  rect = ui::Rect{lo.x, lo.y, hi.x, hi.y};
  if (ImGui::IsItemHovered()) {
    ui::set_cursor(ui::Cursor::PointingHand);
    if (!hover.empty()) ui::tooltip(hover);
  }
  return clicked;
}

// A step: its status label on the left, its button at the body's right edge.
bool setup_row(const ui::Visuals& v, std::string_view title, bool done, const char* button,
                  std::string_view hover, float left, float right, ui::Rect& rect) {
  const float y = ImGui::GetCursorScreenPos().y;
  const float button_w = ui::measure_button(button);
  // Centres a single text line on the button's height: a frame of 24 and a line of 16 move the
  // text down by 4. It never moves above the row's top.
  const float text_y = y + std::max(0.0f, (ImGui::GetFrameHeight() - ImGui::GetTextLineHeight()) / 2);
  ImGui::SetCursorScreenPos(ImVec2(left, text_y));
  // The title wraps 8 points before the button, so a long one cannot run under it.
  welcome_text(
      ui::icon_label(done ? ui::Icon::CheckCircle : ui::Icon::Circle, title),
      kBodySize, v.text_color(), right - button_w - 8);
  ImGui::SetCursorScreenPos(ImVec2(right - button_w, y));
  const bool clicked = welcome_button(button, hover, rect);
  // The button was placed at the right edge; this returns the cursor to the left and no higher
  // than the button's bottom, where the next item starts.
  ImGui::SetCursorScreenPos(ImVec2(left, std::max(rect.y1, ImGui::GetCursorScreenPos().y)));
  return clicked;
}

void git_block(const ui::Visuals& v, float left, float right, WelcomeChoice& out) {
  ui::Frame::none()
      .margins(ui::Margin::same(10))
      .rounded(6)
      .filled(v.extreme_bg)
      .stroked(ui::Stroke{1, v.warn})
      .fixed_width(right - left)
      .show([&] {
        // Takes off the frame's margin of 10, so the text wraps inside the border.
        const float inner_right = right - 10;
        welcome_text(ui::icon_label(ui::Icon::Warning, "Git is not installed"), kBodySize, v.warn, inner_right);
        welcome_gap(4);
        welcome_text("Vessarin uses git for source control and for the agent's version-control tools. " +
                         std::string(kGitInstallHint),
                     kBodySize, v.text_color(), inner_right);
        welcome_gap(8);
        // The rectangles go through locals because the fields in `out` are optional: they stay
        // empty in a frame where this block isn't drawn.
        ui::Rect get{}, again{};
        out.get_git = welcome_button("Get Git", {}, get);
        ImGui::SameLine();
        out.check_again = welcome_button("Check again", kCheckAgainHover, again);
        out.get_git_button = get;
        out.check_again_button = again;
      });
  welcome_gap(10);
}

}  // namespace

// The table is static, so the reference stays valid for the whole run. A row's index is also its
// index in WelcomeChoice::preset_rows, and the two arrays must keep the same length. The flag
// pairs must differ, since preset_for returns the first match.
const std::array<PresetRow, 3>& autonomy_presets() {
  static const std::array<PresetRow, 3> rows{{
      {AutonomyPreset::Cautious, "Cautious", true, true,
       "Confirm risky shell commands AND review every file edit before it applies. Most oversight; most prompts."},
      {AutonomyPreset::Balanced, "Balanced", true, false,
       "Confirm risky shell commands; let file edits apply (you can still review them in Source Control). "
       "Recommended."},
      {AutonomyPreset::Autonomous, "Autonomous", false, false,
       "No prompts — the agent runs shell and edits files on its own. For when you trust it and want speed."},
  }};
  return rows;
}

// For (true, false) the first row fails on edit_review and the second matches, giving Balanced.
std::optional<AutonomyPreset> preset_for(bool command_approval, bool edit_review) {
  for (const PresetRow& row : autonomy_presets()) {
    if (row.command_approval == command_approval && row.edit_review == edit_review) return row.preset;
  }
  return std::nullopt;
}

std::string preset_label(const PresetRow& row) {
  std::string label(row.name);
  if (row.preset == AutonomyPreset::Balanced) label += " · recommended";
  return label;
}

// Both flags are set before `save` runs, so it sees the complete pair. With an empty `save` the
// settings still change in memory.
void apply_preset_choice(settings::SafetySettings& settings, std::optional<AutonomyPreset> chosen,
                         const std::function<void()>& save) {
  if (!chosen) return;
  for (const PresetRow& row : autonomy_presets()) {
    if (row.preset != *chosen) continue;
    settings.command_approval = row.command_approval;
    settings.edit_review = row.edit_review;
    if (save) save();
    return;
  }
}

WelcomeChoice draw_welcome(ui::Context& ctx, const WelcomeView& view) {
  WelcomeChoice out;
  const ui::Visuals& v = ctx.visuals();
  // No close button; a backdrop click or Escape is not an answer either:
  // only "Start working" ends the dialog.
  const ui::ModalResponse modal =
      ui::Modal("welcome_first_run")
          .size(kWelcomeWidth + 2 * kModalMargin, 0)
          .margin(ui::Margin::same(kModalMargin))
          .show(ctx, [&] {
            const ImVec2 origin = ImGui::GetCursorScreenPos();
            const float left = origin.x;
            const float right = origin.x + kWelcomeWidth;
            const ui::RightEdgeScope edge(right);
            // With no vertical spacing, the distances between rows come from welcome_gap alone;
            // the 8 still separates buttons on one line.
            ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 0));
            // An item of no height that holds the body at its full width, even if the content is
            // narrower.
            ImGui::Dummy(ImVec2(kWelcomeWidth, 0));
            welcome_text("Welcome to Vessarin", kHeadingSize, v.text_color(), right);
            welcome_gap(4);
            welcome_text("A couple of quick steps to get going — you can change anything later in Settings.", kBodySize,
                         v.weak_text_color(), right);
            welcome_gap(8);
            // The outer optional says whether the check has answered, the inner one whether it
            // found a version. Only an answer without a version shows the block.
            if (view.git && !*view.git) git_block(v, left, right, out);

            // A finished step stays clickable: `done` changes the icon and the label, and
            // "Connect" and "Manage" report through the same field.
            out.manage_model = setup_row(v, "Connect a model", view.model_connected,
                                            view.model_connected ? "Manage" : "Connect", kModelHover, left, right,
                                            out.model_button);
            welcome_gap(6);
            out.open_folder = setup_row(v, "Open a folder", view.workspace_open,
                                           view.workspace_open ? "Change" : "Open", kFolderHover, left, right,
                                           out.folder_button);
            welcome_gap(12);

            welcome_text("Choose how much the agent does on its own:", kBodySize, v.text_color(), right);
            welcome_gap(8);
            // Empty when the flags match no preset; the comparison below is then false for each
            // row and none is shown as selected.
            const std::optional<AutonomyPreset> current = preset_for(view.command_approval, view.edit_review);
            const std::array<PresetRow, 3>& rows = autonomy_presets();
            for (std::size_t i = 0; i < rows.size(); ++i) {
              const PresetRow& row = rows[i];
              ImGui::PushID(static_cast<int>(i));
              ui::Frame::none()
                  .margins(ui::Margin::same(6))
                  .stroked(v.noninteractive.bg_stroke)
                  .rounded(v.noninteractive.rounding)
                  .fixed_width(kWelcomeWidth)
                  .show([&] {
                    const ui::ButtonResponse name = ui::selectable_row(ctx, preset_label(row), current == row.preset);
                    out.preset_rows[i] = name.rect;
                    if (name.clicked) out.preset = row.preset;
                    // Only the name above reports clicks; the description is plain text, wrapped 6
                    // points early to match the frame's margin.
                    welcome_text(row.description, kSmallSize, v.weak_text_color(), right - 6);
                  });
              ImGui::PopID();
              welcome_gap(6);
            }

            welcome_gap(4);
            ui::horizontal_rule(ctx, kWelcomeWidth);
            welcome_gap(6);
            // Only a notice: "Start working" is drawn and works the same without a model.
            if (!view.model_connected) {
              welcome_text("No model connected yet. You can start anyway and connect one later from the profile card "
                           "at the top of the chat panel.",
                           kSmallSize, v.weak_text_color(), right);
              welcome_gap(6);
            }
            const float start_w = ui::measure_button("Start working");
            ImGui::SetCursorScreenPos(ImVec2(right - start_w, ImGui::GetCursorScreenPos().y));
            out.start_working = welcome_button("Start working", {}, out.start_button);
            ImGui::PopStyleVar();
          });
  out.shown = true;
  out.dialog = modal.rect;
  if (!view.model_connected) ctx.request_repaint_after(std::chrono::seconds(1), "welcome: model check");
  return out;
}

}  // namespace vessarin::app::welcome_dialog
