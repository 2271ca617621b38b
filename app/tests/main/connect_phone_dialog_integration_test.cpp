// The connect-phone dialog's body in headless frames over real servers: the
// serve hint of a phone server that had to leave the usual port for a
// fallback one, and "Send test" reaching a phone subscribed to web push on a
// loopback push service as well as the ntfy topic.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>

#include <imgui.h>

#include <memory>
#include <string>
#include <vector>

#include "agent/phone_notify/phone_notify.hpp"
#include "connect_phone/dialog.hpp"
#include "main/connect_phone_host.hpp"
#include "phone/remote_devices.hpp"
#include "remote/event_channel.hpp"
#include "server/hub.hpp"
#include "server/phone_label.hpp"
#include "server/phone_server.hpp"
#include "support/headless_ui.hpp"
#include "support/push_phone.hpp"
#include "support/script_server.hpp"
#include "support/stepped_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_front.hpp"
#include "support/wait.hpp"
#include "util/encoding.hpp"
#include "util/notice_sink.hpp"
#include "util/unique_fd.hpp"
#include "webpush/push_crypto.hpp"
#include "webpush/push_hooks.hpp"
#include "webpush/push_sender.hpp"
#include "webpush/push_store.hpp"
#include "webpush/vapid_keys.hpp"

namespace vessarin::app::testing {
namespace {

namespace cp = connect_phone;
namespace mod = remote::mod;
namespace vt = ::vessarin::testing;

// A listening socket of the test's own on 127.0.0.1:`port`; errno is left
// as the bind or listen left it when there is none.
UniqueFd dialog_listen(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (!fd.valid() || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd.get(), 4) != 0) {
    return UniqueFd();
  }
  return fd;
}

bool dialog_connects(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return fd.valid() && ::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
}

// The port of "http://127.0.0.1:{port}"; 0 for anything else.
std::uint16_t dialog_port_of(const std::string& address) {
  const std::string prefix = "http://127.0.0.1:";
  if (address.rfind(prefix, 0) != 0) return 0;
  const int port = std::atoi(address.c_str() + prefix.size());
  return port > 0 && port < 65536 ? static_cast<std::uint16_t>(port) : 0;
}

class ConnectPhoneDialogServers : public ::testing::Test {
 protected:
  ConnectPhoneDialogServers()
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
  // Whether the frame drew `text`, wrapped lines read as one.
  bool shows(std::string_view text) const {
    std::string squeezed;
    for (const std::string& run : ui_.texts()) {
      for (const char c : run + " ") {
        if (c == ' ' && (squeezed.empty() || squeezed.back() == ' ')) continue;
        squeezed += c;
      }
    }
    return squeezed.find(text) != std::string::npos;
  }
  bool click(std::string_view word) {
    return ui_.click_word(word, [this](ui::Context& ctx) { draw(ctx); });
  }
  // The real server over the dialog's own objects, on the usual ports.
  mod::PhoneServerHandle start_server() {
    mod::PhoneServerArgs args;
    args.events = std::make_shared<remote::EventChannel>();
    args.hub = std::make_shared<mod::PhoneHub>();
    args.workspace = std::make_shared<mod::CurrentWorkspaceSlot>();
    args.label = label_;
    args.public_url = std::make_shared<mod::PublicUrlSlot>();
    args.devices = devices_;
    mod::PhoneServerPorts ports;
    // The fifteen pauses at the busy port pass on the stepped clock.
    ports.clock = &clock_;
    return mod::start_phone_server(args, ports);
  }

  HeadlessUi ui_;
  vt::SteppedClock clock_{0};
  std::shared_ptr<mod::RemoteDevices> devices_;
  std::shared_ptr<mod::ConfiguredPhoneLabel> label_;
  std::unique_ptr<cp::ConnectPhoneServices> services_;
  cp::ConnectPhoneState state_;
  cp::ConnectPhoneInputs inputs_;
};

TEST_F(ConnectPhoneDialogServers, TheServeHintShowsTheFallbackPortWhileTheUsualOneIsHeld) {
  const std::string hint = "If you have not served it yet: tailscale serve --bg http://127.0.0.1:";
  // The usual port held by this test, or already by something else on this
  // computer: either way the server cannot have it.
  UniqueFd held = dialog_listen(cp::kDefaultPhonePort);
  const int bind_error = errno;
  ASSERT_TRUE(held.valid() || bind_error == EADDRINUSE) << bind_error;

  frame();
  EXPECT_TRUE(shows(hint + std::to_string(cp::kDefaultPhonePort))) << "no server runs";

  mod::PhoneServerHandle server = start_server();
  ASSERT_TRUE(server.address) << "no fallback port was free";
  const std::uint16_t port = dialog_port_of(*server.address);
  ASSERT_NE(port, 0) << *server.address;
  EXPECT_NE(port, cp::kDefaultPhonePort);
  EXPECT_TRUE(dialog_connects(port)) << "the server listens where it says";

  inputs_.server_address = server.address;
  frame();
  EXPECT_TRUE(shows(hint + std::to_string(port) + " ")) << *server.address;
  EXPECT_FALSE(shows(hint + std::to_string(cp::kDefaultPhonePort)));

  server.stop.fire();
  EXPECT_TRUE(vt::wait_until([&] { return server.has_exited(); }));
  inputs_.server_address.reset();
  frame();
  EXPECT_TRUE(shows(hint + std::to_string(cp::kDefaultPhonePort))) << "the server is gone";
}

// A phone subscribed to the desk's web push, on a loopback push service
// behind the TLS test front, and one that turned completion notices off.
TEST_F(ConnectPhoneDialogServers, SendTestReachesASubscribedPhoneAsACompletionNotice) {
  namespace wp = remote::webpush;
  namespace pn = agent::phone_notify;
  vt::TempDir dir("connect-phone-push");
  vt::ScriptServer push;
  push.add(vt::push_service_answer("/phone"));
  push.add(vt::push_service_answer("/quiet"));
  vt::TlsFront front(push.port(), {});
  const wp::VapidKeys vapid = wp::generate_vapid_keys().value();
  const wp::VapidKeys browser = wp::generate_vapid_keys().value();
  const std::string auth = encoding::random_bytes(16);
  wp::Store store;
  store.vapid_priv = encoding::base64url_encode(vapid.private_key);
  store.vapid_pub = encoding::base64url_encode(vapid.public_key);
  const std::string service = "https://127.0.0.1:" + std::to_string(front.port());
  const std::string p256dh = encoding::base64url_encode(browser.public_key);
  store.subs.push_back(wp::Subscription{service + "/phone", p256dh, encoding::base64url_encode(auth), {}});
  store.subs.push_back(wp::Subscription{service + "/quiet", p256dh, encoding::base64url_encode(auth),
                                        wp::NotificationPreferences{true, true, true, false}});
  wp::PushSenderEnvironment environment;
  environment.ca_file = front.ca_file();
  environment.blocked = wp::push_blocked_allowing_loopback;
  auto hooks = std::make_shared<wp::PhonePushHooks>(wp::PhonePushHooksSetup{
      std::make_shared<wp::PushStore>(std::move(store), dir.path() / "webpush.json"),
      std::make_shared<wp::PendingPhoneAsk>(), environment});

  vt::ScriptServer ntfy;
  ntfy.add(vt::json_response(200, R"({"id":"m1"})"));
  pn::PhoneNotifyHolders::Setup setup;
  setup.ntfy_base_url = ntfy.base_url();
  setup.push = std::make_shared<wp::PhonePushHooksNotify>(hooks);
  auto holders = std::make_unique<pn::PhoneNotifyHolders>(std::move(setup));
  inputs_.notify = holders.get();
  state_.ntfy_topic = "ops";
  frame();
  ASSERT_TRUE(click("Send"));
  ASSERT_TRUE(push.wait_for_requests(1, vt::kWaitLimit));
  ASSERT_TRUE(ntfy.wait_for_requests(1, vt::kWaitLimit));
  // The holders and the hooks go: every push and post has ended.
  inputs_.notify = nullptr;
  holders.reset();
  hooks.reset();

  ASSERT_EQ(push.request_count(), 1u) << "the phone without completion notices gets nothing";
  const vt::RecordedRequest r = push.requests().front();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.target, "/phone");
  EXPECT_EQ(r.header("TTL"), std::to_string(wp::kNotifyTtlSeconds));
  EXPECT_EQ(r.header("Content-Encoding"), "aes128gcm");
  EXPECT_EQ(r.header("Content-Type"), "application/octet-stream");
  EXPECT_EQ(r.header("Urgency"), "high");
  EXPECT_TRUE(r.header("Authorization").starts_with("vapid t="));
  EXPECT_TRUE(r.header("Authorization").ends_with(", k=" + encoding::base64url_encode(vapid.public_key)));
  // Encrypted: the header, the test's own notice, the tag and the delimiter.
  const std::string payload = wp::notify_payload("Vessarin", "Test notification \u2014 push works.");
  EXPECT_EQ(r.body.size(), wp::kPushHeaderBytes + payload.size() + wp::kPushOverheadBytes);
  EXPECT_EQ(r.body.find("push works"), std::string::npos);
  ASSERT_EQ(ntfy.request_count(), 1u);
  EXPECT_EQ(ntfy.requests().front().target, "/ops");
}

}  // namespace
}  // namespace vessarin::app::testing
