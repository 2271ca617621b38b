// The window's own phone server as a phone meets it: the address and port
// it listens on, and a phone paired over HTTP with a code of the window's
// paired-phone store (the device token the server hands back, empty when
// pairing failed). The tests that drive the whole window from a phone share
// these, so each pairs the same way the phone page does.
#pragma once

#include <cstdint>
#include <string>

#include "phone/remote_devices.hpp"
#include "phone_companion/phone_feature.hpp"
#include "server/phone_server.hpp"
#include "support/shell_output.hpp"

namespace vessarin::app::testing {

inline std::string phone_address(PhoneFeature& phone) { return *phone.server()->address; }

inline std::uint16_t phone_port(PhoneFeature& phone) {
  const std::string a = phone_address(phone);
  return static_cast<std::uint16_t>(std::stoi(a.substr(a.rfind(':') + 1)));
}

inline std::string pair_phone(PhoneFeature& phone) {
  const std::string code = phone.devices()->issue_pairing_code();
  const std::string paired = ::vessarin::testing::shell_output(
      "curl -s -H 'Content-Type: application/json' -d '[\"" + code + "\"]' " + phone_address(phone) +
      "/pair 2>/dev/null");
  return paired.rfind("{\"token\":\"", 0) == 0 ? paired.substr(10, 64) : std::string();
}

}  // namespace vessarin::app::testing
