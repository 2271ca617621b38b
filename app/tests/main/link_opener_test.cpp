// The markdown views open ordinary links only through the opener their cache
// is handed (they know nothing of the window): the App hands the panel's
// cache the window's system opener. What that opener starts, and that it
// refuses every target but web and mail ones, the markdown window test shows
// through the probe, which hands its scenes the same opener.
#include <gtest/gtest.h>

#include <string_view>

#include "agent_panel/agent_panel.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "main/shell/shell_state.hpp"
#include "system_open/system_open.hpp"
#include "support/temp_home.hpp"

namespace vessarin::app::testing {
namespace {

TEST(AppLinkOpener, ThePanelsMarkdownIsHandedTheSystemOpener) {
  ScopedTempHome home("link-opener");
  ui::Context ctx;
  auto app = App::create(ctx, LaunchArgs{{home.path().string()}});
  ASSERT_TRUE(app);
  const markdown::MarkdownRenderCache::ExternalOpener& opener = app->agent_side().panel().markdown_cache.opener();
  ASSERT_TRUE(opener);
  EXPECT_NE(opener.target<SystemOpener>(), nullptr);
}

}  // namespace
}  // namespace vessarin::app::testing
