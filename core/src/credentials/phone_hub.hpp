// What the sign-ins tell a paired phone: the services of the phone hub that
// its owner hands to a sign-in (no process-wide hub), and the three sign-in
// events in the form the phone receives them. A device code never appears in
// any of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "util/json.hpp"

namespace vessarin::credentials {

struct DeviceAuthorizationEvent {
  std::string provider;
  std::string verification_uri;
  std::optional<std::string> verification_uri_complete;
  std::string user_code;
  std::uint64_t expires_in = 0;
  bool operator==(const DeviceAuthorizationEvent&) const = default;
};

struct ProviderAuthStatusEvent {
  std::string provider;
  bool connected = false;
  bool operator==(const ProviderAuthStatusEvent&) const = default;
};

struct DeviceAuthorizationCompleteEvent {
  std::string provider;
  bool ok = false;
  std::string message;
  bool operator==(const DeviceAuthorizationCompleteEvent&) const = default;
};

using PhoneAuthEvent = std::variant<DeviceAuthorizationEvent, ProviderAuthStatusEvent, DeviceAuthorizationCompleteEvent>;

// {"type": "DeviceAuthorization" | "ProviderAuthStatus" | "DeviceAuthorizationComplete", fields...};
// verification_uri_complete only when present.
Json phone_auth_event_to_json(const PhoneAuthEvent& event);

class PhoneHubServices {
 public:
  virtual ~PhoneHubServices() = default;
  // Delivers to every subscribed phone; with none subscribed the event is dropped.
  virtual void publish(const PhoneAuthEvent& event) = 0;
};

}  // namespace vessarin::credentials
