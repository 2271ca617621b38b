// The connect-phone dialog's body drawn in headless frames over the real
// companion objects (the paired-device store, the home-screen label, the
// notification holders with a loopback stand-in of the ntfy service): the
// pairing QR's link and its pairing, revoking, the managed relay's status
// card, the serve hint, "Send test", the home-screen name emptying the
// codes, the relay room link, the changed flag and the host's save.
#include <gtest/gtest.h>

#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/phone_notify/phone_notify.hpp"
#include "connect_phone/dialog.hpp"
#include "main/connect_phone_host.hpp"
#include "phone/remote_devices.hpp"
#include "server/phone_label.hpp"
#include "settings/settings.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/script_server.hpp"
#include "support/stepped_clock.hpp"
#include "support/temp_dir.hpp"
#include "util/notice_sink.hpp"

namespace vessarin::app::testing {
namespace {

namespace cp = connect_phone;
namespace mod = remote::mod;
namespace vt = ::vessarin::testing;

// Builds the request a phone sends to pair. The code and name go into the JSON body as they are,
// with no escaping, so pass texts without quotes or backslashes.
mod::HttpRequest phone_pair_post(const std::string& code, const std::string& name) {
  mod::HttpRequest r;
  r.method = "POST";
  r.target = "/pair";
  r.headers.emplace_back("Content-Type", "application/json");
  r.body = "{\"code\":\"" + code + "\",\"name\":\"" + name + "\"}";
  return r;
}

// Cuts the token out by plain text search, not JSON parsing: it expects no space after the colon
// and a token without escaped quotes. A body without the field, such as a refusal, gives an empty
// string, which the caller asserts against.
std::string phone_token_of(const mod::HttpResponse& r) {
  const std::size_t at = r.body.find("\"token\":\"");
  if (at == std::string::npos) return {};
  // Nine is the length of the searched text, quotes and colon included, so the cut starts at the
  // token's first character.
  const std::size_t start = at + 9;
  return r.body.substr(start, r.body.find('"', start) - start);
}

// Drives the dialog through state_ and inputs_, which tests fill directly or through clicks and
// typing, and reads the result back from the drawn texts, the state and the real store. Pairing
// done straight on devices_ shows up in the dialog because services_ was built over that same
// object.
class ConnectPhoneDialogTest : public ::testing::Test {
 protected:
  ConnectPhoneDialogTest()
      : ui_(900, 1400, vessarin_fonts()),
        devices_(mod::load_remote_devices(std::nullopt, clock_, NoticeSink([](const std::string&) {}))),
        label_(std::make_shared<mod::ConfiguredPhoneLabel>()),
        services_(companion_connect_services(label_, devices_)) {}

  void draw(ui::Context& ctx) {
    // Position and size are set again before each Begin, so the layout, and with it the wrapping
    // of long lines, is the same in all frames.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(470, 1400));
    ImGui::Begin("connect-phone-probe", nullptr, ImGuiWindowFlags_NoDecoration);
    const cp::ConnectPhoneOutcome out = cp::draw_connect_phone_dialog(ctx, state_, inputs_, *services_);
    // Both outcomes are kept with "or", because an outcome belongs to a single frame and a later
    // quiet frame would otherwise wipe it. Nothing sets them back, so within a test a true value
    // means "at some time so far".
    changed_ = changed_ || out.changed;
    close_ = close_ || out.close;
    ImGui::End();
  }
  std::function<void(ui::Context&)> drawer() {
    return [this](ui::Context& ctx) { draw(ctx); };
  }
  void frame() { ui_.frame(drawer()); }
  // Whether the frame drew `text`, wrapped lines read as one.
  bool shows(std::string_view text) const {
    // A space goes after each run and repeated or leading spaces are dropped, so "Scan on the" and
    // "phone." drawn as two lines match "Scan on the phone.". The searched text must therefore
    // have single spaces itself, and a match may span two neighbouring widgets.
    std::string all;
    for (const std::string& run : ui_.texts()) all += run + " ";
    std::string squeezed;
    for (const char c : all) {
      if (c == ' ' && (squeezed.empty() || squeezed.back() == ' ')) continue;
      squeezed += c;
    }
    return squeezed.find(text) != std::string::npos;
  }
  bool click(std::string_view word, bool last = false) { return ui_.click_word(word, drawer(), last); }
  // Types into the field whose hint (or text) starts with `word`.
  void type_into(std::string_view word, const std::string& text) {
    // A failed ASSERT leaves this helper but not the test that called it, which is why callers
    // wrap it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(click(word)) << word;
    ui_.text(text);
    frame();
  }
  // With no home name set, the links carry this machine's host name, so expected links are built
  // from it at run time. It is also the text by which a test finds the empty home-name field.
  std::string label() const { return mod::local_host_name(); }

  HeadlessUi ui_;
  // Members are initialised in the order declared here, whatever the constructor's list says. The
  // clock must stay above devices_, which is loaded with it, and both devices_ and label_ above
  // services_, which is built from them.
  vt::SteppedClock clock_{0};
  std::shared_ptr<mod::RemoteDevices> devices_;
  std::shared_ptr<mod::ConfiguredPhoneLabel> label_;
  std::unique_ptr<cp::ConnectPhoneServices> services_;
  cp::ConnectPhoneState state_;
  cp::ConnectPhoneInputs inputs_;
  bool changed_ = false;
  bool close_ = false;
};

TEST_F(ConnectPhoneDialogTest, GenerateShowsTheTailscaleLinkThatPairsOnceAndRevokeEndsIt) {
  state_.tailscale_address = "https://pc.tailnet.example";
  frame();
  EXPECT_TRUE(shows("Tailscale HTTPS URL"));
  EXPECT_TRUE(shows("None yet. Generate a QR and scan it to pair this phone."));
  EXPECT_FALSE(shows("If you have not served it yet"));
  ASSERT_TRUE(click("Generate"));
  ASSERT_TRUE(state_.pairing_code);
  const std::string first = *state_.pairing_code;
  // 32 hex digits and four hyphens, the same shape as the codes other tests here put into the
  // state by hand.
  EXPECT_EQ(first.size(), 36u);
  // The click leaves the code in the state; a further frame makes sure the QR has been built from
  // it before the link is read.
  frame();
  ASSERT_TRUE(state_.tailscale_qr);
  EXPECT_EQ(state_.tailscale_qr->link, "https://pc.tailnet.example/?pair=" + first + "&host=" + label());
  EXPECT_GT(state_.tailscale_qr->width, 0);
  EXPECT_TRUE(shows("Scan on the phone. The code is single-use and expires in 2 minutes."));
  EXPECT_FALSE(changed_) << "a code is not a setting";

  // A second click replaces the code; the first still pairs.
  ASSERT_TRUE(click("Generate"));
  ASSERT_TRUE(state_.pairing_code);
  EXPECT_NE(*state_.pairing_code, first);
  frame();
  // The test does not clear the first QR, so this also checks that a new code replaces a picture
  // already built for the old one.
  EXPECT_EQ(state_.tailscale_qr->link, "https://pc.tailnet.example/?pair=" + *state_.pairing_code + "&host=" + label());
  // The phone's side is played by calling the store directly, without a server. It knows the code
  // because the dialog's "Generate" went to this same store.
  const mod::HttpResponse paired = devices_->handle_pair(phone_pair_post(first, "Pixel"));
  ASSERT_EQ(paired.status, 200) << paired.body;
  const std::string token = phone_token_of(paired);
  ASSERT_FALSE(token.empty()) << paired.body;
  EXPECT_EQ(devices_->handle_pair(phone_pair_post(first, "Again")).status, 401) << "a code pairs once";
  frame();
  EXPECT_TRUE(shows("Pixel"));
  EXPECT_FALSE(shows("None yet."));
  EXPECT_TRUE(devices_->check_device_token(token));

  ASSERT_TRUE(click("Revoke"));
  // Checked before the next explicit frame: the click itself ends the token, and the redraw below
  // merely shows the emptied list.
  EXPECT_FALSE(devices_->check_device_token(token));
  frame();
  EXPECT_TRUE(shows("None yet. Generate a QR and scan it to pair this phone."));
}

TEST_F(ConnectPhoneDialogTest, TailscaleAddressesBuildTheirLinkAndHint) {
  struct Case {
    std::string address;
    std::optional<std::string> base;  // none: the amber line
    bool hint;
    bool url = true;  // a text that is no URL gets no `host`
  };
  const std::vector<Case> cases = {
      {"https://pc.tailnet.example", "https://pc.tailnet.example", false},
      {"  https://pc.tailnet.example///  ", "https://pc.tailnet.example", false},
      {"pc.tailnet.example/", "pc.tailnet.example", true, false},
      {"http://pc.tailnet.example", "http://pc.tailnet.example", true},
      {"", std::nullopt, true},
      {"   /// ", std::nullopt, true},
  };
  state_.pairing_code = "0f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a";
  for (const Case& c : cases) {
    state_.tailscale_address = c.address;
    // Dropping the previous row's QR makes the rows independent: the two empty addresses then show
    // that no QR is built, not that an old one was removed.
    state_.tailscale_qr.reset();
    frame();
    // The port is the default 7730 because inputs_ has neither an address nor the starting flag
    // here.
    EXPECT_EQ(shows("If you have not served it yet: tailscale serve --bg http://127.0.0.1:7730"), c.hint) << c.address;
    EXPECT_EQ(shows("Enter your Tailscale URL above to build the QR."), !c.base) << c.address;
    if (c.base) {
      ASSERT_TRUE(state_.tailscale_qr) << c.address;
      EXPECT_EQ(state_.tailscale_qr->link,
                *c.base + "/?pair=" + *state_.pairing_code + (c.url ? "&host=" + label() : std::string()));
    } else {
      EXPECT_FALSE(state_.tailscale_qr) << c.address;
    }
  }
  // Without a code nothing of the QR shows.
  state_.pairing_code.reset();
  // The address is empty as well, which with a code present would draw the "Enter your Tailscale
  // URL" line, as the last rows above show. Its absence below is thus due to the missing code.
  state_.tailscale_address.clear();
  frame();
  EXPECT_FALSE(shows("Enter your Tailscale URL above"));
  EXPECT_TRUE(shows("Only paired phones can connect: generate a QR and scan it once per phone."));
  EXPECT_FALSE(shows("Require pairing"));
}

TEST(ConnectPhoneRules, TheServeHintNamesThePortTheServerBound) {
  EXPECT_EQ(cp::tailscale_serve_command(std::nullopt), "tailscale serve --bg http://127.0.0.1:7730");
  EXPECT_EQ(cp::tailscale_serve_command(std::string("http://127.0.0.1:7731")),
            "tailscale serve --bg http://127.0.0.1:7731");
  EXPECT_EQ(cp::tailscale_serve_command(std::string("http://127.0.0.1:7749/")),
            "tailscale serve --bg http://127.0.0.1:7749");
  // A text from which no port can be read gives the same command as no address at all, so the bad
  // text never reaches the command line shown to the user.
  EXPECT_EQ(cp::tailscale_serve_command(std::string("garbage")), "tailscale serve --bg http://127.0.0.1:7730");
}

TEST(ConnectPhoneRules, TheServeHintSaysStartingUntilTheStartReportsAPort) {
  struct Row {
    bool starting;
    std::optional<std::string> address;
    std::string hint;
  };
  // The address decides first: once one is known it is shown even if the starting flag is still
  // set, as in the second row. The flag matters just while there is no address, where it chooses
  // between the waiting text and the default port.
  const Row rows[] = {
      {true, std::nullopt, "The phone server is starting\u2026"},
      {true, "http://127.0.0.1:7731", "tailscale serve --bg http://127.0.0.1:7731"},
      {false, std::nullopt, "tailscale serve --bg http://127.0.0.1:7730"},
      {false, "http://127.0.0.1:7742", "tailscale serve --bg http://127.0.0.1:7742"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(cp::tailscale_serve_hint(row.starting, row.address), row.hint) << row.address.value_or("(none)");
  }
}

TEST_F(ConnectPhoneDialogTest, TheServeHintShowsTheServerStartingThenItsPort) {
  inputs_.server_starting = true;
  frame();
  EXPECT_TRUE(shows("If you have not served it yet: The phone server is starting\u2026"));
  // The lead-in stays while the command is held back, so no port is shown that the server may turn
  // out not to have bound.
  EXPECT_FALSE(shows("tailscale serve --bg"));
  inputs_.server_starting = false;
  inputs_.server_address = "http://127.0.0.1:7733";
  frame();
  EXPECT_TRUE(shows("If you have not served it yet: tailscale serve --bg http://127.0.0.1:7733"));
  EXPECT_FALSE(shows("starting"));
}

TEST(ConnectPhoneRules, TheManagedStatusCardByLinkStateAndDropReason) {
  const std::string securing = "Scan the QR now. Vessarin is bringing the protected phone connection online.";
  const std::string reconnecting =
      "Keep Vessarin open. The short-lived phone link will work again as soon as the secure relay reconnects.";
  struct Case {
    bool connected;
    std::optional<std::uint8_t> state;
    std::optional<std::string> drop;
    cp::ManagedStatus status;
  };
  // A connected phone wins over everything, even state 3 with a drop reason. Otherwise 2 gives the
  // green card and 3 the red one, while no state, 0, 1 and values outside the known ones, such as
  // 4 and 200, fall back to the amber card. The drop reason is trimmed before use: "  \t " counts
  // as none, and " connect_timeout " appears as "Last drop: connect_timeout.".
  const std::vector<Case> cases = {
      {false, std::nullopt, std::nullopt, {"Securing the connection", securing, cp::kPhoneAmber}},
      {false, 0, std::nullopt, {"Securing the connection", securing, cp::kPhoneAmber}},
      {false, 1, std::string("  \t "), {"Securing the connection", securing, cp::kPhoneAmber}},
      {false,
       1,
       std::string(" connect_timeout "),
       {"Securing the connection",
        "Scan the QR now. Last drop: connect_timeout. Vessarin is bringing the protected phone connection online.",
        cp::kPhoneAmber}},
      {false,
       2,
       std::nullopt,
       {"Ready to connect", "Scan the QR with your phone camera. Vessarin will finish pairing automatically.",
        cp::kPhoneGreen}},
      {false, 3, std::string(" "), {"Relay reconnecting", reconnecting, cp::kPhoneRed}},
      {false,
       3,
       std::string("peer_closed"),
       {"Relay reconnecting",
        "Keep Vessarin open. Last drop: peer_closed. The phone link works again as soon as the secure relay "
        "reconnects.",
        cp::kPhoneRed}},
      {false, 4, std::nullopt, {"Securing the connection", securing, cp::kPhoneAmber}},
      {false, 200, std::nullopt, {"Securing the connection", securing, cp::kPhoneAmber}},
      {true,
       3,
       std::string("peer_closed"),
       {"Phone connected", "Your phone is live with Vessarin. You can close this dialog and use the companion.",
        cp::kPhoneGreen}},
  };
  for (const Case& c : cases) {
    // The state is turned into an int for the message because a uint8_t would print as a
    // character; 255 there marks a row without a state.
    EXPECT_EQ(cp::managed_status(c.connected, c.state, c.drop), c.status)
        << int(c.state.value_or(255)) << " " << c.drop.value_or("-");
  }
  EXPECT_EQ(cp::managed_connection_details(false, std::string(" hello_failed ")),
            "Vessarin waits for the phone to finish its secure relay connection before it reports success. Last "
            "desktop drop: hello_failed.");
}

TEST_F(ConnectPhoneDialogTest, TheManagedModeShowsOnlyItsCardItsQrAndDetails) {
  state_.tailscale_address = "https://pc.tailnet.example";
  // Having a managed link is what switches the dialog to this mode, and setting it to nullopt at
  // the end switches it back, as the two modal widths show.
  cp::set_managed_link(state_, std::string("https://relay.vessarin.example/p/abc?t=1"));
  inputs_.link_state = 2;
  frame();
  EXPECT_TRUE(shows("Ready to connect"));
  EXPECT_TRUE(shows("Open your phone camera and scan this code"));
  EXPECT_TRUE(shows("Connection details"));
  for (const char* gone : {"Tailscale HTTPS URL", "Generate 2-minute pairing QR", "Paired devices",
                           "Notifications with ntfy", "Cloud Relay"}) {
    EXPECT_FALSE(shows(gone)) << gone;
  }
  ASSERT_TRUE(state_.managed_qr);
  // The managed link already has a query, so the host is joined with "&" and the existing "t=1" is
  // kept.
  EXPECT_EQ(state_.managed_qr->link, "https://relay.vessarin.example/p/abc?t=1&host=" + label());
  EXPECT_EQ(connect_phone_modal_width(state_), 500);
  // The card follows the relay: a repaint within 400 ms is asked for.
  const auto deadline = ui_.ctx().repaint_deadline();
  ASSERT_TRUE(deadline);
  // Time that passes between the frame and this line only makes the difference smaller, so a slow
  // machine cannot fail this upper bound.
  EXPECT_LE(*deadline - ui::Context::Clock::now(), std::chrono::milliseconds(400));

  // The relay reports a phone: the next frame shows it connected with "Done".
  inputs_.phone_connected = true;
  frame();
  EXPECT_TRUE(shows("Phone connected"));
  EXPECT_TRUE(shows("Secure relay session is active"));
  EXPECT_FALSE(shows("Open your phone camera"));
  ASSERT_TRUE(click("Done"));
  EXPECT_TRUE(close_);

  cp::set_managed_link(state_, std::nullopt);
  EXPECT_EQ(connect_phone_modal_width(state_), 430);
}

TEST_F(ConnectPhoneDialogTest, AHomeNameEditEmptiesTheCodesAndTheNextOnesCarryIt) {
  state_.tailscale_address = "https://pc.tailnet.example";
  state_.relay_address = "https://relay.example.com";
  state_.relay_room = "room1";
  state_.relay_key = "k";
  // A code placed in the state is enough for the next frame to build the QR, so no click on
  // "Generate" is needed.
  state_.pairing_code = "0f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a";
  frame();
  ASSERT_TRUE(state_.tailscale_qr);
  ASSERT_TRUE(state_.relay_qr);
  // Planted by hand, as no managed link is set and the dialog would not build this one. For the
  // same reason it stays empty after the edit, whereas the other two codes are rebuilt from the
  // state at once.
  state_.managed_qr = cp::PairingQr{"old", ui::Texture(), 1, 1};
  ASSERT_NO_FATAL_FAILURE(type_into(label(), "Studio"));
  EXPECT_TRUE(changed_);
  EXPECT_EQ(state_.home_name, "Studio");
  EXPECT_FALSE(state_.managed_qr) << "every code carries the name";
  // label_ is the object handed to the services, so this shows that the typed name reached the
  // companion's label and not just the dialog's state.
  EXPECT_EQ(mod::configured_phone_label(*label_), std::optional<std::string>("Studio"));
  // Drawn again in the same frame, the two shown codes already carry it.
  ASSERT_TRUE(state_.tailscale_qr);
  EXPECT_EQ(state_.tailscale_qr->link, "https://pc.tailnet.example/?pair=" + *state_.pairing_code + "&host=Studio");
  ASSERT_TRUE(state_.relay_qr);
  EXPECT_EQ(state_.relay_qr->link, "https://relay.example.com/?room=room1&key=k&host=Studio");
  EXPECT_TRUE(shows("Android will show"));

}

TEST_F(ConnectPhoneDialogTest, AFourKilobyteHomeNameBecomesAShortLabelInTheLink) {
  state_.tailscale_address = "https://pc.tailnet.example";
  state_.pairing_code = "0f8e7d6c-5b4a-4392-8170-6f5e4d3c2b1a";
  state_.home_name = std::string(4096, 'n');
  frame();
  ASSERT_TRUE(state_.tailscale_qr);
  const std::string& link = state_.tailscale_qr->link;
  // Six is the length of "&host=". The host is the last part of the link, so the rest of the
  // string is the label, cut from 4096 characters to 32.
  EXPECT_EQ(link.substr(link.find("&host=") + 6), std::string(32, 'n'));
  // A QR code holds at most 2,953 bytes, so the uncut name could not have been drawn; a width
  // above zero shows that the shortened link was.
  EXPECT_GT(state_.tailscale_qr->width, 0);
}

TEST_F(ConnectPhoneDialogTest, TheRelayRoomLinkOnlyWithAddressAndRoom) {
  struct Case {
    std::string address, room, key;
    std::optional<std::string> link;
  };
  const std::string host = "&host=" + label();
  // The address loses its blanks and trailing slashes, and the room its outer blanks. Inside the
  // values a space turns into "+", and "&", "=" and "/" into %26, %3D and %2F, so the key "k&y=/"
  // cannot split the query into extra parameters. Without an address or a room there is no link,
  // even when a key is given.
  const std::vector<Case> cases = {
      {" https://relay.example.com// ", " desk room ", "k&y=/", "https://relay.example.com/?room=desk+room&key=k%26y%3D%2F" + host},
      {"https://relay.example.com", "", "k", std::nullopt},
      {"", "room", "k", std::nullopt},
  };
  for (const Case& c : cases) {
    state_.relay_address = c.address;
    state_.relay_room = c.room;
    state_.relay_key = c.key;
    // Cleared for each row, so that the rows without a link do not meet the QR of the first one.
    state_.relay_qr.reset();
    frame();
    EXPECT_EQ(shows("Scan to join the relay room. Keep this link private."), c.link.has_value()) << c.address;
    EXPECT_EQ(shows("Changing the relay URL takes effect after a restart."), c.link.has_value());
    if (c.link) {
      ASSERT_TRUE(state_.relay_qr);
      EXPECT_EQ(state_.relay_qr->link, *c.link);
    } else {
      EXPECT_FALSE(state_.relay_qr);
    }
  }
  // Before the label's form encoding the room and key go as the page encodes them.
  EXPECT_EQ(cp::relay_room_link("https://r.example", " a b ", "x/y", *services_),
            std::optional<std::string>("https://r.example/?room=a%20b&key=x%2Fy"));
}

TEST_F(ConnectPhoneDialogTest, ARelayAddressEditRaisesTheChangedFlagAndTheHostStoresTheFourTexts) {
  frame();
  ASSERT_NO_FATAL_FAILURE(type_into("https://relay.example.com", "https://relay.mine.example"));
  EXPECT_TRUE(changed_);
  EXPECT_EQ(state_.relay_address, "https://relay.mine.example");
  state_.tailscale_address = "https://pc.tailnet.example";
  state_.ntfy_topic = " ops ";
  state_.home_name = "Studio";

  settings::Settings st;
  st.remote_relay_url = "https://old.example";
  st.phone_transport = settings::PhoneTransport::CloudRelay;
  st.phone_companion_enabled = true;
  int saves = 0;
  // Stands in for writing the settings: it counts the calls and returns a default Status, which
  // means success.
  const auto ok = [&saves]() -> Status {
    ++saves;
    return {};
  };
  // A restart is asked for when three things meet: the relay address differs from the stored one,
  // the transport is the cloud relay, and the companion is running, which is the third argument.
  // The call also writes the new address into st, so the next call compares against that.
  ConnectPhoneSave saved = store_connect_phone_texts(state_, st, true, ok);
  EXPECT_EQ(saves, 1);
  EXPECT_FALSE(saved.error);
  EXPECT_TRUE(saved.restart) << "the managed relay's address changed while it runs";
  EXPECT_EQ(st.remote_public_url, "https://pc.tailnet.example");
  // The topic is stored as typed, blanks included; trimming happens when a notification is posted,
  // as the "Send test" case shows.
  EXPECT_EQ(st.remote_ntfy_topic, " ops ");
  EXPECT_EQ(st.remote_relay_url, "https://relay.mine.example");
  EXPECT_EQ(st.phone_home_name, "Studio");
  // The same address again, or the Tailscale transport, or a stopped
  // companion: no restart.
  EXPECT_FALSE(store_connect_phone_texts(state_, st, true, ok).restart);
  // A fresh address before each of the next two checks makes sure that the stopped companion, and
  // then the transport, is the reason for no restart, not an unchanged address.
  state_.relay_address = "https://other.example";
  EXPECT_FALSE(store_connect_phone_texts(state_, st, false, ok).restart);
  state_.relay_address = "https://third.example";
  st.phone_transport = settings::PhoneTransport::Tailscale;
  EXPECT_FALSE(store_connect_phone_texts(state_, st, true, ok).restart);
  // A failed write is reported.
  saved = store_connect_phone_texts(state_, st, true, [] { return Status(Error("disk full")); });
  EXPECT_EQ(saved.error, std::optional<std::string>("disk full"));
}

TEST_F(ConnectPhoneDialogTest, SendTestPostsToTheTrimmedTopicEachClickAndAClearedFieldEmptiesTheSlot) {
  // Declared before the holders that post to it, so it is destroyed after them.
  vt::ScriptServer ntfy;
  ntfy.add(vt::json_response(200, R"({"id":"m1"})"));
  ntfy.add(vt::json_response(200, R"({"id":"m2"})"));
  agent::phone_notify::PhoneNotifyHolders holders(agent::phone_notify::PhoneNotifyHolders::Setup{ntfy.base_url()});
  // inputs_ keeps a plain pointer to this local object, so it must live for as long as frames are
  // drawn with it.
  inputs_.notify = &holders;
  frame();
  EXPECT_TRUE(shows("Use a random, unguessable topic. Anyone who knows the topic name can receive its notifications "
                    "on 127.0.0.1."));
  ASSERT_NO_FATAL_FAILURE(type_into("e.g.", " ops "));
  EXPECT_TRUE(changed_);
  // The holder has the topic with its blanks, while the recorded target below is "/ops".
  EXPECT_EQ(holders.ntfy_topic(), std::optional<std::string>(" ops "));
  ASSERT_TRUE(click("Send"));
  ASSERT_TRUE(click("Send"));
  ASSERT_TRUE(ntfy.wait_for_requests(2, std::chrono::seconds(20)));
  for (const vt::RecordedRequest& r : ntfy.requests()) {
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/ops");
    EXPECT_EQ(r.header("title"), "Vessarin");
    EXPECT_EQ(r.body, "Test notification \u2014 push works.");
  }
  // Emptied in the field: the slot is empty at once, and a test posts nothing.
  state_.ntfy_topic = "x";
  // The field must be drawn with its new text before it can be found by it. One character is used
  // so that a single Backspace empties it.
  frame();
  ASSERT_TRUE(click("x"));
  ui_.key(ui::Key::Backspace);
  frame();
  frame();
  EXPECT_EQ(state_.ntfy_topic, "");
  // An emptied field gives no topic at all, not an empty string as a topic.
  EXPECT_EQ(holders.ntfy_topic(), std::nullopt);
  ASSERT_TRUE(click("Send"));
  ntfy.release();
  EXPECT_EQ(ntfy.request_count(), 2u);
}

}  // namespace
}  // namespace vessarin::app::testing

namespace vessarin::app::testing {
namespace {

TEST(PhoneProjectFolder, OnlyTheOperatorsOwnExistingProjectsOpen) {
  vt::TempDir dir("phone-project");
  const std::filesystem::path recent = dir.path() / "work" / "shop";
  const std::filesystem::path open = dir.path() / "open-now";
  const std::filesystem::path other = dir.path() / "other";
  std::filesystem::create_directories(recent);
  std::filesystem::create_directories(open);
  std::filesystem::create_directories(other);
  // One link leads to a folder that is not in the known list and the other to one that is, so the
  // rows below show that the target counts and not the link's own name.
  std::filesystem::create_directory_symlink(recent.parent_path(), dir.path() / "to-parent");
  std::filesystem::create_directory_symlink(recent, dir.path() / "to-shop");
  vt::write_text(dir.path() / "file", "x");
  // "gone" is known but never created, and "other" exists but is not known: neither condition
  // alone is enough to open a folder.
  const std::vector<std::filesystem::path> known = {recent, dir.path() / "gone", open};
  struct Case {
    std::string requested;
    std::optional<std::filesystem::path> opened;
  };
  // A trailing slash, a ".." detour and a link all come back as the known path itself, not as the
  // requested spelling. Files, relative texts and the parent of a known project are refused. The
  // row with a zero byte would be the known path if cut at that byte; it is built with an explicit
  // length because a plain literal would end there. The 10,240-character name is beyond what the
  // file system accepts and must give nullopt, not an exception.
  const std::vector<Case> cases = {
      {recent.string(), recent},
      {recent.string() + "/", recent},
      {(recent / ".." / "shop").string(), recent},
      {(dir.path() / "to-shop").string(), recent},
      {open.string(), open},
      {(dir.path() / "gone").string(), std::nullopt},
      {other.string(), std::nullopt},
      {(dir.path() / "to-parent").string(), std::nullopt},
      {recent.parent_path().string(), std::nullopt},
      {(dir.path() / "file").string(), std::nullopt},
      {"work/shop", std::nullopt},
      {"", std::nullopt},
      {recent.string() + std::string("\0", 1) + "x", std::nullopt},
      {"/" + std::string(10 * 1024, 'a'), std::nullopt},
  };
  for (const Case& c : cases) {
    // The request is cut to 80 characters in the message so that the very long row stays readable.
    EXPECT_EQ(phone_project_folder(c.requested, known), c.opened) << c.requested.substr(0, 80);
  }
  // Refusing creates nothing.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "gone"));
  // "other" does exist, so a folder for project data could have been created in it; the refusal
  // has to come before any such step.
  EXPECT_FALSE(std::filesystem::exists(other / ".vessarin"));
}

}  // namespace
}  // namespace vessarin::app::testing
