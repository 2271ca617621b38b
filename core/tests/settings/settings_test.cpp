// settings.json: the fresh install's bytes, the lenient reader with its folds,
// repairs and limits, the writer's exact form, and what happens to files that
// cannot be used (moved aside, reported, never overwritten unseen).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <functional>

#include "credentials/codex_session.hpp"
#include "credentials/oauth.hpp"
#include "settings/settings.hpp"
#include "support/files.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "support/unprivileged_user.hpp"
#include "util/json.hpp"
#include "util/time.hpp"

namespace vessarin::settings {
namespace {

using vessarin::testing::read_text;
using vessarin::testing::TempDir;
using vessarin::testing::write_text;

// The golden files are compared byte for byte. They end in "\n}" with no newline after it, and the
// insertions at size() - 2 further down depend on that: they land after the last value and before
// the closing lines. Reading them needs access to the source tree.
std::string golden(const std::string& name) {
  return read_text(vessarin::testing::source_dir() / "core/tests/settings/golden" / name);
}

// A fixed time makes the name of a file that is moved aside predictable:
// settings.json.corrupt-1700000000123. Sleeping returns at once, so no test waits.
class FixedClock final : public Clock {
 public:
  std::int64_t now_ms() const override { return 1700000000123; }
  std::int64_t monotonic_ms() const override { return 0; }
  void sleep_ms(std::int64_t) const override {}
};

// Each SettingsFile made here gets the address of the clock member, so the fixture has to outlive
// it. No secret store is passed, which means a relay key read in these tests stays in memory.
struct Fixture {
  TempDir dir{"settings"};
  FixedClock clock;
  stdfs::path config() const { return dir.path() / "config"; }
  stdfs::path file() const { return config() / "settings.json"; }
  SettingsFile settings_file() { return SettingsFile(config(), nullptr, &clock); }
  // The SettingsFile used for the load ends with this call. A test that saves afterwards makes a
  // new one, so such a save cannot depend on state left over from the load.
  SettingsLoad load_text(std::string_view text) {
    write_text(file(), text);
    SettingsFile f = settings_file();
    return Settings::load(f);
  }
};

TEST(SettingsFile, FreshInstallIsWrittenByteForByte) {
  Fixture fx;
  SettingsFile f = fx.settings_file();
  SettingsLoad loaded = Settings::load(f);
  EXPECT_EQ(loaded.settings, Settings::defaults());
  EXPECT_TRUE(loaded.warning.empty());
  EXPECT_FALSE(stdfs::exists(fx.file())) << "a missing file is not written at load";
  ASSERT_TRUE(loaded.settings.save(f));
  EXPECT_EQ(read_text(fx.file()), golden("fresh-install.json"));
  // The text function and the save must give the same bytes; other tests compare
  // settings_json_text() directly and rely on this.
  EXPECT_EQ(settings_json_text(Settings::defaults()), golden("fresh-install.json"));
}

TEST(SettingsFile, EmptyObjectRunsBothRepairsAndIsRewrittenWithEveryKey) {
  Fixture fx;
  // A file that exists but lacks keys is not treated like a missing one. The load sets
  // onboarding_done and both migration flags, and it writes the file again before load_text()
  // returns; no save is called here.
  SettingsLoad loaded = fx.load_text("{}");
  EXPECT_TRUE(loaded.warning.empty());
  EXPECT_TRUE(loaded.settings.onboarding_done);
  EXPECT_TRUE(loaded.settings.dockable_tabs_extended_default_migrated);
  EXPECT_TRUE(loaded.settings.dockable_console_only_default_migrated);
  EXPECT_EQ(read_text(fx.file()), golden("empty-object-rewritten.json"));
}

TEST(SettingsFile, ANewFileIsNotRewrittenAtLoad) {
  Fixture fx;
  // The extra newline works as a detector: the writer puts none at the end, so a rewrite during
  // the load would remove it.
  write_text(fx.file(), golden("fresh-install.json") + "\n");
  SettingsFile f = fx.settings_file();
  SettingsLoad loaded = Settings::load(f);
  EXPECT_EQ(loaded.settings, Settings::defaults());
  EXPECT_EQ(read_text(fx.file()), golden("fresh-install.json") + "\n");
}

// A file written by the previous release, with every key holding a value
// other than a fresh install's, loads without a repair or a warning and saves
// back byte for byte. The same file with keys this release does not know (at
// the top and inside "editor") loads to the same value, and its next save is
// the file without them.
TEST(SettingsFile, PreviousReleaseFileLoadsAndSavesBackByteForByte) {
  const std::string previous = golden("previous-release.json");
  {
    // Every key of a fresh install is set, and set to something else; only the
    // two migration flags are true in both.
    auto fresh = json::parse(golden("fresh-install.json"));
    auto old = json::parse(previous);
    ASSERT_TRUE(fresh && old);
    for (const auto& [key, value] : fresh->items()) {
      ASSERT_TRUE(old->contains(key)) << key;
      // These two flags are true in both files, so asking for a difference would fail on them.
      if (key == "dockable_tabs_extended_default_migrated" || key == "dockable_console_only_default_migrated") continue;
      // The editor object is compared key by key. Comparing it whole would pass as soon as one
      // inner value differed and would hide keys still at their defaults. The lsp object inside it
      // is opened up for the same reason.
      if (key == "editor") {
        for (const auto& [inner, inner_value] : value.items()) {
          if (inner == "lsp") {
            for (const auto& [server, on] : inner_value.items()) EXPECT_NE((*old)["editor"]["lsp"][server], on) << server;
          } else {
            EXPECT_NE((*old)["editor"][inner], inner_value) << "editor." << inner;
          }
        }
        continue;
      }
      EXPECT_NE((*old)[key], value) << key;
    }
  }

  Fixture fx;
  SettingsLoad loaded = fx.load_text(previous);
  EXPECT_TRUE(loaded.warning.empty()) << loaded.warning;
  EXPECT_EQ(read_text(fx.file()), previous) << "no repair rewrote the file at load";
  EXPECT_EQ(loaded.settings.theme, "amber");
  EXPECT_EQ(loaded.settings.editor.indent_width, 2);
  EXPECT_EQ(loaded.settings.learning_fab_pos, Position(std::make_pair(44.0f, 55.5f)));
  EXPECT_EQ(loaded.settings.kept_sign_in_settings.size(), 5u);
  // The text is made from the loaded value before any save, so a difference here lies in reading
  // or formatting and not in writing the file.
  EXPECT_EQ(settings_json_text(loaded.settings), previous);
  SettingsFile f = fx.settings_file();
  ASSERT_TRUE(loaded.settings.save(f));
  EXPECT_EQ(read_text(fx.file()), previous);

  std::string with_unknown = previous;
  // Each of the first two insertions goes in front of the indentation of an existing key, so the
  // new entry gets a line of its own and the rest of the text stays as it was.
  with_unknown.insert(with_unknown.find("  \"theme\""), "  \"future_option\": {\"a\": [1, 2]},\n");
  with_unknown.insert(with_unknown.find("    \"auto_pairs\""), "    \"minimap_scale\": 3,\n");
  // size() - 2 is the place before the final "\n}". The text then ends in ,\n  "zz_last": null\n}
  // and is still valid JSON, with the unknown key in last place.
  with_unknown.insert(with_unknown.size() - 2, ",\n  \"zz_last\": null");
  Fixture fx2;
  SettingsLoad unknown = fx2.load_text(with_unknown);
  EXPECT_TRUE(unknown.warning.empty()) << unknown.warning;
  // Equal values show that the unknown keys leave no trace in the loaded settings. The text of the
  // file still has them at this point, and only the save below drops them.
  EXPECT_EQ(unknown.settings, loaded.settings);
  EXPECT_EQ(read_text(fx2.file()), with_unknown) << "a load alone never rewrites the file";
  SettingsFile f2 = fx2.settings_file();
  ASSERT_TRUE(unknown.settings.save(f2));
  EXPECT_EQ(read_text(fx2.file()), previous);
}

// Each section read on its own from the previous release's file is the
// section the whole load made; a fresh file gives each section its defaults.
TEST(SettingsSections, EachSectionReadsItsOwnKeysOfTheFile) {
  const std::string previous = golden("previous-release.json");
  auto whole = parse_settings_text(previous);
  ASSERT_TRUE(whole);
  // The default SettingsSections only supplies the types. std::apply unpacks it, and the fold over
  // the comma operator calls the inner lambda once for each section, so a section added to the
  // tuple is tested without a change here.
  std::apply(
      [&](auto... none) {
        (
            [&](auto section) {
              using S = decltype(section);
              auto read = read_section<S>(previous);
              ASSERT_TRUE(read) << S::kSection << ": " << read.error().message;
              EXPECT_EQ(*read, section_of<S>(whole->settings)) << S::kSection;
              // Without this check a reader that returned the defaults whatever the file said
              // could pass wherever the golden file held defaults. A new section therefore needs a
              // value other than its default in that file.
              EXPECT_NE(*read, S{}) << S::kSection << " holds values other than the defaults";
              auto fresh = read_section<S>("{}");
              ASSERT_TRUE(fresh) << S::kSection;
              EXPECT_EQ(*fresh, S{}) << S::kSection;
            }(none),
            ...);
      },
      SettingsSections{});
}

// A section's reader is strict about its own keys and does not look at the
// others'.
TEST(SettingsSections, ASectionFailsOnlyOnItsOwnKeys) {
  // Two values have the wrong type. The general section fails on theme and the performance section
  // on scanlines, while the agent section owns neither key and comes back with its defaults.
  const std::string text = R"({"theme": 7, "scanlines": "yes", "zzz": 1})";
  auto general = read_section<GeneralSettings>(text);
  ASSERT_FALSE(general);
  EXPECT_NE(general.error().message.find("theme"), std::string::npos) << general.error().message;
  auto performance = read_section<PerformanceSettings>(text);
  ASSERT_FALSE(performance);
  EXPECT_NE(performance.error().message.find("scanlines"), std::string::npos) << performance.error().message;
  auto agents = read_section<AgentSettings>(text);
  ASSERT_TRUE(agents) << agents.error().message;
  EXPECT_EQ(*agents, AgentSettings{});
  // The section reader is narrower than the whole load, which does accept an array and assigns its
  // items by position, as the array_of_three row shows.
  EXPECT_FALSE(read_section<AgentSettings>("[]")) << "the file is an object";
  EXPECT_FALSE(read_section<AgentSettings>("{")) << "nor broken JSON";
  auto kept = read_section<KeptSettings>(R"({"grok_usage_url": 7})");
  EXPECT_FALSE(kept);
}

TEST(SettingsFile, SourceRootSurvivesLoadAndSave) {
  Fixture fx;
  std::string text = golden("fresh-install.json");
  text.insert(text.size() - 2, ",\n  \"self_rebuild_source_root\": \"/src/vessarin\"");
  SettingsLoad loaded = fx.load_text(text);
  EXPECT_EQ(loaded.settings.self_rebuild_source_root, std::optional<std::string>("/src/vessarin"));
  SettingsFile f = fx.settings_file();
  ASSERT_TRUE(loaded.settings.save(f));
  EXPECT_EQ(read_text(fx.file()), text);
  // The saved file equals this text, so the check also fixes the place of the key in the output:
  // straight after terminal_default_shell, the last key of a fresh file.
  EXPECT_NE(text.find("\"terminal_default_shell\": \"powershell\",\n  \"self_rebuild_source_root\""),
            std::string::npos);
}

// The Grok usage page is written only when the operator named one, after the
// source tree; a fresh file has neither.
TEST(SettingsFile, GrokUsageAddressIsKeptOnlyWhenSet) {
  Fixture fx;
  EXPECT_FALSE(Settings::defaults().grok_usage_url);
  std::string text = golden("fresh-install.json");
  text.insert(text.size() - 2,
              ",\n  \"self_rebuild_source_root\": \"/src/vessarin\",\n  \"grok_usage_url\": \"https://usage.example/x\"");
  SettingsLoad loaded = fx.load_text(text);
  EXPECT_EQ(loaded.settings.grok_usage_url, std::optional<std::string>("https://usage.example/x"));
  SettingsFile f = fx.settings_file();
  ASSERT_TRUE(loaded.settings.save(f));
  EXPECT_EQ(read_text(fx.file()), text);
  // A value of the wrong type is a damaged file, as for every other key.
  std::string bad = golden("fresh-install.json");
  // The key is optional, but once present its type counts: the number 7 makes the load give up the
  // file and warn.
  bad.insert(bad.size() - 2, ",\n  \"grok_usage_url\": 7");
  EXPECT_FALSE(fx.load_text(bad).warning.empty());
}

// The sign-ins read their issuer, client id and port from settings.json
// themselves; the window's first save (a repair save at load included) must
// not erase them.
TEST(SettingsFile, SignInSettingsSurviveTheRepairSaveAndReachTheSignIns) {
  Fixture fx;
  // The keys are given out of order and with an unknown one among them, so the text checked below
  // can only come from the writer's own order.
  SettingsLoad loaded = fx.load_text(
      R"({"xai_oauth_issuer": "http://127.0.0.1:9/", "chatgpt_oauth_callback_port": 1456, "zzz": 1,)"
      R"( "chatgpt_oauth_client_id": "app_x", "xai_oauth_client_id": "client-y",)"
      R"( "chatgpt_oauth_issuer": "https://issuer.example"})");
  const std::string written = read_text(fx.file());  // the one-time repairs saved it
  EXPECT_EQ(written.find("zzz"), std::string::npos);
  // The expected text ends in "\n}", which puts the sign-in keys last in the file: the three
  // chatgpt keys first, then the two xai keys. The port stays a number.
  EXPECT_NE(written.find(",\n  \"chatgpt_oauth_client_id\": \"app_x\",\n  \"chatgpt_oauth_issuer\": "
                         "\"https://issuer.example\",\n  \"chatgpt_oauth_callback_port\": 1456,\n  "
                         "\"xai_oauth_client_id\": \"client-y\",\n  \"xai_oauth_issuer\": \"http://127.0.0.1:9/\"\n}"),
            std::string::npos)
      << written;

  const auto codex = credentials::codex_oauth_config_from_settings(fx.config());
  EXPECT_EQ(codex.client_id, "app_x");
  EXPECT_EQ(codex.issuer_origin, "https://issuer.example");
  EXPECT_EQ(codex.callback_port, 1456);
  const auto xai = credentials::xai_oauth_config_from_settings(fx.config());
  EXPECT_EQ(xai.client_id, "client-y");
  // The file keeps the issuer as it was given, with its final slash; the slash goes only when the
  // sign-in configuration is made from it.
  EXPECT_EQ(xai.issuer_origin, "http://127.0.0.1:9");

  // And a second load and save keeps the file as it is.
  SettingsFile f = fx.settings_file();
  SettingsLoad again = Settings::load(f);
  EXPECT_EQ(again.settings, loaded.settings);
  ASSERT_TRUE(again.settings.save(f));
  EXPECT_EQ(read_text(fx.file()), written);
}

// One row per edge case: the file's text and what the loaded value must show.
struct LoadCase {
  // The name becomes the end of the GoogleTest test name, so it has to be unique and may hold only
  // letters, digits and underscores.
  const char* name;
  std::string text;
  bool discarded;  // the file is moved aside and the defaults are used
  // The check runs for discarded files too, so every row needs one; calling an empty std::function
  // would throw.
  std::function<void(const Settings&)> check;
};

// The entry may hold several pairs separated by commas, or the same key twice, because the text is
// only put between braces.
std::string with_key(const std::string& entry) { return "{" + entry + "}"; }

// In the rows marked true one bad value is enough to give up the whole file, and the loaded value
// equals the defaults. Examples are a misspelt enum, a fraction where a whole number belongs, or
// an ask timeout of 4294967296, one above the 4294967295 that the round trip test further down
// reads back.
std::vector<LoadCase> load_cases() {
  const Settings fresh = Settings::defaults();
  // The defaults are captured by value because the rows outlive this function; a reference to the
  // local would dangle by the time the checks run.
  auto same_as_fresh = [fresh](const Settings& s) { EXPECT_EQ(s, fresh); };
  // In the rows marked false the value is corrected and the file stays in use. A dock height of 50
  // becomes 140 and 5000 becomes 1200, while 0 and -5 both give 0. A terminal font of 40 becomes
  // 28 and a chat font of 4 becomes 10. An old panel width of 600 turns into a ratio of 0.5 and
  // 100 into 0.15, but a ratio in the same file wins. A learning anchor of 7 is left as it is.
  return {
      {"theme_number", with_key(R"("theme": 7)"), true, same_as_fresh},
      {"sandbox_mode_capitals", with_key(R"("sandbox_mode": "Advisory")"), true, same_as_fresh},
      {"mission_concurrency_fraction", with_key(R"("mission_concurrency": 2.5)"), true, same_as_fresh},
      {"mission_concurrency_negative", with_key(R"("mission_concurrency": -1)"), true, same_as_fresh},
      {"position_of_three", with_key(R"("terminal_fab_pos": [1, 2, 3])"), true, same_as_fresh},
      {"nan_as_string", with_key(R"("scroll_speed": "NaN")"), true, same_as_fresh},
      {"indent_width_300", with_key(R"("editor": {"indent_width": 300})"), true, same_as_fresh},
      {"indent_width_negative", with_key(R"("editor": {"indent_width": -1})"), true, same_as_fresh},
      {"indent_style_lower_case", with_key(R"("editor": {"indent_style": "spaces"})"), true, same_as_fresh},
      {"ask_timeout_too_wide", with_key(R"("ask_timeout_secs": 4294967296)"), true, same_as_fresh},
      {"list_with_number", with_key(R"("recents": ["/a", 1])"), true, same_as_fresh},
      {"enum_object_with_value", with_key(R"("codec_size": {"compact": 1})"), true, same_as_fresh},
      {"not_json", "{\"theme\": ", true, same_as_fresh},
      {"not_utf8", "{\"theme\": \"\xff\xfe\"}", true, same_as_fresh},
      {"top_level_number", "42", true, same_as_fresh},
      {"array_longer_than_keys", "[" + [] {
         // This builds 75 nulls; the comma goes in front of each item but the first, so the text
         // stays valid JSON and the load has to refuse it for its content.
         std::string items;
         for (int i = 0; i < 75; ++i) items += (i ? ",null" : "null");
         return items;
       }() + "]",
       true, same_as_fresh},
      {"integer_scroll_speed", with_key(R"("scroll_speed": 150)"), false,
       [](const Settings& s) { EXPECT_EQ(s.scroll_speed, 150.0f); }},
      {"enum_as_one_key_object", with_key(R"("codec_size": {"compact": null})"), false,
       [](const Settings& s) { EXPECT_EQ(s.codec_size, CodecSize::Compact); }},
      {"legacy_memory_false", with_key(R"("agent_handles_memory": false, "agent_publishes_team_memory": true)"), false,
       [](const Settings& s) { EXPECT_FALSE(s.agent_publishes_team_memory); }},
      {"legacy_memory_string", with_key(R"("agent_handles_memory": "x")"), false,
       [](const Settings& s) { EXPECT_TRUE(s.agent_publishes_team_memory); }},
      {"legacy_memory_alone_false", with_key(R"("agent_handles_memory": false)"), false,
       [](const Settings& s) { EXPECT_FALSE(s.agent_publishes_team_memory); }},
      {"panel_width_600", with_key(R"("agent_panel_width": 600)"), false,
       [](const Settings& s) { EXPECT_FLOAT_EQ(s.agent_panel_ratio, 0.5f); }},
      {"panel_width_100", with_key(R"("agent_panel_width": 100)"), false,
       [](const Settings& s) { EXPECT_FLOAT_EQ(s.agent_panel_ratio, 0.15f); }},
      {"panel_width_and_ratio", with_key(R"("agent_panel_width": 600, "agent_panel_ratio": 0.3)"), false,
       [](const Settings& s) { EXPECT_FLOAT_EQ(s.agent_panel_ratio, 0.3f); }},
      {"dock_height_negative", with_key(R"("terminal_dock_height": -5)"), false,
       [](const Settings& s) { EXPECT_EQ(s.terminal_dock_height, 0.0f); }},
      {"dock_height_zero", with_key(R"("terminal_dock_height": 0)"), false,
       [](const Settings& s) { EXPECT_EQ(s.terminal_dock_height, 0.0f); }},
      {"dock_height_50", with_key(R"("terminal_dock_height": 50)"), false,
       [](const Settings& s) { EXPECT_EQ(s.terminal_dock_height, 140.0f); }},
      {"dock_height_5000", with_key(R"("terminal_dock_height": 5000)"), false,
       [](const Settings& s) { EXPECT_EQ(s.terminal_dock_height, 1200.0f); }},
      {"terminal_font_40", with_key(R"("terminal_font_size": 40)"), false,
       [](const Settings& s) { EXPECT_EQ(s.terminal_font_size, 28.0f); }},
      {"chat_font_4", with_key(R"("chat_font_size": 4)"), false,
       [](const Settings& s) { EXPECT_EQ(s.chat_font_size, 10.0f); }},
      {"anchors_both_09", with_key(R"("terminal_dock_anchor_y": 0.9, "performance_dock_anchor_y": 0.9)"), false,
       [](const Settings& s) { EXPECT_EQ(s.performance_dock_anchor_y, 0.72f); }},
      {"learning_anchor_7", with_key(R"("learning_dock_anchor_y": 7)"), false,
       [](const Settings& s) { EXPECT_EQ(s.learning_dock_anchor_y, 7.0f); }},
      {"sandbox_off_enabled", with_key(R"("sandbox_mode": "off", "sandbox_enabled": true)"), false,
       [](const Settings& s) { EXPECT_EQ(s.sandbox_mode, SandboxMode::Advisory); }},
      {"sandbox_os_enabled", with_key(R"("sandbox_mode": "os", "sandbox_enabled": true)"), false,
       [](const Settings& s) { EXPECT_EQ(s.sandbox_mode, SandboxMode::Os); }},
      {"legacy_model_id", with_key(R"("agent_model": "grok-composer-2.5")"), false,
       [](const Settings& s) { EXPECT_EQ(s.agent_model, "grok-composer-2.5-fast"); }},
      {"legacy_model_id_other_case", with_key(R"("agent_model": "Grok-Composer-2.5")"), false,
       [](const Settings& s) { EXPECT_EQ(s.agent_model, "Grok-Composer-2.5"); }},
      {"repeated_key_last_counts", with_key(R"("theme": "one", "theme": "two")"), false,
       [](const Settings& s) { EXPECT_EQ(s.theme, "two"); }},
      {"array_of_three", R"(["/work", "paper", "compact"])", false,
       [](const Settings& s) {
         // Items of a top-level array fill the keys in the order they are written to the file, so
         // the first three are last_workspace, theme and codec_size. Moving a key changes what
         // such a file means.
         EXPECT_EQ(s.last_workspace, std::optional<stdfs::path>("/work"));
         EXPECT_EQ(s.theme, "paper");
         EXPECT_EQ(s.codec_size, CodecSize::Compact);
         // The onboarding repair applies to an array as well, since the array ends before it
         // reaches that key.
         EXPECT_TRUE(s.onboarding_done);
       }},
      {"unknown_key_ignored", with_key(R"("no_such_key": [1, 2])"), false,
       [](const Settings& s) { EXPECT_TRUE(s.onboarding_done); }},
      {"relay_key_from_file", with_key(R"("remote_relay_key": "rk-1")"), false,
       [](const Settings& s) { EXPECT_EQ(s.remote_relay_key, "rk-1"); }},
      {"huge_float_takes_new_value", with_key(R"("scroll_speed": 1e39, "learning_dock_anchor_y": -1e39)"), false,
       [](const Settings& s) {
         // 1e39 is beyond the largest float, about 3.4e38, and so has no finite value. Each of the
         // two fields falls back to its own default and the rest of the file stays in use.
         EXPECT_EQ(s.scroll_speed, 100.0f);
         EXPECT_EQ(s.learning_dock_anchor_y, 0.4f);
       }},
      {"infinite_positions_dropped", with_key(R"("terminal_fab_pos": [1e39, 2], "learning_fab_pos": [1, 1e39])"), false,
       [](const Settings& s) {
         // One infinite coordinate drops the whole position. The two entries have it in different
         // places, first and second, so both coordinates are covered.
         EXPECT_FALSE(s.terminal_fab_pos);
         EXPECT_FALSE(s.learning_fab_pos);
       }},
      {"position_kept", with_key(R"("debug_fab_pos": [10.5, 20])"), false,
       [](const Settings& s) { EXPECT_EQ(s.debug_fab_pos, Position(std::make_pair(10.5f, 20.0f))); }},
      {"editor_only_formatter", with_key(R"("editor": {"formatter": "Prettier"})"), false,
       [](const Settings& s) {
         // An editor object with a single key changes that key alone; the keys it leaves out keep
         // their defaults.
         EditorSettings expected;
         expected.formatter = EditorFormatter::Prettier;
         EXPECT_EQ(s.editor, expected);
       }},
      {"editor_empty_object", with_key(R"("editor": {})"), false,
       [](const Settings& s) { EXPECT_EQ(s.editor, EditorSettings{}); }},
      {"editor_lsp_go_off", with_key(R"("editor": {"lsp": {"go": false}})"), false,
       [](const Settings& s) {
         EditorLspSettings expected;
         expected.go = false;
         EXPECT_EQ(s.editor.lsp, expected);
       }},
      {"editor_by_position", with_key(R"("editor": [true, false, 2, "Tabs", "ManualOnly", [false]])"), false,
       [](const Settings& s) {
         // The editor object may also be an array read by position. Six items are given, the last
         // being the lsp object in the same form, where [false] sets only rust; clangd is not
         // reached and keeps its default of true.
         EXPECT_TRUE(s.editor.fuzzy_completion);
         EXPECT_FALSE(s.editor.auto_pairs);
         EXPECT_EQ(s.editor.indent_width, 2);
         EXPECT_EQ(s.editor.indent_style, IndentStyle::Tabs);
         EXPECT_EQ(s.editor.completion_trigger, CompletionTrigger::ManualOnly);
         EXPECT_FALSE(s.editor.lsp.rust);
         EXPECT_TRUE(s.editor.lsp.clangd);
       }},
  };
}

class SettingsLoadTable : public ::testing::TestWithParam<LoadCase> {};

TEST_P(SettingsLoadTable, Loads) {
  const LoadCase& c = GetParam();
  Fixture fx;
  SettingsLoad loaded = fx.load_text(c.text);
  // The check comes first and uses EXPECT, so a wrong value and a wrong outcome for the file are
  // both reported in one run.
  c.check(loaded.settings);
  if (c.discarded) {
    // The kept name is the file's name with ".corrupt-" and the clock's milliseconds added. The
    // fixed clock lets the test write it out in full.
    const stdfs::path kept = fx.config() / "settings.json.corrupt-1700000000123";
    EXPECT_EQ(loaded.moved_to, std::optional<stdfs::path>(kept));
    EXPECT_EQ(read_text(kept), c.text) << "the damaged file is kept as it was";
    EXPECT_EQ(loaded.warning, "Your settings file could not be read; it was kept as " + kept.string() +
                                  " and the defaults are in use.");
    // The load moves the damaged file away and does not write the defaults in its place; a new
    // file appears only with a later save.
    EXPECT_FALSE(stdfs::exists(fx.file()));
  } else {
    // Corrections are silent: a value that was folded or clamped gives no warning, and the file is
    // not moved.
    EXPECT_TRUE(loaded.warning.empty()) << loaded.warning;
    EXPECT_FALSE(loaded.moved_to);
  }
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, SettingsLoadTable, ::testing::ValuesIn(load_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SettingsFile, LegacyKeysAndUnknownKeysAndRelayKeyLeaveTheFileAtTheNextSave) {
  Fixture fx;
  SettingsLoad loaded = fx.load_text(
      R"({"agent_handles_memory": true, "agent_panel_width": 600, "zzz": 1, "remote_relay_key": "rk-secret"})");
  const std::string written = read_text(fx.file());  // the repairs saved it
  // The list holds the names of the keys and also the secret's value, so the key would be noticed
  // even if it were written under another name.
  for (const char* gone : {"agent_handles_memory", "agent_panel_width", "zzz", "remote_relay_key", "rk-secret"}) {
    EXPECT_EQ(written.find(gone), std::string::npos) << gone;
  }
  EXPECT_EQ(loaded.settings.remote_relay_key, "rk-secret") << "with no store the key stays in memory";
}

TEST(SettingsFile, FloatsUseTheShortestRoundTripForm) {
  struct Case {
    float value;
    const char* text;
  };
  // Whole numbers keep a ".0", and negative zero keeps its sign. 1234567 and 0.0001 are written
  // out, while 1e13 and 1e-7 take an exponent with no plus sign or padding. 3.4028235e38 is the
  // largest finite float.
  const Case cases[] = {
      {100.0f, "100.0"}, {0.38f, "0.38"},         {0.0f, "0.0"},         {-0.0f, "-0.0"},
      {1.5f, "1.5"},     {1e13f, "1e13"},         {1234567.0f, "1234567.0"}, {1e-7f, "1e-7"},
      {0.0001f, "0.0001"}, {3.4028235e38f, "3.4028235e38"}, {-2.5e-10f, "-2.5e-10"}, {0.9f, "0.9"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_f32(c.value), c.text) << c.text;
  // JSON has no spelling for infinity or NaN, so both are written as null.
  EXPECT_EQ(format_f32(INFINITY), "null");
  EXPECT_EQ(format_f32(NAN), "null");
}

TEST(SettingsFile, TextsAreEscapedOnlyWhereJsonNeedsIt) {
  Settings s;
  // The slash also ends the \x01 escape in this literal: C++ takes every hex digit that follows
  // into the escape, so a letter from a to f there would change the character.
  s.theme = "a\"b\\c\n\x01/\u00e9";
  const std::string text = settings_json_text(s);
  // Quote, backslash, newline and the control character are escaped; the slash and the accented
  // letter go through unchanged as UTF-8.
  EXPECT_NE(text.find("\"theme\": \"a\\\"b\\\\c\\n\\u0001/\u00e9\",\n"), std::string::npos) << text;
}

TEST(SettingsFile, EveryFloatReadsBackAsTheSameValue) {
  Settings s;
  s.scroll_speed = 123.456f;
  s.learning_dock_anchor_y = 1e-20f;
  s.learning_fab_pos = std::make_pair(1e30f, -0.1f);
  s.terminal_fab_pos = std::make_pair(3.0f, 4.0f);
  s.recents = {"/a", "/b \"quoted\"\n"};
  s.completed_tour_ids = {"intro"};
  // This is 2^64 - 1, the largest 64-bit value. A reader that went through a double would round it
  // to 2^64, so it must be read as an integer. The timeout below is the largest 32-bit value.
  s.mission_concurrency = 18446744073709551615ull;
  s.ask_timeout_secs = 4294967295u;
  auto parsed = parse_settings_text(settings_json_text(s));
  ASSERT_TRUE(parsed) << parsed.error().message;
  EXPECT_EQ(parsed->settings, s);
  // Text from the writer must not call for a repair; if it did, loading a file just saved would
  // write it again.
  EXPECT_FALSE(parsed->repaired);
}

TEST(SettingsFile, PathsThatAreNotUtf8AreLeftOutAndTheRestIsSaved) {
  Fixture fx;
  SettingsFile f = fx.settings_file();
  Settings s;
  s.last_workspace = stdfs::path("/work/\xff");
  // The path that is not UTF-8 stands between two good ones, so the test sees that only this entry
  // goes and that the order of the others is kept.
  s.recents = {"/good", stdfs::path("/bad\xfe"), "/also-good"};
  s.theme = "paper";
  ASSERT_TRUE(s.save(f));
  // The save changes the value it is called on: the bad path is gone from s.recents too, so memory
  // and file agree afterwards.
  EXPECT_EQ(s.recents, (std::vector<stdfs::path>{"/good", "/also-good"}));
  auto back = parse_settings_text(read_text(fx.file()));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->settings.theme, "paper");
  EXPECT_FALSE(back->settings.last_workspace);
  EXPECT_EQ(back->settings.recents, s.recents);
}

TEST(SettingsFile, NoConfigurationFolderMeansDefaultsAndNoWrites) {
  SettingsFile f(std::nullopt, nullptr);
  SettingsLoad loaded = Settings::load(f);
  EXPECT_EQ(loaded.settings, Settings::defaults());
  EXPECT_FALSE(f.path());
  // With no folder a save has nothing to write and still reports success, so callers do not need a
  // case of their own for it.
  EXPECT_TRUE(loaded.settings.save(f));
}

TEST(SettingsFile, ADamagedFileThatCannotBeMovedAsideIsNeverReplaced) {
  Fixture fx;
  write_text(fx.file(), R"({"theme": 7})");
  // Every name the move could take is taken already.
  for (int i = 0; i < 1000; ++i) {
    // The clock stands still, so these are the names from 1700000000123 to 1700000001122. The move
    // tries later numbers when a name is taken and gives up when none of these is free.
    write_text(fx.config() / ("settings.json.corrupt-" + std::to_string(1700000000123 + i)), "");
  }
  SettingsFile f = fx.settings_file();
  SettingsLoad loaded = Settings::load(f);
  EXPECT_EQ(loaded.settings, Settings::defaults());
  EXPECT_FALSE(loaded.moved_to);
  EXPECT_NE(loaded.warning.find("could not be moved aside"), std::string::npos) << loaded.warning;
  loaded.settings.theme = "paper";
  // The load could not put the damaged file aside, so this SettingsFile refuses to save from then
  // on, even though the folder can be written.
  EXPECT_FALSE(loaded.settings.save(f));
  f.request_save();
  EXPECT_TRUE(f.writing()) << "a save asked for is still to be written";
  f.save_if_pending(loaded.settings);
  // The attempt ends the pending state although it failed. Code that waits on writing() therefore
  // comes to an end and finds the reason in last_write_error().
  EXPECT_FALSE(f.writing());
  EXPECT_EQ(read_text(fx.file()), R"({"theme": 7})");
  // The window that keeps its edits open until they are stored sees why.
  ASSERT_TRUE(f.last_write_error());
  EXPECT_NE(f.last_write_error()->find("not replaced"), std::string::npos) << *f.last_write_error();
}

TEST(SettingsFile, AFileThatCannotBeReadIsMovedAside) {
  Fixture fx;
  stdfs::create_directories(fx.file());  // a folder in the file's place cannot be read as text
  SettingsFile f = fx.settings_file();
  SettingsLoad loaded = Settings::load(f);
  EXPECT_EQ(loaded.settings, Settings::defaults());
  ASSERT_TRUE(loaded.moved_to);
  EXPECT_TRUE(stdfs::is_directory(*loaded.moved_to));
  EXPECT_FALSE(loaded.warning.empty());
  // Once the move has worked the path is free again and saves are allowed, unlike in the test
  // above, where the damaged file stayed in place.
  ASSERT_TRUE(loaded.settings.save(f));
  EXPECT_EQ(read_text(fx.file()), golden("fresh-install.json"));
}

TEST(SettingsFile, ReadOnlyFolderLosesNothing) {
  // Root is not held back by folder permissions, so the 0500 mode below has an effect only for an
  // ordinary user.
  RUN_AS_UNPRIVILEGED_USER();
  Fixture fx;
  write_text(fx.file(), R"({"theme": 7})");
  ::chmod(fx.config().c_str(), 0500);
  // Mode 0500 lets the user list the folder and read the file but not create, rename or remove a
  // name in it, so the move aside must fail.
  SettingsFile f = fx.settings_file();
  SettingsLoad loaded = Settings::load(f);
  EXPECT_EQ(loaded.settings, Settings::defaults());
  EXPECT_NE(loaded.warning.find("could not be moved aside"), std::string::npos) << loaded.warning;
  EXPECT_FALSE(loaded.settings.save(f)) << "the damaged file is not replaced unseen";
  ::chmod(fx.config().c_str(), 0700);
  // The folder has its write permission back by now, so the temporary directory can be removed
  // when the fixture ends.
  EXPECT_EQ(read_text(fx.file()), R"({"theme": 7})");
}

TEST(SettingsFile, ReadOnlyFolderMakesTheSaveFailWithoutCrashing) {
  RUN_AS_UNPRIVILEGED_USER();
  Fixture fx;
  // A file the program wrote itself: the check reads nothing of the source
  // tree, which the unprivileged user may not reach.
  SettingsFile f = fx.settings_file();
  ASSERT_TRUE(Settings{}.save(f));
  const std::string kept = read_text(fx.file());
  ASSERT_FALSE(kept.empty());
  ::chmod(fx.config().c_str(), 0500);
  // This file is sound, so the load itself succeeds and the save is allowed to try. The failure
  // below comes from the folder alone; the mode of the file was not changed.
  SettingsLoad loaded = Settings::load(f);
  loaded.settings.theme = "paper";
  EXPECT_FALSE(loaded.settings.save(f));
  ::chmod(fx.config().c_str(), 0700);
  // A failed save leaves the earlier file whole, with neither a shortened text nor part of the new
  // one.
  EXPECT_EQ(read_text(fx.file()), kept);
}

TEST(SettingsFile, PendingSaveIsOneSave) {
  Fixture fx;
  SettingsFile f = fx.settings_file();
  Settings s;
  // Nothing has been requested yet, so this call must do nothing; the missing file in the next
  // check shows it.
  f.save_if_pending(s);
  EXPECT_FALSE(stdfs::exists(fx.file()));
  s.theme = "paper";
  f.request_save();
  EXPECT_TRUE(f.save_pending());
  EXPECT_TRUE(f.writing());
  // request_save() takes no settings, so what gets written is the value passed here, as it stands
  // at this moment and not as it was when the save was asked for.
  f.save_if_pending(s);
  EXPECT_FALSE(f.save_pending());
  EXPECT_FALSE(f.writing());
  EXPECT_FALSE(f.last_write_error());
  EXPECT_NE(read_text(fx.file()).find("\"theme\": \"paper\""), std::string::npos);
}

}  // namespace
}  // namespace vessarin::settings
