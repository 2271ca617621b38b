/*
 * Splits a colon-separated path into folders and tests each name-and-folder join on disk until one
 * can be executed.
 */
#include "platform/program_search.hpp"

#include <sys/stat.h>
#include <unistd.h>

namespace vessarin::platform {

std::vector<std::filesystem::path> search_path_folders(std::string_view search_path) {
  std::vector<std::filesystem::path> folders;
  std::size_t start = 0;
  // For "/a::/b", start moves 0, 3, 4: the pass at 3 finds end 3 too and adds nothing, and the
  // pass at 4 ends at size 6, so start becomes 7 and the loop stops.
  while (start <= search_path.size()) {
    std::size_t end = search_path.find(':', start);
    if (end == std::string_view::npos) end = search_path.size();
    if (end > start) folders.emplace_back(std::string(search_path.substr(start, end - start)));
    start = end + 1;
  }
  return folders;
}

bool is_executable_file(const std::filesystem::path& path) {
  struct stat st{};
  // Folders usually carry the execute bit as well, so access alone would accept them.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::filesystem::path> find_program_in(const std::vector<std::string>& names,
                                                     const std::vector<std::filesystem::path>& folders) {
  for (const std::string& name : names) {
    if (name.empty()) continue;
    for (const std::filesystem::path& folder : folders) {
      std::filesystem::path candidate = folder / name;
      if (is_executable_file(candidate)) return candidate;
    }
  }
  return std::nullopt;
}

}  // namespace vessarin::platform
