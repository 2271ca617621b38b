#include "main/screenshot_mode.hpp"

#include <iostream>

#include "ui/image.hpp"
#include "util/blocking_check.hpp"

namespace vessarin::app {

void ScreenshotMode::frame(const ui::Context& ctx) {
  if (finished_) return;
  if (const ui::RgbaImage* picture = ctx.screenshot()) {
    // The window closes whether or not the file could be written; the
    // picture is what this run was started for, so the frame waits on it.
    AllowBlocking output(BlockingReason::ProgramOutput);
    if (Status s = ui::write_image_file(path_, *picture); !s.ok()) {
      std::cerr << "[vessarin] screenshot " << path_.string() << ": " << s.error().message << "\n";
    }
    finished_ = true;
    ctx.send_viewport_command(ui::ViewportCommand::close_window());
    return;
  }
  if (frames_ < UINT32_MAX) ++frames_;
  if (frames_ == 1) ctx.send_viewport_command(ui::ViewportCommand::inner_size(kShotWidth, kShotHeight));
  if (frames_ == kShotSettleFrames) ctx.send_viewport_command(ui::ViewportCommand::screenshot());
  ctx.request_repaint("screenshot");
}

}  // namespace vessarin::app
