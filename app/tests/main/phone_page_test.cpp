// The settings window's Phone page: its status line and enrolled-phone rows
// as tables, and the page drawn in headless frames over the real companion
// services (the home-screen label), clicked as the operator clicks it.
#include <gtest/gtest.h>

#include <imgui.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "connect_phone/phone_page.hpp"
#include "main/connect_phone_host.hpp"
#include "phone/remote_devices.hpp"
#include "server/phone_label.hpp"
#include "settings/settings.hpp"
#include "support/headless_ui.hpp"
#include "support/stepped_clock.hpp"
#include "util/notice_sink.hpp"

namespace vessarin::app::testing {
namespace {

namespace cp = connect_phone;
namespace mod = remote::mod;
namespace vt = ::vessarin::testing;
using settings::PhoneTransport;

// kWeak is handed to phone_companion_status as its last argument and comes back as the colour of
// "Off". Green and amber are not passed in, so the function has to produce exactly these values
// itself.
constexpr ui::Color32 kWeak = ui::Color32::rgb(120, 120, 120);
constexpr ui::Color32 kGreen = ui::Color32::rgb(57, 217, 138);
constexpr ui::Color32 kAmber = ui::Color32::rgb(255, 180, 84);

TEST(PhonePageRules, TheStatusFollowsTheRunStateAndTheTransport) {
  // One row of the status table. The first six members are the input; the defaults of `phone` and
  // `link` stand for no connected phone and no known link.
  struct Case {
    cp::PhoneRun run;
    PhoneTransport transport;
    std::string public_url;
    std::optional<std::string> address;
    bool phone = false;
    std::optional<std::uint8_t> link;
    // Compared as a whole: text, colour and the flag, which is false only in the Stopped row.
    cp::PhoneStatus want;
  };
  const std::string at = "http://127.0.0.1:4711";
  // The rows pin the precedence. The Stopping row has an address, a connected phone and link 2,
  // yet still reads "Stopping…", so the run state wins over the relay. A public URL of only
  // blanks, "  \t", counts as missing. A running companion without an address reads plain "On",
  // and on the relay link 1 falls back to the hosting line while link 2 gives the relay texts.
  const std::vector<Case> cases = {
      {cp::PhoneRun::Stopped, PhoneTransport::Tailscale, "", std::nullopt, false, std::nullopt, {"Off", kWeak, false}},
      {cp::PhoneRun::Starting, PhoneTransport::Tailscale, "", std::nullopt, false, std::nullopt,
       {"Starting\u2026", kAmber, true}},
      {cp::PhoneRun::Stopping, PhoneTransport::CloudRelay, "", at, true, 2, {"Stopping\u2026", kAmber, true}},
      {cp::PhoneRun::Running, PhoneTransport::Tailscale, "https://pc.ts.net", at, false, std::nullopt,
       {"On \u00b7 hosting at " + at, kGreen, true}},
      {cp::PhoneRun::Running, PhoneTransport::Tailscale, "https://pc.ts.net", std::nullopt, false, std::nullopt,
       {"On", kGreen, true}},
      {cp::PhoneRun::Running, PhoneTransport::Tailscale, "  \t", at, false, std::nullopt,
       {"Companion on \u2014 still needs a Tailscale HTTPS URL", kAmber, true}},
      {cp::PhoneRun::Running, PhoneTransport::CloudRelay, "", at, true, 2,
       {"Cloud relay online \u2014 phone connected", kGreen, true}},
      {cp::PhoneRun::Running, PhoneTransport::CloudRelay, "", at, false, 2,
       {"Cloud relay ready \u2014 scan a phone QR", kGreen, true}},
      {cp::PhoneRun::Running, PhoneTransport::CloudRelay, "", at, false, 1,
       {"On \u00b7 hosting at " + at, kGreen, true}},
      // The relay's phone does not count on the Tailscale path.
      {cp::PhoneRun::Running, PhoneTransport::Tailscale, "https://pc.ts.net", at, true, 2,
       {"On \u00b7 hosting at " + at, kGreen, true}},
  };
  for (const Case& c : cases) {
    // A fresh input for each row, so nothing set for one case can reach the next.
    cp::PhonePageInputs in;
    in.run = c.run;
    in.server_address = c.address;
    in.phone_connected = c.phone;
    in.link_state = c.link;
    EXPECT_EQ(cp::phone_companion_status(in, c.transport, c.public_url, kWeak), c.want) << c.want.text;
  }
}

TEST(PhonePageRules, EnrolledPhonesListOnlyPhonesAndMarkTheConnectedOne) {
  // The kind is matched exactly: "Phone" with a capital is left out even though its id begins with
  // "phone:". The other rows cover a name to trim, a blank name, a time of 0, a missing time and a
  // time too large for a calendar date.
  const std::vector<cp::EnrolledDevice> devices = {
      {"desktop:me", "desktop", "Studio", 100},
      {"phone:abc", "phone", "  Pixel  ", 0},
      {"phone:def", "phone", " \t ", std::nullopt},
      {"phone:far", "phone", "Far", std::numeric_limits<std::int64_t>::max()},
      {"phone:old", "Phone", "Not quite a phone", 5},
  };
  struct Case {
    std::string label;
    PhoneTransport transport;
    bool connected;
    std::optional<std::string> device_id;
    std::vector<cp::EnrolledPhoneRow> rows;
    std::string summary;
    bool green;
  };
  const std::string none =
      "Enrolled phones reconnect when they open Vessarin Codec. None is connected to this desktop right now.";
  // Time 0 is a real moment and prints as 1970-01-01, unlike a missing time, which reads "Not
  // active yet". The largest 64-bit value must end in a dash rather than an overflowed date.
  const cp::EnrolledPhoneRow pixel{"phone:abc", "Pixel", "Last active 1970-01-01", false};
  const cp::EnrolledPhoneRow unnamed{"phone:def", "Unnamed phone", "Not active yet", false};
  const cp::EnrolledPhoneRow far{"phone:far", "Far", "Last active \u2014", false};
  // The connected row differs from the plain one in two members only; id and name stay.
  cp::EnrolledPhoneRow pixel_now = pixel;
  pixel_now.current = true;
  pixel_now.status = "Connected to this desktop now";
  // The connected id comes without a prefix: "abc" marks the record "phone:abc". The summary
  // function is not given the device list, so the id "zzz" still yields "marked below" although no
  // row is marked. On Tailscale the same connected phone marks nothing and leaves the summary as
  // if nobody were there.
  const std::vector<Case> cases = {
      {"nobody connected", PhoneTransport::CloudRelay, false, std::nullopt, {pixel, unnamed, far}, none, false},
      {"known id", PhoneTransport::CloudRelay, true, "abc", {pixel_now, unnamed, far},
       "The connected phone is marked below.", true},
      {"unknown id", PhoneTransport::CloudRelay, true, std::nullopt, {pixel, unnamed, far},
       "A phone is connected to this desktop now.", true},
      {"id of no record", PhoneTransport::CloudRelay, true, "zzz", {pixel, unnamed, far},
       "The connected phone is marked below.", true},
      {"tailscale", PhoneTransport::Tailscale, true, "abc", {pixel, unnamed, far}, none, false},
  };
  for (const Case& c : cases) {
    cp::PhonePageInputs in;
    in.phone_connected = c.connected;
    in.phone_device_id = c.device_id;
    EXPECT_EQ(cp::enrolled_phone_rows(devices, in, c.transport), c.rows) << c.label;
    EXPECT_EQ(cp::enrolled_phones_summary(in, c.transport), std::make_pair(c.summary, c.green)) << c.label;
  }
  // The flag tells an unfinished load from a finished one that found nothing, so an empty list is
  // not reported too early.
  EXPECT_EQ(cp::enrolled_phones_empty(true), "Loading enrolled phones\u2026");
  EXPECT_EQ(cp::enrolled_phones_empty(false), "No enrolled phones on this Cloud account yet.");
}

// Draws the real page without a screen. A test sets `in_` and `settings_`, draws a frame or clicks
// a word, then reads what the page wrote to `settings_` and what it asked for in `asked_`. Nothing
// here carries out a request: a test that needs the companion to be starting or running must set
// `in_.run` itself.
class PhonePageTest : public ::testing::Test {
 protected:
  // The members are built in declaration order, which this list relies on: the devices need the
  // clock, and the services need both the label and the devices.
  PhonePageTest()
      : ui_(900, 1600, vessarin_fonts()),
        devices_(mod::load_remote_devices(std::nullopt, clock_, NoticeSink([](const std::string&) {}))),
        label_(std::make_shared<mod::ConfiguredPhoneLabel>()),
        services_(companion_connect_services(label_, devices_)) {
    // Points at the vector itself, so a test may refill or reassign `cloud_devices_` and the next
    // frame shows the new list.
    in_.devices = &cloud_devices_;
  }

  void draw(ui::Context& ctx) {
    // Position and size apply to the next Begin, so they must be set before it. Fixing both keeps
    // the layout the same in every test.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(640, 1600));
    ImGui::Begin("phone-page-probe", nullptr, ImGuiWindowFlags_NoDecoration);
    const cp::PhonePageRequests r = cp::draw_phone_companion_page(ctx, in_, settings_, connect_, *services_);
    // Requests are gathered with "or" because a click may take several frames and a request
    // appears only in the frame that noticed it. Without this, a later frame would wipe it out.
    asked_.save = asked_.save || r.save;
    asked_.start = asked_.start || r.start;
    asked_.stop = asked_.stop || r.stop;
    asked_.restart = asked_.restart || r.restart;
    asked_.load_devices = asked_.load_devices || r.load_devices;
    asked_.phone_link = asked_.phone_link || r.phone_link;
    asked_.open_connect = asked_.open_connect || r.open_connect;
    // The revoke request carries an id, so the newest one present is kept and a frame without one
    // does not clear it.
    if (r.revoke) asked_.revoke = r.revoke;
    // The last frame alone, for `repaint`: that answer describes one frame and is not gathered in
    // `asked_`.
    last_ = r;
    ImGui::End();
  }
  // The returned function captures the fixture, so it must not be kept beyond the test.
  std::function<void(ui::Context&)> drawer() {
    return [this](ui::Context& ctx) { draw(ctx); };
  }
  void frame() { ui_.frame(drawer()); }
  // Joins the drawn runs with single spaces so that a sentence split over several runs can still
  // be found. The runs "On " and " · hosting" become "On · hosting ", with one space left at the
  // end.
  std::string all_text() const {
    std::string all;
    for (const std::string& run : ui_.texts()) all += run + " ";
    std::string squeezed;
    for (const char c : all) {
      // The empty test comes first because back() on an empty string is undefined; it also drops
      // leading spaces.
      if (c == ' ' && (squeezed.empty() || squeezed.back() == ' ')) continue;
      squeezed += c;
    }
    return squeezed;
  }
  bool shows(std::string_view text) const { return all_text().find(text) != std::string::npos; }
  // True means that the word was found and clicked, not that a control answered: a disabled button
  // gives true as well, so the tests check `asked_` afterwards. With `last` set, the last place
  // where the word is drawn is taken instead of the first.
  bool click(std::string_view word, bool last = false) { return ui_.click_word(word, drawer(), last); }
  // Clears only the gathered requests; settings, inputs and the dialog state carry over into the
  // next step.
  void reset() { asked_ = {}; }

  HeadlessUi ui_;
  vt::SteppedClock clock_{0};
  std::shared_ptr<mod::RemoteDevices> devices_;
  std::shared_ptr<mod::ConfiguredPhoneLabel> label_;
  std::unique_ptr<cp::ConnectPhoneServices> services_;
  settings::Settings settings_;
  cp::ConnectPhoneState connect_;
  std::vector<cp::EnrolledDevice> cloud_devices_;
  cp::PhonePageInputs in_;
  cp::PhonePageRequests asked_;
  cp::PhonePageRequests last_;
};

TEST_F(PhonePageTest, StoppedShowsOffAndTheSwitchSavesThenStartsOrStops) {
  settings_.phone_companion_enabled = false;
  frame();
  EXPECT_TRUE(shows("Phone companion"));
  EXPECT_TRUE(shows("Off"));
  EXPECT_TRUE(shows("2. Connect with Tailscale"));
  // No server address is known here, so the command falls back to port 7730.
  EXPECT_TRUE(shows("In a terminal on this PC run: tailscale serve --bg http://127.0.0.1:7730"));
  EXPECT_TRUE(shows("Enable \u201cKeep this desktop available\u201d above."));
  EXPECT_FALSE(shows("Enrolled cloud phones")) << "signed out: no cloud section";
  EXPECT_FALSE(last_.repaint);
  ASSERT_TRUE(click("Keep"));
  EXPECT_TRUE(settings_.phone_companion_enabled);
  EXPECT_TRUE(asked_.save);
  EXPECT_TRUE(asked_.start);
  EXPECT_FALSE(asked_.stop);
  reset();
  // The switch is still on from the first click, so the next click turns it off. The run state is
  // moved by hand, as the page only asks for a start.
  in_.run = cp::PhoneRun::Starting;
  frame();
  EXPECT_TRUE(shows("Starting\u2026"));
  EXPECT_TRUE(last_.repaint) << "a starting companion is followed every frame";
  ASSERT_TRUE(click("Keep"));
  EXPECT_FALSE(settings_.phone_companion_enabled);
  EXPECT_TRUE(asked_.save);
  EXPECT_TRUE(asked_.stop);
  EXPECT_FALSE(asked_.start);
}

TEST_F(PhonePageTest, TheServeCommandNamesThePortTheServerBound) {
  in_.run = cp::PhoneRun::Running;
  in_.server_address = "http://127.0.0.1:40123";
  frame();
  EXPECT_TRUE(shows("Companion on \u2014 still needs a Tailscale HTTPS URL"));
  EXPECT_TRUE(shows("tailscale serve --bg http://127.0.0.1:40123"));
  EXPECT_TRUE(shows("Ready"));
  // The blanks around the address are trimmed before it is shown. Once an address exists it takes
  // the place of the serve command, and the status turns from amber text to the hosting line.
  settings_.remote_public_url = "  https://pc.tailnet.example  ";
  frame();
  EXPECT_TRUE(shows("https://pc.tailnet.example"));
  EXPECT_FALSE(shows("tailscale serve"));
  EXPECT_TRUE(shows("On \u00b7 hosting at http://127.0.0.1:40123"));
}

TEST_F(PhonePageTest, ATransportChangeSavesAndRestartsOnlyAStartedCompanion) {
  struct Case {
    cp::PhoneRun run;
    bool restart;
  };
  // Stopping belongs with Stopped: a companion on its way down must not be brought back by a
  // transport change.
  for (const Case c : {Case{cp::PhoneRun::Stopped, false}, Case{cp::PhoneRun::Stopping, false},
                       Case{cp::PhoneRun::Starting, true}, Case{cp::PhoneRun::Running, true}}) {
    // Each round ends on the relay, so the transport is put back first; otherwise the click would
    // pick the card already chosen and ask for nothing.
    settings_.phone_transport = PhoneTransport::Tailscale;
    in_.run = c.run;
    reset();
    frame();
    ASSERT_TRUE(click("Managed")) << all_text();
    EXPECT_EQ(settings_.phone_transport, PhoneTransport::CloudRelay);
    EXPECT_TRUE(asked_.save);
    EXPECT_EQ(asked_.restart, c.restart) << static_cast<int>(c.run);
    EXPECT_FALSE(asked_.start);
    // The click changes the setting while the page is being drawn, so another frame is drawn
    // before the heading is read.
    frame();
    EXPECT_TRUE(shows("2. Connect with Managed Cloud Relay"));
    // The chosen card again changes nothing.
    reset();
    ASSERT_TRUE(click("Managed"));
    EXPECT_FALSE(asked_.save);
    EXPECT_FALSE(asked_.restart);
  }
}

TEST_F(PhonePageTest, OpenConnectAPhoneAnswersOnlyWhileRunning) {
  frame();
  // The click itself succeeds on the disabled button; only the missing request shows that it did
  // nothing.
  ASSERT_TRUE(click("Open"));
  EXPECT_FALSE(asked_.open_connect) << "disabled while stopped";
  in_.run = cp::PhoneRun::Running;
  frame();
  ASSERT_TRUE(click("Open"));
  EXPECT_TRUE(asked_.open_connect);
}

TEST_F(PhonePageTest, CreateInstallQrAsksOnceAndWaitsForTheRequest) {
  settings_.phone_transport = PhoneTransport::CloudRelay;
  frame();
  ASSERT_TRUE(click("Create", true));
  EXPECT_FALSE(asked_.phone_link) << "disabled while stopped";
  in_.run = cp::PhoneRun::Running;
  frame();
  EXPECT_TRUE(shows("Create install QR"));
  ASSERT_TRUE(click("Create", true));
  EXPECT_TRUE(asked_.phone_link);
  reset();
  in_.relay_ticket_busy = true;
  frame();
  EXPECT_TRUE(shows("Preparing secure phone link\u2026"));
  ASSERT_TRUE(click("Create", true));
  EXPECT_FALSE(asked_.phone_link) << "a request on its way is not asked again";
  in_.relay_ticket_busy = false;
  in_.relay_session = true;
  frame();
  EXPECT_TRUE(shows("Create a new install QR"));
  EXPECT_TRUE(shows("QR is ready \u2014 a pairing window opens so you can scan it."));
  // `link_state` is not touched in this test, so the connected phone alone is enough for the
  // "online" text.
  in_.phone_connected = true;
  frame();
  EXPECT_TRUE(shows("Cloud relay online \u2014 phone connected"));
  EXPECT_TRUE(shows("Phone connected"));
}

TEST_F(PhonePageTest, TheHomeScreenNameReachesTheDialogTheLabelAndThePreview) {
  // Old values are planted in the dialog so the test can see the name replaced and the pairing
  // code thrown away.
  connect_.home_name = "old";
  connect_.tailscale_qr = cp::PairingQr{"https://x/?pair=1", {}, 1, 1};
  frame();
  // The name setting is untouched, so the field shows the computer's name, and that is the word to
  // click to give it the focus. The typed text ends up alone in the setting, so the shown name is
  // only a hint.
  ASSERT_TRUE(click(mod::local_host_name()));
  // Typed text is taken in by the next frame, so the results are read only after one has been
  // drawn.
  ui_.text("Den Phone");
  frame();
  EXPECT_EQ(settings_.phone_home_name, "Den Phone");
  EXPECT_EQ(connect_.home_name, "Den Phone");
  EXPECT_FALSE(connect_.tailscale_qr) << "the dialog's codes carry the old name";
  EXPECT_EQ(mod::configured_phone_label(*label_), "Den Phone");
  EXPECT_TRUE(asked_.save);
  frame();
  const auto [tailscale, relay] = mod::phone_label_titles("Den Phone");
  EXPECT_TRUE(shows("Preview: " + tailscale + " \u00b7 " + relay)) << all_text();
}

TEST_F(PhonePageTest, ANameOfOnlyDotsFallsBackToTheComputersName) {
  frame();
  ASSERT_TRUE(click(mod::local_host_name()));
  ui_.text("....");
  frame();
  // The setting keeps what was typed; only the label made from it is cleaned, and here nothing
  // remains.
  EXPECT_EQ(settings_.phone_home_name, "....");
  EXPECT_FALSE(mod::configured_phone_label(*label_)) << "a name that cleans to nothing clears the label";
  frame();
  const auto [tailscale, relay] = mod::phone_label_titles("");
  EXPECT_TRUE(shows("Preview: " + tailscale + " \u00b7 " + relay)) << all_text();

}

TEST_F(PhonePageTest, A4KbNameIsCutAndStillNamesTheIcon) {
  frame();
  ASSERT_TRUE(click(mod::local_host_name()));
  ui_.text(std::string(4096, 'x'));
  frame();
  // Two limits apply in turn: the setting is cut to kPhoneHomeNameMax, and the label made from it
  // to 32 characters. The dialog gets the setting's text, not the shorter label.
  EXPECT_LE(settings_.phone_home_name.size(), cp::kPhoneHomeNameMax);
  EXPECT_EQ(connect_.home_name, settings_.phone_home_name);
  ASSERT_TRUE(mod::configured_phone_label(*label_));
  EXPECT_EQ(*mod::configured_phone_label(*label_), std::string(32, 'x')) << "a label keeps 32 characters";
  EXPECT_TRUE(asked_.save);
}

TEST_F(PhonePageTest, SignedInTheListLoadsOnceAndDisconnectRevokesThatPhone) {
  in_.signed_in = true;
  settings_.phone_transport = PhoneTransport::CloudRelay;
  in_.run = cp::PhoneRun::Running;
  frame();
  EXPECT_TRUE(asked_.load_devices) << "signed in and not asked yet";
  EXPECT_TRUE(shows("No enrolled phones on this Cloud account yet."));
  // Whether the list was asked for is remembered by the caller, not by the page: until this flag
  // is set, a signed-in page asks for the list.
  in_.devices_requested = true;
  reset();
  frame();
  EXPECT_FALSE(asked_.load_devices);
  cloud_devices_ = {{"desktop:me", "desktop", "Studio", 1}, {"phone:abc", "phone", "Pixel", 0},
                    {"phone:def", "phone", "", std::nullopt}};
  in_.phone_connected = true;
  in_.phone_device_id = "abc";
  in_.cloud_status = cp::PhoneCloudStatus{"Cloud account device revoked.", false};
  frame();
  EXPECT_TRUE(shows("Enrolled cloud phones"));
  EXPECT_TRUE(shows("The connected phone is marked below."));
  EXPECT_TRUE(shows("CONNECTED"));
  EXPECT_TRUE(shows("Connected to this desktop now"));
  EXPECT_TRUE(shows("Unnamed phone"));
  EXPECT_TRUE(shows("Not active yet"));
  EXPECT_FALSE(shows("Studio"));
  EXPECT_TRUE(shows("Cloud account device revoked."));
  // The last button belongs to the last phone row, "phone:def". The request carries the record's
  // full id with its prefix.
  ASSERT_TRUE(click("Disconnect", true));
  EXPECT_EQ(asked_.revoke, "phone:def");
  reset();
  in_.devices_busy = true;
  frame();
  ASSERT_TRUE(click("Disconnect"));
  EXPECT_FALSE(asked_.revoke) << "disabled while a request is on its way";
}

TEST_F(PhonePageTest, TenThousandPhonesDrawOnlyTheRowsInView) {
  in_.signed_in = true;
  in_.devices_requested = true;
  for (int i = 0; i < 10'000; ++i) {
    cloud_devices_.push_back({"phone:" + std::to_string(i), "phone", "Phone " + std::to_string(i), i});
  }
  frame();
  frame();
  // The closing space matches because all_text ends a run with one, so the number has to end
  // there.
  EXPECT_TRUE(shows("Phone 0 "));
  EXPECT_FALSE(shows("Phone 9999"));
  std::size_t disconnects = 0;
  for (const std::string& run : ui_.texts()) disconnects += run.find("Disconnect") != std::string::npos ? 1 : 0;
  // Drawing all rows would give 10,000 buttons. The bound is loose on purpose, so that row height
  // and fonts can change without breaking the test.
  EXPECT_LT(disconnects, 200u);
}

}  // namespace
}  // namespace vessarin::app::testing
