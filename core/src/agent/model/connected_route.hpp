// One model route connected for a run, as the planning tools see it: the
// route text a planned mission may pin, whether it takes a reasoning-effort
// setting, and what kind of cost it runs on.
#pragma once

#include <cstdint>
#include <string>

namespace vessarin::agent {

struct ConnectedRoute {
  std::string route;
  bool reasoning_effort_control = false;
  // 0 subscription, 1 metered API, 2 local server.
  std::uint8_t cost_class = 0;
  bool operator==(const ConnectedRoute&) const = default;
};

}  // namespace vessarin::agent
