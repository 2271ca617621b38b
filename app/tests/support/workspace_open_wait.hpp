// Waits for an open asked from a frame (a switcher action, a folder the
// dialog picked, an agent's OpenProject) to finish: its disk half answers
// on the blocking pool and the project side's logic-pass step carries out
// the rest, which this takes the place of.
#pragma once

#include "main/app.hpp"
#include "support/wait.hpp"

namespace vessarin::app::testing {

inline bool wait_for_workspace_open(App& app) {
  return vessarin::testing::wait_until([&] {
    app.projects().take_workspace_opens();
    return !app.projects().opening().has_value();
  });
}

}  // namespace vessarin::app::testing
