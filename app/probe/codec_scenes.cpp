// The codec at the top of an empty panel area:
//   "codec": {"link": "offline"|"dialing"|"live"|"standby", "agent" (a name;
//     none: no foreground agent), "level", "delegates" (a count of working
//     sub-agents, or [{"name", "state": "working"|"done"|"failed",
//     "detail"}]), "recalled", "width" (none: the area's), "compact",
//     "collapsed", "static", "avatar" (a drawn picture for the agent)},
//   each optional.
// Prints {"type": "codec_layout", "collapsed", "compact", "frame",
// "operator_portrait", "agent_portrait", "prompt_button", "brain_ring",
// "broom", "size_toggle", "delegate_area", "delegate_tiles", "delegate_more",
// "specks", "repaint_after_ms"} (rectangles as [x0, y0, x1, y1], null when
// not drawn) on the first frame and whenever it changes, and
// {"type": "codec_click", "what": "visibility"|"delegate"} per click.
#include <imgui.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

#include "codec/codec_link.hpp"
#include "codec/codec_ui.hpp"
#include "scene.hpp"
#include "ui/texture.hpp"

namespace vessarin::probe {

namespace {

namespace cd = vessarin::codec;

// An unknown name falls through to Offline, the same state the scene uses when the fixture gives
// no link.
cd::CodecLink link_named(const std::string& name) {
  if (name == "dialing") return cd::CodecLink::Dialing;
  if (name == "live") return cd::CodecLink::Live;
  if (name == "standby") return cd::CodecLink::Standby;
  return cd::CodecLink::Offline;
}

// An unknown name counts as Working, which is also the default for a delegate without a state.
cd::DelegateState state_named(const std::string& name) {
  if (name == "done") return cd::DelegateState::Done;
  if (name == "failed") return cd::DelegateState::Failed;
  return cd::DelegateState::Working;
}

nlohmann::json codec_rect_json(const std::optional<ui::Rect>& r) {
  if (!r) return nullptr;
  return nlohmann::json::array({r->x0, r->y0, r->x1, r->y1});
}

// A portrait to draw: a vertical green-to-amber gradient with a lighter face.
ui::RgbaImage scene_portrait() {
  // Four bytes per pixel in the order red, green, blue, alpha, with rows stored one after another:
  // 64 * 96 * 4 = 24576 bytes.
  ui::RgbaImage img;
  img.width = 64;
  img.height = 96;
  img.pixels.resize(static_cast<std::size_t>(img.width) * img.height * 4);
  for (int y = 0; y < img.height; ++y) {
    for (int x = 0; x < img.width; ++x) {
      // Steps over y full rows and x pixels of four bytes. Pixel (1, 2) starts at (2 * 64 + 1) * 4
      // = 516. The cast widens the product before it is used as an offset.
      std::uint8_t* p = img.pixels.data() + (static_cast<std::size_t>(y) * img.width + x) * 4;
      const int dx = x - 32, dy = y - 34;
      // A disc of radius 18 around (32, 34). Comparing squares avoids a root, and the edge itself
      // is outside: dx = 18, dy = 0 gives 324, which is not below 324.
      const bool face = dx * dx + dy * dy < 18 * 18;
      // Outside the face red grows with the row, from 40 at the top to 40 + 95 = 135 at the
      // bottom, so it stays within a byte. Green and blue are constant there.
      p[0] = static_cast<std::uint8_t>(face ? 230 : 40 + y);
      p[1] = static_cast<std::uint8_t>(face ? 200 : 120);
      p[2] = static_cast<std::uint8_t>(face ? 170 : 60);
      p[3] = 255;
    }
  }
  return img;
}

// The constructor translates the fixture into one CodecView, which stays as it is apart from the
// avatar added later. Each frame passes that view to codec_ui, which draws it and returns the
// layout the printed lines are made from.
class CodecScene : public Scene {
 public:
  explicit CodecScene(const SceneArgs& args) {
    const nlohmann::json& f = args.fixture;
    view_.link = link_named(f.value("link", std::string("offline")));
    // Without a string here has_agent is not set, and the name and frequency keep their defaults.
    if (auto it = f.find("agent"); it != f.end() && it->is_string()) {
      const std::string name = it->get<std::string>();
      view_.has_agent = true;
      view_.agent_name = cd::codec_agent_label(name);
      // The frequency is looked up in a roster of channel names, and here the agent is the sole
      // entry.
      const std::vector<std::string> roster{name};
      view_.frequency = cd::channel_frequency(roster, name);
    }
    // value() falls back to the default just for an absent key; a value of the wrong type makes it
    // throw. "agent", "delegates" and "width" are checked first instead, and a wrong type there is
    // ignored.
    view_.agent_level = f.value("level", 0u);
    view_.recalled_count = f.value("recalled", std::uint64_t{0});
    view_.compact = f.value("compact", false);
    view_.collapsed = f.value("collapsed", false);
    view_.static_mode = f.value("static", false);
    avatar_ = f.value("avatar", false);
    if (auto it = f.find("delegates"); it != f.end()) {
      // A count makes that many working tiles named from 1, so 2 gives "Delegate 1" and "Delegate
      // 2". Zero leaves the list empty, and a negative number matches neither branch.
      if (it->is_number_unsigned()) {
        for (std::uint64_t i = 0; i < it->get<std::uint64_t>(); ++i) {
          view_.delegates.push_back({"Delegate " + std::to_string(i + 1), std::nullopt, std::nullopt,
                                     ui::Color32::rgb(90, 209, 230), cd::DelegateState::Working});
        }
      } else if (it->is_array()) {
        for (const nlohmann::json& d : *it) {
          // Entries that are not objects are skipped, so the number of tiles can be smaller than
          // the array.
          if (!d.is_object()) continue;
          cd::DelegateTile tile{d.value("name", std::string("Delegate")), std::nullopt, std::nullopt,
                                ui::Color32::rgb(90, 209, 230), state_named(d.value("state", std::string("working")))};
          if (auto detail = d.find("detail"); detail != d.end() && detail->is_string()) tile.detail = detail->get<std::string>();
          view_.delegates.push_back(std::move(tile));
        }
      }
    }
    if (auto it = f.find("width"); it != f.end() && it->is_number()) width_ = it->get<float>();
  }

  void frame(ui::Context& ctx, Output& out) override {
    // The constructor does not upload the picture: textures() may still be null, so the load waits
    // for a frame that has it. A load that gives no texture is tried again on the next frame, and
    // a successful one is not repeated.
    if (avatar_ && !texture_ && ctx.textures() != nullptr) {
      texture_ = ctx.textures()->load("codec-scene-portrait", scene_portrait());
      // The view gets just an image made from the handle, while texture_ keeps the texture itself
      // for the scene's lifetime.
      if (texture_) view_.agent_avatar = cd::CodecImage::of(texture_->handle());
    }
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float width = width_.value_or(avail.x);
    const ui::Rect region{at.x, at.y, at.x + width, at.y + avail.y};
    const cd::CodecLayout layout = cd::codec_ui(ctx, region, view_);
    // Clicks are printed apart from the layout line, so two clicks that leave the layout unchanged
    // still give two lines.
    if (layout.visibility_clicked) out.line({{"type", "codec_click"}, {"what", "visibility"}});
    if (layout.delegate_clicked) out.line({{"type", "codec_click"}, {"what", "delegate"}});
    nlohmann::json tiles = nlohmann::json::array();
    for (const ui::Rect& r : layout.delegate_tiles) tiles.push_back(codec_rect_json(r));
    nlohmann::json line = {{"type", "codec_layout"},
                           {"collapsed", layout.collapsed},
                           {"compact", layout.compact},
                           {"frame", codec_rect_json(layout.frame)},
                           {"operator_portrait", codec_rect_json(layout.operator_portrait)},
                           {"agent_portrait", codec_rect_json(layout.agent_portrait)},
                           {"prompt_button", codec_rect_json(layout.prompt_button)},
                           {"brain_ring", codec_rect_json(layout.brain_ring)},
                           {"broom", codec_rect_json(layout.broom)},
                           {"size_toggle", codec_rect_json(layout.size_toggle)},
                           {"delegate_area", codec_rect_json(layout.delegate_area)},
                           {"delegate_tiles", tiles},
                           {"delegate_more", codec_rect_json(layout.delegate_more)},
                           {"specks", layout.specks},
                           {"repaint_after_ms", layout.repaint_after_ms ? nlohmann::json(*layout.repaint_after_ms)
                                                                        : nlohmann::json(nullptr)}};
    // last_ starts as null, which no layout object equals, so the first frame prints. After that
    // an unchanged layout stays silent.
    if (line != last_) {
      out.line(line);
      last_ = std::move(line);
    }
  }

 private:
  cd::CodecView view_;
  // Empty means the width still available in the window, read anew each frame, so the codec
  // follows a resize.
  std::optional<float> width_;
  bool avatar_ = false;
  std::optional<ui::Texture> texture_;
  nlohmann::json last_;
};

}  // namespace

void add_codec_scenes(SceneRegistry& registry) {
  registry.add("codec", [](const SceneArgs& a) { return std::make_unique<CodecScene>(a); });
}

}  // namespace vessarin::probe
