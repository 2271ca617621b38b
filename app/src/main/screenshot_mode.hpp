// Screenshot mode: started with VESSARIN_SHOT=<file>, the window sizes itself
// to 1280x800, lets the UI settle for 12 frames, asks for a picture of itself,
// writes it in the format the file's extension names and closes.
#pragma once

#include <cstdint>
#include <filesystem>

#include "ui/context.hpp"

namespace vessarin::app {

inline constexpr std::uint32_t kShotSettleFrames = 12;
inline constexpr float kShotWidth = 1280;
inline constexpr float kShotHeight = 800;

class ScreenshotMode {
 public:
  explicit ScreenshotMode(std::filesystem::path path) : path_(std::move(path)) {}
  // Called once per frame.
  void frame(const ui::Context& ctx);
  std::uint32_t frames() const { return frames_; }
  bool finished() const { return finished_; }

 private:
  std::filesystem::path path_;
  std::uint32_t frames_ = 0;
  bool finished_ = false;
};

}  // namespace vessarin::app
