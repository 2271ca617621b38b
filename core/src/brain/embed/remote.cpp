/*
 * Turns a query text into a normalised vector by asking the configured provider, with a cache and
 * a backoff in front of the network. embed_query_remote checks provider and signature, then the
 * backoff, then the cache, and only then calls request_embedding; the outcome goes to
 * record_success or record_failure. Separate mutexes guard backoff, cache and client, and none is
 * held during the exchange. Two callers that both miss the cache can therefore both send a
 * request.
 */
#include "brain/embed/remote.hpp"

#include <algorithm>
#include <thread>

#include <nlohmann/json.hpp>

#include "brain/embed/vectors.hpp"
#include "recall/embedding_cache.hpp"
#include "platform/http_client.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace vessarin::brain::embed {

namespace remote_detail {

// Collects the body and ends the exchange once the clock says the limit passed.
class EmbeddingBodySink final : public platform::HttpStreamSink {
 public:
  // The deadline is a point on the monotonic clock, not a duration, and the clock must outlive the
  // sink.
  EmbeddingBodySink(const Clock& clock, std::int64_t deadline) : clock_(clock), deadline_(deadline) {}
  bool on_head(const platform::HttpHead& head) override {
    head_ = head;
    return true;
  }
  bool on_data(std::string_view bytes) override {
    body_.append(bytes);
    return !expired();
  }
  // Checking here as well ends an exchange in which no data arrives.
  bool on_tick() override { return !expired(); }
  bool expired() {
    // Once set the flag stays set, so the caller can still tell this deadline from other endings
    // after the exchange.
    if (clock_.monotonic_ms() >= deadline_) timed_out_ = true;
    return timed_out_;
  }
  std::optional<platform::HttpHead> head_;
  std::string body_;
  bool timed_out_ = false;

 private:
  const Clock& clock_;
  std::int64_t deadline_;
};

std::string describe_transport(const platform::HttpOutcome& outcome) {
  switch (outcome.end) {
    case platform::HttpEnd::ConnectTimeout:
    case platform::HttpEnd::HeaderTimeout:
    case platform::HttpEnd::StallTimeout:
    case platform::HttpEnd::BodyTimeout:
    case platform::HttpEnd::TotalTimeout:
      // The same words as for the sink's own deadline, so the operator sees one cause whichever
      // limit fires first.
      return "no reply within 12 s";
    case platform::HttpEnd::Cancelled:
      return "request cancelled";
    case platform::HttpEnd::Refused:
      return "connection refused";
    case platform::HttpEnd::OverCap:
      return "reply too large";
    default:
      break;
  }
  if (!outcome.failure.reason.empty()) return "transport error: " + outcome.failure.reason;
  return "transport error";
}

}  // namespace remote_detail

// All trailing slashes go, so "base/v1//" becomes "base/v1/embeddings".
std::string embeddings_url(std::string_view base_url) {
  while (!base_url.empty() && base_url.back() == '/') base_url.remove_suffix(1);
  return std::string(base_url) + "/embeddings";
}

std::string embedding_request_body(std::string_view model, std::string_view text) {
  Json body = Json::object();
  body["model"] = std::string(model);
  // One input is sent, which is why the reply parser reads just the first element of "data".
  body["input"] = Json::array({std::string(text)});
  return json::dump_compact(body);
}

std::optional<std::vector<float>> parse_embedding_reply(std::string_view body) {
  auto parsed = json::parse(body, json::ParseOptions{.reject_duplicate_keys = false});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  auto data = parsed->find("data");
  if (data == parsed->end() || !data->is_array() || data->empty()) return std::nullopt;
  const Json& first = (*data)[0];
  if (!first.is_object()) return std::nullopt;
  auto embedding = first.find("embedding");
  if (embedding == first.end() || !embedding->is_array()) return std::nullopt;
  std::vector<float> vector;
  vector.reserve(embedding->size());
  for (const auto& element : *embedding) {
    if (element.is_number()) vector.push_back(element.get<float>());
  }
  // An empty array comes back as an empty vector, not as none, so the caller can report "empty
  // vector" instead of "malformed reply".
  return vector;
}

std::string embedding_failure_notice(std::string_view cause, std::int64_t retry_at_ms) {
  return "Remote embeddings failed (" + std::string(cause) + "); recall uses local vectors until " +
         timefmt::rfc3339_s(retry_at_ms) + ".";
}

RemoteEmbeddings::RemoteEmbeddings(RemoteEmbeddingDeps deps)
    : deps_(std::move(deps)), clock_(deps_.clock != nullptr ? deps_.clock : &system_clock()), http_(deps_.http) {}

RemoteEmbeddings::~RemoteEmbeddings() = default;

std::optional<EmbeddingProvider> RemoteEmbeddings::configured_provider() const {
  return load_embedding_provider(deps_.config_dir);
}

std::string RemoteEmbeddings::signature_of(const EmbeddingProvider& provider) const {
  // Accounts are fetched anew on each call, which lets embed_query_remote notice a change made
  // during a request. Without an account source the signature carries a null base URL.
  return embedding_provider_signature(provider, deps_.accounts ? deps_.accounts() : std::vector<credentials::Account>{});
}

EmbeddingBackoff RemoteEmbeddings::backoff() const {
  std::lock_guard lock(backoff_mu_);
  return backoff_;
}

void RemoteEmbeddings::reset_remote_embeddings() {
  {
    // Released before the cache lock is taken, so the two are not held together.
    std::lock_guard lock(backoff_mu_);
    backoff_ = {};
    backoff_signature_.clear();
  }
  clear_query_embedding_cache();
}

void RemoteEmbeddings::clear_query_embedding_cache() {
  std::lock_guard lock(cache_mu_);
  query_cache_.clear();
}

void RemoteEmbeddings::record_success() {
  std::lock_guard lock(backoff_mu_);
  backoff_ = {};
  backoff_signature_.clear();
}

void RemoteEmbeddings::record_failure(const std::string& signature, const std::string& cause,
                                      const NoticeSink* notices) {
  std::int64_t retry_at = 0;
  bool first = false;
  {
    std::lock_guard lock(backoff_mu_);
    // A run of failures belongs to one signature; a different one starts again at 1, with the
    // short delay and a new notice.
    if (backoff_signature_ != signature) backoff_ = {};
    backoff_signature_ = signature;
    backoff_.consecutive_failures += 1;
    first = backoff_.consecutive_failures == 1;
    std::int64_t delay = kEmbeddingFirstBackoffMs;
    // The delay doubles per further failure: 30 s, 60 s, 120 s, 240 s, 480 s, then 960 s cut to
    // 600 s. Stopping at the maximum also keeps a long run from overflowing.
    for (std::uint32_t i = 1; i < backoff_.consecutive_failures && delay < kEmbeddingMaxBackoffMs; ++i) delay *= 2;
    delay = std::min(delay, kEmbeddingMaxBackoffMs);
    // Wall-clock time, because the notice prints it as a date; the request deadline uses the
    // monotonic clock instead.
    retry_at = clock_->now_ms() + delay;
    backoff_.retry_at_ms = retry_at;
  }
  // The notice goes out after the lock is released, so a sink that calls backoff() does not
  // deadlock.
  const NoticeSink* tell = notices != nullptr ? notices : deps_.notices;
  if (first && tell != nullptr) tell->notify(embedding_failure_notice(cause, retry_at));
}

platform::HttpClient* RemoteEmbeddings::http_client() {
  // The lock makes concurrent first callers share one client. A failed creation leaves http_
  // empty, so the next call tries again.
  std::lock_guard lock(http_mu_);
  if (!http_) {
    auto made = platform::HttpClient::create();
    if (!made) return nullptr;
    http_ = std::shared_ptr<platform::HttpClient>(std::move(*made));
  }
  return http_.get();
}

std::optional<std::vector<float>> RemoteEmbeddings::embed_query_remote(const EmbeddingProvider& provider,
                                                                       const std::string& expected_signature,
                                                                       std::string_view text,
                                                                       const NoticeSink* notices) {
  // Read from disk on each call, so a provider the operator has just replaced is refused here.
  auto configured = configured_provider();
  if (!configured || configured->account_id != provider.account_id || configured->model != provider.model) {
    return std::nullopt;
  }
  const std::string signature = signature_of(provider);
  if (signature != expected_signature) return std::nullopt;
  {
    std::lock_guard lock(backoff_mu_);
    // This stands before the cache lookup, so during a backoff even a cached text yields none.
    // Once the retry time has passed the count is kept: if the first failure is followed by
    // another, the wait becomes 60 s, not 30 s.
    if (backoff_.consecutive_failures > 0) {
      if (backoff_signature_ != signature) {
        backoff_ = {};
        backoff_signature_.clear();
      } else if (clock_->now_ms() < backoff_.retry_at_ms) {
        return std::nullopt;
      }
    }
  }
  // The learned-vector key form: FNV-1a over the signature, a zero byte and the text.
  const std::string key = recall::learned_embedding_key(signature, text);
  {
    std::lock_guard lock(cache_mu_);
    // Cached vectors were normalised before they were stored, so a hit equals the fresh result.
    if (auto it = query_cache_.find(key); it != query_cache_.end()) return it->second;
  }
  EmbeddingReply reply = request_embedding(provider, expected_signature, text);
  if (!reply.vector) {
    record_failure(signature, reply.cause, notices);
    return std::nullopt;
  }
  std::vector<float> vector = std::move(*reply.vector);
  if (!acceptable_vector(vector)) {
    record_failure(signature, vector.empty() ? "empty vector" : "non-finite vector", notices);
    return std::nullopt;
  }
  // The account may have changed while the request ran; without this second look, a vector from
  // one endpoint could be cached under another's signature.
  if (signature_of(provider) != signature) {
    record_failure(signature, "provider changed during the request", notices);
    return std::nullopt;
  }
  normalize_l2(vector);
  // Clears the whole run, so the next failure starts at the first delay and is announced again.
  record_success();
  {
    std::lock_guard lock(cache_mu_);
    query_cache_[key] = vector;
  }
  return vector;
}

EmbeddingReply RemoteEmbeddings::request_embedding(const EmbeddingProvider& provider,
                                                   const std::string& expected_signature, std::string_view text) {
  const auto accounts = deps_.accounts ? deps_.accounts() : std::vector<credentials::Account>{};
  const credentials::Account* account = find_embedding_account(accounts, provider.account_id);
  if (account == nullptr) return {std::nullopt, "the embedding account is gone"};
  const auto base = embedding_base_url(account);
  if (!base) return {std::nullopt, "the embedding account has no base URL"};
  // Checked against the very base URL the request will use, since the accounts were fetched again
  // after the caller's own check.
  if (embedding_signature_for(provider, base) != expected_signature) {
    return {std::nullopt, "the embedding account changed"};
  }
  platform::HttpRequest request;
  request.method = "POST";
  request.url = embeddings_url(*base);
  request.headers.emplace_back("Content-Type", "application/json");
  if (deps_.secret) {
    // With a missing or blank secret the request goes out without an Authorization header.
    if (auto secret = deps_.secret(account->secret_key_name()); secret && !text::is_blank(*secret)) {
      request.headers.emplace_back("Authorization", "Bearer " + *secret);
    }
  }
  request.body = embedding_request_body(provider.model, text);
  request.clock = clock_;
  // Headers and body may each take the full limit; the sink's deadline bounds the two together.
  request.header_timeout_ms = kEmbeddingRequestLimitMs;
  request.body_timeout_ms = kEmbeddingRequestLimitMs;

  platform::HttpClient* client = http_client();
  if (client == nullptr) return {std::nullopt, "HTTP client unavailable"};

  remote_detail::EmbeddingBodySink sink(*clock_, clock_->monotonic_ms() + kEmbeddingRequestLimitMs);
  platform::HttpOutcome outcome;
  std::thread exchange([&] { outcome = client->stream(request, sink); });
  // Joined before sink and outcome are read, so the locals captured by reference outlive the
  // thread and its writes are visible here.
  exchange.join();

  // Tested before the outcome, because an exchange the sink stopped would otherwise be described
  // by how the client reports that stop.
  if (sink.timed_out_) return {std::nullopt, "no reply within 12 s"};
  if (!outcome.ok()) return {std::nullopt, remote_detail::describe_transport(outcome)};
  // Without a response head the status is 0, which falls outside 200 to 299 and is reported as
  // "HTTP 0".
  const long status = sink.head_ ? sink.head_->status : 0;
  if (status < 200 || status > 299) return {std::nullopt, "HTTP " + std::to_string(status)};
  auto vector = parse_embedding_reply(sink.body_);
  if (!vector) return {std::nullopt, "malformed reply"};
  return {std::move(vector), {}};
}

}  // namespace vessarin::brain::embed
