// Query vectors from the operator's embedding provider: one POST to
// "<base URL>/embeddings" per new query text, a cache of the vectors already
// fetched, and a backoff after failures.
//
// A failed request (transport error, status outside 200-299, a reply without
// a usable vector) does not turn remote vectors off for good: recall scores
// without the vector part until a retry time read from the clock, 30 s after
// the first failure and doubling with each further consecutive failure up to
// 10 minutes; the first query after that time tries again. A success,
// `reset_remote_embeddings` or another provider signature clears the state.
// The first failure of each run of failures tells the operator once, with its
// cause (never the key) and the retry time.
//
// One object per engine. The cache and the backoff each have their own mutex,
// held for map and field operations only, never during the HTTP exchange, which
// runs on a thread of its own that the caller waits for (the caller may itself
// be inside an asynchronous runtime).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "brain/embed/provider.hpp"
#include "credentials/accounts.hpp"
#include "util/notice_sink.hpp"
#include "util/time.hpp"

namespace vessarin::platform {
class HttpClient;
}

namespace vessarin::brain::embed {

// The whole exchange, measured on the clock.
inline constexpr std::int64_t kEmbeddingRequestLimitMs = 12'000;
inline constexpr std::int64_t kEmbeddingFirstBackoffMs = 30'000;
inline constexpr std::int64_t kEmbeddingMaxBackoffMs = 600'000;

struct RemoteEmbeddingDeps {
  // The per-user configuration folder ("embedding-provider.json").
  std::optional<stdfs::path> config_dir;
  // The accounts store, read again for every signature.
  std::function<std::vector<credentials::Account>()> accounts;
  // The secret of a key name ("account:<id>"), or none.
  std::function<std::optional<std::string>(std::string_view key_name)> secret;
  const Clock* clock = nullptr;             // null: the system clock
  const NoticeSink* notices = nullptr;      // null: notices are dropped
  std::shared_ptr<platform::HttpClient> http;  // null: made on first use
};

// What one request gave: the vector (not yet normalised or checked), or the
// cause of its failure in words the operator may read.
struct EmbeddingReply {
  std::optional<std::vector<float>> vector;
  std::string cause;
};

// The backoff as it stands (for tests and the account manager's status line).
struct EmbeddingBackoff {
  std::uint32_t consecutive_failures = 0;
  std::int64_t retry_at_ms = 0;  // wall time on the clock
};

class RemoteEmbeddings {
 public:
  explicit RemoteEmbeddings(RemoteEmbeddingDeps deps);
  ~RemoteEmbeddings();
  RemoteEmbeddings(const RemoteEmbeddings&) = delete;
  RemoteEmbeddings& operator=(const RemoteEmbeddings&) = delete;

  // The query's unit vector from the provider the index was built with, or
  // none: provider no longer configured (or another account or model), another
  // signature, backing off, or the request failed or gave an unusable vector.
  // The first failure of a run of failures tells `notices` (null: the
  // deps' sink), so a run's query tells that run.
  std::optional<std::vector<float>> embed_query_remote(const EmbeddingProvider& provider,
                                                       const std::string& expected_signature, std::string_view text,
                                                       const NoticeSink* notices = nullptr);

  // One exchange with the provider's endpoint.
  EmbeddingReply request_embedding(const EmbeddingProvider& provider, const std::string& expected_signature,
                                   std::string_view text);

  // Clears the backoff and empties the query cache (after the operator picks
  // an embedding account).
  void reset_remote_embeddings();
  // Empties the query cache (after the operator stops using one).
  void clear_query_embedding_cache();

  std::optional<EmbeddingProvider> configured_provider() const;
  std::string signature_of(const EmbeddingProvider& provider) const;
  EmbeddingBackoff backoff() const;
  const Clock& clock() const { return *clock_; }

 private:
  void record_failure(const std::string& signature, const std::string& cause, const NoticeSink* notices);
  void record_success();
  platform::HttpClient* http_client();

  RemoteEmbeddingDeps deps_;
  const Clock* clock_;

  mutable std::mutex cache_mu_;
  std::unordered_map<std::string, std::vector<float>> query_cache_;

  mutable std::mutex backoff_mu_;
  EmbeddingBackoff backoff_;
  std::string backoff_signature_;

  std::mutex http_mu_;
  std::shared_ptr<platform::HttpClient> http_;
};

// "Remote embeddings failed ({cause}); recall uses local vectors until {time}."
std::string embedding_failure_notice(std::string_view cause, std::int64_t retry_at_ms);

// The request's URL: the base without its trailing "/" characters, then
// "/embeddings".
std::string embeddings_url(std::string_view base_url);
// {"model": ..., "input": [text]}.
std::string embedding_request_body(std::string_view model, std::string_view text);
// The numeric elements of data[0].embedding; none when the reply lacks that shape.
std::optional<std::vector<float>> parse_embedding_reply(std::string_view body);

}  // namespace vessarin::brain::embed
