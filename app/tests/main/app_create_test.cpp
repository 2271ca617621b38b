// Building the application state: the start-up decisions on their own (the
// workspace and session from the command line, what's new, the docks) and
// App::create against temporary per-user folders, fresh, damaged and
// unusable, each of which still gives a whole App, and the phone
// notifications it sets up from the operator's files.
#include <gtest/gtest.h>
#include <imgui.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "main/agent_side/agent_side.hpp"
#include "main/app.hpp"
#include "main/projects/project_host.hpp"
#include "phone_companion/phone_feature.hpp"
#include "sandbox/bwrap_sandbox.hpp"
#include "server/hub.hpp"
#include "support/files.hpp"
#include "support/script_server.hpp"
#include "support/temp_home.hpp"
#include "support/wait.hpp"
#include "ui/fonts.hpp"
#include "util/json.hpp"
#include "webpush/push_hooks.hpp"
#include "welcome_dialog/welcome_feature.hpp"
#include "whats_new/whats_new_feature.hpp"

namespace vessarin::app::testing {
namespace {

// A fresh install: no settings file before App::create.
class FreshHome : public ScopedTempHome {
 public:
  FreshHome() : ScopedTempHome("app-home", HomeStart::FreshInstall) {}
};

// Reads in binary mode, so line ends and odd bytes arrive unchanged. A file that cannot be opened
// gives an empty string and no error.
std::string read_file(const stdfs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Arguments are tried in order for a usable folder, then the last workspace, then the current
// folder. What is refused at one step falls through to the next instead of ending the search.
TEST(ChooseWorkspace, CommandLineThenLastWorkspaceThenTheCurrentFolder) {
  TempDir dir("choose-ws");
  const stdfs::path a = dir.path() / "a", b = dir.path() / "b", link = dir.path() / "link";
  const stdfs::path file = dir.path() / "file.txt", gone = dir.path() / "gone";
  stdfs::create_directories(a);
  stdfs::create_directories(b);
  // The link leads to a real folder that is accepted under its own path, so its row can fail only
  // for being a link.
  stdfs::create_directory_symlink(a, link);
  vessarin::testing::write_text(file, "x");
  // Passed in as the current folder, so the rows do not depend on where the test program was
  // started.
  const stdfs::path cwd = dir.path() / "cwd";
  stdfs::create_directories(cwd);

  struct Row {
    const char* what;
    std::vector<std::string> args;
    std::optional<stdfs::path> last;
    std::optional<stdfs::path> current;
    std::optional<stdfs::path> folder;
    std::optional<std::string> session;
  };
  // The word after --session is used up as its value even when it is a folder: with "--session",
  // a, b the workspace is b, and a is refused as an id because it holds slashes. With two
  // --session pairs the id is "one", and "two" is not taken as a folder either, so the current
  // folder is used.
  const std::vector<Row> rows = {
      {"folder then a session id", {"/usr/bin/vessarin", a.string(), "--session", "s-42"}, b, cwd, a, "s-42"},
      {"a session id, no folder", {"--session", "s-42"}, b, cwd, b, "s-42"},
      {"--session last gives none", {a.string(), "--session"}, {}, cwd, a, {}},
      {"the session value is no folder", {"--session", a.string(), b.string()}, {}, cwd, b, {}},
      {"only the first --session counts", {"--session", "one", "--session", "two"}, {}, cwd, cwd, "one"},
      {"a link is not a workspace", {link.string()}, {}, cwd, cwd, {}},
      {"a file is not a workspace", {file.string(), b.string()}, {}, cwd, b, {}},
      {"a deleted last workspace gives the current folder", {}, gone, cwd, cwd, {}},
      {"a last workspace that is a file gives the current folder", {}, file, cwd, cwd, {}},
      {"--workspace DIR", {"--workspace", a.string()}, b, cwd, a, {}},
      {"a session id that names a path is not taken", {"--session", "../x"}, {}, cwd, cwd, {}},
      {"nothing readable opens nothing", {}, {}, {}, {}, {}},
  };
  for (const Row& r : rows) {
    const WorkspaceChoice c = choose_workspace(r.args, r.last, r.current);
    EXPECT_EQ(c.folder, r.folder) << r.what;
    EXPECT_EQ(c.session, r.session) << r.what;
    // A folder counts as named only when it is neither the last workspace nor the current folder.
    // In the first row a differs from both b and cwd, so it is named; in the second the choice
    // falls back to b, the last workspace, so it is not.
    EXPECT_EQ(c.named, c.folder && c.folder != r.last && c.folder != r.current) << r.what;
  }
}

// Letters, digits, underscores, hyphens and inner dots pass. Separators of either kind, spaces and
// a leading dot do not, so an accepted id cannot step out of a folder when used as a file name.
TEST(ChooseWorkspace, SessionIds) {
  for (const char* ok : {"abc", "sess_1-2.json", "A"}) EXPECT_TRUE(is_session_id(ok)) << ok;
  for (const char* bad : {"", "../x", "..", ".hidden", "a/b", "a\\b", "a b"}) EXPECT_FALSE(is_session_id(bad)) << bad;
  // An id also has a length limit: 129 characters are too many even when each of them is allowed.
  EXPECT_FALSE(is_session_id(std::string(129, 'a')));
}

// The decision has three outcomes. A first start records the running version silently; an older
// version with notes shows them and records nothing; an older version without notes is recorded so
// that it is not looked at again. Showing and saving are never both asked for.
TEST(WhatsNew, FirstStartSameVersionAndAnOlderOne) {
  const std::string with = "# Changelog\n\n## [0.2.10]\n- new\n\n## [0.2.9]\n";
  const std::string without = "# Changelog\n\n## [0.2.9]\n- old\n";
  struct Row {
    std::string seen;
    std::string changelog;
    bool show;
    bool save;
    std::string after;
  };
  const std::vector<Row> rows = {
      {"", with, false, true, "0.2.10"},
      {"0.2.10", with, false, false, "0.2.10"},
      {"0.2.9", with, true, false, "0.2.9"},
      {"0.2.9", without, false, true, "0.2.10"},
      // A section of blank lines has no notes: recorded, never raised.
      {"0.2.9", "## [0.2.10]\r\n\r\n\r\n## [0.2.9]\r\n- old\r\n", false, true, "0.2.10"},
  };
  for (const Row& r : rows) {
    settings::Settings s;
    s.last_seen_version = r.seen;
    // Works on the settings in place: when save is true, last_seen_version has already been moved
    // to the running version, and the caller still has to write the file. For 0.2.9 with notes it
    // stays 0.2.9, so deciding to show the notes does not mark them as seen.
    const WhatsNew w = decide_whats_new(s, "0.2.10", r.changelog);
    EXPECT_EQ(w.show, r.show) << r.seen;
    EXPECT_EQ(w.save, r.save) << r.seen;
    EXPECT_EQ(s.last_seen_version, r.after) << r.seen;
  }
  // The program ships notes for its own version.
  EXPECT_TRUE(release_notes_for(embedded_changelog(), kAppVersion).has_value());
  EXPECT_EQ(release_notes_for_running_version(), release_notes_for(embedded_changelog(), kAppVersion));
}

// Finite values outside their range are held to the nearest limit, as 40 becomes 28 for the font
// size and 90 becomes 140 for the height. A value that is not finite cannot be held that way, so
// it is replaced: the NaN width gives 420 and the infinite anchor 0.72.
TEST(DockState, SettingsHeldToTheirLimits) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  settings::Settings s;
  s.terminal_font_size = 40;
  s.terminal_dock_width = nan;
  s.terminal_dock_height = 90;
  s.terminal_dock_anchor_y = 0.0f;
  s.performance_dock_anchor_y = inf;
  s.debug_fab_pos = std::make_pair(10.0f, nan);
  s.learning_fab_pos = std::make_pair(10.0f, 20.0f);
  s.dockable_tabs_compact = true;
  DockState d = dock_state_from(s);
  EXPECT_EQ(d.terminal_font_size, 28.0f);
  EXPECT_EQ(d.terminal_width, 420.0f);
  EXPECT_EQ(d.terminal_height, 140.0f);
  EXPECT_FLOAT_EQ(d.terminal.anchor_y, 0.05f);
  EXPECT_FLOAT_EQ(d.performance.anchor_y, 0.72f);
  // One coordinate that is not a number drops the whole position; the good 10 is not kept by
  // itself.
  EXPECT_FALSE(d.debug.floating_pos.has_value());
  EXPECT_EQ(d.learning.floating_pos, std::make_optional(std::make_pair(10.0f, 20.0f)));
  EXPECT_TRUE(d.compact_tabs);
  // Zero, negative and NaN heights all come out as 0, and are not raised to the minimum of 140 as
  // the small positive 90 was.
  for (float h : {0.0f, -5.0f, nan}) {
    s.terminal_dock_height = h;
    EXPECT_EQ(dock_state_from(s).terminal_height, 0.0f) << h;
  }
  s.terminal_dock_height = 5000;
  EXPECT_EQ(dock_state_from(s).terminal_height, 1200.0f);
}

TEST(RelayIdentity, BlankValuesBecomeNewUuids) {
  settings::Settings s;
  s.remote_relay_room = "   ";
  s.remote_relay_key = "kept-key";
  // True means that something was made and the settings need saving. A value of spaces counts as
  // blank, and the key, which already has a value, is left alone.
  EXPECT_TRUE(ensure_relay_identity(s));
  EXPECT_EQ(s.remote_relay_room.size(), 36u);
  // In the 36-character text form of a UUID the version digit follows eight digits, a hyphen, four
  // digits and a hyphen, which puts it at index 14. Version 4 is the random kind.
  EXPECT_EQ(s.remote_relay_room[14], '4');
  EXPECT_EQ(s.remote_relay_key, "kept-key");
  const std::string room = s.remote_relay_room;
  // With both values present a second call changes nothing, so the identity stays the same from
  // one start to the next.
  EXPECT_FALSE(ensure_relay_identity(s));
  EXPECT_EQ(s.remote_relay_room, room);
  s.remote_relay_key.clear();
  EXPECT_TRUE(ensure_relay_identity(s));
  EXPECT_EQ(s.remote_relay_key.size(), 36u);
  EXPECT_NE(s.remote_relay_key, room);
}

TEST(RepaintHook, TheManyFormRepaintsEachTimeTheOnceFormOnce) {
  ui::Context ctx;
  auto many = request_repaint_hook(ctx);
  auto once = request_repaint_hook_once(ctx);
  many();
  // Taking the deadline also clears it, so each check sees only a repaint asked for since the one
  // before.
  EXPECT_TRUE(ctx.take_repaint_deadline().has_value());
  many();
  EXPECT_TRUE(ctx.take_repaint_deadline().has_value());
  // Copied before the first call, while the hook is still unspent. The copy shares the spent mark
  // with the original, so calling either one uses up both.
  auto copy = once;
  once();
  EXPECT_TRUE(ctx.take_repaint_deadline().has_value());
  copy();
  once();
  EXPECT_FALSE(ctx.take_repaint_deadline().has_value());
}

TEST(AgentPanelRecord, FreshIdleAndClosingAProjectReplacesItsChats) {
  ui::Context ctx;
  agent_panel::AgentPanel panel = agent_panel::AgentPanel::create(ctx);
  EXPECT_FALSE(panel.visible().run.running);
  EXPECT_TRUE(panel.shown().channels.empty());
  EXPECT_TRUE(parked_sessions(panel.open_sessions()).empty());
  EXPECT_TRUE(panel.visible().prompts.operator_queue.empty());
  ASSERT_NE(panel.visible().steer_inbox, nullptr);
  // Kept to compare with the id after the replacement.
  const auto first = panel.visible().channel_id;
  panel.shown().channels.push_back(panel.new_chat());
  panel.shown().channels.back().run.running = true;
  // A running chat blocks the replacement, and the refusal leaves the list as it was, with its one
  // chat. Once the run has ended the same call succeeds and empties the list.
  EXPECT_FALSE(panel.replace_project_chats());
  EXPECT_EQ(panel.shown().channels.size(), 1u);
  panel.shown().channels.back().run.running = false;
  EXPECT_TRUE(panel.replace_project_chats());
  EXPECT_TRUE(panel.shown().channels.empty());
  // A higher id shows that the visible chat is a new one as well, not the old one carried over.
  EXPECT_GT(panel.visible().channel_id, first);
  // Sequence numbers start at 1 and each call uses one up; making and replacing chats took none.
  EXPECT_EQ(panel.services.next_queue_sequence(), 1u);
  EXPECT_EQ(panel.services.next_queue_sequence(), 2u);
}

TEST(AppCreate, AFreshHomeGivesTheStartUpState) {
  FreshHome home;
  const stdfs::path ws = home.path() / "project";
  stdfs::create_directories(ws);
  // Declared before the App and so destroyed after it, as locals go in reverse order. The App's
  // hooks hold on to this context, and the temporary home outlives both.
  ui::Context ctx;
  auto app = App::create(ctx, LaunchArgs{{ws.string(), "--session", "sess-1"}});
  ASSERT_TRUE(app);
  // The settings file records this version: a first start shows nothing new.
  const auto saved = json::parse(read_file(home.config() / "settings.json"));
  // The file is read straight after App::create, so the values compared with it further down must
  // have been written during creation.
  ASSERT_TRUE(saved && saved->is_object());
  EXPECT_EQ(saved->value("last_seen_version", std::string()), "0.2.10");
  EXPECT_FALSE(app->feature<WhatsNewFeature>().whats_new());
  EXPECT_TRUE(stdfs::is_directory(home.config() / "themes"));
  EXPECT_TRUE(stdfs::is_directory(home.path() / "data" / "vessarin" / "extensions"));
  EXPECT_EQ(app->projects().workspace(), std::make_optional(ws));
  EXPECT_EQ(app->projects().session_to_restore(), std::make_optional<std::string>("sess-1"));
  EXPECT_FALSE(app->agent_side().panel().visible().run.running);
  // The phone companion is on by default: its server starts with the window
  // and runs once a later frame has taken its report in.
  EXPECT_TRUE(::vessarin::testing::wait_until([&] {
    // The report is taken in by logic, so it has to run on every turn of the wait; only looking at
    // the state would not move it on.
    app->feature<PhoneFeature>().logic(ctx);
    return app->feature<PhoneFeature>().state() == 2;
  }));
  // The relay identity is made and saved; its key never reaches the file.
  EXPECT_EQ(app->settings().remote_relay_room.size(), 36u);
  EXPECT_EQ(app->settings().remote_relay_key.size(), 36u);
  EXPECT_EQ(saved->value("remote_relay_room", std::string()), app->settings().remote_relay_room);
  // The file is read again here rather than taken from the earlier parse, so a key written by a
  // later save would be found too.
  EXPECT_EQ(read_file(home.config() / "settings.json").find(app->settings().remote_relay_key), std::string::npos);
  // The phone hub's change callback repaints the window.
  (void)ctx.take_repaint_deadline();
  // The deadline was emptied just before. One left over from start-up would otherwise satisfy the
  // check without the callback having run.
  app->feature<PhoneFeature>().hub()->notify_change();
  EXPECT_TRUE(ctx.take_repaint_deadline().has_value());
  // The built-in MCP server runs, with its token made private.
  ASSERT_TRUE(app->mcp_address().has_value());
  // Only the two ends of the address are compared, the loopback host and the path; the port
  // between them is left open.
  EXPECT_TRUE(app->mcp_address()->starts_with("http://127.0.0.1:")) << *app->mcp_address();
  EXPECT_TRUE(app->mcp_address()->ends_with("/mcp")) << *app->mcp_address();
  EXPECT_TRUE(stdfs::is_regular_file(home.config() / "mcp-server-token"));
  EXPECT_TRUE(app->feature<WelcomeFeature>().onboarding_needed());
  EXPECT_TRUE(app->settings().chat_focus_mode);
  // The panel starts in the saved Focus choice.
  EXPECT_EQ(app->agent_side().panel().transcript_view, agent_panel::TranscriptView::Focus);
  // The editor's intelligence is the engine's bridge: the window offers the
  // editor's tools, beside the window tools.
  ASSERT_NE(app->editor_intelligence(), nullptr);
  EXPECT_EQ(app->engine().editor().current(), app->editor_intelligence());
  EXPECT_TRUE(app->engine().services().has(engine::Service::EditorBridge));
  // With the editor bridge in place its three tools must not be among those held back. Other names
  // may be in the list.
  for (const std::string& withheld : app->engine().withheld_tools()) {
    EXPECT_NE(withheld, "Diagnostics");
    EXPECT_NE(withheld, "DocumentSymbols");
    EXPECT_NE(withheld, "WorkspaceSymbols");
  }
  EXPECT_TRUE(app->engine().services().has(engine::Service::AppRequests));
  EXPECT_NE(app->agent_side().audio(), nullptr);  // the dummy driver opens
  // Fonts and the theme's look wait for the UI thread.
  EXPECT_FALSE(app->ui_work_done());
  // Made only now, so App::create has already run without any ImGui context. Code that touches
  // fonts during creation would break that.
  ImGui::CreateContext();
  {
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    // Asking for the pixels builds the atlas, which gives the context a working font before the
    // frame-start work puts the App's own fonts in.
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  }
  // Runs the queued work on this thread, which stands in for the UI thread.
  ctx.run_frame_start_work();
  EXPECT_TRUE(app->ui_work_done());
  ImFont* matrix = ui::font_for(ui::FontFamily::named(ui::kMatrixFamily), 14);
  ASSERT_NE(matrix, nullptr);
  EXPECT_TRUE(ui::has_glyph(matrix, U'\u30A2'));  // ア
  EXPECT_TRUE(ui::has_glyph(matrix, U'7'));
  // The matrix family has katakana and digits but no Latin letters, so the missing A shows that no
  // other font was merged into it.
  EXPECT_FALSE(ui::has_glyph(matrix, U'A'));
  // ui-symbols behind the monospace font: a dingbat DejaVu Sans Mono lacks.
  ImFont* mono = ui::monospace_font(13);
  EXPECT_TRUE(ui::has_glyph(mono, U'\u2714'));
  EXPECT_TRUE(ui::has_glyph(mono, U'\u25C6'));
  ImGui::DestroyContext();
}

TEST(AppFonts, AnAtlasWithoutReadableFontsLeavesTheFontsInUse) {
  ImGui::CreateContext();
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  atlas->AddFontDefault();
  unsigned char* px = nullptr;
  int w = 0, h = 0;
  atlas->GetTexDataAsRGBA32(&px, &w, &h);
  // Remembered by address, so the last check can tell the same font object from an equal one built
  // anew.
  ImFont* before = atlas->Fonts[0];
  // Bytes that are no font: the toolkit's own font stays, nothing crashes.
  auto broken = std::make_unique<ImFontAtlas>();
  // Static, because the atlas only points at these bytes and is handed on to install_font_atlas.
  static const unsigned char junk[64] = {1, 2, 3};
  ImFontConfig cfg;
  // By default the atlas frees its font data when it is destroyed, which would be wrong for a
  // static array.
  cfg.FontDataOwnedByAtlas = false;
  (void)broken->AddFontFromMemoryTTF(const_cast<unsigned char*>(junk), sizeof junk, 15.0f, &cfg);
  ui::install_font_atlas(std::move(broken));
  // An atlas with no fonts at all is turned down in the same way as one whose only font could not
  // be read.
  ui::install_font_atlas(std::make_unique<ImFontAtlas>());
  EXPECT_EQ(ImGui::GetIO().Fonts->Fonts.size(), 1);
  EXPECT_EQ(ImGui::GetIO().Fonts->Fonts[0], before);
  ImGui::DestroyContext();
}

// All the sources are broken at once, so the test also shows that one failure does not stop the
// others from getting their defaults. The files and variables must be in place before App::create,
// which reads them.
TEST(AppCreate, EachBrokenSourceGivesItsDefault) {
  FreshHome home;
  vessarin::testing::write_text(home.config() / "settings.json", "{ not json");
  vessarin::testing::write_text(home.config() / "active-provider.txt", "\xff\xfe");
  vessarin::testing::write_text(home.config() / "grok-models.json", "[1,");
  home.env().set("SDL_AUDIODRIVER", "no-such-driver");
  home.env().set("VESSARIN_IDLE_TRACE", "");
  ui::Context ctx;
  auto app = App::create(ctx, LaunchArgs{{"--session", "../x"}});
  ASSERT_TRUE(app);
  EXPECT_EQ(app->settings().theme, "hacker");
  EXPECT_EQ(app->agent_side().audio(), nullptr);
  EXPECT_TRUE(app->idle_trace());
  EXPECT_FALSE(app->projects().session_to_restore().has_value());
  // The damaged file was moved aside and the operator is told.
  bool told = false;
  // The notices are taken once and all searched, since the one about the settings may stand among
  // others.
  for (const std::string& n : app->take_notices()) told = told || n.find("settings") != std::string::npos;
  EXPECT_TRUE(told);
}

TEST(AppCreate, AConfigurationFolderThatCannotBeCreated) {
  FreshHome home;
  // Both per-user folders sit under a file, so nothing can be created there.
  vessarin::testing::write_text(home.path() / "blocker", "x");
  // A path below a regular file cannot be created by any user, so this holds even when the tests
  // run as root, where permission bits would not.
  home.env().set("XDG_CONFIG_HOME", (home.path() / "blocker" / "config").string());
  home.env().set("XDG_DATA_HOME", (home.path() / "blocker" / "data").string());
  ui::Context ctx;
  auto app = App::create(ctx, LaunchArgs{});
  ASSERT_TRUE(app);
  // The built-in themes are still there; nothing could be written.
  EXPECT_EQ(app->themes().theme.slug, "hacker");
  EXPECT_FALSE(app->feature<WhatsNewFeature>().whats_new());
  EXPECT_FALSE(stdfs::exists(home.path() / "blocker" / "config"));
}

TEST(AppCreate, TheEngineTakesTheOperatorsAbsoluteGrantFoldersAndARelativeOneIsRefused) {
  FreshHome home;
  vessarin::testing::write_text(home.config() / "settings.json",
                                R"({"sandbox_grant_dirs": ["/srv/cache", "relative/dir"]})");
  ui::Context ctx;
  auto app = App::create(ctx, LaunchArgs{});
  ASSERT_TRUE(app);
  // The whole list is compared, so the relative folder must be absent and not turned into some
  // absolute path.
  EXPECT_EQ(app->engine().sandbox().grants().extra_dirs(), std::vector<stdfs::path>{"/srv/cache"});
  // The relative one is refused, and the operator hears which.
  EXPECT_EQ(app->operator_notices()->try_recv(),
            std::optional<std::string>("The sandbox grant folder \"relative/dir\" in your settings is not an "
                                       "absolute path, so the sandbox does not grant it."));
}

TEST(AppCreate, RunsNotifyThroughTheOperatorsTopicOnTheServiceOfTheBaseAddressFile) {
  FreshHome home;
  // Declared before the App, so it is still listening while the App shuts down.
  vessarin::testing::ScriptServer ntfy;
  ntfy.add(vessarin::testing::json_response(200, "{}"));
  // The spaces around the topic are deliberate: they must be gone from the address, which ends in
  // "/ops".
  vessarin::testing::write_text(home.config() / "settings.json", R"({"remote_ntfy_topic": " ops "})");
  vessarin::testing::write_text(home.config() / "ntfy-base-url.txt", ntfy.base_url());
  ui::Context ctx;
  auto app = App::create(ctx, LaunchArgs{});
  ASSERT_TRUE(app);
  const auto& notify = app->feature<PhoneFeature>().notify();
  ASSERT_NE(notify, nullptr);
  // The run sink sends through the same fan-out, whose web push is the push
  // hooks; with no phone subscribed they make no push at all.
  ASSERT_NE(app->agent_side().panel().services.run_services, nullptr);
  // The same object is compared, not equal settings, so runs and the phone feature cannot drift
  // apart.
  EXPECT_EQ(app->agent_side().panel().services.run_services->phone.notify, notify);
  EXPECT_NE(notify->push(), nullptr);
  ASSERT_NE(app->feature<PhoneFeature>().push_hooks(), nullptr);
  EXPECT_EQ(agent::phone_notify::ntfy_topic_url(*notify), ntfy.base_url() + "/ops");
  agent::phone_notify::send_phone_notification(*notify, agent::phone_notify::PhoneCategory::Completion, "Vessarin",
                                               "Test notification \u2014 push works.", true);
  // Counted with no wait, so the send has to have finished its request by the time it returns. One
  // answer was scripted and one request is expected.
  ASSERT_EQ(ntfy.request_count(), 1U);
  EXPECT_EQ(ntfy.requests()[0].target, "/ops");
  EXPECT_EQ(ntfy.requests()[0].header("title"), "Vessarin");
  EXPECT_EQ(app->feature<PhoneFeature>().push_hooks()->jobs_made(), 0U);
}

// Turning the companion off removes only its server. The notifier and the push hooks are still set
// up, so a question is still recorded as the pending ask.
TEST(AppCreate, ThePushHooksAreInstalledWithTheCompanionOff) {
  FreshHome home;
  vessarin::testing::write_text(home.config() / "settings.json", R"({"phone_companion_enabled": false})");
  ui::Context ctx;
  auto app = App::create(ctx, LaunchArgs{});
  ASSERT_TRUE(app);
  EXPECT_EQ(app->feature<PhoneFeature>().server(), nullptr);
  ASSERT_NE(app->feature<PhoneFeature>().push_hooks(), nullptr);
  EXPECT_NE(app->feature<PhoneFeature>().notify()->push(), nullptr);
  // A question with no phone subscribed is still the pending ask.
  app->feature<PhoneFeature>().push_hooks()->notify_phone_ask("shop is asking you", "Ship?", "ask-1", {"Yes", "No"});
  ASSERT_TRUE(app->feature<PhoneFeature>().pending_ask()->current());
  EXPECT_EQ(app->feature<PhoneFeature>().pending_ask()->current()->id, "ask-1");
  // With nobody to push to, no sending thread is started; the ask above was recorded without one.
  EXPECT_EQ(app->feature<PhoneFeature>().push_hooks()->threads_started(), 0U);
}

// The whole path for an upgrade: the saved 0.2.9 is older than the running version and the
// built-in changelog has notes for it, so they are raised, and the setting keeps its old value
// because deciding does not record it.
TEST(AppCreate, AnOlderSeenVersionRaisesWhatsNewAndKeepsIt) {
  FreshHome home;
  vessarin::testing::write_text(home.config() / "settings.json", R"({"last_seen_version": "0.2.9"})");
  ui::Context ctx;
  auto app = App::create(ctx, LaunchArgs{});
  ASSERT_TRUE(app);
  EXPECT_TRUE(app->feature<WhatsNewFeature>().whats_new());
  EXPECT_EQ(app->settings().last_seen_version, "0.2.9");
}

}  // namespace
}  // namespace vessarin::app::testing
