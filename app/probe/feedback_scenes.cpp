// The report window with the real upload job: "feedback" draws the window
// (and the screenshot preview) over a FeedbackState, sending to the account
// host the fixture names and trusting its CA file.
//   fixture: {"account_host": "127.0.0.1:PORT", "ca_file": path,
//             "support_address" (default "support@example.com"),
//             "attachment": a PNG file attached with its thumbnail}
// Prints a "feedback" line whenever the state changes: open, sending,
// status, can_send, the five texts, attached, preview_open, and the
// thumbnail's, the Send button's and the preview window's rectangles.
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

#include "feedback/feedback_form.hpp"
#include "feedback/feedback_window.hpp"
#include "scene.hpp"
#include "ui/image.hpp"
#include "ui/texture.hpp"
#include "util/blocking_check.hpp"
#include "util/blocking_pool.hpp"
#include "util/fs.hpp"

namespace vessarin::probe {

namespace {

using nlohmann::json;

json feedback_rect_json(const std::optional<ui::Rect>& r) {
  if (!r) return nullptr;
  return {r->x0, r->y0, r->x1, r->y1};
}

class FeedbackScene : public Scene {
 public:
  explicit FeedbackScene(const SceneArgs& args) {
    const json& f = args.fixture;
    services_.support_address = f.value("support_address", std::string("support@example.com"));
    services_.target.account_host = f.value("account_host", std::string());
    services_.target.ca_file = f.value("ca_file", std::string());
    services_.facts = {"Vessarin", "0.2.10", "probe", "2026-01-01", app_start::build_os(), std::nullopt, std::nullopt};
    services_.git = std::make_shared<git::GitDetection>();
    services_.post = [](std::function<void()> work) { BlockingPool::global().post(std::move(work)); };
    state_.open = true;
    attachment_ = f.value("attachment", std::string());
  }

  void frame(ui::Context& ctx, Output& out) override {
    if (!attachment_.empty() && !state_.attachment) {
      // The picture as a capture would have left it: the file and its texture.
      // The fixture's picture is what this probe run was asked to show.
      state_.attachment = std::filesystem::path(attachment_);
      AllowBlocking output(BlockingReason::ProgramOutput);
      auto bytes = fs::read_file(attachment_);
      if (bytes.ok()) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.value().data());
        if (auto image = ui::decode_image({data, bytes.value().size()}); image && ctx.textures()) {
          state_.preview = ctx.textures()->load("bug-report-screenshot-preview", *image);
        }
      }
      attachment_.clear();
    }
    app::FeedbackFrame drawn;
    if (state_.open) drawn = app::feedback_window_frame(ctx, state_, services_);
    const std::optional<ui::Rect> preview = app::draw_screenshot_preview(state_, ctx);
    json line{{"type", "feedback"},
              {"open", state_.open},
              {"sending", state_.sending},
              {"status", state_.status ? json(*state_.status) : json(nullptr)},
              {"can_send", app::feedback_can_send(state_)},
              {"summary", state_.form.summary},
              {"details", state_.form.details},
              {"steps", state_.form.steps},
              {"outcome", state_.form.desired_outcome},
              {"reply_to", state_.form.reply_to},
              {"attached", state_.attachment.has_value()},
              {"has_preview", state_.preview.has_value()},
              {"preview_open", state_.preview_open},
              {"thumbnail", feedback_rect_json(drawn.thumbnail)},
              {"send", feedback_rect_json(drawn.send_button)},
              {"preview", feedback_rect_json(preview)}};
    if (line != last_) {
      out.line(line);
      last_ = line;
    }
  }

 private:
  app::FeedbackState state_;
  app::FeedbackServices services_;
  std::string attachment_;
  json last_;
};

}  // namespace

void add_feedback_scenes(SceneRegistry& registry) {
  registry.add("feedback", [](const SceneArgs& args) { return std::make_unique<FeedbackScene>(args); });
}

}  // namespace vessarin::probe
