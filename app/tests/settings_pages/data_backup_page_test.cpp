// The Data & Backup page in headless frames: the folder rows and the hint
// without a project, the buttons while a job runs, the failure and success
// rows with their buttons, the requests a click answers, and the two section
// frames (title and outline) the page is laid out in.
#include "settings_pages/data_backup_page.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/headless_ui.hpp"
#include "ui/visuals.hpp"

namespace vessarin::app::settings_pages {
namespace {

using app::testing::has_text;

// One glyph the last frame drew: its code point, the size it was drawn at
// (points), its colour and where.
struct DrawnGlyph {
  char32_t cp = 0;
  float size = 0;
  ImU32 colour = 0;
  ImVec2 min, max;
};

std::vector<DrawnGlyph> drawn_glyphs() {
  std::map<std::pair<float, float>, std::pair<const ImFontGlyph*, float>> by_uv;
  for (const ImFont* font : ImGui::GetIO().Fonts->Fonts) {
    for (const ImFontGlyph& g : font->Glyphs) by_uv.emplace(std::make_pair(g.U0, g.V0), std::make_pair(&g, font->FontSize));
  }
  std::vector<DrawnGlyph> out;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; data && l < data->CmdListsCount; ++l) {
    const ImDrawList* dl = data->CmdLists[l];
    for (int i = 0; i + 5 < dl->IdxBuffer.Size; ++i) {
      const ImDrawIdx a = dl->IdxBuffer[i];
      if (dl->IdxBuffer[i + 1] != a + 1 || dl->IdxBuffer[i + 2] != a + 2) continue;
      const ImDrawVert& v0 = dl->VtxBuffer[a];
      const auto it = by_uv.find({v0.uv.x, v0.uv.y});
      if (it == by_uv.end()) continue;
      const ImFontGlyph& g = *it->second.first;
      const ImDrawVert& v2 = dl->VtxBuffer[a + 2];
      const float drawn = v2.pos.y - v0.pos.y;
      const float atlas = g.Y1 - g.Y0;
      out.push_back({static_cast<char32_t>(g.Codepoint), atlas > 0 ? it->second.second * drawn / atlas : 0, v0.col,
                     v0.pos, v2.pos});
      i += 5;
    }
  }
  return out;
}

// The glyphs of the first drawn run spelling `word`.
std::vector<DrawnGlyph> glyphs_of(const std::vector<DrawnGlyph>& all, std::u32string_view word) {
  for (std::size_t at = 0; at + word.size() <= all.size(); ++at) {
    bool same = true;
    for (std::size_t k = 0; k < word.size() && same; ++k) same = all[at + k].cp == word[k];
    if (same) return {all.begin() + static_cast<std::ptrdiff_t>(at), all.begin() + static_cast<std::ptrdiff_t>(at + word.size())};
  }
  return {};
}

// The left edge of the outline in `colour` drawn between `top` and `bottom`:
// the smallest x of its opaque vertices there.
std::optional<float> outline_left(ImU32 colour, float top, float bottom) {
  std::optional<float> left;
  const ImDrawData* data = ImGui::GetDrawData();
  for (int l = 0; data && l < data->CmdListsCount; ++l) {
    for (const ImDrawVert& v : data->CmdLists[l]->VtxBuffer) {
      if (v.col != colour || v.pos.y < top || v.pos.y > bottom) continue;
      if (!left || v.pos.x < *left) left = v.pos.x;
    }
  }
  return left;
}

class DataBackupPageTest : public ::testing::Test {
 protected:
  std::vector<std::string> frame() {
    ui_.frame([&](ui::Context& ctx) {
      visuals_ = ctx.visuals();
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(560, 880));
      ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
      requests_ = draw_data_backup_page(ctx, view_);
      ImGui::End();
    });
    return ui_.texts();
  }
  bool click(std::string_view word) {
    DataBackupRequests seen;
    const bool drawn = ui_.click_word(word, [&](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(560, 880));
      ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
      const DataBackupRequests r = draw_data_backup_page(ctx, view_);
      ImGui::End();
      if (r.open_folder) seen.open_folder = r.open_folder;
      if (r.copy_path) seen.copy_path = r.copy_path;
      seen.create_backup |= r.create_backup;
      seen.restore_backup |= r.restore_backup;
      seen.open_last_backup |= r.open_last_backup;
      seen.dismiss_status |= r.dismiss_status;
    }, /*last=*/true);
    requests_ = seen;
    return drawn;
  }

  app::testing::HeadlessUi ui_{800, 900, app::testing::vessarin_fonts()};
  DataBackupView view_;
  DataBackupRequests requests_;
  ui::Visuals visuals_;
};

TEST_F(DataBackupPageTest, RowsForTheFoldersThatAreKnown) {
  view_.global_brain = "/home/op/.config/vessarin/global-brain";
  auto texts = frame();
  EXPECT_TRUE(has_text(texts, "Where your data lives"));
  EXPECT_FALSE(has_text(texts, "Global data & settings"));
  EXPECT_TRUE(has_text(texts, "Global brain (cross-project)"));
  EXPECT_TRUE(has_text(texts, std::string(kNoProjectHint)));
  EXPECT_TRUE(has_text(texts, "(the one holding current/bin/vessarin)"));
  EXPECT_TRUE(has_text(texts, "Your API keys are never included"));
  EXPECT_FALSE(has_text(texts, "Dismiss"));

  // A 4 KB path stays on one line, cut.
  view_.config_dir = "/" + std::string(4096, 'd');
  view_.project_data = "/work/shop/.vessarin";
  texts = frame();
  EXPECT_TRUE(has_text(texts, "This project's data"));
  EXPECT_TRUE(has_text(texts, "/work/shop/.vessarin"));
  EXPECT_FALSE(has_text(texts, std::string(kNoProjectHint)));
  EXPECT_FALSE(has_text(texts, std::string(200, 'd')));
}

TEST_F(DataBackupPageTest, BusyDisablesBothButtons) {
  view_.busy = true;
  EXPECT_TRUE(has_text(frame(), "Working…"));
  EXPECT_TRUE(click("Create"));
  EXPECT_FALSE(requests_.create_backup);
  EXPECT_TRUE(click("Restore"));
  EXPECT_FALSE(requests_.restore_backup);
  view_.busy = false;
  EXPECT_FALSE(has_text(frame(), "Working…"));
  EXPECT_TRUE(click("Create"));
  EXPECT_TRUE(requests_.create_backup);
  EXPECT_FALSE(requests_.restore_backup);
  EXPECT_TRUE(click("Restore"));
  EXPECT_TRUE(requests_.restore_backup);
}

TEST_F(DataBackupPageTest, TheStatusRowsAndTheirButtons) {
  view_.status = DataBackupStatus{false, "Backup failed: disk full"};
  view_.last_backup_known = true;
  view_.restart_suggested = true;
  auto texts = frame();
  EXPECT_TRUE(has_text(texts, "Backup failed: disk full"));
  EXPECT_FALSE(has_text(texts, "Open folder"));
  EXPECT_FALSE(has_text(texts, "Restart Vessarin"));
  EXPECT_TRUE(click("Dismiss"));
  EXPECT_TRUE(requests_.dismiss_status);

  view_.status = DataBackupStatus{true, "Restored — 1 project imported."};
  view_.last_backup_known = false;
  texts = frame();
  EXPECT_TRUE(has_text(texts, "Restored — 1 project imported."));
  EXPECT_FALSE(has_text(texts, "Open folder"));
  EXPECT_TRUE(has_text(texts, std::string(kRestartHint)));

  view_.last_backup_known = true;
  EXPECT_TRUE(has_text(frame(), "Open folder"));
  EXPECT_TRUE(click("Open"));
  EXPECT_TRUE(requests_.open_last_backup);
  EXPECT_FALSE(requests_.dismiss_status);
}

TEST_F(DataBackupPageTest, BothSectionsAreDrawnInTheSharedFrame) {
  view_.global_brain = "/home/op/.config/vessarin/global-brain";
  view_.status = DataBackupStatus{true, "Backup created — 1 project plus your global environment."};
  frame();
  frame();
  const std::vector<DrawnGlyph> all = drawn_glyphs();
  const ImU32 weak = visuals_.weak_text_color().packed();
  const ImU32 outline = visuals_.noninteractive.bg_stroke.color.packed();
  struct Case {
    std::u32string_view title;
    std::u32string_view body;  // the body's first glyphs: the brain row's icon, the transfer text
  };
  for (const Case c : {Case{U"Where", U"\uE74E"}, Case{U"Back", U"Bundle"}}) {
    SCOPED_TRACE(c.body.size());
    const auto title = glyphs_of(all, c.title);
    ASSERT_FALSE(title.empty());
    EXPECT_NEAR(title.front().size, 12, 0.5);
    EXPECT_EQ(title.front().colour, weak);
    const auto body = glyphs_of(all, c.body);
    ASSERT_FALSE(body.empty());
    ASSERT_GT(body.front().min.y, title.front().max.y);
    // The outline runs between the title and the body's first line; the body
    // starts 12 points inside it (give or take the glyph's own bearing).
    const auto left = outline_left(outline, title.front().max.y, body.front().max.y);
    ASSERT_TRUE(left.has_value());
    EXPECT_NEAR(body.front().min.x - *left, 12, 2.5);
  }
}

}  // namespace
}  // namespace vessarin::app::settings_pages
