/*
 * Shows mermaid diagrams from a cache keyed by a hash of their source, in which an entry is
 * pending, ready or failed. show_mermaid_part looks the entry up and starts a render on the pool
 * when there is none; drain_mermaid_results later hands finished renders to store_mermaid_result,
 * which makes the texture. Storing keeps the textures within a byte budget: it evicts pictures not
 * drawn in the current frame and, if that is not enough, has a smaller copy made on the pool,
 * which returns through `shrunk`. Requests stamp the entry with the frame number, and that stamp
 * protects it from eviction.
 */
#include "editor/preview/mermaid.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "ui/image.hpp"
#include "ui/layout.hpp"
#include "ui/visuals.hpp"
#include "util/fnv.hpp"
#include "widgets/card_text.hpp"

namespace vessarin::editor {

namespace {

// Erases an entry together with its share of the budget, so that the cache's total stays the sum
// of its entries.
void forget_mermaid_entry(MermaidCache& cache, std::unordered_map<std::uint64_t, MermaidEntry>::iterator it) {
  // The min keeps the unsigned total from wrapping below zero.
  cache.texture_bytes -= std::min(cache.texture_bytes, it->second.texture_bytes);
  cache.textures.erase(it);
}

// Drops the entry drawn longest ago that was not drawn this frame (nor is
// `keep`); false when there is none. With `ready_only`, only pictures count.
bool evict_one_mermaid(MermaidCache& cache, std::uint64_t frame, std::uint64_t keep, bool ready_only) {
  auto oldest = cache.textures.end();
  for (auto it = cache.textures.begin(); it != cache.textures.end(); ++it) {
    // An entry drawn in this frame may already be referred to by ImGui's draw list, which is
    // rendered later, so its texture has to stay.
    if (it->first == keep || it->second.drawn_frame == frame) continue;
    // Pending and failed entries hold no texture bytes, so dropping them would not help the
    // budget.
    if (ready_only && it->second.texture_bytes == 0) continue;
    if (oldest == cache.textures.end() || it->second.drawn_frame < oldest->second.drawn_frame) oldest = it;
  }
  if (oldest == cache.textures.end()) return false;
  forget_mermaid_entry(cache, oldest);
  return true;
}

void make_room_for_mermaid(MermaidCache& cache, std::uint64_t frame, std::uint64_t keep) {
  // Runs before an insertion, hence >=. If every entry was drawn this frame, nothing can go and
  // the map grows past the limit.
  while (cache.textures.size() >= kMermaidMaxEntries && evict_one_mermaid(cache, frame, keep, false)) {
  }
}

// Halves the picture (2 x 2 boxes averaged) until it fits `bytes` and
// `max_side`: what is drawn this frame keeps its place, so a picture that
// still does not fit is made smaller rather than the budget broken.
ui::RgbaImage shrink_mermaid_image(ui::RgbaImage image, std::size_t bytes, int max_side) {
  auto size_of = [](const ui::RgbaImage& im) { return static_cast<std::size_t>(im.width) * im.height * 4; };
  // The second condition ends the loop at 1 x 1 even if the limits are still not met. For example,
  // 4000 x 3000 takes 48,000,000 bytes; under a limit of 16,000,000 one halving to 2000 x 1500
  // (12,000,000) is enough.
  while ((size_of(image) > bytes || image.width > max_side || image.height > max_side) &&
         (image.width > 1 || image.height > 1)) {
    ui::RgbaImage half;
    // An odd side rounds down, so 5 becomes 2 and the last column is left out. A side of 1 stays
    // 1.
    half.width = std::max(image.width / 2, 1);
    half.height = std::max(image.height / 2, 1);
    half.pixels.resize(size_of(half));
    for (int y = 0; y < half.height; ++y) {
      for (int x = 0; x < half.width; ++x) {
        for (int c = 0; c < 4; ++c) {
          int sum = 0, n = 0;
          for (int dy = 0; dy < 2; ++dy) {
            for (int dx = 0; dx < 2; ++dx) {
              // The clamp matters once a side has shrunk to 1: the same pixel is then read twice
              // instead of one past the edge.
              const int sx = std::min(x * 2 + dx, image.width - 1), sy = std::min(y * 2 + dy, image.height - 1);
              sum += image.at(sx, sy)[c];
              ++n;
            }
          }
          half.pixels[(static_cast<std::size_t>(y) * half.width + x) * 4 + c] = static_cast<std::uint8_t>(sum / n);
        }
      }
    }
    image = std::move(half);
  }
  return image;
}

void mermaid_box(ui::Context& ctx, const std::function<void()>& content) {
  const ui::Visuals& v = ctx.visuals();
  ui::Frame frame;
  frame.margins(ui::Margin::same(6)).stroked(v.noninteractive.bg_stroke).rounded(v.noninteractive.rounding);
  frame.show(content);
}

}  // namespace

void shrink_mermaid_result(diagram::MermaidResult& result, std::size_t bytes, int max_side) {
  // A failed render carries no picture and passes through unchanged.
  if (!result.image) return;
  diagram::DiagramImage& im = *result.image;
  // The original size is noted only once, so a result that is shrunk a second time keeps its first
  // size. The display size is computed from it and does not change with the halving.
  if (result.natural_width == 0) {
    result.natural_width = im.width;
    result.natural_height = im.height;
  }
  ui::RgbaImage image;
  image.width = static_cast<int>(im.width);
  image.height = static_cast<int>(im.height);
  // The pixels are moved out and back again, so a picture that already fits is not copied.
  image.pixels = std::move(im.pixels);
  image = shrink_mermaid_image(std::move(image), bytes, max_side);
  im.width = static_cast<std::uint32_t>(image.width);
  im.height = static_cast<std::uint32_t>(image.height);
  im.pixels = std::move(image.pixels);
}

const MermaidState& request_mermaid(ui::Context& ctx, MermaidCache& cache, std::string_view source) {
  const std::uint64_t hash = fnv1a64(source);
  const std::uint64_t frame = ctx.frame_number();
  if (auto found = cache.textures.find(hash); found != cache.textures.end()) {
    // Stamps the entry as in use. make_room_for_mermaid and store_mermaid_result will not evict it
    // during this frame.
    found->second.drawn_frame = frame;
    // A diagram still on screen names its hash to the pool again in each frame that it waits.
    if (std::holds_alternative<MermaidPending>(found->second.state) && cache.pool) cache.pool->prefer(hash);
    return found->second.state;
  }
  make_room_for_mermaid(cache, frame, hash);
  // References into an unordered_map survive later insertions and end only when the entry is
  // erased. The state returned here is thus good until its entry is evicted.
  MermaidEntry& entry = cache.textures[hash];
  entry.state = MermaidPending{};
  entry.drawn_frame = frame;
  // The pool is made for the first diagram, so a preview without diagrams starts none. A renderer
  // that is already set is kept.
  if (!cache.pool) {
    if (!cache.renderer) cache.renderer = std::make_shared<diagram::NodeMermaidRenderer>();
    cache.pool = std::make_unique<diagram::MermaidRenderPool>(cache.renderer, BlockingPool::global(),
                                                              cache.max_running);
    // The lambda holds its own copy of the context, so it does not depend on the caller's
    // reference.
    cache.pool->set_waker([ctx] { ctx.request_repaint("mermaid result"); });
    // The render job itself makes the picture fit the GPU's side and the
    // whole budget.
    ui::GlTextures* gl = ctx.textures();
    const int max_side = gl ? gl->max_side() : static_cast<int>(diagram::kMaxRasterSide);
    // Captures just a number, since this runs in the render job and must not reach into the cache.
    cache.pool->set_finish(
        [max_side](diagram::MermaidResult& result) { shrink_mermaid_result(result, kMermaidTextureBudget, max_side); });
  }
  // The job gets its own string because the view may not outlive this call. Equal sources share a
  // hash, so a repeated diagram is rendered once.
  cache.pool->request(hash, std::string(source));
  ++cache.jobs_started;
  return entry.state;
}

void store_mermaid_result(ui::Context& ctx, MermaidCache& cache, diagram::MermaidResult result) {
  const std::uint64_t frame = ctx.frame_number();
  auto it = cache.textures.find(result.hash);
  if (it == cache.textures.end()) {
    // Its pending entry went while it rendered: it comes back.
    make_room_for_mermaid(cache, frame, result.hash);
    it = cache.textures.emplace(result.hash, MermaidEntry{}).first;
    it->second.drawn_frame = frame;
  } else {
    // The old picture's bytes are taken off before room is looked for, or the same diagram would
    // count twice.
    cache.texture_bytes -= std::min(cache.texture_bytes, it->second.texture_bytes);
    it->second.texture_bytes = 0;
  }
  MermaidEntry& entry = it->second;
  // Failed is the starting assumption: an early return below leaves it standing unless it sets
  // another state.
  entry.state = MermaidFailed{};
  // Reads and clears the flag in one step. A picture that comes back from the smaller copy is not
  // sent off again, which rules out an endless round.
  const bool halved_already = std::exchange(entry.shrinking, false);
  if (!result.image || result.image->width == 0 || result.image->height == 0) return;
  const std::uint32_t pixel_width = result.natural_width != 0 ? result.natural_width : result.image->width;
  const std::uint32_t pixel_height = result.natural_height != 0 ? result.natural_height : result.image->height;
  ui::RgbaImage image;
  image.width = static_cast<int>(result.image->width);
  image.height = static_cast<int>(result.image->height);
  image.pixels = std::move(result.image->pixels);
  const std::size_t wanted = image.pixels.size();
  // Stops as soon as the picture fits or no other texture can go. Entries without a texture are
  // left alone.
  while (cache.texture_bytes + wanted > kMermaidTextureBudget &&
         evict_one_mermaid(cache, frame, result.hash, true)) {
  }
  ui::GlTextures* gl = ctx.textures();
  const int max_side = gl ? gl->max_side() : static_cast<int>(diagram::kMaxRasterSide);
  // The inner min keeps the subtraction from wrapping should the total exceed the budget.
  const std::size_t room = kMermaidTextureBudget - std::min(cache.texture_bytes, kMermaidTextureBudget);
  const bool fits = image.pixels.size() <= room && image.width <= max_side && image.height <= max_side;
  // One pixel takes 4 bytes and halving stops at 1 x 1, so with less room than that another copy
  // could not fit either.
  if (!fits && !halved_already && room >= 4) {
    // Less room than the render job made it for: a smaller copy is made on
    // the pool and stored when it comes; the diagram shows as pending.
    entry.state = MermaidPending{};
    entry.shrinking = true;
    auto again = std::make_shared<diagram::MermaidResult>();
    // The hash leads the copy back to this entry, and the natural size keeps the diagram as large
    // on screen as before.
    again->hash = result.hash;
    again->natural_width = pixel_width;
    again->natural_height = pixel_height;
    again->image = diagram::DiagramImage{static_cast<std::uint32_t>(image.width),
                                         static_cast<std::uint32_t>(image.height), std::move(image.pixels)};
    // Set before the job is posted, so that its result cannot arrive without a repaint being asked
    // for.
    cache.shrunk->set_waker([ctx] { ctx.request_repaint("mermaid picture made smaller"); });
    // The job holds the result and the channel by shared ownership and the limits by value. It
    // does not touch the cache, which may change while it runs.
    BlockingPool::global().post([again, room, max_side, out = cache.shrunk] {
      shrink_mermaid_result(*again, room, max_side);
      out->send(again);
    });
    return;
  }
  if (!fits) {
    // The pictures on screen fill the budget: this one waits as failed until
    // its entry goes.
    std::fprintf(stderr, "[editor] a mermaid picture does not fit the %zu MiB of diagram textures\n",
                 kMermaidTextureBudget >> 20);
    return;
  }
  const std::string name = "mermaid-" + std::to_string(result.hash);
  MermaidReady ready;
  ready.pixel_width = pixel_width;
  ready.pixel_height = pixel_height;
  if (gl) {
    auto texture = gl->load(name, image, ui::TextureFilter::Linear);
    if (!texture) {
      std::fprintf(stderr, "[editor] a mermaid picture of %d x %d pixels could not be uploaded\n", image.width,
                   image.height);
      return;
    }
    ready.texture = std::move(*texture);
  } else {
    // No GL context (tests without a window): a texture that owns nothing.
    ready.texture = ui::Texture(ui::TextureHandle{nullptr, image.width, image.height, name});
  }
  // Counted only after the texture exists, in the entry and in the total alike, so that an
  // eviction later takes off the same amount.
  entry.texture_bytes = static_cast<std::size_t>(image.width) * image.height * 4;
  cache.texture_bytes += entry.texture_bytes;
  entry.state = std::move(ready);
  // The texture has its own copy. Giving back tens of megabytes of pixels
  // takes a frame several milliseconds: the pool lets them go.
  if (image.pixels.size() >= (std::size_t{1} << 20)) {
    // Swapping with an empty vector gives the memory back inside the job. `mutable` is needed for
    // the lambda to change its captured pixels.
    BlockingPool::global().post([pixels = std::move(image.pixels)]() mutable { std::vector<std::uint8_t>().swap(pixels); });
  }
}

void drain_mermaid_results(ui::Context& ctx, MermaidCache& cache) {
  // Smaller copies are stored before new renders, so they get first call on the free budget. This
  // also runs while there is no pool.
  while (auto result = cache.shrunk->try_recv()) {
    if (*result) store_mermaid_result(ctx, cache, std::move(**result));
  }
  if (!cache.pool) return;
  while (auto result = cache.pool->try_take()) store_mermaid_result(ctx, cache, std::move(*result));
}

float mermaid_display_width(std::uint32_t pixel_width, float available) {
  // Half a point per pixel, limited to the space less the 8 point margins on both sides of the
  // card. 1200 pixels want 600 points; with 500 available they get 484.
  return std::max(std::min(static_cast<float>(pixel_width) * 0.5f, available - 16), 1.0f);
}

void mermaid_pending_view(ui::Context& ctx) {
  mermaid_box(ctx, [&] {
    widgets::CardText style;
    style.size = ImGui::GetFontSize();
    style.color = ctx.visuals().weak_text_color();
    style.fit = widgets::TextFit::Wrap;
    widgets::card_label("Rendering mermaid preview...", style);
  });
  // Keeps frames coming while the diagram waits, since finished results are only taken in during a
  // frame.
  ctx.request_repaint_after(std::chrono::milliseconds(100), "mermaid pending");
}

void mermaid_failed_view(ui::Context& ctx, std::string_view source) {
  mermaid_box(ctx, [&] {
    widgets::CardText note;
    note.size = ImGui::GetFontSize();
    note.color = ctx.visuals().text_color();
    note.fit = widgets::TextFit::Wrap;
    widgets::card_label("mermaid \xe2\x80\x94 preview unavailable for this diagram", note);
    widgets::CardText code;
    code.size = std::max(ImGui::GetFontSize() - 2, 8.0f);
    code.family = ui::FontFamily::monospace();
    code.color = ctx.visuals().weak_text_color();
    code.fit = widgets::TextFit::Wrap;
    std::string_view text = source;
    // Each line of a block was stored with a "\n", so without this the label would end in an empty
    // line.
    if (text.ends_with('\n')) text.remove_suffix(1);
    widgets::card_label(text, code);
  });
}

void mermaid_image_view(ui::Context& ctx, const MermaidReady& ready) {
  const float available = ImGui::GetContentRegionAvail().x;
  const float width = mermaid_display_width(ready.pixel_width, available);
  // Keeps the proportions of the original size: 1200 x 600 at a width of 484 is 242 high. The
  // divisor is not zero because store_mermaid_result makes no ready entry from an empty picture.
  const float height = width * static_cast<float>(ready.pixel_height) / static_cast<float>(ready.pixel_width);
  ui::Frame card;
  card.margins(ui::Margin::same(8)).filled(ui::Color32::rgb(255, 255, 255)).rounded(6);
  card.show([&] {
    const ui::TextureHandle& handle = ready.texture.handle();
    if (handle.id) {
      ImGui::Image(handle.id, ImVec2(width, height));
    } else {
      // A texture without an id, as made when there is no GL context, still takes up its size, so
      // the measured block height is the same.
      ImGui::Dummy(ImVec2(width, height));
    }
  });
}

void show_mermaid_part(ui::Context& ctx, MermaidCache& cache, std::string_view source) {
  // The reference points into the cache. Nothing between here and the end of the drawing adds or
  // removes entries.
  const MermaidState& state = request_mermaid(ctx, cache, source);
  if (const auto* ready = std::get_if<MermaidReady>(&state)) {
    mermaid_image_view(ctx, *ready);
  } else if (std::holds_alternative<MermaidFailed>(state)) {
    mermaid_failed_view(ctx, source);
  } else {
    mermaid_pending_view(ctx);
  }
}

}  // namespace vessarin::editor
