#include "platform/x11/screen.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/x11/window_ops.hpp"

namespace vessarin::platform::x11 {

namespace {

constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kBandBytes = 2 << 20;

std::int64_t right_of(const ScreenRect& r) { return static_cast<std::int64_t>(r.x) + r.width; }
std::int64_t bottom_of(const ScreenRect& r) { return static_cast<std::int64_t>(r.y) + r.height; }

ScreenRect root_rect(Connection& conn) {
  Display* dpy = conn.get();
  const int screen = DefaultScreen(dpy);
  return ScreenRect{0, 0, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen)};
}

std::vector<ScreenRect> monitors(Connection& conn) {
  std::vector<ScreenRect> out;
  int event_base = 0;
  int error_base = 0;
  if (XRRQueryExtension(conn.get(), &event_base, &error_base) != 0) {
    int n = 0;
    XRRMonitorInfo* info = XRRGetMonitors(conn.get(), conn.root(), True, &n);
    for (int i = 0; info != nullptr && i < n; ++i) {
      if (info[i].width > 0 && info[i].height > 0)
        out.push_back(ScreenRect{info[i].x, info[i].y, info[i].width, info[i].height});
    }
    if (info != nullptr) XRRFreeMonitors(info);
  }
  conn.sync_errors();
  if (out.empty()) out.push_back(root_rect(conn));
  return out;
}

Result<ScreenRect> virtual_rect(Connection& conn) {
  std::vector<ScreenRect> list = monitors(conn);
  std::int64_t left = kI32Max;
  std::int64_t top = kI32Max;
  std::int64_t right = kI32Min;
  std::int64_t bottom = kI32Min;
  for (const ScreenRect& m : list) {
    left = std::min<std::int64_t>(left, m.x);
    top = std::min<std::int64_t>(top, m.y);
    right = std::max(right, right_of(m));
    bottom = std::max(bottom, bottom_of(m));
  }
  const std::int64_t w = right - left;
  const std::int64_t h = bottom - top;
  if (list.empty() || w <= 0 || h <= 0 || w > kI32Max || h > kI32Max)
    return Error("could not read virtual screen dimensions");
  return ScreenRect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top), static_cast<std::int32_t>(w),
                    static_cast<std::int32_t>(h)};
}

int mask_shift(unsigned long mask) {
  int shift = 0;
  while (mask != 0 && (mask & 1ul) == 0) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

std::uint8_t mask_value(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  const int shift = mask_shift(mask);
  const unsigned long max = mask >> shift;
  const unsigned long v = (pixel & mask) >> shift;
  return static_cast<std::uint8_t>(max == 255 ? v : (v * 255 + max / 2) / max);
}

// Converts row `y` of an XImage to RGBA: pixel k of the output row takes
// image column cols[k] - x_offset (columns outside the image are skipped).
// The 32-bit BGRX layout every common X server uses for depth 24 takes the
// fast path.
void convert_row(XImage* img, int y, const std::vector<std::int64_t>& cols, std::int64_t x_offset,
                 std::uint8_t* dst) {
  const bool bgrx = img->bits_per_pixel == 32 && img->byte_order == LSBFirst && img->red_mask == 0xff0000 &&
                    img->green_mask == 0xff00 && img->blue_mask == 0xff;
  const auto* row = reinterpret_cast<const std::uint8_t*>(img->data) + static_cast<std::size_t>(y) * img->bytes_per_line;
  for (std::size_t k = 0; k < cols.size(); ++k) {
    const std::int64_t x = cols[k] - x_offset;
    if (x < 0 || x >= img->width) continue;
    std::uint8_t* p = dst + k * 4;
    if (bgrx) {
      const std::uint8_t* src = row + x * 4;
      p[0] = src[2];
      p[1] = src[1];
      p[2] = src[0];
    } else {
      const unsigned long v = XGetPixel(img, static_cast<int>(x), y);
      p[0] = mask_value(v, img->red_mask);
      p[1] = mask_value(v, img->green_mask);
      p[2] = mask_value(v, img->blue_mask);
    }
    p[3] = 255;
  }
}

// The pixels of `rect` sampled to target_w x target_h by nearest neighbour
// (target row r takes source row min(h-1, r*h/th), columns likewise); at the
// rect's own size, a plain copy. Parts outside the root window read as black.
// Sampling while reading keeps a full-resolution copy of a large screen out of
// memory.
Result<RgbaImage> capture_sampled(Connection& conn, const ScreenRect& rect, std::uint32_t target_w,
                                  std::uint32_t target_h) {
  if (rect.width <= 0 || rect.height <= 0) return Error(ErrorKind::InvalidInput, "capture region has non-positive size");
  if (target_w == 0 || target_h == 0) return Error(ErrorKind::InvalidInput, "capture region has non-positive size");
  const std::uint64_t bytes = static_cast<std::uint64_t>(target_w) * target_h * 4;
  if (bytes > (std::uint64_t{1} << 34)) return Error(ErrorKind::InvalidInput, "capture region is too large");
  RgbaImage out;
  out.width = target_w;
  out.height = target_h;
  out.pixels.resize(static_cast<std::size_t>(bytes));
  for (std::size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;

  const std::int64_t w = rect.width;
  const std::int64_t h = rect.height;
  // Screen column of every output column, screen row of every output row.
  std::vector<std::int64_t> cols(target_w);
  for (std::uint32_t c = 0; c < target_w; ++c) cols[c] = rect.x + std::min<std::int64_t>(w - 1, c * w / target_w);
  std::vector<std::int64_t> rows(target_h);
  for (std::uint32_t r = 0; r < target_h; ++r) rows[r] = rect.y + std::min<std::int64_t>(h - 1, r * h / target_h);

  // XGetImage refuses rectangles that leave the root window; read only the
  // part inside it.
  const ScreenRect root = root_rect(conn);
  const std::int64_t left = std::max<std::int64_t>(rect.x, root.x);
  const std::int64_t top = std::max<std::int64_t>(rect.y, root.y);
  const std::int64_t right = std::min(right_of(rect), right_of(root));
  const std::int64_t bottom = std::min(bottom_of(rect), bottom_of(root));
  if (right <= left || bottom <= top) return out;

  // Read in bands of about 2 MB: one huge reply is many times slower to move
  // through the connection than the same pixels in pieces.
  const std::int64_t width = right - left;
  const std::int64_t band = std::max<std::int64_t>(1, kBandBytes / (width * 4));
  std::size_t next_row = 0;
  while (next_row < rows.size() && rows[next_row] < top) ++next_row;
  for (std::int64_t y = top; y < bottom && next_row < rows.size(); y += band) {
    const std::int64_t band_rows = std::min(band, bottom - y);
    if (rows[next_row] >= y + band_rows) continue;  // no output row in this band
    XImage* img = XGetImage(conn.get(), conn.root(), static_cast<int>(left), static_cast<int>(y),
                            static_cast<unsigned>(width), static_cast<unsigned>(band_rows), AllPlanes, ZPixmap);
    const bool refused = conn.sync_errors().has_value();
    if (img == nullptr || refused) {
      if (img != nullptr) XDestroyImage(img);
      return Error("desktop capture (XGetImage) failed");
    }
    while (next_row < rows.size() && rows[next_row] < y + band_rows) {
      convert_row(img, static_cast<int>(rows[next_row] - y), cols, left,
                  out.pixels.data() + next_row * static_cast<std::size_t>(target_w) * 4);
      ++next_row;
    }
    XDestroyImage(img);
  }
  return out;
}

Result<RgbaImage> capture(Connection& conn, const ScreenRect& rect) {
  if (rect.width <= 0 || rect.height <= 0) return Error(ErrorKind::InvalidInput, "capture region has non-positive size");
  return capture_sampled(conn, rect, static_cast<std::uint32_t>(rect.width), static_cast<std::uint32_t>(rect.height));
}

bool overlaps(const ScreenRect& a, const ScreenRect& b) {
  return !(right_of(a) <= b.x || bottom_of(a) <= b.y || a.x >= right_of(b) || a.y >= bottom_of(b));
}

}  // namespace

std::optional<ScreenRect> nearest_monitor(const std::vector<ScreenRect>& monitors, const ScreenRect& window) {
  std::optional<ScreenRect> best;
  std::int64_t best_area = -1;
  std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
  for (const ScreenRect& m : monitors) {
    const std::int64_t w = std::min(right_of(m), right_of(window)) - std::max<std::int64_t>(m.x, window.x);
    const std::int64_t h = std::min(bottom_of(m), bottom_of(window)) - std::max<std::int64_t>(m.y, window.y);
    const std::int64_t area = w > 0 && h > 0 ? w * h : 0;
    // Gap between the rectangles along each axis (0 where they overlap).
    const std::int64_t gx = std::max<std::int64_t>(0, -w);
    const std::int64_t gy = std::max<std::int64_t>(0, -h);
    const std::int64_t distance = gx * gx + gy * gy;
    if (area > best_area || (area == 0 && best_area == 0 && distance < best_distance)) {
      best = m;
      best_area = area;
      best_distance = distance;
    }
  }
  return best;
}

Result<ScreenRect> virtual_screen_rect() {
  auto conn = Connection::open();
  if (!conn) return conn.error();
  return virtual_rect(*conn);
}

Result<std::vector<ScreenRect>> monitor_rects() {
  auto conn = Connection::open();
  if (!conn) return conn.error();
  return monitors(*conn);
}

Result<RgbaImage> capture_screen_rect(const ScreenRect& rect) {
  auto conn = Connection::open();
  if (!conn) return conn.error();
  return capture(*conn, rect);
}

Result<FocusedMonitorCapture> capture_focused_monitor() {
  auto conn = Connection::open();
  if (!conn) return conn.error();
  auto v = virtual_rect(*conn);
  if (!v) return v.error();
  ScreenRect rect = *v;
  if (std::optional<Window> fg = foreground_window(*conn)) {
    if (auto wr = window_rect(*conn, *fg)) {
      std::optional<ScreenRect> m = nearest_monitor(monitors(*conn), *wr);
      if (m && m->width > 0 && m->height > 0 && overlaps(*m, *v)) rect = *m;
    }
  }
  // Shrunk to the vision budget by nearest-neighbour sampling as it is read.
  const auto [tw, th] = fit_vision_budget(static_cast<std::uint32_t>(std::max(rect.width, 0)),
                                          static_cast<std::uint32_t>(std::max(rect.height, 0)));
  Result<RgbaImage> pixels = [&, tw = tw, th = th] {
    OverlaysHidden hidden(*conn);
    return capture_sampled(*conn, rect, tw, th);
  }();
  if (!pixels) return pixels.error();
  FocusedMonitorCapture out;
  out.rect = rect;
  out.virtual_rect = *v;
  out.image = std::move(*pixels);
  return out;
}

Result<RgbaImage> capture_rect_hiding_overlays(std::int32_t x, std::int32_t y, std::int32_t width,
                                               std::int32_t height) {
  auto conn = Connection::open();
  if (!conn) return conn.error();
  auto v = virtual_rect(*conn);
  if (!v) return v.error();
  const std::int64_t vr = right_of(*v);
  const std::int64_t vb = bottom_of(*v);
  const std::int64_t left = std::clamp<std::int64_t>(x, v->x, vr);
  const std::int64_t top = std::clamp<std::int64_t>(y, v->y, vb);
  const std::int64_t right = std::clamp<std::int64_t>(static_cast<std::int64_t>(x) + width, v->x, vr);
  const std::int64_t bottom = std::clamp<std::int64_t>(static_cast<std::int64_t>(y) + height, v->y, vb);
  if (right - left <= 0 || bottom - top <= 0)
    return Error(ErrorKind::InvalidInput, "region is empty after clamping to the screen");
  const ScreenRect rect{static_cast<std::int32_t>(left), static_cast<std::int32_t>(top),
                        static_cast<std::int32_t>(right - left), static_cast<std::int32_t>(bottom - top)};
  OverlaysHidden hidden(*conn);
  return capture(*conn, rect);
}

}  // namespace vessarin::platform::x11
