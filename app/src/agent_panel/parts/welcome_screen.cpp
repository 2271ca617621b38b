/*
 * Draws the screen as one ImGui group, centred in the free width and filled from top to bottom,
 * and turns clicks into commands on the list it is given. The helpers work on ImGui's current
 * cursor or last item, so the order of calls decides both the layout and which widget a hover or
 * popup belongs to. The model card and the recent projects take no room when they don't apply. The
 * project name and the model check touch no ImGui state.
 */
#include "agent_panel/parts/welcome_screen.hpp"

#include <imgui.h>

#include <algorithm>

#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layout.hpp"
#include "ui/layers.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel {

namespace {

std::string with_icon(char32_t glyph, std::string_view spacing, std::string_view label) {
  std::string out;
  text::append_utf8(out, glyph);
  out += spacing;
  out += label;
  return out;
}

// The font handed back may have another base size than the one asked for, so the window's font
// scale makes up the difference: a 13 point font asked for at 26 is drawn at scale 2. The scale
// belongs to the window, so it goes back to 1 before the next widget.
void text_line(std::string_view text, float size, ui::Color32 colour, float wrap_width) {
  ImFont* font = ui::proportional_font(size);
  ImGui::PushFont(font);
  ImGui::PushStyleColor(ImGuiCol_Text, colour.packed());
  // ImGui takes the wrap position in window coordinates, not as a width, so the cursor's x is
  // added.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap_width);
  ImGui::SetWindowFontScale(size / std::max(font->FontSize, 1.0f));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::SetWindowFontScale(1.0f);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

void gap(float h) { ImGui::Dummy(ImVec2(0, h)); }

// Looks at the last submitted item, so call it directly after the button it is meant for.
void hand_when_hovered() {
  if (ImGui::IsItemHovered()) ui::set_cursor(ui::Cursor::PointingHand);
}

}  // namespace

bool welcome_model_usable(const agent::run_start::SignInStatus& signed_in,
                          const std::function<bool()>& accounts_usable) {
  if (signed_in.grok || signed_in.codex || signed_in.github_login) return true;
  // An empty function counts as no usable account; calling it would throw.
  return accounts_usable && accounts_usable();
}

std::string recent_project_name(const stdfs::path& path) {
  stdfs::path p = path;
  // A trailing separator leaves the filename empty: "/work/demo/" steps up to "/work/demo" and
  // gives "demo". A root is its own parent, so it stays as it is and the whole path is returned
  // below.
  if (!p.has_filename() && p.has_parent_path() && p.parent_path() != p) p = p.parent_path();
  const std::string name = p.filename().string();
  return name.empty() ? path.string() : name;
}

// Only fills the request on a click and leaves it untouched otherwise, so the caller passes an
// empty optional and pushes the command itself.
void draw_recent_project_menu(std::optional<stdfs::path>& remove_request, const stdfs::path& entry) {
  if (ImGui::MenuItem(with_icon(ui::code_point(ui::Icon::Trash), "  ", "Remove from list").c_str())) {
    remove_request = entry;
    ImGui::CloseCurrentPopup();
  }
}

void draw_welcome_screen(ui::Context& ctx, const WelcomeInputs& in, app::CommandList& commands) {
  const ui::Visuals& v = ctx.visuals();
  const float avail = ImGui::GetContentRegionAvail().x;
  // With 800 points free the column is 560 wide and starts 120 in; with 300 free it is 300 wide
  // and starts at 0. The lower bound of 1 keeps the width positive in a collapsed window.
  const float width = std::max(1.0f, std::min(kWelcomeColumnWidth, avail));
  const float left = ImGui::GetCursorPosX() + std::max(0.0f, (avail - width) * 0.5f);
  ImGui::SetCursorPosX(left);
  ImGui::BeginGroup();
  ui::RightEdgeScope edge(ImGui::GetCursorScreenPos().x + width);

  // 1. The logo.
  if (in.logo) ImGui::Image(in.logo->id, ImVec2(72, 72));
  // 2. Greeting.
  gap(10);
  text_line("Welcome to Vessarin", 26, v.text_color(), width);
  gap(4);
  text_line("Run and supervise a team of AI coding agents inside any project folder \u2014 local-first, using your own "
            "model.",
            14, v.weak_text_color(), width);
  gap(24);

  // 3. The project card.
  ui::Frame::none()
      .margins(ui::Margin{20, 20, 18, 18})
      .filled(v.window_fill)
      .stroked(v.window_stroke)
      .rounded(v.window_rounding)
      .fixed_width(width)
      .show([&] {
        // The text wraps inside the card's two side margins of 20 points: 560 becomes 520.
        text_line(in.clone_offered
                      ? "Open a project folder for the agent to work in, or clone one straight from git."
                      : "Open a project folder for the agent to work in.",
                  14, v.text_color(), width - 40);
        gap(4);
        if (ImGui::Button("Open a folder\u2026")) commands.push(app::cmd::PickWorkspace{});
        hand_when_hovered();
        if (in.clone_offered) {
          ImGui::SameLine();
          if (ImGui::Button("Clone a repository\u2026")) commands.push(app::cmd::OpenDialog{std::string(app::kCloneDialog)});
          hand_when_hovered();
        }
      });

  // 4. The model card, only while no model can be used.
  if (!in.model_usable) {
    gap(14);
    ui::Frame::none()
        .margins(ui::Margin{20, 20, 14, 14})
        .filled(v.window_fill)
        .stroked(v.window_stroke)
        .rounded(v.window_rounding)
        .fixed_width(width)
        .show([&] {
          std::string icon;
          icon += ui::icon_text(ui::Icon::Plug);
          const float inner = width - 40;
          const float button_w = ui::measure_button("Connect\u2026");
          const ImVec2 start = ImGui::GetCursorScreenPos();
          ImGui::BeginGroup();
          ImFont* icon_font = ui::font_with_glyph(ui::proportional_font(18), ui::code_point(ui::Icon::Plug), 18);
          ImGui::PushFont(icon_font);
          ImGui::SetWindowFontScale(18.0f / std::max(icon_font->FontSize, 1.0f));
          ImGui::TextUnformatted(icon.c_str());
          ImGui::SetWindowFontScale(1.0f);
          ImGui::PopFont();
          ImGui::SameLine();
          // The inner group makes both text lines one item, so they stack beside the icon and the
          // next SameLine continues from the pair.
          ImGui::BeginGroup();
          // Besides the button's width, 40 points are held back for the icon and the spacing.
          text_line("Connect a model", 15, v.text_color(), inner - button_w - 40);
          text_line("Bring your own key or subscription \u2014 the agent needs one before it can work.", 13,
                    v.weak_text_color(), inner - button_w - 40);
          ImGui::EndGroup();
          ImGui::SameLine();
          // Right-aligns the button on the icon's row: with an inner width of 520 and a button of
          // 80 it starts at 440. If the text already reaches further, the button follows it
          // instead of covering it.
          ImGui::SetCursorScreenPos(ImVec2(std::max(ImGui::GetCursorScreenPos().x, start.x + inner - button_w), start.y));
          if (ImGui::Button("Connect\u2026")) commands.push(app::cmd::OpenAccountManager{});
          hand_when_hovered();
          ImGui::EndGroup();
        });
  }

  // 5. Recent projects.
  if (!in.recents.empty()) {
    gap(22);
    text_line("Recent projects", 13, v.text_color(), width);
    gap(6);
    const std::size_t rows = std::min(in.recents.size(), kWelcomeRecentRows);
    for (std::size_t i = 0; i < rows; ++i) {
      const stdfs::path& entry = in.recents[i];
      // Two projects may share a last component and so a label; the row index keeps their button
      // and menu ids apart.
      ImGui::PushID(static_cast<int>(i));
      const std::string label = with_icon(ui::code_point(ui::Icon::FolderOpen), "   ", recent_project_name(entry));
      ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0.0f, 0.5f));
      const bool clicked = ImGui::Button(label.c_str(), ImVec2(width, 30));
      ImGui::PopStyleVar();
      hand_when_hovered();
      if (ImGui::IsItemHovered()) ui::tooltip(entry.string() + "\nRight-click to remove from list");
      if (ImGui::BeginPopupContextItem("recent_menu")) {
        std::optional<stdfs::path> remove;
        draw_recent_project_menu(remove, entry);
        // Removal is only requested here, so `recents` and `entry` stay valid for the rest of the
        // loop.
        if (remove) commands.push(app::cmd::RemoveRecentProject{*remove});
        ImGui::EndPopup();
      }
      if (clicked) commands.push(app::cmd::OpenWorkspace{entry});
      ImGui::PopID();
    }
  }
  // 6.
  gap(40);
  ImGui::EndGroup();
}

}  // namespace vessarin::agent_panel
