// The provider sign-ins as the window starts them (AgentPanel's
// handle_provider_sign_in), end to end: a loopback script server is the xAI
// issuer (discovery, token, userinfo, revocation) and the xAI API; curl
// stands in for the browser and follows the issuer's redirect to the
// sign-in's listener; the sessions live in a secret store over a fake
// keyring; a fake `gh` first on PATH answers the GitHub sign-out. Results
// go through the panel's event drain.
#include "account_manager/provider_sign_in.hpp"
#include "agent_panel/agent_panel.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "agent/model/events.hpp"
#include "agent/run_start/model_offer.hpp"
#include "agent_panel/hosts/conversation_host.hpp"
#include "agent_panel/hosts/panel_account_host.hpp"
#include "agent_panel/run_start/panel_run.hpp"
#include "chat_parts/conversation_slots.hpp"
#include "credentials/codex_session.hpp"
#include "credentials/grok_session.hpp"
#include "credentials/oauth.hpp"
#include "credentials/phone_hub.hpp"
#include "credentials/secret_store.hpp"
#include "credentials/test_helpers.hpp"
#include "git/base/github_cli.hpp"
#include "settings/settings.hpp"
#include "support/fake_gh.hpp"
#include "support/local_issuer.hpp"
#include "support/peers.hpp"
#include "support/script_server.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"
#include "util/blocking_check.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::agent_panel {
namespace {

namespace vt = vessarin::testing;
using credentials::GrokSession;
using vt::json_response;
using vt::RecordedRequest;
using vt::ScriptedResponse;

// Start time of both ManualClocks here, in milliseconds. stored_session puts its expiry 3'600'000
// ms after it, at 1'800'003'600'000, so a saved session counts as unexpired until a test moves the
// clock a full hour.
constexpr std::int64_t kSignInNow = 1'800'000'000'000;
// The one access token the token endpoint hands out and the saved sessions carry. Because it is
// the same distinctive text everywhere, a plain substring search of a status line or the phone
// events shows whether it leaked.
constexpr const char* kSecretToken = "at-secret-7f3";

// What paired phones were sent.
class RecordingPhoneLink final : public agent::run_start::PhoneLink {
 public:
  // The mutex covers events_ here and in both readers, so an event published from a job's thread
  // cannot change the vector while a test walks it.
  void publish(const agent::AgentEvent& event) override {
    std::lock_guard lock(mu_);
    events_.push_back(event);
  }
  bool ask(const std::string&, const std::string&, const std::string&, const std::vector<std::string>&) override {
    return false;
  }
  void withdraw(const std::string&) override {}
  // Keeps order and repeats, and skips the other kinds of event. Comparing the result with a
  // one-element vector therefore shows that exactly one status was sent, not just that the last
  // one was right.
  std::vector<agent::ev::ProviderAuthStatus> auth_statuses() const {
    std::lock_guard lock(mu_);
    std::vector<agent::ev::ProviderAuthStatus> out;
    for (const auto& e : events_) {
      if (const auto* s = std::get_if<agent::ev::ProviderAuthStatus>(&e)) out.push_back(*s);
    }
    return out;
  }
  // Joins the JSON of all recorded events, whatever their kind, so a search for the token covers
  // their other fields too. The token holds only letters, digits and hyphens, which JSON writes
  // unescaped, so it would be found as it stands.
  std::string all_text() const {
    std::lock_guard lock(mu_);
    std::string out;
    for (const auto& e : events_) out += agent::event_to_json(e).dump();
    return out;
  }

 private:
  mutable std::mutex mu_;
  std::vector<agent::AgentEvent> events_;
};

// The whole sign-in setup for one test. The order of the members matters: they are built from top
// to bottom, and secrets needs home and clock, the sessions need secrets, and grok also needs the
// issuer's address. They are destroyed in reverse, after the destructor's body has ended the jobs
// that use them.
struct SignInRig {
  app::testing::ScopedTempHome home{"provider-sign-in"};
  ui::Context ctx;
  settings::Settings settings;
  // Each poll of the callback wait also waits 10 ms of real time, so its
  // 300-second limit cannot pass before curl reaches the listener.
  ManualClock clock{kSignInNow, 10};
  credentials::SecretStore secrets{credentials::SecretStoreOptions{
      home.config(), std::make_shared<credentials::testing::FakeBackend>(), &clock, NoticeSink::standard_error()}};
  vt::ScriptServer issuer;
  // grok_options() runs here while the rig is still being built. It may read only members declared
  // above, which are home, clock and issuer; with issuer moved below this line, base_url() would
  // be called on a server that does not exist yet.
  credentials::GrokSessions grok{secrets, NoticeSink::standard_error(), grok_options()};
  credentials::CodexSessions codex{secrets, codex_options()};
  std::shared_ptr<RecordingPhoneLink> phone = std::make_shared<RecordingPhoneLink>();
  std::shared_ptr<PanelRunServices> svc = std::make_shared<PanelRunServices>();
  AgentPanel panel = AgentPanel::create(ctx);
  // Guards browser_opens, which the opener raises from a sign-in's job while the test reads it
  // through opens(). The token handler takes it too when it reads token_status.
  std::mutex mu;
  int browser_opens = 0;
  // What the token endpoint answers with. The handler reads it at each request, so a case can
  // still change it after the rig is built, as long as it does so before the sign-in. A value
  // other than 200 comes with an invalid_grant body.
  int token_status = 200;

  // Hands the services raw pointers to the rig's own members, so svc is of use only while the rig
  // lives. Tests change single fields of svc afterwards, such as the opener, the clock or the
  // port, and must do so before act() starts a job.
  SignInRig() {
    svc->settings = &settings;
    svc->clock = &clock;
    svc->secrets = &secrets;
    svc->start.grok = &grok;
    svc->start.codex = &codex;
    svc->phone.link = phone;
    svc->xai_api_root = issuer.base_url() + "/v1";
    // The issuer and client id are given twice: here as settings in the directory that
    // xai_oauth_config_dir names, and as a fixed value in grok_options(). Keep the two equal; the
    // sign-out test expects client_id=client-p in the revocation.
    app::testing::write_xai_sign_in_settings(home.config(), issuer.base_url(), "client-p");
    svc->xai_oauth_config_dir = home.config();
    // Port 0 lets the system choose a free port for the sign-in's listener, so tests running side
    // by side do not collide. The taken-port case puts a real number here instead.
    svc->grok_callback_port = 0;
    svc->open_browser = curl_browser();
    panel.services.run_services = svc;
    script_issuer();
  }
  // release() comes first because a job may still be waiting for an answer held back with kHold,
  // and stop_and_wait() would then wait along with it. The jobs must end in this body, since they
  // use the clock, sessions and mutex that are destroyed right after it.
  ~SignInRig() {
    issuer.release();
    svc->probes->stop_and_wait();
  }

  credentials::GrokSessionOptions grok_options() {
    credentials::GrokSessionOptions o;
    o.config_dir = home.config();
    o.clock = &clock;
    o.oauth = credentials::fixed_xai_oauth({issuer.base_url(), "client-p"});
    return o;
  }
  credentials::CodexSessionOptions codex_options() {
    credentials::CodexSessionOptions o;
    o.config_dir = home.config();
    o.clock = &clock;
    return o;
  }

  // Scripts what a successful sign-in needs: the approval, the token and the model list. The
  // profile, revocation and discovery answers are left to the tests, because those vary between
  // them.
  void script_issuer() {
    issuer.add(app::testing::approving_authorize());
    ScriptedResponse token;
    token.method = "POST";
    token.path = "/oauth2/token";
    token.handler = [this](const RecordedRequest&) {
      std::lock_guard lock(mu);
      if (token_status != 200) return json_response(token_status, R"({"error":"invalid_grant"})");
      return json_response(200, std::string(R"({"access_token":")") + kSecretToken +
                                    R"(","refresh_token":"rt-p","expires_in":3600})");
    };
    issuer.add(token);
    // Two ids are listed, but the sign-in test expects account_models to hold only grok-9. The
    // second entry is there to show that an image model is not offered.
    ScriptedResponse models = json_response(200, R"({"data":[{"id":"grok-9"},{"id":"grok-2-image"}]})");
    models.method = "GET";
    models.path = "/v1/models";
    issuer.add(models);
  }
  // Without a body the endpoint answers 500, which makes the profile request fail while the token
  // exchange before it still succeeds.
  void profile(std::optional<std::string> body) {
    ScriptedResponse me = body ? json_response(200, *body) : json_response(500, "{}");
    me.method = "GET";
    me.path = "/oauth2/userinfo";
    issuer.add(me);
  }

  // Writes a script that plays the browser. -L makes curl follow the issuer's redirect to the
  // sign-in's listener, --noproxy '*' keeps a proxy set in the environment away from these
  // loopback calls, and --max-time 20 ends a request that gets no answer. The script must be made
  // executable before the opener can run it.
  credentials::BrowserOpener curl_browser() {
    const std::filesystem::path script = home.path() / "browser.sh";
    vt::write_text(script, "#!/bin/sh\ncurl -s -L --noproxy '*' --max-time 20 \"$1\" >/dev/null 2>&1\n");
    ::chmod(script.c_str(), 0755);
    credentials::BrowserOpener run = credentials::program_browser_opener(script.string());
    // Counts the call before running the script, so opens() tells how often a browser was asked
    // for, whether or not it started. The lock is dropped before run(url), so opens() never waits
    // for the script.
    return [this, run](const std::string& url) {
      {
        std::lock_guard lock(mu);
        ++browser_opens;
      }
      return run(url);
    };
  }
  int opens() {
    std::lock_guard lock(mu);
    return browser_opens;
  }

  std::size_t count(const std::string& method, const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : issuer.requests()) n += (r.method == method && r.path() == path);
    return n;
  }
  // Frames until the browser sign-in's result was taken.
  bool drained_sign_in() {
    // The test's thread plays the frame loop. A finished job changes nothing in the panel by
    // itself; its result is taken in drain_events, so waiting without draining would never see the
    // flag fall.
    return vt::wait_until([&] {
      panel.drain_events(ctx, std::nullopt);
      return !panel.model_lists.sign_in_in_progress;
    });
  }
  bool drained_models() {
    return vt::wait_until([&] {
      // Both flags are needed. "Not loading" alone is also true before the request starts, and
      // "loaded" alone could come from an earlier list while a new one is still on its way.
      panel.drain_events(ctx, std::nullopt);
      return panel.model_lists.xai_models_loaded && !panel.model_lists.xai_models_loading;
    });
  }
  // Starts the action on the calling thread, as a click would. Its immediate effects, such as the
  // first status line, can be checked on return; what the job brings needs one of the drained_
  // helpers.
  void act(ProviderSignInAction a) { panel.handle_provider_sign_in(static_cast<std::uint8_t>(a), ctx); }
  // Drains until a sign-out's job answered with the credential files as it
  // left them.
  bool drained_sign_out() {
    // The frame scope lives inside the lambda, so it covers each drain but not the waiting between
    // two tries. The wait ends at the first drain that reports it took an answer.
    return vt::wait_until([&] {
      const FrameThreadScope frame;
      return drain_model_connection(panel.services);
    });
  }

  // A session obtained now that expires in an hour. It carries the issuer's own token, so the
  // revocation's body and the leak checks can compare against the same constant.
  GrokSession stored_session(std::optional<std::string> email = "op@x") {
    GrokSession s;
    s.access_token = kSecretToken;
    s.refresh_token = "rt-p";
    s.expires_at_ms = static_cast<std::uint64_t>(kSignInNow + 3'600'000);
    s.obtained_at_ms = static_cast<std::uint64_t>(kSignInNow);
    s.email = std::move(email);
    return s;
  }
};

TEST(GrokBrowserSignIn, SignsInRefreshesTheModelsAndTellsThePhones) {
  REQUIRE_PEER("curl");
  const struct {
    const char* name;
    std::optional<std::string> profile;
    // The text after "Signed in as ". With a profile it is the email, giving "Signed in as op@x";
    // when the profile request fails the sign-in still counts, and the line reads "Signed in as
    // signed in".
    std::string label;
  } cases[] = {
      {"with a profile", R"({"email":"op@x","name":"Op","sub":"s1"})", "op@x"},
      {"a profile request that fails", std::nullopt, "signed in"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SignInRig rig;
    rig.profile(c.profile);
    // Filled first, so the check after act() shows that starting a sign-in clears it. This is an
    // optional: EXPECT_FALSE tests that it holds no value, not that it holds false.
    rig.panel.services.github.connection_cache = true;
    rig.act(ProviderSignInAction::GrokSignIn);
    EXPECT_FALSE(rig.panel.services.github.connection_cache);
    // These checks must stand before the first drain. However quickly the job ends, its result
    // waits for drain_events, so the opening state is still there to be seen.
    EXPECT_TRUE(rig.panel.model_lists.sign_in_in_progress);
    EXPECT_EQ(rig.panel.model_lists.sign_in_provider, 0);
    EXPECT_EQ(rig.panel.model_lists.sign_in_status, "Opening browser\u2026");
    ASSERT_TRUE(rig.drained_sign_in());
    EXPECT_EQ(rig.panel.model_lists.sign_in_status, "Signed in as " + c.label);
    // 255 means no sign-in is running; 0 was Grok's number while it ran. The phone test below puts
    // the same 255 back by hand.
    EXPECT_EQ(rig.panel.model_lists.sign_in_provider, 255);
    ASSERT_TRUE(rig.grok.load_stored_grok_session());
    EXPECT_EQ(rig.grok.load_stored_grok_session()->access_token, kSecretToken);
    EXPECT_EQ(rig.phone->auth_statuses(), (std::vector<agent::ev::ProviderAuthStatus>{{"grok", true}}));
    // The account's own models follow the sign-in.
    ASSERT_TRUE(rig.drained_models());
    EXPECT_EQ(rig.panel.services.account_models, (std::vector<std::string>{"grok-9"}));
    EXPECT_EQ(rig.count("GET", "/v1/models"), 1u);
    // No status line or phone event carries the token.
    EXPECT_EQ(rig.panel.model_lists.sign_in_status->find(kSecretToken), std::string::npos);
    EXPECT_EQ(rig.phone->all_text().find(kSecretToken), std::string::npos);
  }
}

// Each case changes one thing in a rig that would otherwise sign in, then expects the same ending:
// one failure line, no stored session, a single "not connected" to the phones and no request for
// models.
TEST(GrokBrowserSignIn, FailuresEndInOneResultAndThePhonesHearNotConnected) {
  struct Case {
    const char* name;
    std::function<void(SignInRig&)> set_up;
    // The exact line expected, or empty where only the "Sign-in failed: " prefix is checked
    // because the rest is not fixed.
    std::string status;
    // Calls counted by the rig's own opener. The case that replaces open_browser expects 0 because
    // its opener does not count, not because no browser was asked for.
    int opens;
  };
  // Kept outside the table because the case's lambda opens the socket and the loop closes it. It
  // has to stay open until the sign-in has failed, or the port would be free again.
  int taken_port = -1;
  const std::vector<Case> cases = {
      {"token exchange answers 400", [](SignInRig& r) { r.token_status = 400; },
       "Sign-in failed: Token exchange failed: HTTP 400", 1},
      {"the browser cannot be opened",
       [](SignInRig& r) { r.svc->open_browser = [](const std::string&) -> Status { return Error("no display"); }; },
       "Sign-in failed: Could not open browser: no display", 0},
      {"no client id", [](SignInRig& r) { r.svc->xai_oauth_config_dir.reset(); }, "", 0},
      {"the callback port is taken",
       [&taken_port](SignInRig& r) {
         // Held by this test for the case's length.
         taken_port = ::socket(AF_INET, SOCK_STREAM, 0);
         sockaddr_in a{};
         a.sin_family = AF_INET;
         a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
         // Binding to port 0 takes whichever port is free, and getsockname then tells which one.
         // ntohs turns it into host order for grok_callback_port, so the sign-in's listener asks
         // for a port that is surely in use.
         a.sin_port = 0;
         ASSERT_EQ(::bind(taken_port, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
         ASSERT_EQ(::listen(taken_port, 1), 0);
         socklen_t len = sizeof a;
         ::getsockname(taken_port, reinterpret_cast<sockaddr*>(&a), &len);
         r.svc->grok_callback_port = ntohs(a.sin_port);
       },
       "", 0},
  };
  REQUIRE_PEER("curl");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignInRig rig;
    rig.profile(std::nullopt);
    c.set_up(rig);
    rig.act(ProviderSignInAction::GrokSignIn);
    ASSERT_TRUE(rig.drained_sign_in());
    ASSERT_TRUE(rig.panel.model_lists.sign_in_status);
    EXPECT_TRUE(rig.panel.model_lists.sign_in_status->starts_with("Sign-in failed: ")) << *rig.panel.model_lists.sign_in_status;
    if (!c.status.empty()) {
      EXPECT_EQ(rig.panel.model_lists.sign_in_status, c.status);
    }
    // The number differs from run to run, so the line is searched for the port instead of being
    // compared whole.
    if (std::string(c.name) == "the callback port is taken") {
      EXPECT_NE(rig.panel.model_lists.sign_in_status->find(std::to_string(rig.svc->grok_callback_port)), std::string::npos)
          << *rig.panel.model_lists.sign_in_status;
      ::close(taken_port);
    }
    EXPECT_EQ(rig.opens(), c.opens);
    EXPECT_FALSE(rig.grok.load_stored_grok_session());
    EXPECT_EQ(rig.phone->auth_statuses(), (std::vector<agent::ev::ProviderAuthStatus>{{"grok", false}}));
    EXPECT_EQ(rig.count("GET", "/v1/models"), 0u);
  }
}

TEST(GrokBrowserSignIn, ABrowserThatNeverReturnsTimesOutOnTheClock) {
  SignInRig rig;
  // The clock moves 50 ms a poll with no real wait: 300 s pass at once.
  ManualClock fast{kSignInNow, 0};
  // Replaces only the services' clock; the sessions and the secret store keep the rig's. At 50 ms
  // a poll the 300-second limit takes 6,000 polls. The opener below reports success without
  // visiting the address, so nothing but the limit can end the wait.
  rig.svc->clock = &fast;
  rig.svc->open_browser = [](const std::string&) -> Status { return {}; };
  rig.act(ProviderSignInAction::GrokSignIn);
  ASSERT_TRUE(rig.drained_sign_in());
  EXPECT_EQ(rig.panel.model_lists.sign_in_status, "Sign-in failed: Sign-in timed out waiting for the browser.");
}

// Nothing is drained in this test, so the first sign-in stays "in progress" for the panel even
// where its job has already ended. That makes the refusal of the second one independent of timing.
TEST(BrowserSignIn, ASecondSignInWhileOneRunsOnlyChangesTheStatus) {
  const struct {
    ProviderSignInAction running;
    ProviderSignInAction second;
    const char* status;
  } cases[] = {
      {ProviderSignInAction::ChatGptSignIn, ProviderSignInAction::GrokSignIn, "Grok sign-in is already in progress."},
      {ProviderSignInAction::GrokSignIn, ProviderSignInAction::ChatGptSignIn,
       "Another subscription sign-in is already in progress."},
      {ProviderSignInAction::GrokSignIn, ProviderSignInAction::GrokSignIn, "Grok sign-in is already in progress."},
  };
  for (const auto& c : cases) {
    SignInRig rig;
    // A browser that never comes back keeps the first sign-in running.
    rig.svc->open_browser = [&rig](const std::string&) -> Status {
      std::lock_guard lock(rig.mu);
      ++rig.browser_opens;
      return {};
    };
    rig.act(c.running);
    // Remembered before the second request, so the later comparison shows that a refused sign-in
    // does not take over the running one's provider.
    const std::uint8_t provider = rig.panel.model_lists.sign_in_provider;
    // The Grok one waits for the browser; the ChatGPT one (not configured
    // here) has failed already, but its result is not taken yet.
    if (c.running == ProviderSignInAction::GrokSignIn) {
      ASSERT_TRUE(vt::wait_until([&] { return rig.opens() == 1; }));
    }
    rig.act(c.second);
    EXPECT_EQ(rig.panel.model_lists.sign_in_status, c.status);
    EXPECT_TRUE(rig.panel.model_lists.sign_in_in_progress);
    EXPECT_EQ(rig.panel.model_lists.sign_in_provider, provider);
    EXPECT_TRUE(rig.ctx.repaint_requested());
    // The running one ends with the window (its stop), not by the second.
    rig.svc->probes->stop_and_wait();
    // Checked after stop_and_wait(), when no job is left that could raise the count. With Grok
    // asked for twice, a second job that got through would make it 2; the bound also allows for a
    // first sign-in that opened no browser.
    EXPECT_LE(rig.opens(), 1);
  }
}

// The phone events of a device sign-in.
class RecordingPhoneHub final : public credentials::PhoneHubServices {
 public:
  void publish(const credentials::PhoneAuthEvent&) override { ++events; }
  std::atomic<int> events{0};
};

// Walks one panel through the answers in order: ignored, busy, started, busy again. The ChatGPT
// sign-in is imitated by setting the panel's fields, so no job runs for it, and the fields must be
// put back before "grok" can start.
TEST(PhoneSignInRequest, OnlyGrokStartsAndNeverBesideAnotherSignIn) {
  SignInRig rig;
  agent_panel::PanelAccountHost host(rig.panel);
  auto hub = std::make_shared<RecordingPhoneHub>();
  // Another provider's name is dropped.
  EXPECT_EQ(take_phone_sign_in_request(host, "codex", hub, rig.ctx), PhoneSignInOutcome::Ignored);
  EXPECT_FALSE(rig.panel.model_lists.sign_in_in_progress);
  // A ChatGPT sign-in runs: the phone is refused and nothing changes.
  rig.panel.model_lists.sign_in_in_progress = true;
  rig.panel.model_lists.sign_in_provider = 1;
  rig.panel.model_lists.sign_in_status = std::string(kChatGptOpeningBrowser);
  EXPECT_EQ(take_phone_sign_in_request(host, "grok", hub, rig.ctx), PhoneSignInOutcome::Busy);
  EXPECT_EQ(rig.panel.model_lists.sign_in_provider, 1);
  EXPECT_EQ(rig.panel.model_lists.sign_in_status, std::optional<std::string>(kChatGptOpeningBrowser));
  rig.panel.model_lists.sign_in_in_progress = false;
  rig.panel.model_lists.sign_in_provider = 255;

  // "grok": the panel's sign-in is Grok's, waiting on the phone.
  EXPECT_EQ(take_phone_sign_in_request(host, "grok", hub, rig.ctx), PhoneSignInOutcome::Started);
  EXPECT_TRUE(rig.panel.model_lists.sign_in_in_progress);
  EXPECT_EQ(rig.panel.model_lists.sign_in_provider, 0);
  EXPECT_EQ(rig.panel.model_lists.sign_in_status, std::optional<std::string>(kGrokPhoneWaiting));
  // Asked again while it runs: refused.
  EXPECT_EQ(take_phone_sign_in_request(host, "grok", hub, rig.ctx), PhoneSignInOutcome::Busy);
  // The issuer has no device endpoint here: the job ends in one failed
  // result, taken by the drain.
  ASSERT_TRUE(rig.drained_sign_in());
  // The exact failure text is left open; what counts is that the waiting line has been replaced
  // and no session was stored.
  EXPECT_NE(rig.panel.model_lists.sign_in_status, std::optional<std::string>(kGrokPhoneWaiting));
  EXPECT_FALSE(rig.grok.current_grok_session());
}

TEST(GrokSignOut, ForgetsTheSessionRevokesItsTokenAndTellsThePhones) {
  SignInRig rig;
  ScriptedResponse revoke = json_response(200, "{}");
  revoke.method = "POST";
  revoke.path = "/oauth2/revoke";
  rig.issuer.add(revoke);
  ASSERT_TRUE(rig.grok.save(rig.stored_session()));
  const std::filesystem::path plain = rig.home.config() / "grok-session.json";
  // A session file lying in the config directory beside the secret store. Signing out has to
  // remove this one as well as the stored secret.
  vt::write_text(plain, "{}");
  // Set to values a fresh panel would not show, so the checks after act() prove that the sign-out
  // reset them. Those checks come before any drain: the reset happens in the call itself, while
  // the stored session goes later.
  rig.panel.services.account_models = {"grok-9"};
  rig.panel.model_lists.xai_models_loaded = true;
  rig.panel.model_lists.model_status = "1 models from account";
  rig.act(ProviderSignInAction::GrokSignOut);
  EXPECT_EQ(rig.panel.model_lists.sign_in_status, "Signed out.");
  EXPECT_EQ(rig.panel.services.account_models, agent::run_start::builtin_grok_offer());
  EXPECT_FALSE(rig.panel.model_lists.xai_models_loaded);
  EXPECT_FALSE(rig.panel.model_lists.model_status);
  // The stored session goes in the job; the drain after it shows it gone.
  ASSERT_TRUE(rig.drained_sign_out());
  EXPECT_FALSE(grok_session_stored(rig.panel.services));
  EXPECT_FALSE(rig.grok.current_grok_session());
  EXPECT_FALSE(rig.secrets.get(credentials::kGrokSessionKey));
  EXPECT_FALSE(std::filesystem::exists(plain));
  EXPECT_EQ(rig.phone->auth_statuses(), (std::vector<agent::ev::ProviderAuthStatus>{{"grok", false}}));
  // Waited for on its own, since the sign-out's answer does not tell that the revocation has
  // reached the issuer. Exactly one is expected.
  ASSERT_TRUE(vt::wait_until([&] { return rig.count("POST", "/oauth2/revoke") == 1; }));
  for (const auto& r : rig.issuer.requests()) {
    if (r.path() != "/oauth2/revoke") continue;
    EXPECT_EQ(r.body, std::string("token=") + kSecretToken + "&client_id=client-p");
    EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
  }
  EXPECT_EQ(rig.panel.model_lists.sign_in_status->find(kSecretToken), std::string::npos);
}

TEST(GrokSignOut, WithoutASessionStillResetsAndTellsThePhonesButRevokesNothing) {
  SignInRig rig;
  rig.act(ProviderSignInAction::GrokSignOut);
  EXPECT_EQ(rig.panel.model_lists.sign_in_status, "Signed out.");
  EXPECT_EQ(rig.panel.services.account_models, agent::run_start::builtin_grok_offer());
  EXPECT_EQ(rig.phone->auth_statuses(), (std::vector<agent::ev::ProviderAuthStatus>{{"grok", false}}));
  // Ends the jobs before counting. Without this, a count of zero might only mean that a request
  // had not been sent yet.
  rig.svc->probes->stop_and_wait();
  EXPECT_EQ(rig.issuer.request_count(), 0u);
}

TEST(GrokSignOut, ARevocationThatNeverAnswersDoesNotHoldTheSignOut) {
  SignInRig rig;
  ScriptedResponse revoke = json_response(200, "{}");
  revoke.method = "POST";
  revoke.path = "/oauth2/revoke";
  // Holds the answer back until the rig's destructor releases it, so the revocation is still open
  // during all the checks below.
  revoke.delay_before_headers = vt::kHold;
  rig.issuer.add(revoke);
  // A discovery document without a revocation endpoint: the issuer's usual
  // address is used.
  ScriptedResponse discovery = json_response(200, R"({"token_endpoint":")" + rig.issuer.base_url() + R"(/oauth2/token"})");
  discovery.method = "GET";
  discovery.path = "/.well-known/openid-configuration";
  rig.issuer.add(discovery);
  ASSERT_TRUE(rig.grok.save(rig.stored_session()));
  rig.act(ProviderSignInAction::GrokSignOut);
  // Done while the revocation still waits for its answer.
  EXPECT_EQ(rig.panel.model_lists.sign_in_status, "Signed out.");
  // The job's answer arrives although the revocation is still held, so forgetting the session does
  // not depend on the issuer.
  ASSERT_TRUE(rig.drained_sign_out());
  EXPECT_FALSE(rig.secrets.get(credentials::kGrokSessionKey));
  ASSERT_TRUE(vt::wait_until([&] { return rig.count("POST", "/oauth2/revoke") == 1; }));
  EXPECT_EQ(rig.panel.model_lists.sign_in_status, "Signed out.");
}

// The cases fix an order of choice: a selected account or a provider other than Codex stops the
// move, then a stored Grok session wins over a GitHub login. The first case has both of these and
// ends at Grok; with neither, Codex stays.
TEST(ChatGptSignOut, ForgetsTheSessionAndMovesTheProviderOnlyWhenNothingIsSelected) {
  struct Case {
    const char* name;
    bool grok_stored;
    std::optional<std::string> github_login;
    bool account_selected;
    settings::ActiveProvider before;
    settings::ActiveProvider after;
  };
  using P = settings::ActiveProvider;
  const std::vector<Case> cases = {
      {"to Grok when a Grok session is stored", true, "octo", false, P::Codex, P::Grok},
      {"to Copilot with a GitHub login", false, "octo", false, P::Codex, P::Copilot},
      {"stays with neither", false, std::nullopt, false, P::Codex, P::Codex},
      {"stays with a selected account", true, "octo", true, P::Codex, P::Codex},
      {"another provider is left alone", false, "octo", false, P::Grok, P::Grok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SignInRig rig;
    credentials::CodexSession session;
    session.access_token = kSecretToken;
    session.email = "me@chat";
    ASSERT_TRUE(rig.codex.save_codex_session(session));
    if (c.grok_stored) {
      ASSERT_TRUE(rig.grok.save(rig.stored_session()));
    }
    rig.panel.services.github.github_login = c.github_login;
    rig.panel.services.provider_family = c.before;
    if (c.account_selected) rig.panel.services.selected_account = settings::AccountSelection{"acct-1", "m"};
    // A list the account might have brought. After the sign-out the fixed list below must stand in
    // its place.
    rig.panel.services.codex_models = {"gpt-x"};
    rig.act(ProviderSignInAction::ChatGptSignOut);
    ASSERT_TRUE(rig.drained_sign_out());
    EXPECT_EQ(rig.panel.model_lists.sign_in_status, "Signed out of ChatGPT.");
    EXPECT_EQ(rig.panel.services.codex_models, (std::vector<std::string>{"gpt-6-astra", "gpt-5.6-sol", "gpt-5.6-terra",
                                                                "gpt-5.6-luna", "gpt-5.3-codex-spark"}));
    EXPECT_FALSE(rig.codex.load_codex_session());
    EXPECT_EQ(rig.panel.services.provider_family, c.after);
    // The file is checked only where the provider moved, so that the new choice is shown to be
    // written down and not just held in the panel. trim lets the stored name end in a line break.
    const auto stored = fs::read_file(rig.home.config() / "active-provider.txt");
    if (c.after != c.before) {
      ASSERT_TRUE(stored);
      EXPECT_EQ(std::string(text::trim(*stored)), std::string(settings::stored_name(c.after)));
    }
  }
}

// The composer's footer and the welcome read the credential files' last
// answer, which the blocking pool renews: a sign-in stored behind the panel's
// back shows once the poll's answer arrives, a sign-out from the panel at the
// drain after it. Those frames read no file.
TEST(ModelConnectionFacts, TheFrameShowsThePoolsLastReadOfTheSignIns) {
  SignInRig rig;
  // Reads the files at once to set a known starting answer, "no connection", before the session is
  // saved behind the panel's back.
  read_model_connection_now(rig.panel.services);
  EXPECT_FALSE(has_model_connection(rig.panel.services));
  credentials::CodexSession session;
  session.access_token = kSecretToken;
  session.email = "me@chat";
  ASSERT_TRUE(rig.codex.save_codex_session(session));
  const auto drained = [&] {
    const FrameThreadScope frame;
    return drain_model_connection(rig.panel.services);
  };
  {
    // The frame scopes are kept in short blocks so that saving the session and starting the
    // sign-out stay outside them. In this one the cache is emptied, and the panel must still show
    // the old answer although the new session is already stored.
    const FrameThreadScope frame;
    rig.panel.services.github.connection_cache.reset();
    EXPECT_FALSE(has_model_connection(rig.panel.services));
    EXPECT_FALSE(connected_providers(rig.panel.services).codex.has_value());
    EXPECT_FALSE(drain_model_connection(rig.panel.services));
  }
  // The rig's clock has to be moved by hand, as the real time spent in wait_until does not advance
  // it.
  rig.clock.advance_ms(1000);
  ASSERT_TRUE(vt::wait_until(drained));
  {
    const FrameThreadScope frame;
    EXPECT_TRUE(has_model_connection(rig.panel.services));
    EXPECT_EQ(connected_providers(rig.panel.services).codex, "me@chat");
  }
  rig.act(ProviderSignInAction::ChatGptSignOut);
  ASSERT_TRUE(vt::wait_until(drained));
  const FrameThreadScope frame;
  EXPECT_FALSE(has_model_connection(rig.panel.services));
  EXPECT_FALSE(connected_providers(rig.panel.services).codex.has_value());
}

// Reads of the credential files may answer out of order (a poll begun before
// a sign-in's job answers after it): the panel keeps the newest read.
TEST(ModelConnectionFacts, AnOlderReadsAnswerDoesNotReplaceANewerOne) {
  SignInRig rig;
  const ModelConnectionRead read = model_connection_read(rig.panel.services);
  // Read before the session is saved, so it says "not connected"; the second read, after the save,
  // knows the session. Each read carries a ticket, and the later one's is higher.
  ModelConnectionFacts older = read();
  credentials::CodexSession session;
  session.access_token = kSecretToken;
  session.email = "me@chat";
  ASSERT_TRUE(rig.codex.save_codex_session(session));
  ModelConnectionFacts newer = read();
  EXPECT_GT(newer.ticket, older.ticket);
  EXPECT_TRUE(take_model_connection(rig.panel.services, std::move(newer)));
  // Offered last on purpose. It is refused because its ticket is lower than the one already taken,
  // and the checks below show that the refused facts changed nothing.
  EXPECT_FALSE(take_model_connection(rig.panel.services, std::move(older)));
  const FrameThreadScope frame;
  EXPECT_TRUE(has_model_connection(rig.panel.services));
  EXPECT_EQ(connected_providers(rig.panel.services).codex, "me@chat");
}

TEST(GitHubSignIn, LeavesTheLoginForTheTerminalAndRechecksUntilALoginAppears) {
  vt::FakeGh gh;
  gh.answer("--version_", "out", "gh version 2.23.0 (fake)\n");
  gh.answer("auth_status", "err", "You are not logged into any GitHub hosts.\n");
  gh.answer("auth_status", "rc", "1");
  SignInRig rig;
  rig.svc->gh = system_github_cli({});
  // Both fields are filled so that their clearing is visible: the sign-in has to forget the last
  // check, or the old "no login" would go on standing.
  rig.panel.services.github.github_checked = true;
  rig.panel.services.github.github_checked_at = 5;
  rig.act(ProviderSignInAction::GitHubSignIn);
  // The panel leaves a command for the terminal and does not run the login itself, so the test
  // reads it from the queue.
  ASSERT_NE(rig.panel.commands->find<app::cmd::RunInTerminal>(), nullptr);
  EXPECT_EQ(rig.panel.commands->find<app::cmd::RunInTerminal>()->command, "gh auth login --web --git-protocol https");
  EXPECT_EQ(rig.panel.model_lists.sign_in_status,
            "Complete GitHub sign-in in the embedded terminal \u2014 this updates on its own.");
  EXPECT_TRUE(rig.panel.services.github.github_recheck_pending);
  EXPECT_FALSE(rig.panel.services.github.github_checked);
  EXPECT_FALSE(rig.panel.services.github.github_checked_at);
  // The login made in a terminal shows once gh reports it.
  (void)connected_providers(rig.panel.services);
  ASSERT_TRUE(vt::wait_until([&] {
    rig.panel.drain_events(rig.ctx, std::nullopt);
    // Waiting for both means the missing login checked next comes from a finished probe, not from
    // one that has yet to answer.
    return rig.panel.services.github.github_checked && !rig.panel.services.github.github_probe_running;
  }));
  EXPECT_FALSE(rig.panel.services.github.github_login);
  gh.answer("auth_status", "err", "github.com\n  \u2713 Logged in to github.com as octo (/tmp/hosts.yml)\n");
  gh.answer("auth_status", "rc", "0");
  ASSERT_TRUE(vt::wait_until([&] {
    // Each round moves the clock 1.5 seconds so that another check can fall due, asks for the
    // providers with the result thrown away, as a frame would, and drains. Without the moving
    // clock the new login would not be looked for again.
    rig.clock.advance_ms(1500);
    (void)connected_providers(rig.panel.services);
    rig.panel.drain_events(rig.ctx, std::nullopt);
    return rig.panel.services.github.github_login.has_value();
  }));
  EXPECT_EQ(rig.panel.services.github.github_login, "octo");
  EXPECT_FALSE(rig.panel.services.github.github_recheck_pending);
}

TEST(GitHubSignOut, RunsGhOffTheFrameAndReportsItsOutcome) {
  struct Case {
    const char* name;
    std::function<void(vt::FakeGh&)> set_up;
    std::string status;
  };
  const std::vector<Case> cases = {
      {"signed out", [](vt::FakeGh&) {}, "Signed out of GitHub."},
      {"a non-zero exit",
       [](vt::FakeGh& gh) {
         // The leading spaces and the line break are there to be trimmed: the status shows "gh
         // logout: not logged in to github.com".
         gh.answer("auth_logout", "err", "  not logged in to github.com\n");
         gh.answer("auth_logout", "rc", "1");
       },
       "gh logout: not logged in to github.com"},
      {"gh missing", [](vt::FakeGh& gh) { std::filesystem::remove(gh.bin() / "gh"); }, "gh logout: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    vt::FakeGh gh;
    c.set_up(gh);
    std::optional<std::string> saved_path;
    if (std::string(c.name) == "gh missing") {
      // PATH is cut down to the fake's directory, from which gh was removed, so that a real gh on
      // the machine cannot be found and run. The old value is put back at the end of the case.
      saved_path = std::getenv("PATH");
      ::setenv("PATH", gh.bin().c_str(), 1);
    }
    // Keeps the fake logout from finishing until the file is removed below. In between, three
    // drains run and github_checked must still be true, which shows that the frame does not wait
    // for gh.
    gh.answer("auth_logout", "wait", "");
    SignInRig rig;
    rig.panel.services.github.github_checked = true;
    rig.act(ProviderSignInAction::GitHubSignOut);
    // Frames go on while gh still runs. Without gh there is nothing to wait
    // for: the job may end within these frames.
    for (int frame = 0; frame < 3; ++frame) rig.panel.drain_events(rig.ctx, std::nullopt);
    if (std::string(c.name) != "gh missing") {
      EXPECT_TRUE(rig.panel.services.github.github_checked);
    }
    std::filesystem::remove(gh.answers() / "auth_logout.wait");
    ASSERT_TRUE(vt::wait_until([&] {
      rig.panel.drain_events(rig.ctx, std::nullopt);
      // The flag falls when the outcome is taken, so it serves as the sign that the status line is
      // ready to be read.
      return !rig.panel.services.github.github_checked;
    }));
    ASSERT_TRUE(rig.panel.model_lists.sign_in_status);
    // With gh missing, the reason after the prefix is not fixed here, so the test asks only that
    // there is one.
    if (c.status == "gh logout: ") {
      EXPECT_TRUE(rig.panel.model_lists.sign_in_status->starts_with(c.status)) << *rig.panel.model_lists.sign_in_status;
      EXPECT_GT(rig.panel.model_lists.sign_in_status->size(), c.status.size());
      ::setenv("PATH", saved_path->c_str(), 1);
    } else {
      EXPECT_EQ(rig.panel.model_lists.sign_in_status, c.status);
      EXPECT_EQ(gh.calls_of("auth", "logout"),
                (std::vector<std::vector<std::string>>{{"auth", "logout", "--hostname", "github.com"}}));
    }
  }
}

TEST(ResignInButton, TheTranscriptsRequestOpensTheSameSignIn) {
  SignInRig rig;
  // Fails at once, so the sign-in comes to its end without curl or a redirect. The opening state
  // is still checked first, because the failure waits for the drain.
  rig.svc->open_browser = [](const std::string&) -> Status { return Error("no display"); };
  ConversationSlots slots;
  // The transcript passes its request as the same number act() hands over, so the button must lead
  // to the same start, status lines and failure text as the panel's own sign-in.
  slots.sign_in_action = static_cast<std::uint8_t>(ProviderSignInAction::GrokSignIn);
  apply_conversation_outcomes(rig.panel, rig.ctx, slots, std::nullopt);
  EXPECT_TRUE(rig.panel.model_lists.sign_in_in_progress);
  EXPECT_EQ(rig.panel.model_lists.sign_in_status, "Opening browser\u2026");
  ASSERT_TRUE(rig.drained_sign_in());
  EXPECT_EQ(rig.panel.model_lists.sign_in_status, "Sign-in failed: Could not open browser: no display");
}

}  // namespace
}  // namespace vessarin::agent_panel
