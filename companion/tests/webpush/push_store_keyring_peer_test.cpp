// The web push key pair against a real GNOME Keyring on a private session
// bus: the private key is found by secret-tool, never in webpush.json, and a
// second start keeps the same pair.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "credentials/secret_store.hpp"
#include "credentials/test_helpers.hpp"
#include "support/keyring_session.hpp"
#include "support/peers.hpp"
#include "util/json.hpp"
#include "util/notice_sink.hpp"
#include "util/time.hpp"
#include "webpush/push_store.hpp"
#include "webpush/vapid_keys.hpp"

namespace vessarin::remote::webpush {
namespace {

namespace ct = ::vessarin::credentials::testing;
namespace vt = ::vessarin::testing;

constexpr const char* kPushKeyringMarker = "VESSARIN_PUSH_KEYRING_TEST_CHILD";

void push_keyring_child() {
  // Whether the keyring takes entries at all is asked of secret-tool alone.
  vt::run_keyring_tool({"secret-tool", "store", "--label=probe", "service", "dev.Vessarin.probe", "account", "p"},
                       std::string("p"));
  if (vt::keyring_lookup("dev.Vessarin.probe", "p") != std::optional<std::string>("p")) {
    std::printf("%s\n", vt::kKeyringUnavailable);
    PEER_UNAVAILABLE("secret-tool could not keep an entry in this keyring");
  }
  ct::TempDir dir;
  const std::filesystem::path config = dir.path() / "config";
  ct::NoticeCapture notices;
  std::string first_pub;
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    credentials::SecretStore secrets({config, credentials::make_libsecret_backend(), nullptr, notices.sink()});
    PushHandles h = load_push_store(config, secrets, system_clock(), notices.sink());
    const Store s = h.store->snapshot();
    ASSERT_EQ(s.vapid_pub.size(), 87u);
    EXPECT_EQ(vt::keyring_lookup("dev.Vessarin", "webpush:vapid"), s.vapid_priv);
    EXPECT_TRUE(vapid_pair_matches(s.vapid_priv, s.vapid_pub));
    const std::filesystem::path file = config / "webpush.json";
    EXPECT_EQ(vt::run_keyring_tool({"jq", "-r", ".vapid_priv", file.string()}).stdout_text, "\n");
    auto parsed = json::parse(ct::read_text(file));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(json::string_or(*parsed, "vapid_priv", "?"), "");
    EXPECT_EQ(ct::file_mode(file), 0600u);
    // The keyring kept it: the secret store needed no file of its own.
    EXPECT_FALSE(std::filesystem::exists(config / "account-secrets.enc"));
    if (start == 0) first_pub = s.vapid_pub;
    EXPECT_EQ(s.vapid_pub, first_pub);
  }
  EXPECT_TRUE(notices.texts().empty());
}

TEST(PushStoreKeyring, ThePrivateKeyLivesInTheKeyringAndSurvivesARestart) {
  REQUIRE_PEER("jq");
  if (std::getenv(kPushKeyringMarker) != nullptr) {
    push_keyring_child();
    return;
  }
  vt::run_suite_in_private_keyring(kPushKeyringMarker, "PushStoreKeyring.*", std::chrono::seconds(120));
}

}  // namespace
}  // namespace vessarin::remote::webpush
