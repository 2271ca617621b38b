// The relay key against a real GNOME Keyring on a private session bus: a
// settings file written by an older version holds the key; the load uses it,
// the save moves it into the keyring (secret-tool finds it) and out of the
// file, and the next load gets it back from the keyring alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

#include "credentials/credential_backend.hpp"
#include "credentials/secret_store.hpp"
#include "platform/process.hpp"
#include "settings/settings.hpp"
#include "support/files.hpp"
#include "support/keyring_session.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::settings {
namespace {

using vessarin::testing::read_text;
using vessarin::testing::TempDir;
using vessarin::testing::write_text;

// The test body runs in two roles. A process without this variable hands the marker and the test
// filter to the private keyring runner; a process that finds it set runs child_body() and never
// starts a second session.
constexpr const char* kChildMarker = "VESSARIN_RELAY_KEY_TEST_CHILD";

// A command that cannot be run fails the test here but does not stop it: the caller gets a default
// ProcessResult and goes on, so callers still have to look at success().
platform::ProcessResult run(std::vector<std::string> argv, std::optional<std::string> input = std::nullopt) {
  platform::ProcessSpec spec;
  spec.argv = std::move(argv);
  spec.stdin_payload = std::move(input);
  spec.timeout = std::chrono::seconds(30);
  auto r = platform::run_process(spec);
  EXPECT_TRUE(r) << (r ? "" : r.error().message);
  return r ? std::move(r).value() : platform::ProcessResult{};
}

std::optional<std::string> secret_tool_lookup(std::string_view account) {
  auto r = run({"secret-tool", "lookup", "service", std::string(credentials::kCredentialService), "account",
                std::string(account)});
  // A missing entry and a failed lookup both come back as nullopt, so a comparison with an
  // expected key fails in either case.
  if (!r.success()) return std::nullopt;
  std::string out = r.stdout_text;
  // Only one trailing newline is dropped: "rk-peer-2\n" is compared as "rk-peer-2", while a
  // newline that belonged to the key itself would still show.
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

bool keyring_takes_entries() {
  if (!run({"secret-tool", "store", "--label=probe", "service", "dev.Vessarin.probe", "account", "probe"},
           std::string("p"))
           .success()) {
    return false;
  }
  auto r = run({"secret-tool", "lookup", "service", "dev.Vessarin.probe", "account", "probe"});
  // rfind with position 0 is a prefix test, so both "p" and "p\n" count as the entry read back.
  return r.success() && r.stdout_text.rfind("p", 0) == 0;
}

void child_body() {
  if (!keyring_takes_entries()) {
    std::printf("%s\n", ::vessarin::testing::kKeyringUnavailable);
    PEER_UNAVAILABLE("secret-tool could not keep an entry in this keyring");
  }
  TempDir dir;
  const stdfs::path config = dir.path() / "config";
  write_text(config / "settings.json", R"({"theme": "paper", "remote_relay_key": "rk-peer-5d1e"})");
  credentials::SecretStore store({config, credentials::make_libsecret_backend(), nullptr});

  {
    // The first SettingsFile ends with this block, so the later load cannot lean on anything it
    // held. Only the store is shared by the two.
    SettingsFile file(config, &store);
    SettingsLoad loaded = Settings::load(file);  // the repairs save at once
    EXPECT_EQ(loaded.settings.remote_relay_key, "rk-peer-5d1e");
    EXPECT_EQ(loaded.settings.theme, "paper");
  }
  EXPECT_EQ(read_text(config / "settings.json").find("rk-peer"), std::string::npos);
  EXPECT_EQ(secret_tool_lookup(kRelayKeySecretName), "rk-peer-5d1e");
  EXPECT_FALSE(stdfs::exists(config / "account-secrets.enc"));

  SettingsFile file(config, &store);
  SettingsLoad again = Settings::load(file);
  EXPECT_EQ(again.settings.remote_relay_key, "rk-peer-5d1e");
  // The second key goes under the same account name, so the lookup below must find the new value
  // in place of the old one.
  again.settings.remote_relay_key = "rk-peer-2";
  ASSERT_TRUE(again.settings.save(file));
  EXPECT_EQ(secret_tool_lookup(kRelayKeySecretName), "rk-peer-2");
  EXPECT_EQ(read_text(config / "settings.json").find("rk-peer"), std::string::npos);
}

TEST(RelayKeyPeer, SaveMovesTheKeyIntoTheKeyring) {
  if (std::getenv(kChildMarker) != nullptr) {
    child_body();
    return;
  }
  ::vessarin::testing::run_suite_in_private_keyring(kChildMarker, "RelayKeyPeer.*", std::chrono::seconds(120));
}

}  // namespace
}  // namespace vessarin::settings
