// The docks pass without its drawings: attach requests (the Performance dock
// saving at once), one dockable open at a time, the write-back of places to
// settings.json and its second run finding nothing, the states taken from a
// settings file with damaged dock keys, and the settings tab's popper place.
#include "main/docks/dock_pass.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <sstream>

#include "dockable_overlay/dock_rules.hpp"
#include "support/temp_dir.hpp"
#include "util/fs.hpp"

namespace vessarin::app::docks {
namespace {

// A store that puts each changed section into `s` at once, writing nothing
// to disk.
SettingsStore stored_into(settings::Settings& s) {
  return [&s](settings::SectionValue section) { settings::store_section(s, section); };
}

nlohmann::json read_json(const stdfs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str(), nullptr, false);
}

class DockPassTest : public ::testing::Test {
 protected:
  // A changed section lands in the settings at once and asks the file for a
  // save, as the window's SetSettings does.
  DockPass pass() {
    return DockPass{registry_, states_, tab_, debug_, false, settings_,
                    [this](settings::SectionValue section) {
                      settings::store_section(settings_, section);
                      file_.request_save();
                    },
                    0};
  }
  stdfs::path settings_path() const { return *file_.path(); }

  vessarin::testing::TempDir dir_{"dock-pass"};
  settings::SettingsFile file_{dir_.path(), nullptr};
  settings::Settings settings_ = settings::Settings::defaults();
  Registry registry_;
  DockStates states_;
  DockablesSettingsTab tab_;
  DebugDock debug_;
  ui::Context ctx_;
};

TEST_F(DockPassTest, ARequestEqualToThePlaceChangesAndSavesNothing) {
  states_.of(DockSlot::Performance).request = DockRequest::Attach;
  states_.of(DockSlot::Debug).request = DockRequest::Attach;
  DockPass p = pass();
  draw_docks(ctx_, p, DockFrame{}, {});
  EXPECT_EQ(p.saves, 0);
  EXPECT_FALSE(stdfs::exists(settings_path()));
  EXPECT_FALSE(ctx_.repaint_requested());
  EXPECT_FALSE(states_.of(DockSlot::Performance).open);
}

TEST_F(DockPassTest, ThePerformanceDockSavesItsPlaceAtOnceTheOthersAtTheFlush) {
  DockableState& perf = states_.of(DockSlot::Performance);
  perf.request = DockRequest::Float;
  perf.fab = DockPoint{40, 60};
  perf.anchor_ratio = 0.3f;
  states_.of(DockSlot::Learning).request = DockRequest::Float;  // no FAB: no position written
  DockPass p = pass();
  draw_docks(ctx_, p, DockFrame{}, {});
  EXPECT_TRUE(ctx_.repaint_requested());
  EXPECT_TRUE(perf.open);
  EXPECT_FALSE(perf.pending_save);
  file_.save_if_pending(settings_);  // the window's save point, the next logic pass
  const nlohmann::json j = read_json(settings_path());
  EXPECT_EQ(j["performance_attached"], false);
  EXPECT_FLOAT_EQ(j["performance_dock_anchor_y"].get<float>(), 0.3f);
  EXPECT_EQ(j["performance_fab_pos"], nlohmann::json::array({40.0, 60.0}));
  EXPECT_EQ(j["learning_attached"], false);
  EXPECT_TRUE(j["learning_fab_pos"].is_null());
  // The Performance save and the Learning place. Both were opened by their
  // requests before the pass took its snapshot: neither closes the other.
  EXPECT_EQ(p.saves, 2);
  EXPECT_TRUE(states_.of(DockSlot::Learning).open);
  EXPECT_TRUE(perf.open);
}

TEST_F(DockPassTest, TheFlushWritesEachPendingPlaceOnceAndASecondRunFindsNothing) {
  DockableState& console = states_.of(DockSlot::Console);
  console.anchor_ratio = 0.6f;
  dockable_overlay::request_console_geometry_save(console, 1e6f, -5);
  console.pending_fab_save = DockPoint{10, 20};
  DockableState& debug = states_.of(DockSlot::Debug);
  debug.pending_save = PendingDockSave{false, NAN};
  debug.pending_fab_save = DockPoint{NAN, 3};  // not a number: never written
  debug_.pending_pause = true;
  DockPass p = pass();
  flush_dock_settings(ctx_, p);
  EXPECT_EQ(p.saves, 3);
  EXPECT_TRUE(debug_.paused);
  file_.save_if_pending(settings_);  // the window's save point, the next logic pass
  const nlohmann::json j = read_json(settings_path());
  EXPECT_EQ(j["terminal_attached"], true);
  EXPECT_FLOAT_EQ(j["terminal_dock_width"].get<float>(), 900);
  EXPECT_FLOAT_EQ(j["terminal_dock_height"].get<float>(), 0);  // -5: automatic
  EXPECT_FLOAT_EQ(j["terminal_dock_anchor_y"].get<float>(), 0.6f);
  EXPECT_EQ(j["terminal_fab_pos"], nlohmann::json::array({10.0, 20.0}));
  EXPECT_EQ(j["debug_attached"], false);
  EXPECT_FLOAT_EQ(j["debug_dock_anchor_y"].get<float>(), 0.55f);
  EXPECT_TRUE(j["debug_fab_pos"].is_null());
  const auto written = stdfs::last_write_time(settings_path());
  flush_dock_settings(ctx_, p);
  EXPECT_EQ(p.saves, 3);
  EXPECT_EQ(stdfs::last_write_time(settings_path()), written);
}

TEST_F(DockPassTest, AnAnchorMovedByAThousandthSavesNothing) {
  DockableState& console = states_.of(DockSlot::Console);
  console.anchor_ratio = 0.5f;
  EXPECT_FALSE(dockable_overlay::set_console_anchor_from_y(console, 0, 1000, 501, 420, 0));
  DockPass p = pass();
  flush_dock_settings(ctx_, p);
  EXPECT_EQ(p.saves, 0);
}

TEST_F(DockPassTest, SwitchingTheConsoleOffClosesIt) {
  states_.of(DockSlot::Console).open = true;
  settings_.console_dockable_enabled = false;
  DockPass p = pass();
  draw_docks(ctx_, p, DockFrame{}, {});
  EXPECT_FALSE(states_.of(DockSlot::Console).open);
}

struct Opening {
  const char* what;
  std::array<bool, kDockSlotCount> open_before;
  std::array<bool, kDockSlotCount> locked;
  std::array<bool, kDockSlotCount> open_now;
  bool extension_open_before, extension_locked, extension_open_now;
  std::array<bool, kDockSlotCount> open_after;
  bool extension_open_after;
};

TEST(OneOpenAtATime, TheOpenerClosesWhatIsNotLocked) {
  // Slots: Learning, Debug, Performance, Console.
  const Opening cases[] = {
      {"the Console opens over an unlocked Performance dock", {0, 0, 1, 0}, {0, 0, 0, 0}, {0, 0, 1, 1}, 0, 0, 0,
       {0, 0, 0, 1}, 0},
      {"two locked stay when a third opens", {1, 1, 0, 0}, {1, 1, 0, 0}, {1, 1, 1, 0}, 0, 0, 0, {1, 1, 1, 0}, 0},
      {"the last opener in the order wins", {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 1, 0}, 0, 0, 0, {0, 0, 1, 0}, 0},
      {"a built-in opener closes an unlocked extension", {0, 0, 0, 0}, {0, 0, 0, 0}, {1, 0, 0, 0}, 1, 0, 1,
       {1, 0, 0, 0}, 0},
      {"an extension opener closes the unlocked Console", {0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 1}, 0, 0, 1,
       {0, 0, 0, 0}, 1},
      {"an extension opener leaves a locked Console open", {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, 0, 0, 1,
       {0, 0, 0, 1}, 1},
      {"an extension opener closes every unlocked built-in", {1, 1, 1, 0}, {0, 1, 0, 0}, {1, 1, 1, 0}, 0, 0, 1,
       {0, 1, 0, 0}, 1},
      {"nothing opened: nothing closes", {1, 0, 1, 0}, {0, 0, 0, 0}, {1, 0, 1, 0}, 1, 0, 1, {1, 0, 1, 0}, 1},
  };
  for (const Opening& c : cases) {
    DockStates states;
    DockableState ext;
    std::vector<ExtensionDockView> views{{extension_dock_key("acme", "board"), &ext}};
    for (std::size_t i = 0; i < kDockSlotCount; ++i) states.slots[i].open = c.open_before[i];
    ext.open = c.extension_open_before;
    const OpenSnapshot before = take_open_snapshot(states, views);
    for (std::size_t i = 0; i < kDockSlotCount; ++i) {
      states.slots[i].open = c.open_now[i];
      states.slots[i].locked = c.locked[i];
    }
    ext.open = c.extension_open_now;
    ext.locked = c.extension_locked;
    keep_one_open(before, states, views);
    for (std::size_t i = 0; i < kDockSlotCount; ++i) EXPECT_EQ(states.slots[i].open, c.open_after[i]) << c.what << " " << i;
    EXPECT_EQ(ext.open, c.extension_open_after) << c.what;
  }
}

TEST(ExtensionKey, JoinsTheIdsWithAZeroCharacter) {
  EXPECT_EQ(extension_dock_key("acme", "board"), std::string("acme\0board", 10));
}

TEST(DockStatesFrom, OverflowingAndOutOfRangeDockKeysTakeTheirDefaultsAndAreWrittenBack) {
  vessarin::testing::TempDir dir("dock-keys");
  const nlohmann::json damaged = {
      {"terminal_dock_anchor_y", 1e39},     {"performance_dock_anchor_y", -1e39}, {"debug_dock_anchor_y", 1e39},
      {"learning_dock_anchor_y", 1e39},     {"terminal_dock_width", 1e39},        {"terminal_dock_height", -5},
      {"terminal_fab_pos", {1e39, 4}},      {"debug_fab_pos", {1, -1e39}},        {"learning_fab_pos", {1e39, 1}},
      {"performance_fab_pos", {5, 6}},      {"terminal_font_size", 1e39},
  };
  ASSERT_TRUE(fs::write_file_atomic(dir.path() / "settings.json", damaged.dump()).ok());
  settings::SettingsFile file(dir.path(), nullptr);
  settings::Settings s = settings::Settings::load(file).settings;
  const DockStates states = dock_states_from(dock_state_from(s));
  EXPECT_FLOAT_EQ(states.of(DockSlot::Console).anchor_ratio, 0.9f);
  EXPECT_FLOAT_EQ(states.of(DockSlot::Performance).anchor_ratio, 0.72f);
  EXPECT_FLOAT_EQ(states.of(DockSlot::Debug).anchor_ratio, 0.55f);
  EXPECT_FLOAT_EQ(states.of(DockSlot::Learning).anchor_ratio, 0.4f);
  EXPECT_FALSE(states.of(DockSlot::Console).fab);
  EXPECT_FALSE(states.of(DockSlot::Debug).fab);
  EXPECT_FALSE(states.of(DockSlot::Learning).fab);
  EXPECT_EQ(states.of(DockSlot::Performance).fab, (DockPoint{5, 6}));
  // The first save writes the defaults back.
  ASSERT_TRUE(s.save(file).ok());
  const nlohmann::json j = read_json(dir.path() / "settings.json");
  EXPECT_FLOAT_EQ(j["terminal_dock_anchor_y"].get<float>(), 0.9f);
  EXPECT_FLOAT_EQ(j["learning_dock_anchor_y"].get<float>(), 0.4f);
  EXPECT_FLOAT_EQ(j["terminal_dock_width"].get<float>(), 420);
  EXPECT_FLOAT_EQ(j["terminal_dock_height"].get<float>(), 0);
  EXPECT_TRUE(j["terminal_fab_pos"].is_null());
  EXPECT_TRUE(j["learning_fab_pos"].is_null());
}

TEST(SettingsPopper, SitsLeftOfItsTabWithinTheScreen) {
  const ui::Rect screen{0, 0, 1000, 700};
  // The seam's left at x = 150: the popper is 200 wide (134 is raised) at x = 8.
  const ui::Rect seam{150, 40, 1000, 670};
  const ui::Rect handle = settings_handle_rect(seam, 28);
  EXPECT_EQ(handle, (ui::Rect{123, 620, 151, 660}));
  ui::Rect popper = settings_popper_rect(seam, handle, screen, 214);
  EXPECT_FLOAT_EQ(popper.width(), 200);
  EXPECT_FLOAT_EQ(popper.x0, 8);
  EXPECT_FLOAT_EQ(popper.y0, 500);  // 640 - 138.24, held 200 above the bottom
  // A wide room: 260 wide, 10 points left of the tab.
  const ui::Rect wide{700, 40, 1000, 670};
  const ui::Rect wide_handle = settings_handle_rect(wide, 28);
  popper = settings_popper_rect(wide, wide_handle, screen, 214);
  EXPECT_FLOAT_EQ(popper.width(), 260);
  EXPECT_FLOAT_EQ(popper.x1, wide_handle.x0 - 10);
  // A window shorter than 208 points: the top at 8; a seam shorter than 28:
  // the tab's anchor takes its lower bound.
  const ui::Rect low_screen{0, 0, 1000, 150};
  const ui::Rect short_seam{700, 30, 1000, 50};
  const ui::Rect short_handle = settings_handle_rect(short_seam, 28);
  EXPECT_FLOAT_EQ(short_handle.y0, 34);
  popper = settings_popper_rect(short_seam, short_handle, low_screen, 214);
  EXPECT_FLOAT_EQ(popper.y0, 8);
}

}  // namespace
}  // namespace vessarin::app::docks

namespace vessarin::app::docks {
namespace {

TEST(FloatingTools, WhatOpensThereClosesTheOthersToo) {
  Registry registry;
  // A floating Learning dock opened by its FAB while the Console is open.
  registry.add(DockableEntry{DockSlot::Learning, "Learning", 0,
                             [](ui::Context&, DockableState& s, const DockFrame&, DockPhase phase) {
                               if (phase == DockPhase::Floating) s.open = true;
                             }});
  DockStates states;
  states.of(DockSlot::Learning).attached = false;
  states.of(DockSlot::Console).open = true;
  DockablesSettingsTab tab;
  DebugDock debug;
  settings::Settings s = settings::Settings::defaults();
  s.learning_dockable_enabled = true;
  DockPass pass{registry, states, tab, debug, false, s, stored_into(s), 0};
  ui::Context ctx;
  draw_floating_tools(ctx, pass, DockFrame{});
  EXPECT_TRUE(states.of(DockSlot::Learning).open);
  EXPECT_FALSE(states.of(DockSlot::Console).open);
  // Switched off, it is not drawn at all.
  states.of(DockSlot::Learning).open = false;
  s.learning_dockable_enabled = false;
  draw_floating_tools(ctx, pass, DockFrame{});
  EXPECT_FALSE(states.of(DockSlot::Learning).open);
}

// The Console in either form is the docks pass's: its panel or popper, then
// its tab or floating button, before the dockables settings tab, which so
// lies above a floating Console; the floating tools do not draw it again.
TEST(FloatingTools, TheFloatingConsoleIsDrawnInTheDocksPassNotWithThem) {
  for (bool attached : {true, false}) {
    SCOPED_TRACE(attached ? "attached" : "floating");
    std::vector<DockPhase> drawn;
    Registry registry;
    registry.add(DockableEntry{DockSlot::Console, "Console", 0,
                               [&](ui::Context&, DockableState&, const DockFrame&, DockPhase phase) {
                                 drawn.push_back(phase);
                               }});
    DockStates states;
    states.of(DockSlot::Console).attached = attached;
    DockablesSettingsTab tab;
    DebugDock debug;
    settings::Settings s = settings::Settings::defaults();
    DockPass pass{registry, states, tab, debug, false, s, stored_into(s), 0};
    ui::Context ctx;
    draw_docks(ctx, pass, DockFrame{}, {});
    EXPECT_EQ(drawn, (std::vector<DockPhase>{DockPhase::Panel, DockPhase::Handle}));
    drawn.clear();
    draw_floating_tools(ctx, pass, DockFrame{});
    EXPECT_TRUE(drawn.empty());
    // Switched off, neither form is drawn.
    s.console_dockable_enabled = false;
    draw_docks(ctx, pass, DockFrame{}, {});
    EXPECT_TRUE(drawn.empty());
  }
}

TEST(DebugDockLog, ListsTheLastFramesCausesNewestFirst) {
  RepaintLog log;
  note_repaint_causes(log, 7, {}, 0);  // a frame without causes is not kept
  EXPECT_TRUE(repaint_cause_texts(log).empty());
  note_repaint_causes(log, 8, {ui::RepaintCause{"/src/app/ui/context.cpp", 12, "scroll"}}, 0);
  note_repaint_causes(log, 9, {ui::RepaintCause{"a.cpp", 1, ""}, ui::RepaintCause{"b.cpp", 2, "x"}}, 3);
  const auto lines = repaint_cause_texts(log);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("#9  ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("(+3 more)"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[1].rfind("#8  context.cpp:12", 0), 0u) << lines[1];
  for (std::uint64_t n = 10; n < 100; ++n) note_repaint_causes(log, n, {ui::RepaintCause{"c.cpp", 3, ""}}, 0);
  EXPECT_EQ(repaint_cause_texts(log).size(), RepaintLog::kFramesKept);
  EXPECT_EQ(repaint_cause_texts(log).front().rfind("#99", 0), 0u);
  // Paused, the list holds still.
  DebugDock dock;
  dock.pending_pause = true;
  EXPECT_TRUE(apply_debug_choice(dock));
  EXPECT_TRUE(dock.paused);
  EXPECT_FALSE(apply_debug_choice(dock));
}

}  // namespace
}  // namespace vessarin::app::docks
