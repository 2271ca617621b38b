// The 3D brain view's GPU side: the model's nodes as instanced point quads
// and its segments as instanced lines, drawn into an offscreen framebuffer
// whose colour texture the memory centre shows as an image. Live nodes get a
// brighter halo in a third pass.
//
// Two programs, three vertex arrays (nodes, segments, halos), five buffers
// (the quad corners, the node instances, the line ends, the segment
// instances, the halo instances), a framebuffer with a colour texture and a
// depth renderbuffer. Everything is made on the UI thread with the window's
// context current, on the first paint; GL 3.3 entry points come through SDL,
// and one missing is a fatal error naming it. The upload is cached by the
// model's key and redone only when it changes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "brain/view3d/view_model.hpp"

namespace vessarin::memory_views {

// A live node's halo: the node's index in the model and its strength (0..1).
struct LiveHalo {
  std::uint32_t node = 0;
  float strength = 1;
};

struct RendererCounters {
  std::uint64_t paints = 0;
  std::uint64_t uploads = 0;
  std::uint64_t gl_errors = 0;
};

class BrainRenderer {
 public:
  BrainRenderer();
  ~BrainRenderer();
  BrainRenderer(const BrainRenderer&) = delete;
  BrainRenderer& operator=(const BrainRenderer&) = delete;

  // Draws the model under `view_projection` into a `width` × `height` pixel
  // target (resized as needed) and returns the colour texture's name, or 0
  // when the size is empty. `focal` is the projection's x and y focal
  // factors, which size the point quads like the world does.
  std::uint32_t paint(const brain::view3d::BrainViewModel& model, const std::array<float, 16>& view_projection,
                      std::array<float, 2> focal, std::span<const LiveHalo> live, int width, int height);

  // Deletes every GL object (the context must be current), then forgets the
  // cached upload and counters, so a later paint builds everything anew.
  // Returns the number of GL errors the deletion raised.
  std::uint64_t delete_gl();

  bool has_gl() const;
  const RendererCounters& counters() const { return counters_; }

 private:
  struct Gl;
  void create();
  void ensure_target(int width, int height);
  void upload(const brain::view3d::BrainViewModel& model);

  std::unique_ptr<Gl> gl_;
  RendererCounters counters_;
};

}  // namespace vessarin::memory_views
