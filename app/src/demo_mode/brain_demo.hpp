// The demo project brain: a project folder in the user's private folder of
// the temporary folder ("<tmp>/vessarin-<uid>/halvicor-atlas-demo") filled
// through the program's own services (memories, an artifact, the memory
// graph, missions and the roster), so the views show real stored content
// and never the operator's. Each start deletes the project's `.vessarin`
// first (never through a link), so every start builds the same brain.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "agent/roster/roster_services.hpp"
#include "memory/ops.hpp"
#include "util/notice_sink.hpp"
#include "util/result.hpp"

namespace vessarin::engine {
class Engine;
}
namespace vessarin::brain {
struct MaintenanceServices;
}
namespace vessarin::brain::missions {
class MissionEngine;
}

namespace vessarin::app::demo_mode {

namespace stdfs = std::filesystem;

inline constexpr std::string_view kDemoProjectName = "halvicor-atlas-demo";
inline constexpr std::string_view kDemoSkillSlug = "async-patterns";

// The services the demo writes through.
struct BrainDemoServices {
  memory::MemoryOpsEnv memory;  // remember_memory's, with the consolidation pass
  const brain::MaintenanceServices* maintenance = nullptr;  // the memory graph
  std::shared_ptr<brain::missions::MissionEngine> missions;
  const agent::roster::RosterServices* roster = nullptr;
  NoticeSink notices = NoticeSink::standard_error();
};
// The engine's own.
BrainDemoServices engine_brain_demo_services(engine::Engine& engine);

// "<tmp>/vessarin-<uid>/halvicor-atlas-demo".
stdfs::path demo_project_folder(const stdfs::path& tmp);

// Builds the demo brain under `tmp` (the system's temporary folder) in its
// nine steps; the project folder to open when the demo went far enough,
// else the step that stopped it ("the private folder: …", "the project
// folder: …", "the sample skill: …", "the first memory: …", "the second
// memory: …", "the runbook: …"). The steps after the runbook never stop it:
// their failures are dropped. Opening the folder is the caller's last step.
Result<stdfs::path> build_brain_demo(const stdfs::path& tmp, const BrainDemoServices& services);

}  // namespace vessarin::app::demo_mode
