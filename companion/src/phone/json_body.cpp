/*
 * Turns a request body into JSON or a ready refusal, checking the content type, then the syntax,
 * then duplicate keys.
 */
#include "phone/json_body.hpp"

#include <nlohmann/json.hpp>

#include "util/text.hpp"

namespace vessarin::remote::mod {
namespace {

// application/json, or any application/<x>+json, parameters ignored.
bool json_body_content_type(const HttpRequest& request) {
  const auto value = request.header("Content-Type");
  if (!value) return false;
  const std::string mime = text::to_lower_ascii(text::trim_ascii(value->substr(0, value->find(';'))));
  if (mime == "application/json") return true;
  // The prefix has 12 characters and the suffix 5, so more than 17 means something stands between
  // them: "application/+json" is refused.
  return mime.rfind("application/", 0) == 0 && mime.size() > 17 && mime.ends_with("+json");
}

}  // namespace

std::optional<HttpResponse> read_json_body(const HttpRequest& request, Json& out) {
  if (!json_body_content_type(request)) {
    return text_response(415, "Expected request with `Content-Type: application/json`");
  }
  const std::string body = text::lossy_utf8(request.body);
  json::ParseOptions lenient;
  lenient.reject_duplicate_keys = false;
  // Parsed twice to tell two refusals apart: {"a":1,"a":2} passes this lenient pass and fails the
  // strict one below, giving 422 instead of 400. `out` is written only on success.
  if (auto syntax = json::parse(body, lenient); !syntax) {
    return text_response(400, "Failed to parse the request body as JSON");
  }
  auto parsed = json::parse(body);
  if (!parsed) return json_body_mismatch("duplicate key");
  out = std::move(*parsed);
  return std::nullopt;
}

HttpResponse json_body_mismatch(const std::string& reason) {
  return text_response(422, "Failed to deserialize the JSON body: " + reason);
}

}  // namespace vessarin::remote::mod
