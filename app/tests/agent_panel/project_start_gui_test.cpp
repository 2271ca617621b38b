// The project start offer through the real program on a private Xvfb: an
// empty folder offers "Start this project"; a click on its button writes the
// brain's marker and the card is gone, also after a restart. A folder with
// Rust sources offers "Initialize this project" instead.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "support/panel_screen.hpp"

namespace vessarin::app::testing {
namespace {

class ProjectStartGui : public PanelScreenTest {
 protected:
  // The button's label run: the glyph, two spaces and the action word.
  std::optional<ui::Rect> button_run(const std::string& word) const {
    const auto last = watch_.last();
    if (!last) return std::nullopt;
    for (const ReportedText& t : last->texts) {
      if (t.text.size() > word.size() && t.text.ends_with(word) && t.text.find("this project") == std::string::npos) {
        return t.rect;
      }
    }
    return std::nullopt;
  }
};

TEST_F(ProjectStartGui, AnEmptyFolderStartsOnceAndTheOfferNeverReturns) {
  const stdfs::path ws = home_.path() / "fresh";
  stdfs::create_directories(ws);
  start(ws);
  wait_ready();
  ASSERT_TRUE(wait_for_text("Start this project")) << "no start offer";
  ASSERT_TRUE(wait_for_text("tell the agent what you're building"));
  const std::optional<ui::Rect> button = button_run("Start");
  ASSERT_TRUE(button) << "no Start button";
  click(static_cast<int>((button->x0 + button->x1) / 2), static_cast<int>((button->y0 + button->y1) / 2));
  const stdfs::path marker = ws / ".vessarin" / "brain" / "initialized.json";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!stdfs::exists(marker) && std::chrono::steady_clock::now() < until) nudge();
  ASSERT_TRUE(stdfs::exists(marker));
  EXPECT_EQ(stdfs::file_size(marker), 21u);
  nudge();
  nudge();
  // The kickoff's label may show in the chat; the card's subtitle is the card's own.
  EXPECT_EQ(watch_.last()->all_text().find("what you're building"), std::string::npos);
  stop();
  start(ws);
  wait_ready();
  nudge();
  nudge();
  ASSERT_TRUE(watch_.last());
  EXPECT_EQ(watch_.last()->all_text().find("what you're building"), std::string::npos);
  stop();
}

TEST_F(ProjectStartGui, ARustFolderOffersToInitialize) {
  const stdfs::path ws = home_.path() / "crate";
  stdfs::create_directories(ws / "src");
  std::ofstream(ws / "src" / "main.rs") << "fn main() {}\n";
  start(ws);
  wait_ready();
  ASSERT_TRUE(wait_for_text("Initialize this project")) << "no initialise offer";
  EXPECT_TRUE(button_run("Initialize"));
  stop();
}

}  // namespace
}  // namespace vessarin::app::testing
