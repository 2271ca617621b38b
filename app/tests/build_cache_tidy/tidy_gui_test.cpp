// The build caches' tidy in the real program on a private Xvfb: a project
// whose shared build cache is over its cap is tidied at the first check, and
// the notice of what came back shows in the shown chat.
#include <gtest/gtest.h>

#include <chrono>

#include "support/files.hpp"
#include "support/panel_screen.hpp"

namespace vessarin::app::testing {
namespace {

class BuildCacheTidyScreen : public PanelScreenTest {};

TEST_F(BuildCacheTidyScreen, AnOverCapCacheIsTidiedAtTheFirstCheckAndTheChatSaysSo) {
  const stdfs::path shop = home_.path() / "shop";
  ::vessarin::testing::write_text(shop / "notes.txt", "Notes.\n");
  const stdfs::path cache = shop / ".vessarin" / "swarm-target";
  ::vessarin::testing::write_text(cache / "CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55\n");
  // Two sparse 3 GiB artifacts, the older of them enough to end the excess.
  constexpr std::uintmax_t kThreeGib = 3ULL << 30;
  for (const char* name : {"older.rlib", "newer.rlib"}) {
    ::vessarin::testing::write_text(cache / "release" / "deps" / name, "");
    stdfs::resize_file(cache / "release" / "deps" / name, kThreeGib);
  }
  stdfs::last_write_time(cache / "release" / "deps" / "older.rlib",
                         stdfs::file_time_type::clock::now() - std::chrono::hours(2));

  ASSERT_NO_FATAL_FAILURE(start(shop));
  const auto seen = wait_for_text("Tidied the build cache");
  ASSERT_TRUE(seen) << "no notice; last frame: " << (watch_.last() ? watch_.last()->all_text() : "");
  const std::string text = squeeze_spaces(seen->all_text());
  EXPECT_NE(text.find("reclaimed 3.00 GB across 1 files"), std::string::npos) << text;
  EXPECT_FALSE(stdfs::exists(cache / "release" / "deps" / "older.rlib"));
  EXPECT_TRUE(stdfs::exists(cache / "release" / "deps" / "newer.rlib"));
  EXPECT_TRUE(stdfs::exists(cache / ".vessarin-last-prune"));
}

}  // namespace
}  // namespace vessarin::app::testing
