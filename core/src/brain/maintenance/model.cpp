/*
 * Turns the provider file, the account list and the secret lookup into one blocking chat request,
 * and holds the checks for what comes back. `ask` reads the provider file and the accounts anew on
 * every call, so an edit counts from the next request; only the HTTP client is kept between calls,
 * behind a mutex. Failures on the way collapse into the same empty optional, so a caller cannot
 * tell a missing configuration from a failed request. The checks are free functions that share no
 * state with the model object.
 */
#include "brain/maintenance/model.hpp"

#include <nlohmann/json.hpp>

#include <exception>
#include <set>

#include "brain/base/embedding.hpp"
#include "brain/base/write_lock.hpp"
#include "brain/embed/provider.hpp"
#include "memory/record.hpp"
#include "platform/http_client.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace vessarin::brain::maintenance {

std::optional<MaintenanceProvider> load_maintenance_provider(const std::optional<stdfs::path>& config_dir) {
  if (!config_dir) return std::nullopt;
  const stdfs::path path = *config_dir / std::string(kMaintenanceProviderFileName);
  std::error_code ec;
  if (!stdfs::exists(path, ec)) return std::nullopt;
  auto text = read_to_string_with_retry(path);
  if (!text) return std::nullopt;
  // The two provider files share one shape and one strict reader.
  auto parsed = embed::parse_embedding_provider(*text);
  if (!parsed) return std::nullopt;
  return MaintenanceProvider{std::move(parsed->account_id), std::move(parsed->model)};
}

bool has_maintenance_provider(const std::optional<stdfs::path>& config_dir) {
  // Loads and parses the whole file, so one that exists but does not parse counts as no provider.
  return load_maintenance_provider(config_dir).has_value();
}

std::optional<std::string_view> cut_json_array(std::string_view reply) {
  // The widest span is taken so that nested arrays and prose around them survive: `Sure: [1,[2]]
  // done` gives `[1,[2]]`. Prose with brackets of its own widens the span too, `[a] and [b]` being
  // returned whole, so the caller still has to parse the result. The view points into `reply`,
  // which must outlive it.
  const std::size_t open = reply.find('[');
  if (open == std::string_view::npos) return std::nullopt;
  const std::size_t close = reply.rfind(']');
  if (close == std::string_view::npos || close < open) return std::nullopt;
  return reply.substr(open, close - open + 1);
}

bool is_grounded_in(const std::vector<std::string_view>& sources, std::string_view proposed) {
  const std::string_view trimmed = text::trim(proposed);
  if (trimmed.size() < 12) return false;
  std::set<std::string, std::less<>> vocabulary;
  for (std::string_view source : sources) {
    for (std::string& token : keyword_tokens(source)) vocabulary.insert(std::move(token));
  }
  // With no source tokens nothing can be shared, so the text is refused without looking at it
  // further.
  if (vocabulary.empty()) return false;
  // A set, so that a word repeated in the proposal counts once and cannot reach the two-token
  // limit alone.
  std::set<std::string, std::less<>> shared;
  for (std::string& token : keyword_tokens(trimmed)) {
    if (vocabulary.contains(token)) shared.insert(std::move(token));
  }
  if (shared.size() >= 2) return true;
  // A single shared token has to be distinctive: a six-byte one such as `parser` is enough, while
  // a five-byte one such as `cache` needs a second beside it.
  return shared.size() == 1 && shared.begin()->size() > 5;
}

bool record_unchanged(const std::vector<memory::MemoryRecord>& snapshot,
                      const std::vector<memory::MemoryRecord>& current, std::string_view id) {
  const auto first = [id](const std::vector<memory::MemoryRecord>& list) -> const memory::MemoryRecord* {
    for (const memory::MemoryRecord& r : list) {
      if (r.id == id) return &r;
    }
    return nullptr;
  };
  const memory::MemoryRecord* before = first(snapshot);
  const memory::MemoryRecord* now = first(current);
  // A memory deleted since the snapshot, or one that was never in it, counts as changed.
  if (before == nullptr || now == nullptr) return false;
  // Status and salience are tested on the current record only; the JSON comparison at the end then
  // demands that the earlier one agrees.
  if (now->status != memory::MemoryStatus::Active) return false;
  if (now->salience.value_or(0) > 0) return false;
  // Compared as JSON values: key order and formatting play no part.
  return nlohmann::json(memory::record_to_json(*before)) == nlohmann::json(memory::record_to_json(*now));
}

std::string maintenance_timestamp(const Clock& clock) {
  const std::int64_t ms = clock.now_ms();
  std::string text = timefmt::rfc3339_ms(ms);  // "...:07.123Z"
  if (!text.empty() && text.back() == 'Z') text.pop_back();
  // Only a fraction of exactly `.000` is dropped: `07.000Z` becomes `07+00:00`, while `07.120Z`
  // keeps its three digits as `07.120+00:00`.
  if (const std::size_t dot = text.rfind('.'); dot != std::string::npos && text.substr(dot) == ".000") {
    text.erase(dot);
  }
  return text + "+00:00";
}

std::optional<std::string> maintenance_endpoint(const credentials::Account* account) {
  std::optional<std::string> base = embed::embedding_base_url(account);
  if (!base) return std::nullopt;
  while (!base->empty() && base->back() == '/') base->pop_back();
  // A base ending in `/v1//` gives `/v1/chat/completions`; without the loop above, the extra
  // slashes would stay in the path.
  return *base + "/chat/completions";
}

FileMaintenanceModel::FileMaintenanceModel(MaintenanceModelDeps deps) : deps_(std::move(deps)) {}
FileMaintenanceModel::~FileMaintenanceModel() = default;

bool FileMaintenanceModel::configured() { return has_maintenance_provider(deps_.config_dir); }

std::shared_ptr<platform::HttpClient> FileMaintenanceModel::client() {
  // The lock spans the check and the creation, so two first requests at once cannot make two
  // clients. It is released on return, before the request is sent, so parallel requests do not
  // wait here for each other's replies.
  std::lock_guard lock(client_mu_);
  if (!client_) {
    auto made = platform::HttpClient::create();
    // A failed creation is not remembered; the next request tries again.
    if (!made) return nullptr;
    client_ = std::shared_ptr<platform::HttpClient>(std::move(*made));
  }
  return client_;
}

namespace {

// The trimmed `choices[0].message.content`; none for any other shape or a
// blank text.
std::optional<std::string> maintenance_reply_content(const platform::HttpResponse& response) {
  // Transport failure and any status outside 200 to 299 are treated alike, before the body is
  // parsed.
  if (!response.outcome.ok() || response.status() < 200 || response.status() > 299) return std::nullopt;
  auto body = json::parse(response.body);
  if (!body || !body->is_object()) return std::nullopt;
  const Json* choices = json::find_member(*body, "choices");
  if (choices == nullptr || !choices->is_array() || choices->empty()) return std::nullopt;
  const Json& first = (*choices)[0];
  if (!first.is_object()) return std::nullopt;
  const Json* message = json::find_member(first, "message");
  if (message == nullptr || !message->is_object()) return std::nullopt;
  const std::string* content = json::text_member(*message, "content");
  if (content == nullptr) return std::nullopt;
  const std::string_view trimmed = text::trim(*content);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

std::optional<std::string> FileMaintenanceModel::ask(std::string_view system_prompt, std::string_view user_text) {
  try {
    const std::optional<MaintenanceProvider> provider = load_maintenance_provider(deps_.config_dir);
    if (!provider || !deps_.accounts) return std::nullopt;
    const std::vector<credentials::Account> accounts = deps_.accounts();
    // The id is matched byte for byte; the account's switches and model list
    // are not consulted.
    const credentials::Account* account = embed::find_embedding_account(accounts, provider->account_id);
    std::optional<std::string> endpoint = maintenance_endpoint(account);
    // An account id that matches nothing ends here, because a null account has no endpoint. The
    // dereference of `account` below depends on this return.
    if (!endpoint) return std::nullopt;
    std::string key;
    if (deps_.secret) key = deps_.secret(account->secret_key_name()).value_or("");

    Json body = Json::object();
    body["model"] = provider->model;
    Json messages = Json::array();
    messages.push_back(Json{{"role", "system"}, {"content", std::string(system_prompt)}});
    messages.push_back(Json{{"role", "user"}, {"content", std::string(user_text)}});
    body["messages"] = std::move(messages);
    body["temperature"] = 0.2;
    body["stream"] = false;

    platform::HttpRequest request;
    request.method = "POST";
    request.url = std::move(*endpoint);
    request.headers.emplace_back("Content-Type", "application/json");
    // Without a lookup function, a stored secret or a non-blank key, the header is left out
    // instead of sending an empty bearer token, so an endpoint that needs no key can still be
    // used.
    if (!text::is_blank(key)) request.headers.emplace_back("Authorization", "Bearer " + key);
    request.body = json::dump_compact(body);
    request.clock = deps_.clock != nullptr ? deps_.clock : &system_clock();
    request.connect_timeout_ms = kMaintenanceRequestLimitMs;
    request.header_timeout_ms = kMaintenanceRequestLimitMs;
    request.body_timeout_ms = kMaintenanceRequestLimitMs;

    const std::shared_ptr<platform::HttpClient> http = client();
    if (!http) return std::nullopt;
    // Any unusable reply uses up an attempt, a refused status or blank content as much as a
    // network error, and the same request is sent again without a pause. The first usable content
    // ends the loop.
    for (int attempt = 0; attempt < kMaintenanceAttempts; ++attempt) {
      if (auto content = maintenance_reply_content(http->fetch(request))) return content;
    }
    return std::nullopt;
  } catch (const std::exception&) {
    // A request that throws gives no answer, like every other failure.
    return std::nullopt;
  }
}

}  // namespace vessarin::brain::maintenance
