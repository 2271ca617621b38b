/*
 * Hands files and links to xdg-open, with the check made on the calling thread and the start
 * itself left to a pool job. Both open functions return a refusal text, or nullopt once start has
 * been tried, so nullopt does not mean that anything opened. A start that fails later goes through
 * tell_failure, to the notice sink or to standard error.
 */
#include "system_open/system_open.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <string_view>

#include "editor/base/file_tab.hpp"
#include "platform/process.hpp"
#include "util/blocking_pool.hpp"
#include "util/text.hpp"
#include "view_model/markdown_rewrite.hpp"

namespace vessarin::app {

namespace {

constexpr std::array<std::string_view, 7> kExecutableExtensions = {"exe", "dll", "so", "dylib", "wasm", "bin",
                                                                   "desktop"};

}  // namespace

bool is_executable_file(const stdfs::path& path) {
  const std::string ext = path.extension().string();
  // Two characters are the dot and at least one more, so "name." skips the lookup. "Setup.EXE" is
  // looked up as "exe".
  if (ext.size() >= 2) {
    const std::string lowered = text::to_lower_ascii(std::string_view(ext).substr(1));
    if (std::find(kExecutableExtensions.begin(), kExecutableExtensions.end(), lowered) != kExecutableExtensions.end()) {
      return true;
    }
  }
  // Shared libraries carry their version after the extension ("libz.so.1").
  if (path.filename().string().find(".so.") != std::string::npos) return true;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  // Directories usually carry execute bits as search permission, so the regular-file test keeps
  // them from being refused.
  return S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

bool opens_externally(const stdfs::path& path) { return editor::opens_in_default_app(path); }

SystemOpener::SystemOpener(std::optional<NoticeSink> notices) : notices_(std::move(notices)) {}

void SystemOpener::tell_failure(const std::string& text) const {
  if (notices_) {
    notices_->notify(text);
  } else {
    std::cerr << "[vessarin] " << text << "\n";
  }
}

// xdg-open is started on the blocking pool (a fork and exec can take a while
// on a loaded machine); a start that fails is told as a notice.
void SystemOpener::start(std::string target) const {
  // The job holds a copy of the opener, so it can still report after the original is gone. The
  // target is copied too, because the catch below needs it.
  auto open = [target, opener = *this] {
    auto started = platform::spawn_detached({"xdg-open", target});
    if (!started.ok()) opener.tell_failure("Could not open " + target + ": " + started.error().message);
  };
  try {
    BlockingPool::global().post(open);
  } catch (...) {
    // An exception from post ends here as a message, so callers of start do not see it.
    tell_failure("Could not open " + target + ": no worker thread could be had");
  }
}

std::optional<std::string> SystemOpener::open_with_system(const stdfs::path& path) const {
  if (is_executable_file(path)) {
    return "Could not open " + path.string() + ": executable files are not opened from here";
  }
  start(path.string());
  return std::nullopt;
}

std::optional<std::string> SystemOpener::open_external_link(std::string_view target) const {
  const std::string shown(target);
  if (!view_model::external_link_allowed(target)) return "Could not open " + shown + ": only web and mail links open";
  start(shown);
  return std::nullopt;
}

void SystemOpener::open_external_link_reporting(std::string_view target) const {
  if (auto failed = open_external_link(target)) std::cerr << "[vessarin] " << *failed << "\n";
}

}  // namespace vessarin::app
