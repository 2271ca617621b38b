// What an editor tab shows for a file that is not text: the image header
// with its Reload and Open actions and the file's size, the notice that
// takes the picture's place when it is too large, the picture itself, and
// for other files a header with the path and size and a block that offers
// the system's application.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "editor/image_cache.hpp"
#include "ui/context.hpp"

namespace vessarin::editor {

namespace stdfs = std::filesystem;

// What the image header's row was asked this frame.
struct ImageHeaderActions {
  bool reload = false;
  bool open = false;
  ui::Rect reload_rect;
  ui::Rect open_rect;
};
// The path (weak), then a row: "Reload", "Open" and, when known, the size.
ImageHeaderActions show_image_header(ui::Context& ctx, const stdfs::path& path, std::string_view uri,
                                     std::optional<std::uint64_t> size);
// "This image is {} — too large to preview." and "Open it in an external
// viewer instead.", the size as format_bytes writes it (0 when unknown).
void show_image_too_large_notice(ui::Context& ctx, std::optional<std::uint64_t> size);
// The picture in an area that scrolls both ways, 8 points of space above and
// below it; while it loads, or when it cannot be shown, one line says so.
// Returns the picture's rectangle when one was drawn.
std::optional<ui::Rect> image_document_body(ui::Context& ctx, const ShownImage& picture);

// The full path (weak) and, when known, the size (weak).
void binary_document_header(ui::Context& ctx, const stdfs::path& path, std::optional<std::uint64_t> size);
// A file icon, the file name (or "This file"), "Vessarin doesn't preview this
// file type." and "  Open in default app"; true when that button was clicked.
bool unsupported_file_view(ui::Context& ctx, const stdfs::path& path);

// The red of notices under a tab's header (208, 87, 87).
inline constexpr std::uint8_t kNoticeRgb[3] = {208, 87, 87};
void draw_notice(std::string_view text);

}  // namespace vessarin::editor
