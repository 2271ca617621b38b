#include "agent/providers/account_models.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "agent/model/provider_adapter.hpp"
#include "agent/providers/http_stream.hpp"
#include "util/json.hpp"
#include "util/text.hpp"

namespace vessarin::agent::providers {
namespace {

class Collect final : public HttpStreamHandler {
 public:
  bool on_data(std::string_view bytes) override {
    body.append(bytes);
    return true;
  }
  std::string body;
};

}  // namespace

ModelList model_ids_from_listing(const Json& body) {
  ModelList ids;
  if (!body.is_object()) return ids;
  auto data = body.find("data");
  if (data == body.end() || !data->is_array()) return ids;
  for (const Json& entry : *data) {
    if (!entry.is_object()) continue;
    auto id = entry.find("id");
    if (id != entry.end() && id->is_string()) ids.push_back(id->get<std::string>());
  }
  std::stable_sort(ids.begin(), ids.end());
  return ids;
}

Result<ModelList> fetch_account_models(std::string_view api_key, std::string_view base_url,
                                       const FetchModelsOptions& options) {
  HttpStreamRequest request;
  request.method = "GET";
  request.url = std::string(trim_trailing_slashes(base_url)) + "/models";
  const bool blank_key = text::trim(api_key).empty();
  if (!blank_key) request.headers.emplace_back("Authorization", "Bearer " + std::string(api_key));
  request.connect_timeout_ms = options.timeout_ms;
  request.header_timeout_ms = options.timeout_ms;
  request.stall_timeout_ms = options.timeout_ms;
  request.max_body_bytes = options.max_body_bytes;
  request.clock = options.clock;
  request.cancel = options.cancel;

  // A key pasted with a line break cannot be sent as a header; say so rather
  // than letting the HTTP library reject it with a less helpful text.
  RequestHeaders check;
  if (!blank_key) check.set("Authorization", "Bearer " + std::string(api_key));
  if (check.error()) return Error(ErrorKind::InvalidInput, *check.error());

  Collect collect;
  HttpStreamResult result = perform_http_stream(request, collect);
  if (result.end != HttpStreamEnd::Complete) return Error(ErrorKind::Io, result.error);
  const long status = result.head ? result.head->status : 0;
  if (status < 200 || status > 299) {
    if (status == 401 && blank_key) return Error(ErrorKind::PermissionDenied, "HTTP 401 — paste an API key, then Test again");
    std::string message = "HTTP " + std::to_string(status);
    if (auto reason = platform::http_reason_phrase(status); !reason.empty()) message += " " + std::string(reason);
    return Error(status == 401 || status == 403 ? ErrorKind::PermissionDenied : ErrorKind::Other, message);
  }
  json::ParseOptions lenient;
  lenient.reject_duplicate_keys = false;
  auto parsed = json::parse(collect.body, lenient);
  if (!parsed) return std::move(parsed).error();
  return model_ids_from_listing(*parsed);
}

}  // namespace vessarin::agent::providers
