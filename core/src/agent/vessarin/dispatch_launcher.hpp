// What Dispatch hands its task to: a launcher that starts a specialist's run
// in the background and folds its result back into the console when it
// finishes. A program without one does not offer Dispatch (the engine
// withholds it), so no model is told that work runs when none does.
#pragma once

#include <string>
#include <string_view>

#include "agent/model/run_context.hpp"
#include "util/result.hpp"

namespace vessarin::agent::vessarin {

class DispatchLauncher {
 public:
  virtual ~DispatchLauncher() = default;
  // Starts `task` for `specialist` (empty: the launcher's choice) on behalf
  // of the calling run; the name of whoever runs it, or why it could not
  // start. Returns once the run is started, never after it ends.
  virtual Result<std::string> launch(const RunContext& caller, std::string_view specialist,
                                     std::string_view task) = 0;
};

}  // namespace vessarin::agent::vessarin
