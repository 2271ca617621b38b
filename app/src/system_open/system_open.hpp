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
// Where a start of the system opener that failed on the blocking pool is
// told ("Could not open {}: {}"); standard error while none is set. The
// window sets its operator notices.
void set_opener_notices(std::optional<NoticeSink> sink);
// Hands `path` to the system's default application (xdg-open, no shell),
// started on the blocking pool; the refusal text of an executable file
// ("Could not open {}: {}"). A failed start comes as a notice.
std::optional<std::string> open_with_system(const stdfs::path& path);
// Opens a link from markdown (a reply, a document, a web card) in the
// system's browser or mail program: only http:, https: and mailto: targets
// (view_model::external_link_allowed), through xdg-open started detached with
// the target as its one argument, no shell. Any other target (file:, custom
// schemes, relative paths, javascript:) starts nothing. The refusal text
// ("Could not open {}: {}"); a start that fails on the blocking pool is
// told as a notice (`set_opener_notices`).
std::optional<std::string> open_external_link(std::string_view target);
// open_external_link for a click, which has no place for an answer: a
// refusal is told on the diagnostics stream rather than passed over. The opener the window hands to its markdown views.
void open_external_link_reporting(std::string_view target);

}  // namespace vessarin::app
