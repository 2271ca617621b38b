// Finding a program by name in the folders of a search path, as a shell does,
// for the places that look a helper program up themselves before starting it
// (the editor's language servers). A search path is split on ":" with no
// quoting; an empty entry, which a shell reads as the current folder, is left
// out, so a program is never picked up from whatever folder this process runs
// in. Names are tried as given: no suffixes are added.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::platform {

// The folders of `search_path` (a PATH value) in order; empty entries left out.
std::vector<std::filesystem::path> search_path_folders(std::string_view search_path);

// True when `path` names a regular file (links followed) that this process
// may execute.
bool is_executable_file(const std::filesystem::path& path);

// The first `folder / name` that is an executable file, names in the outer
// loop and folders in the inner one; nothing found gives nullopt.
std::optional<std::filesystem::path> find_program_in(const std::vector<std::string>& names,
                                                     const std::vector<std::filesystem::path>& folders);

}  // namespace vessarin::platform
