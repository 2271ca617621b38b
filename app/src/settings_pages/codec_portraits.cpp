/*
 * Turns a chosen picture file into a codec portrait while keeping the slow part off the UI thread
 * when a pool is supplied. A button opens the dialog with a tag, logic() takes the answer, and
 * set_portrait() posts the read, fit and write. A following logic() moves the result out of the
 * shared Job into the wells. The Job's mutex guards `running` and `done`, through which the worker
 * reports back. Clearing is only flagged while drawing and carried out in logic().
 */
#include "settings_pages/codec_portraits.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "files/image_data.hpp"
#include "platform/desktop_image.hpp"
#include "settings_pages/page_frame.hpp"
#include "ui/layout.hpp"
#include "ui/visuals.hpp"
#include "util/fs.hpp"

namespace vessarin::app::settings_pages {

namespace {

// Sent along with the dialog request and returned in its answer, so logic() knows which portrait
// the file is for.
constexpr std::uint64_t kAgentPortraitAsk = 1;
constexpr std::uint64_t kOperatorPortraitAsk = 2;

std::string_view portrait_name_of(std::uint64_t tag) {
  return tag == kOperatorPortraitAsk ? "operator" : "agent";
}

}  // namespace

// The smaller of the two ratios makes both sides fit: 512 x 256 scales by 0.5 to 256 x 128, and
// 100 x 50 by 2.56 to the same size. A 2000 x 3 strip would round to a height of 0, which the
// clamp lifts to 1. Sizes of zero or less are answered before the division.
std::pair<int, int> codec_portrait_size(int width, int height) {
  if (width <= 0 || height <= 0) return {1, 1};
  const double scale = std::min(static_cast<double>(kCodecPortraitSide) / width,
                                static_cast<double>(kCodecPortraitSide) / height);
  const auto side = [scale](int n) {
    return std::clamp(static_cast<int>(std::lround(n * scale)), 1, kCodecPortraitSide);
  };
  return {side(width), side(height)};
}

Result<ui::RgbaImage> fit_codec_portrait(std::string_view bytes) {
  Result<platform::RgbaImage> decoded = files::decode_picture(bytes);
  if (!decoded) return std::move(decoded).error();
  if (decoded->width == 0 || decoded->height == 0) return Error(ErrorKind::InvalidData, "empty picture");
  ui::RgbaImage image;
  image.width = static_cast<int>(decoded->width);
  image.height = static_cast<int>(decoded->height);
  image.pixels = std::move(decoded->pixels);
  const auto [w, h] = codec_portrait_size(image.width, image.height);
  // Resampling is skipped when the size would not change, which also covers pictures such as 256 x
  // 100 whose longer side already fits exactly.
  if (w == image.width && h == image.height) return image;
  return ui::resize_lanczos3(image, w, h);
}

// Reading and fitting come before the folder is looked at, so a bad picture reports its own error
// and no folder is made for it. `name` becomes the file name; logic() clears only "operator.png"
// and "agent.png".
Result<ui::RgbaImage> store_codec_portrait(const stdfs::path& picture, const std::optional<stdfs::path>& portraits_dir,
                                           std::string_view name) {
  Result<std::string> bytes = fs::read_regular_file(picture, kCodecPortraitMaxFileBytes);
  if (!bytes) return std::move(bytes).error();
  Result<ui::RgbaImage> fitted = fit_codec_portrait(*bytes);
  if (!fitted) return fitted;
  if (!portraits_dir) return Error(ErrorKind::NotFound, "no config dir");
  std::error_code ec;
  stdfs::create_directories(*portraits_dir, ec);
  if (ec) return Error(ErrorKind::Io, ec.message());
  platform::RgbaImage out;
  out.width = static_cast<std::uint32_t>(fitted->width);
  out.height = static_cast<std::uint32_t>(fitted->height);
  // Copied, not moved, because the fitted picture is still returned for the well's texture.
  out.pixels = fitted->pixels;
  std::string png;
  if (Status encoded = platform::encode_png(out, png); !encoded) return encoded.error();
  if (Status written = fs::write_file_atomic(*portraits_dir / (std::string(name) + ".png"), png); !written) {
    return written.error();
  }
  return fitted;
}

widgets::FileChoiceRequest codec_portrait_request(std::string_view name) {
  widgets::FileChoiceRequest request;
  request.mode = widgets::ChooseMode::OpenFile;
  request.title = name == "operator" ? "Set operator portrait" : "Set agent portrait";
  request.filters.push_back(widgets::FileFilter{"Images", {"*.png", "*.jpg", "*.jpeg", "*.gif"}});
  return request;
}

// `dialog_` is built from the member `services_`, which is declared before it and so already
// filled; the parameter has been moved from by then.
CodecPortraitsFeature::CodecPortraitsFeature(ui::Context ctx, CodecPortraitsServices services)
    : ctx_(std::move(ctx)), services_(std::move(services)), dialog_(services_.pickers) {}

CodecPortraitsFeature::~CodecPortraitsFeature() { stop(); }

// Returns at once when no job is running, so the destructor may call it again. The pool must still
// run jobs it has accepted, or the wait does not end.
void CodecPortraitsFeature::stop() {
  // The job reads and writes files it was handed by value; waiting for it
  // keeps the pool from outliving the wells.
  std::unique_lock lock(job_->mu);
  job_->done_cv.wait(lock, [this] { return !job_->running; });
}

bool CodecPortraitsFeature::busy() const {
  if (dialog_.pending()) return true;
  std::lock_guard lock(job_->mu);
  // A finished result counts as busy until logic() takes it; a second job finishing earlier would
  // replace it in `done`.
  return job_->running || job_->done.has_value();
}

void CodecPortraitsFeature::set_portrait(std::string name, stdfs::path picture) {
  {
    // Set before posting, so busy() is true from this call on. The lock ends with this block
    // because run() takes the same mutex and may run on this very thread.
    std::lock_guard lock(job_->mu);
    job_->running = true;
  }
  // Captures values and the shared Job, never `this`. The Job stays alive through notify_all()
  // even if stop() has returned and the feature is gone.
  auto run = [job = job_, ctx = ctx_, dir = services_.portraits_dir, name = std::move(name),
              picture = std::move(picture)]() mutable {
    Result<ui::RgbaImage> stored = store_codec_portrait(picture, dir, name);
    {
      std::lock_guard lock(job->mu);
      // Result and flag change under one lock, so busy() sees no gap between them.
      job->done.emplace(std::move(name), std::move(stored));
      job->running = false;
    }
    job->done_cv.notify_all();
    ctx.request_repaint("codec portrait");
  };
  // Without a pool the job runs right here and blocks the caller until the file is written.
  if (!services_.post) {
    run();
    return;
  }
  try {
    services_.post(std::move(run));
  } catch (...) {
    // No worker could be had: nothing runs, and the buttons come back.
    std::lock_guard lock(job_->mu);
    job_->running = false;
  }
}

void CodecPortraitsFeature::logic(ui::Context& ctx) {
  (void)ctx;
  if (std::optional<widgets::FileChoiceAnswer> answer = dialog_.take()) {
    // A dialog that could not open says so instead of passing for a cancel.
    if (answer->unavailable) pick_error_ = std::string(widgets::kNoFileChooserMessage);
    // A cancelled dialog brings no paths and starts nothing. When the job runs inline, its result
    // is already in `done` and reaches the well in this same step.
    if (!answer->paths.empty()) set_portrait(std::string(portrait_name_of(answer->tag)), answer->paths.front());
  }
  std::optional<std::pair<std::string, Result<ui::RgbaImage>>> done;
  {
    std::lock_guard lock(job_->mu);
    // Taken out under the lock, so the texture is made without holding the mutex.
    done = std::exchange(job_->done, std::nullopt);
  }
  // A failed portrait leaves the well and the file as they were, silently.
  if (done && done->second && services_.wells) services_.wells->put(done->first, *done->second);
  // Handled after the finished portrait, so when both fall into one step the wells end up empty.
  // Removing a file that does not exist is no error, and other failures are ignored.
  if (std::exchange(clear_requested_, false)) {
    if (services_.wells) services_.wells->clear();
    if (services_.portraits_dir) {
      std::error_code ec;
      stdfs::remove(*services_.portraits_dir / "operator.png", ec);
      stdfs::remove(*services_.portraits_dir / "agent.png", ec);
    }
  }
}

void CodecPortraitsFeature::draw_section(ui::Context& ctx) {
  page_text("Custom operator and agent portraits for the codec wells.", kRowText, ctx.visuals().weak_text_color());
  // A pending clear also disables the buttons, until logic() has carried it out.
  const bool waiting = busy() || clear_requested_;
  ImGui::BeginDisabled(waiting);
  ui::Row row(ctx, ImGui::GetID("codec portraits"), ui::RowLayout::Wrapping);
  std::optional<std::uint64_t> ask;
  for (const auto& [label, tag] : {std::pair<const char*, std::uint64_t>{"Set agent portrait", kAgentPortraitAsk},
                                   {"Set operator portrait", kOperatorPortraitAsk}}) {
    // The bindings are copied into captures of their own, since lambdas could not capture
    // structured bindings before C++20.
    row.item(ui::measure_button(label), [&, label = label, tag = tag] {
      if (ImGui::Button(label)) ask = tag;
    });
  }
  bool clear = false;
  row.item(ui::measure_button("Clear portraits"), [&] { clear = ImGui::Button("Clear portraits"); });
  row.finish();
  ImGui::EndDisabled();
  if (pick_error_) page_text(*pick_error_, kRowText, ui::Color32::rgb(232, 136, 80));
  // Clicks are acted on after the row is finished and the disabled block closed. A new pick drops
  // the message of the last one.
  if (ask) {
    pick_error_.reset();
    (void)dialog_.start(services_.chooser, codec_portrait_request(portrait_name_of(*ask)), *ask, ctx);
  }
  if (clear) {
    // The wells are emptied before the next frame is built, not under this
    // one, which may still draw them.
    clear_requested_ = true;
    ctx.request_repaint("clear portraits");
  }
}

}  // namespace vessarin::app::settings_pages
