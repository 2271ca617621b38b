// The registry of the window's places and the commands features push: the
// activity bar offers a button for every registered view and for nothing
// else, each button opens its view, a place nothing is registered for draws
// nothing, dialogs open by name, and the registry refuses malformed entries.
#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <utility>
#include <variant>

#include "agent_panel/parts/project_start.hpp"
#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "clone_dialog/clone_feature.hpp"
#include "support/gone_current_folder.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"
#include "window_api/feature.hpp"
#include "window_api/registry.hpp"
#include "agent_panel/agent_panel.hpp"

namespace vessarin::app {
namespace {

using testing::HeadlessUi;
using testing::ScopedTempHome;

// A view that says its name when drawn and counts its draws.
ViewDraw says(const std::string& text, int& draws) {
  return [text, &draws](ui::Context&, const ViewFrame&) {
    ++draws;
    ImGui::TextUnformatted(text.c_str());
  };
}

using ::vessarin::testing::GoneCurrentFolder;

class Registered : public ::testing::Test {
 protected:
  void start(bool with_workspace = true) {
    ui_.emplace(1280, 800);
    std::filesystem::create_directories(home_.path() / "proj");
    LaunchArgs args;
    if (with_workspace) args.args = {(home_.path() / "proj").string()};
    app_ = App::create(ui_->ctx(), args);
    ASSERT_TRUE(app_);
    frame();
  }
  std::function<void(ui::Context&)> draw() {
    return [this](ui::Context& ctx) {
      app_->logic(ctx);
      app_->ui(ctx);
    };
  }
  void frame() { ui_->frame(draw()); }
  bool drew(const std::string& needle) const { return testing::has_text(ui_->texts(), needle); }
  std::vector<std::string> notes() {
    std::vector<std::string> out;
    for (const auto& e : app_->agent_side().panel().visible().transcript.entries) {
      if (e.role == sessions::EntryRole::Note) out.push_back(e.text);
    }
    return out;
  }

  ScopedTempHome home_;
  std::optional<HeadlessUi> ui_;
  std::unique_ptr<App> app_;
};

TEST_F(Registered, EveryRegisteredViewsButtonOpensItAndNoOtherButtonIsDrawn) {
  start();
  Registry& r = app_->registry();
  // The diff view is registered, tied to the Source Control side bar: no
  // button of its own.
  ASSERT_NE(r.centre_view(CentreView::SourceControl), nullptr);
  // The project's editor is this build's own: with a file open it draws the file's tab.
  const std::filesystem::path notes = home_.path() / "proj" / "notes-in-editor.txt";
  vessarin::testing::write_text(notes, "hello\n");
  app_->projects().open_in_editor(notes);
  frame();

  // One button per offered view, side-bar views first, then centre views:
  // the Agents view, the Projects home and the editor are this build's own
  // (the agents centre comes with the Agents view, without a button).
  struct Want {
    std::optional<CentreView> centre;
    std::optional<SidebarView> side;
    std::string title, body;
  };
  const std::vector<Want> wants = {
      // The Explorer, Search, Source Control, Memory, Artifacts, Skills and
      // Agents and Extensions are this build's own (the project is no repository: git's
      // status says so).
      {std::nullopt, SidebarView::Files, "Explorer", "Files"},
      {std::nullopt, SidebarView::Search, "Search", "Search your workspace"},
      {std::nullopt, SidebarView::SourceControl, "Source Control", "status"},
      {std::nullopt, SidebarView::Memory, "Memory", "Filter memories"},
      {std::nullopt, SidebarView::Artifacts, "Artifacts", "0 of 0 artifacts"},
      {std::nullopt, SidebarView::Skills, "Skills", "CAPABILITIES"},
      {std::nullopt, SidebarView::Agents, "Agents", "6 agents"},
      // The Missions view brings the mission board along (no button of its own).
      {std::nullopt, SidebarView::Missions, "Missions", "Autonomy paused"},
      {std::nullopt, SidebarView::Extensions, "Extensions", "No extensions installed"},
      {CentreView::Projects, std::nullopt, "Projects", "Click a project to switch."},
      {CentreView::Editor, std::nullopt, "Editor", "notes-in-editor.txt"},
  };
  const std::vector<ActivityButton> buttons = app_->shell().activity_buttons;
  ASSERT_EQ(buttons.size(), wants.size());
  for (std::size_t i = 0; i < wants.size(); ++i) {
    EXPECT_EQ(buttons[i].centre, wants[i].centre) << i;
    EXPECT_EQ(buttons[i].side_bar, wants[i].side) << i;
    EXPECT_EQ(buttons[i].title, wants[i].title) << i;
  }
  // No button for a view nothing registered (or not offered now), nor for
  // the memory centre, which comes with the Memory side bar.
  for (const ActivityButton& b : buttons) {
    for (CentreView absent : {CentreView::SourceControl, CentreView::MemoryCentre,
                              CentreView::Skills, CentreView::Agents}) {
      EXPECT_NE(b.centre, std::optional<CentreView>(absent)) << b.title;
    }
  }

  // Each button opens its view: hovered it names the view, clicked the view
  // is the shown one and draws. Skills and then Memory go last: while their
  // side bar is shown their centre is the centre.
  // A fresh profile opens on the Explorer; another view shown first, a click
  // on each button below shows its view rather than folding the side bar.
  app_->commands().push(cmd::ShowSideBarView{SidebarView::SourceControl});
  frame();
  std::vector<Want> order = wants;
  std::stable_partition(order.begin(), order.end(), [](const Want& w) { return w.side != SidebarView::Skills; });
  std::stable_partition(order.begin(), order.end(), [](const Want& w) { return w.side != SidebarView::Memory; });
  for (const Want& want : order) {
    // The Agents view brings its centre along; it is clicked last, below.
    if (want.side == SidebarView::Agents) continue;
    const auto at = std::find_if(app_->shell().activity_buttons.begin(), app_->shell().activity_buttons.end(),
                                 [&](const ActivityButton& b) { return b.title == want.title; });
    ASSERT_NE(at, app_->shell().activity_buttons.end()) << want.title;
    const ui::Rect rect = at->rect;
    const float x = (rect.x0 + rect.x1) / 2, y = (rect.y0 + rect.y1) / 2;
    ui_->move(x, y);
    frame();
    frame();
    EXPECT_TRUE(drew(want.title)) << want.title << " has no tooltip";
    ui_->click(x, y, draw());
    frame();
    if (want.side) {
      EXPECT_TRUE(app_->shell().sidebar_visible) << want.title;
      EXPECT_EQ(app_->shell().sidebar_view, *want.side) << want.title;
      EXPECT_EQ(app_->settings().tab, *want.side) << want.title;
    }
    if (want.centre) {
      EXPECT_EQ(app_->shell().centre_view, *want.centre) << want.title;
    }
    EXPECT_TRUE(drew(want.body)) << want.title << " did not draw";
  }
  EXPECT_EQ(app_->shell().centre_view, CentreView::MemoryCentre);
  // The board is tied to the Missions side bar: showing it brings that
  // view along, and it stays.
  app_->commands().push(cmd::ShowCentreView{CentreView::Board});
  frame();
  EXPECT_EQ(app_->shell().sidebar_view, SidebarView::Missions);
  EXPECT_EQ(app_->shell().centre_view, CentreView::Board);
  EXPECT_TRUE(drew("Mission Board"));
  frame();
  EXPECT_EQ(app_->shell().centre_view, CentreView::Board);
  EXPECT_TRUE(drew("Autonomy paused"));
  EXPECT_FALSE(drew("Initialize Git outside Vessarin")) << "the diff view is not drawn beside another side bar";

  // The Agents view shows the project's roster and brings the agents centre.
  const auto agents = std::find_if(app_->shell().activity_buttons.begin(), app_->shell().activity_buttons.end(),
                                   [](const ActivityButton& b) { return b.side_bar == SidebarView::Agents; });
  ASSERT_NE(agents, app_->shell().activity_buttons.end());
  ui_->click((agents->rect.x0 + agents->rect.x1) / 2, (agents->rect.y0 + agents->rect.y1) / 2, draw());
  frame();
  EXPECT_EQ(app_->shell().sidebar_view, SidebarView::Agents);
  EXPECT_EQ(app_->shell().centre_view, CentreView::Agents);
  // The roster is read by a job: drawn once its answer landed.
  EXPECT_TRUE(vessarin::testing::wait_until([&] {
    frame();
    return drew("6 agents");
  }));
  EXPECT_TRUE(drew("premade specialists"));
}

TEST_F(Registered, ADialogOpensByNameAndTheCloneButtonOnlyWhenItExists) {
  GoneCurrentFolder no_folder(home_.path() / "gone");
  start(/*with_workspace=*/false);
  frame();
  ASSERT_FALSE(app_->projects().workspace());
  // A dialog nobody registered: asking for it is the asking code's fault
  // (refused; under the test scripts, thrown) and opens nothing.
  const std::size_t notes_before = notes().size();
  app_->commands().push(cmd::OpenDialog{"no-such-dialog"});
  if (strict_commands()) {
    EXPECT_THROW(app_->run_commands(), std::logic_error);
  } else {
    app_->run_commands();
  }
  EXPECT_EQ(notes().size(), notes_before);

  // The clone dialog is: the welcome offers it, and its command opens it.
  ASSERT_NE(app_->registry().dialog(kCloneDialog), nullptr);
  EXPECT_TRUE(drew("Open a folder"));
  EXPECT_TRUE(drew("Clone a repository"));
  EXPECT_FALSE(drew("Pull a git repository onto this machine"));
  app_->commands().push(cmd::OpenDialog{std::string(kCloneDialog)});
  frame();
  frame();
  EXPECT_TRUE(app_->feature<CloneFeature>().clone_dialog().is_open());
  EXPECT_TRUE(drew("Pull a git repository onto this machine and open it as your project."));
}

TEST_F(Registered, TheMemoryTidyIsAPaletteCommandThatStartsTheCleanUp) {
  start();
  const auto& commands = app_->registry().palette_commands();
  const auto tidy = std::find_if(commands.begin(), commands.end(),
                                 [](const PaletteCommand& c) { return c.id == "memory-tidy"; });
  ASSERT_NE(tidy, commands.end());
  EXPECT_EQ(tidy->title, "Clean up memory");
  ASSERT_TRUE(std::holds_alternative<cmd::StartMemoryTidy>(tidy->command));
  app_->commands().push(tidy->command);
  app_->run_commands();
  EXPECT_TRUE(app_->agent_side().panel().visible().run.memory_cleanup_run);
  ASSERT_TRUE(app_->agent_side().panel().visible().prompts.pending_kickoff);
  EXPECT_TRUE(app_->commands().empty());
}

// "Memory: Initialize Project" shows the Memory view and then queues the
// kickoff; with a run working the view still changes but no second kickoff
// is queued. Whether the side bar is shown is left as it was.
TEST_F(Registered, InitializeProjectShowsMemoryBeforeItsKickoff) {
  start();
  const auto& commands = app_->registry().palette_commands();
  const auto row = std::find_if(commands.begin(), commands.end(),
                                [](const PaletteCommand& c) { return c.id == "memory-initialize-project"; });
  ASSERT_NE(row, commands.end());
  EXPECT_EQ(row->title, "Memory: Initialize Project");
  ASSERT_TRUE(app_->registry().offers_side_bar_view(SidebarView::Memory));
  for (const bool running : {false, true}) {
    SCOPED_TRACE(running ? "while a run works" : "idle");
    app_->commands().push(cmd::ShowSideBarView{SidebarView::Files});
    app_->run_commands();
    auto& chat = app_->agent_side().panel().visible();
    chat.prompts.pending_kickoff.reset();
    chat.run.running = running;
    const bool side_bar_shown = !running;
    app_->shell().sidebar_visible = side_bar_shown;
    app_->commands().push(row->command);
    app_->run_commands();
    EXPECT_EQ(app_->shell().sidebar_view, SidebarView::Memory);
    EXPECT_EQ(app_->shell().sidebar_visible, side_bar_shown);
    EXPECT_TRUE(app_->commands().empty());
    if (running) {
      EXPECT_FALSE(chat.prompts.pending_kickoff);
    } else {
      // The folder test and the marker answer from the pool; the kickoff
      // follows their answer.
      ASSERT_TRUE(::vessarin::testing::wait_until([&] {
        (void)agent_panel::drain_project_starts(app_->agent_side().panel().services, app_->agent_side().panel().sessions);
        return chat.prompts.pending_kickoff.has_value();
      }));
      EXPECT_TRUE(app_->settings().agent_panel_visible);
    }
    chat.run.running = false;
  }
}

// The command palette is a feature: it reads its keys at the window's
// shortcut point and draws as an overlay, and its rows are pushed commands.
TEST_F(Registered, ThePaletteReadsItsKeysAtTheShortcutPointAndDrawsAsAnOverlay) {
  start();
  const auto& readers = app_->registry().shortcut_readers();
  const auto& overlays = app_->registry().top_overlays();
  EXPECT_TRUE(std::any_of(readers.begin(), readers.end(), [](const auto& r) { return r.id == "command-palette"; }));
  EXPECT_TRUE(std::any_of(overlays.begin(), overlays.end(), [](const auto& o) { return o.id == "command-palette"; }));
  ui_->key(ui::Key::P, ui::Mods::ctrl_shift());
  frame();
  frame();
  EXPECT_TRUE(drew("Type a command\u2026"));
}

TEST(Registry, RefusesEntriesWithoutTheirPartsAndIdsTwice) {
  const auto draw = [](ui::Context&, const ViewFrame&) {};
  const auto window_draw = [](ui::Context&) {};
  const auto dock_draw = [](ui::Context&, DockableState&, const DockFrame&, DockPhase) {};
  struct Case {
    const char* what;
    std::function<void(Registry&)> add;
  };
  const Case refused[] = {
      {"centre view without a draw", [](Registry& r) { r.add(CentreViewEntry{CentreView::Board, "Board", 0, {}, {}}); }},
      {"side-bar view without a draw",
       [](Registry& r) { r.add(SideBarViewEntry{SidebarView::Files, "Files", 0, {}, {}}); }},
      {"centre view twice", [&](Registry& r) { r.add(CentreViewEntry{CentreView::Projects, "Again", 0, draw, {}}); }},
      {"dialog without an open", [&](Registry& r) { r.add_dialog(WindowEntry{"backup", "Backup", {}, {}, window_draw}); }},
      {"dialog twice", [&](Registry& r) { r.add_dialog(WindowEntry{"clone", "Clone", [] {}, {}, window_draw}); }},
      {"dialog twice, placed before another",
       [&](Registry& r) { r.add_dialog_before("clone", WindowEntry{"clone", "Clone", [] {}, {}, window_draw}); }},
      {"detail window without an id", [&](Registry& r) { r.add_detail_window(WindowEntry{"", "Mission", {}, {}, window_draw}); }},
      {"status item without a draw", [](Registry& r) { r.add(StatusBarItem{"branch", {}, {}}); }},
      {"dockable twice", [&](Registry& r) { r.add(DockableEntry{DockSlot::Performance, "Again", 0, dock_draw}); }},
      {"dockable without a draw", [](Registry& r) { r.add(DockableEntry{DockSlot::Console, "Console", 0, {}}); }},
      {"extension dockables without their views",
       [](Registry& r) { r.set_extension_dockables(ExtensionDockables{{}, [](ui::Context&, const DockFrame&, DockPhase) {}}); }},
      {"palette command without a title", [](Registry& r) { r.add(PaletteCommand{"x", "", 0, cmd::PickWorkspace{}, {}}); }},
      {"frame start without a draw", [](Registry& r) { r.add_frame_start(FrameStepEntry{"shots", {}}); }},
      {"frame start twice", [&](Registry& r) { r.add_frame_start(FrameStepEntry{"capture", window_draw}); }},
      {"overlay without an id", [&](Registry& r) { r.add_overlay(FrameStepEntry{"", window_draw}); }},
      {"overlay twice", [&](Registry& r) { r.add_overlay(FrameStepEntry{"toasts", window_draw}); }},
      {"extension view choice without an object", [](Registry& r) { r.set_extension_view_choice(nullptr); }},
      {"top overlay without a draw", [](Registry& r) { r.add_top_overlay(FrameStepEntry{"palette", {}}); }},
      {"top overlay without an id", [&](Registry& r) { r.add_top_overlay(FrameStepEntry{"", window_draw}); }},
      {"shortcut reader without a read", [](Registry& r) { r.add_shortcut_reader(ShortcutReader{"palette", {}}); }},
      {"shortcut reader twice", [&](Registry& r) {
         r.add_shortcut_reader(ShortcutReader{"palette", window_draw});
         r.add_shortcut_reader(ShortcutReader{"palette", window_draw});
       }},
  };
  for (const Case& c : refused) {
    Registry r;
    r.add(CentreViewEntry{CentreView::Projects, "Projects", 0, draw, {}});
    r.add_dialog(WindowEntry{"clone", "Clone", [] {}, {}, window_draw});
    r.add(DockableEntry{DockSlot::Performance, "Performance", 0, dock_draw});
    r.add_frame_start(FrameStepEntry{"capture", window_draw});
    r.add_overlay(FrameStepEntry{"toasts", window_draw});
    EXPECT_THROW(c.add(r), std::invalid_argument) << c.what;
    // What was there stays, and nothing was added.
    EXPECT_EQ(r.centre_views().size(), 1u) << c.what;
    EXPECT_EQ(r.dialogs().size(), 1u) << c.what;
    EXPECT_EQ(r.dockables().size(), 1u) << c.what;
    EXPECT_TRUE(r.detail_windows().empty()) << c.what;
    EXPECT_TRUE(r.status_bar_items().empty()) << c.what;
    EXPECT_TRUE(r.palette_commands().empty()) << c.what;
    EXPECT_EQ(r.frame_starts().size(), 1u) << c.what;
    EXPECT_EQ(r.overlays().size(), 1u) << c.what;
    EXPECT_TRUE(r.top_overlays().empty()) << c.what;
    EXPECT_LE(r.shortcut_readers().size(), 1u) << c.what;
  }
  Registry r;
  r.add(CentreViewEntry{CentreView::Projects, "Projects", 0, draw, {}});
  EXPECT_NE(r.centre_view(CentreView::Projects), nullptr);
  EXPECT_EQ(r.centre_view(CentreView::Board), nullptr);
  EXPECT_EQ(r.side_bar_view(SidebarView::Files), nullptr);
  EXPECT_EQ(r.dialog("clone"), nullptr);
  EXPECT_TRUE(offered({}));
  EXPECT_FALSE(offered([] { return false; }));
}

TEST(Registry, ADialogPlacedBeforeAnotherIsDrawnUnderItOrElseLast) {
  const auto window_draw = [](ui::Context&) {};
  Registry r;
  r.add_dialog(WindowEntry{"a", "A", [] {}, {}, window_draw});
  r.add_dialog(WindowEntry{"b", "B", [] {}, {}, window_draw});
  r.add_dialog_before("b", WindowEntry{"c", "C", [] {}, {}, window_draw});
  r.add_dialog_before("not-there", WindowEntry{"d", "D", [] {}, {}, window_draw});
  r.add_dialog(WindowEntry{"e", "E", [] {}, {}, window_draw});
  std::vector<std::string> ids;
  for (const WindowEntry& dialog : r.dialogs()) ids.push_back(dialog.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "c", "b", "d", "e"}));
}

TEST(CommandList, KeepsThePushOrderAndEmptiesWhenTaken) {
  CommandList list;
  list.push(cmd::OpenWorkspace{"/a"});
  list.push(cmd::SubmitPrompt{"p", "P"});
  list.push(cmd::OpenWorkspace{"/b"});
  ASSERT_EQ(list.size(), 3u);
  ASSERT_NE(list.find<cmd::OpenWorkspace>(), nullptr);
  EXPECT_EQ(list.find<cmd::OpenWorkspace>()->folder, stdfs::path("/a"));
  EXPECT_EQ(list.find<cmd::RevealCall>(), nullptr);
  const std::vector<AppCommand> taken = list.take_all();
  EXPECT_TRUE(list.empty());
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(command_name(taken[0]), "open-workspace");
  EXPECT_EQ(command_name(taken[1]), "submit-prompt");
  EXPECT_EQ(taken[2], AppCommand(cmd::OpenWorkspace{"/b"}));
}

// A feature as a test tree would add one: a side-bar view and the handler
// of the command its button pushes, registered through the setup alone.
class MissionsProbeFeature final : public Feature {
 public:
  std::string_view name() const override { return "missions probe"; }
  void install(FeatureSetup& setup) override {
    setup.places.add(SideBarViewEntry{SidebarView::Missions, "Missions", 0, says("missions probe", draws), {}});
    setup.handlers.on<cmd::SelectBoardItem>([this](const cmd::SelectBoardItem& s) { selected.push_back(s.id); });
  }
  void logic(ui::Context&) override { ++steps; }
  int draws = 0;
  int steps = 0;
  std::vector<std::string> selected;
};

TEST(Features, AFeatureFillsItsPlacesAndHandlesItsCommandsThroughItsSetup) {
  Registry places;
  CommandHandlers handlers;
  CommandList list;
  list.check_with(&handlers);
  // Before the feature is there its command cannot be pushed.
  if (strict_commands()) {
    EXPECT_THROW(list.push(cmd::SelectBoardItem{"early"}), std::logic_error);
  } else {
    list.push(cmd::SelectBoardItem{"early"});
  }
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(places.offers_side_bar_view(SidebarView::Missions));

  MissionsProbeFeature feature;
  FeatureSetup setup{places, handlers};
  feature.install(setup);
  EXPECT_TRUE(places.offers_side_bar_view(SidebarView::Missions));
  list.push(cmd::SelectBoardItem{"q-1"});
  ASSERT_EQ(list.size(), 1u);
  for (const AppCommand& c : list.take_all()) EXPECT_TRUE(handlers.run(c));
  EXPECT_EQ(feature.selected, std::vector<std::string>{"q-1"});
  // Kinds nobody handles stay refused; a second handler or an empty one is
  // a programming error.
  EXPECT_FALSE(handlers.run(cmd::ShowCommitHistory{}));
  EXPECT_THROW(handlers.on<cmd::SelectBoardItem>([](const cmd::SelectBoardItem&) {}), std::invalid_argument);
  EXPECT_THROW(handlers.on<cmd::ShowCommitHistory>({}), std::invalid_argument);
  // A list without a handler table (a view's test) takes everything.
  CommandList recorder;
  recorder.push(cmd::ShowCommitHistory{});
  EXPECT_EQ(recorder.size(), 1u);
}

TEST_F(Registered, EveryCommandKindTheWindowKnowsHasAHandler) {
  start();
  // Each kind, default-made, is taken by the window's list.
  std::size_t taken = 0;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((app_->commands().push(AppCommand(std::in_place_index<I>)), taken += app_->commands().size(),
      (void)app_->commands().take_all()),
     ...);
  }(std::make_index_sequence<std::variant_size_v<AppCommand>>{});
  EXPECT_EQ(taken, std::variant_size_v<AppCommand>);
}

// A view's retained-state rows: a fixed row per source.
class FixedRetainedRows : public RetainedStateSource {
 public:
  FixedRetainedRows(RetainedRow row, std::string text) : row_(row), text_(std::move(text)) {}
  void retained_state_rows(RetainedStateRows& rows) const override { rows.set(row_, text_); }

 private:
  RetainedRow row_;
  std::string text_;
};

TEST(Registry, RetainedStateRowsComeInTheirFixedOrderWhoeverRegisteredFirst) {
  const FixedRetainedRows activity{RetainedRow::MemoryActivity, "memory activity"};
  const FixedRetainedRows turns{RetainedRow::AgentTurns, "agent turns"};
  const FixedRetainedRows graph{RetainedRow::MemoryGraph, "graph"};
  Registry r;
  EXPECT_TRUE(r.retained_state_rows().in_order().empty());  // nobody wrote a row: none drawn
  r.add_retained_state(&activity);
  r.add_retained_state(&turns);
  r.add_retained_state(&graph);
  const RetainedStateRows rows = r.retained_state_rows();
  EXPECT_EQ(rows.in_order(), (std::vector<std::string>{"agent turns", "graph", "memory activity"}));
  EXPECT_EQ(rows.row(RetainedRow::MemoryGraph), std::optional<std::string>("graph"));
  EXPECT_FALSE(rows.row(RetainedRow::Terminal).has_value());
  EXPECT_THROW(r.add_retained_state(&graph), std::invalid_argument);
  EXPECT_THROW(r.add_retained_state(nullptr), std::invalid_argument);
  EXPECT_EQ(r.retained_state_sources().size(), 3u);
}

TEST_F(Registered, TheWindowsOwnersWriteTheirRetainedRows) {
  start();
  const RetainedStateRows rows = app_->registry().retained_state_rows();
  const auto text = [&](RetainedRow row) { return rows.row(row).value_or("(not written)"); };
  // Each owner writes its row, looked up by its kind. The terminal has its
  // first tab, its shell not started while the Console is closed.
  EXPECT_EQ(text(RetainedRow::AgentTurns), "agent turns 0 fleet 1 parked 0/0 runs 0 queues 0/0/0");
  EXPECT_EQ(text(RetainedRow::FocusedRows), "focused turns/history/heights 0/0/0");
  EXPECT_EQ(text(RetainedRow::ScmStatus).rfind("SCM status rev ", 0), 0u) << text(RetainedRow::ScmStatus);
  EXPECT_EQ(text(RetainedRow::ScmReview), "SCM review findings/files/hunks 0/0/0");
  EXPECT_EQ(text(RetainedRow::EditorDocs), "editor docs 0 recent 0 mermaid 0 md blocks 0");
  EXPECT_EQ(text(RetainedRow::BoardCampaigns).rfind("board campaigns 0 quests 0/0 ", 0), 0u)
      << text(RetainedRow::BoardCampaigns);
  EXPECT_EQ(text(RetainedRow::FileTree).rfind("tree cache/open ", 0), 0u) << text(RetainedRow::FileTree);
  EXPECT_EQ(text(RetainedRow::MemoryRecords).rfind("memory records p/t/g 0/n/a/n/a rows 0/+0 ", 0), 0u)
      << text(RetainedRow::MemoryRecords);
  EXPECT_EQ(text(RetainedRow::MemoryGraph).rfind("graph nodes/edge-budget 0/0 ", 0), 0u)
      << text(RetainedRow::MemoryGraph);
  EXPECT_EQ(text(RetainedRow::MemoryActivity).rfind("memory activity live/drain 0/0 ", 0), 0u)
      << text(RetainedRow::MemoryActivity);
  EXPECT_EQ(text(RetainedRow::Terminal), "terminal slots/live 1/0 raw 0B jobs 0");
}

}  // namespace
}  // namespace vessarin::app
