// The Editor page's language-server table over the real program search:
// clangd, found on the PATH, shows as installed.
#include "settings_pages/editor_page.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <string>
#include <vector>

#include "lsp/servers.hpp"
#include "support/headless_ui.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"

namespace vessarin::app::settings_pages {
namespace {

using app::testing::has_text;

TEST(EditorPagePeer, ClangdFromTheSystemShowsInstalled) {
  REQUIRE_PEER("clangd");
  app::testing::HeadlessUi ui{800, 1400, app::testing::vessarin_fonts()};
  vessarin::testing::TempDir tmp{"editor-page-peer"};
  settings::SettingsFile file{tmp.path() / "config", nullptr};
  settings::Settings settings = settings::Settings::defaults();
  const std::vector<lsp::LanguageServerRow> servers = lsp::language_server_rows();
  const auto page = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(760, 1400));
    ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
    EditorPageParts parts;
    parts.settings = &settings;
    parts.store = [&](settings::SectionValue) { (void)settings.save(file); };
    parts.servers = servers;
    draw_editor_page(ctx, parts);
    ImGui::End();
  };
  // Two frames: the table measures its columns in the first.
  ui.frame(page);
  ui.frame(page);
  const auto texts = ui.texts();
  EXPECT_TRUE(has_text(texts, "C / C++"));
  bool found = false;
  for (const auto& row : servers) found = found || (row.id == "clangd" && row.installed);
  EXPECT_TRUE(found);
  EXPECT_TRUE(has_text(texts, "Installed"));
}

}  // namespace
}  // namespace vessarin::app::settings_pages
