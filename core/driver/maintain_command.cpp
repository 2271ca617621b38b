/*
 * Runs or undoes brain maintenance for one workspace and reports the outcome as one JSON line on
 * standard output. maintain_main checks the arguments and the folder before it builds an engine,
 * then takes either the undo or the pass, both on that engine's maintenance services. Usage,
 * folder and engine errors go to standard error as plain text, so standard output carries JSON
 * alone.
 */
#include "maintain_command.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app_start/process_values.hpp"
#include "brain/scheduler/maintenance_pass.hpp"
#include "brain/scheduler/undo_job.hpp"
#include "engine/brain_services.hpp"
#include "engine/engine.hpp"
#include "util/json.hpp"
#include "util/time.hpp"

namespace vessarin::driver {

namespace {

void print_line(const Json& value) {
  const std::string line = json::dump_compact(value);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// The precision in %.*s is needed because a string_view need not end in a zero byte.
int usage(std::string_view problem) {
  std::fprintf(stderr, "vessarin-agent: %.*s\n%s", static_cast<int>(problem.size()), problem.data(), kMaintainUsage);
  return 2;
}

}  // namespace

int maintain_main(int argc, char** argv) {
  std::filesystem::path workspace;
  std::optional<std::string> undo;
  for (int i = 2; i < argc; ++i) {
    const std::string_view word = argv[i];
    // A flag that comes last, with no value after it, fails the i + 1 test and ends in the usage
    // error below. When a flag is repeated, the last value wins.
    if (word == "--workspace" && i + 1 < argc) {
      workspace = argv[++i];
    } else if (word == "--undo" && i + 1 < argc) {
      undo = std::string(argv[++i]);
    } else {
      return usage("unknown or incomplete argument " + std::string(word));
    }
  }
  if (workspace.empty()) return usage("--workspace is required");
  std::error_code ec;
  if (!std::filesystem::is_directory(workspace, ec)) {
    std::fprintf(stderr, "vessarin-agent: the workspace %s is not a folder\n", workspace.c_str());
    return 1;
  }
  // Started in /home/u, the argument a/../b becomes /home/u/b. The step is purely textual:
  // symbolic links are not resolved.
  workspace = std::filesystem::absolute(workspace).lexically_normal();
  engine::EngineOptions options;
  options.register_builtin_tools = false;
  options.global_brain = app_start::operator_global_brain_dir();
  engine::add_brain_services(options);
  auto created = engine::Engine::create(std::move(options));
  if (!created) {
    std::fprintf(stderr, "vessarin-agent: %s\n", created.error().message.c_str());
    return 1;
  }
  const brain::MaintenanceServices& services = (*created)->maintenance();
  if (undo) {
    auto undone = brain::scheduler::undo_maintenance_job(workspace, *undo, system_clock(), &services);
    Json line = {{"type", "MaintenanceUndo"}, {"job", *undo}, {"ok", undone.ok()}};
    if (undone) {
      line["summary"] = *undone;
    } else {
      line["error"] = undone.error().message;
    }
    print_line(line);
    return undone ? 0 : 1;
  }
  const NoticeSink notices = NoticeSink::standard_error();
  const auto deps = brain::scheduler::maintenance_pass_deps(services, system_clock(), notices);
  const brain::scheduler::MaintenancePassResult result = brain::scheduler::run_maintenance_pass(workspace, deps);
  print_line(brain::scheduler::pass_result_json(result));
  return result.error ? 1 : 0;
}

}  // namespace vessarin::driver
