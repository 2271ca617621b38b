/*
 * Turns Mermaid text into pixels in two stages, a Node child process that writes SVG and a librsvg
 * pass that draws it, and schedules such renders on a blocking pool. Requests enter a waiting map,
 * and a pump moves them into a running set while there is room, posting one job for each. A
 * finished job frees its slot, sends its answer on a channel and pumps again, so the queue drains
 * without a thread of its own. Pool and jobs share one reference-counted state block, which lets a
 * job outlive the pool object that started it. Failures travel as errors up to the job, which
 * turns them into an answer without a picture.
 */
#include "diagram/mermaid_render.hpp"

#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <system_error>

#include "platform/process.hpp"
#include "util/env.hpp"
#include "util/text.hpp"

namespace vessarin::diagram {

namespace data {
std::span<const std::uint8_t> mermaid_helper_mjs();
}

namespace {

// Frees what librsvg and cairo hand out, whichever way the function leaves.
struct RsvgParts {
  GInputStream* stream = nullptr;
  RsvgHandle* handle = nullptr;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  GError* error = nullptr;
  // A member stays null until its step has run, so each is tested: an SVG that does not parse
  // leaves only the stream and perhaps the error to free.
  ~RsvgParts() {
    if (cr) cairo_destroy(cr);
    if (surface) cairo_surface_destroy(surface);
    if (handle) g_object_unref(handle);
    if (stream) g_object_unref(stream);
    if (error) g_error_free(error);
  }
  std::string error_text(const char* fallback) const { return error && error->message ? error->message : fallback; }
};

// The SVG's own size in user units: its width and height, else its viewBox.
std::optional<std::pair<double, double>> svg_units(RsvgHandle* handle) {
  double w = 0, h = 0;
  // A width such as 100% has no pixel value of its own, so librsvg reports no size here and the
  // viewBox below decides. Zero sizes are passed over in the same way.
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) && w > 0 && h > 0) return std::make_pair(w, h);
  gboolean has_w = FALSE, has_h = FALSE, has_box = FALSE;
  RsvgLength lw{}, lh{};
  RsvgRectangle box{};
  rsvg_handle_get_intrinsic_dimensions(handle, &has_w, &lw, &has_h, &lh, &has_box, &box);
  if (has_box && box.width > 0 && box.height > 0) return std::make_pair(box.width, box.height);
  return std::nullopt;
}

// Trimming first drops leading blank lines, so the line taken has text: "\nError: x\n  at y" gives
// "Error: x". Text without a newline is taken whole, and blank text gives an empty string, for
// which the caller has its own message.
std::string helper_first_line(std::string_view text) {
  text = text::trim(text);
  const auto nl = text.find('\n');
  return std::string(text::trim(text.substr(0, nl)));
}

// librsvg draws text through pango and fontconfig, whose process-wide font
// caches are shared by every handle: one picture is drawn at a time in the
// whole process. Rasterising takes tens of milliseconds against the helper's
// hundreds, so the render pool loses nothing by it.
std::mutex& rsvg_draw_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

std::uint32_t raster_side(double units, double scale) {
  // Rounding up keeps a fractional last pixel: 100.2 units at scale 2 are 200.4, so 201 pixels.
  const double px = std::ceil(units * scale);
  if (!(px >= 1)) return 1;  // also NaN
  // Converting a double beyond the target's range is undefined, so huge sizes stop here, and
  // rasterise_svg then refuses them by its side limit.
  if (px >= static_cast<double>(std::numeric_limits<std::uint32_t>::max()))
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(px);
}

Result<DiagramImage> rasterise_svg(std::string_view svg, double scale, std::uint32_t max_side) {
  // Declared before `parts`, so it is released after them: the handle and surface are freed while
  // the lock is still held.
  const std::lock_guard draw_lock(rsvg_draw_lock());
  RsvgParts parts;
  // A copy the stream owns: the caller's text may go before librsvg is done.
  void* bytes = g_memdup2(svg.data(), svg.size());
  // The stream takes over the copy and frees it with g_free, so it is not freed here.
  parts.stream = g_memory_input_stream_new_from_data(bytes, static_cast<gssize>(svg.size()), g_free);
  // No base file: librsvg then refuses every reference but data: addresses.
  parts.handle = rsvg_handle_new_from_stream_sync(parts.stream, nullptr, RSVG_HANDLE_FLAGS_NONE, nullptr,
                                                  &parts.error);
  if (!parts.handle) return Error(ErrorKind::InvalidData, "the SVG does not parse: " + parts.error_text("unknown"));
  // Sets how physical units become pixels, so it must come before the size is asked for: at 96
  // dpi, 1in is 96 pixels.
  rsvg_handle_set_dpi(parts.handle, 96);
  const auto units = svg_units(parts.handle);
  if (!units) return Error(ErrorKind::InvalidData, "the SVG gives no size");
  const std::uint32_t width = raster_side(units->first, scale);
  const std::uint32_t height = raster_side(units->second, scale);
  // Checked before the surface is made, so an oversized picture costs no pixel memory and, with
  // the default limit, the casts to int below stay in range.
  if (width > max_side || height > max_side) {
    return Error(ErrorKind::InvalidInput, "the picture would be " + std::to_string(width) + " x " +
                                              std::to_string(height) + " pixels, over " +
                                              std::to_string(max_side) + " on a side");
  }
  parts.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
  if (cairo_surface_status(parts.surface) != CAIRO_STATUS_SUCCESS) {
    return Error(ErrorKind::Other, "no pixel buffer of " + std::to_string(width) + " x " + std::to_string(height));
  }
  parts.cr = cairo_create(parts.surface);
  // The white ground goes down before the scale is set and covers the whole surface, including the
  // part of an edge pixel that rounding up added.
  cairo_set_source_rgba(parts.cr, 1, 1, 1, 1);
  cairo_paint(parts.cr);
  cairo_scale(parts.cr, scale, scale);
  // The viewport is in user units because cairo_scale already enlarges the drawing; giving pixels
  // here would apply the scale twice.
  const RsvgRectangle viewport{0, 0, units->first, units->second};
  if (!rsvg_handle_render_document(parts.handle, parts.cr, &viewport, &parts.error)) {
    return Error(ErrorKind::InvalidData, "the SVG does not draw: " + parts.error_text("unknown"));
  }
  // Cairo requires a flush before the pixel memory is read directly, or pending drawing could be
  // missed.
  cairo_surface_flush(parts.surface);
  const unsigned char* src = cairo_image_surface_get_data(parts.surface);
  // Cairo may pad its rows, so source rows are stepped by the stride while the output is packed at
  // width * 4 bytes.
  const int stride = cairo_image_surface_get_stride(parts.surface);
  DiagramImage image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width) * height * 4);
  std::uint8_t* out = image.pixels.data();
  for (std::uint32_t y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(src + static_cast<std::size_t>(y) * stride);
    for (std::uint32_t x = 0; x < width; ++x, out += 4) {
      const std::uint32_t p = row[x];  // premultiplied, native-endian ARGB
      const std::uint32_t a = p >> 24;
      std::uint32_t rgb[3] = {(p >> 16) & 0xff, (p >> 8) & 0xff, p & 0xff};
      // Divides the alpha back out to get straight colour: with alpha 51 (0.2) a stored 20 becomes
      // 100. Alpha 0 has no colour to recover and would divide by zero, and the clamp holds
      // rounding within a byte.
      if (a < 255) {
        for (auto& c : rgb) {
          c = a == 0 ? 0
                     : static_cast<std::uint32_t>(
                           std::clamp(static_cast<double>(c) / (a / 255.0) + 0.5, 0.0, 255.0));
        }
      }
      out[0] = static_cast<std::uint8_t>(rgb[0]);
      out[1] = static_cast<std::uint8_t>(rgb[1]);
      out[2] = static_cast<std::uint8_t>(rgb[2]);
      out[3] = static_cast<std::uint8_t>(a);
    }
  }
  return image;
}

std::string_view mermaid_helper_script() {
  const auto bytes = data::mermaid_helper_mjs();
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// A relative value in the variable is passed over and the folder beside the program is used. If
// the program's own path cannot be read the result is empty, which mermaid_to_svg reports as a
// package that is not installed.
std::filesystem::path default_mermaid_modules() {
  if (const auto set = env::non_empty("VESSARIN_MERMAID_MODULES")) {
    std::filesystem::path p(*set);
    if (p.is_absolute()) return p;
  }
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path() / "mermaid" / "node_modules";
}

NodeMermaidRenderer::NodeMermaidRenderer(std::filesystem::path modules, std::string node)
    : modules_(std::move(modules)), node_(std::move(node)) {}

Result<std::string> NodeMermaidRenderer::mermaid_to_svg(std::string_view source, const CancelFlag& stop) {
  std::error_code ec;
  // Looked up before any process starts. The error code overload keeps an unreadable folder from
  // throwing, so it counts as not installed, and the NotFound kind is what say_failure takes for a
  // setup problem.
  if (modules_.empty() || !std::filesystem::is_regular_file(modules_ / "beautiful-mermaid" / "package.json", ec)) {
    return Error(ErrorKind::NotFound, "the Mermaid renderer package is not installed in " + modules_.string());
  }
  platform::ProcessSpec spec;
  // The script travels on the command line and the diagram on standard
  // input: the helper is given no file or address to open.
  spec.argv = {node_, "--input-type=module", "-e", std::string(mermaid_helper_script())};
  spec.env.set["VESSARIN_MERMAID_MODULES"] = modules_.string();
  // Both variables change how Node starts or finds modules, so the user's own settings are kept
  // out of the helper.
  spec.env.remove = {"NODE_OPTIONS", "NODE_PATH"};
  spec.stdin_payload = std::string(source);
  spec.timeout = std::chrono::milliseconds(kHelperLimitMs);
  spec.kill_grace = std::chrono::milliseconds(500);
  spec.cancel = stop;
  spec.end_tree_at_exit = true;
  // 64 MiB; an SVG cut at this limit is refused below through stdout_cut, since half a document
  // must not reach the rasteriser.
  spec.max_capture_bytes = 64u << 20;
  auto run = platform::run_process(spec);
  if (!run) {
    if (run.error().kind == ErrorKind::NotFound) {
      return Error(ErrorKind::NotFound, "node was not found to render Mermaid diagrams");
    }
    return std::move(run).error();
  }
  // Time-out and stop are told apart before the exit status is looked at, so a helper ended from
  // outside is not reported as its own failure.
  if (run->timed_out) return Error(ErrorKind::TimedOut, "the Mermaid renderer took over 10 seconds");
  if (run->cancelled) return Error(ErrorKind::Cancelled, "the Mermaid render was stopped");
  if (!run->success()) {
    const std::string why = helper_first_line(run->stderr_text);
    return Error(ErrorKind::InvalidData, why.empty() ? "the Mermaid renderer failed" : why);
  }
  if (run->stdout_cut) return Error(ErrorKind::InvalidData, "the Mermaid renderer's SVG is too large");
  return std::move(run->stdout_text);
}

Result<DiagramImage> render_mermaid(SvgRenderer& renderer, std::string_view source, const CancelFlag& stop) {
  // Exactly 262144 bytes still pass. The check comes before the renderer is called, so a longer
  // source starts no process.
  if (source.size() > kMaxMermaidSourceBytes) {
    return Error(ErrorKind::InvalidInput, "the diagram is over " + std::to_string(kMaxMermaidSourceBytes / 1024) +
                                              " KiB of text");
  }
  auto svg = renderer.mermaid_to_svg(source, stop);
  if (!svg) return std::move(svg).error();
  return rasterise_svg(*svg);
}

// ---- the pool ----

struct MermaidRenderPool::Shared {
  // The highest stamp starts first; asking again or preferring a hash gives it a new highest
  // stamp.
  struct Waiting {
    std::uint64_t stamp = 0;
    std::string source;
  };
  std::shared_ptr<SvgRenderer> renderer;
  // Not owned: a job keeps this state block alive, but not the blocking pool it points to.
  BlockingPool* pool = nullptr;
  std::size_t max_running = 2;
  // Guards the two job collections, the stamps, the peak, `stopped`, `finish` and
  // `setup_failure_said`. The renderer, the pool pointer and the limit are set in the constructor
  // before any job exists and only read afterwards, so they are used without it.
  mutable std::mutex mu;
  // A hash is never in both `waiting` and `running`: request() turns away a running one, and the
  // pump moves an entry across under one lock.
  std::map<std::uint64_t, Waiting> waiting;
  std::set<std::uint64_t> running;
  std::uint64_t next_stamp = 0;
  std::size_t peak = 0;
  bool stopped = false;
  CancelFlag stop;
  Channel<MermaidResult> results;
  std::function<void(MermaidResult&)> finish;  // under `mu`
  // Setting-up failures (no node, no package) are said once, not per diagram.
  bool setup_failure_said = false;

  void say_failure(const Error& error) {
    // NotFound stands for a missing node or package. Any other failure prints nothing here and
    // shows only as an answer without a picture.
    const bool setup = error.kind == ErrorKind::NotFound;
    {
      std::lock_guard lock(mu);
      if (setup && setup_failure_said) return;
      if (setup) setup_failure_said = true;
    }
    if (setup) std::fprintf(stderr, "[editor] mermaid preview unavailable: %s\n", error.message.c_str());
  }
};

namespace {

void pump_mermaid_jobs(const std::shared_ptr<MermaidRenderPool::Shared>& shared);

void run_mermaid_job(const std::shared_ptr<MermaidRenderPool::Shared>& shared, std::uint64_t hash,
                     const std::string& source) {
  // Starts out as a failure, so an error or exception below still sends an answer for this hash.
  MermaidResult result{hash, std::nullopt};
  try {
    auto image = render_mermaid(*shared->renderer, source, shared->stop);
    if (image) {
      result.image = std::move(*image);
      std::function<void(MermaidResult&)> finish;
      {
        std::lock_guard lock(shared->mu);
        // Copied under the lock and called outside it, so a slow callback holds up neither
        // request() nor the other jobs.
        finish = shared->finish;
      }
      if (finish) finish(result);
    } else {
      shared->say_failure(image.error());
    }
  } catch (const std::exception&) {
    // A render that throws (out of memory) is a failed diagram, not a failed program.
  }
  {
    std::lock_guard lock(shared->mu);
    // The slot is freed before the answer is sent: whoever takes the answer can ask for the same
    // hash at once without request() dropping it as still running.
    shared->running.erase(hash);
  }
  shared->results.send(std::move(result));
  pump_mermaid_jobs(shared);
}

// Fills free slots until the limit is reached or nothing waits. With a limit of 2, one job running
// and stamps 3, 7 and 5 waiting, it starts 7 and leaves the others. Posting happens outside the
// lock, because a job takes the same lock.
void pump_mermaid_jobs(const std::shared_ptr<MermaidRenderPool::Shared>& shared) {
  for (;;) {
    std::uint64_t hash = 0;
    std::string source;
    {
      std::lock_guard lock(shared->mu);
      if (shared->stopped || shared->waiting.empty() || shared->running.size() >= shared->max_running) return;
      auto newest = shared->waiting.begin();
      // The map is ordered by hash, not by age, so the newest has to be searched for.
      for (auto it = shared->waiting.begin(); it != shared->waiting.end(); ++it) {
        if (it->second.stamp > newest->second.stamp) newest = it;
      }
      hash = newest->first;
      source = std::move(newest->second.source);
      shared->waiting.erase(newest);
      // Marked as running before the lock is let go, so pumps on several threads cannot together
      // exceed the limit.
      shared->running.insert(hash);
      shared->peak = std::max(shared->peak, shared->running.size());
    }
    try {
      shared->pool->post([shared, hash, source = std::move(source)] { run_mermaid_job(shared, hash, source); });
    } catch (const std::exception& e) {
      // No thread to run it on: this diagram fails, the program goes on.
      std::fprintf(stderr, "[editor] a mermaid render could not start: %s\n", e.what());
      {
        std::lock_guard lock(shared->mu);
        shared->running.erase(hash);
      }
      // An answer goes out here too, so the asker is not left waiting; the loop then tries the
      // next one.
      shared->results.send(MermaidResult{hash, std::nullopt});
    }
  }
}

}  // namespace

MermaidRenderPool::MermaidRenderPool(std::shared_ptr<SvgRenderer> renderer, BlockingPool& pool,
                                     std::size_t max_running)
    : shared_(std::make_shared<Shared>()) {
  shared_->renderer = std::move(renderer);
  shared_->pool = &pool;
  // A limit of 0 would let nothing start, so it becomes 1.
  shared_->max_running = std::max<std::size_t>(max_running, 1);
}

// Does not wait for running jobs. `stopped` is set and the queue emptied first, so a job ended by
// the cancel finds nothing to start when it pumps; late answers go into the shared channel, with
// the waker already taken off or soon to be.
MermaidRenderPool::~MermaidRenderPool() {
  {
    std::lock_guard lock(shared_->mu);
    shared_->stopped = true;
    shared_->waiting.clear();
  }
  shared_->stop.cancel();
  shared_->results.set_waker({});
}

void MermaidRenderPool::request(std::uint64_t hash, std::string source) {
  {
    std::lock_guard lock(shared_->mu);
    if (shared_->stopped || shared_->running.contains(hash)) return;
    // Creates the entry for a new hash. For one already waiting only the stamp changes and the
    // first source is kept, as the same hash stands for the same text.
    auto& entry = shared_->waiting[hash];
    entry.stamp = ++shared_->next_stamp;
    if (entry.source.empty()) entry.source = std::move(source);
  }
  pump_mermaid_jobs(shared_);
}

void MermaidRenderPool::prefer(std::uint64_t hash) {
  std::lock_guard lock(shared_->mu);
  // Only the order changes, so no pump is needed: the new stamp counts when the next slot is
  // filled.
  if (auto it = shared_->waiting.find(hash); it != shared_->waiting.end()) it->second.stamp = ++shared_->next_stamp;
}

std::optional<MermaidResult> MermaidRenderPool::try_take() { return shared_->results.try_recv(); }

void MermaidRenderPool::set_waker(Channel<MermaidResult>::Waker waker) { shared_->results.set_waker(std::move(waker)); }

void MermaidRenderPool::set_finish(std::function<void(MermaidResult&)> finish) {
  std::lock_guard lock(shared_->mu);
  shared_->finish = std::move(finish);
}

std::size_t MermaidRenderPool::running() const {
  std::lock_guard lock(shared_->mu);
  return shared_->running.size();
}

std::size_t MermaidRenderPool::waiting() const {
  std::lock_guard lock(shared_->mu);
  return shared_->waiting.size();
}

std::size_t MermaidRenderPool::peak_running() const {
  std::lock_guard lock(shared_->mu);
  return shared_->peak;
}

}  // namespace vessarin::diagram
