// The system opener: files handed to the system's default application and
// links opened in the browser or mail program, each started on the blocking
// pool, with the refusals and failures told as the window's notices.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/notice_sink.hpp"

namespace vessarin::app {

namespace stdfs = std::filesystem;

// Extensions never handed to the system opener, and any file with an
// execute bit: running a program is not what opening a document means.
bool is_executable_file(const stdfs::path& path);
// Whether a file opens with the system's default application rather than the editor.
bool opens_externally(const stdfs::path& path);
// The system opener: hands files and links to the system (xdg-open, no
// shell), started on the blocking pool. It holds where a start that fails
// there is told ("Could not open {}: {}"): the window's operator notices, or
// standard error when it holds none. A copy opens the same way; the window
// hands one to each part that opens things. As a callable it opens a link
// and reports a refusal (open_external_link_reporting): the opener the window
// hands to its markdown views and link buttons.
class SystemOpener {
 public:
  SystemOpener() = default;
  explicit SystemOpener(std::optional<NoticeSink> notices);

  // Hands `path` to the system's default application; the refusal text of
  // an executable file ("Could not open {}: {}"). A failed start comes as a
  // notice.
  std::optional<std::string> open_with_system(const stdfs::path& path) const;
  // Opens a link from markdown (a reply, a document, a web card) in the
  // system's browser or mail program: only http:, https: and mailto: targets
  // (view_model::external_link_allowed), through xdg-open started detached
  // with the target as its one argument, no shell. Any other target (file:,
  // custom schemes, relative paths, javascript:) starts nothing. The refusal
  // text ("Could not open {}: {}"); a start that fails on the blocking pool
  // is told as a notice.
  std::optional<std::string> open_external_link(std::string_view target) const;
  // open_external_link for a click, which has no place for an answer: a
  // refusal is told on the diagnostics stream rather than passed over.
  void open_external_link_reporting(std::string_view target) const;
  void operator()(std::string_view target) const { open_external_link_reporting(target); }

 private:
  void start(std::string target) const;
  void tell_failure(const std::string& text) const;

  std::optional<NoticeSink> notices_;
};

}  // namespace vessarin::app
