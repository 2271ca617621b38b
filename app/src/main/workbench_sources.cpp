/*
 * Gathers facts from up to four features into one snapshot for extension views. refresh prompts
 * the board, memory and skills to bring their data up to date; source control is only read, in
 * inputs. inputs then assembles the snapshot from whatever the features hold at that moment, so a
 * caller wanting current facts calls refresh first.
 */
#include "main/workbench_sources.hpp"

#include <limits>

#include "board/board_tab.hpp"
#include "board_tab/board_feature.hpp"
#include "memory_views/activity_state.hpp"
#include "memory_views/memory_feature.hpp"
#include "skills/skills_feature.hpp"
#include "source_control/source_control.hpp"

namespace vessarin::app {
namespace {

// Saturates instead of wrapping: 4294967296 entries give 4294967295, where a bare cast would give
// 0.
std::uint32_t clamped_count(std::size_t n) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

class FeatureWorkbenchSources final : public extension_widgets::WorkbenchSources {
 public:
  explicit FeatureWorkbenchSources(WorkbenchHolders holders) : h_(holders) {}

  void refresh(const std::filesystem::path& workspace, double now) override {
    if (h_.board != nullptr) h_.board->refresh_active_board();
    if (h_.memory != nullptr) h_.memory->views().tab.ensure_loaded(workspace, now);
    if (h_.skills != nullptr) h_.skills->tab().ensure_loaded(workspace, now);
  }

  // The status and the missions go out as addresses into the features' own data, so the result
  // must not outlive them.
  extension_widgets::WorkbenchInputs inputs() const override {
    extension_widgets::WorkbenchInputs in;
    if (h_.source_control != nullptr) {
      const scm::SharedStatus& status = h_.source_control->status();
      if (status) in.git_status = &status->git();
    }
    if (h_.board != nullptr) {
      if (const board::BoardTab* board = h_.board->active_board()) in.missions = &board->missions;
    }
    if (h_.memory != nullptr) in.memory_count = clamped_count(h_.memory->views().tab.records().size());
    if (h_.skills != nullptr) in.skills_count = clamped_count(h_.skills->tab().skills_count());
    return in;
  }

 private:
  // Borrowed pointers: the features must outlive this object.
  WorkbenchHolders h_;
};

}  // namespace

std::unique_ptr<extension_widgets::WorkbenchSources> feature_workbench_sources(WorkbenchHolders holders) {
  return std::make_unique<FeatureWorkbenchSources>(holders);
}

}  // namespace vessarin::app
