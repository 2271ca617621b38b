// The Agents view in headless frames: what it draws, the modals' close rules
// (Escape, the unsaved-changes question, the class manager replacing the
// editor), a large roster.
#include "agents_view/agents_view.hpp"

#include <gtest/gtest.h>

#include "agent/roster/roster.hpp"
#include "agents_fixture.hpp"
#include "support/headless_ui.hpp"
#include "support/wait.hpp"
#include "ui/frame_report.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::agents_view::testing {
namespace agents_view_test {

namespace roster = agent::roster;
using app::testing::has_text;
using app::testing::HeadlessUi;

class Frames : public AgentsFixture {
 protected:
  void SetUp() override {
    AgentsFixture::SetUp();
    frame_.workspace = ws_;
    // The window's jobs run on the blocking pool, never inside a frame.
    services_.post = [](std::function<void()> job) { BlockingPool::global().post(std::move(job)); };
  }
  std::function<void(ui::Context&)> view() {
    return [this](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(360, 760));
      ImGui::Begin("side", nullptr, ImGuiWindowFlags_NoDecoration);
      draw_agents_view(ctx, state_, frame_, services_);
      ImGui::End();
    };
  }
  // Where the last frame drew `text` (its first run holding it).
  std::optional<ui::Rect> drawn_at(const std::string& text) const {
    for (const auto& t : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts)) {
      if (t.text.find(text) != std::string::npos) return t.rect;
    }
    return std::nullopt;
  }
  static std::size_t word_count(const std::string& text) {
    std::size_t n = 0;
    bool in_word = false;
    for (char c : text) {
      if (c != ' ' && !in_word) ++n;
      in_word = c != ' ';
    }
    return n;
  }
  // Clicks the words of `text` where the frame drew them last (the latest
  // run holding them: a button comes after a heading that says the same).
  void click_text(const std::string& text) {
    const auto runs = ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts);
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
      const std::size_t at = it->text.find(text);
      if (at == std::string::npos) continue;
      const std::size_t words_before = word_count(it->text.substr(0, at));
      const std::size_t words = word_count(text);
      float left = it->rect.x0, right = it->rect.x1;
      if (it->words.size() >= 2 * (words_before + words)) {
        left = it->words[2 * words_before];
        right = it->words[2 * (words_before + words - 1) + 1];
      }
      ui_.click((left + right) / 2, (it->rect.y0 + it->rect.y1) / 2, view());

      return;
    }
    FAIL() << "not drawn: " << text;
  }
  // `n` frames, then frames until the roster's reads and writes answered.
  void frames(int n = 4) {
    for (int i = 0; i < n; ++i) ui_.frame(view());
    ASSERT_TRUE(vessarin::testing::wait_until([&] {
      ui_.frame(view());
      return !state_.writing && !state_.reading;
    }));
    ui_.frame(view());
  }

  HeadlessUi ui_{1200, 800, app::testing::vessarin_fonts()};
  AgentsFrame frame_;
};

TEST_F(Frames, NoFolderDrawsOnlyItsLine) {
  frame_.workspace.reset();
  frames();
  EXPECT_TRUE(has_text(ui_.texts(), "No folder open."));
  EXPECT_FALSE(has_text(ui_.texts(), "agents"));
  EXPECT_EQ(state_.loads, 0u);
}

TEST_F(Frames, TheRosterTheSpecialistsAndTheMissingMembers) {
  ASSERT_TRUE(roster::reset_team(ws_, *roster_));
  ASSERT_TRUE(roster::save_agents(ws_, {roster::default_team()[0]}, *roster_));
  frames();
  const auto texts = ui_.texts();
  EXPECT_TRUE(has_text(texts, "1 agents"));
  EXPECT_TRUE(has_text(texts, roster::default_team()[0].display_name));
  EXPECT_TRUE(has_text(texts, "Premade specialists"));
  EXPECT_TRUE(has_text(texts, roster::premade_specialists()[0].display_name));
  EXPECT_TRUE(has_text(texts, "Default team"));
  EXPECT_TRUE(has_text(texts, roster::default_team()[5].display_name));
  for (const char* label : {"Reload", "New agent", "Reset team", "+  New agent", "Edit", "Save as premade"}) {
    EXPECT_TRUE(has_text(texts, label)) << label;
  }
  // Adding the missing scout from its row.
  const auto scout = drawn_at(roster::default_team()[5].display_name);
  ASSERT_TRUE(scout);
  std::optional<ui::Rect> add;
  for (const auto& t : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts)) {
    if (t.text == "Add" && t.rect.y0 >= scout->y0 - 4 && t.rect.y0 <= scout->y1 + 4) add = t.rect;
  }
  ASSERT_TRUE(add);
  ui_.click((add->x0 + add->x1) / 2, (add->y0 + add->y1) / 2, view());
  frames();
  EXPECT_EQ(on_disk().size(), 2u);
  EXPECT_TRUE(has_text(ui_.texts(), "2 agents"));
}

TEST_F(Frames, ResetTeamAsksFirst) {
  frames();
  EXPECT_TRUE(has_text(ui_.texts(), "0 agents"));
  click_text("Reset team");
  frames();
  EXPECT_TRUE(has_text(ui_.texts(), "Replace the entire roster with the default team?"));
  click_text("Reset");
  frames();
  EXPECT_TRUE(has_text(ui_.texts(), "6 agents"));
  EXPECT_FALSE(state_.reset_confirm_open);
}

TEST_F(Frames, AnUnchangedEditorClosesAtOnceAChangedOneAsks) {
  ASSERT_TRUE(roster::reset_team(ws_, *roster_));
  frames();
  click_text("Edit");
  frames();
  EXPECT_TRUE(has_text(ui_.texts(), "Edit agent"));
  click_text("Close");
  frames();
  EXPECT_FALSE(state_.editor_open);

  apply(action::NewAgent{});
  frames();
  EXPECT_TRUE(has_text(ui_.texts(), "New agent"));
  state_.editor.expertise = "typed";
  click_text("Close");
  frames();
  EXPECT_TRUE(state_.discard_confirm_open);
  EXPECT_TRUE(has_text(ui_.texts(), "Save changes before closing?"));
  // The name is blank: "Save changes" does nothing.
  click_text("Save changes");
  frames();
  EXPECT_TRUE(state_.discard_confirm_open);
  EXPECT_FALSE(stdfs::exists(agents_file()) && on_disk().size() != 6u);

  // Escape closes the question only, and then not the editor.
  ui_.key(ui::Key::Escape);
  frames();
  EXPECT_FALSE(state_.discard_confirm_open);
  EXPECT_TRUE(state_.editor_open);
  ui_.key(ui::Key::Escape);
  frames();
  EXPECT_TRUE(state_.editor_open);

  state_.editor.display_name = "Named";
  click_text("Close");
  frames();
  click_text("Save changes");
  frames();
  EXPECT_FALSE(state_.editor_open);
  EXPECT_EQ(on_disk().size(), 7u);
}

// The editor's save is a job: until it answers the file is as it was, the
// button says so and the roster's other writes wait; the answer then takes
// the saved fields as the baseline and has the roster read again.
TEST_F(Frames, ASaveWaitsForItsAnswerWithTheWritesDisabled) {
  ASSERT_TRUE(roster::reset_team(ws_, *roster_));
  frames();
  ASSERT_TRUE(has_text(ui_.texts(), "6 agents"));
  const auto pool_post = services_.post;
  services_.post = [this](std::function<void()> job) { held_.push_back(std::move(job)); };
  click_text("Edit");
  for (int i = 0; i < 4; ++i) ui_.frame(view());
  ASSERT_TRUE(state_.editor_open);
  ASSERT_TRUE(state_.editor.editing_id);
  const std::string id = *state_.editor.editing_id;
  const auto name_of = [&](const std::vector<roster::Agent>& agents) {
    for (const roster::Agent& a : agents) {
      if (a.id == id) return a.display_name;
    }
    return std::string();
  };
  state_.editor.display_name = "Renamed";
  click_text("Save");
  for (int i = 0; i < 4; ++i) ui_.frame(view());
  EXPECT_TRUE(state_.writing);
  EXPECT_TRUE(has_text(ui_.texts(), "Saving\u2026"));
  EXPECT_NE(name_of(on_disk()), "Renamed");
  EXPECT_TRUE(agent_editor_dirty(state_));
  // A second save is refused while the first runs.
  const std::size_t jobs = held_.size();
  apply(action::Save{});
  EXPECT_EQ(held_.size(), jobs);

  services_.post = pool_post;
  std::vector<std::function<void()>> run;
  run.swap(held_);
  for (auto& job : run) job();
  frames();
  EXPECT_FALSE(state_.writing);
  EXPECT_EQ(name_of(on_disk()), "Renamed");
  EXPECT_FALSE(agent_editor_dirty(state_));
  EXPECT_TRUE(state_.editor_open);
  EXPECT_EQ(name_of(state_.roster), "Renamed");
  EXPECT_TRUE(has_text(ui_.texts(), "Save"));
}

// A read that answers after the project changed is dropped: the lists stay
// those of the project shown.
TEST_F(Frames, AReadForAnotherProjectIsDropped) {
  ASSERT_TRUE(roster::reset_team(ws_, *roster_));
  const stdfs::path other = dir_.path() / "other";
  stdfs::create_directories(other);
  ASSERT_TRUE(roster::save_agents(other, {roster::default_team()[0]}, *roster_));
  const auto pool_post = services_.post;
  services_.post = [this](std::function<void()> job) { held_.push_back(std::move(job)); };
  for (int i = 0; i < 2; ++i) ui_.frame(view());
  ASSERT_EQ(held_.size(), 1u) << "one read for the first project";
  EXPECT_TRUE(has_text(ui_.texts(), "0 agents"));
  frame_.workspace = other;
  services_.post = pool_post;
  ui_.frame(view());
  std::vector<std::function<void()>> run;
  run.swap(held_);
  for (auto& job : run) job();
  frames();
  EXPECT_TRUE(has_text(ui_.texts(), "1 agents"));
  EXPECT_EQ(state_.loaded, other.string());
}

TEST_F(Frames, TheClassManagerReplacesTheEditor) {
  frames();
  apply(action::NewAgent{});
  frames();
  click_text("Edit classes");
  frames();
  EXPECT_FALSE(state_.editor_open);
  EXPECT_TRUE(state_.class_manager_open);
  EXPECT_TRUE(has_text(ui_.texts(), "Pick a slot to edit its defaults."));
  EXPECT_TRUE(has_text(ui_.texts(), "Reset to built-ins"));
  ui_.key(ui::Key::Escape);
  frames();
  EXPECT_TRUE(state_.class_manager_open);
  state_.selected_class = 40;
  frames();
  EXPECT_EQ(state_.selected_class, 0u);
}

TEST_F(Frames, TwoHundredAgentsWithLongNames) {
  std::vector<roster::Agent> agents;
  for (int i = 0; i < 200; ++i) {
    agents.push_back(roster::Agent::from_class(std::string(1000, static_cast<char>('a' + i % 26)),
                                               roster::AgentClass::Engineer, {}));
  }
  stdfs::create_directories(brain());
  ASSERT_TRUE(roster::save_agents(ws_, agents, *roster_));
  frames();
  EXPECT_TRUE(has_text(ui_.texts(), "200 agents"));
  const auto edit = drawn_at("Edit");
  ASSERT_TRUE(edit);
  EXPECT_LT(edit->x1, 361.0f);
}

}  // namespace agents_view_test
}  // namespace vessarin::agents_view::testing
