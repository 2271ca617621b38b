// The phone server's start with the window: on (the default) App::create
// starts it (reported on a later frame) on loopback with the operator's home-screen name and public
// address, a phone it pairs reads the shown project's roster, and the App's
// end closes its port; off, no server runs. Beside
// it, the address line and the port override.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "agent/roster/roster.hpp"
#include "main/app.hpp"
#include "main/app_start_steps.hpp"
#include "phone/remote_devices.hpp"
#include "phone_companion/phone_feature.hpp"
#include "server/host_guard.hpp"
#include "server/phone_label.hpp"
#include "server/phone_server.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/shell_output.hpp"
#include "support/temp_dir.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"
#include "webpush/push_store.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

// curl's status code for a GET of a path no route serves, with the given
// Host header: 404 once the host guard lets it through, "000" when nothing
// answers.
std::string phone_start_status(const std::string& address, const std::string& host) {
  return vt::shell_output("curl -s -o /dev/null -w '%{http_code}' -H 'Host: " + host + "' " + address +
                          "/nowhere 2>/dev/null");
}

std::string phone_start_curl(const std::string& args) { return vt::shell_output("curl -s " + args + " 2>/dev/null"); }

TEST(PhoneStart, TheWindowStartsTheServerWithTheOperatorsNames) {
  REQUIRE_PEER("curl");
  ScopedTempHome home;
  vt::write_text(home.config() / "settings.json",
                 R"({"phone_home_name": " Home Box.lan ", "remote_public_url": "https://pc7.tail1.ts.net"})");
  ui::Context ctx;
  auto app = App::create(ctx, LaunchArgs{});
  ASSERT_TRUE(app);
  // The start report comes in on a later frame's logic step.
  EXPECT_TRUE(vt::wait_until([&] {
    app->feature<PhoneFeature>().logic(ctx);
    return app->feature<PhoneFeature>().state() == 2;
  }));
  EXPECT_EQ(app->feature<PhoneFeature>().state(), 2);
  ASSERT_NE(app->feature<PhoneFeature>().server(), nullptr);
  ASSERT_TRUE(app->feature<PhoneFeature>().server()->address);
  const std::string address = *app->feature<PhoneFeature>().server()->address;
  EXPECT_EQ(address.rfind("http://127.0.0.1:", 0), 0u) << address;
  EXPECT_EQ(app->feature<PhoneFeature>().server()->hub, app->feature<PhoneFeature>().hub());
  EXPECT_EQ(remote::mod::configured_phone_label(*app->feature<PhoneFeature>().label()), "Home Box");
  EXPECT_EQ(app->feature<PhoneFeature>().public_url()->get(), "https://pc7.tail1.ts.net");

  EXPECT_EQ(phone_start_status(address, "pc7.tail1.ts.net"), "404");
  EXPECT_EQ(phone_start_status(address, "evil.example"), "421");
  // The public address is read per request.
  app->feature<PhoneFeature>().public_url()->set("");
  EXPECT_EQ(phone_start_status(address, "pc7.tail1.ts.net"), "421");

  // The server redeems codes of the window's paired-phone store, which saves
  // into the configuration folder.
  ASSERT_NE(app->feature<PhoneFeature>().devices(), nullptr);
  const std::string code = app->feature<PhoneFeature>().devices()->issue_pairing_code();
  const std::string paired =
      phone_start_curl("-H 'Content-Type: application/json' -d '[\"" + code + "\"]' " + address + "/pair");
  ASSERT_EQ(paired.rfind("{\"token\":\"", 0), 0u) << paired;
  const std::string token = paired.substr(10, 64);
  EXPECT_EQ(app->feature<PhoneFeature>().devices()->list_paired_devices().size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(home.config() / "remote-devices.json"));

  // The paired phone reads the roster of the project the window shows, with
  // its token only.
  vt::TempDir project("phone-start-project");
  ASSERT_TRUE(agent::roster::seed_default_agents(project.path(), app->engine().roster()).ok());
  app->feature<PhoneFeature>().workspace()->set_current_workspace(project.path());
  const std::string roster = phone_start_curl("-H 'Authorization: Bearer " + token + "' " + address + "/roster");
  EXPECT_EQ(roster.rfind("{\"agents\":[{\"id\":\"", 0), 0u) << roster;
  EXPECT_NE(roster.find("\"sigil\":"), std::string::npos) << roster;
  EXPECT_EQ(phone_start_curl("-o /dev/null -w '%{http_code}' " + address + "/roster"), "401");

  // The server serves the window's web push key, which webpush.json names
  // without its private half.
  ASSERT_NE(app->feature<PhoneFeature>().push(), nullptr);
  ASSERT_NE(app->feature<PhoneFeature>().pending_ask(), nullptr);
  const std::string key = remote::webpush::vapid_public_key(*app->feature<PhoneFeature>().push());
  ASSERT_EQ(key.size(), 87u);
  EXPECT_EQ(phone_start_curl(address + "/push/vapid"), "{\"key\":\"" + key + "\"}");
  const std::string stored = vt::read_text(home.config() / "webpush.json");
  EXPECT_NE(stored.find("\"vapid_priv\": \"\""), std::string::npos) << stored;
  EXPECT_NE(stored.find(key), std::string::npos) << stored;

  const auto exited = app->feature<PhoneFeature>().server()->exited;
  app.reset();
  EXPECT_TRUE(vt::wait_until([&] { return exited->load(); }));
  EXPECT_EQ(phone_start_status(address, "127.0.0.1"), "000");
}

TEST(PhoneStart, OffStartsNoServerButKeepsTheLabel) {
  ScopedTempHome home;
  vt::write_text(home.config() / "settings.json", R"({"phone_companion_enabled": false, "phone_home_name": "Desk"})");
  ui::Context ctx;
  auto app = App::create(ctx, LaunchArgs{});
  ASSERT_TRUE(app);
  EXPECT_EQ(app->feature<PhoneFeature>().state(), 0);
  EXPECT_EQ(app->feature<PhoneFeature>().server(), nullptr);
  EXPECT_EQ(remote::mod::configured_phone_label(*app->feature<PhoneFeature>().label()), "Desk");
  // Pushes still reach subscribed phones: the store loads and is saved.
  ASSERT_NE(app->feature<PhoneFeature>().push(), nullptr);
  EXPECT_EQ(remote::webpush::vapid_public_key(*app->feature<PhoneFeature>().push()).size(), 87u);
  EXPECT_TRUE(std::filesystem::exists(home.config() / "webpush.json"));
}

TEST(PhoneStart, TheAddressLineAndThePortOverride) {
  EXPECT_EQ(phone_address_line("http://127.0.0.1:7730"),
            "[remote] phone-watch server: http://127.0.0.1:7730  (expose: tailscale serve --bg http://127.0.0.1:7730)");
  struct Row {
    std::optional<std::string_view> value;
    std::uint16_t preferred;
    int attempts;
    std::uint16_t first, last;
  };
  const Row rows[] = {
      {std::nullopt, 7730, 15, 7731, 7749}, {"0", 0, 1, 1, 0},       {" 8123 ", 8123, 1, 1, 0},
      {"x", 7730, 15, 7731, 7749},          {"70000", 7730, 15, 7731, 7749}, {"", 7730, 15, 7731, 7749},
      {"-1", 7730, 15, 7731, 7749},
  };
  for (const Row& row : rows) {
    const remote::mod::PhoneServerPorts p = phone_server_ports(row.value);
    SCOPED_TRACE(std::string(row.value.value_or("(unset)")));
    EXPECT_EQ(p.preferred, row.preferred);
    EXPECT_EQ(p.preferred_attempts, row.attempts);
    EXPECT_EQ(p.pause_ms, 150);
    EXPECT_EQ(p.fallback_first, row.first);
    EXPECT_EQ(p.fallback_last, row.last);
  }
}

}  // namespace
}  // namespace vessarin::app::testing
