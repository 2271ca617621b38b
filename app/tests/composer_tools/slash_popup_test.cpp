// The composer's command popup in headless frames of the composer: the rows
// a slash offers, the arrows wrapping, Escape emptying the prompt, a text
// that goes on to a second line, Enter picking a command, a skill picked
// into the next prompt, a skill whose file went away, and the typed
// command run by the send instead of being sent.
#include <gtest/gtest.h>

#include <imgui.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "agent_panel/hosts/panel_composer_host.hpp"
#include "agent_panel/agent_panel.hpp"
#include "composer/composer_actions.hpp"
#include "composer/composer_pane.hpp"
#include "composer_tools/slash_popup.hpp"
#include "account_manager/model_picker.hpp"
#include "chat_parts/run_services.hpp"
#include "settings/model_choices.hpp"
#include "support/fake_github_cli.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"

namespace vessarin::agent_panel {
namespace slash_popup_test {

namespace fs = std::filesystem;
namespace rs = agent::run_start;

// An ofstream does not make missing folders, so the parents come first; binary mode keeps each
// newline a single byte, and a file already there is replaced.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// What the runs asked for, written by a run's thread and read by the test, so each access to
// `requests` holds `mu`.
struct Requests {
  std::mutex mu;
  std::vector<rs::RunStartRequest> requests;
};

// The composer 300 points down a 560 x 560 window, so the popup has room above it.
struct PopupFixture {
  // Declared first because `panel` is created from its context: members are destroyed in reverse
  // order, so the panel goes before the UI it was made from.
  app::testing::HeadlessUi h{560, 560, app::testing::vessarin_fonts()};
  vessarin::testing::TempDir w{"vessarin-slash-ws"};
  // The run services keep a plain pointer to this, so it has to stay declared above `panel`, which
  // holds those services.
  settings::Settings settings;
  settings::ModelChoices choices;
  // Shared with the recorder lambda, which holds its own reference and so can still write after a
  // caller has let go.
  std::shared_ptr<Requests> rec = std::make_shared<Requests>();
  AgentPanel panel = AgentPanel::create(h.ctx());

  // Gives the panel services that record a run instead of performing it, a fake GitHub login, a
  // single model and one chat in the temporary folder.
  PopupFixture() {
    auto svc = std::make_shared<PanelRunServices>();
    svc->settings = &settings;
    // Stands where a run would do its work: the request is stored and the function returns at
    // once, so the tests can compare the exact prompt of a send.
    svc->run_task = [rec = rec](rs::RunStartRequest r) {
      std::lock_guard lock(rec->mu);
      rec->requests.push_back(std::move(r));
    };
    svc->gh = std::make_shared<app::testing::FakeGithubCli>(true, "octo");
    panel.services.github.github_checked = true;
    panel.services.github.github_cli_installed = true;
    panel.services.github.github_login = "octo";
    choices.copilot_models = {settings::CopilotModel{std::nullopt, std::nullopt, "auto", "Auto", "", ""}};
    panel.services.run_services = svc;
    adopt_model_choices(panel.services, choices);
    // The chat and the shown project have to name the same folder, the one `add_skill` writes into
    // and `frame` hands to the composer.
    panel.visible().session_key = "s1";
    panel.visible().project_folder = w.path();
    panel.shown().folder = w.path();
  }
  // The body runs before any member is destroyed, so a run still using `settings` has ended by the
  // time they go.
  ~PopupFixture() { join(); }
  // Can be called repeatedly: without a run, or after an earlier join, the checks make it do
  // nothing. Tests join before they read the recorded requests, and the destructor joins once
  // more.
  void join() {
    if (panel.visible().run.run_thread && panel.visible().run.run_thread->thread.joinable()) {
      panel.visible().run.run_thread->thread.join();
    }
  }
  // Draws one whole frame of the composer, taking in the keys queued before it. The host is built
  // anew each time, so whatever lasts from one frame to the next lives in `panel`.
  void frame() {
    h.frame([this](ui::Context& c) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(560, 560));
      ImGui::Begin("composer_host", nullptr, ImGuiWindowFlags_NoDecoration);
      ImGui::SetCursorScreenPos(ImVec2(8, 330));
      PanelComposerHost host(panel);
      (void)draw_composer(host, c, std::optional<fs::path>(w.path()), 540, ui::Color32::rgb(80, 160, 255));
      ImGui::End();
    });
  }
  // Requests the focus and draws three frames for it to settle, so the popup for a text set
  // beforehand is already drawn on return. A failed ASSERT leaves only this helper, not the
  // calling test.
  void focus_field() {
    panel.composer.focus.focus_composer_requested = true;
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_TRUE(panel.composer.focus.composer_focused);
  }
  // Replaces the prompt directly, without key events. The flag is raised before the frame, so that
  // the same frame sees both the new text and the notice that it was replaced.
  void type_text(const std::string& text) {
    panel.visible().prompts.composer_text = text;
    panel.composer.focus.composer_text_replaced = true;
    frame();
  }
  // Looks at text already drawn, so a change to the state shows here only after another `frame()`.
  bool shows(std::string_view text) const { return app::testing::has_text(h.texts(), text); }
  // Frames until `text` is drawn (the skills are listed by a job).
  bool frames_until_shown(std::string_view text) {
    // Each poll draws a frame, because the result of the listing job reaches the screen only
    // through drawing.
    return vessarin::testing::wait_until([&] {
      frame();
      return shows(text);
    });
  }
  // Frames until a picked skill's read landed.
  bool frames_until_skill_read() {
    // An empty `pending_skill` means the read is over, whether or not it found a skill. It is also
    // empty before a pick, so the frame that takes the key must be drawn first.
    return vessarin::testing::wait_until([&] {
      frame();
      return !chat().prompts.pending_skill;
    });
  }
  ChatChannel& chat() { return panel.visible(); }
  // `slug` is only the folder; the command comes from `name`. Folder "notes" with the name
  // "Release Notes" is offered as /release-notes.
  void add_skill(const std::string& slug, const std::string& name, const std::string& body) {
    write(w.path() / ".vessarin" / "skills" / slug / "SKILL.md",
          "---\nname: " + name + "\ndescription: " + name + " things\n---\n# " + name + "\n\n" + body + "\n");
  }
};

// The vertices of the current window's draw list in colour `c`.
std::size_t vertices_in(ui::Color32 c) {
  std::size_t n = 0;
  const ImDrawList* dl = ImGui::GetWindowDrawList();
  for (const ImDrawVert& v : dl->VtxBuffer) n += v.col == c.packed();
  return n;
}

TEST(SlashSuggestionRow, TheAmberPillOnlyForKindSkillAndTheSelectedRowFilled) {
  app::testing::HeadlessUi h{560, 400, app::testing::vessarin_fonts()};
  const ui::Color32 amber = ui::Color32::rgb(216, 162, 0);
  const ui::Color32 green = ui::Color32::rgb(42, 74, 50);
  const ui::Color32 selected = ui::Color32::rgb(18, 50, 28);
  // The kind is compared with its case: "Skill" gets the green pill, as does an empty kind.
  const struct {
    const char* kind;
    bool amber;
  } cases[] = {{"skill", true}, {"Skill", false}, {"builtin", false}, {"", false}};
  for (const auto& c : cases) {
    std::size_t amber_n = 0, green_n = 0;
    h.frame([&](ui::Context& ctx) {
      ImGui::SetNextWindowPos(ImVec2(0, 0));
      ImGui::SetNextWindowSize(ImVec2(560, 400));
      ImGui::Begin("row_host", nullptr, ImGuiWindowFlags_NoDecoration);
      draw_slash_suggestion_row(ctx, SlashCatalogEntry{"notes", "Write notes", std::nullopt, c.kind, {}});
      amber_n = vertices_in(amber);
      green_n = vertices_in(green);
      ImGui::End();
    });
    // The two checks together demand exactly one of the two pill colours for each kind.
    EXPECT_EQ(amber_n > 0, c.amber) << c.kind;
    EXPECT_EQ(green_n > 0, !c.amber) << c.kind;
    EXPECT_TRUE(app::testing::has_text(h.texts(), "/notes"));
    EXPECT_TRUE(app::testing::has_text(h.texts(), "Write notes"));
  }
  // The list: the selected row is filled.
  const std::vector<SlashCatalogEntry> rows = builtin_slash_catalog(std::nullopt);
  // Starts on the second row, so a list that always filled its first row or reset the index would
  // be told apart by the checks below.
  std::size_t sel = 1;
  std::optional<std::size_t> picked;
  std::size_t filled = 0;
  h.frame([&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(560, 400));
    ImGui::Begin("list_host", nullptr, ImGuiWindowFlags_NoDecoration);
    draw_slash_popup_list(ctx, rows, sel, picked);
    filled = vertices_in(selected);
    ImGui::End();
  });
  EXPECT_GT(filled, 0U);
  // No key or click was sent, so drawing must neither move the selection nor report a pick.
  EXPECT_EQ(sel, 1U);
  EXPECT_FALSE(picked);
  EXPECT_TRUE(app::testing::has_text(h.texts(), "navigate \u00b7 Enter pick \u00b7 Esc cancel"));
}

TEST(SlashPopupFrames, ASlashOffersTheCommandsAndTheArrowsWrap) {
  PopupFixture f;
  f.chat().prompts.composer_text = "/";
  f.focus_field();
  EXPECT_TRUE(f.shows("/clear"));
  EXPECT_TRUE(f.shows("/compact"));
  EXPECT_TRUE(f.shows("/tidy"));
  EXPECT_TRUE(f.shows("Walk through cleaning this project's chat + memory."));
  EXPECT_TRUE(f.shows("navigate \u00b7 Enter pick \u00b7 Esc cancel"));
  // The send understands /dispatch when it is typed, as the last test shows, but the popup does
  // not list it.
  EXPECT_FALSE(f.shows("/dispatch"));
  EXPECT_FALSE(f.shows("/run-campaign"));  // no campaign to run
  EXPECT_EQ(f.panel.composer.focus.tools.slash_selected, 0U);
  // Three commands give the rows 0 to 2: Up from 0 wraps to 2, and Down from 2 wraps back to 0.
  f.h.key(ui::Key::Up);
  f.frame();
  EXPECT_EQ(f.panel.composer.focus.tools.slash_selected, 2U);
  f.h.key(ui::Key::Down);
  f.frame();
  EXPECT_EQ(f.panel.composer.focus.tools.slash_selected, 0U);
  // A frame without a key keeps the two presses of Down apart.
  f.frame();
  f.h.key(ui::Key::Down);
  f.frame();
  EXPECT_EQ(f.panel.composer.focus.tools.slash_selected, 1U);
  // A new query starts at the top again.
  f.type_text("/t");
  // The selection stood at 1 in the longer list; going back to 0 keeps it on a row that exists
  // when the new query leaves fewer.
  EXPECT_EQ(f.panel.composer.focus.tools.slash_selected, 0U);
  EXPECT_TRUE(f.shows("/tidy"));
  EXPECT_FALSE(f.shows("/clear"));
  // Nothing matches: no popup, and Escape is not the popup's.
  f.type_text("/zzz");
  // "Enter pick" belongs to the popup's hint line, so its absence stands for a closed popup here
  // and in the tests below.
  EXPECT_FALSE(f.shows("Enter pick"));
}

TEST(SlashPopupFrames, EscapeEmptiesThePromptAndASecondLineIsNoCommand) {
  PopupFixture f;
  f.chat().prompts.composer_text = "/co";
  f.focus_field();
  EXPECT_TRUE(f.shows("/compact"));
  f.h.key(ui::Key::Escape);
  f.frame();
  EXPECT_EQ(f.chat().prompts.composer_text, "");
  // The frame that takes Escape empties the text; the next one is drawn from the empty prompt and
  // has no popup.
  f.frame();
  EXPECT_FALSE(f.shows("Enter pick"));
  // The first line alone would match a command, so it is the line break that keeps the popup away.
  f.type_text("/tidy\nand then more");
  f.frame();
  EXPECT_FALSE(f.shows("Enter pick"));
  EXPECT_FALSE(f.shows("/compact"));
}

TEST(SlashPopupFrames, EnterPicksTheSelectedCommand) {
  PopupFixture f;
  f.chat().prompts.composer_text = "/";
  f.focus_field();
  // Two presses of Down lead from row 0 to row 2, /tidy, with a keyless frame between them.
  f.h.key(ui::Key::Down);
  f.frame();
  f.frame();
  f.h.key(ui::Key::Down);
  f.frame();
  ASSERT_EQ(f.panel.composer.focus.tools.slash_selected, 2U);
  f.h.key(ui::Key::Enter);
  f.frame();
  EXPECT_EQ(f.chat().prompts.composer_text, "");
  // The tidy conversation is the chat's kickoff (or already started from it).
  const bool kicked = f.chat().prompts.pending_kickoff || f.chat().run.running || !f.chat().transcript.entries.empty();
  EXPECT_TRUE(kicked);
  // The kickoff may still be pending or may already have become a transcript entry, depending on
  // how far the frames got, so the text is looked for in both places.
  bool tidy = f.chat().prompts.pending_kickoff && f.chat().prompts.pending_kickoff->display == "Tidy this project's chat";
  for (const auto& e : f.chat().transcript.entries) tidy |= e.text == "Tidy this project's chat";
  EXPECT_TRUE(tidy);
}

TEST(SlashPopupFrames, ASkillPickAttachesItAndTheNextSendCarriesItsPrompt) {
  PopupFixture f;
  f.add_skill("notes", "Release Notes", "List the merged changes.");
  // "rel" occurs in the skill's name but not in its folder "notes", so a match proves that the
  // name is searched.
  f.chat().prompts.composer_text = "/rel";
  f.focus_field();
  ASSERT_TRUE(f.frames_until_shown("/release-notes"));
  EXPECT_TRUE(f.shows("skill"));
  // Tab picks the selected row just as Enter does.
  f.h.key(ui::Key::Tab);
  f.frame();
  ASSERT_TRUE(f.frames_until_skill_read());
  ASSERT_TRUE(f.chat().prompts.selected_skill);
  EXPECT_EQ(f.chat().prompts.selected_skill->name, "Release Notes");
  // The front matter is cut off and the file's final newline trimmed; the heading and the blank
  // line after it stay.
  EXPECT_EQ(f.chat().prompts.selected_skill->instructions, "# Release Notes\n\nList the merged changes.");
  EXPECT_EQ(f.chat().prompts.composer_text, "");
  f.frame();
  EXPECT_TRUE(f.shows("skill attached"));
  // With a skill attached a slash is no command: the popup stays away.
  f.type_text("/");
  EXPECT_FALSE(f.shows("Enter pick"));
  f.chat().prompts.composer_text = "for v2";
  // Sends by a direct call, with no key and no further frame, so the text set just above is
  // enough.
  PanelComposerHost host(f.panel);
  ASSERT_TRUE(send_composer_prompt(host, f.h.ctx(), f.w.path()));
  // Joining has to come before the lock below: the run's thread takes the same mutex to record its
  // request, and a join while holding it could wait forever.
  f.join();
  // An attached skill serves one send and is then dropped.
  EXPECT_FALSE(f.chat().prompts.selected_skill);
  std::lock_guard lock(f.rec->mu);
  ASSERT_EQ(f.rec->requests.size(), 1U);
  EXPECT_EQ(f.rec->requests[0].prompt,
            "You are applying the \"Release Notes\" skill. Follow its instructions for this request.\n\n# Release "
            "Notes\n\nList the merged changes.\n\n---\n\nRequest:\nfor v2");
}

TEST(SlashPopupFrames, WithASkillAttachedASlashTextCompletesMentionsInstead) {
  PopupFixture f;
  // The index is filled by hand and marked as belonging to this folder, so the mention has files
  // to match without a listing of the disk.
  f.panel.file_list.file_index_folder = f.w.path();
  f.panel.file_list.file_index = {"main.rs", "docs/readme.md"};
  f.chat().prompts.selected_skill = SelectedSkill{"Notes", "Write notes."};
  // The text opens with a slash and ends in a mention, so which popup appears depends only on the
  // attached skill.
  f.chat().prompts.composer_text = "/x @ma";
  f.focus_field();
  EXPECT_TRUE(f.shows("@main.rs"));
  EXPECT_FALSE(f.shows("Enter pick"));
  // With the skill gone, the unchanged text counts as a command again and the mention rows have to
  // disappear.
  f.chat().prompts.selected_skill.reset();
  f.frame();
  f.frame();
  EXPECT_FALSE(f.shows("@main.rs"));
}

TEST(SlashPopupFrames, ASkillWhoseFileWentAwaySelectsNothing) {
  PopupFixture f;
  f.add_skill("gone", "Gone Skill", "x");
  f.chat().prompts.composer_text = "/gone";
  f.focus_field();
  ASSERT_TRUE(f.frames_until_shown("/gone-skill"));
  // Removed after the row was drawn and before it is picked, so the popup still offers a skill
  // that can no longer be read.
  fs::remove_all(f.w.path() / ".vessarin" / "skills" / "gone");
  f.h.key(ui::Key::Enter);
  f.frame();
  ASSERT_TRUE(f.frames_until_skill_read());
  EXPECT_FALSE(f.chat().prompts.selected_skill);
  // The pick empties the prompt even though no skill came of it.
  EXPECT_EQ(f.chat().prompts.composer_text, "");
}

TEST(SlashPopupFrames, FiveHundredSkillsShowEightRows) {
  PopupFixture f;
  // Numbering from 1000 gives all names four digits, so their text order is their number order.
  // The folders s0, s1, s10 sort differently, which would put Skill 1010 third.
  for (int i = 0; i < 500; ++i) f.add_skill("s" + std::to_string(i), "Skill " + std::to_string(1000 + i), "b");
  f.chat().prompts.composer_text = "/";
  f.focus_field();
  // The built-in commands do not wait for the skills to be listed.
  EXPECT_TRUE(f.shows("/clear"));
  ASSERT_TRUE(f.frames_until_shown("/skill-1000"));
  // The popup takes its new height in the frame after the rows came.
  f.frame();
  EXPECT_FALSE(f.shows("Loading\u2026"));
  // Eight rows are the three commands and the skills 1000 to 1004; 1005 would be the ninth.
  EXPECT_TRUE(f.shows("/skill-1004"));
  EXPECT_FALSE(f.shows("/skill-1005"));
  // The query searches all 500 skills, not just the visible rows: this one is the last.
  f.type_text("/skill-1499");
  EXPECT_TRUE(f.shows("/skill-1499"));
}

TEST(SlashPopupFrames, TheLastListingStaysUntilTheNextOneLandsWithANewSkill) {
  PopupFixture f;
  f.add_skill("old", "Old Skill", "x");
  f.chat().prompts.composer_text = "/";
  f.focus_field();
  ASSERT_TRUE(f.frames_until_shown("/old-skill"));
  // Out of command mode, a skill is added; the next slash lists again and
  // shows the last rows until then.
  f.type_text("plain");
  EXPECT_FALSE(f.shows("/old-skill"));
  f.add_skill("new", "New Skill", "y");
  f.type_text("/");
  // `type_text` drew a single frame, so these are normally still the rows of the previous listing,
  // shown in place of a loading line.
  EXPECT_TRUE(f.shows("/old-skill"));
  EXPECT_FALSE(f.shows("Loading\u2026"));
  ASSERT_TRUE(f.frames_until_shown("/new-skill"));
  EXPECT_TRUE(f.shows("/old-skill"));
}

TEST(SlashPopupFrames, ASendWaitsForThePickedSkillsReadAndThenCarriesIt) {
  PopupFixture f;
  // A read that has not answered yet.
  auto slot = std::make_shared<PendingSkillRead>();
  // The test keeps the slot and plays the reader itself: the read stays open until `done` is set
  // below.
  slot->name = "Slow Skill";
  f.chat().prompts.pending_skill = slot;
  f.chat().prompts.composer_text = "/not a command while a skill is read";
  f.focus_field();
  EXPECT_FALSE(f.shows("Enter pick"));
  EXPECT_TRUE(f.shows("Slow Skill  Reading\u2026"));
  f.type_text("for v3");
  f.focus_field();
  // Enter with this modifier is the send, unlike the bare Enter that picks a row.
  f.h.key(ui::Key::Enter, ui::Mods{true, false, false, false});
  f.frame();
  f.frame();
  // The flag named for images also marks a send that waits for a skill.
  EXPECT_TRUE(f.chat().prompts.send_held_for_images);
  {
    // The scope frees the lock before the next frames, whose run needs it to record.
    std::lock_guard lock(f.rec->mu);
    EXPECT_TRUE(f.rec->requests.empty());
  }
  {
    // The skill and `done` change under one lock, so a frame cannot see the read finished without
    // its result.
    std::lock_guard lock(slot->mu);
    slot->skill = SelectedSkill{"Slow Skill", "Do it slowly."};
    slot->done = true;
  }
  ASSERT_TRUE(vessarin::testing::wait_until([&] {
    f.frame();
    // Locked after the frame and released with each poll, so the run's thread gets its turn to
    // record.
    std::lock_guard lock(f.rec->mu);
    return !f.rec->requests.empty();
  }));
  f.join();
  EXPECT_FALSE(f.chat().prompts.pending_skill);
  EXPECT_FALSE(f.chat().prompts.selected_skill);
  std::lock_guard lock(f.rec->mu);
  ASSERT_EQ(f.rec->requests.size(), 1U);
  EXPECT_EQ(f.rec->requests[0].prompt,
            "You are applying the \"Slow Skill\" skill. Follow its instructions for this request.\n\nDo it "
            "slowly.\n\n---\n\nRequest:\nfor v3");
}

TEST(SlashPopupFrames, TheSendRunsATypedCommandInsteadOfSendingIt) {
  PopupFixture f;
  // The name before the colon becomes the specialist, here "Engineer".
  f.chat().prompts.composer_text = "/dispatch Engineer: write hello.txt";
  f.focus_field();
  f.h.key(ui::Key::Enter, ui::Mods{true, false, false, false});
  f.frame();
  f.frame();
  EXPECT_EQ(f.chat().prompts.composer_text, "");
  ASSERT_EQ(f.panel.services.dispatches.dispatch_requests.size(), 1U);
  EXPECT_EQ(f.panel.services.dispatches.dispatch_requests[0].specialist, "Engineer");
  std::lock_guard lock(f.rec->mu);
  EXPECT_TRUE(f.rec->requests.empty()) << "the command went to the model";
}

}  // namespace slash_popup_test
}  // namespace vessarin::agent_panel
