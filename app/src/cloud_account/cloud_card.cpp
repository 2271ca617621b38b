// The account card of the Account & Cloud page. It draws what the cloud
// controller holds and calls its flows; it starts no network work itself,
// so a frame costs the same whether or not a job is running.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "cloud_account/cloud_account.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/visuals.hpp"
#include "util/text.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::app {

namespace {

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


std::string cloud_device_name(const cloud::CloudDevice& device) {
  if (!text::trim(device.label).empty()) return device.label;
  return device.kind == "phone" ? "Unnamed phone" : "Unnamed desktop";
}

std::string cloud_device_detail(const cloud::CloudDevice& device) {
  if (device.current) return "This desktop";
  return "Last active " + (device.last_seen_at ? format_utc_date(*device.last_seen_at) : std::string("Not yet active"));
}

CloudDevicesLayout draw_cloud_devices(const std::vector<cloud::CloudDevice>& devices, bool busy,
                                      const std::function<void(const std::string&)>& revoke) {
  CloudDevicesLayout out;
  ImGui::TextWrapped("Cloud access is tied to this email account. Revoke a lost or retired phone here.");
  if (devices.empty()) {
    ImGui::TextUnformatted(busy ? "Loading signed-in devices..." : "No signed-in devices are attached to this Cloud account yet.");
  }
  ImFont* icons = ui::font_with_glyph(ImGui::GetFont(), ui::code_point(ui::Icon::DeviceMobile), 17);
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const cloud::CloudDevice& device = devices[i];
    ImGui::PushID(static_cast<int>(i));
    ImGui::BeginGroup();
    if (icons) ImGui::PushFont(icons);
    const std::string icon = ui::icon_label(device.kind == "phone" ? ui::Icon::DeviceMobile : ui::Icon::Desktop, "");
    ImGui::TextUnformatted(icon.c_str());
    if (icons) ImGui::PopFont();
    ImGui::SameLine();
    ImGui::BeginGroup();
    ImGui::TextUnformatted(cloud_device_name(device).c_str());
    ImGui::TextDisabled("%s", cloud_device_detail(device).c_str());
    ImGui::EndGroup();
    ImGui::EndGroup();
    ImGui::SameLine();
    const float right = ImGui::GetContentRegionMax().x;
    if (device.current) {
      ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - ImGui::CalcTextSize("THIS DESKTOP").x));
      ImGui::TextUnformatted("THIS DESKTOP");
      out.revoke.push_back(ui::Rect{});
    } else {
      const std::string label = ui::icon_label(ui::Icon::X, "Revoke");
      const float width = ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
      ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - width));
      ImGui::BeginDisabled(busy);
      ui::Rect rect;
      if (cloud_button(label, rect) && revoke) revoke(device.id);
      ImGui::EndDisabled();
      out.revoke.push_back(rect);
    }
    ImGui::PopID();
  }
  ImGui::TextWrapped("Revoked phones are disconnected within about a minute and need a new phone link to return.");
  return out;
}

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
    if (cloud_button(ui::icon_label(ui::Icon::Copy, "Copy"), out.copy)) {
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
    if (cloud_button(ui::icon_label(ui::Icon::ArrowSquareOut, "Open confirmation"), out.open)) {
      cloud.open_verification_page();
    }
    ImGui::SameLine();
    if (cloud_button("Cancel sign-in", out.cancel)) cloud.cancel_cloud_sign_in();
  } else if (cloud.signed_in()) {
    ImGui::TextUnformatted(ui::icon_label(ui::Icon::CheckCircle, "Cloud account connected").c_str());
    ImGui::BeginDisabled(busy);
    if (cloud_button(ui::icon_label(ui::Icon::SignOut, "Sign out"), out.sign_out)) cloud.sign_out_cloud();
    ImGui::EndDisabled();
  } else {
    ImGui::BeginDisabled(busy);
    if (cloud_button(ui::icon_label(ui::Icon::SignIn, "Sign in to Vessarin Cloud"), out.sign_in)) {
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
  if (cloud.signed_in() && !cloud.pending_sign_in()) {
    // The page shown while signed in loads the list once.
    if (!cloud.devices_requested()) cloud.load_cloud_devices();
    ImGui::Dummy(ImVec2(0, 12));
    cloud_heading("Account devices");
    out.devices = draw_cloud_devices(cloud.cloud_devices(), cloud.devices_busy(),
                                     [&cloud](const std::string& id) { cloud.revoke_cloud_device(id); });
  }
  ImGui::PopID();
  return out;
}

}  // namespace vessarin::app
