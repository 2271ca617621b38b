/*
 * Condenses the window's git status, mission list and counts into one snapshot of ready-made rows
 * and totals. Rows are copied with their subtitle, icon, tone and click action, so views need not
 * know the source records. Row lists stop at a shared limit while the totals come from the full
 * lists, so a total can exceed the rows beside it.
 */
#include "extension_widgets/workbench_snapshot.hpp"

#include <limits>

#include "util/text.hpp"

namespace vessarin::app::extension_widgets {

namespace {

using extensions::ExtAction;
using extensions::kWorkbenchRows;
using extensions::ViewListItem;

std::uint32_t count32(std::size_t n) {
  // Saturates at the largest 32-bit value instead of wrapping around to a small count.
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

void add_git_rows(std::vector<ViewListItem>& rows, const std::vector<git::GitFileChange>& files, const char* subtitle,
                  const char* tone, const char* icon) {
  for (const git::GitFileChange& file : files) {
    // The limit covers the whole list, not one group, so the order of the calls decides what is
    // kept. With a limit of 24, 2 conflicts and 30 staged files leave 22 staged rows and no
    // modified or untracked ones.
    if (rows.size() >= kWorkbenchRows) return;
    rows.push_back({file.path, subtitle, icon, tone, ExtAction{ExtAction::OpenPath{file.path}}});
  }
}

std::string mission_subtitle(const brain::rpg::Quest& quest) {
  if (quest.next_action && !text::is_blank(*quest.next_action)) return std::string(text::trim(*quest.next_action));
  const std::string_view description = quest.description;
  // Without a line break find returns npos, and substr then takes the whole description.
  return std::string(text::trim(description.substr(0, description.find('\n'))));
}

}  // namespace

extensions::WorkbenchSnapshot build_workbench_snapshot(const WorkbenchInputs& inputs) {
  extensions::WorkbenchSnapshot facts;
  if (inputs.workspace != nullptr) {
    // A name that is not valid text reads as no name.
    std::string name = inputs.workspace->filename().string();
    // A path ending in a separator has an empty filename: "/work/demo/" yields "demo" only through
    // its parent.
    if (name.empty()) name = inputs.workspace->parent_path().filename().string();
    if (text::is_valid_utf8(name)) facts.workspace_name = std::move(name);
  }
  if (const git::GitStatusSnapshot* status = inputs.git_status) {
    facts.git_branch = status->branch.value_or(std::string());
    add_git_rows(facts.git_changes, status->conflicted, "conflict", "red", "warning");
    add_git_rows(facts.git_changes, status->staged, "staged", "green", "check");
    add_git_rows(facts.git_changes, status->unstaged, "modified", "amber", "git-branch");
    add_git_rows(facts.git_changes, status->untracked, "untracked", "cyan", "folder");
    // Adds up the groups, so a path listed as both staged and unstaged counts twice.
    facts.git_dirty = count32(status->conflicted.size() + status->staged.size() + status->unstaged.size() +
                              status->untracked.size());
    facts.git_ahead = status->ahead;
    facts.git_behind = status->behind;
  }
  if (const std::vector<brain::rpg::Quest>* missions = inputs.missions) {
    for (const brain::rpg::Quest& quest : *missions) {
      switch (quest.status) {
        case brain::rpg::QuestStatus::Active:
          if (facts.missions_open.size() < kWorkbenchRows) {
            facts.missions_open.push_back({quest.name, mission_subtitle(quest), "flag", "amber",
                                           ExtAction{ExtAction::FocusMission{quest.id}}});
          }
          break;
        case brain::rpg::QuestStatus::Blocked:
          if (facts.missions_blocked.size() < kWorkbenchRows) {
            facts.missions_blocked.push_back(
                {quest.name, "blocked", "warning", "red", ExtAction{ExtAction::FocusMission{quest.id}}});
          }
          break;
        case brain::rpg::QuestStatus::Completed: ++facts.missions_done; break;
        // Failed missions get no row and no counter of their own but stay in the total: 2
        // completed and 1 failed out of 4 make a done ratio of 0.5.
        case brain::rpg::QuestStatus::Failed: break;
      }
    }
    facts.missions_total = count32(missions->size());
  }
  facts.memory_count = inputs.memory_count;
  facts.skills_count = inputs.skills_count;
  return facts;
}

}  // namespace vessarin::app::extension_widgets
