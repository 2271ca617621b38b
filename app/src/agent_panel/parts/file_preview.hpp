// The file preview window: a read-only look at the file a transcript link
// named (`AgentPanel::file_preview_path`), its first 512 KB as monospace
// text, invalid UTF-8 shown as U+FFFD. The editor opens files for editing;
// this window only shows them.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel {

class AgentPanel;

inline constexpr std::size_t kFilePreviewBytes = 512 * 1024;

struct FilePreviewText {
  std::filesystem::path path;
  std::string text;                 // valid UTF-8
  std::vector<std::size_t> lines;   // byte offset of each line's start
  bool truncated = false;           // the file is longer than what is shown
  std::optional<std::string> error; // why nothing is shown
};

// Reads the first 512 KB of a regular file without blocking (a FIFO or a
// device is refused, never opened for reading), lossy UTF-8.
FilePreviewText load_file_preview(const std::filesystem::path& path);

// The window, while a preview path is set; closing it clears the path. The
// file is read once per path.
void draw_file_preview_window(ui::Context& ctx, std::optional<std::filesystem::path>& preview_path);

}  // namespace vessarin::agent_panel
