// The window's holders of the workbench facts extension views read: source
// control's status, the active project's board, the memory list and the
// skills list. Made once the features holding them exist.
#pragma once

#include <memory>

#include "extension_widgets/workbench_snapshot.hpp"

namespace vessarin::source_control {
class SourceControl;
}
namespace vessarin::board_tab {
class BoardFeature;
}
namespace vessarin::memory_views {
class MemoryViewsFeature;
}
namespace vessarin::app::skills_tab {
class SkillsFeature;
}

namespace vessarin::app {

// Any holder may be null (a window built without it): its facts stay empty.
struct WorkbenchHolders {
  const source_control::SourceControl* source_control = nullptr;
  board_tab::BoardFeature* board = nullptr;
  memory_views::MemoryViewsFeature* memory = nullptr;
  skills_tab::SkillsFeature* skills = nullptr;
};

std::unique_ptr<extension_widgets::WorkbenchSources> feature_workbench_sources(WorkbenchHolders holders);

}  // namespace vessarin::app
