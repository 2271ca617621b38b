// The "Codec portraits" section of the General page: the operator's own
// pictures for the codec's two wells. "Set agent portrait" and "Set operator
// portrait" ask the window's file dialog for a picture; the picture is
// decoded by its content, fitted into 256 x 256 and written as
// "<name>.png" in the portraits folder on the blocking pool, and its
// texture replaces the well's in the next logic step (never while a frame
// that drew the old one is still being built). "Clear portraits" empties both
// wells and deletes both files. A failed attempt keeps the old portrait and
// says nothing.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ui/context.hpp"
#include "ui/image.hpp"
#include "util/result.hpp"
#include "widgets/file_chooser.hpp"
#include "window_api/feature.hpp"
#include "window_api/picker_gate.hpp"

namespace vessarin::app::settings_pages {

namespace stdfs = std::filesystem;

// The box a portrait is fitted into.
inline constexpr int kCodecPortraitSide = 256;
// The biggest picture file read (a 40-megapixel PNG fits well inside).
inline constexpr std::size_t kCodecPortraitMaxFileBytes = 256u << 20;

// The size a width x height picture is stored at: fitted inside 256 x 256
// keeping its aspect ratio (smaller pictures are enlarged), each side rounded
// and at least 1.
std::pair<int, int> codec_portrait_size(int width, int height);

// The picture in `bytes` decoded by content (PNG, JPEG, WebP, GIF's first
// frame ...; one declaring more than 40 megapixels is refused before a pixel
// is decoded) and fitted; a picture of exactly 256 x 256 is kept as it is.
Result<ui::RgbaImage> fit_codec_portrait(std::string_view bytes);

// The file at `picture` read (regular files only), fitted, and written as PNG
// to "<name>.png" in `portraits_dir` (made with its parents), replacing the
// older file atomically. Returns the fitted picture; "no config dir" when
// there is no folder. Safe on any thread.
Result<ui::RgbaImage> store_codec_portrait(const stdfs::path& picture, const std::optional<stdfs::path>& portraits_dir,
                                           std::string_view name);

// Where the codec's portraits are shown: the operator's well and the agent's.
class PortraitWells {
 public:
  virtual ~PortraitWells() = default;
  // Makes the texture "portrait-<name>" of `image` and puts it into the
  // operator's well for "operator", into the agent's otherwise (UI thread).
  virtual void put(std::string_view name, const ui::RgbaImage& image) = 0;
  // Empties both wells (UI thread).
  virtual void clear() = 0;
};

struct CodecPortraitsServices {
  std::shared_ptr<PortraitWells> wells;
  std::optional<stdfs::path> portraits_dir;
  std::shared_ptr<widgets::FileChooser> chooser;
  std::shared_ptr<PickerGate> pickers;
  // Runs a job on the blocking pool.
  std::function<void(std::function<void()>)> post;
};

// The file dialog's request for a portrait: one "Images" filter of png, jpg,
// jpeg and gif.
widgets::FileChoiceRequest codec_portrait_request(std::string_view name);

// The section's buttons and their jobs, as a window feature: its logic step
// starts the portrait's job once the dialog answered and puts the finished
// portrait into its well.
class CodecPortraitsFeature final : public Feature {
 public:
  CodecPortraitsFeature(ui::Context ctx, CodecPortraitsServices services);
  ~CodecPortraitsFeature() override;
  std::string_view name() const override { return "codec portraits"; }
  void install(FeatureSetup& setup) override { (void)setup; }
  void logic(ui::Context& ctx) override;
  void stop() override;

  // The section's body (the General page draws its frame): the line of text
  // and the three buttons, which wait while a dialog or a portrait's job is
  // under way.
  void draw_section(ui::Context& ctx);
  // A dialog is open or a portrait is being made.
  bool busy() const;
  // Makes the portrait `name` ("operator" or "agent") from the picture file:
  // stored by store_codec_portrait on the pool, put into its well by the
  // next logic step; a failure changes nothing and is dropped.
  void set_portrait(std::string name, stdfs::path picture);

 private:
  struct Job {
    std::mutex mu;
    std::condition_variable done_cv;
    bool running = false;
    std::optional<std::pair<std::string, Result<ui::RgbaImage>>> done;
  };

  ui::Context ctx_;
  CodecPortraitsServices services_;
  widgets::FileChoiceJob dialog_;
  std::shared_ptr<Job> job_ = std::make_shared<Job>();
  bool clear_requested_ = false;
  // Why the last pick showed no dialog (none could be opened); cleared by the
  // next pick.
  std::optional<std::string> pick_error_;
};

}  // namespace vessarin::app::settings_pages
