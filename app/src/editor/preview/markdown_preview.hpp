// The Markdown preview of one file inside the preview window's scroll area.
// A long document is cut into blocks once per revision; each frame only the
// blocks within 700 points of the visible window are laid out, the others
// stand as empty space of an estimated height that the measured height
// replaces once a block has been drawn. A file above 256 KiB waits for the
// operator's "Render full preview". Every block is drawn by the markdown
// viewer the transcript uses, in its plain mode, with one render cache per
// editor; diagrams are drawn by editor/preview/mermaid.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "editor/preview/mermaid.hpp"
#include "editor/common/view_helpers.hpp"
#include "markdown/render_cache.hpp"
#include "ui/context.hpp"

namespace vessarin::editor {

namespace stdfs = std::filesystem;

// Texts longer than this wait for the operator (exactly this many bytes still render).
inline constexpr std::size_t kPreviewFullBytes = 262144;
// Points laid out above and below the visible window.
inline constexpr float kPreviewOverscan = 700;
// A block ends at the first blank line once it holds this many lines.
inline constexpr std::size_t kPreviewBlockLines = 24;

struct CachedPreview {
  std::vector<PreviewBlock> parts;
  std::uint64_t revision = 0;
};

// The editor's preview state, shared by every previewed file.
struct MarkdownPreviewState {
  markdown::MarkdownRenderCache commonmark_cache;
  std::map<stdfs::path, CachedPreview> parts_cache;
  // The one large file allowed to render in full, for that revision only.
  std::optional<std::pair<stdfs::path, std::uint64_t>> full_preview_allowed;
  // The diagrams' pictures, shared by every previewed file.
  MermaidCache mermaid;
};

// The blocks of `text` in document order: fenced mermaid diagrams apart,
// the rest cut at headings outside fences and at the first blank line
// after 24 lines; blank blocks are dropped.
std::vector<PreviewBlock> split_preview_parts(std::string_view text);

// The estimated height of a block at `width`: its measured height when it
// has one, 180 for a diagram, else from its lines' wrapped lengths.
float estimate_part_height(const PreviewBlock& part, float width);

// Which blocks of these heights to lay out for the window [top, bottom].
struct PreviewSpan {
  std::size_t first = 0;
  std::size_t end = 0;  // one past the last block laid out; first == end: none
  float before = 0;     // space above the first block, rounded to 1/32
  float after = 0;      // space below the last block, rounded to 1/32
  float total = 0;
};
PreviewSpan preview_span(const std::vector<float>& heights, float top, float bottom);

// Whether the text waits for "Render full preview".
bool preview_paused(const MarkdownPreviewState& state, const stdfs::path& path, std::uint64_t revision,
                    std::size_t text_bytes);

// The notice of a large file; "Render full preview" allows this path at
// this revision.
void show_large_preview_notice(ui::Context& ctx, MarkdownPreviewState& state, const stdfs::path& path,
                               std::uint64_t revision, std::size_t text_bytes);

// Draws collected markdown (when not blank) under the id ("commonmark_part",
// n) and counts n up; the text is cleared in every case.
void flush_markdown_piece(ui::Context& ctx, markdown::MarkdownRenderCache& cache, std::string& text, std::size_t& n);

// One Markdown block: level-1 and level-2 headings stand alone with a rule.
void show_markdown_part(ui::Context& ctx, markdown::MarkdownRenderCache& cache, std::string_view text);

// The content of the preview's scroll area; `view_top` and `view_bottom`
// are the visible window in content coordinates.
void show_markdown_preview(ui::Context& ctx, MarkdownPreviewState& state, const stdfs::path& path,
                           std::uint64_t revision, std::string_view text, float view_top, float view_bottom);

}  // namespace vessarin::editor
