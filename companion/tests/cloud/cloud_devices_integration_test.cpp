// The account's devices and relay sessions against the loopback stand-in of
// the account service (behind its TLS front), with a private secret store.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cloud/cloud_client.hpp"
#include "cloud/cloud_relay.hpp"
#include "cloud_stand_in.hpp"
#include "credentials/secret_store.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::cloud {
namespace {

namespace vt = ::vessarin::testing;
using namespace ::vessarin::cloud::cloud_test;

class CloudDevicesTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(secrets_.set(kCloudRefreshSecret, kToken)); }
  CloudClient client() {
    CloudClientOptions o;
    o.account_host = stand_in_.host();
    o.ca_file = stand_in_.front.ca_file();
    o.config_dir = root_.path() / "config";
    return CloudClient(secrets_, o);
  }
  void script(const char* method, const std::string& path, int status, std::string body) {
    vt::ScriptedResponse r = vt::json_response(status, std::move(body));
    r.method = method;
    r.path = path;
    stand_in_.server.add(std::move(r));
  }

  vt::TempDir root_{"vessarin-cloud-devices"};
  credentials::SecretStore secrets_{
      credentials::SecretStoreOptions{root_.path() / "config", nullptr, nullptr, NoticeSink::standard_error()}};
  CloudStandIn stand_in_;
};

TEST_F(CloudDevicesTest, TheListIsAnAuthenticatedGet) {
  script("GET", "/v1/account/devices", 200,
         R"({"devices":[{"id":"phone:1","kind":"phone","label":"Pixel","createdAt":1,"expiresAt":2,"lastSeenAt":0}]})");
  auto got = client().list_cloud_devices();
  ASSERT_TRUE(got) << got.error().message;
  ASSERT_EQ(got->size(), 1u);
  EXPECT_EQ((*got)[0].label, "Pixel");
  const auto requests = stand_in_.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + kToken);
}

TEST_F(CloudDevicesTest, AReplyWithoutDevicesFailsWithTheReadersText) {
  script("GET", "/v1/account/devices", 200, "{}");
  auto got = client().list_cloud_devices();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message.rfind("missing field `devices`", 0), 0u) << got.error().message;
}

TEST_F(CloudDevicesTest, RevokePostsTheEncodedIdAndChecksItFirst) {
  script("POST", "", 200, "{}");
  auto bad = client().revoke_cloud_device("laptop");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Choose a valid Cloud account device.");
  EXPECT_TRUE(stand_in_.server.requests().empty());
  auto got = client().revoke_cloud_device("phone:x/y");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, "phone:x/y");
  const auto requests = stand_in_.server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/account/devices/phone:x%2Fy");
}

TEST_F(CloudDevicesTest, RelaySessionsAreCheckedAndPhoneLinksNamed) {
  script("POST", "/v1/relay/session", 200,
         R"({"relay_origin":"https://relay.example","phone_url":"https://relay.example/p?relay_ticket=r","expires_in":60})");
  auto link = client().fetch_relay_session(kRelayPhoneLinkPath, true, "Office");
  ASSERT_TRUE(link) << link.error().message;
  EXPECT_EQ(link->phone_url, "https://relay.example/p?relay_ticket=r&host=Office");
  EXPECT_EQ(link->desktop_ticket, "");
  script("POST", "/v1/relay/desktop/ticket", 200, R"({"relay_origin":"no url","desktop_ticket":"t","expires_in":60})");
  auto bad = client().fetch_relay_session(kRelayDesktopTicketPath, false, "");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message, "Cloud relay returned an invalid origin.");
}

}  // namespace
}  // namespace vessarin::cloud
