// The user's own folder inside the shared temporary folder, for files the
// program keeps there under a fixed name (so a later start finds them):
// "<tmp>/vessarin-<uid>", made mode 0700. A fixed name in a folder every
// local user can write may have been taken first by someone else, with a
// link or a folder of theirs; such a path is refused, never written through.
#pragma once

#include <filesystem>

#include "util/result.hpp"

namespace vessarin {

// "<tmp>/vessarin-<uid>" of this process's effective user.
std::filesystem::path user_private_folder_path(const std::filesystem::path& tmp);

// Makes the folder above when it is missing (mode 0700) and checks it: a
// real folder (not a link), owned by this user; group and other access are
// taken away when present. Errors name the path and the fault ("... is a
// link", "... belongs to another user", the system's text).
Result<std::filesystem::path> ensure_user_private_folder(const std::filesystem::path& tmp);

// Removes `path` and, when it is a real folder, everything in it, never
// following a link: a link (at the top or inside) is removed itself and its
// target left alone. A missing path is no error.
Status remove_tree_without_links(const std::filesystem::path& path);

}  // namespace vessarin
