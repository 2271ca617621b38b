// The per-user folders the credential code reads and writes, and the place
// where it tells the operator about damaged files. Kept in one small module
// so tests can point everything at a temporary folder.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vessarin::credentials {

namespace stdfs = std::filesystem;

// The current per-user configuration folder, or none when the platform cannot
// name the user's folders. Never creates it.
std::optional<stdfs::path> app_config_dir();

// Configuration folders of the product's former identities, in a fixed order,
// leaving out any that equals `current` (when given). They need not exist.
std::vector<stdfs::path> former_config_dirs(const std::optional<stdfs::path>& current);

// Operator notices (a damaged file moved aside, a key that could not be kept).
// The window installs a handler that shows them; the default writes one line to
// standard error. Texts never hold secrets.
using NoticeHandler = std::function<void(const std::string&)>;
void set_notice_handler(NoticeHandler handler);  // empty handler restores the default
void notify_operator(const std::string& text);

}  // namespace vessarin::credentials
