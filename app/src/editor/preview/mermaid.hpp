// Mermaid diagrams in the Markdown preview: the texture cache keyed by the
// FNV-1a hash of a diagram's source (shared by every previewed document), the
// engine's render pool behind it (two renders at once, the newest visible
// first) and the three views that stand for a diagram: pending, failed and
// the picture on a white card. The cache holds at most 64 entries and 256 MiB
// of textures; what goes first is the entry drawn longest ago, never one
// drawn this frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "diagram/mermaid_render.hpp"
#include "ui/context.hpp"
#include "ui/texture.hpp"

namespace vessarin::editor {

inline constexpr std::size_t kMermaidMaxEntries = 64;
inline constexpr std::size_t kMermaidTextureBudget = std::size_t{256} << 20;

struct MermaidPending {};
struct MermaidFailed {};
struct MermaidReady {
  ui::Texture texture;
  // The raster's own pixel size: the picture is shown from it even when the
  // texture had to be made smaller to fit the budget.
  std::uint32_t pixel_width = 0;
  std::uint32_t pixel_height = 0;
};
using MermaidState = std::variant<MermaidPending, MermaidReady, MermaidFailed>;

struct MermaidEntry {
  MermaidState state;
  std::uint64_t drawn_frame = 0;  // the frame it was last asked for
  std::size_t texture_bytes = 0;
  // Its picture did not fit the room left when it came: a half copy is
  // being made on the pool (once; if that does not fit either, it fails).
  bool shrinking = false;
};

struct MermaidCache {
  std::unordered_map<std::uint64_t, MermaidEntry> textures;
  std::size_t texture_bytes = 0;
  std::uint64_t jobs_started = 0;
  // What turns a source into SVG; null: the Node helper, made with the pool.
  std::shared_ptr<diagram::SvgRenderer> renderer;
  // Absent until the first render is asked for.
  std::unique_ptr<diagram::MermaidRenderPool> pool;
  std::size_t max_running = 2;
  // The pictures made smaller on the pool for the room left at store time.
  ChannelPtr<std::shared_ptr<diagram::MermaidResult>> shrunk =
      make_channel<std::shared_ptr<diagram::MermaidResult>>();
};

// The state of `source`'s diagram; a source not seen yet gets a render and
// answers Pending. Asking again for a pending one keeps it first in line.
const MermaidState& request_mermaid(ui::Context& ctx, MermaidCache& cache, std::string_view source);

// Takes the finished renders (without waiting) and uploads their pictures as
// textures "mermaid-{hash}"; once per frame, before the preview lays out.
void drain_mermaid_results(ui::Context& ctx, MermaidCache& cache);

// Stores one answer as `drain_mermaid_results` does (tests feed it directly).
void store_mermaid_result(ui::Context& ctx, MermaidCache& cache, diagram::MermaidResult result);

// A render's picture made to fit `bytes` and `max_side` by halving, its
// natural size kept in `natural_width`/`natural_height` for display. Runs in
// the render job (the whole budget) and in the half copy asked at store
// time (the room left), never in a frame.
void shrink_mermaid_result(diagram::MermaidResult& result, std::size_t bytes, int max_side);

// The three views drawn in place of a diagram.
void mermaid_pending_view(ui::Context& ctx);
void mermaid_failed_view(ui::Context& ctx, std::string_view source);
void mermaid_image_view(ui::Context& ctx, const MermaidReady& ready);

// The displayed width of a picture of `pixel_width` in `available` points.
float mermaid_display_width(std::uint32_t pixel_width, float available);

// The whole diagram part of the preview: request, then the view for the answer.
void show_mermaid_part(ui::Context& ctx, MermaidCache& cache, std::string_view source);

}  // namespace vessarin::editor
