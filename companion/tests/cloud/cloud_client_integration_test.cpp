// The cloud account client against a loopback stand-in of the account
// service (a scripted HTTP server behind a TLS front with a throw-away CA),
// with a real secret store on its enciphered file: the sign-in start and
// poll, the refresh, the sign-out, the error texts, the account file and
// where the refresh token may and may not end up.
#include "cloud/cloud_client.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "credentials/credential_backend.hpp"
#include "credentials/secret_store.hpp"
#include "cloud_stand_in.hpp"
#include "support/files.hpp"
#include "support/script_server.hpp"
#include "support/stepped_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_front.hpp"
#include "util/json.hpp"

namespace vessarin::cloud {
namespace {

namespace stdfs = std::filesystem;
namespace vt = ::vessarin::testing;
using namespace ::vessarin::cloud::cloud_test;

// A credential store that keeps nothing, with no file to fall back on.
class CloudRefusingBackend : public credentials::CredentialBackend {
 public:
  // Answers "no entry" rather than an error, so reading works and only writing is refused.
  Result<std::optional<std::string>> read(std::string_view, std::string_view) override {
    return std::optional<std::string>();
  }
  Status write(std::string_view, std::string_view, std::string_view) override {
    return Error(ErrorKind::PermissionDenied, "the credential store refused the entry");
  }
  Status remove(std::string_view, std::string_view) override { return {}; }
};

// Each test gets its own folder, secret store and scripted service. Clients are made anew per
// call, so whatever one call leaves for the next has to pass through the secret store or the
// account file and not through a client's memory.
class CloudClientTest : public ::testing::Test {
 protected:
  CloudClientTest() : stand_in_(std::make_unique<CloudStandIn>()) {}

  stdfs::path config() const { return root_.path() / "config"; }
  stdfs::path state_file() const { return config() / "cloud-account.json"; }

  CloudClientOptions options() {
    CloudClientOptions o;
    o.account_host = stand_in_->host();
    o.ca_file = stand_in_->front.ca_file();
    o.config_dir = config();
    o.notices = NoticeSink([this](const std::string& text) {
      // Locked because a client may run on another thread than the one reading the list.
      std::lock_guard lock(mu_);
      notices_.push_back(text);
    });
    return o;
  }
  CloudClient client() { return CloudClient(secrets_, options()); }
  std::vector<std::string> notices() {
    std::lock_guard lock(mu_);
    return notices_;
  }
  // A fatal assertion in a helper leaves only the helper: the test is marked as failed but runs
  // on.
  void sign_in_directly() { ASSERT_TRUE(secrets_.set(kCloudRefreshSecret, kToken)); }

  vt::TempDir root_{"vessarin-cloud"};
  // Must be declared after root_, since config() reads root_.path() while this member is being
  // constructed.
  credentials::SecretStore secrets_{credentials::SecretStoreOptions{config(), nullptr, nullptr, NoticeSink::standard_error()}};
  // Held by pointer so that a test can take the service down midway.
  std::unique_ptr<CloudStandIn> stand_in_;
  std::mutex mu_;
  std::vector<std::string> notices_;
};

// A file that cannot be examined gives 0, which fails a comparison with 0600 instead of passing by
// chance. The mask drops the file type bits.
unsigned cloud_file_mode(const stdfs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

TEST_F(CloudClientTest, StartSendsTheDeviceNameAndReadsTheAuthorization) {
  // Both numbers are 2^64 - 1, the largest unsigned 64-bit value; a detour through a signed or
  // floating type would change them. The extra member checks that unknown keys are ignored.
  stand_in_->add("/v1/auth/device/start", 200,
                 R"({"device_code":"dc-77","user_code":"QRST-8899","verification_uri":"https://verify.test/d",)"
                 R"("expires_in":18446744073709551615,"interval":18446744073709551615,"unknown":[true]})");
  // The quotes in the name make the test depend on proper JSON escaping; the exact body below
  // shows it.
  auto got = client().start_device_sign_in("desk \"seven\"");
  ASSERT_TRUE(got) << got.error().message;
  EXPECT_EQ(*got, (DeviceAuthorization{"dc-77", "QRST-8899", "https://verify.test/d", 18446744073709551615ULL,
                                       18446744073709551615ULL}));
  const auto requests = stand_in_->server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/auth/device/start");
  EXPECT_EQ(requests[0].body, R"({"device_name":"desk \"seven\""})");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
  // Nobody is signed in yet, so there is no bearer token to send.
  EXPECT_EQ(requests[0].header("Authorization"), "");
  EXPECT_EQ(requests[0].header("User-Agent"), "");
}

TEST_F(CloudClientTest, PollOutcomes) {
  struct Case {
    std::string reply;
    SessionOutcome::Kind kind;
    std::string error;
  };
  const std::string account = kAccountJson;
  // The pending row carries a token and an account on purpose: neither may be kept before the
  // sign-in is finished. The rows after it each lack one part or give it the wrong type. An empty
  // object counts as a finished session without a token, so it gets the same text as the row with
  // "complete" and no token.
  const Case cases[] = {
      {R"({"status":"authorization_pending","refresh_token":")" + std::string(kToken) + R"(","account":)" + account +
           "}",
       SessionOutcome::Kind::Pending, ""},
      {"{}", SessionOutcome::Kind::Failed, "Cloud sign-in returned an incomplete session."},
      {R"({"status":"complete","account":)" + account + "}", SessionOutcome::Kind::Failed,
       "Cloud sign-in returned an incomplete session."},
      {R"({"status":"complete","refresh_token":")" + std::string(kToken) + R"("})", SessionOutcome::Kind::Failed,
       "Cloud sign-in returned no account."},
      {R"({"status":5})", SessionOutcome::Kind::Failed, "invalid type"},
  };
  for (const auto& c : cases) {
    // Each reply is scripted for a single request, so the next round meets its own reply and not
    // this one again.
    stand_in_->server.add([&] {
      auto r = vt::json_response(200, c.reply);
      r.path = "/v1/auth/device/poll";
      r.times = 1;
      return r;
    }());
    const SessionOutcome got = client().poll_device_sign_in("dc-77");
    EXPECT_EQ(got.kind, c.kind) << c.reply;
    // The pending row expects an empty text, which is found in everything, so for that row only
    // the kind is tested.
    EXPECT_NE(got.error.find(c.error), std::string::npos) << c.reply << " -> " << got.error;
    // A full stop marks a whole message, which must match exactly. "invalid type" is only a
    // fragment of the parser's text and is left to the search above.
    if (c.kind == SessionOutcome::Kind::Failed && c.error.find('.') != std::string::npos) {
      EXPECT_EQ(got.error, c.error);
    }
    // Checked inside the loop, so that a token kept by one reply is reported with that reply and
    // not with a later one.
    EXPECT_FALSE(secrets_.get(kCloudRefreshSecret)) << c.reply;
    EXPECT_FALSE(stdfs::exists(state_file())) << c.reply;
    EXPECT_TRUE(files_holding(root_.path(), kToken).empty()) << c.reply;
  }
  const auto requests = stand_in_->server.requests();
  // One request per case: an unusable reply is not asked for again.
  ASSERT_EQ(requests.size(), std::size(cases));
  EXPECT_EQ(requests[0].body, R"({"device_code":"dc-77"})");
  EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
}

TEST_F(CloudClientTest, FinishedPollKeepsTheTokenInTheSecretStoreOnly) {
  stand_in_->add("/v1/auth/device/poll", 200,
                 std::string(R"({"status":"complete","refresh_token":")") + kToken + R"(","account":)" + kAccountJson +
                     "}");
  const SessionOutcome got = client().poll_device_sign_in("dc-77");
  ASSERT_EQ(got.kind, SessionOutcome::Kind::SignedIn) << got.error;
  // The expected state holds the account alone; the token is not part of it.
  const CloudState expected{{"acc-1", "op@example.test", "Operator One"}};
  EXPECT_EQ(got.state, expected);
  EXPECT_EQ(secrets_.get(kCloudRefreshSecret), kToken);
  // A new client answers this, so the sign-in was stored and not merely remembered.
  EXPECT_TRUE(client().signed_in());
  // The exact text fixes the member order, the two-space indentation and the missing newline at
  // the end, and shows that the token is not in it.
  EXPECT_EQ(vt::read_text(state_file()), "{\n  \"account\": {\n    \"id\": \"acc-1\",\n    \"email\": "
                                          "\"op@example.test\",\n    \"name\": \"Operator One\"\n  }\n}");
  // Readable and writable by the owner only.
  EXPECT_EQ(cloud_file_mode(state_file()), 0600u);
  EXPECT_EQ(client().load_cloud_state(), expected);
  // The enciphered secrets file holds it sealed; no file holds it as text.
  EXPECT_TRUE(stdfs::exists(config() / "account-secrets.enc"));
  // The search covers the whole temporary folder, so a copy left in a leftover temporary file
  // would show up too.
  EXPECT_EQ(files_holding(root_.path(), kToken), std::vector<stdfs::path>{});
}

TEST_F(CloudClientTest, RefreshSendsTheBearerAndSavesTheAccount) {
  // Puts the token straight into the secret store, so the test needs no poll and the refresh is
  // the only request.
  sign_in_directly();
  stand_in_->add_authenticated("/v1/session/refresh", 200,
                               R"({"account":{"id":"acc-1","email":"new@example.test","name":"Renamed"}})");
  auto got = client().refresh_cloud_session();
  ASSERT_TRUE(got) << got.error().message;
  // The reply changes the email and the name under the same id; the new values must be taken over.
  EXPECT_EQ(got->account, (CloudAccount{"acc-1", "new@example.test", "Renamed"}));
  // Read by a fresh client, so the refresh must have written the account file.
  EXPECT_EQ(client().load_cloud_state(), *got);
  // The reply brings no token, so the old one has to stay.
  EXPECT_EQ(secrets_.get(kCloudRefreshSecret), kToken);
  const auto requests = stand_in_->server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_EQ(requests[0].body, "");
  EXPECT_EQ(requests[0].header("User-Agent"), "");
}

TEST_F(CloudClientTest, RefusedRequestsBecomeTheirTexts) {
  sign_in_directly();
  struct Case {
    int status;
    std::string content_type;
    std::string body;
    std::string text;
  };
  // A JSON body with a message supplies the text. Otherwise the text is built from the status and
  // its standard phrase, so the HTML and the word "odd" never show. 599 has no standard phrase and
  // gets the placeholder.
  const Case cases[] = {
      {401, "application/json", R"({"message":"Session expired"})", "Session expired"},
      {503, "text/html", "<html><body><h1>503</h1></body></html>", "Cloud request failed (503 Service Unavailable)."},
      {502, "text/plain", "", "Cloud request failed (502 Bad Gateway)."},
      {599, "text/plain", "odd", "Cloud request failed (599 <unknown status code>)."},
      // A redirect is not followed, and counts as a refusal.
      {302, "text/plain", "", "Cloud request failed (302 Found)."},
  };
  for (const auto& c : cases) {
    vt::ScriptedResponse r;
    r.path = "/v1/session/refresh";
    r.status = c.status;
    // Sent with each reply, though it only has a meaning for the 302; following it would replace
    // the expected text with some other error.
    r.headers = {{"Content-Type", c.content_type}, {"Location", "https://elsewhere.test/"}};
    r.pieces = {c.body};
    r.times = 1;
    stand_in_->server.add(std::move(r));
    auto got = client().refresh_cloud_session();
    ASSERT_FALSE(got) << c.status;
    EXPECT_EQ(got.error().message, c.text);
    // Error texts may end up in front of the user or in logs, so they must not repeat the token.
    EXPECT_EQ(got.error().message.find(kToken), std::string::npos);
  }
  EXPECT_FALSE(stdfs::exists(state_file()));
  // Even after the 401 the token is kept: a refused refresh does not sign the desk out.
  EXPECT_EQ(secrets_.get(kCloudRefreshSecret), kToken);
}

TEST_F(CloudClientTest, BadRepliesAreRefusedWithTheReadersText) {
  sign_in_directly();
  // The id alone is 10 * 1024 * 1024 = 10485760 bytes, and the JSON around it adds a little more.
  // The text is otherwise well formed, so its size is the reason for the refusal.
  const std::string huge = R"({"account":{"id":")" + std::string(10 * 1024 * 1024, 'a') + R"(","email":"e","name":"n"}})";
  // In the second row both accounts are complete, so it is the repetition that must be refused,
  // not silently settled in favour of one of them.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {R"({"account":{"id":"a","email":"e"}})", "missing field `name`"},
      {R"({"account":{"id":"a","email":"e","name":"n"},"account":{"id":"b","email":"e","name":"n"}})",
       "duplicate field `account`"},
      {R"({"account":{"id":"a","email":"e","name":false}})", "invalid type: boolean"},
      {"not json", "line 1"},
      {huge, "over the cap"},
  };
  for (const auto& [body, text] : cases) {
    stand_in_->server.add([&] {
      auto r = vt::json_response(200, body);
      r.path = "/v1/session/refresh";
      r.times = 1;
      return r;
    }());
    auto got = client().refresh_cloud_session();
    ASSERT_FALSE(got) << text;
    // The search uses the full message; only the printed part is cut, so a failure with the huge
    // body stays readable.
    EXPECT_NE(got.error().message.find(text), std::string::npos) << got.error().message.substr(0, 300);
  }
  EXPECT_FALSE(stdfs::exists(state_file()));
}

TEST_F(CloudClientTest, ASilentServiceRunsIntoTheLimits) {
  sign_in_directly();
  // The body would be a good reply. Only the headers are held back, so the first call can fail on
  // nothing but time.
  vt::ScriptedResponse silent_head = vt::json_response(200, std::string(R"({"account":)") + kAccountJson + "}");
  silent_head.path = "/v1/session/refresh";
  silent_head.delay_before_headers = vt::kHold;
  silent_head.times = 1;
  stand_in_->server.add(std::move(silent_head));
  vt::ScriptedResponse silent_body;
  silent_body.path = "/v1/session/refresh";
  silent_body.headers = {{"Content-Type", "application/json"}};
  silent_body.pieces = {R"({"account":)", kAccountJson, "}"};
  // Here the delay lies between the pieces of the body, so the headers arrive and the wait for the
  // rest is what runs out.
  silent_body.piece_delay = vt::kHold;
  silent_body.times = 1;
  stand_in_->server.add(std::move(silent_body));

  // Every reading of this clock moves it on, so 15 s pass without waiting.
  vt::SteppedClock head_clock(1000);
  // The step of 1000 ms is taken from the start, which lets the limit expire while the service is
  // still silent.
  CloudClientOptions o = options();
  o.clock = &head_clock;
  auto head = CloudClient(secrets_, o).refresh_cloud_session();
  ASSERT_FALSE(head);
  EXPECT_NE(head.error().message.find("first-header limit"), std::string::npos) << head.error().message;
  // Shows that the error came after the clock had passed the limit and not from some earlier
  // failure.
  EXPECT_GE(head_clock.monotonic_ms(), kCloudRequestLimitMs);

  // Time stands still until the request has arrived, so only the body's
  // limit can run out.
  vt::SteppedClock body_clock(0);
  o.clock = &body_clock;
  Result<CloudState> body = Error("not run");
  // Runs on its own thread because the call blocks while the clock stands still, and this thread
  // is needed to set the clock going.
  std::thread call([&] { body = CloudClient(secrets_, o).refresh_cloud_session(); });
  // The count includes the first call's request, so 2 means that the second one has arrived. This
  // is an EXPECT for a reason: an ASSERT would leave the test with a joinable std::thread, whose
  // destructor ends the process.
  EXPECT_TRUE(stand_in_->server.wait_for_requests(2, std::chrono::minutes(2)));
  body_clock.set_step(1000);
  // `body` is written by the other thread, so it may be read only after the join.
  call.join();
  ASSERT_FALSE(body);
  EXPECT_NE(body.error().message.find("body limit"), std::string::npos) << body.error().message;
  // Lets go of the replies that are still being held.
  stand_in_->server.release();
  EXPECT_FALSE(stdfs::exists(state_file()));
}

TEST_F(CloudClientTest, NoCredentialNoRequest) {
  // Without a token the refusal is made locally, as the request count at the end confirms.
  auto refreshed = client().refresh_cloud_session();
  ASSERT_FALSE(refreshed);
  EXPECT_EQ(refreshed.error().message, "Sign in to Vessarin Cloud first.");
  EXPECT_FALSE(client().signed_in());
  // An empty stored text is no credential either.
  ASSERT_TRUE(secrets_.set(kCloudRefreshSecret, ""));
  EXPECT_EQ(client().refresh_cloud_session().error().message, "Sign in to Vessarin Cloud first.");
  // Signing out with nothing to revoke is a success, not an error.
  EXPECT_TRUE(client().sign_out_cloud());
  EXPECT_EQ(stand_in_->server.request_count(), 0u);
}

TEST_F(CloudClientTest, AnOriginThatIsNotHttpsIsRefusedBeforeAnyRequest) {
  sign_in_directly();
  // Two wrong schemes and one https address with a path: the host must be an origin and nothing
  // more. The token is stored beforehand, so the refresh below is not refused for lack of a
  // credential.
  for (const std::string& host : {"http://" + stand_in_->host(), "ftp://" + stand_in_->host(),
                                 "https://" + stand_in_->host() + "/api"}) {
    CloudClientOptions o = options();
    o.account_host = host;
    CloudClient c(secrets_, o);
    auto started = c.start_device_sign_in("desk");
    ASSERT_FALSE(started) << host;
    EXPECT_EQ(started.error().message, "the account host must be an https address");
    EXPECT_FALSE(c.refresh_cloud_session());
  }
  EXPECT_EQ(stand_in_->server.request_count(), 0u);
  // The https origin with a trailing slash still reaches the service.
  stand_in_->add_authenticated("/v1/session/refresh", 200, std::string(R"({"account":)") + kAccountJson + "}");
  CloudClientOptions o = options();
  // stand_in_->host() carries no scheme, and the other tests pass it as it is, so the bare host
  // and the https form with a slash both work.
  o.account_host = "https://" + stand_in_->host() + "/";
  EXPECT_TRUE(CloudClient(secrets_, o).refresh_cloud_session());
}

TEST_F(CloudClientTest, SignOutRevokesThenForgetsEverything) {
  sign_in_directly();
  // Writes an account file first, so that its removal can be seen.
  ASSERT_TRUE(client().save_cloud_state(CloudState{{"acc-1", "op@example.test", "Operator One"}}));
  stand_in_->add_authenticated("/v1/session/revoke", 204, "");
  ASSERT_TRUE(client().sign_out_cloud());
  const auto requests = stand_in_->server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/session/revoke");
  // The revocation needs the token, so it has to be read before it is deleted.
  EXPECT_EQ(requests[0].header("Authorization"), std::string("Bearer ") + kToken);
  EXPECT_FALSE(secrets_.get(kCloudRefreshSecret));
  EXPECT_FALSE(stdfs::exists(state_file()));
  // Without a file, loading gives none; that is the ordinary signed-out state.
  EXPECT_FALSE(client().load_cloud_state());
}

TEST_F(CloudClientTest, SignOutWhileTheServiceAnswersBadlyOrIsDown) {
  sign_in_directly();
  ASSERT_TRUE(client().save_cloud_state(CloudState{{"acc-1", "op@example.test", "Operator One"}}));
  // The service refuses to revoke. The caller gets the service's own text, yet the token and the
  // account file are gone: forgetting locally does not depend on the answer.
  stand_in_->add("/v1/session/revoke", 500, R"({"message":"Revocation is offline"})");
  auto refused = client().sign_out_cloud();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Revocation is offline");
  EXPECT_FALSE(secrets_.get(kCloudRefreshSecret));
  EXPECT_FALSE(stdfs::exists(state_file()));

  // The first half removed the token and the account, so both are put back.
  sign_in_directly();
  ASSERT_TRUE(client().save_cloud_state(CloudState{{"acc-1", "op@example.test", "Operator One"}}));
  // Made before the reset because options() reads the host from stand_in_, which is null
  // afterwards.
  CloudClient down = client();  // its origin names the stand-in, which now goes away
  stand_in_.reset();
  auto failed = down.sign_out_cloud();
  ASSERT_FALSE(failed);
  // With no answer there is no service text, so the message names the request that failed,
  // followed by the cause.
  EXPECT_NE(failed.error().message.find("/v1/session/revoke failed: "), std::string::npos) << failed.error().message;
  EXPECT_EQ(failed.error().message.find(kToken), std::string::npos);
  EXPECT_FALSE(secrets_.get(kCloudRefreshSecret));
  EXPECT_FALSE(stdfs::exists(state_file()));
}

TEST_F(CloudClientTest, ASecretStoreThatRefusesSavesNothing) {
  // Its file cannot be written either: its folder would sit below a file.
  vt::write_text(root_.path() / "blocker", "a file");
  // The backend refuses the write and the fallback file has no possible folder, so no place is
  // left for the token.
  credentials::SecretStore refusing(credentials::SecretStoreOptions{
      root_.path() / "blocker" / "config", std::make_shared<CloudRefusingBackend>(), nullptr, NoticeSink::standard_error()});
  // An account from before, to show whether the failed sign-in touches it.
  vt::write_text(state_file(), R"({"account":{"id":"old","email":"old@example.test","name":"Old"}})");
  stand_in_->add("/v1/auth/device/poll", 200,
                 std::string(R"({"refresh_token":")") + kToken + R"(","account":)" + kAccountJson + "}");
  CloudClient c(refusing, options());
  const SessionOutcome got = c.poll_device_sign_in("dc-77");
  ASSERT_EQ(got.kind, SessionOutcome::Kind::Failed);
  EXPECT_FALSE(got.error.empty());
  EXPECT_NE(got.error.find("blocker"), std::string::npos) << got.error;  // the store's own text
  EXPECT_FALSE(refusing.get(kCloudRefreshSecret));
  EXPECT_EQ(got.error.find(kToken), std::string::npos);
  // Unchanged to the byte: the account file is written only once the token has been stored. The
  // other order would show an account with no credential behind it.
  EXPECT_EQ(vt::read_text(state_file()), R"({"account":{"id":"old","email":"old@example.test","name":"Old"}})");
  EXPECT_TRUE(files_holding(root_.path(), kToken).empty());
}

TEST_F(CloudClientTest, ADamagedAccountFileIsMovedAsideNotOverwritten) {
  // Cut off in the middle, so it does not parse at all.
  const std::string damaged = R"({"account":{"id":"a","email":)";
  vt::write_text(state_file(), damaged);
  EXPECT_FALSE(client().load_cloud_state());
  EXPECT_FALSE(stdfs::exists(state_file()));
  auto aside = [&] {
    std::vector<stdfs::path> out;
    for (const auto& e : stdfs::directory_iterator(config())) {
      // Matched by the beginning of the name, because the rest differs from one moved file to the
      // next.
      if (e.path().filename().string().starts_with("cloud-account.json.corrupt-")) out.push_back(e.path());
    }
    return out;
  };
  ASSERT_EQ(aside().size(), 1u);
  // The moved file keeps the damaged text, so nothing the user had is lost.
  EXPECT_EQ(vt::read_text(aside()[0]), damaged);
  ASSERT_EQ(notices().size(), 1u);
  EXPECT_NE(notices()[0].find("cloud-account.json"), std::string::npos);
  EXPECT_NE(notices()[0].find("moved aside"), std::string::npos);

  // A damaged file that a save meets is kept beside the new one.
  const std::string other = R"(["acc-1"])";
  // Valid JSON of the wrong shape, a list where an object is expected; this counts as damaged too.
  vt::write_text(state_file(), other);
  const CloudState state{{"acc-2", "two@example.test", "Two"}};
  ASSERT_TRUE(client().save_cloud_state(state));
  EXPECT_EQ(client().load_cloud_state(), state);
  // The first moved file is still there, so the second did not take its name.
  EXPECT_EQ(aside().size(), 2u);
  EXPECT_EQ(notices().size(), 2u);

  // A readable file is simply replaced.
  ASSERT_TRUE(client().save_cloud_state(CloudState{{"acc-3", "three@example.test", "Three"}}));
  EXPECT_EQ(aside().size(), 2u);
}

TEST_F(CloudClientTest, NoConfigFolder) {
  CloudClientOptions o = options();
  // Only the client loses its folder. secrets_ was built with config() and can still store the
  // token.
  o.config_dir.reset();
  CloudClient c(secrets_, o);
  EXPECT_EQ(c.cloud_state_path().error().message, "no config directory");
  EXPECT_EQ(c.save_cloud_state(CloudState{}).error().message, "no config directory");
  EXPECT_FALSE(c.load_cloud_state());
  // The secret is stored first; the missing folder is the outcome, and the
  // desk counts as signed in without an account file.
  stand_in_->add("/v1/auth/device/poll", 200,
                 std::string(R"({"refresh_token":")") + kToken + R"(","account":)" + kAccountJson + "}");
  // The reply has no "status" member, yet the poll goes on to store the token: a token together
  // with an account is enough to count as finished.
  const SessionOutcome got = c.poll_device_sign_in("dc-77");
  EXPECT_EQ(got.kind, SessionOutcome::Kind::Failed);
  EXPECT_EQ(got.error, "no config directory");
  EXPECT_TRUE(c.signed_in());
}

}  // namespace
}  // namespace vessarin::cloud
