#include "brain/maintenance_services.hpp"

namespace vessarin::brain {

void consolidate_memories_quietly(const MaintenanceServices* services, const std::filesystem::path& root) {
  if (services == nullptr || !services->consolidate_memories_quietly) return;
  (void)services->consolidate_memories_quietly(root);
}

}  // namespace vessarin::brain
