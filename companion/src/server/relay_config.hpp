// How the phone server reaches phones beyond the loopback port: not at all,
// through a relay the operator runs (its address, room and key), or through
// the managed relay with the desktop ticket of a cloud relay session.
#pragma once

#include <string>
#include <variant>

namespace vessarin::remote::mod {

struct NoRelay {
  bool operator==(const NoRelay&) const = default;
};

struct SelfHostedRelay {
  std::string url;
  std::string room;
  std::string key;  // an access value: never logged
  bool operator==(const SelfHostedRelay&) const = default;
};

struct ManagedRelay {
  std::string origin;
  std::string ticket;  // short-lived, kept in memory only
  bool operator==(const ManagedRelay&) const = default;
};

using RelayConfig = std::variant<NoRelay, SelfHostedRelay, ManagedRelay>;

}  // namespace vessarin::remote::mod
