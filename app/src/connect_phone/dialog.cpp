/*
 * Draws one frame of the connect-phone dialog and computes the links, texts and sizes shown in it.
 * The entry point draws the home-screen name, then the managed view when the state holds a managed
 * link and the self-hosted view otherwise. Edits go straight into the caller's state, while what
 * the host must react to comes back in an outcome that starts all false each frame. Links are
 * rebuilt from the state every frame and their QR codes kept in cached entries, so an edit that
 * alters a link also empties the entries made from it. The functions after the entry point make no
 * ImGui calls and work only from their arguments.
 */
#include "connect_phone/dialog.hpp"

#include <imgui.h>

#include <algorithm>
#include <charconv>
#include <chrono>

#include "agent/phone_notify/phone_notify.hpp"
#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/layers.hpp"
#include "ui/layout.hpp"
#include "ui/painter.hpp"
#include "ui/texture.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "util/text.hpp"

namespace vessarin::connect_phone {

namespace {

constexpr float kPhoneSmallText = 12;
constexpr float kPhoneMonoText = 12;
constexpr float kPhoneStatusIcon = 20;
constexpr float kPhoneMinQr = 160;
constexpr float kPhoneManagedQrMax = 252;
constexpr float kPhoneTailscaleQrMax = 360;
// While the managed QR waits to be scanned, a new frame is asked for after 400 ms, so a changed
// link state shows without mouse or key input.
constexpr std::chrono::milliseconds kManagedRepaint{400};

constexpr std::string_view kPhoneTestTitle = "Vessarin";
constexpr std::string_view kPhoneTestBody = "Test notification \u2014 push works.";

// A size of 0 keeps the current font and an absent colour keeps the current text colour. Each pop
// repeats the condition of its push, so ImGui's stacks stay balanced in all four combinations.
void phone_wrapped(const std::string& text, std::optional<ui::Color32> colour = std::nullopt, float size = 0) {
  if (size > 0) ImGui::PushFont(ui::proportional_font(size));
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, colour->packed());
  ImGui::TextWrapped("%s", text.c_str());
  if (colour) ImGui::PopStyleColor();
  if (size > 0) ImGui::PopFont();
}

void phone_small_weak(ui::Context& ctx, const std::string& text) {
  phone_wrapped(text, ctx.visuals().weak_text_color(), kPhoneSmallText);
}

void phone_mono(const std::string& text) {
  ImGui::PushFont(ui::monospace_font(kPhoneMonoText));
  // The text must go through "%s": a relay link holds percent escapes such as "%20", which ImGui
  // would otherwise read as format directives.
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopFont();
}

void phone_heading(const std::string& text) {
  ImGui::PushFont(ui::proportional_font(16));
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopFont();
}

// The glyph at `size` in `colour`, taking its space at the cursor.
void phone_glyph(char32_t glyph, float size, ui::Color32 colour) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ui::Rect placed = ui::Painter::window().paint_icon_glyph(at, ui::Align2::left_top(), glyph,
                                                                 ui::proportional_font(size), size, colour);
  // The Dummy is what reserves room in ImGui's layout. It is at least `size` square, so a narrow
  // glyph still pushes the text beside it as far as a wide one.
  ImGui::Dummy(ImVec2(std::max(placed.width(), size), std::max(placed.height(), size)));
}

// The cached code of `link` at `side` points; nothing for a link no code
// holds.
void phone_qr(ui::Context& ctx, std::optional<PairingQr>& entry, const std::string& link,
              const std::function<float(float natural)>& side_for) {
  const PairingQr* qr =
      cached_pairing_qr(entry, link, [&ctx](std::string_view l) { return render_pairing_qr(ctx, l); });
  if (!qr) return;
  // `side_for` maps the texture's own width to the drawn side, and each caller passes its own
  // rule. The floor of 1 keeps a narrow layout from yielding a zero or negative size.
  const float side = std::max(1.0f, side_for(static_cast<float>(qr->width)));
  const ImTextureID id = qr->texture.handle().id;
  if (id) {
    ImGui::Image(id, ImVec2(side, side));
  } else {
    // Without a texture id the same square is left blank, so the text below does not jump once the
    // image can be drawn.
    ImGui::Dummy(ImVec2(side, side));
  }
}

// Returns true only when this frame changed the text. Focus and submit are dropped here, which is
// why the relay address field calls ui::text_field itself.
bool phone_field(ui::Context& ctx, const char* id, std::string& text, const std::string& hint) {
  ui::TextFieldOptions options;
  options.hint = hint;
  return ui::text_field(ctx, id, text, options).changed;
}

void draw_home_name(ui::Context& ctx, ConnectPhoneState& state, ConnectPhoneServices& services,
                    ConnectPhoneOutcome& out) {
  ImGui::TextUnformatted("Home screen name");
  if (phone_field(ctx, "connect-phone-home-name", state.home_name, services.computer_label())) {
    out.changed = true;
    clear_pairing_qrs(state);
    // Applied on each edit, without waiting for the host to store the setting.
    services.set_home_name(state.home_name);
  }
  // Read after the field has been handled, so the titles follow the text typed in this same frame.
  const auto [tailscale, relay] = services.home_screen_titles(state.home_name);
  phone_small_weak(ctx, "Android will show " + tailscale + " or " + relay +
                            " (about 12 characters). Leave blank to use this computer's name.");
}

void draw_managed(ui::Context& ctx, ConnectPhoneState& state, const ConnectPhoneInputs& in,
                  ConnectPhoneServices& services, ConnectPhoneOutcome& out) {
  const ManagedStatus status = managed_status(in.phone_connected, in.link_state, in.drop_reason);
  // The icon follows the same precedence as managed_status: a connected phone wins over any link
  // state, then 3 gives the warning. An absent state, 0, 1, 2 and out-of-range values all give the
  // shield; 7, for example, clamps to 0.
  const char32_t glyph = in.phone_connected                                 ? ui::code_point(ui::Icon::CheckCircle)
                         : clamp_link_state(in.link_state.value_or(0)) == 3 ? ui::code_point(ui::Icon::Warning)
                                                                            : ui::code_point(ui::Icon::ShieldCheck);
  ui::Frame()
      .margins(ui::Margin::same(10))
      .stroked(ui::Stroke{1.5f, status.colour})
      .rounded(6)
      .fixed_width(ImGui::GetContentRegionAvail().x)
      .show([&] {
        phone_glyph(glyph, kPhoneStatusIcon, status.colour);
        ImGui::SameLine();
        // The group keeps the title and the wrapped text in one column to the right of the glyph.
        // Without it the second line would start again at the left edge, under the icon.
        ImGui::BeginGroup();
        ImGui::PushStyleColor(ImGuiCol_Text, status.colour.packed());
        ImGui::TextUnformatted(status.title.c_str());
        ImGui::PopStyleColor();
        phone_wrapped(status.text);
        ImGui::EndGroup();
      });
  // Once the phone is connected the QR gives way to the "Done" row, even though the managed link
  // is still in the state.
  if (in.phone_connected) {
    phone_glyph(ui::code_point(ui::Icon::CheckCircle), 16, kPhoneGreen);
    ImGui::SameLine();
    ImGui::TextUnformatted("Secure relay session is active");
    const float done = ui::measure_button("Done");
    // Right-aligns the button by its measured width. In a window too narrow for that the offset
    // becomes 0, which ImGui takes as "directly after the previous item".
    ImGui::SameLine(std::max(0.0f, ImGui::GetWindowContentRegionMax().x - done));
    if (ImGui::Button("Done##connect-phone-connected")) out.close = true;
  } else if (state.managed_link) {
    const std::string link = services.with_phone_label(*state.managed_link, state.home_name);
    const float available = ImGui::GetContentRegionAvail().x;
    phone_qr(ctx, state.managed_qr, link, [available](float natural) { return managed_qr_side(natural, available); });
    ImGui::TextUnformatted("Open your phone camera and scan this code");
    phone_wrapped(
        "No account, app install, or pasted code is required. This link expires automatically and can only be used "
        "once.",
        std::nullopt, kPhoneSmallText);
    // The card follows the relay without input.
    ctx.request_repaint_after(kManagedRepaint, "managed relay status");
  }
  // Closed only the first time the header is ever seen; after that ImGui keeps whatever the user
  // chose.
  ImGui::SetNextItemOpen(false, ImGuiCond_FirstUseEver);
  if (ImGui::CollapsingHeader("Connection details##managed-relay-connection-details")) {
    phone_small_weak(ctx, managed_connection_details(in.phone_connected, in.drop_reason));
  }
}

// Without a notifier the field still edits the state and reports the change, but nothing is passed
// on and "Send test" does nothing.
void draw_ntfy(ui::Context& ctx, ConnectPhoneState& state, const ConnectPhoneInputs& in, ConnectPhoneOutcome& out) {
  phone_heading("Notifications with ntfy (optional)");
  if (phone_field(ctx, "connect-phone-ntfy-topic", state.ntfy_topic,
                  "e.g. halvicor-ax9f2 (pick something unguessable)")) {
    // The running notifier gets the new topic on every edit, so it does not have to wait for the
    // host to store the setting.
    if (in.notify) agent::phone_notify::set_shared_message(*in.notify, state.ntfy_topic);
    out.changed = true;
  }
  if (ImGui::Button("Send test")) {
    if (in.notify) {
      // The test uses what the field shows, even before the settings save.
      agent::phone_notify::set_shared_message(*in.notify, state.ntfy_topic);
      const std::string title(kPhoneTestTitle);
      agent::phone_notify::send_phone_notification(*in.notify, agent::phone_notify::phone_category_of_title(title),
                                                   title, std::string(kPhoneTestBody), false);
    }
  }
  ImGui::SameLine();
  phone_wrapped("Install ntfy on the phone, subscribe to this exact topic, then send a test.");
  // Names the host of the notifier's own base address, so the warning fits a self-run ntfy service
  // too; the default address stands in when there is no notifier.
  const std::string host = in.notify ? ntfy_service_host(in.notify->ntfy_base_url())
                                     : ntfy_service_host(agent::phone_notify::kDefaultNtfyBaseUrl);
  phone_small_weak(ctx, "Use a random, unguessable topic. Anyone who knows the topic name can receive its "
                        "notifications on " +
                            host + ".");
}

void draw_self_hosted(ui::Context& ctx, ConnectPhoneState& state, const ConnectPhoneInputs& in,
                      ConnectPhoneServices& services, ConnectPhoneOutcome& out) {
  phone_wrapped(
      "Pair once, then use the installed phone companion to watch runs, answer asks, steer, or stop an agent while "
      "you are away from the desktop.");
  ui::Frame()
      .margins(ui::Margin::same(8))
      .stroked(ui::Stroke{1, ctx.visuals().noninteractive.bg_stroke.color})
      .rounded(6)
      .fixed_width(ImGui::GetContentRegionAvail().x)
      .show([&] {
        ImGui::TextUnformatted("Recommended path: Tailscale");
        phone_small_weak(ctx,
                         "Vessarin only listens on 127.0.0.1. Tailscale Serve publishes it privately inside your "
                         "tailnet over HTTPS; it does not open a public inbound port.");
      });

  ImGui::TextUnformatted("Tailscale HTTPS URL");
  if (phone_field(ctx, "connect-phone-tailscale-url", state.tailscale_address, "https://my-pc.tailnet-name.ts.net")) {
    out.changed = true;
    state.tailscale_qr.reset();
  }
  const std::string base = link_base(state.tailscale_address);
  if (base.rfind("https://", 0) != 0) {
    // The command on a line of its own, never broken inside its address.
    ImGui::PushFont(ui::monospace_font(kPhoneMonoText));
    ImGui::TextUnformatted("If you have not served it yet:");
    ImGui::TextUnformatted(tailscale_serve_hint(in.server_starting, in.server_address).c_str());
    ImGui::PopFont();
  }
  if (ImGui::Button("Generate 2-minute pairing QR")) {
    // A further press replaces the code. The cached QR goes with it, because its link carried the
    // previous code.
    state.pairing_code = services.issue_pairing_code();
    state.tailscale_qr.reset();
  }
  if (state.pairing_code) {
    // The link is put together every frame from the current address and code, so the two can come
    // in either order: a code issued before the address was typed gets its QR as soon as there is
    // an address.
    if (const std::optional<std::string> raw = tailscale_pairing_link(state.tailscale_address, *state.pairing_code)) {
      const std::string link = services.with_phone_label(*raw, state.home_name);
      const float available = ImGui::GetContentRegionAvail().x;
      const float window_height = ImGui::GetIO().DisplaySize.y;
      phone_qr(ctx, state.tailscale_qr, link, [available, window_height](float natural) {
        return tailscale_qr_side(natural, available, window_height);
      });
      phone_wrapped("Scan on the phone. The code is single-use and expires in 2 minutes.", std::nullopt,
                    kPhoneSmallText);
    } else {
      phone_wrapped("Enter your Tailscale URL above to build the QR.", kPhoneAmber);
    }
  }

  ImGui::Separator();
  // Pairing is always required by the server: no switch that could say
  // otherwise.
  phone_wrapped("Only paired phones can connect: generate a QR and scan it once per phone.");

  ImGui::Separator();
  draw_ntfy(ctx, state, in, out);

  ImGui::Separator();
  phone_heading("Cloud Relay (no Tailscale on the phone)");
  phone_wrapped(
      "The desktop dials out and the phone joins the same protected room. Until an endpoint is configured, this path "
      "stays offline.");
  {
    ui::TextFieldOptions options;
    options.hint = "https://relay.example.com";
    const ui::TextFieldResponse field = ui::text_field(ctx, "connect-phone-relay-url", state.relay_address, options);
    if (field.changed) {
      out.changed = true;
      state.relay_qr.reset();
    }
    // Must be read before the next line overwrites last frame's focus. Leaving the field gives
    // focused then unfocused, which is true for exactly one frame; the frame after compares
    // unfocused with unfocused and is false again. Enter reports it without a focus change.
    out.relay_committed = field.submitted || (state.relay_field_focused && !field.focused);
    state.relay_field_focused = field.focused;
  }
  // No link, and so no QR or warning, until both the address and the room are more than blanks and
  // slashes allow: relay_room_link returns none for an empty base or room.
  if (const std::optional<std::string> raw =
          relay_room_link(state.relay_address, state.relay_room, state.relay_key, services)) {
    const std::string link = services.with_phone_label(*raw, state.home_name);
    phone_qr(ctx, state.relay_qr, link, [](float natural) { return natural; });
    phone_small_weak(ctx, "Scan to join the relay room. Keep this link private.");
    phone_mono(link);
    phone_small_weak(ctx,
                     "Changing the relay URL takes effect after a restart. Rotate the room/key in settings if a link "
                     "was shared too widely.");
  }

  phone_heading("Paired devices");
  const std::vector<PairedDeviceRow> devices = services.paired_devices();
  if (devices.empty()) {
    phone_wrapped("None yet. Generate a QR and scan it to pair this phone.");
  }
  // The click is only noted inside the loop and carried out after it, so the rows are drawn to the
  // end from one list and at most one device is revoked per frame. The next frame fetches the list
  // again.
  std::optional<std::string> revoke;
  for (std::size_t i = 0; i < devices.size(); ++i) {
    // Every row has a button labelled "Revoke"; the row index on the ID stack is what keeps ImGui
    // from treating them as the same button.
    ImGui::PushID(static_cast<int>(i));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(devices[i].name.c_str());
    const float button = ui::measure_button("Revoke");
    ImGui::SameLine(std::max(0.0f, ImGui::GetWindowContentRegionMax().x - button));
    if (ImGui::Button("Revoke")) revoke = devices[i].id;
    ImGui::PopID();
  }
  if (revoke) services.revoke_device(*revoke);
}

}  // namespace

// The name field comes first on purpose: links built further down in the same frame then already
// carry the edited name, and the QR entries it emptied are refilled from them.
ConnectPhoneOutcome draw_connect_phone_dialog(ui::Context& ctx, ConnectPhoneState& state,
                                              const ConnectPhoneInputs& inputs, ConnectPhoneServices& services) {
  ConnectPhoneOutcome out;
  ImGui::PushID("connect-phone-dialog");
  draw_home_name(ctx, state, services, out);
  ImGui::Separator();
  if (state.managed_link) {
    draw_managed(ctx, state, inputs, services, out);
  } else {
    draw_self_hosted(ctx, state, inputs, services, out);
  }
  ImGui::PopID();
  return out;
}

// Both readers of the link state, the icon choice and managed_status, pass through here, so they
// agree on unknown values: 3 stays 3, while 4 and 255 become 0.
std::uint8_t clamp_link_state(std::uint8_t state) { return state >= 4 ? 0 : state; }

std::string link_base(std::string_view text) {
  std::string_view t = vessarin::text::trim(text);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  return std::string(t);
}

std::string tailscale_serve_command(const std::optional<std::string>& server_address) {
  std::uint16_t port = kDefaultPhonePort;
  if (server_address) {
    const std::size_t colon = server_address->rfind(':');
    if (colon != std::string::npos) {
      std::string_view digits = std::string_view(*server_address).substr(colon + 1);
      while (!digits.empty() && digits.back() == '/') digits.remove_suffix(1);
      std::uint16_t parsed = 0;
      const auto [end, err] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed);
      // The whole remainder must be a nonzero 16-bit number. "80x" stops early, "70000" is out of
      // range and "0" is refused, so each of them keeps the default.
      if (err == std::errc() && end == digits.data() + digits.size() && parsed != 0) port = parsed;
    }
  }
  return "tailscale serve --bg http://127.0.0.1:" + std::to_string(port);
}

std::string tailscale_serve_hint(bool starting, const std::optional<std::string>& server_address) {
  // A known address wins even while `starting` is set; only a start without one shows the waiting
  // text.
  if (starting && !server_address) return std::string(kPhoneServerStarting);
  return tailscale_serve_command(server_address);
}

std::optional<std::string> tailscale_pairing_link(std::string_view address, std::string_view code) {
  const std::string base = link_base(address);
  if (base.empty()) return std::nullopt;
  return base + "/?pair=" + std::string(code);
}

std::optional<std::string> relay_room_link(std::string_view address, std::string_view room, std::string_view key,
                                           const ConnectPhoneServices& services) {
  const std::string base = link_base(address);
  const std::string_view trimmed_room = vessarin::text::trim(room);
  if (base.empty() || trimmed_room.empty()) return std::nullopt;
  // Encoding keeps reserved characters from splitting the query: a room "a&b" travels as "a%26b"
  // instead of ending the parameter at "a".
  return base + "/?room=" + services.uri_component(trimmed_room) +
         "&key=" + services.uri_component(vessarin::text::trim(key));
}

namespace {

// Turns a blank reason into none, so the callers choose the wording without a reason and never
// print "Last drop: " followed by nothing.
std::optional<std::string> phone_drop_text(const std::optional<std::string>& reason) {
  if (!reason) return std::nullopt;
  const std::string_view t = vessarin::text::trim(*reason);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

}  // namespace

ManagedStatus managed_status(bool phone_connected, std::optional<std::uint8_t> link_state,
                             const std::optional<std::string>& drop_reason) {
  const std::optional<std::string> drop = phone_drop_text(drop_reason);
  if (phone_connected) {
    return {"Phone connected", "Your phone is live with Vessarin. You can close this dialog and use the companion.",
            kPhoneGreen};
  }
  // From here on the phone is not connected. State 2 is ready and 3 is reconnecting; 0, 1, an
  // absent state and clamped values fall through to the amber "Securing the connection" card. The
  // drop reason is worded only for the red and amber cards.
  const std::uint8_t state = clamp_link_state(link_state.value_or(0));
  if (state == 2) {
    return {"Ready to connect", "Scan the QR with your phone camera. Vessarin will finish pairing automatically.",
            kPhoneGreen};
  }
  if (state == 3) {
    if (!drop) {
      return {"Relay reconnecting",
              "Keep Vessarin open. The short-lived phone link will work again as soon as the secure relay reconnects.",
              kPhoneRed};
    }
    return {"Relay reconnecting",
            "Keep Vessarin open. Last drop: " + *drop +
                ". The phone link works again as soon as the secure relay reconnects.",
            kPhoneRed};
  }
  if (!drop) {
    return {"Securing the connection",
            "Scan the QR now. Vessarin is bringing the protected phone connection online.", kPhoneAmber};
  }
  return {"Securing the connection",
          "Scan the QR now. Last drop: " + *drop + ". Vessarin is bringing the protected phone connection online.",
          kPhoneAmber};
}

std::string managed_connection_details(bool phone_connected, const std::optional<std::string>& drop_reason) {
  if (phone_connected) {
    return "The relay confirmed this phone's secure WebSocket connection. The desktop remains outbound-only; no "
           "home-network port is exposed.";
  }
  // Takes the same blank test as the status card, so the details and the card agree on whether
  // there is a drop to report.
  if (const std::optional<std::string> drop = phone_drop_text(drop_reason)) {
    return "Vessarin waits for the phone to finish its secure relay connection before it reports success. Last "
           "desktop drop: " +
           *drop + ".";
  }
  return "Vessarin waits for the phone to finish its secure relay connection before it reports success. This screen "
         "updates automatically after the QR is scanned.";
}

// With 400 natural and 300 available, 280 remains after the 20-point allowance and the cap makes
// it 252. With 170 available the allowance would leave 150, so the floor of 160 applies. A code
// smaller than these limits keeps its natural size and is never enlarged.
float managed_qr_side(float natural, float available) {
  return std::min({natural, std::max(available - 20.0f, kPhoneMinQr), kPhoneManagedQrMax});
}

// The height sets the limit between 160 and 360: a window 500 high gives 250, one 300 high gives
// the floor of 160, one 800 high gives the cap of 360. The available width is applied outside the
// floor, so a column of 140 still yields 140.
float tailscale_qr_side(float natural, float available, float window_height) {
  return std::min({kPhoneTailscaleQrMax, std::max(kPhoneMinQr, window_height - 250.0f), available, natural});
}

std::string ntfy_service_host(std::string_view base_url) {
  std::string_view rest = vessarin::text::trim(base_url);
  if (const std::size_t scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  // A bracketed IPv6 host is full of colons, so it is cut at the bracket instead: "[::1]:8080"
  // gives "[::1]", where the cut at the first colon would give "[". With no closing bracket the
  // rest is returned whole.
  if (!rest.empty() && rest.front() == '[') {
    const std::size_t close = rest.find(']');
    return std::string(rest.substr(0, close == std::string_view::npos ? rest.size() : close + 1));
  }
  return std::string(rest.substr(0, rest.find(':')));
}

// Only the cached codes go; the links, addresses and pairing code in the state stay, and the next
// frame that draws a code fills its entry again.
void clear_pairing_qrs(ConnectPhoneState& state) {
  state.tailscale_qr.reset();
  state.relay_qr.reset();
  state.managed_qr.reset();
}

}  // namespace vessarin::connect_phone
