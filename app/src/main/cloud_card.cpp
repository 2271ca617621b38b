// The account card of the Account & Cloud page. It draws what the cloud
// controller holds and calls its flows; it starts no network work itself,
// so a frame costs the same whether or not a job is running.
#include <imgui.h>

#include <string>

#include "main/cloud_account.hpp"
#include "ui/fonts.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::app {

namespace {

constexpr char32_t kCloudSignInGlyph = 0xE428;
constexpr char32_t kCloudSignOutGlyph = 0xE42A;
constexpr char32_t kCloudCopyGlyph = 0xE1CA;
constexpr char32_t kCloudOpenGlyph = 0xE5DE;
constexpr char32_t kCloudConnectedGlyph = 0xE184;

ui::Rect cloud_item_rect() {
  return ui::Rect{ImGui::GetItemRectMin().x, ImGui::GetItemRectMin().y, ImGui::GetItemRectMax().x,
                  ImGui::GetItemRectMax().y};
}

// A button; `rect` is where it was drawn.
bool cloud_button(const std::string& label, ui::Rect& rect) {
  const bool clicked = ImGui::Button(label.c_str());
  rect = cloud_item_rect();
  return clicked;
}

void cloud_heading(const char* text) {
  ImFont* font = ui::proportional_font(15);
  if (font) ImGui::PushFont(font);
  ImGui::TextUnformatted(text);
  if (font) ImGui::PopFont();
  ImGui::Dummy(ImVec2(0, 8));
}

// The user code as the card shows it: a code the service made far longer
// than any real one is cut, so it cannot push the card's buttons away.
std::string cloud_shown_code(const std::string& code) {
  if (code.size() <= kCloudUserCodeShown) return code;
  return code.substr(0, text::floor_char_boundary(code, kCloudUserCodeShown)) + "\u2026";
}

}  // namespace

CloudCardLayout draw_cloud_account_card(ui::Context& ctx, CloudController& cloud) {
  CloudCardLayout out;
  const ui::Visuals& v = ctx.visuals();
  ImGui::PushID("vessarin_cloud_card");
  cloud_heading("Vessarin Cloud");
  // Only the buttons that start a job wait for the running one; copying the
  // code, reopening the page and cancelling are the window's own.
  const bool busy = cloud.busy();
  if (const auto& pending = cloud.pending_sign_in()) {
    ImGui::TextUnformatted("Confirmation code");
    const std::string code = cloud_shown_code(pending->user_code);
    ImFont* mono = ui::monospace_font(17);
    if (mono) ImGui::PushFont(mono);
    ImGui::TextUnformatted(code.c_str());
    if (mono) ImGui::PopFont();
    ImGui::SameLine();
    if (cloud_button(widgets::glyph_label(kCloudCopyGlyph, "Copy"), out.copy)) {
      ImGui::SetClipboardText(pending->user_code.c_str());
    }
    ImGui::TextWrapped("Finish confirmation in the browser. Vessarin will continue automatically.");
    if (const auto& page = cloud.unopened_page()) {
      // Not a web address: the browser is not given it; the operator may
      // copy it and decide.
      ImGui::PushStyleColor(ImGuiCol_Text, v.warn.to_float());
      ImGui::TextWrapped("This confirmation address was not opened: %s", page->c_str());
      ImGui::PopStyleColor();
      if (cloud_button("Copy address", out.copy_page)) ImGui::SetClipboardText(page->c_str());
    }
    if (cloud_button(widgets::glyph_label(kCloudOpenGlyph, "Open confirmation"), out.open)) {
      cloud.open_verification_page();
    }
    ImGui::SameLine();
    if (cloud_button("Cancel sign-in", out.cancel)) cloud.cancel_cloud_sign_in();
  } else if (cloud.signed_in()) {
    ImGui::TextUnformatted(widgets::glyph_label(kCloudConnectedGlyph, "Cloud account connected").c_str());
    ImGui::BeginDisabled(busy);
    if (cloud_button(widgets::glyph_label(kCloudSignOutGlyph, "Sign out"), out.sign_out)) cloud.sign_out_cloud();
    ImGui::EndDisabled();
  } else {
    ImGui::BeginDisabled(busy);
    if (cloud_button(widgets::glyph_label(kCloudSignInGlyph, "Sign in to Vessarin Cloud"), out.sign_in)) {
      cloud.start_cloud_sign_in();
    }
    ImGui::EndDisabled();
  }
  ImGui::Dummy(ImVec2(0, 4));
  ImGui::BeginDisabled(busy);
  if (cloud_button("Refresh Cloud status", out.refresh)) cloud.refresh_cloud_status();
  ImGui::EndDisabled();
  if (const auto& status = cloud.cloud_status()) {
    ImGui::Dummy(ImVec2(0, 4));
    if (status->error) ImGui::PushStyleColor(ImGuiCol_Text, v.error.to_float());
    ImGui::TextWrapped("%s", status->text.c_str());
    if (status->error) ImGui::PopStyleColor();
  }
  ImGui::PopID();
  return out;
}

}  // namespace vessarin::app
