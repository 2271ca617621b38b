/*
 * Turns one sign-in event into the JSON object a phone receives: a "type" tag plus the fields of
 * whichever alternative the variant holds.
 */
#include "credentials/phone_hub.hpp"

#include <nlohmann/json.hpp>

namespace vessarin::credentials {

Json phone_auth_event_to_json(const PhoneAuthEvent& event) {
  // An alternative added to PhoneAuthEvent needs its own branch below; without one the result is a
  // bare {}.
  Json j = Json::object();
  if (const auto* e = std::get_if<DeviceAuthorizationEvent>(&event)) {
    j["type"] = "DeviceAuthorization";
    j["provider"] = e->provider;
    j["verification_uri"] = e->verification_uri;
    // Left out when absent, not written as null.
    if (e->verification_uri_complete) j["verification_uri_complete"] = *e->verification_uri_complete;
    j["user_code"] = e->user_code;
    j["expires_in"] = e->expires_in;
  } else if (const auto* s = std::get_if<ProviderAuthStatusEvent>(&event)) {
    j["type"] = "ProviderAuthStatus";
    j["provider"] = s->provider;
    j["connected"] = s->connected;
  } else if (const auto* c = std::get_if<DeviceAuthorizationCompleteEvent>(&event)) {
    j["type"] = "DeviceAuthorizationComplete";
    j["provider"] = c->provider;
    j["ok"] = c->ok;
    j["message"] = c->message;
  }
  return j;
}

}  // namespace vessarin::credentials
