#include "main/update_hook.hpp"

#include <unistd.h>

#include <cstdio>

#include "app_start/program_version.hpp"
#include "update/update_framework.hpp"
#include "update/version_triple.hpp"

namespace vessarin::app {

std::optional<int> run_update_framework_hook(const std::vector<std::string>& args) {
  // An installer's hook arguments have no counterpart here: the installed
  // copy is laid out by its release, not by an installer run.
  (void)args;
  const update::UpdateSources sources = update::update_sources_from_build();
  // A build run from its build folder, or one without a feed or key, has
  // nothing to apply; saying so at every start would be noise.
  if (!update::find_install_layout(sources.program)) return std::nullopt;
  Result<std::unique_ptr<update::UpdateFramework>> framework = update::make_update_framework(sources);
  if (!framework) return std::nullopt;
  Result<std::optional<update::PendingPackage>> pending = (*framework)->pending_package();
  if (!pending) {
    std::fprintf(stderr, "[update] %s\n", pending.error().message.c_str());
    return std::nullopt;
  }
  if (!*pending || !update::version_newer((*pending)->version, app_start::kProgramVersion)) return std::nullopt;
  if (Status started = (*framework)->wait_exit_then_apply(**pending, static_cast<std::uint32_t>(::getpid()));
      !started) {
    std::fprintf(stderr, "[update] %s\n", started.error().message.c_str());
    return std::nullopt;
  }
  std::fprintf(stderr, "[update] installing %s; the updater restarts the program\n", (*pending)->version.c_str());
  return 0;
}

}  // namespace vessarin::app
