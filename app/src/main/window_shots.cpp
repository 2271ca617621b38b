// On-demand window screenshots (Ctrl+Shift+S, the feedback form): the next
// frame sends the toolkit's screenshot command, and the frame that carries
// the picture saves it as a PNG in the "screenshots" folder beside the
// settings. Two captures in one second keep both files ("-2", "-3").
#include <chrono>
#include <cstdio>

#include "main/app.hpp"
#include "ui/image.hpp"

namespace vessarin::app {

void App::request_screenshot(bool for_report) {
  shell_.capture_requested = true;
  if (for_report) shell_.capture_for_report = true;
  ctx_.request_repaint("screenshot");
}

void App::capture_step(ui::Context& ctx) {
  if (shell_.capture_in_flight) {
    if (const ui::RgbaImage* picture = ctx.screenshot()) {
      shell_.capture_in_flight = false;
      shell_.capture_error.reset();
      const std::size_t needed = static_cast<std::size_t>(std::max(picture->width, 0)) *
                                 static_cast<std::size_t>(std::max(picture->height, 0)) * 4;
      const auto dir = settings_file_->config_dir();
      if (picture->width <= 0 || picture->height <= 0 || picture->pixels.size() < needed) {
        shell_.capture_error = "The screenshot could not be saved: the picture was incomplete.";
      } else if (!dir) {
        shell_.capture_error = "The screenshot could not be saved: no configuration folder.";
      } else {
        const stdfs::path folder = *dir / "screenshots";
        std::error_code ec;
        stdfs::create_directories(folder, ec);
        const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
        const auto secs = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());
        const stdfs::path file = next_screenshot_path(folder, static_cast<std::uint64_t>(secs));
        if (Status s = ec ? Status(Error{"could not create " + folder.string()}) : ui::write_image_file(file, *picture);
            !s.ok()) {
          shell_.capture_error = "The screenshot could not be saved: " + s.error().message;
        } else {
          if (shell_.capture_for_report) shell_.capture_for_report = false;
          shell_.last_capture = std::make_pair(file, ctx.time());
        }
      }
      if (shell_.capture_error) std::fprintf(stderr, "[vessarin] %s\n", shell_.capture_error->c_str());
    }
  }
  if (shell_.capture_requested && !shell_.capture_in_flight) {
    shell_.capture_requested = false;
    shell_.capture_in_flight = true;
    shell_.last_capture.reset();
    ctx.send_viewport_command(ui::ViewportCommand::screenshot());
    ctx.request_repaint("screenshot");
  }
}

}  // namespace vessarin::app
