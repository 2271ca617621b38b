// Default hooks: no hooks are configured, so every stage lets the run go on.
#include "agent/loop/run_seams.hpp"

namespace vessarin::agent::loop {

HookSeams default_hook_seams() {
  HookSeams seams;
  seams.run_setup_hooks = [](SetupHooksRequest&) { return SetupHooksResult{}; };
  seams.run_stop_hooks = [](StopHooksRequest&) { return StopHooksResult{}; };
  return seams;
}

}  // namespace vessarin::agent::loop
