/*
 * Draws the phone companion page anew each frame and hands back what the user asked for as a
 * PhonePageRequests record; starting, stopping, revoking and loading are left to the caller. The
 * settings are edited in place, and `save` reports that they changed. Wording and row data come
 * from functions that take plain inputs and return values without touching ImGui, while the draw_
 * helpers put the results on screen. Within a frame the order matters: the status is worked out
 * first, then the toggle, then the transport cards, so the steps below follow a transport picked
 * in that same frame. ImGui's push, begin and channel calls are paired inside each helper, and a
 * return between a pair would unbalance the window.
 */
#include "connect_phone/phone_page.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "ui/fonts.hpp"
#include "ui/icons.hpp"
#include "ui/painter.hpp"
#include "ui/visuals.hpp"
#include "ui/widgets.hpp"
#include "util/text.hpp"

namespace vessarin::connect_phone {

namespace {

constexpr float kPageSmall = 12;
constexpr float kPageMono = 12;
constexpr float kCardGap = 8;
// Two cards and their gap need 2 * 160 + 8 = 328 units; with less room the cards stop shrinking.
constexpr float kCardMinWidth = 160;
constexpr float kCardMinHeight = 88;
constexpr ui::Color32 kPageGreen = kPhoneGreen;
constexpr ui::Color32 kPageAmber = kPhoneAmber;
// The widest year a date is written for; beyond it the date reads "—".
constexpr std::int64_t kPageLastYear = 262'143;

// The civil date of a day count from 1970-01-01 (proleptic Gregorian).
void page_civil_date(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
  // Moves day zero to 0000-03-01. Years then run from March to February, so a leap day falls at
  // the very end and shifts no other month.
  days += 719'468;
  // The calendar repeats every 400 years, or 146,097 days. Division truncates towards zero, so
  // negative counts are first lowered by 146,096 to round down: day -1 gives era -1 and day
  // 146,096 of it, which keeps `doe` non-negative for the unsigned steps that follow.
  const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
  const auto doe = static_cast<unsigned>(days - era * 146'097);
  // Takes out the leap days before dividing by 365, giving a year of 0 to 399 within the era. For
  // 1970-01-01 the shifted count is 719,468: era 4, doe 135,080, yoe 369, and doy 306 on the next
  // line.
  const unsigned yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0, and five consecutive months from March span 153 days, which is
  // what the linear formula relies on. With doy 306, mp is 10, the day is 306 - 306 + 1 = 1 and
  // the month is 10 - 9 = 1.
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  // January and February still belong to the March-based year before, so they get one more: 369 +
  // 4 * 400 + 1 = 1970.
  year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0);
}


// Wraps at the right edge of the window's content. A size of 0 keeps the current font and no
// colour keeps the current text colour; the pops repeat the same conditions as the pushes, in
// reverse order. The text is passed as a range, so it needs no terminating NUL and a percent sign
// in it is printed as it stands.
void page_wrapped(std::string_view text, std::optional<ui::Color32> colour = std::nullopt, float size = 0) {
  if (size > 0) ImGui::PushFont(ui::proportional_font(size));
  if (colour) ImGui::PushStyleColor(ImGuiCol_Text, colour->packed());
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  if (colour) ImGui::PopStyleColor();
  if (size > 0) ImGui::PopFont();
}

// The page's secondary text: small, wrapped, and in the theme's weak colour as it is this frame.
void page_small_weak(ui::Context& ctx, std::string_view text) {
  page_wrapped(text, ctx.visuals().weak_text_color(), kPageSmall);
}

// Stays on one line, since no wrap position is set; long headings are not broken.
void page_heading(std::string_view text, float size) {
  ImGui::PushFont(ui::proportional_font(size));
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopFont();
}

// Line breaks in the text are kept, which the two-line terminal hint of the Tailscale steps
// depends on.
void page_mono(std::string_view text) {
  ImGui::PushFont(ui::monospace_font(kPageMono));
  ImGui::PushTextWrapPos(0);
  ImGui::TextUnformatted(text.data(), text.data() + text.size());
  ImGui::PopTextWrapPos();
  ImGui::PopFont();
}

// The glyph at `size` in `colour`, taking its space at the cursor.
void page_glyph(char32_t glyph, float size, ui::Color32 colour) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ui::Rect placed = ui::Painter::window().paint_icon_glyph(at, ui::Align2::left_top(), glyph,
                                                                 ui::proportional_font(size), size, colour);
  // Painting does not advance ImGui's layout, so the space is claimed here. It is at least `size`
  // square, which keeps text after a narrow glyph from moving closer.
  ImGui::Dummy(ImVec2(std::max(placed.width(), size), std::max(placed.height(), size)));
}

// Replaces the alpha and keeps the other channels. `alpha` must lie within 0 to 1, because the
// result is narrowed to one byte: 0.12 becomes 30.6 and rounds to 31.
ui::Color32 page_with_alpha(ui::Color32 c, float alpha) {
  return ui::Color32::rgba(c.r, c.g, c.b, static_cast<std::uint8_t>(std::lround(alpha * 255)));
}

// A button that is greyed (and answers nothing) unless `enabled`, with a
// hover text for either case.
bool page_button(std::string_view label, bool enabled, std::string_view hover) {
  ImGui::BeginDisabled(!enabled);
  const std::string text(label);
  const bool clicked = ImGui::Button(text.c_str());
  ImGui::EndDisabled();
  // ImGui reports no hover on a disabled item without this flag, and the tip is what tells the
  // user why the button is greyed.
  if (!hover.empty() && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
    const std::string tip(hover);
    // The text goes through "%s" so that a percent sign in it is not taken as a format.
    ImGui::SetTooltip("%s", tip.c_str());
  }
  return clicked && enabled;
}

// Draws a circle of radius 4 in the middle of a space 10 wide and one text line high, so it lines
// up with the status text placed after it. The outline form marks a status that is not `filled`,
// such as "Off".
void draw_status_dot(const PhoneStatus& status) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float line = ImGui::GetTextLineHeight();
  const ImVec2 centre(at.x + 5, at.y + line / 2);
  const ui::Painter painter = ui::Painter::window();
  if (status.filled) {
    painter.circle_filled(centre, 4, status.colour);
  } else {
    painter.circle_stroke(centre, 4, ui::Stroke{1.5f, status.colour});
  }
  ImGui::Dummy(ImVec2(10, line));
}

// The status passed in was worked out before the checkbox is drawn, so on the frame of a click it
// still shows the state before it.
void draw_toggle(ui::Context& ctx, const PhoneStatus& status, settings::PhoneSettings& settings,
                 PhonePageRequests& out) {
  (void)ctx;
  draw_status_dot(status);
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Text, status.colour.packed());
  ImGui::TextUnformatted(status.text.c_str());
  ImGui::PopStyleColor();
  // Checkbox flips the setting itself before returning true, so the branch below reads the new
  // value: now on means start, now off means stop.
  if (ImGui::Checkbox("Keep this desktop available for phone access", &settings.phone_companion_enabled)) {
    out.save = true;
    if (settings.phone_companion_enabled) {
      out.start = true;
    } else {
      out.stop = true;
    }
  }
  // Refers to the last item drawn, so nothing may be drawn between the checkbox and this test.
  if (ImGui::IsItemHovered()) {
    ImGui::SetTooltip("Runs the desktop companion. Turn off only when you no longer want phones to reach this PC.");
  }
}

// What one card shows and the transport it selects. The views point at string literals, and an
// empty badge draws none.
struct TransportCard {
  settings::PhoneTransport value;
  char32_t glyph;
  std::string_view title;
  std::string_view badge;
  std::string_view description;
};

// Drawn from left to right in this order. The width calculation in draw_transport_cards assumes
// two entries, and the titles must differ because each one serves as its card's ImGui ID.
constexpr TransportCard kTransportCards[] = {
    {settings::PhoneTransport::Tailscale, ui::code_point(ui::Icon::Globe), "Private Tailscale", "Your network",
     "Phone joins your private tailnet."},
    {settings::PhoneTransport::CloudRelay, ui::code_point(ui::Icon::Cloud), "Managed Cloud Relay", "",
     "Phone dials Vessarin\u2019s relay. Works from cellular without Tailscale on the phone."},
};

// One card; true when clicked.
bool draw_transport_card(ui::Context& ctx, const TransportCard& card, bool selected, float width) {
  const ui::Visuals& v = ctx.visuals();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // The content first on a split channel, so the frame can go under it at
  // the height the content took.
  draw->ChannelsSplit(2);
  // Channel 1 ends up above channel 0 after the merge, so the text stays visible over the
  // background filled in later.
  draw->ChannelsSetCurrent(1);
  ImGui::BeginGroup();
  // Makes the outer group as wide as the card, however short its text is.
  ImGui::Dummy(ImVec2(width, 8));
  // The width left for text after a margin of 10 on both sides.
  const float inner = width - 20;
  ImGui::SetCursorScreenPos(ImVec2(at.x + 10, at.y + 8));
  ImGui::BeginGroup();
  page_glyph(card.glyph, 16, selected ? v.selection_stroke.color : v.weak_text_color());
  ImGui::SameLine();
  ImGui::TextUnformatted(card.title.data(), card.title.data() + card.title.size());
  if (!card.badge.empty()) {
    ImGui::PushFont(ui::proportional_font(kPageSmall));
    // Measured after the small font is pushed; in the normal font the width would not match the
    // text drawn.
    const float badge = ImGui::CalcTextSize(card.badge.data(), card.badge.data() + card.badge.size()).x;
    ImGui::SameLine();
    // Right-aligned inside the card's margin, never over the title.
    const ImVec2 next = ImGui::GetCursorScreenPos();
    // With the card at x 100, width 200 and a badge 60 wide, the badge starts at 230. If the title
    // already reaches past that, the badge simply follows it.
    ImGui::SetCursorScreenPos(ImVec2(std::max(next.x, at.x + width - 10 - badge), next.y));
    ImGui::PushStyleColor(ImGuiCol_Text, v.weak_text_color().packed());
    ImGui::TextUnformatted(card.badge.data(), card.badge.data() + card.badge.size());
    ImGui::PopStyleColor();
    ImGui::PopFont();
  }
  // The description 4 points below the title row.
  ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y + 4);
  // The wrap position is relative to the window, not the screen, hence the local cursor instead of
  // `at`.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + inner);
  ImGui::PushFont(ui::proportional_font(kPageSmall));
  ImGui::PushStyleColor(ImGuiCol_Text, v.weak_text_color().packed());
  ImGui::TextUnformatted(card.description.data(), card.description.data() + card.description.size());
  ImGui::PopStyleColor();
  ImGui::PopFont();
  ImGui::PopTextWrapPos();
  ImGui::EndGroup();
  // Must be read right after the inner group closes, while that group is still the last item. The
  // 8 is the bottom margin, matching the top one.
  const float content_bottom = ImGui::GetItemRectMax().y + 8;
  ImGui::EndGroup();
  // Content ending 70 below the top still gives a card 88 high, while 100 gives 100. Each card is
  // measured by itself.
  const float height = std::max(kCardMinHeight, content_bottom - at.y);
  draw->ChannelsSetCurrent(0);
  const ImVec2 end(at.x + width, at.y + height);
  const float rounding = 6;
  if (selected) {
    draw->AddRectFilled(at, end, page_with_alpha(v.selection_stroke.color, 0.12f).packed(), rounding);
    draw->AddRect(at, end, v.selection_stroke.color.packed(), rounding, 0, 1.5f);
  } else {
    draw->AddRectFilled(at, end, v.inactive.weak_bg_fill.packed(), rounding);
    draw->AddRect(at, end, v.inactive.bg_stroke.color.packed(), rounding, 0, v.inactive.bg_stroke.width);
  }
  draw->ChannelsMerge();
  // The whole card answers the click.
  ImGui::SetCursorScreenPos(at);
  // The buttons share the name "card", so the title in the ID stack is what tells their clicks
  // apart.
  ImGui::PushID(card.title.data(), card.title.data() + card.title.size());
  // Being the last item and covering the full card, this button is also what the caller's SameLine
  // measures from when it places the next card.
  const bool clicked = ImGui::InvisibleButton("card", ImVec2(width, height));
  if (ImGui::IsItemHovered()) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  ImGui::PopID();
  return clicked;
}

void draw_transport_cards(ui::Context& ctx, const PhonePageInputs& in, settings::PhoneSettings& settings,
                          PhonePageRequests& out) {
  page_heading("1. Choose a connection method", 14);
  // With 408 units available each card gets (408 - 8) / 2 = 200; with 300 it would get 146 and is
  // held at 160.
  const float width = std::max((ImGui::GetContentRegionAvail().x - kCardGap) / 2, kCardMinWidth);
  std::optional<settings::PhoneTransport> picked;
  for (std::size_t i = 0; i < std::size(kTransportCards); ++i) {
    if (i > 0) ImGui::SameLine(0, kCardGap);
    const TransportCard& card = kTransportCards[i];
    // The pick is only noted here and applied after the loop, so both cards are drawn against the
    // same selection within a frame.
    if (draw_transport_card(ctx, card, settings.phone_transport == card.value, width)) picked = card.value;
  }
  // A click on the card already selected changes nothing, so it neither saves nor restarts.
  if (picked && *picked != settings.phone_transport) {
    settings.phone_transport = *picked;
    out.save = true;
    // A companion that is stopped or stopping is not restarted; only the saved setting changes for
    // it.
    if (in.run == PhoneRun::Starting || in.run == PhoneRun::Running) out.restart = true;
  }
}

// The step's badge: done, a green disc with a dot; open, an accent ring
// with the number.
void draw_step_badge(ui::Context& ctx, int number, bool done) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const ImVec2 centre(at.x + 9, at.y + 9);
  const ui::Painter painter = ui::Painter::window();
  if (done) {
    painter.circle_filled(centre, 8, page_with_alpha(kPageGreen, 0.35f));
    painter.circle_filled(centre, 4.5f, kPageGreen);
  } else {
    const ui::Color32 accent = page_with_alpha(ctx.visuals().selection_stroke.color, 0.70f);
    painter.circle_stroke(centre, 8, ui::Stroke{1.25f, accent});
    ImFont* font = ui::proportional_font(11);
    const std::string digit = std::to_string(number);
    // Measures the digit at the size it is drawn, so half its width and height can be taken off
    // the centre.
    const ImVec2 size = font->CalcTextSizeA(11, 100, 0, digit.c_str());
    ImGui::GetWindowDrawList()->AddText(font, 11, ImVec2(centre.x - size.x / 2, centre.y - size.y / 2),
                                        accent.packed(), digit.c_str());
  }
  // Both forms take the same 18 by 18 space, so the title does not shift when a step becomes done.
  ImGui::Dummy(ImVec2(18, 18));
}

// Lays out one numbered step: badge on the left, then title, description and `body` stacked in a
// group beside it. `body` is called once before the function returns, so lambdas may capture the
// caller's locals by reference. The number is pushed as an ID and keeps widgets of different steps
// apart, so it must be unique among the steps of a page.
template <class Body>
void draw_step(ui::Context& ctx, int number, bool done, std::string_view title, std::string_view description,
               Body&& body) {
  ImGui::PushID(number);
  draw_step_badge(ctx, number, done);
  ImGui::SameLine();
  ImGui::BeginGroup();
  ImGui::TextUnformatted(title.data(), title.data() + title.size());
  page_small_weak(ctx, description);
  body();
  ImGui::EndGroup();
  ImGui::PopID();
}

// The body shared by the first step of both transports; `on` already includes a companion that is
// still starting.
void draw_companion_step(ui::Context& ctx, bool on) {
  if (on) {
    page_wrapped("Ready", kPageGreen);
  } else {
    page_small_weak(ctx, "Enable \u201cKeep this desktop available\u201d above.");
  }
}

void draw_tailscale_steps(ui::Context& ctx, const PhonePageInputs& in, const settings::PhoneSettings& settings,
                          PhonePageRequests& out) {
  const bool on = in.run == PhoneRun::Starting || in.run == PhoneRun::Running;
  draw_step(ctx, 1, on, "Turn the companion on", "This PC must keep the companion running while you use the phone.",
            [&] { draw_companion_step(ctx, on); });
  // A view into the setting's own text, so that string must not change while the steps are drawn.
  // An address of blanks alone counts as empty, as in phone_companion_status.
  const std::string_view address = text::trim(settings.remote_public_url);
  draw_step(ctx, 2, !address.empty(), "Publish Vessarin on your tailnet",
            "Vessarin only listens on localhost. Tailscale Serve exposes it privately over HTTPS inside your "
            "tailnet \u2014 no public inbound port.",
            [&] {
              if (!address.empty()) {
                page_mono(address);
              } else {
                // The port the server really bound: a fallback port would
                // otherwise send the tailnet to whatever holds the default.
                page_mono("In a terminal on this PC run:\n" +
                          tailscale_serve_hint(in.run == PhoneRun::Starting, in.server_address));
              }
            });
  // Passes false for done, so this step keeps its number whatever the connection state.
  draw_step(ctx, 3, false, "Pair the phone with a QR",
            "Paste the Tailscale HTTPS URL if needed, then scan the 2-minute pairing code. After install, the "
            "home-screen icon reconnects on its own.",
            [&] {
              // Stricter than step 1: while the companion is still starting, that step already
              // reads "Ready" but this button stays greyed.
              const bool running = in.run == PhoneRun::Running;
              if (page_button(ui::icon_label(ui::Icon::QrCode, "Open Connect a phone\u2026"), running,
                              running ? "Enter your Tailscale URL, generate a QR, and scan it once."
                                      : "Turn the companion on first.")) {
                out.open_connect = true;
              }
            });
}

void draw_cloud_steps(ui::Context& ctx, const PhonePageInputs& in, settings::PhoneTransport transport,
                      PhonePageRequests& out) {
  const bool on = in.run == PhoneRun::Starting || in.run == PhoneRun::Running;
  draw_step(ctx, 1, on, "Turn the companion on",
            "The desktop dials out to the relay. Keep this PC available while you want phone access.",
            [&] { draw_companion_step(ctx, on); });
  // Falls back to open while a new ticket is being prepared, even when a session already exists.
  draw_step(ctx, 2, in.relay_session && !in.relay_ticket_busy, "Create a one-time install QR",
            "Scan once to enroll Vessarin Codec. Creating a new QR never drops phones that are already enrolled.",
            [&] {
              const std::string label = ui::icon_label(
                  ui::Icon::QrCode, in.relay_session ? "Create a new install QR" : "Create install QR");
              // Starting counts as on here, unlike the pairing button of the Tailscale steps.
              if (page_button(label, !in.relay_ticket_busy && on,
                              "Mints a fresh one-time QR for this phone or a reinstall.")) {
                out.phone_link = true;
              }
              if (in.relay_ticket_busy) {
                page_small_weak(ctx, "Preparing secure phone link\u2026");
              } else if (in.relay_session) {
                page_small_weak(ctx, "QR is ready \u2014 a pairing window opens so you can scan it.");
              }
            });
  // Uses the same test as the list of enrolled phones, so the step and the list agree on whether a
  // phone is connected.
  const bool connected = relay_phone_connected(in, transport);
  draw_step(ctx, 3, connected, "Scan with the phone camera",
            "After enrollment, reopen the installed Codec icon anytime \u2014 no new QR needed for the same phone.",
            [&] {
              if (connected) {
                page_wrapped("Phone connected", kPageGreen);
              } else {
                page_small_weak(ctx,
                                "Use the phone\u2019s camera or browser to open the QR link, then Add to Home Screen.");
              }
            });
}

// Edits the name in place and passes each edit to the services and to the connect state, so the
// three hold the same text. The hint shows the computer label, which is the name used when the
// field is empty.
void draw_home_name_section(ui::Context& ctx, settings::PhoneSettings& settings, ConnectPhoneState& connect,
                            ConnectPhoneServices& services, PhonePageRequests& out) {
  page_heading("Optional \u00b7 Home screen name", 14);
  page_small_weak(ctx, "Android will not rename an installed Codec icon. Set this before Add to Home Screen. Empty "
                       "falls back to this computer\u2019s name.");
  ui::TextFieldOptions options;
  options.hint = services.computer_label();
  // The work below runs only on frames where the text was edited.
  if (ui::text_field(ctx, "phone-page-home-name", settings.phone_home_name, options).changed) {
    // A name pasted far past any label is cut where the label could never
    // reach (a label keeps 32 characters), so the settings stay small.
    if (settings.phone_home_name.size() > kPhoneHomeNameMax) {
      // The limit is in bytes, so the cut is moved down to a character boundary instead of
      // splitting a multi-byte character.
      settings.phone_home_name.resize(text::floor_char_boundary(settings.phone_home_name, kPhoneHomeNameMax));
    }
    services.set_home_name(settings.phone_home_name);
    // Clears the pairing codes only when the name really differs from the one held in the connect
    // state, and stores the new name before doing so.
    if (connect.home_name != settings.phone_home_name) {
      connect.home_name = settings.phone_home_name;
      clear_pairing_qrs(connect);
    }
    out.save = true;
  }
  // Asked for on each frame, after any edit and cut, so the preview shows the name as it now
  // stands.
  const auto [tailscale, relay] = services.home_screen_titles(settings.phone_home_name);
  page_small_weak(ctx, "Preview: " + tailscale + " \u00b7 " + relay);
}

// One phone; `right`: the screen x its Disconnect button ends at.
void draw_phone_row(ui::Context& ctx, const EnrolledPhoneRow& row, bool busy, float right, PhonePageRequests& out) {
  page_glyph(ui::code_point(ui::Icon::DeviceMobile), 17, row.current ? kPageGreen : kPageAmber);
  ImGui::SameLine();
  ImGui::BeginGroup();
  ImGui::TextUnformatted(row.name.c_str());
  ImGui::PushFont(ui::proportional_font(kPageSmall));
  ImGui::PushStyleColor(ImGuiCol_Text, ctx.visuals().weak_text_color().packed());
  ImGui::TextUnformatted(row.status.c_str());
  ImGui::PopStyleColor();
  ImGui::PopFont();
  ImGui::EndGroup();
  const std::string label = ui::icon_label(ui::Icon::X, "Disconnect");
  // Predicts the width ImGui will give the button, its text plus padding on both sides, so that
  // its right edge lands on `right`. The measurement must use the same font as the button.
  const float button = ImGui::CalcTextSize(label.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
  const float x = right - button;
  // Moves along the current line to a screen x, but never back over what is already there; a long
  // phone name pushes the mark and the button to the right.
  const auto place_at = [](float screen_x) {
    ImGui::SameLine();
    const ImVec2 next = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(std::max(next.x, screen_x), next.y));
  };
  if (row.current) {
    place_at(x - ImGui::CalcTextSize("CONNECTED").x - 8);
    ImGui::TextColored(kPageGreen.to_float(), "CONNECTED");
  }
  place_at(x);
  if (page_button(label, !busy, "Revokes this phone. It loses Cloud Relay access when it next reconnects.")) {
    // Holds one id. The actual revoking is up to the caller, and the page drops the request if the
    // devices are busy.
    out.revoke = row.id;
  }
}

void draw_enrolled_phones(ui::Context& ctx, const PhonePageInputs& in, settings::PhoneTransport transport,
                          PhonePageRequests& out) {
  const ui::Visuals& v = ctx.visuals();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // The same technique as the transport cards: the content is drawn first, then the frame beneath
  // it once the height is known.
  draw->ChannelsSplit(2);
  draw->ChannelsSetCurrent(1);
  ImGui::SetCursorScreenPos(ImVec2(at.x + 10, at.y + 8));
  ImGui::BeginGroup();
  ImGui::PushItemWidth(width - 20);
  const float inner_right = at.x + width - 10;
  // The header row: the title, the refresh button on the right.
  ImGui::PushStyleColor(ImGuiCol_Text, v.weak_text_color().packed());
  ImGui::TextUnformatted("Enrolled cloud phones");
  ImGui::PopStyleColor();
  ImGui::SameLine();
  // Leaves 24 units for the refresh button at the right margin, or places it straight after the
  // title when the room is narrower.
  ImGui::SetCursorScreenPos(ImVec2(std::max(ImGui::GetCursorScreenPos().x, inner_right - 24),
                                   ImGui::GetCursorScreenPos().y));
  ImGui::BeginDisabled(in.devices_busy);
  const ui::ButtonResponse refresh =
      ui::icon_button(ctx, "phone-page-refresh", ui::code_point(ui::Icon::ArrowsClockwise), 16);
  ImGui::EndDisabled();
  // Tests the refresh button, the last item drawn, and shows the tip even while it is disabled by
  // a running request.
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("Refresh enrolled phones");
  if (refresh.clicked && !in.devices_busy) out.load_devices = true;

  const auto [summary, green] = enrolled_phones_summary(in, transport);
  page_wrapped(summary, green ? kPageGreen : v.weak_text_color(), kPageSmall);
  // A list not loaded yet and a loaded list without phones both give no rows; the message below
  // tells them apart by `devices_busy` alone.
  const std::vector<EnrolledPhoneRow> rows =
      in.devices ? enrolled_phone_rows(*in.devices, in, transport) : std::vector<EnrolledPhoneRow>{};
  if (rows.empty()) {
    page_small_weak(ctx, enrolled_phones_empty(in.devices_busy));
  } else {
    // Every row is as high as the first; only those in view are drawn.
    // The name and the status line (or the 17-point icon), the separator and
    // the gaps between them, with a few points to spare.
    const float row_height =
        std::max(17.0f, ImGui::GetTextLineHeight() + kPageSmall) + ImGui::GetStyle().ItemSpacing.y * 2 + 6;
    // The clipper computes which rows are visible from `row_height` alone, so every row must
    // advance by exactly that much or the list would drift while scrolling.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.size()), row_height);
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const float top = ImGui::GetCursorPosY();
        // The Disconnect buttons all have the same label; the index keeps their IDs apart.
        ImGui::PushID(i);
        if (i > 0) ImGui::Separator();
        draw_phone_row(ctx, rows[static_cast<std::size_t>(i)], in.devices_busy, inner_right, out);
        ImGui::PopID();
        // Sets the next row's start from this row's top, whatever height its content took.
        ImGui::SetCursorPosY(top + row_height);
      }
    }
  }
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  const float bottom = ImGui::GetItemRectMax().y + 8;
  draw->ChannelsSetCurrent(0);
  draw->AddRect(at, ImVec2(at.x + width, bottom), v.noninteractive.bg_stroke.color.packed(), 6, 0, 1);
  draw->ChannelsMerge();
  ImGui::SetCursorScreenPos(ImVec2(at.x, bottom));
  // Moving the cursor alone does not extend the window's content; this empty item makes the
  // frame's bottom count, margin included.
  ImGui::Dummy(ImVec2(width, 0));
}

}  // namespace

// Gives YYYY-MM-DD in UTC: 86,399 is still 1970-01-01 and 86,400 is 1970-01-02. For -1 the
// quotient is 0 and the remainder negative, so the day is -1.
std::string format_utc_date(std::int64_t seconds) {
  // Floor division, so a second before the epoch is 1969-12-31.
  const std::int64_t days = seconds / 86'400 - ((seconds % 86'400) < 0 ? 1 : 0);
  std::int64_t year = 0;
  unsigned month = 0;
  unsigned day = 0;
  page_civil_date(days, year, month, day);
  // The bound also keeps the year to six digits, so the text fits the buffer with its sign.
  if (year > kPageLastYear || year < -kPageLastYear) return "\u2014";
  char out[32];
  std::snprintf(out, sizeof out, "%s%04lld-%02u-%02u", year < 0 ? "-" : "", static_cast<long long>(year < 0 ? -year : year),
                month, day);
  return out;
}

// Picks the text, colour and dot for the companion. Starting, Stopping and Stopped are answered at
// once, whatever the transport; the connection details matter only while running. `weak` is used
// for "Off" alone.
PhoneStatus phone_companion_status(const PhonePageInputs& in, settings::PhoneTransport transport,
                                   std::string_view public_url, ui::Color32 weak) {
  switch (in.run) {
    case PhoneRun::Starting:
      return {"Starting\u2026", kPageAmber, true};
    case PhoneRun::Stopping:
      return {"Stopping\u2026", kPageAmber, true};
    case PhoneRun::Stopped:
      return {"Off", weak, false};
    case PhoneRun::Running:
      break;
  }
  if (transport == settings::PhoneTransport::CloudRelay) {
    if (in.phone_connected) return {"Cloud relay online \u2014 phone connected", kPageGreen, true};
    // An unset link state, or any value other than 2, falls through to the hosting line.
    if (in.link_state && *in.link_state == 2) return {"Cloud relay ready \u2014 scan a phone QR", kPageGreen, true};
  } else if (text::trim(public_url).empty()) {
    return {"Companion on \u2014 still needs a Tailscale HTTPS URL", kPageAmber, true};
  }
  // Reached by a relay that is not ready and by Tailscale with a URL set. A missing or empty
  // address leaves the plain "On".
  if (in.server_address && !in.server_address->empty()) {
    return {"On \u00b7 hosting at " + *in.server_address, kPageGreen, true};
  }
  return {"On", kPageGreen, true};
}

// A connected phone counts only while Cloud Relay is the chosen transport; with Tailscale
// selected, no enrolled phone is shown as connected.
bool relay_phone_connected(const PhonePageInputs& in, settings::PhoneTransport transport) {
  return transport == settings::PhoneTransport::CloudRelay && in.phone_connected;
}

// Keeps the order of `devices` and skips every kind but "phone". The rows hold their own copies of
// the text, so they do not depend on the list afterwards.
std::vector<EnrolledPhoneRow> enrolled_phone_rows(const std::vector<EnrolledDevice>& devices,
                                                  const PhonePageInputs& in, settings::PhoneTransport transport) {
  std::vector<EnrolledPhoneRow> rows;
  const bool connected = relay_phone_connected(in, transport);
  // Enrolled ids carry a "phone:" prefix that the connected id lacks: a connected "ab12" matches
  // the device "phone:ab12". Without a connection or an id, no row is marked.
  const std::optional<std::string> current_id =
      connected && in.phone_device_id ? std::optional<std::string>("phone:" + *in.phone_device_id) : std::nullopt;
  for (const EnrolledDevice& device : devices) {
    if (device.kind != "phone") continue;
    EnrolledPhoneRow row;
    row.id = device.id;
    const std::string_view label = text::trim(device.label);
    row.name = label.empty() ? std::string("Unnamed phone") : std::string(label);
    row.current = current_id && device.id == *current_id;
    // Being connected takes precedence over the last active date, which is then not shown.
    if (row.current) {
      row.status = "Connected to this desktop now";
    } else if (device.last_seen_at) {
      row.status = "Last active " + format_utc_date(*device.last_seen_at);
    } else {
      row.status = "Not active yet";
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The flag says whether to show the text in green. When a phone is connected but its id is
// unknown, the text does not mention a mark, since no row would carry one.
std::pair<std::string, bool> enrolled_phones_summary(const PhonePageInputs& in, settings::PhoneTransport transport) {
  if (relay_phone_connected(in, transport)) {
    if (in.phone_device_id) return {"The connected phone is marked below.", true};
    return {"A phone is connected to this desktop now.", true};
  }
  return {"Enrolled phones reconnect when they open Vessarin Codec. None is connected to this desktop right now.",
          false};
}

std::string_view enrolled_phones_empty(bool devices_busy) {
  return devices_busy ? "Loading enrolled phones\u2026" : "No enrolled phones on this Cloud account yet.";
}

// Must be called inside an open ImGui window. The returned requests cover this frame only, and
// `in` stays fixed throughout, so their effects can appear once the caller passes updated inputs.
PhonePageRequests draw_phone_companion_page(ui::Context& ctx, const PhonePageInputs& in,
                                            settings::PhoneSettings& settings,
                                            ConnectPhoneState& connect, ConnectPhoneServices& services) {
  PhonePageRequests out;
  ImGui::PushID("phone-companion-page");
  page_heading("Phone companion", 15);
  page_wrapped("Put Vessarin Codec on your phone so you can watch runs, answer asks, and steer agents away from the "
               "keyboard.");
  // Signed in and not asked since: the account's phones are loaded once.
  if (in.signed_in && !in.devices_requested) out.load_devices = true;

  // Reads the settings before the widgets below can change them, so the status line reflects a new
  // transport from the next frame on.
  const PhoneStatus status =
      phone_companion_status(in, settings.phone_transport, settings.remote_public_url, ctx.visuals().weak_text_color());
  draw_toggle(ctx, status, settings, out);
  ImGui::Dummy(ImVec2(0, 4));

  draw_transport_cards(ctx, in, settings, out);
  ImGui::Dummy(ImVec2(0, 4));
  // The steps read the transport as chosen this frame.
  const bool tailscale = settings.phone_transport == settings::PhoneTransport::Tailscale;
  page_heading(tailscale ? "2. Connect with Tailscale" : "2. Connect with Managed Cloud Relay", 14);
  page_small_weak(ctx, "Follow these steps");
  PhonePageRequests steps;
  if (tailscale) {
    draw_tailscale_steps(ctx, in, settings, steps);
  } else {
    draw_cloud_steps(ctx, in, settings.phone_transport, steps);
  }
  // The steps write into a record of their own, and only these two answers are carried over; the
  // requests already gathered in `out` stay as they are.
  out.open_connect = steps.open_connect;
  // Asked for after the steps are drawn, and never while one is on its way.
  out.phone_link = steps.phone_link && !in.relay_ticket_busy;
  ImGui::Dummy(ImVec2(0, 4));

  draw_home_name_section(ctx, settings, connect, services, out);

  // Signed out, neither the phone list nor the cloud status message is shown.
  if (in.signed_in) {
    ImGui::Dummy(ImVec2(0, 4));
    draw_enrolled_phones(ctx, in, settings.phone_transport, out);
    // Runs after the list is drawn and cancels any revoke gathered there, repeating the check that
    // greys the buttons.
    if (in.devices_busy) out.revoke.reset();
    if (in.cloud_status) {
      ImGui::Dummy(ImVec2(0, 4));
      page_wrapped(in.cloud_status->text, in.cloud_status->error ? kPhonePageRed : kPageGreen);
    }
  }
  // Starting and stopping end without user input, so further frames are requested until the state
  // settles.
  out.repaint = in.run == PhoneRun::Starting || in.run == PhoneRun::Stopping;
  ImGui::PopID();
  return out;
}

}  // namespace vessarin::connect_phone
