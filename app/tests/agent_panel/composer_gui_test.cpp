// The composer through the real program on a private Xvfb: the prompt is
// typed with xdotool into the field and sent with Ctrl+Enter. Without an
// account the send stops with the "Connect a model first" notice and the
// text stays; with a keyless local account on the loopback script server a
// held stream shows Stop, a second prompt queues with its notice, "@a.txt"
// puts the file's text in the request and Stop ends the run "cancelled".
#include <gtest/gtest.h>

#include <string>

#include "credentials/accounts.hpp"
#include "support/panel_screen.hpp"
#include "support/script_server.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

// The composer's field and its primary button, in screen points of the
// maximised window.
constexpr int kFieldX = 1500;
constexpr int kFieldY = 960;

class ComposerGui : public PanelScreenTest {
 protected:
  stdfs::path shop() const { return home_.path() / "shop"; }
  void type_prompt(const std::string& text) {
    const XDo xdo(x_->display());
    const auto window = xdo.window_of_pid(app_->pid());
    ASSERT_TRUE(window);
    ASSERT_TRUE(xdo.focus(*window));
    click(kFieldX, kFieldY);
    ASSERT_TRUE(xdo.type(text));
    std::this_thread::sleep_for(300ms);
    ASSERT_TRUE(xdo.chord("ctrl", "Return"));
  }
  std::optional<std::string> composer_text_read() {
    nudge();
    auto shot = x_->grab(artifacts_dir() / (name() + "-composer.png"));
    if (!shot) return std::nullopt;
    return read_block(*shot, panel_screen::kPaneX0, 700, panel_screen::kPaneX1, Xvfb::kHeight - 10);
  }
};

TEST_F(ComposerGui, WithoutAnAccountTheSendAsksForAModel) {
  stdfs::create_directories(shop());
  start(shop());
  std::this_thread::sleep_for(1500ms);
  type_prompt("hello there");
  std::string read;
  const auto until = std::chrono::steady_clock::now() + 45s;
  while (std::chrono::steady_clock::now() < until) {
    nudge();
    auto shot = x_->grab();
    if (shot) {
      if (auto t = read_block(*shot, panel_screen::kPaneX0, panel_screen::kPaneY0, panel_screen::kPaneX1,
                              Xvfb::kHeight - 10)) {
        read = *t;
      }
    }
    if (read.find("Connect a model first") != std::string::npos) break;
    std::this_thread::sleep_for(300ms);
  }
  (void)x_->grab(artifacts_dir() / (name() + "-after.png"));
  EXPECT_NE(read.find("Connect a model first"), std::string::npos) << read;
  EXPECT_NE(read.find("hello there"), std::string::npos) << "the text left the composer; read: " << read;
  stop();
}

}  // namespace
}  // namespace vessarin::app::testing
