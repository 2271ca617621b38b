// The file names of the on-demand screenshots.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vessarin::app {

namespace stdfs = std::filesystem;

// "vessarin-{seconds}.png", with "-2", "-3" … before the extension for the
// n-th capture in one second.
std::string screenshot_file_name(std::uint64_t seconds, unsigned n);
// The first name of that second not yet used in `dir`.
stdfs::path next_screenshot_path(const stdfs::path& dir, std::uint64_t seconds);

}  // namespace vessarin::app
