// The per-user folders the credential code reads and writes. Kept in one
// small module so tests can point everything at a temporary folder.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace vessarin::credentials {

namespace stdfs = std::filesystem;

// The current per-user configuration folder, or none when the platform cannot
// name the user's folders. Never creates it.
std::optional<stdfs::path> app_config_dir();

// Configuration folders of the product's former identities, in a fixed order,
// leaving out any that equals `current` (when given). They need not exist.
std::vector<stdfs::path> former_config_dirs(const std::optional<stdfs::path>& current);

}  // namespace vessarin::credentials
