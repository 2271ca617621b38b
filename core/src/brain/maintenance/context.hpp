// What the model-assisted maintenance jobs work with: the maintenance model,
// the clock their timestamps come from, the memory graph whose inferred edges
// they refresh after a save, the review report and skill library of the
// consolidation pass, and the embedding of its clusters. Each job reads a
// snapshot without the brain write lock, asks the model, then takes the lock,
// reloads the store and applies only what passed the checks of model.hpp.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "brain/base/maintenance_services.hpp"
#include "brain/base/progression_services.hpp"
#include "memory/ops.hpp"
#include "memory/record.hpp"

namespace vessarin::brain::missions {
class MissionEngine;
}

namespace vessarin::brain::maintenance {

namespace stdfs = std::filesystem;

// A text the model proposes is refused below this many characters (bytes
// for a distilled lesson), and a transcript or context below the second is
// not worth showing it.
inline constexpr std::size_t kMinMaintenanceTextChars = 12;
inline constexpr std::size_t kMinContextChars = 40;

struct MaintenanceContext {
  std::shared_ptr<MaintenanceModel> model;  // null: no model, no model-assisted work
  const Clock* clock = nullptr;             // null: the system clock
  // The memory graph (its inferred edges are refreshed after each save);
  // only `graph` is read.
  MaintenanceServices graph;
  // The consolidation pass's review report and skill archive; null: that
  // step is left out.
  std::shared_ptr<BrainMaintenance> review;
  std::shared_ptr<SkillLibrary> skills;
  // Embeds the cluster texts with the operator's embedding service (hashed
  // vectors when it gives none usable); null: hashed vectors.
  std::shared_ptr<missions::MissionEngine> embedder;

  const Clock& clock_or_system() const;
  bool model_configured() const { return model != nullptr && model->configured(); }
  memory::MemoryOpsEnv memory_env() const;
  void refresh_edges(const stdfs::path& root) const;
  std::vector<std::vector<float>> embed(const std::vector<std::string>& texts) const;
};

// A memory owned by no mission and not pinned by a positive salience.
inline bool is_unpinned(const memory::MemoryRecord& r) { return r.salience.value_or(0) == 0; }

// The trimmed text of the first `keys` entry present in `object`, whatever
// its type; null when none is present.
const Json* first_present(const Json& object, std::initializer_list<const char*> keys);

// The reply's JSON elements: the cut array (or the whole reply) parsed; an
// object with at least one key is one element; anything else gives none.
std::optional<std::vector<Json>> reply_elements(std::string_view reply);

}  // namespace vessarin::brain::maintenance
