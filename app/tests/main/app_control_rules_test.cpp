// The rules the window reads agents' app-control requests by: permission-mode
// words, on/off words, every setting key an agent may change, the panel
// names, and the request/action forms of one request.
#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "main/agent_side/app_control_rules.hpp"

namespace vessarin::app {
namespace {

using settings::PermissionMode;

// The rows hold the reading rules together: case and outer spaces do not matter, and the two parts
// of a name may be joined by one space, a hyphen or nothing. Inner spaces are not collapsed, so
// "accept edits" written with two spaces is no mode. An unknown word gives nullopt rather than
// some default mode, which lets the caller leave the current mode alone.
TEST(AppControlRules, PermissionModeWords) {
  const struct {
    const char* value;
    std::optional<PermissionMode> mode;
  } cases[] = {
      {"plan", PermissionMode::Plan},
      {"  PLAN ", PermissionMode::Plan},
      {"Accept Edits", PermissionMode::AcceptEdits},
      {"accept-edits", PermissionMode::AcceptEdits},
      {"acceptedits", PermissionMode::AcceptEdits},
      {"auto", PermissionMode::AcceptEdits},
      {"yolo", PermissionMode::Bypass},
      {"FULL-ACCESS", PermissionMode::Bypass},
      {"full access", PermissionMode::Bypass},
      {"fullaccess", PermissionMode::Bypass},
      {"bypass", PermissionMode::Bypass},
      {"Bypass Permissions", PermissionMode::Bypass},
      {"x", std::nullopt},
      {"", std::nullopt},
      {"accept  edits", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_permission_mode(c.value), c.mode) << c.value;
}

// The result is a plain bool, so there is no answer for a word that is not recognised: it counts
// as off. "enabled" is an on word while "enable" is not, and "nope" reads the same as "no".
TEST(AppControlRules, OnAndOffWords) {
  const struct {
    const char* value;
    bool on;
  } cases[] = {{"1", true},       {"on", true},   {" Enabled ", true}, {"TRUE", true}, {"yes", true},
               {"nope", false},   {"0", false},   {"no", false},       {"", false},    {"enable", false},
               {"disabled", false}};
  for (const auto& c : cases) EXPECT_EQ(setting_word_on(c.value), c.on) << c.value;
}

// A request applied as the window applies it: its section stored.
SettingChange apply_setting(settings::Settings& s, std::string_view key, std::string_view value) {
  SettingRequest read = setting_request(s, key, value);
  // A section comes back exactly when the change is Saved. Theme and Ignored carry none, so the
  // store below is skipped for them and the settings stay as they were.
  EXPECT_EQ(read.section.has_value(), read.change == SettingChange::Saved) << key << "=" << value;
  if (read.section) settings::store_section(s, *read.section);
  return read.change;
}

// Keys are matched exactly, unlike their values: "Reduced_Effects" is ignored while " OS " is
// still read as Os. A switch saves whatever word it is given, so "nope" turns
// mission_auto_continue off, but a mode key ignores a word it does not know. The keys
// agent_handles_memory and agent_publishes_team_memory both write the one field
// agent_publishes_team_memory.
TEST(AppControlRules, EveryKeyAnAgentMayChange) {
  using S = settings::Settings;
  const struct {
    const char* key;
    const char* value;
    SettingChange change;
    // Looks at the settings after the request. Rows that must change nothing compare either the
    // whole settings or the one field with its default, such as Advisory for the refused sandbox
    // mode "strict".
    std::function<bool(const S&)> check;
  } cases[] = {
      {"reduced_effects", "Enabled", SettingChange::Saved, [](const S& s) { return s.reduced_effects; }},
      {"show_commit_avatars", "1", SettingChange::Saved, [](const S& s) { return s.show_commit_avatars; }},
      {"permission_mode", "plan", SettingChange::Saved,
       [](const S& s) { return s.permission_mode == PermissionMode::Plan; }},
      {"permission_mode", "x", SettingChange::Ignored,
       [](const S& s) { return s.permission_mode == PermissionMode::AcceptEdits; }},
      {"sandbox_mode", " OS ", SettingChange::Saved,
       [](const S& s) { return s.sandbox_mode == settings::SandboxMode::Os; }},
      {"sandbox_mode", "off", SettingChange::Saved,
       [](const S& s) { return s.sandbox_mode == settings::SandboxMode::Off; }},
      {"sandbox_mode", "strict", SettingChange::Ignored,
       [](const S& s) { return s.sandbox_mode == settings::SandboxMode::Advisory; }},
      {"mission_auto_continue", "nope", SettingChange::Saved, [](const S& s) { return !s.mission_auto_continue; }},
      {"worktree_isolation", "yes", SettingChange::Saved, [](const S& s) { return s.worktree_isolation; }},
      {"agent_handles_campaigns", "no", SettingChange::Saved, [](const S& s) { return !s.agent_handles_campaigns; }},
      {"agent_publishes_team_memory", "off", SettingChange::Saved,
       [](const S& s) { return !s.agent_publishes_team_memory; }},
      {"agent_handles_memory", "false", SettingChange::Saved,
       [](const S& s) { return !s.agent_publishes_team_memory; }},
      {"theme", "midnight", SettingChange::Theme, [](const S& s) { return s == S::defaults(); }},
      {"unknown_key", "1", SettingChange::Ignored, [](const S& s) { return s == S::defaults(); }},
      {"Reduced_Effects", "1", SettingChange::Ignored, [](const S& s) { return s == S::defaults(); }},
  };
  for (const auto& c : cases) {
    // Each row starts from new defaults. With shared settings the "strict" row would find Off,
    // left by the row before it, instead of Advisory.
    S s = S::defaults();
    EXPECT_EQ(apply_setting(s, c.key, c.value), c.change) << c.key << "=" << c.value;
    EXPECT_TRUE(c.check(s)) << c.key << "=" << c.value;
  }
}

// Length has no rule of its own: 10240 letters are simply an unknown word. The mode key therefore
// ignores the value, while the switch reads it as off and saves that.
TEST(AppControlRules, AHugeValueIsReadLikeAnyOther) {
  settings::Settings s = settings::Settings::defaults();
  const std::string huge(10 * 1024, 'y');
  EXPECT_EQ(apply_setting(s, "permission_mode", huge), SettingChange::Ignored);
  EXPECT_EQ(apply_setting(s, "reduced_effects", huge), SettingChange::Saved);
  EXPECT_FALSE(s.reduced_effects);
  // Checked after both requests, so it also shows that storing the switch left the permission mode
  // at its default.
  EXPECT_EQ(s.permission_mode, PermissionMode::AcceptEdits);
}

// The sidebar tab and the centre view are chosen separately, and nullopt means the name asks for
// no change there: "files" moves only the sidebar, "editor" only the centre, "missions" both.
// Names are taken exactly, so "Files" and " files" have no effect, just like an unknown name.
TEST(AppControlRules, PanelNames) {
  const struct {
    const char* name;
    std::optional<SidebarView> tab;
    std::optional<CentreView> centre;
  } cases[] = {
      {"files", SidebarView::Files, std::nullopt},
      {"search", SidebarView::Search, std::nullopt},
      {"source-control", SidebarView::SourceControl, CentreView::Editor},
      {"memory", SidebarView::Memory, std::nullopt},
      {"skills", SidebarView::Skills, std::nullopt},
      {"agents", SidebarView::Agents, CentreView::Agents},
      {"missions", SidebarView::Missions, CentreView::Board},
      {"editor", std::nullopt, CentreView::Editor},
      {"projects", std::nullopt, CentreView::Projects},
      {"Files", std::nullopt, std::nullopt},
      {" files", std::nullopt, std::nullopt},
      {"nowhere", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const PanelEffect e = panel_effect(c.name);
    EXPECT_EQ(e.tab, c.tab) << c.name;
    EXPECT_EQ(e.centre, c.centre) << c.name;
    EXPECT_FALSE(e.settings_window || e.account_manager || e.learning_center) << c.name;
  }
  EXPECT_TRUE(panel_effect("settings").settings_window);
  EXPECT_TRUE(panel_effect("account-manager").account_manager);
  EXPECT_TRUE(panel_effect("learning-center").learning_center);
  // The table loop does not look at this flag. The name "source-control" sets it on top of
  // choosing a tab and a centre view.
  EXPECT_TRUE(panel_effect("source-control").invalidate_source_control);
}

TEST(AppControlRules, APostedRequestAndItsActionAreOneRequest) {
  // Optional fields are filled in some requests and empty in others, so both forms make the trip.
  // The project request has to stay second, because the origin checks below pick it by its index.
  const std::vector<app_control::AppRequest> requests = {
      app_control::OpenPanelRequest{"memory"},
      app_control::OpenProjectRequest{"/p", std::string("go"), std::string("Ada"), false},
      app_control::SetSettingRequest{"theme", "x"},
      app_control::ShowCoachMarkRequest{{"t", "b", std::string("files"), std::nullopt, std::nullopt}},
      app_control::StartGuideRequest{"g", {{"a", "b", std::nullopt, std::string("next"), std::string("memory")}}},
      app_control::StartTourRequest{"find-your-way"},
      app_control::DismissGuideRequest{},
      app_control::QuitForRestartRequest{},
  };
  for (const auto& r : requests) {
    // The whole request is compared after going to an action and back, so a field dropped or
    // changed in either direction fails here.
    EXPECT_EQ(app_request_from_action(app_action_from_request(r)), r) << app_control::app_request_kind(r);
  }
  // Without a posting session there is no origin, even though the request itself names a project.
  EXPECT_FALSE(origin_of_posted({}, requests[1]));
  const auto origin = origin_of_posted({"ses-1-2", "/from"}, requests[1]);
  ASSERT_TRUE(origin);
  EXPECT_EQ(origin->origin_session_key, "ses-1-2");
  EXPECT_EQ(origin->origin_folder, std::filesystem::path("/from"));
  // The target comes from the request's own path "/p", while the session key and the origin folder
  // come from the poster.
  EXPECT_EQ(origin->target_project, std::filesystem::path("/p"));
}

}  // namespace
}  // namespace vessarin::app
