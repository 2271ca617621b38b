#include "main/update_hook.hpp"

namespace vessarin::app {

std::optional<int> run_update_framework_hook(const std::vector<std::string>& args) {
  // The update issue plugs the framework in here (hook arguments, a pending
  // package applied with a restart). Until then there is nothing to act on.
  return std::nullopt;
}

}  // namespace vessarin::app
