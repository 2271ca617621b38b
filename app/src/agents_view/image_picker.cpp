// The portrait dialog: zenity's file selection limited to the pictures the
// window decodes. A missing zenity fails to start and picks nothing, as a
// cancelled dialog does.
#include <string_view>

#include "agents_view/agents_state.hpp"
#include "platform/process.hpp"

namespace vessarin::agents_view {

namespace {

class ZenityImagePicker final : public ImagePicker {
 public:
  std::optional<stdfs::path> pick(const CancelFlag& cancel) override {
    platform::ProcessSpec spec;
    spec.argv = {"zenity", "--file-selection", "--title=Choose a portrait",
                 "--file-filter=Images | *.png *.PNG *.jpg *.JPG *.jpeg *.JPEG *.bmp *.gif *.tga *.webp"};
    spec.cancel = cancel;
    // A file's name is bytes, not text: it is handed back as zenity wrote it.
    spec.raw_stdout = true;
    auto result = platform::run_process(spec);
    if (!result || !result->success()) return std::nullopt;
    std::string_view chosen = result->stdout_text;
    while (!chosen.empty() && (chosen.back() == '\n' || chosen.back() == '\r')) chosen.remove_suffix(1);
    if (chosen.empty()) return std::nullopt;
    return stdfs::path(std::string(chosen));
  }
};

}  // namespace

std::unique_ptr<ImagePicker> system_image_picker() { return std::make_unique<ZenityImagePicker>(); }

}  // namespace vessarin::agents_view
