// The Grok sign-out against a real keyring: a GNOME Keyring on a private
// session bus (the test starts itself again under dbus-run-session with a
// throw-away home). The stored session goes from the keyring under both
// service names and from the secrets file, and the revocation carries the
// token it had.
#include <gtest/gtest.h>

#include <cstdlib>

#include "agent_panel/agent_panel.hpp"
#include "account_manager/provider_sign_in.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "credentials/credential_backend.hpp"
#include "credentials/grok_session.hpp"
#include "credentials/oauth.hpp"
#include "credentials/secret_store.hpp"
#include "credentials/test_helpers.hpp"
#include "support/files.hpp"
#include "support/keyring_session.hpp"
#include "support/local_issuer.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {
namespace {

namespace vt = vessarin::testing;

// Tells the two runs of this binary apart: unset in the outer run, set in the one that has the
// private keyring.
constexpr const char* kChildMarker = "VESSARIN_SIGN_OUT_KEYRING_TEST_CHILD";
constexpr const char* kToken = "at-keyring-93d";

// Runs in the child only. An ASSERT here ends this function, not the process. The order matters:
// store the session, sign out through the panel, wait for the job's answer, then look in the
// keyring.
void sign_out_child_body() {
  // A throw-away entry is stored first, so a keyring that keeps nothing is reported as unavailable
  // instead of failing the sign-out checks below.
  if (!vt::run_keyring_tool({"secret-tool", "store", "--label=probe", "service", "dev.Vessarin.probe", "account",
                             "probe"},
                            std::string("p"))
           .success()) {
    std::printf("%s\n", vt::kKeyringUnavailable);
    PEER_UNAVAILABLE("secret-tool could not keep an entry in this keyring");
  }
  vt::TempDir dir;
  const std::filesystem::path config = dir.path() / "config";
  vt::ScriptServer issuer;
  vt::ScriptedResponse revoke = vt::json_response(200, "{}");
  revoke.method = "POST";
  revoke.path = "/oauth2/revoke";
  issuer.add(revoke);
  credentials::SecretStore secrets({config, credentials::make_libsecret_backend(), nullptr});
  credentials::GrokSessionOptions options;
  options.config_dir = config;
  options.oauth = credentials::fixed_xai_oauth({issuer.base_url(), "client-k"});
  credentials::GrokSessions grok(secrets, NoticeSink::standard_error(), options);
  credentials::GrokSession session;
  session.access_token = kToken;
  session.refresh_token = "rt-keyring";
  // One hour ahead (3,600,000 ms), so the session has not expired when it is signed out.
  session.expires_at_ms = static_cast<std::uint64_t>(system_clock().now_ms() + 3'600'000);
  ASSERT_TRUE(grok.save(session));
  const std::string account(credentials::kGrokSessionKey);
  // Without this check the lookups after the sign-out would also pass if the session had never
  // reached the keyring.
  ASSERT_TRUE(vt::keyring_lookup(std::string(credentials::kCredentialService), account));
  // An entry an older build kept under the former service name.
  ASSERT_TRUE(vt::run_keyring_tool({"secret-tool", "store", "--label=former", "service",
                                    std::string(credentials::kFormerCredentialService), "account", account},
                                   std::string("{}"))
                  .success());

  ui::Context ctx;
  auto svc = std::make_shared<PanelRunServices>();
  // Plain pointers to locals. They are declared before the services and the panel, so they are
  // destroyed after them.
  svc->secrets = &secrets;
  svc->start.grok = &grok;
  app::testing::write_xai_sign_in_settings(config, issuer.base_url(), "client-k");
  svc->xai_oauth_config_dir = config;
  AgentPanel panel = AgentPanel::create(ctx);
  panel.services.run_services = svc;
  panel.handle_provider_sign_in(static_cast<std::uint8_t>(ProviderSignInAction::GrokSignOut), ctx);
  EXPECT_EQ(panel.model_lists.sign_in_status, "Signed out.");
  // The stored record goes in the sign-out's job, which then answers.
  ASSERT_TRUE(vt::wait_until([&] { return drain_model_connection(panel.services); }));
  // Read only after the drain above: until the job has answered, the entry may still be there.
  EXPECT_FALSE(vt::keyring_lookup(std::string(credentials::kCredentialService), account));
  EXPECT_FALSE(vt::keyring_lookup(std::string(credentials::kFormerCredentialService), account));
  // A second store over the same folder and keyring, so the answer cannot come from anything the
  // first store object still remembers.
  credentials::SecretStore restarted({config, credentials::make_libsecret_backend(), nullptr});
  EXPECT_FALSE(restarted.get(account));
  ASSERT_TRUE(issuer.wait_for_requests(2, std::chrono::seconds(30)));
  svc->probes->stop_and_wait();
  bool revoked = false;
  for (const auto& r : issuer.requests()) {
    // The whole body must match, "token=at-keyring-93d&client_id=client-k", so sending the refresh
    // token would fail. The request is found by its path, since its place among the two is not
    // fixed here.
    if (r.path() == "/oauth2/revoke") revoked = r.body == std::string("token=") + kToken + "&client_id=client-k";
  }
  EXPECT_TRUE(revoked);
  for (const auto& [path, content] : credentials::testing::all_files(dir.path())) EXPECT_EQ(content.find(kToken), std::string::npos) << path;
}

TEST(GrokSignOutKeyring, TheStoredSessionLeavesTheKeyringUnderBothNames) {
  // The child does the work and returns. Without this branch it would go on to start a child of
  // its own.
  if (std::getenv(kChildMarker) != nullptr) {
    sign_out_child_body();
    return;
  }
  // The filter repeats the suite's name and must change with it, or the child would find no test
  // to run.
  vt::run_suite_in_private_keyring(kChildMarker, "GrokSignOutKeyring.*", std::chrono::seconds(120));
}

}  // namespace
}  // namespace vessarin::agent_panel
