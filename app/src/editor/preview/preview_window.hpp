// The body of the editor's floating Markdown preview window: a 36-point
// header with a tab per previewed file and the close button, and under it
// one scroll area per file (so each keeps its own position) in which the
// shown file's preview is drawn. Clicks become requests the editor carries
// out after drawing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/preview/markdown_preview.hpp"
#include "ui/context.hpp"

namespace vessarin::editor {

namespace stdfs = std::filesystem;

struct PreviewWindowInput {
  std::span<const stdfs::path> preview_windows;
  stdfs::path shown;
  std::uint64_t revision = 0;
  std::string_view text;
};

struct PreviewWindowRequests {
  std::optional<stdfs::path> show_preview_request;
  std::optional<stdfs::path> close_preview_request;
  bool close_window = false;
};

// What the body drew, for tests and the probe.
struct PreviewWindowLayout {
  ui::Rect header;
  ui::Rect close;
  ui::Rect scroll;
  std::vector<std::pair<stdfs::path, ui::Rect>> tabs;
  float scroll_y = 0;
  float scroll_max_y = 0;
};

void show_preview_window_body(ui::Context& ctx, MarkdownPreviewState& state, const PreviewWindowInput& input,
                              PreviewWindowRequests& requests, PreviewWindowLayout& layout);

}  // namespace vessarin::editor
