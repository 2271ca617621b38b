/*
 * Supplies the maintenance jobs with their defaults and with shared reading of model replies. A
 * context without a clock or an embedder falls back to the system clock and to hashed vectors, so
 * callers need not test for either.
 */
#include "brain/maintenance/context.hpp"

#include <nlohmann/json.hpp>

#include "brain/base/embedding.hpp"
#include "brain/maintenance/model.hpp"
#include "brain/missions/mission_engine.hpp"
#include "util/json.hpp"
#include "util/time.hpp"

namespace vessarin::brain::maintenance {

const Clock& MaintenanceContext::clock_or_system() const { return clock != nullptr ? *clock : system_clock(); }

// The result points at this context's own `graph`, so the context must outlive it. The clock is
// passed on as it is, null included.
memory::MemoryOpsEnv MaintenanceContext::memory_env() const {
  memory::MemoryOpsEnv env;
  env.clock = clock;
  env.maintenance = &graph;
  return env;
}

void MaintenanceContext::refresh_edges(const stdfs::path& root) const { consolidate_memories_quietly(&graph, root); }

std::vector<std::vector<float>> MaintenanceContext::embed(const std::vector<std::string>& texts) const {
  if (embedder) return embedder->embed_mission_texts(texts);
  std::vector<std::vector<float>> out;
  out.reserve(texts.size());
  for (const std::string& t : texts) out.push_back(hashed_text_embedding(t));
  return out;
}

// The order of `keys` is their priority. The returned pointer leads to the value inside `object`,
// with its type unchecked.
const Json* first_present(const Json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (const Json* v = json::find_member(object, key)) return v;
  }
  return nullptr;
}

// An empty array gives an empty list, whereas an empty object, a bare string or number, or text
// that fails to parse gives nullopt.
std::optional<std::vector<Json>> reply_elements(std::string_view reply) {
  const std::optional<std::string_view> cut = cut_json_array(reply);
  auto parsed = json::parse(cut ? *cut : reply);
  if (!parsed) return std::nullopt;
  if (parsed->is_array()) return std::vector<Json>(parsed->begin(), parsed->end());
  if (parsed->is_object() && !parsed->empty()) return std::vector<Json>{*parsed};
  return std::nullopt;
}

}  // namespace vessarin::brain::maintenance
