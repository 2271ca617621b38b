// On-demand window screenshots (Ctrl+Shift+S, the feedback form): the next
// frame sends the toolkit's screenshot command, and the frame that carries
// the picture hands it to a job on the blocking pool, which saves it as a PNG
// in the "screenshots" folder beside the settings (a large picture takes
// longer to encode than a frame lasts). Two captures in one second keep both files
// ("-2", "-3"): the next capture starts only once the last file is written.
#include <chrono>
#include <cstdio>
#include <system_error>

#include "main/app.hpp"
#include "ui/image.hpp"
#include "ui/texture.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::app {

void App::request_screenshot(bool for_report) {
  shell_.capture_requested = true;
  if (for_report) shell_.capture_for_report = true;
  ctx_.request_repaint("screenshot");
}

namespace {

void fail(ShellState& shell, std::string text) {
  std::fprintf(stderr, "[vessarin] %s\n", text.c_str());
  shell.capture_error = std::move(text);
  shell.capture_in_flight = false;
}

}  // namespace

void App::attach_to_report(ui::Context& ctx, const stdfs::path& file, const ui::RgbaImage* picture) {
  feedback_.attachment = file;
  feedback_.status = "Screenshot attached to this report.";
  feedback_.preview.reset();
  feedback_.preview_open = false;
  if (picture != nullptr) {
    if (ui::GlTextures* textures = ctx.textures()) {
      feedback_.preview = textures->load("bug-report-screenshot-preview", *picture, ui::TextureFilter::Linear);
    }
  }
  ctx.request_repaint("screenshot attached");
}

void App::capture_step(ui::Context& ctx) {
  // A written (or failed) picture finishes the capture.
  if (shell_.capture_job) {
    std::optional<std::pair<stdfs::path, std::optional<std::string>>> finished;
    std::shared_ptr<const ui::RgbaImage> picture;
    {
      std::lock_guard lock(shell_.capture_job->mu);
      if (shell_.capture_job->done) {
        finished.emplace(shell_.capture_job->file, shell_.capture_job->error);
        picture = shell_.capture_job->picture;
      }
    }
    if (finished) {
      shell_.capture_job.reset();
      if (finished->second) {
        fail(shell_, "The screenshot could not be saved: " + *finished->second);
      } else {
        shell_.capture_in_flight = false;
        if (shell_.capture_for_report) attach_to_report(ctx, finished->first, picture.get());
        shell_.capture_for_report = false;
        shell_.last_capture = std::make_pair(finished->first, ctx.time());
      }
    }
  } else if (shell_.capture_in_flight) {
    if (const ui::RgbaImage* picture = ctx.screenshot()) {
      shell_.capture_error.reset();
      const std::size_t needed = static_cast<std::size_t>(std::max(picture->width, 0)) *
                                 static_cast<std::size_t>(std::max(picture->height, 0)) * 4;
      const auto dir = settings_file_->config_dir();
      if (picture->width <= 0 || picture->height <= 0 || picture->pixels.size() < needed) {
        fail(shell_, "The screenshot could not be saved: the picture was incomplete.");
      } else if (!dir) {
        fail(shell_, "The screenshot could not be saved: there is no configuration folder.");
      } else {
        const stdfs::path folder = *dir / "screenshots";
        std::error_code ec;
        stdfs::create_directories(folder, ec);
        if (ec) {
          fail(shell_, "The screenshot could not be saved: " + folder.string() + ": " + ec.message());
        } else {
          const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
          const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
          const stdfs::path file = next_screenshot_path(folder, secs > 0 ? static_cast<std::uint64_t>(secs) : 0);
          auto job = std::make_shared<CaptureJob>();
          job->file = file;
          auto image = std::make_shared<const ui::RgbaImage>(*picture);
          if (shell_.capture_for_report) job->picture = image;
          shell_.capture_job = job;
          try {
            BlockingPool::global().post([job, image, ctx]() {
              Status s = ui::write_image_file(job->file, *image);
              {
                std::lock_guard lock(job->mu);
                if (!s.ok()) job->error = s.error().message;
                job->done = true;
              }
              ctx.request_repaint("screenshot written");
            });
          } catch (const std::system_error& e) {
            shell_.capture_job.reset();
            fail(shell_, std::string("The screenshot could not be saved: ") + e.what());
          }
        }
      }
    }
  }
  // A picture for the report that could not be saved: the form says why
  // instead of waiting for it.
  if (shell_.capture_for_report && shell_.capture_error && !shell_.capture_requested && !shell_.capture_in_flight &&
      !shell_.capture_job) {
    feedback_.status = *shell_.capture_error;
    shell_.capture_for_report = false;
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
