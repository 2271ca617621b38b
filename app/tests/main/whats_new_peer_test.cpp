// Each way to close the What's new dialog ("Got it", Escape, a click on the
// backdrop) records the running version in settings.json, read back with jq,
// and saves it once: frames after the close write nothing more.
#include <gtest/gtest.h>

#include <string>

#include "whats_new/whats_new.hpp"
#include "platform/process.hpp"
#include "support/headless_ui.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::app::testing {
namespace {

using namespace std::chrono_literals;

std::string jq_field(const std::filesystem::path& file, const std::string& field) {
  platform::ProcessSpec spec;
  spec.argv = {"jq", "-r", "." + field, file.string()};
  spec.timeout = 30s;
  auto r = platform::run_process(spec);
  if (!r.ok() || !r->success()) return "<jq failed>";
  std::string out = r->stdout_text;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

TEST(WhatsNewCloses, EveryWayRecordsTheVersionOnce) {
  REQUIRE_PEER("jq");
  enum class Way { GotIt, Escape, Backdrop };
  for (const Way way : {Way::GotIt, Way::Escape, Way::Backdrop}) {
    const int n = static_cast<int>(way);
    vessarin::testing::TempDir dir("whats-new-close");
    settings::SettingsFile file(dir.path(), nullptr);
    // Saves go to the writer job, as in the window: no frame writes the file.
    file.write_in_jobs([](std::function<void()> job) { BlockingPool::global().post(std::move(job)); });
    settings::Settings settings;
    file.save_pending_from(&settings);  // as the window's: a flush makes the save asked for
    settings.last_seen_version = "0.2.9";
    markdown::MarkdownRenderCache cache{[](std::string_view) {}};
    // As the window's SetSettings: the section stored, a save asked for.
    const WhatsNewStore store = [&](settings::StartupSettings seen) {
      settings::section_of<settings::StartupSettings>(settings) = std::move(seen);
      file.request_save();
    };
    bool show = true;
    WhatsNewLayout layout;
    HeadlessUi ui(1280, 800, vessarin_fonts());
    const auto draw = [&](ui::Context& ctx) {
      layout = draw_whats_new(ctx, show,
                              WhatsNewInputs{"## [0.2.10]\n- new\n", "0.2.10", settings, store, cache, "https://x/"});
    };
    for (int i = 0; i < 4; ++i) ui.frame(draw);
    ASSERT_TRUE(layout.shown) << n;
    file.flush();
    ASSERT_FALSE(std::filesystem::exists(dir.path() / "settings.json")) << "nothing is saved while it shows";
    switch (way) {
      case Way::GotIt:
        ui.click((layout.got_it.x0 + layout.got_it.x1) / 2, (layout.got_it.y0 + layout.got_it.y1) / 2, draw);
        break;
      case Way::Escape:
        ui.key(ui::Key::Escape);
        ui.frame(draw);
        break;
      case Way::Backdrop:
        ui.click(20, 20, draw);
        break;
    }
    EXPECT_FALSE(show) << n;
    file.flush();
    EXPECT_EQ(jq_field(dir.path() / "settings.json", "last_seen_version"), "0.2.10") << n;
    // Once: later frames save nothing (the file taken away stays away).
    std::filesystem::remove(dir.path() / "settings.json");
    for (int i = 0; i < 3; ++i) ui.frame(draw);
    file.flush();
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "settings.json")) << n;
  }
}

}  // namespace
}  // namespace vessarin::app::testing
