// The portrait dialog: the window's one file dialog, limited to the pictures
// the window decodes. A missing zenity picks nothing, as a cancelled dialog
// does; its outcome tells the two apart.
#include "agents_view/agents_state.hpp"
#include "widgets/file_chooser.hpp"

namespace vessarin::agents_view {

namespace {

class SystemImagePicker final : public ImagePicker {
 public:
  std::optional<stdfs::path> pick(const CancelFlag& cancel) override { return pick_outcome(cancel).file; }
  Outcome pick_outcome(const CancelFlag& cancel) override {
    widgets::FileChoiceRequest request;
    request.mode = widgets::ChooseMode::OpenFile;
    request.title = "Choose a portrait";
    request.filters.push_back(widgets::FileFilter{
        "Images", {"*.png", "*.PNG", "*.jpg", "*.JPG", "*.jpeg", "*.JPEG", "*.bmp", "*.gif", "*.tga", "*.webp"}});
    widgets::FileChoiceOutcome chosen = widgets::system_file_chooser()->choose_outcome(request, cancel);
    if (chosen.paths.empty()) return Outcome{std::nullopt, chosen.unavailable};
    return Outcome{std::move(chosen.paths.front()), false};
  }
};

}  // namespace

std::unique_ptr<ImagePicker> system_image_picker() { return std::make_unique<SystemImagePicker>(); }

}  // namespace vessarin::agents_view
