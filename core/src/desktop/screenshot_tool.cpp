/*
 * Captures a rectangle, a window or the focused monitor, encodes it as a JPEG data URL and queues
 * it for the operator. Failures from the backend or the encoder become error results carrying
 * their message.
 */
#include "desktop/screenshot_tool.hpp"

#include <nlohmann/json.hpp>

#include <string>

#include "desktop/desktop_args.hpp"
#include "platform/desktop_image.hpp"
#include "util/text.hpp"

namespace vessarin::desktop {

namespace {

using R = DesktopToolResult;

Result<platform::RgbaImage> capture_window(const std::string& window, DesktopBackend& backend) {
  std::optional<WindowId> target;
  const std::string lowered = text::to_lower_ascii(window);
  // The keywords match in any letter case, but a title search receives the text as it was given.
  if (window.empty() || lowered == "foreground" || lowered == "active") {
    auto fg = backend.foreground_window();
    if (!fg) return fg.error();
    // The outer result tells whether the query worked, the inner optional whether a window exists;
    // both must be checked before the double dereference.
    if (!*fg) return Error(ErrorKind::NotFound, "no foreground window");
    target = **fg;
  } else {
    auto found = backend.find_window_by_title(window);
    if (!found) return found.error();
    if (!*found) return Error(ErrorKind::NotFound, "no visible window title contains '" + window + "'");
    target = **found;
  }
  auto rect = backend.window_rect(*target);
  if (!rect) return rect.error();
  return backend.capture_rect(rect->x, rect->y, rect->width, rect->height);
}

}  // namespace

DesktopToolResult screenshot_tool(const Json& args, const std::shared_ptr<agent::SharedQueue<Json>>& image_list,
                                  DesktopBackend& backend) {
  const std::string caption(text::trim(arg_string(args, "caption")));

  // Placeholder that each branch below overwrites or returns past.
  Result<platform::RgbaImage> captured = Error("no capture");
  // A region wins over a window. A malformed one is an error rather than a silent fall back to the
  // whole monitor, whereas a window that is not a string does end up there.
  if (const Json* region = arg_present(args, "region")) {
    std::optional<Region> r = read_region(*region);
    if (!r) return R::error("region must be an object with integer x, y, width, height (screen pixels)");
    captured = backend.capture_rect(r->x, r->y, r->width, r->height);
  } else if (const Json* window = arg_present(args, "window"); window != nullptr && window->is_string()) {
    captured = capture_window(std::string(text::trim(window->get<std::string>())), backend);
  } else {
    auto shot = backend.capture_focused_monitor();
    if (shot) {
      captured = std::move(shot->image);
    } else {
      captured = shot.error();
    }
  }
  if (!captured) return R::error(captured.error().message);

  // The reported size is that of the capture, taken before encoding with its limit on the longest
  // side.
  const std::uint32_t w = captured->width;
  const std::uint32_t h = captured->height;
  auto url = platform::encode_screenshot_jpeg(*captured, kScreenshotLongestSide, kScreenshotJpegQuality);
  if (!url) return R::error(url.error().message);
  const std::string size = std::to_string(w) + "x" + std::to_string(h);

  if (!image_list)
    return R::ok("Screenshot captured (" + size +
                 ") but this run has no operator display channel to show it in (headless / sub-agent).");
  // Four base64 characters carry three bytes, hence size * 3 / 4 / 1024: 400000 characters give
  // 292. This must be computed before the URL is moved into the record.
  const std::size_t kib = url->size() * 3 / 4096;
  Json record = Json::object();
  record["data_url"] = std::move(*url);
  record["caption"] = caption;
  image_list->push(std::move(record));
  const std::string suffix = caption.empty() ? std::string() : " (" + caption + ")";
  return R::ok("Delivered" + suffix + " — " + size + ", ~" + std::to_string(kib) +
               " KB. The operator can already see this image in the chat and on their phone. Reply now; one "
               "successful capture is enough. Screenshot is for the operator only — use ComputerControl when YOU "
               "need to see the screen, or ReadImage for a file already on disk.");
}

}  // namespace vessarin::desktop
