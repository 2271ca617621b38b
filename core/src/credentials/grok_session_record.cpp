#include "credentials/grok_session_record.hpp"

#include <nlohmann/json.hpp>

#include "util/json.hpp"

namespace vessarin::credentials {

namespace {
Json opt(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
}  // namespace

std::string grok_session_to_text(const GrokSession& s) {
  Json j = Json::object();
  j["access_token"] = s.access_token;
  j["refresh_token"] = opt(s.refresh_token);
  j["expires_at_ms"] = s.expires_at_ms;
  j["obtained_at_ms"] = s.obtained_at_ms;
  j["scope"] = opt(s.scope);
  j["email"] = opt(s.email);
  j["name"] = opt(s.name);
  j["picture"] = opt(s.picture);
  j["user_id"] = opt(s.user_id);
  j["oidc_sub"] = opt(s.oidc_sub);
  return json::dump_pretty(j);
}

Result<GrokSession> grok_session_from_text(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return Error(ErrorKind::InvalidData, "the Grok session is not valid JSON");
  json::RecordReader r(*doc, "Grok session");
  GrokSession s;
  r.required("access_token", s.access_token);
  r.optional("refresh_token", s.refresh_token);
  r.required("expires_at_ms", s.expires_at_ms);
  r.required("obtained_at_ms", s.obtained_at_ms);
  r.optional("scope", s.scope);
  r.optional("email", s.email);
  r.optional("name", s.name);
  r.optional("picture", s.picture);
  r.optional("user_id", s.user_id);
  r.optional("oidc_sub", s.oidc_sub);
  if (!r.ok()) return r.error();
  return s;
}

}  // namespace vessarin::credentials
