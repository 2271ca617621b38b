// The cloud sign-in against a real GNOME Keyring on a private session bus
// (the test starts itself again inside it, support/keyring_session.hpp): a
// finished poll leaves the refresh token in the keyring under
// "cloud:refresh" and in no file, and the sign-out takes it out again.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "cloud/cloud_client.hpp"
#include "cloud_stand_in.hpp"
#include "credentials/secret_store.hpp"
#include "support/keyring_session.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::cloud {
namespace {

namespace stdfs = std::filesystem;
namespace vt = ::vessarin::testing;
using namespace ::vessarin::cloud::cloud_test;

constexpr const char* kCloudKeyringChild = "VESSARIN_CLOUD_KEYRING_CHILD";

void cloud_keyring_child() {
  const std::vector<std::string> probe = {"secret-tool", "store",   "--label=probe", "service",
                                          "dev.Vessarin.probe", "account", "probe"};
  if (!vt::run_keyring_tool(probe, std::string("p")).success()) {
    std::printf("%s\n", vt::kKeyringUnavailable);
    PEER_UNAVAILABLE("secret-tool could not keep an entry in this keyring");
  }
  vt::TempDir dir("vessarin-cloud-keyring");
  const stdfs::path config = dir.path() / "config";
  credentials::SecretStoreOptions store_options = credentials::user_secret_store_options(NoticeSink::standard_error());
  store_options.config_dir = config;
  credentials::SecretStore secrets(std::move(store_options));

  CloudStandIn stand_in;
  stand_in.add("/v1/auth/device/poll", 200,
               std::string(R"({"status":"complete","refresh_token":")") + kToken + R"(","account":)" + kAccountJson +
                   "}");
  stand_in.add_authenticated("/v1/session/revoke", 200, "{}");
  CloudClientOptions options;
  options.account_host = stand_in.host();
  options.ca_file = stand_in.front.ca_file();
  options.config_dir = config;
  CloudClient client(secrets, options);

  const SessionOutcome outcome = client.poll_device_sign_in("dc-1");
  ASSERT_EQ(outcome.kind, SessionOutcome::Kind::SignedIn) << outcome.error;
  EXPECT_EQ(vt::keyring_lookup("dev.Vessarin", "cloud:refresh"), kToken);
  EXPECT_TRUE(stdfs::exists(config / "cloud-account.json"));
  EXPECT_FALSE(stdfs::exists(config / "account-secrets.enc"));  // the keyring took it
  EXPECT_TRUE(files_holding(dir.path(), kToken).empty());
  const char* home = std::getenv("HOME");
  ASSERT_NE(home, nullptr);
  EXPECT_TRUE(files_holding(home, kToken).empty());  // nor in the keyring's own files as text

  ASSERT_TRUE(client.sign_out_cloud());
  EXPECT_EQ(stand_in.server.request_count(), 2u);
  EXPECT_FALSE(vt::keyring_lookup("dev.Vessarin", "cloud:refresh"));
  EXPECT_FALSE(stdfs::exists(config / "cloud-account.json"));
}

TEST(CloudKeyring, TheRefreshTokenLivesInTheKeyringOnly) {
  if (std::getenv(kCloudKeyringChild) != nullptr) return cloud_keyring_child();
  vt::run_suite_in_private_keyring(kCloudKeyringChild, "CloudKeyring.*", std::chrono::seconds(120));
}

}  // namespace
}  // namespace vessarin::cloud
