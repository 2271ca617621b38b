// Mermaid diagrams turned into pictures, off the UI thread: the Node helper
// (embedded at build time) that writes a diagram's SVG with the renderer
// package installed beside the program, the SVG rasteriser (librsvg, fonts
// through fontconfig, no outside resource ever loaded) and the render pool
// that runs at most a few of these at once on the blocking pool and answers
// on a channel. No UI types: the preview uploads the pixels itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/blocking_pool.hpp"
#include "util/cancel.hpp"
#include "util/channel.hpp"
#include "util/result.hpp"

namespace vessarin::diagram {

// 8-bit RGBA with straight alpha, rows top to bottom, no padding.
struct DiagramImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;
};

// A job's answer: no image for any failure (no error text travels).
struct MermaidResult {
  std::uint64_t hash = 0;
  std::optional<DiagramImage> image;
  // The rendered picture's size when `image` was made smaller since; 0:
  // the image's own.
  std::uint32_t natural_width = 0;
  std::uint32_t natural_height = 0;
};

// Raster scale and the longest side allowed (that side itself is allowed).
inline constexpr double kRasterScale = 2.0;
inline constexpr std::uint32_t kMaxRasterSide = 8192;
// Diagram sources longer than this fail without a render.
inline constexpr std::size_t kMaxMermaidSourceBytes = 256 * 1024;
// How long one helper run may take.
inline constexpr std::int64_t kHelperLimitMs = 10'000;

// Pixel size of a raster of `units` at `scale`: ceil, at least 1, saturated.
std::uint32_t raster_side(double units, double scale);

// Rasterises SVG text onto opaque white at `scale`. The text is parsed
// without a base file or address, so images and stylesheets it refers to
// are never read. Errors: parse failure, no size, a side over `max_side`,
// a pixel buffer that cannot be made.
Result<DiagramImage> rasterise_svg(std::string_view svg, double scale = kRasterScale,
                                   std::uint32_t max_side = kMaxRasterSide);

// Mermaid text to SVG text: the typed seam of the pool, so its bounds can be
// tested with a stand-in.
class SvgRenderer {
 public:
  virtual ~SvgRenderer() = default;
  // A raised `stop` ends the render early with an error.
  virtual Result<std::string> mermaid_to_svg(std::string_view source, const CancelFlag& stop) = 0;
};

// The embedded helper's source.
std::string_view mermaid_helper_script();

// The folder holding the renderer package and its dependencies:
// VESSARIN_MERMAID_MODULES when it names an absolute path, else
// "mermaid/node_modules" beside the running program.
std::filesystem::path default_mermaid_modules();

// Runs the helper under `node` (looked up on PATH) with the package folder,
// the source on standard input and a 10-second limit. Errors: no node, no
// package, time-out, the helper's own failure (its first line of stderr).
class NodeMermaidRenderer final : public SvgRenderer {
 public:
  explicit NodeMermaidRenderer(std::filesystem::path modules = default_mermaid_modules(),
                               std::string node = "node");
  Result<std::string> mermaid_to_svg(std::string_view source, const CancelFlag& stop) override;

 private:
  std::filesystem::path modules_;
  std::string node_;
};

// Source to image: the renderer, then the rasteriser.
Result<DiagramImage> render_mermaid(SvgRenderer& renderer, std::string_view source, const CancelFlag& stop = {});

// At most `max_running` renders at once; the others wait and the most
// recently asked for starts first, so what is on screen now goes before what
// scrolled away. A job that cannot be posted answers without an image. Answers
// arrive on `results()`; the waker (a repaint) runs after each. The pool's
// end stops its helpers and drops what waits.
class MermaidRenderPool {
 public:
  MermaidRenderPool(std::shared_ptr<SvgRenderer> renderer, BlockingPool& pool, std::size_t max_running = 2);
  ~MermaidRenderPool();
  MermaidRenderPool(const MermaidRenderPool&) = delete;
  MermaidRenderPool& operator=(const MermaidRenderPool&) = delete;

  // Asks for the render of `source` under `hash`; asking again for a waiting
  // hash moves it to the front, for a running one does nothing.
  void request(std::uint64_t hash, std::string source);
  // Moves a waiting hash to the front; nothing for one not waiting.
  void prefer(std::uint64_t hash);
  std::optional<MermaidResult> try_take();
  void set_waker(Channel<MermaidResult>::Waker waker);
  // Runs in each job on its picture before the answer is sent (the window
  // makes it fit its textures there, not in a frame).
  void set_finish(std::function<void(MermaidResult&)> finish);

  std::size_t running() const;
  std::size_t waiting() const;
  // The most that ever ran at once.
  std::size_t peak_running() const;

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace vessarin::diagram
