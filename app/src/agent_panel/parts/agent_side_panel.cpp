/*
 * Picks the model id for the next run, shows the two attachment previews and draws the profile
 * button with its dot and menu. State passes through the arguments: refresh_model_id writes into
 * the panel's services, and the preview function empties the fields it was given. The windows and
 * the button are immediate-mode ImGui code, so they are visible only in frames in which they are
 * called. A click in the menu pushes a command on the list and asks for a repaint; the view itself
 * is not opened here.
 */
#include "agent_panel/parts/agent_side_panel.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "credentials/grok_session.hpp"
#include "ui/fonts.hpp"
#include "ui/memory.hpp"
#include "ui/modal_chrome.hpp"
#include "ui/painter.hpp"
#include "widgets/card_text.hpp"
#include "window_api/app_command.hpp"

namespace vessarin::agent_panel {

namespace {

constexpr float kProfileDotRadius = 4;
// Equal to the radius, so the dot touches the button's right and bottom edges: on a 24-point
// button its centre is at (20, 20) and it covers 16 to 24 on both axes.
constexpr float kProfileDotInset = 4;
constexpr float kProfileMargin = 6;

// The window's body below the strip, filled up to the preview's height.
ImVec2 side_preview_body_size() {
  const ImGuiStyle& style = ImGui::GetStyle();
  // Everything already used above the cursor, title strip included. The function must therefore be
  // called inside the window, before the body child begins.
  const float used = ImGui::GetCursorScreenPos().y - ImGui::GetWindowPos().y;
  // With 40 points used and a padding of 8, the body is 704 × 472. The floor of 40 keeps the
  // height positive when the space above takes nearly everything.
  return ImVec2(kPreviewWidth - 2 * style.WindowPadding.x,
                std::max(40.0f, kPreviewHeight - used - style.WindowPadding.y));
}

// The avatar's texture range: its centred square.
ui::Rect side_avatar_uv(int width, int height) {
  // A missing size falls back to the whole texture, which also keeps the divisions below away from
  // zero.
  if (width <= 0 || height <= 0 || width == height) return ui::Rect{0, 0, 1, 1};
  if (width > height) {
    // A 200 × 100 picture gives w = 0.5, so u runs from 0.25 to 0.75 and a quarter is cut off on
    // each side.
    const float w = static_cast<float>(height) / static_cast<float>(width);
    return ui::Rect{(1 - w) * 0.5f, 0, (1 + w) * 0.5f, 1};
  }
  const float h = static_cast<float>(width) / static_cast<float>(height);
  return ui::Rect{0, (1 - h) * 0.5f, 1, (1 + h) * 0.5f};
}

}  // namespace

void store_run_choices(const PanelServices& panel, settings::AgentSettings& settings) {
  settings.permission_mode = panel.agent_mode;
  // The setting's own value goes back, not model_override, which may hold an account's model or
  // that of another provider family.
  settings.agent_model = panel.agent_model_setting;
}

// Every path assigns model_override, so a value from an earlier frame never survives a change of
// account or provider.
void refresh_model_id(PanelServices& panel, std::string_view grok_model) {
  // A selection outlives its account when the account is deleted or turned
  // off in the Account Manager: its model then names nothing the sign-in
  // routes can serve, so only a live account's model counts.
  if (panel.selected_account && !panel.selected_account->model_id.empty()) {
    const std::string& id = panel.selected_account->account_id;
    const bool live = std::any_of(panel.accounts.begin(), panel.accounts.end(),
                                  [&id](const credentials::Account& a) { return a.id == id && a.enabled; });
    if (live) {
      panel.model_override = panel.selected_account->model_id;
      return;
    }
  }
  // Reached without a selected account, with one that names no model, or with one that is gone or
  // disabled. The Grok case leaves the switch to share the assignment below it.
  switch (panel.provider_family) {
    case settings::ActiveProvider::Codex:
      panel.model_override = panel.codex_model;
      return;
    case settings::ActiveProvider::Copilot:
      panel.model_override = panel.copilot_model;
      return;
    case settings::ActiveProvider::Grok:
      break;
  }
  panel.model_override.assign(grok_model);
}

// An empty access token counts as no session. The window of 0 ms means a token turns amber at its
// expiry and not some time ahead of it.
SignInDot grok_sign_in_dot(const std::optional<credentials::GrokSession>& session, const Clock& clock) {
  if (!session || session->access_token.empty()) return SignInDot::Grey;
  return credentials::token_expires_within(session->expires_at_ms, 0, clock) ? SignInDot::Amber : SignInDot::Green;
}

ui::Color32 sign_in_dot_color(SignInDot dot) {
  switch (dot) {
    case SignInDot::Green:
      return ui::Color32::rgb(63, 174, 90);
    case SignInDot::Amber:
      return ui::Color32::rgb(216, 162, 0);
    case SignInDot::Grey:
      break;
  }
  // Grey ends here too, and so would a value outside the enum, so the function returns a colour on
  // every path.
  return ui::Color32::rgb(128, 128, 128);
}

float preview_image_scale(float avail_w, float avail_h, float image_w, float image_h) {
  // Written as negated comparisons so that a NaN size is caught as well as zero and negative ones.
  if (!(image_w > 0) || !(image_h > 0)) return 1;
  // A 1440 × 1000 image in 704 × 472 has the fits 0.489 and 0.472 and gets 0.472; a 100 × 100
  // image stays at 1 and is not enlarged.
  float s = std::min({avail_w / image_w, avail_h / image_h, 1.0f});
  if (!std::isfinite(s)) s = 1;
  // The floor also lifts a negative fit from a negative area. A 10000-point-wide image in 704
  // points would fit at 0.07 but is drawn at 0.1, wider than the area.
  return std::max(s, 0.1f);
}

void show_attachment_previews(ui::Context& ctx, std::optional<ImageAttachment>& image_preview, std::optional<std::pair<std::string, std::string>>& document_preview) {
  ui::FloatingWindowOptions options;
  options.default_width = kPreviewWidth;
  if (image_preview) {
    // The window clears this flag instead of the field itself, because `image` and the body lambda
    // refer into the field until floating_window has returned.
    bool open = true;
    const ImageAttachment& image = *image_preview;
    ui::floating_window(ctx, kImagePreviewId, image.name, open, options, [&] {
      const ImVec2 avail = side_preview_body_size();
      ImGui::BeginChild("agent_image_preview_body", avail, false);
      const float w = static_cast<float>(image.texture.width);
      const float h = static_cast<float>(image.texture.height);
      const float s = preview_image_scale(avail.x, avail.y, w, h);
      // Without a usable texture the name stands in for the picture. The scale above is already
      // harmless then, since it is 1 for an empty size.
      if (image.texture.id != nullptr && w > 0 && h > 0) {
        ImGui::Image(image.texture.id, ImVec2(w * s, h * s));
      } else {
        ImGui::TextUnformatted(image.name.c_str());
      }
      ImGui::EndChild();
    });
    // Closing forgets the window's place: it reopens at the default one.
    if (!open) image_preview.reset();
  } else {
    // Emptied by its owner: forgotten as a close does.
    ctx.memory().remove(ui::modal_pos_key(kImagePreviewId));
  }
  if (document_preview) {
    bool open = true;
    const auto& [name, text] = *document_preview;
    ui::floating_window(ctx, kDocumentPreviewId, name, open, options, [&] {
      // The text is not wrapped, so long lines need the horizontal scrollbar.
      ImGui::BeginChild("agent_document_preview_body", side_preview_body_size(), false,
                        ImGuiWindowFlags_HorizontalScrollbar);
      ImFont* mono = ui::monospace_font(12.5f);
      // The font may be null; the pop below repeats the same test so that pushes and pops stay
      // balanced.
      if (mono != nullptr) ImGui::PushFont(mono);
      ImGui::TextUnformatted(text.data(), text.data() + text.size());
      if (mono != nullptr) ImGui::PopFont();
      ImGui::EndChild();
    });
    if (!open) document_preview.reset();
  } else {
    ctx.memory().remove(ui::modal_pos_key(kDocumentPreviewId));
  }
}

ui::Rect draw_profile_button_here(ui::Context& ctx, app::CommandList& commands, SignInDot dot,
                                  const std::optional<ui::TextureHandle>& avatar, std::optional<ui::Rect>* menu_entry) {
  bool clicked = false;
  // OpenPopup and BeginPopup both hash their name with the current id stack, so both must stay
  // inside this scope or the menu would not open.
  ImGui::PushID("agent_profile_button");
  if (avatar && avatar->id != nullptr) {
    const ui::Rect uv = side_avatar_uv(avatar->width, avatar->height);
    ImGui::PushID("agent_profile");
    // A frame padding of 0 keeps the avatar button exactly as large as the plain one in the other
    // branch.
    clicked = ImGui::ImageButton(avatar->id, ImVec2(kProfileButtonSide, kProfileButtonSide), ImVec2(uv.x0, uv.y0),
                                 ImVec2(uv.x1, uv.y1), 0);
    ImGui::PopID();
  } else {
    clicked = ImGui::Button("##agent_profile", ImVec2(kProfileButtonSide, kProfileButtonSide));
    widgets::hover_tooltip(ctx, "agent_profile_tip", "Profile");
  }
  // Read before the menu is drawn, because these calls refer to the last item and the menu's
  // entries would replace it.
  const ImVec2 min = ImGui::GetItemRectMin();
  const ImVec2 max = ImGui::GetItemRectMax();
  if (clicked) {
    ImGui::OpenPopup("agent_profile_menu");
    // The menu is measured on its first frame and shown on the next.
    ctx.request_repaint("profile menu");
  }
  if (ImGui::BeginPopup("agent_profile_menu")) {
    // The rest of the profile menu (sign-ins, the avatar, the phone) joins
    // here with the composer's profile menu.
    if (ImGui::MenuItem("Account Manager")) {
      commands.push(app::cmd::OpenAccountManager{});
      ctx.request_repaint("account manager");
    }
    // Must directly follow the "Account Manager" item, whose rectangle it reads. While the menu is
    // closed, `menu_entry` is left untouched.
    if (menu_entry != nullptr) {
      const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
      *menu_entry = ui::Rect{a.x, a.y, b.x, b.y};
    }
    if (ImGui::MenuItem("Activity")) {
      commands.push(app::cmd::OpenActivityDashboard{});
      ctx.request_repaint("activity");
    }
    if (ImGui::MenuItem("Progress & achievements")) {
      commands.push(app::cmd::OpenProgressView{});
      ctx.request_repaint("progress");
    }
    ImGui::EndPopup();
  }
  ImGui::PopID();
  // Taken after EndPopup, so the draw list is again that of the window holding the button, and the
  // dot lies on top of the avatar.
  const ui::Painter painter(ImGui::GetWindowDrawList());
  const ImVec2 centre(max.x - kProfileDotInset, max.y - kProfileDotInset);
  painter.circle_filled(centre, kProfileDotRadius, sign_in_dot_color(dot));
  painter.circle_stroke(centre, kProfileDotRadius, ui::Stroke{1, ctx.visuals().panel_fill});
  return ui::Rect{min.x, min.y, max.x, max.y};
}

ui::Rect draw_profile_button(ui::Context& ctx, app::CommandList& commands, const ui::Rect& area, SignInDot dot,
                             const std::optional<ui::TextureHandle>& avatar) {
  // The button plus the padding of 4 on both sides, set below: 32 points. For an area ending at x
  // = 1000 the window starts at 962 and the button spans 966 to 990.
  const float side = kProfileButtonSide + 8;
  const ImVec2 pos(area.x1 - side - kProfileMargin, area.y1 - side - kProfileMargin);
  ImGui::SetNextWindowPos(pos);
  ImGui::SetNextWindowSize(ImVec2(side, side));
  constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                     ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBackground |
                                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4, 4));
  ImGui::Begin("##agent_profile_button", nullptr, flags);
  // Begin has already taken the padding for this window; popping it here keeps it from reaching
  // the menu opened inside.
  ImGui::PopStyleVar();
  const ui::Rect rect = draw_profile_button_here(ctx, commands, dot, avatar);
  ImGui::End();
  return rect;
}

}  // namespace vessarin::agent_panel
