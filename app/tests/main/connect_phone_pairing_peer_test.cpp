// A phone pairs by scanning the connect-phone dialog's QR, end to end: the
// dialog over the real paired-device store and a real phone server, the
// Tailscale name mapped (in the browser) to a local TLS forwarder before the
// server as Tailscale Serve would put it, the QR's picture read back by
// zbarimg, Debian's Chromium opening the link it holds (the phone's page
// pairs and goes live), the phone in the dialog's list, and "Revoke" ending
// the phone's next connection with 401.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <imgui.h>

#include <filesystem>
#include <memory>
#include <string>

#include "connect_phone/dialog.hpp"
#include "connect_phone/pairing_qr.hpp"
#include "main/connect_phone_host.hpp"
#include "phone/remote_devices.hpp"
#include "platform/process.hpp"
#include "remote/event_channel.hpp"
#include "server/hub.hpp"
#include "server/phone_label.hpp"
#include "server/phone_server.hpp"
#include "support/headless_ui.hpp"
#include "support/peers.hpp"
#include "support/shell_output.hpp"
#include "support/stepped_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "support/tls_front.hpp"
#include "support/wait.hpp"
#include "ui/image.hpp"
#include "util/notice_sink.hpp"

namespace vessarin::app::testing {
namespace {

namespace cp = connect_phone;
namespace mod = remote::mod;
namespace vt = ::vessarin::testing;

// Runs one pairing through the real dialog, server and browser in a single process, apart from the
// external tools it launches. The fixture draws the dialog headless and hands the server the same
// label and device store the dialog's services use, so a code made on one side is honoured on the
// other and a revoke crosses back. Order matters: the server's port feeds the TLS front, and the
// front must exist before the browser helper runs.
constexpr const char* kPairingHost = "pc.tailnet.example";

class ConnectPhonePairing : public ::testing::Test {
 protected:
  // Members initialise in declaration order, not in the order listed here: clock_ has to stand
  // before devices_, and both devices_ and label_ before services_, which is built from them.
  ConnectPhonePairing()
      : ui_(900, 1400, vessarin_fonts()),
        devices_(mod::load_remote_devices(std::nullopt, clock_, NoticeSink([](const std::string&) {}))),
        label_(std::make_shared<mod::ConfiguredPhoneLabel>()),
        services_(companion_connect_services(label_, devices_)) {}

  void draw(ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(470, 1400));
    ImGui::Begin("connect-phone-probe", nullptr, ImGuiWindowFlags_NoDecoration);
    (void)cp::draw_connect_phone_dialog(ctx, state_, inputs_, *services_);
    ImGui::End();
  }
  void frame() {
    ui_.frame([this](ui::Context& ctx) { draw(ctx); });
  }
  bool click(std::string_view word) {
    return ui_.click_word(word, [this](ui::Context& ctx) { draw(ctx); });
  }
  bool shows(std::string_view text) const { return has_text(ui_.texts(), text); }

  // One run of the phone's browser; its JSON line, or null.
  nlohmann::json browse(const std::string& mode, const std::string& url) {
    platform::ProcessSpec spec;
    // The script reads its arguments by position. The profile directory is the same on each run,
    // so the token stored by the "pair" run is still there for the "again" run.
    spec.argv = {"node", (vt::source_dir() / "app/tests/support/phone_pairing_browser.mjs").string(),
                 vt::npm_dir().string(), (dir_.path() / "phone-profile").string(), kPairingHost,
                 std::to_string(front_->port()), mode, url};
    spec.timeout = std::chrono::seconds(180);
    spec.end_tree_at_exit = true;
    auto run = platform::run_process(spec);
    // Two failures meet here: the process could not be run (error message), or it ran and ended
    // unsuccessfully (start of its stderr).
    if (!run.ok() || !run->success()) {
      ADD_FAILURE() << (run.ok() ? run->stderr_text.substr(0, 2000) : run.error().message);
      return nullptr;
    }
    // With exceptions off, malformed output parses to a discarded value, so the is_object() test
    // catches broken JSON as well as a bare number or string.
    const nlohmann::json out = nlohmann::json::parse(run->stdout_text, nullptr, false);
    if (!out.is_object()) ADD_FAILURE() << run->stdout_text.substr(0, 500);
    return out.is_object() ? out : nullptr;
  }

  vt::TempDir dir_{"connect-phone-pairing"};
  HeadlessUi ui_;
  vt::SteppedClock clock_{0};
  std::shared_ptr<mod::RemoteDevices> devices_;
  std::shared_ptr<mod::ConfiguredPhoneLabel> label_;
  std::unique_ptr<cp::ConnectPhoneServices> services_;
  cp::ConnectPhoneState state_;
  cp::ConnectPhoneInputs inputs_;
  std::unique_ptr<vt::TlsFront> front_;
};

TEST_F(ConnectPhonePairing, TheScannedLinkPairsGoesLiveAndRevokeEndsTheNextConnection) {
  REQUIRE_PEER("zbarimg");
  REQUIRE_PEER("node");
  if (!std::filesystem::exists("/usr/bin/chromium")) PEER_UNAVAILABLE("/usr/bin/chromium is missing; run scripts/deps");
  if (!std::filesystem::exists(vt::npm_dir() / "playwright-core")) {
    PEER_UNAVAILABLE("playwright-core is missing; run scripts/deps");
  }

  // The server on any free loopback port, answering to the Tailscale name.
  mod::PhoneServerArgs args;
  args.events = std::make_shared<remote::EventChannel>();
  args.hub = std::make_shared<mod::PhoneHub>();
  args.workspace = std::make_shared<mod::CurrentWorkspaceSlot>();
  // The very object the dialog's services hold, like devices_ below; a separate copy would leave
  // dialog and server with different state.
  args.label = label_;
  args.public_url = std::make_shared<mod::PublicUrlSlot>();
  args.public_url->set(std::string("https://") + kPairingHost);
  args.devices = devices_;
  mod::PhoneServerPorts ports;
  // Port 0 lets the system choose a free port. The fallback range runs from 1 to 0, so it is empty
  // and no fixed port is tried.
  ports.preferred = 0;
  ports.preferred_attempts = 1;
  ports.fallback_first = 1;
  ports.fallback_last = 0;
  mod::PhoneServerHandle server = mod::start_phone_server(args, ports);
  ASSERT_TRUE(server.address);
  const std::string prefix = "http://127.0.0.1:";
  ASSERT_EQ(server.address->rfind(prefix, 0), 0u) << *server.address;
  const auto port = static_cast<std::uint16_t>(std::stoi(server.address->substr(prefix.size())));
  front_ = std::make_unique<vt::TlsFront>(port, std::vector<std::string>{kPairingHost});
  inputs_.server_address = server.address;

  // Set before "Generate" is clicked, since the link in the QR is expected to carry this address.
  state_.tailscale_address = std::string("https://") + kPairingHost;
  frame();
  ASSERT_TRUE(click("Generate"));
  frame();
  ASSERT_TRUE(state_.pairing_code);
  ASSERT_TRUE(state_.tailscale_qr);

  // What a camera reads off the code's picture.
  const std::optional<cp::QrModules> modules = cp::encode_qr(state_.tailscale_qr->link);
  ASSERT_TRUE(modules);
  const ui::RgbaImage picture = cp::qr_picture(*modules);
  // The picture is encoded afresh from the dialog's link, so its width is compared with that of
  // the dialog's own QR.
  EXPECT_EQ(picture.width, state_.tailscale_qr->width) << "the dialog's picture";
  const std::filesystem::path png = dir_.path() / "qr.png";
  ASSERT_TRUE(ui::write_image_file(png, picture).ok());
  std::string link = vt::shell_output("zbarimg --raw -q '" + png.string() + "' 2>/dev/null");
  ASSERT_TRUE(!link.empty() && link.back() == '\n') << link;
  // zbarimg ends the decoded text with a newline, which is not part of the link.
  link.pop_back();
  EXPECT_EQ(link, std::string("https://") + kPairingHost + "/?pair=" + *state_.pairing_code +
                      "&host=" + mod::local_host_name());

  const nlohmann::json paired = browse("pair", link);
  ASSERT_TRUE(paired.is_object());
  // The fallback passed to each value() call fails its check, so a key absent from the browser's
  // report cannot pass: a missing status reads 0, not 101.
  EXPECT_TRUE(paired.value("live", false)) << paired.dump();
  const std::string token = paired.value("token", "");
  EXPECT_EQ(token.size(), 64u) << paired.dump();
  EXPECT_EQ(paired.value("path", ""), "/") << "the page drops the code from its address";
  // 101 is HTTP's Switching Protocols, the answer to an accepted WebSocket upgrade.
  EXPECT_EQ(paired.value("status", 0), 101) << "the stored token links";
  EXPECT_TRUE(devices_->check_device_token(token));

  const std::string platform = paired.value("platform", "");
  ASSERT_FALSE(platform.empty());
  frame();
  EXPECT_TRUE(shows(platform));
  EXPECT_FALSE(shows("None yet."));
  // Must be fatal: front() on an empty list is undefined.
  ASSERT_EQ(services_->paired_devices().size(), 1u);
  EXPECT_EQ(services_->paired_devices().front().name, platform);

  ASSERT_TRUE(click("Revoke"));
  frame();
  EXPECT_TRUE(shows("None yet. Generate a QR and scan it to pair this phone."));
  // No pairing code in this address, so the page has only its stored token to offer.
  const nlohmann::json again = browse("again", std::string("https://") + kPairingHost + "/");
  ASSERT_TRUE(again.is_object());
  // Without this check, a 401 could also come from a phone that had lost its token, which would
  // say nothing about the revoke.
  EXPECT_EQ(again.value("token", ""), token) << "the phone still holds its token";
  EXPECT_EQ(again.value("status", 0), 401) << again.dump();

  // The forwarder goes first, then the server behind it; firing stop only asks, so the test waits
  // for the exit.
  front_.reset();
  server.stop.fire();
  EXPECT_TRUE(vt::wait_until([&] { return server.has_exited(); }));
}

}  // namespace
}  // namespace vessarin::app::testing
