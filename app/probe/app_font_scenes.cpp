// The application's fonts as a scene:
// "matrix": installs the application's font families (as App::create hands
//   them to the window) before the first frame, then draws the flicker
//   alphabet of the transcript in the "matrix" family at 40 points, green on
//   the probe's background, from (20, 60) of the scene. Writes one "matrix"
//   line: whether the family has every glyph of the alphabet and of the
//   digits, and where the text was drawn.
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <string>

#include "scene.hpp"
#include "ui/fonts.hpp"

namespace vessarin::probe {

namespace {

constexpr const char* kAlphabet = "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤユヨラリルレロワヲン";

class MatrixScene : public Scene {
 public:
  explicit MatrixScene(const SceneArgs& args) {
    args.ctx.queue_frame_start([] { ui::install_font_atlas(ui::build_app_fonts().atlas); });
  }

  void frame(ui::Context&, Output& out) override {
    ImFont* font = ui::font_for(ui::FontFamily::named(ui::kMatrixFamily), 40.0f);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 at(origin.x + 20, origin.y + 60);
    const std::string first_row(kAlphabet, kAlphabet + 3 * 16);  // 16 katakana, 3 bytes each
    ImGui::GetWindowDrawList()->AddText(font, 40.0f, at, IM_COL32(0, 255, 70, 255), first_row.c_str());
    ImGui::GetWindowDrawList()->AddText(font, 40.0f, ImVec2(at.x, at.y + 50), IM_COL32(0, 255, 70, 255),
                                        "0123456789");
    if (reported_) return;
    reported_ = true;
    bool all = font != nullptr;
    const std::string alphabet(kAlphabet);
    for (std::size_t i = 0; all && i + 2 < alphabet.size(); i += 3) {
      const auto b = [&](std::size_t k) { return static_cast<unsigned char>(alphabet[i + k]); };
      const char32_t cp = ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
      all = ui::has_glyph(font, cp);
    }
    for (char32_t d = U'0'; all && d <= U'9'; ++d) all = ui::has_glyph(font, d);
    out.line({{"type", "matrix"}, {"all_glyphs", all}, {"latin", ui::has_glyph(font, U'A')}, {"x", at.x}, {"y", at.y}});
  }

 private:
  bool reported_ = false;
};

}  // namespace

void add_app_font_scenes(SceneRegistry& registry) {
  registry.add("matrix", [](const SceneArgs& a) { return std::make_unique<MatrixScene>(a); });
}

}  // namespace vessarin::probe
