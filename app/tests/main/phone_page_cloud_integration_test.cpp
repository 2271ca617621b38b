// The Phone page over the window's real cloud controller and client,
// speaking to the loopback stand-in of the account service, and a companion
// whose running server is a stand-in handle with the relay presence the test
// sets: the enrolled phones as the service lists them, the connected one
// marked, and "Create install QR" preparing a phone link that opens the
// connect-phone dialog on the managed relay.
#include <gtest/gtest.h>

#include <imgui.h>

#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cloud/cloud_stand_in.hpp"
#include "cloud_account/cloud_account.hpp"
#include "connect_phone/phone_page.hpp"
#include "credentials/secret_store.hpp"
#include "main/cloud_frames.hpp"
#include "main/connect_phone_host.hpp"
#include "phone/remote_devices.hpp"
#include "phone_companion/companion_run.hpp"
#include "server/phone_label.hpp"
#include "server/relay.hpp"
#include "settings/settings.hpp"
#include "support/headless_ui.hpp"
#include "support/script_server.hpp"
#include "support/stepped_clock.hpp"
#include "support/temp_dir.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::app::testing {
namespace {

namespace cp = connect_phone;
namespace mod = remote::mod;
namespace vt = ::vessarin::testing;
using namespace ::vessarin::cloud::cloud_test;

// The companion as the relay sessions see it: the run state with a stand-in
// server that "runs" from the start.
class PagedCompanion final : public CloudCompanion {
 public:
  PagedCompanion() {
    st.phone_transport = settings::PhoneTransport::CloudRelay;
    mod::PhoneServerHandle h;
    h.address = "http://127.0.0.1:7730";
    h.exited = std::make_shared<std::atomic<bool>>(false);
    h.stop.arm([exited = h.exited] { exited->store(true); });
    run_.adopt(std::move(h));
  }
  CompanionRun& run() override { return run_; }
  const settings::Settings& settings() const override { return st; }
  void enable_cloud_relay() override {}
  std::string phone_host_label() const override { return "Office"; }

  settings::Settings st;

 private:
  CompanionRun run_{CompanionRunHooks{[](const mod::RelayConfig&) { return mod::PhoneServerHandle{}; }, [] {}}};
};

class PhonePageCloud : public ::testing::Test {
 protected:
  PhonePageCloud()
      : ui_(900, 1600, vessarin_fonts()),
        devices_(mod::load_remote_devices(std::nullopt, clock_, NoticeSink([](const std::string&) {}))),
        services_(companion_connect_services(std::make_shared<mod::ConfiguredPhoneLabel>(), devices_)) {
    EXPECT_TRUE(secrets_.set(cloud::kCloudRefreshSecret, kToken));
  }
  ~PhonePageCloud() override {
    stand_in_.server.release();
    if (backend_) backend_->close();
  }
  void script(const char* method, const std::string& path, int status, std::string body, bool held = false) {
    vt::ScriptedResponse r = vt::json_response(status, std::move(body));
    r.method = method;
    r.path = path;
    if (held) r.delay_before_headers = vt::kHold;
    stand_in_.server.add(std::move(r));
  }
  CloudController& make() {
    cloud::CloudClientOptions o;
    o.account_host = stand_in_.host();
    o.ca_file = stand_in_.front.ca_file();
    o.config_dir = root_.path() / "config";
    o.notices = NoticeSink([](const std::string&) {});
    backend_ = std::make_shared<ClientCloudBackend>(secrets_, o);
    CloudControllerHooks hooks;
    hooks.backend = backend_;
    hooks.window = std::make_shared<cloud_frames::RecordingCloudWindow>();
    hooks.pool = &pool_;
    hooks.device_name = "desk";
    hooks.companion = &companion_;
    cloud_.emplace(std::move(hooks));
    return *cloud_;
  }
  // One frame of the window: the controller's poll, then the page drawn
  // from what the host reads and its requests sent as the host sends them.
  void frame() {
    cloud_->poll_cloud_jobs();
    ui_.frame(drawer());
  }
  std::function<void(ui::Context&)> drawer() {
    return [this](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(640, 1600));
      ImGui::Begin("phone-page-cloud", nullptr, ImGuiWindowFlags_NoDecoration);
      const cp::PhonePageInputs in = phone_page_inputs(companion_.run(), &*cloud_, page_devices_);
      const cp::PhonePageRequests asked =
          cp::draw_phone_companion_page(ctx, in, companion_.st, companion_.run().connect, *services_);
      send_phone_page_requests(asked, *cloud_);
      ImGui::End();
    };
  }
  std::string all_text() const {
    std::string all;
    for (const std::string& run : ui_.texts()) all += run + " ";
    std::string squeezed;
    for (const char c : all) {
      if (c == ' ' && (squeezed.empty() || squeezed.back() == ' ')) continue;
      squeezed += c;
    }
    return squeezed;
  }
  bool shows(std::string_view text) const { return all_text().find(text) != std::string::npos; }
  template <class Done>
  bool frames_until(Done done) {
    return vt::wait_until([&] {
      frame();
      return done();
    });
  }
  void set_presence(bool connected, std::optional<std::string> id) {
    const mod::PhoneServerHandle* h = companion_.run().handle();
    ASSERT_TRUE(h);
    h->relay.presence->store(connected, std::move(id));
  }

  vt::TempDir root_{"vessarin-phone-page"};
  credentials::SecretStore secrets_{credentials::SecretStoreOptions{root_.path() / "config", nullptr, nullptr,
                                                                     NoticeSink([](const std::string&) {})}};
  CloudStandIn stand_in_;
  BlockingPool pool_{2};
  HeadlessUi ui_;
  vt::SteppedClock clock_{0};
  std::shared_ptr<mod::RemoteDevices> devices_;
  std::unique_ptr<cp::ConnectPhoneServices> services_;
  PagedCompanion companion_;
  std::shared_ptr<ClientCloudBackend> backend_;
  std::optional<CloudController> cloud_;
  std::vector<cp::EnrolledDevice> page_devices_;
};

TEST_F(PhonePageCloud, TheServicesPhonesAreListedAndTheConnectedOneMarked) {
  script("GET", "/v1/account/devices", 200,
         R"({"devices":[{"id":"desktop:me","kind":"desktop","label":"Studio Desk","createdAt":1,"expiresAt":2,"current":true},)"
         R"({"id":"phone:abc","kind":"phone","label":"Pixel Seven","createdAt":1,"expiresAt":2,"lastSeenAt":0},)"
         R"({"id":"phone:def","kind":"phone","label":"   ","createdAt":1,"expiresAt":2},)"
         R"({"id":"phone:far","kind":"phone","label":"Far Phone","createdAt":1,"expiresAt":2,"lastSeenAt":)" +
             std::to_string(std::numeric_limits<std::int64_t>::max()) + "}]}");
  make();
  // Shown while signed in, the page loads the list once.
  ASSERT_TRUE(frames_until([&] { return cloud_->cloud_devices().size() == 4 && !cloud_->devices_busy(); }));
  frame();
  EXPECT_TRUE(shows("Enrolled cloud phones"));
  EXPECT_FALSE(shows("Studio Desk")) << "a desktop is no enrolled phone";
  EXPECT_TRUE(shows("Pixel Seven"));
  EXPECT_TRUE(shows("Last active 1970-01-01"));
  EXPECT_TRUE(shows("Unnamed phone"));
  EXPECT_TRUE(shows("Not active yet"));
  EXPECT_TRUE(shows("Far Phone"));
  EXPECT_TRUE(shows("Last active \u2014"));
  EXPECT_FALSE(shows("CONNECTED"));
  EXPECT_TRUE(shows("None is connected to this desktop right now."));
  EXPECT_EQ(stand_in_.server.requests().size(), 1u) << "the list is loaded once per sign-in";

  // A phone in the relay's room with a known id is marked.
  set_presence(true, "abc");
  frame();
  EXPECT_TRUE(shows("Cloud relay online \u2014 phone connected"));
  EXPECT_TRUE(shows("The connected phone is marked below."));
  EXPECT_TRUE(shows("CONNECTED"));
  EXPECT_TRUE(shows("Connected to this desktop now"));
  // Its id unknown, none is marked.
  set_presence(true, std::nullopt);
  frame();
  EXPECT_TRUE(shows("A phone is connected to this desktop now."));
  EXPECT_FALSE(shows("CONNECTED"));
  EXPECT_FALSE(shows("Connected to this desktop now"));
}

TEST_F(PhonePageCloud, CreateInstallQrPreparesALinkThatOpensTheManagedDialog) {
  script("GET", "/v1/account/devices", 200, R"({"devices":[]})");
  script("POST", "/v1/relay/session", 200,
         R"({"relay_origin":"https://relay.example","phone_url":"https://relay.example/p?relay_ticket=r","expires_in":60})",
         true);
  make();
  ASSERT_TRUE(frames_until([&] { return cloud_->devices_requested() && !cloud_->devices_busy(); }));
  frame();
  EXPECT_TRUE(shows("No enrolled phones on this Cloud account yet."));
  ASSERT_TRUE(ui_.click_word("Create", drawer(), true)) << all_text();
  EXPECT_TRUE(cloud_->relay_ticket_busy());
  frame();
  EXPECT_TRUE(shows("Preparing a secure phone link\u2026")) << all_text();
  EXPECT_TRUE(shows("Preparing secure phone link\u2026"));
  // A second click while it is on its way asks nothing more.
  ASSERT_TRUE(ui_.click_word("Create", drawer(), true));
  ASSERT_TRUE(stand_in_.server.wait_for_requests(2, vt::kWaitLimit));
  stand_in_.server.release();
  ASSERT_TRUE(frames_until([&] { return !cloud_->relay_ticket_busy(); }));
  std::size_t sessions = 0;
  for (const auto& r : stand_in_.server.requests()) sessions += r.path() == "/v1/relay/session" ? 1 : 0;
  EXPECT_EQ(sessions, 1u);
  // The dialog opens on the managed relay with the named link.
  EXPECT_TRUE(companion_.run().connect_open);
  ASSERT_TRUE(companion_.run().connect.managed_link);
  EXPECT_EQ(*companion_.run().connect.managed_link, "https://relay.example/p?relay_ticket=r&host=Office");
  frame();
  EXPECT_FALSE(shows("Preparing secure phone link\u2026"));
}

}  // namespace
}  // namespace vessarin::app::testing
