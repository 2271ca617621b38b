// The workbench facts extension views read, gathered from what the window
// already holds: the workspace folder, its source-control status, the
// mission board's list and the memory and skills counts. It copies at most
// 72 rows and a few counts and reads no file, so it can be built every frame
// extension views are drawn.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "brain/rpg/quest_records.hpp"
#include "extensions/live_sources.hpp"
#include "git/base/status.hpp"

namespace vessarin::app::extension_widgets {

// What the window holds; a missing piece is null and leaves its facts empty
// or zero.
struct WorkbenchInputs {
  const std::filesystem::path* workspace = nullptr;  // the open workspace's folder
  const git::GitStatusSnapshot* git_status = nullptr;
  const std::vector<brain::rpg::Quest>* missions = nullptr;  // the board's list, in its order
  std::uint32_t memory_count = 0;
  std::uint32_t skills_count = 0;
};

// The holders of those facts, whichever the window has: extension views
// read them through this, and ask them to reload before a view is drawn.
class WorkbenchSources {
 public:
  virtual ~WorkbenchSources() = default;
  // Asks the board, the memory list and the skills list to reload for the
  // workspace when theirs is stale; never waits.
  virtual void refresh(const std::filesystem::path& workspace, double now) = 0;
  // What they hold now; the pointers live until the next frame.
  virtual WorkbenchInputs inputs() const = 0;
};

// Git rows in four groups (conflicted, staged, modified, untracked), each in
// the status's order, up to 24 rows; open and blocked mission rows, 24 each;
// the counts uncapped.
extensions::WorkbenchSnapshot build_workbench_snapshot(const WorkbenchInputs& inputs);

}  // namespace vessarin::app::extension_widgets
