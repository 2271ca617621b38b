// The codec's portraits in the real program under Xvfb: an `operator.png`
// in the portraits folder before the start fills the codec's operator well
// (read back from the screen); without one the built-in operator picture
// stands there, never an empty well; while the agent edits a file the codec
// draws its "modify" portrait (the frame report names the texture).
#include <gtest/gtest.h>

#include <algorithm>
#include <string_view>
#include <string>

#include "brain/base/layout.hpp"
#include "support/chat_stream.hpp"
#include "support/local_account.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"
#include "support/wait.hpp"
#include "support/window_test_support.hpp"
#include "ui/image.hpp"

namespace vessarin::app::testing {
namespace {

class CodecPortraitsGui : public PanelScreenTest {
 protected:
  // The mean colour of an 11 x 11 square 40 points above the codec's
  // "OPERATOR" label: the middle of the operator's well.
  std::optional<Rgb> operator_well() {
    const auto f = watch_.last();
    const auto shot = x_->grab(artifacts_dir() / (name() + ".png"));
    if (!f || !shot) return std::nullopt;
    const ReportedText* label = nullptr;
    for (const ReportedText& t : f->texts) {
      if (t.text == "OPERATOR") label = &t;
    }
    if (!label) return std::nullopt;
    const int cx = static_cast<int>(f->x + (label->rect.x0 + label->rect.x1) / 2);
    const int cy = static_cast<int>(f->y + label->rect.y0 - 40);
    int r = 0, g = 0, b = 0;
    for (int dy = -5; dy <= 5; ++dy) {
      for (int dx = -5; dx <= 5; ++dx) {
        const Rgb c = pixel(*shot, cx + dx, cy + dy);
        r += c.r;
        g += c.g;
        b += c.b;
      }
    }
    return Rgb{r / 121, g / 121, b / 121};
  }
  void start_and_wait_for_the_codec() {
    // The codec open (these tests' settings fold it otherwise).
    write_settings(R"("codec_collapsed": false)");
    ASSERT_NO_FATAL_FAILURE(start(home_.path() / "shop"));
    ASSERT_NO_FATAL_FAILURE(wait_ready());
    ASSERT_TRUE(wait_for_text("OPERATOR")) << "no codec operator label";
    // A few frames more, so the textures of the first frame are on screen.
    for (int i = 0; i < 3; ++i) nudge();
  }
};

TEST_F(CodecPortraitsGui, TheOperatorsOwnPictureFillsTheOperatorWell) {
  // A red picture taller than 512: fitted on the first frame.
  ui::RgbaImage face;
  face.width = 400;
  face.height = 800;
  face.pixels.resize(static_cast<std::size_t>(400) * 800 * 4);
  for (std::size_t i = 0; i < face.pixels.size(); i += 4) {
    face.pixels[i] = 230;
    face.pixels[i + 1] = 30;
    face.pixels[i + 2] = 40;
    face.pixels[i + 3] = 255;
  }
  std::filesystem::create_directories(config_dir() / "portraits");
  ASSERT_TRUE(ui::write_image_file(config_dir() / "portraits" / "operator.png", face));
  vessarin::testing::write_text(home_.path() / "shop" / "notes.txt", "notes\n");
  ASSERT_NO_FATAL_FAILURE(start_and_wait_for_the_codec());
  const std::optional<Rgb> well = operator_well();
  ASSERT_TRUE(well) << "no operator well";
  // The well tints and dims its picture; red stays red.
  EXPECT_GT(well->r, well->g + 40) << well->r << "," << well->g << "," << well->b;
  EXPECT_GT(well->r, well->b + 40) << well->r << "," << well->g << "," << well->b;
}

TEST_F(CodecPortraitsGui, WithoutAPictureTheBuiltInOperatorStandsInTheWell) {
  vessarin::testing::write_text(home_.path() / "shop" / "notes.txt", "notes\n");
  ASSERT_NO_FATAL_FAILURE(start_and_wait_for_the_codec());
  const std::optional<Rgb> well = operator_well();
  ASSERT_TRUE(well) << "no operator well";
  // The built-in operator's teal shirt fills the middle of the well.
  EXPECT_GT(well->g, well->r + 30) << well->r << "," << well->g << "," << well->b;
  EXPECT_GT(well->b, well->r + 30) << well->r << "," << well->g << "," << well->b;
}


TEST_F(CodecPortraitsGui, WhileTheAgentEditsTheCodecShowsItsModifyPortrait) {
  namespace vt = ::vessarin::testing;
  const std::filesystem::path project = home_.path() / "shop";
  vt::write_text(project / "notes.txt", "notes\n");
  // A "modify" face for every agent of the default team, whichever leads.
  ui::RgbaImage face;
  face.width = 64;
  face.height = 96;
  face.pixels.assign(static_cast<std::size_t>(64) * 96 * 4, 180);
  const std::filesystem::path avatars = brain::brain_dir(project) / "avatars";
  std::filesystem::create_directories(avatars);
  for (const char* id : {"agt_lead", "agt_architect", "agt_engineer", "agt_reviewer", "agt_scribe", "agt_scout"}) {
    ASSERT_TRUE(ui::write_image_file(avatars / (std::string(id) + "-modify.png"), face));
  }
  vt::ScriptServer server;
  vt::ScriptedResponse edit = vt::sse_response(vt::cc_tool_call_reply(
      "call_edit_1", "Edit", {{"file_path", "notes.txt"}, {"old_string", "notes"}, {"new_string", "notes, edited"}}));
  edit.path = "/v1/chat/completions";
  edit.times = 1;
  server.add(edit);
  vt::ScriptedResponse held = vt::sse_response(vt::cc_reply("Done."));
  held.path = "/v1/chat/completions";
  held.delay_before_headers = vt::kHold;
  server.add(held);
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));
  write_settings(R"("codec_collapsed": false, "permission_mode": "Bypass")");
  ASSERT_NO_FATAL_FAILURE(start(project));
  ASSERT_NO_FATAL_FAILURE(wait_ready());
  ASSERT_NO_FATAL_FAILURE(focus_window());
  // The textures a frame drew whose names start and end so.
  const auto any_texture = [](const ReportedFrame& f, std::string_view head, std::string_view tail) {
    return std::any_of(f.textures.begin(), f.textures.end(), [&](const std::string& t) {
      return t.size() >= head.size() + tail.size() && t.starts_with(head) && t.ends_with(tail);
    });
  };
  // At rest the codec's wells hold the built-in operator and placeholder.
  ASSERT_TRUE(watch_.wait_for(
      [&](const ReportedFrame& f) { return any_texture(f, "portrait-operator-idle", ""); }, 60s))
      << "no built-in operator portrait drawn";
  click(1500, 960);
  ASSERT_NO_FATAL_FAILURE(type("Tidy the notes"));
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  const auto editing =
      watch_.wait_for([&](const ReportedFrame& f) { return any_texture(f, "agent-avatar-agt_", "-modify"); }, 90s);
  std::string drawn;
  if (const auto last = watch_.last()) {
    for (const std::string& t : last->textures) drawn += t + " ";
  }
  ASSERT_TRUE(editing) << "no modify portrait while editing; drawn: " << drawn;
  // The portrait shows as the edit starts; its write lands a moment later.
  EXPECT_TRUE(vt::wait_until([&] { return vt::read_text(project / "notes.txt") == "notes, edited\n"; }))
      << vt::read_text(project / "notes.txt");
  server.release();
}

}  // namespace
}  // namespace vessarin::app::testing
