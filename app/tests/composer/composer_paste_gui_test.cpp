// Clipboard images through the real program on a private Xvfb, xclip as the
// clipboard's owner: Ctrl+V in the focused composer attaches one image per
// press (none more while the keys are held), text on the clipboard pastes as
// text with no image and no notice, the add menu's "Paste screenshot" with
// only text shows the no-image message, and Send hands the two images to the
// model (a keyless local account on the loopback script server).
#include <gtest/gtest.h>

#include <string>

#include "support/chat_stream.hpp"
#include "support/local_account.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"

namespace vessarin::app::testing {
namespace composer_paste_gui {

namespace vt = ::vessarin::testing;

constexpr int kToolbarY = 1008;

class ComposerPasteGui : public PanelScreenTest {
 protected:
  // xclip owns the clipboard with the file under `target`, in a session of
  // its own so the run's end does not take it along.
  void offer(const std::string& target, const stdfs::path& file) {
    ASSERT_TRUE(run_on_display(x_->display(),
                               {"/bin/sh", "-c",
                                "setsid xclip -selection clipboard -t \"$0\" -i \"$1\" </dev/null >/dev/null 2>&1 &",
                                target, file.string()}));
    ASSERT_TRUE(eventually([&] {
      // The earlier owner offered other targets only.
      return run_on_display(x_->display(), {"xclip", "-o", "-selection", "clipboard", "-t", "TARGETS"})
                 .value_or("")
                 .find(target) != std::string::npos;
    })) << "xclip does not own the clipboard";
  }
};

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(ComposerPasteGui, CtrlVAttachesOneImagePerPressAndTextStaysText) {
  REQUIRE_PEER("xclip");
  vt::ScriptServer server;
  vt::ScriptedResponse reply = vt::sse_response(vt::cc_reply("Seen them."));
  reply.path = "/v1/chat/completions";
  server.add(reply);
  ASSERT_TRUE(seed_local_account(config_dir(), server.base_url() + "/v1"));
  const stdfs::path shop = home_.path() / "shop";
  stdfs::create_directories(shop);
  start(shop, isolated_env(home_.path()));
  wait_ready();
  ASSERT_NO_FATAL_FAILURE(focus_window());

  // A small PNG on the clipboard.
  const stdfs::path png = home_.path() / "shot.png";
  ASSERT_TRUE(run_on_display(x_->display(), {"convert", "-size", "40x30", "xc:orange", png.string()}));
  ASSERT_NO_FATAL_FAILURE(offer("image/png", png));

  const std::optional<ui::Rect> field = run_starting("Ask, plan");
  ASSERT_TRUE(field) << "no composer hint";
  click(static_cast<int>(field->x0) + 40, static_cast<int>((field->y0 + field->y1) / 2));
  // One press: one image.
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "v"));
  // Held over several frames: one more image, not one per frame.
  ASSERT_TRUE(input().burst({"keydown", "ctrl", "keydown", "v"}));
  for (int i = 0; i < 6; ++i) nudge();
  ASSERT_TRUE(input().burst({"keyup", "v", "keyup", "ctrl"}));
  nudge();

  // Only text on the clipboard: Ctrl+V pastes it, with no image and no notice.
  const stdfs::path words = home_.path() / "words.txt";
  vt::write_text(words, "otter lantern");
  ASSERT_NO_FATAL_FAILURE(offer("UTF8_STRING", words));
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "v"));
  ASSERT_TRUE(wait_for_text("otter lantern", 20s)) << "the text did not paste";
  nudge();
  EXPECT_EQ((watch_.last() ? watch_.last()->all_text() : std::string()).find("Clipboard has no image"),
            std::string::npos);

  // The add menu's Paste screenshot with only text says there is no image.
  click(static_cast<int>(field->x0) + 10, kToolbarY);
  const auto menu = wait_for_text("Paste screenshot");
  ASSERT_TRUE(menu) << "the add menu did not open";
  const auto entry = menu->word_in(ui::Rect{0, 0, menu->width, menu->height}, "Paste", "screenshot");
  ASSERT_TRUE(entry);
  // The notice is drawn for one frame: any frame after the click counts,
  // also one the click's own pointer move has already drawn over.
  const std::uint64_t before_menu_click = watch_.last() ? watch_.last()->frame : 0;
  click(entry->first, entry->second);
  EXPECT_TRUE(eventually([&] {
    for (const ReportedFrame& f : watch_.recent(400)) {
      if (f.frame > before_menu_click && f.all_text().find("Clipboard has no image") != std::string::npos) return true;
    }
    return false;
  }, 20s)) << "no notice for the empty paste";

  // Send: the two pasted images and the pasted text reach the model.
  nudge();
  const std::optional<ui::Rect> text = run_starting("otter lantern");
  ASSERT_TRUE(text) << "the field's text is not shown";
  click(static_cast<int>(text->x1) - 2, static_cast<int>((text->y0 + text->y1) / 2));
  ASSERT_NO_FATAL_FAILURE(chord("ctrl", "Return"));
  std::string body;
  EXPECT_TRUE(eventually([&] {
    for (const auto& r : server.requests()) {
      if (r.path() == "/v1/chat/completions" && r.body.find("otter lantern") != std::string::npos) {
        body = r.body;
        return true;
      }
    }
    return false;
  })) << "the prompt did not reach the model";
  EXPECT_EQ(count_of(body, "data:image/png;base64,"), 2u) << body.substr(0, 400);
  stop();
}

}  // namespace composer_paste_gui
}  // namespace vessarin::app::testing
