// The report feature's on-demand captures (Ctrl+Shift+S, the report form),
// as feedback_feature.hpp tells.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

#include "feedback/feedback_feature.hpp"
#include "feedback/screenshot_names.hpp"
#include "settings/settings.hpp"
#include "ui/image.hpp"
#include "ui/texture.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::app {

std::string screenshot_file_name(std::uint64_t seconds, unsigned n) {
  std::string name = "vessarin-" + std::to_string(seconds);
  if (n >= 2) name += "-" + std::to_string(n);
  return name + ".png";
}

// If vessarin-1000.png exists, second 1000 gives vessarin-1000-2.png. The name is only chosen
// here, not reserved on disk; take_captures starts no further capture until the current one has
// finished.
stdfs::path next_screenshot_path(const stdfs::path& dir, std::uint64_t seconds) {
  for (unsigned n = 1;; ++n) {
    stdfs::path candidate = dir / screenshot_file_name(seconds, n);
    std::error_code ec;
    // A failed lookup counts as "not there", so the name is returned and any trouble with the
    // folder shows up when the picture is written. The bound on `n` ends the search before the
    // counter wraps.
    if (!stdfs::exists(candidate, ec) || n == UINT32_MAX) return candidate;
  }
}

// Only raises flags; take_captures starts the capture. A plain request never lowers `for_report`,
// so it cannot take the picture away from a waiting report.
void FeedbackFeature::request_screenshot(bool for_report) {
  capture_.requested = true;
  if (for_report) capture_.for_report = true;
  ctx_.request_repaint("screenshot");
}

// Leaves `for_report` set on purpose: take_captures needs it afterwards to put the error into the
// form's status.
void FeedbackFeature::fail_capture(std::string text) {
  std::fprintf(stderr, "[vessarin] %s\n", text.c_str());
  capture_.error = std::move(text);
  capture_.in_flight = false;
}

void FeedbackFeature::attach_to_report(ui::Context& ctx, const stdfs::path& file, const ui::RgbaImage* picture) {
  feedback_.attachment = file;
  feedback_.status = "Screenshot attached to this report.";
  // The old texture goes before the new one is tried, so a picture that cannot be loaded leaves no
  // preview instead of the previous attachment's.
  feedback_.preview.reset();
  feedback_.preview_open = false;
  if (picture != nullptr) {
    if (ui::GlTextures* textures = ctx.textures()) {
      feedback_.preview = textures->load("bug-report-screenshot-preview", *picture, ui::TextureFilter::Linear);
    }
  }
  ctx.request_repaint("screenshot attached");
}

// Moves a capture one step further per call: request, picture from the context, job on the pool,
// result. `in_flight` stays true from the request to the result, while `job` exists only during
// the writing. The request step comes last, so one that waited behind another capture can start in
// the call that finished it.
void FeedbackFeature::take_captures(ui::Context& ctx) {
  // A written (or failed) picture finishes the capture.
  if (capture_.job) {
    std::optional<std::pair<stdfs::path, std::optional<std::string>>> finished;
    std::shared_ptr<const ui::RgbaImage> picture;
    {
      // The result is copied out under the lock and handled after it, so the texture is not loaded
      // while the worker's mutex is held.
      std::lock_guard lock(capture_.job->mu);
      if (capture_.job->done) {
        finished.emplace(capture_.job->file, capture_.job->error);
        picture = capture_.job->picture;
      }
    }
    if (finished) {
      capture_.job.reset();
      if (finished->second) {
        fail_capture("The screenshot could not be saved: " + *finished->second);
      } else {
        capture_.in_flight = false;
        if (capture_.for_report) attach_to_report(ctx, finished->first, picture.get());
        capture_.for_report = false;
        capture_.last = std::make_pair(finished->first, ctx.time());
      }
    }
  } else if (capture_.in_flight) {
    if (const ui::RgbaImage* picture = ctx.screenshot()) {
      capture_.error.reset();
      // Four bytes per pixel: 1920 by 1080 needs 8,294,400. Negative sizes are raised to 0 before
      // the cast, which would turn them into huge values, and the product is taken in size_t
      // rather than int.
      const std::size_t needed = static_cast<std::size_t>(std::max(picture->width, 0)) *
                                 static_cast<std::size_t>(std::max(picture->height, 0)) * 4;
      const auto dir = settings_file_.config_dir();
      if (picture->width <= 0 || picture->height <= 0 || picture->pixels.size() < needed) {
        fail_capture("The screenshot could not be saved: the picture was incomplete.");
      } else if (!dir) {
        fail_capture("The screenshot could not be saved: there is no configuration folder.");
      } else {
        const stdfs::path folder = *dir / "screenshots";
        std::error_code ec;
        stdfs::create_directories(folder, ec);
        if (ec) {
          fail_capture("The screenshot could not be saved: " + folder.string() + ": " + ec.message());
        } else {
          const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
          const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
          // A clock set before 1970 gives a negative count, which is named as second 0.
          const stdfs::path file = next_screenshot_path(folder, secs > 0 ? static_cast<std::uint64_t>(secs) : 0);
          auto job = std::make_shared<CaptureJob>();
          job->file = file;
          auto image = std::make_shared<const ui::RgbaImage>(*picture);
          // Only a report needs the pixels again, for its preview; otherwise the job carries just
          // the file and the outcome.
          if (capture_.for_report) job->picture = image;
          capture_.job = job;
          try {
            // The writing happens outside the lock, so a frame that checks `done` does not wait
            // for the disk. `error` is set before `done` under the same lock, and the repaint is
            // asked for only once both can be read.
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
            // The job must go, as no worker will ever set `done` and the first branch would wait
            // for it in every later frame.
            capture_.job.reset();
            fail_capture(std::string("The screenshot could not be saved: ") + e.what());
          }
        }
      }
    }
  }
  // A picture for the report that could not be saved: the form says why
  // instead of waiting for it.
  if (capture_.for_report && capture_.error && !capture_.requested && !capture_.in_flight &&
      !capture_.job) {
    feedback_.status = *capture_.error;
    capture_.for_report = false;
  }
  if (capture_.requested && !capture_.in_flight) {
    capture_.requested = false;
    capture_.in_flight = true;
    capture_.last.reset();
    ctx.send_viewport_command(ui::ViewportCommand::screenshot());
    ctx.request_repaint("screenshot");
  }
}

}  // namespace vessarin::app
