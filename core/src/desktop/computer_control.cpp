/*
 * Carries out one desktop action per call and answers with text for the model. computer_control
 * applies the sandbox and operator rules, notes the action in the session and passes it to a
 * handler. Screenshot and zoom store a CaptureGeometry in the session, and pointer actions use the
 * latest one to turn image coordinates into screen coordinates, so a capture has to come before
 * them. Images do not travel in the text result but through ctx.pending_image. Typing, key presses
 * and waiting need no capture and use only the backend.
 */
#include "desktop/computer_control.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>
#include <string>
#include <tuple>

#include "desktop/control_session.hpp"
#include "desktop/desktop_args.hpp"
#include "desktop/overlay_avoid.hpp"
#include "platform/desktop_image.hpp"
#include "util/text.hpp"

namespace vessarin::desktop {

namespace {

using R = DesktopToolResult;

std::string size_text(std::uint32_t w, std::uint32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// A screenshot that names a window by its title keeps that title as the
// session's target while the window exists; one without clears it.
void note_screenshot_target(const Json& args, ControlSession& session, DesktopBackend& backend) {
  // A title of nothing but blanks counts as no title.
  const std::string wanted(text::trim(arg_string(args, "window")));
  if (wanted.empty()) {
    session.set_target_title(std::nullopt);
    return;
  }
  // Both a failed search and a search without a match clear the target, so an older title never
  // stays behind.
  auto found = backend.find_window_by_title(wanted);
  if (found && found->has_value()) {
    session.set_target_title(wanted);
  } else {
    session.set_target_title(std::nullopt);
  }
}

R action_screenshot(const Json& args, const DesktopToolContext& ctx, ControlSession& session,
                    DesktopBackend& backend) {
  note_screenshot_target(args, session, backend);
  // Declared outside the locked block so that the PNG encoding below runs after the lock is
  // released.
  platform::RgbaImage image;
  {
    ControlLock lock(session);
    // Leaves before anything is captured, so the geometry of the previous capture stays in force.
    if (!lock.active())
      return R::error(
          "ComputerControl screenshot was stopped before capture completed; start with action=\"screenshot\" again");
    auto shot = backend.capture_focused_monitor();
    if (!shot) return R::error(shot.error().message);
    // Records the virtual desktop, the monitor's place in it and the image size, in that order.
    // Monitor and image sizes are kept apart because the image may be smaller than the monitor,
    // and clicks must be scaled back.
    session.remember_capture(CaptureGeometry{shot->virtual_rect.x, shot->virtual_rect.y,
                                     static_cast<std::uint32_t>(shot->virtual_rect.width),
                                     static_cast<std::uint32_t>(shot->virtual_rect.height), shot->rect.x, shot->rect.y,
                                     static_cast<std::uint32_t>(shot->rect.width),
                                     static_cast<std::uint32_t>(shot->rect.height), shot->image.width,
                                     shot->image.height});
    image = std::move(shot->image);
  }
  std::string png;
  if (Status st = platform::encode_png(image, png); !st) return R::error(st.error().message);

  std::string label;
  // A 1920x1080 image of a 3840x2160 monitor is labelled "1920x1080 of 3840x2160 monitor"; with
  // equal sizes the label is "1920x1080 native".
  if (std::optional<CaptureGeometry> g = session.last_capture()) {
    label = g->image_width == g->source_width && g->image_height == g->source_height
                ? size_text(g->image_width, g->image_height) + " native"
                : size_text(g->image_width, g->image_height) + " of " + size_text(g->source_width, g->source_height) +
                      " monitor";
  } else {
    label = size_text(image.width, image.height);
  }

  // The geometry is already stored at this point, so coordinates refer to this capture even when
  // the image cannot be shown.
  if (!ctx.pending_image)
    return R::ok("Screenshot captured (" + label + ", " + std::to_string(png.size()) +
                 " bytes), but this context has no display channel to show it to you.");
  ctx.pending_image->put(platform::png_data_url(png));
  // Names the image size, not the monitor size, because pointer and zoom coordinates are read in
  // image pixels.
  const std::string space = size_text(image.width, image.height);
  return R::ok("Screenshot captured (" + label +
               ", focused monitor) — it is attached to your NEXT turn as an image. The x/y coordinates you give for "
               "clicks/scrolls/zoom are in this " +
               space +
               " space (top-left = 0,0). Describe what you see, then act. When small toolbar/icon chrome is "
               "illegible, use action=\"zoom\" with a region in this same space. After zoom, click in the crop image "
               "(do not map back here). Use ComputerControl for your own vision; Screenshot is for the operator only.");
}

// Captures a region of the latest image afresh from the screen and makes that crop the new
// coordinate space.
R action_zoom(const Json& args, const DesktopToolContext& ctx, ControlSession& session, DesktopBackend& backend) {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
  // A `region` takes precedence over top-level values, and a malformed one is an error rather than
  // a reason to fall back to them.
  if (const Json* region = arg_present(args, "region")) {
    std::optional<Region> r = read_region(*region);
    if (!r)
      return R::error(
          "ComputerControl zoom: `region` must be an object with integer x, y, width, height in the latest "
          "screenshot's coordinate space");
    x = r->x;
    y = r->y;
    w = r->width;
    h = r->height;
  } else {
    // Each value must be present and numeric, since the default of 0 used below would otherwise
    // silently stand in for a missing x or y.
    for (const char* key : {"x", "y", "width", "height"}) {
      const Json* v = tools::arg_member(args, key);
      if (v == nullptr || !v->is_number())
        return R::error(
            "ComputerControl zoom: requires `region` {x,y,width,height} (or top-level x/y/width/height) in the "
            "latest screenshot's coordinate space");
    }
    // Values beyond 32 bits stop at the limit instead of wrapping round to an unrelated position.
    x = saturate_i32(arg_i64(args, "x", 0));
    y = saturate_i32(arg_i64(args, "y", 0));
    w = saturate_i32(arg_i64(args, "width", 0));
    h = saturate_i32(arg_i64(args, "height", 0));
  }

  std::string png;
  std::uint32_t tw = 0;
  std::uint32_t th = 0;
  std::int64_t x0 = 0;
  std::int64_t y0 = 0;
  std::int64_t cw = 0;
  std::int64_t ch = 0;
  {
    ControlLock lock(session);
    if (!lock.active())
      return R::error("ComputerControl zoom was stopped before capture completed; take action=\"screenshot\" again");
    // The latest capture may itself be a zoom crop, so zooms nest: the region is then read in that
    // crop's pixels.
    std::optional<CaptureGeometry> g = session.last_capture();
    if (!g)
      return R::error(
          "zoom requires a prior ComputerControl screenshot — take action=\"screenshot\" first so coordinates have "
          "a known full-screen space");
    if (w < 1 || h < 1) return R::error("zoom region width and height must be positive");
    if (g->image_width == 0 || g->image_height == 0) return R::error("last screenshot has empty display size");

    const std::int64_t iw = g->image_width;
    const std::int64_t ih = g->image_height;
    // Cuts the region to the image, adding in 64 bits so that x + w cannot overflow. On a 1920
    // wide image, x=1800 with width 400 keeps 1800 to 1920, so cw is 120; x=-50 with width 200
    // keeps 0 to 150.
    x0 = x < 0 ? 0 : std::min<std::int64_t>(x, iw);
    y0 = y < 0 ? 0 : std::min<std::int64_t>(y, ih);
    const std::int64_t x1 = std::clamp<std::int64_t>(static_cast<std::int64_t>(x) + w, 0, iw);
    const std::int64_t y1 = std::clamp<std::int64_t>(static_cast<std::int64_t>(y) + h, 0, ih);
    cw = x1 - x0;
    ch = y1 - y0;
    // Catches regions wholly outside the image: x=2000 on a 1920 wide image puts both edges at
    // 1920, so cw is 0.
    if (cw <= 0 || ch <= 0)
      return R::error("zoom region is empty after clamping to the " + size_text(g->image_width, g->image_height) +
                      " screenshot (requested x=" + std::to_string(x) + ", y=" + std::to_string(y) +
                      ", width=" + std::to_string(w) + ", height=" + std::to_string(h) + ")");

    // Maps the first and the last pixel inside the region, not the edge after it, which could lie
    // outside the image.
    const ScreenPoint s0 = map_image_point(*g, static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0));
    const ScreenPoint s1 =
        map_image_point(*g, static_cast<std::int32_t>(x0 + cw - 1), static_cast<std::int32_t>(y0 + ch - 1));
    // Both ends are inclusive, hence the + 1: if they map to screen columns 100 and 149, the width
    // is 50. The lower bound of 1 keeps the capture from being empty.
    const std::int32_t sw = static_cast<std::int32_t>(std::max<std::int64_t>(static_cast<std::int64_t>(s1.x) - s0.x + 1, 1));
    const std::int32_t sh = static_cast<std::int32_t>(std::max<std::int64_t>(static_cast<std::int64_t>(s1.y) - s0.y + 1, 1));

    // Reading the screen again, rather than cutting up the earlier image, brings back detail lost
    // when that image was scaled down. It also shows the screen as it is now.
    auto crop = backend.capture_rect(s0.x, s0.y, sw, sh);
    if (!crop) return R::error(crop.error().message);
    const std::uint32_t cap_w = crop->width;
    const std::uint32_t cap_h = crop->height;
    std::tie(tw, th) = platform::fit_vision_budget(cap_w, cap_h);
    // The crop is at full screen resolution; only one over the vision budget
    // is resized (from the pixels in hand, so it is encoded only once).
    const platform::RgbaImage* out = &*crop;
    // Lives outside the branch because `out` may point to it until the encoding is done.
    platform::RgbaImage resized;
    if (tw != cap_w || th != cap_h) {
      auto r = platform::resize_linear(*crop, tw, th);
      if (!r) return R::error("encode zoom crop: " + r.error().message);
      resized = std::move(*r);
      out = &resized;
    }
    if (Status st = platform::encode_png(*out, png); !st) return R::error("encode zoom crop: " + st.error().message);
    // Stored only after the encoding succeeded, so a failed zoom leaves the earlier coordinate
    // space valid. The source is now the crop's own screen origin and captured size, so a later
    // click in the crop maps straight to the screen; the virtual desktop is carried over
    // unchanged.
    session.remember_capture(CaptureGeometry{g->virtual_x, g->virtual_y, g->virtual_width, g->virtual_height, s0.x,
                                             s0.y, cap_w, cap_h, tw, th});
  }

  if (!ctx.pending_image)
    return R::ok("Zoom crop captured (" + size_text(tw, th) + ", " + std::to_string(png.size()) +
                 " bytes of region x=" + std::to_string(x0) + ", y=" + std::to_string(y0) + ", " +
                 std::to_string(cw) + "x" + std::to_string(ch) +
                 "), but this context has no display channel to show it to you. Clicks now use this crop until the "
                 "next screenshot.");
  ctx.pending_image->put(platform::png_data_url(png));
  const std::string space = size_text(tw, th);
  // Reports the region after clamping, which can be smaller than the one requested.
  return R::ok("Zoom crop attached to your NEXT turn (" + space + " image of previous region x=" + std::to_string(x0) +
               ", y=" + std::to_string(y0) + ", width=" + std::to_string(cw) + ", height=" + std::to_string(ch) +
               "). Click/move/scroll in THIS " + space +
               " image (top-left = 0,0) — do not map back to the previous screenshot. A new screenshot resets to the "
               "focused monitor.");
}

// Handles move, the three clicks and scroll along one path: map the point, move the cursor, then
// do what the action adds.
R action_pointer(const std::string& action, const Json& args, ControlSession& session, DesktopBackend& backend) {
  // The default of -1 sends a missing coordinate into the same refusal as a negative one.
  const std::int64_t x = arg_i64(args, "x", -1);
  const std::int64_t y = arg_i64(args, "y", -1);
  const bool scroll = action == "scroll";
  if (x < 0 || y < 0) {
    if (scroll) return R::error("ComputerControl scroll: requires `x` and `y`.");
    return R::error("ComputerControl " + action +
                    ": requires `x` and `y` screen coordinates (read them from your latest screenshot).");
  }
  // The sign is kept and handed to the backend as the scroll direction; without an amount it is 3.
  const std::int32_t amount = saturate_i32(arg_i64(args, "amount", 3));
  const std::int32_t ix = saturate_i32(x);
  const std::int32_t iy = saturate_i32(y);

  ControlLock lock(session);
  // Without a capture the coordinates have no meaning, so the action fails before the cursor
  // moves.
  auto g = session.require_capture();
  if (!g) return R::error(g.error().message);
  // Done before the cursor moves, so that the overlay is not lying over the target when the click
  // lands.
  move_overlay_off_point(backend, *g, ix, iy);
  // A point that cannot be mapped onto the virtual screen is refused here, with the cursor still
  // untouched.
  auto point = map_point_checked(*g, ix, iy, backend.virtual_screen_rect());
  if (!point) return R::error(point.error().message);
  if (Status st = backend.move_cursor(point->x, point->y); !st) return R::error(st.error().message);

  // Starts as success, which is the final result for a plain move.
  Status st;
  if (action == "left_click" || action == "right_click" || action == "double_click") {
    // Gives the window under the cursor time to notice the move before the button goes down.
    backend.sleep_ms(kClickSettleMs);
    st = backend.mouse_click(action == "right_click" ? MouseButton::Right : MouseButton::Left);
    // The second click follows only if the first was sent, after a short gap so that the two count
    // as a pair.
    if (st && action == "double_click") {
      backend.sleep_ms(kDoubleClickGapMs);
      st = backend.mouse_click(MouseButton::Left);
    }
  } else if (scroll) {
    // The wheel acts at the cursor, so the move above is what chooses the area that scrolls.
    st = backend.send_wheel(amount);
  }
  if (!st) return R::error(st.error().message);
  if (scroll)
    return R::ok("Scrolled " + std::to_string(amount) + " at (" + std::to_string(x) + ", " + std::to_string(y) + ").");
  return R::ok(action + " at (" + std::to_string(x) + ", " + std::to_string(y) +
               "). Take one ComputerControl screenshot next to confirm; the image arrives on your next turn.");
}

// The text goes wherever the keyboard focus is, so a click usually has to come first. It is not
// trimmed: blanks and line breaks are passed on as given.
R action_type(const Json& args, DesktopBackend& backend) {
  const std::string text = arg_string(args, "text");
  if (text.empty()) return R::error("ComputerControl type: requires `text`.");
  if (Status st = backend.type_text(text); !st) return R::error(st.error().message);
  // Counts characters rather than using size(), which would give the number of UTF-8 bytes.
  return R::ok("Typed " + std::to_string(text::char_count(text)) +
               " character(s). Take one ComputerControl screenshot next to confirm; the image arrives on your next "
               "turn.");
}

// The chord is not parsed here; an unusable one comes back as the backend's error.
R action_key(const Json& args, DesktopBackend& backend) {
  const std::string keys = arg_string(args, "keys");
  if (keys.empty()) return R::error("ComputerControl key: requires `keys` (e.g. \"ctrl+s\", \"enter\").");
  if (Status st = backend.press_key_chord(keys); !st) return R::error(st.error().message);
  return R::ok("Pressed " + keys +
               ". Take one ComputerControl screenshot next to confirm; the image arrives on your next turn.");
}

R action_wait(const Json& args, DesktopBackend& backend) {
  // Clamping comes before the conversion to unsigned milliseconds: -5 becomes 0 instead of a huge
  // wait, and the reply states the seconds really used.
  const std::int64_t seconds = std::clamp<std::int64_t>(arg_i64(args, "seconds", 1), 0, kMaxWaitSeconds);
  backend.sleep_ms(static_cast<std::uint32_t>(seconds * 1000));
  return R::ok("Waited " + std::to_string(seconds) + "s.");
}

// Keep in step with action_pointer: a name listed only here would move the cursor, do nothing more
// and still report success.
bool is_pointer_action(std::string_view a) {
  return a == "move" || a == "left_click" || a == "right_click" || a == "double_click" || a == "scroll";
}

}  // namespace

// The order of the checks matters: sandbox first, which refuses even screenshots, then a missing
// action, then the operator rule, and only then the handlers.
DesktopToolResult computer_control(const Json& args, const DesktopToolContext& ctx, ControlSession& session,
                                   DesktopBackend& backend) {
  if (ctx.sandbox_mode != agent::SandboxMode::Off)
    return R::error(
        "ComputerControl is unavailable while the OS sandbox is on — a contained process can't drive the desktop. "
        "Turn the sandbox off to use it.");
  const std::string action(text::trim(arg_string(args, "action")));
  if (action.empty())
    return R::error(
        "ComputerControl: missing `action` "
        "(screenshot|zoom|left_click|right_click|double_click|move|type|key|scroll|wait).");
  // Lists what is allowed rather than what is refused, so a newly added action stays closed to
  // headless callers until it is named here. An unknown name gets this refusal too.
  if (!ctx.operator_channel && action != "screenshot" && action != "zoom" && action != "wait")
    return R::error("ComputerControl: the `" + action +
                    "` input action needs an interactive operator session; it is refused in a headless/sub-agent "
                    "context. (Screenshots are allowed.)");
  // Only actions that passed the refusals above are noted, though an unknown name from an operator
  // session is noted before it is rejected below.
  session.note_action(action);

  if (action == "screenshot") return action_screenshot(args, ctx, session, backend);
  if (action == "zoom") return action_zoom(args, ctx, session, backend);
  if (is_pointer_action(action)) return action_pointer(action, args, session, backend);
  if (action == "type") return action_type(args, backend);
  if (action == "key") return action_key(args, backend);
  if (action == "wait") return action_wait(args, backend);
  return R::error("ComputerControl: unknown action `" + action +
                  "` (use screenshot|zoom|left_click|right_click|double_click|move|type|key|scroll|wait).");
}

}  // namespace vessarin::desktop
