// Runs the secret store against a real GNOME Keyring on a private session bus:
// the test starts itself again under dbus-run-session with a throw-away home,
// unlocks a fresh keyring there, and checks what secret-tool sees. Whether the
// keyring works at all is asked of secret-tool alone, never of the backend
// under test: once secret-tool can keep an entry, the backend must too.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "credentials/secret_store.hpp"
#include "credentials/test_helpers.hpp"
#include "platform/process.hpp"
#include "support/keyring_session.hpp"
#include "support/peers.hpp"
#include "util/encoding.hpp"

namespace vessarin::credentials {
namespace {

using testing::TempDir;

constexpr const char* kChildMarker = "VESSARIN_KEYRING_TEST_CHILD";

platform::ProcessResult run(std::vector<std::string> argv, std::optional<std::string> input = std::nullopt) {
  platform::ProcessSpec spec;
  spec.argv = std::move(argv);
  spec.stdin_payload = std::move(input);
  spec.timeout = std::chrono::seconds(30);
  auto r = platform::run_process(spec);
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  return r ? std::move(r).value() : platform::ProcessResult{};
}

std::optional<std::string> secret_tool_lookup(std::string_view service, std::string_view account) {
  auto r = run({"secret-tool", "lookup", "service", std::string(service), "account", std::string(account)});
  if (!r.success()) return std::nullopt;
  std::string out = r.stdout_text;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Whether secret-tool itself can store, find and clear a throw-away entry.
bool keyring_takes_entries() {
  const std::string service = "dev.Vessarin.probe";
  const std::string account = "probe:secret-tool";
  if (!run({"secret-tool", "store", "--label=probe", "service", service, "account", account}, std::string("p"))
           .success()) {
    return false;
  }
  const bool found = secret_tool_lookup(service, account) == std::optional<std::string>("p");
  const bool cleared = run({"secret-tool", "clear", "service", service, "account", account}).success();
  return found && cleared && !secret_tool_lookup(service, account);
}

void child_body() {
  TempDir dir;
  stdfs::path config = dir.path() / "config";
  if (!keyring_takes_entries()) {
    std::printf("%s\n", ::vessarin::testing::kKeyringUnavailable);
    PEER_UNAVAILABLE("secret-tool could not keep an entry in this keyring");
  }
  // secret-tool works here, so the backend has no excuse.
  std::shared_ptr<CredentialBackend> backend = make_libsecret_backend();
  ASSERT_TRUE(backend->write(kCredentialService, "probe:test", "p"));
  EXPECT_EQ(secret_tool_lookup(kCredentialService, "probe:test"), "p");
  EXPECT_TRUE(backend->remove(kCredentialService, "probe:test"));

  SecretStore store({config, backend, nullptr});
  const std::string api_key = "sk-peer-test-7f3a9c";
  ASSERT_TRUE(store.set("account:peer", api_key));
  EXPECT_EQ(secret_tool_lookup("dev.Vessarin", "account:peer"), api_key);
  EXPECT_EQ(store.get("account:peer"), api_key);
  EXPECT_FALSE(stdfs::exists(config / "account-secrets.enc"));

  // Replacing a key keeps one entry holding the new value.
  ASSERT_TRUE(store.set("account:peer", api_key + "-2"));
  EXPECT_EQ(secret_tool_lookup("dev.Vessarin", "account:peer"), api_key + "-2");

  // A durable secret is also in the file, under a key kept in the keyring.
  const std::string session = R"({"access_token":"at-peer","refresh_token":"rt-peer"})";
  ASSERT_TRUE(store.set_durable("oauth:grok-session", session));
  auto file = nlohmann::json::parse(testing::read_text(config / "account-secrets.enc"));
  EXPECT_TRUE(file.contains("oauth:grok-session"));
  auto key_text = secret_tool_lookup("dev.Vessarin", kFileKeyAccount);
  ASSERT_TRUE(key_text);
  EXPECT_EQ(encoding::base64_decode(*key_text).value_or("").size(), 32u);
  EXPECT_FALSE(stdfs::exists(config / "account-secrets.key"));

  // With the keyring entry gone the file copy still answers.
  ASSERT_TRUE(run({"secret-tool", "clear", "service", "dev.Vessarin", "account", "oauth:grok-session"}).success());
  SecretStore restarted({config, make_libsecret_backend(), nullptr});
  EXPECT_EQ(restarted.get("oauth:grok-session"), session);

  // An entry of the former product is found and copied forward.
  ASSERT_TRUE(run({"secret-tool", "store", "--label=former", "service", "dev.Halvicor.HalvicorKestro", "account",
                   "cloud:refresh"},
                  std::string("former-refresh"))
                  .success());
  EXPECT_EQ(store.get("cloud:refresh"), "former-refresh");
  EXPECT_EQ(secret_tool_lookup("dev.Vessarin", "cloud:refresh"), "former-refresh");

  store.delete_secret("account:peer");
  EXPECT_FALSE(secret_tool_lookup("dev.Vessarin", "account:peer"));
  EXPECT_FALSE(store.get("account:peer"));

  for (const auto& [path, content] : testing::all_files(dir.path())) {
    for (const std::string& secret : {api_key, std::string("at-peer"), std::string("rt-peer"), *key_text}) {
      EXPECT_EQ(content.find(secret), std::string::npos) << path;
    }
  }
}

TEST(KeyringPeer, SecretToolFindsWhatTheStoreKeeps) {
  if (std::getenv(kChildMarker) != nullptr) {
    child_body();
    return;
  }
  ::vessarin::testing::run_suite_in_private_keyring(kChildMarker, "KeyringPeer.*", std::chrono::seconds(120));
}

}  // namespace
}  // namespace vessarin::credentials
