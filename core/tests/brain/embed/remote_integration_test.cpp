// Query embeddings against the loopback script server playing "/embeddings":
// the request's form, what replies are accepted, the query cache, and the
// backoff after failures with its one notice per run of failures.
#include <gtest/gtest.h>

#include <mutex>

#include "brain/embed/remote.hpp"
#include "support/script_server.hpp"
#include "support/temp_dir.hpp"
#include "util/fs.hpp"

namespace vessarin::brain::embed {
namespace {

// A recognisable value: the tests look for it in the Authorization header and make sure that it
// does not turn up in notices.
constexpr std::string_view kSecret = "sk-test-secret-value";

// The numbers are pasted in unchecked, so a test can also pass an empty list or elements that are
// not numbers.
std::string reply_with(const std::string& numbers) {
  return R"({"object":"list","data":[{"object":"embedding","index":0,"embedding":[)" + numbers + "]}]}";
}

// The client holds pointers to the clock and the sink, and callbacks that capture this fixture. So
// the fixture must stay where it was built, and the client is declared after everything the
// callbacks use, to be destroyed before it.
struct EmbeddingFixture {
  testing::ScriptServer server;
  testing::TempDir config{"embed-config"};
  ManualClock clock{1'800'000'000'000};
  // Guards the list of notices, which the sink appends to. Tests read it through notice_texts,
  // which copies the list under the same lock.
  std::mutex notices_mu;
  std::vector<std::string> notices;
  NoticeSink sink{[this](const std::string& text) {
    std::lock_guard lock(notices_mu);
    notices.push_back(text);
  }};
  std::string base_suffix = "/v1";
  std::optional<std::string> secret = std::string(kSecret);
  std::unique_ptr<RemoteEmbeddings> remote;
  EmbeddingProvider provider{"acct", "embed-small"};

  EmbeddingFixture() {
    (void)fs::write_file_atomic(config.path() / "embedding-provider.json",
                                R"({"account_id":"acct","model":"embed-small"})");
    RemoteEmbeddingDeps deps;
    deps.config_dir = config.path();
    // Reads the suffix on each call, so a test can change the account's base URL after the client
    // has been built. The secret below works the same way.
    deps.accounts = [this] {
      credentials::Account account;
      account.id = "acct";
      account.provider = "custom";
      account.base_url = server.base_url() + base_suffix;
      return std::vector<credentials::Account>{account};
    };
    deps.secret = [this](std::string_view key) -> std::optional<std::string> {
      // The key must be "account:" followed by the account id. Any other form finds no secret,
      // which would show as a missing Authorization header.
      if (key != "account:acct") return std::nullopt;
      return secret;
    };
    deps.clock = &clock;
    deps.notices = &sink;
    remote = std::make_unique<RemoteEmbeddings>(deps);
  }
  // Computed anew on each call, so after a change of the base URL the query is sent with the
  // signature that matches it.
  std::string signature() { return remote->signature_of(provider); }
  std::optional<std::vector<float>> embed(std::string_view text) {
    return remote->embed_query_remote(provider, signature(), text);
  }
  std::vector<std::string> notice_texts() {
    std::lock_guard lock(notices_mu);
    return notices;
  }
};

TEST(RemoteEmbeddings, RequestFormTrailingSlashesAndAuthorization) {
  EmbeddingFixture f;
  f.base_suffix = "/v1///";
  // The reply is not of unit length; the 0.6 and 0.8 expected below show that the client
  // normalizes what it receives.
  f.server.add(testing::json_response(200, reply_with("3,4")));
  auto v = f.embed("how to deploy");
  ASSERT_TRUE(v);
  EXPECT_FLOAT_EQ((*v)[0], 0.6F);
  EXPECT_FLOAT_EQ((*v)[1], 0.8F);
  auto requests = f.server.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].method, "POST");
  // All trailing slashes are dropped before the endpoint is appended; otherwise the path would
  // contain a run of them.
  EXPECT_EQ(requests[0].path(), "/v1/embeddings");
  // The whole body is compared, so key order counts, and a single text is still sent as an array.
  EXPECT_EQ(requests[0].body, R"({"model":"embed-small","input":["how to deploy"]})");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer " + std::string(kSecret));
}

TEST(RemoteEmbeddings, BlankSecretSendsNoAuthorization) {
  // A secret of white space is treated like an absent one: the request still goes out, just
  // without the header. Each value gets its own fixture, so request 0 belongs to it.
  for (std::optional<std::string> secret : {std::optional<std::string>("  \t"), std::optional<std::string>()}) {
    EmbeddingFixture f;
    f.secret = secret;
    f.server.add(testing::json_response(200, reply_with("1,0")));
    ASSERT_TRUE(f.embed("q"));
    EXPECT_EQ(f.server.requests().at(0).header("Authorization"), "");
  }
}

TEST(RemoteEmbeddings, AcceptedRepliesAndMixedElements) {
  EmbeddingFixture f;
  // A 201 is as good as a 200. Elements that are not numbers are skipped, leaving 0, 2, 0; with
  // length 2 the middle one becomes 1.
  f.server.add(testing::json_response(201, reply_with(R"(0,"x",2,null,{"a":1},0)")));
  auto v = f.embed("mixed");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->size(), 3U);  // 0, 2, 0
  EXPECT_FLOAT_EQ((*v)[1], 1.0F);
}

TEST(RemoteEmbeddings, SameQueryTwiceIsOneRequestUntilReset) {
  EmbeddingFixture f;
  // A reply added without a repeat count keeps being served, so this one answers all three
  // requests below.
  f.server.add(testing::json_response(200, reply_with("1,1")));
  ASSERT_TRUE(f.embed("same"));
  ASSERT_TRUE(f.embed("same"));
  EXPECT_EQ(f.server.request_count(), 1U);
  // Resetting the client also empties the query cache, as clear_query_embedding_cache does further
  // down, so the same text is sent again.
  f.remote->reset_remote_embeddings();
  ASSERT_TRUE(f.embed("same"));
  EXPECT_EQ(f.server.request_count(), 2U);
  f.remote->clear_query_embedding_cache();
  ASSERT_TRUE(f.embed("same"));
  EXPECT_EQ(f.server.request_count(), 3U);
}

TEST(RemoteEmbeddings, BackoffAfterAFailureAndRecoveryByItself) {
  EmbeddingFixture f;
  // Limited to two uses: the first two requests get the 400 and the third falls through to the 200
  // added next.
  f.server.add([] {
    auto r = testing::json_response(400, R"({"error":"bad"})");
    r.times = 2;
    return r;
  }());
  f.server.add(testing::json_response(200, reply_with("1,0")));

  const std::int64_t start = f.clock.now_ms();
  EXPECT_FALSE(f.embed("first"));
  EXPECT_EQ(f.server.request_count(), 1U);
  // An exact comparison works because the manual clock does not move during the request.
  EXPECT_EQ(f.remote->backoff().retry_at_ms, start + 30'000);
  // Within 30 s nothing is sent, whatever the text.
  f.clock.advance_ms(29'999);
  EXPECT_FALSE(f.embed("another text"));
  EXPECT_EQ(f.server.request_count(), 1U);
  // At 30 s the next query tries again; it fails too: 60 s now.
  f.clock.advance_ms(1);
  EXPECT_FALSE(f.embed("another text"));
  EXPECT_EQ(f.server.request_count(), 2U);
  EXPECT_EQ(f.remote->backoff().consecutive_failures, 2U);
  EXPECT_EQ(f.remote->backoff().retry_at_ms, f.clock.now_ms() + 60'000);
  // One second short of the 60 still sends nothing. The wait ends exactly at the retry time, as
  // the next step shows.
  f.clock.advance_ms(59'000);
  EXPECT_FALSE(f.embed("another text"));
  EXPECT_EQ(f.server.request_count(), 2U);
  f.clock.advance_ms(1'000);
  // Recovered: the success clears the state.
  EXPECT_TRUE(f.embed("another text"));
  EXPECT_EQ(f.server.request_count(), 3U);
  EXPECT_EQ(f.remote->backoff().consecutive_failures, 0U);

  auto notices = f.notice_texts();
  ASSERT_EQ(notices.size(), 1U);
  // The time is that of the first failure, start + 30 s. The second failure moved the retry time
  // on but added no notice, as it belongs to the same run.
  EXPECT_EQ(notices[0], "Remote embeddings failed (HTTP 400); recall uses local vectors until " +
                            timefmt::rfc3339_s(start + 30'000) + ".");
  for (const auto& n : notices) EXPECT_EQ(n.find(kSecret), std::string::npos);
}

TEST(RemoteEmbeddings, BackoffDoublesUpToTenMinutesAndNoticesOncePerRun) {
  EmbeddingFixture f;
  f.server.add(testing::json_response(500, "{}"));
  std::vector<std::int64_t> delays;
  for (int i = 0; i < 7; ++i) {
    EXPECT_FALSE(f.embed("q"));
    delays.push_back(f.remote->backoff().retry_at_ms - f.clock.now_ms());
    // Jumps to the very moment a retry is allowed. Without this the next query would be held back,
    // no new failure would count, and the delay would stay at 30 s.
    f.clock.set_now_ms(f.remote->backoff().retry_at_ms);
  }
  // The delay doubles from 30 s to 480 s; the next doubling would be 960 s and is held at 600 s.
  EXPECT_EQ(delays, (std::vector<std::int64_t>{30'000, 60'000, 120'000, 240'000, 480'000, 600'000, 600'000}));
  EXPECT_EQ(f.notice_texts().size(), 1U);
  // A reset starts a new run: its first failure is told again.
  f.remote->reset_remote_embeddings();
  EXPECT_FALSE(f.embed("q"));
  EXPECT_EQ(f.notice_texts().size(), 2U);
  EXPECT_EQ(f.remote->backoff().consecutive_failures, 1U);
}

TEST(RemoteEmbeddings, AnotherSignatureClearsTheBackoff) {
  EmbeddingFixture f;
  f.server.add([] {
    auto r = testing::json_response(500, "{}");
    r.times = 1;
    return r;
  }());
  f.server.add(testing::json_response(200, reply_with("0,1")));
  EXPECT_FALSE(f.embed("q"));
  f.base_suffix = "/v2";  // the account's base URL changed: another signature
  // The clock has not moved since the failure, so the old backoff would still block this query.
  // Only the new signature lets it through.
  EXPECT_TRUE(f.embed("q"));
  EXPECT_EQ(f.server.requests().back().path(), "/v2/embeddings");
}

TEST(RemoteEmbeddings, NoRequestForAnotherProviderOrSignature) {
  EmbeddingFixture f;
  f.server.add(testing::json_response(200, reply_with("0,1")));
  EXPECT_FALSE(f.remote->embed_query_remote({"acct", "other-model"}, f.signature(), "q"));
  // The model matches here, but the signature has null where the current one has the base URL. A
  // caller with outdated settings gets nothing, and no text leaves the process.
  EXPECT_FALSE(f.remote->embed_query_remote(f.provider, "[2,\"acct\",\"embed-small\",null]", "q"));
  EXPECT_EQ(f.server.request_count(), 0U);
}

TEST(RemoteEmbeddings, UnusableRepliesCountAsFailures) {
  // Each reply has status 200, so it is the body that fails: no JSON, no data, no numbers, a zero
  // vector that cannot be normalized, or a string for the embedding.
  const std::pair<int, std::string> cases[] = {
      {200, "not json"}, {200, R"({"data":[]})"}, {200, reply_with("")}, {200, reply_with("0,0")},
      {200, R"({"data":[{"embedding":"x"}]})"}};
  for (const auto& [status, body] : cases) {
    EmbeddingFixture f;
    f.server.add(testing::json_response(status, body));
    EXPECT_FALSE(f.embed("q")) << body;
    EXPECT_EQ(f.remote->backoff().consecutive_failures, 1U) << body;
    EXPECT_EQ(f.notice_texts().size(), 1U) << body;
  }
}

TEST(RemoteEmbeddings, TransportFailureNamesItsCauseNotTheKey) {
  // Lends its config folder, clock and sink to a second client. That client needs its own account
  // callback, as the fixture's points to a server that answers.
  EmbeddingFixture f;
  f.base_suffix = "/v1";
  // Nothing listens on port 9 of the loopback.
  RemoteEmbeddingDeps deps;
  deps.config_dir = f.config.path();
  deps.accounts = [] {
    credentials::Account account;
    account.id = "acct";
    account.provider = "custom";
    account.base_url = "http://127.0.0.1:9";
    return std::vector<credentials::Account>{account};
  };
  // Hands out the secret for any key, so it is in use during the failing request and its absence
  // from the notice means something.
  deps.secret = [](std::string_view) { return std::optional<std::string>(std::string(kSecret)); };
  deps.clock = &f.clock;
  deps.notices = &f.sink;
  RemoteEmbeddings remote(deps);
  EXPECT_FALSE(remote.embed_query_remote(f.provider, remote.signature_of(f.provider), "q"));
  auto notices = f.notice_texts();
  ASSERT_EQ(notices.size(), 1U);
  // Only the start is compared, as the detail that follows is not fixed by this test.
  EXPECT_TRUE(notices[0].starts_with("Remote embeddings failed (transport error")) << notices[0];
  EXPECT_EQ(notices[0].find(kSecret), std::string::npos);
}

}  // namespace
}  // namespace vessarin::brain::embed
