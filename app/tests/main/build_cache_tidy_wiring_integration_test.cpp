// The build caches' tidy as the window wires it, in-process with
// App::create: a project whose shared build cache is over its cap is tidied
// on the blocking pool after the first logic pass, and the notice reaches
// the shown chat's transcript and a subscribed phone as a Notice event.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "phone_companion/phone_feature.hpp"
#include "remote/event_channel.hpp"
#include "support/files.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"
#include "agent_panel/agent_panel.hpp"

namespace vessarin::app::testing {
namespace {

namespace vt = ::vessarin::testing;

TEST(BuildCacheTidyWiring, TheNoticeReachesTheShownChatAndThePhone) {
  ScopedTempHome home("tidy-wiring-home");
  const stdfs::path shop = home.path() / "shop";
  const stdfs::path cache = shop / ".vessarin" / "swarm-target";
  vt::write_text(cache / "CACHEDIR.TAG", "Signature: 8a477f597d28d172789f06886806bc55\n");
  vt::write_text(cache / "debug" / "incremental" / "s-1" / "query.bin", std::string(3072, 'q'));

  ui::Context ctx;
  auto app = App::create(ctx, LaunchArgs{{shop.string()}});
  ASSERT_TRUE(app);
  remote::EventSubscription phone = app->feature<PhoneFeature>().events()->subscribe({});

  const std::string expected =
      "Tidied the build cache \u2014 reclaimed 3.00 KB across 1 files. dropped debug/incremental (3.00 KB) \u2014 "
      "edit-cycle state, no value across worktrees. Nothing was lost: cargo rebuilds anything it still needs.";
  const auto in_transcript = [&] {
    for (const sessions::TranscriptEntry& e : app->agent_side().panel().visible().transcript.entries) {
      if (e.text == expected) return true;
    }
    return false;
  };
  std::vector<std::string> sent;
  ASSERT_TRUE(vt::wait_until([&] {
    app->logic(ctx);
    app->run_commands();
    for (;;) {
      remote::ChannelReceive r = phone.try_receive();
      const auto* text = std::get_if<remote::ChannelText>(&r);
      if (!text) break;
      sent.push_back(*text->text);
    }
    return in_transcript();
  }));
  EXPECT_FALSE(stdfs::exists(cache / "debug" / "incremental"));
  EXPECT_TRUE(stdfs::exists(cache / ".vessarin-last-prune"));
  bool phone_got_it = false;
  for (const std::string& t : sent) {
    phone_got_it = phone_got_it || (t.find(R"("type":"Notice")") != std::string::npos &&
                                    t.find("Tidied the build cache") != std::string::npos);
  }
  EXPECT_TRUE(phone_got_it) << sent.size();
}

}  // namespace
}  // namespace vessarin::app::testing
