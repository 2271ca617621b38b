// Screenshot mode's fixtures in the real program under a private Xvfb: the
// sample conversation in the picture (read back with tesseract) and in the
// frame report, the demo brain built and opened from a temporary folder of
// the test's own (read back with jq), the side-bar tab, skills sections and
// centre values, and the same variables without a picture path, which
// change nothing. Every run ends by itself once the picture is written; a
// step waits for the program's exit or its frame report, never for a time.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <fstream>

#include "settings/settings.hpp"
#include "support/files.hpp"
#include "support/window_test_support.hpp"
#include "util/json.hpp"

namespace vessarin::app::testing {
namespace {

class DemoModeGui : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_PEER("Xvfb");
    REQUIRE_PEER("jq");
    x_ = Xvfb::start();
    ASSERT_NE(x_, nullptr) << "Xvfb did not start";
    stdfs::create_directories(project());
    stdfs::create_directories(tmp());
    write_settings([](settings::Settings&) {});
  }
  stdfs::path project() const { return home_.path() / "proj"; }
  stdfs::path tmp() const { return home_.path() / "tmp"; }
  stdfs::path config() const { return home_.path() / ".config" / "vessarin"; }
  stdfs::path demo() const { return tmp() / ("vessarin-" + std::to_string(::geteuid())) / "halvicor-atlas-demo"; }
  std::string name() const { return ::testing::UnitTest::GetInstance()->current_test_info()->name(); }

  // The operator's settings (first-run setup done), changed by `edit`.
  void write_settings(const std::function<void(settings::Settings&)>& edit) {
    settings::Settings s = settings::Settings::defaults();
    s.onboarding_done = true;
    edit(s);
    stdfs::create_directories(config());
    settings::SettingsFile file(config(), nullptr);
    ASSERT_TRUE(s.save(file).ok());
  }
  platform::EnvChanges env_with(const std::map<std::string, std::string>& vars) {
    platform::EnvChanges env = isolated_env(home_.path());
    env.set["TMPDIR"] = tmp().string();
    env.set["SDL_AUDIODRIVER"] = "dummy";
    for (const char* v : {"VESSARIN_BRAIN_DEMO", "VESSARIN_SHOT_TAB", "VESSARIN_SHOT_SECTION", "VESSARIN_SHOT_SELECT",
                          "VESSARIN_SHOT_CENTER"}) {
      env.remove.emplace_back(v);
    }
    for (const auto& [k, v] : vars) env.set[k] = v;
    return env;
  }
  // Screenshot mode with `vars`: the last frame reported before the program
  // closed itself; the picture lies in the test's artefact folder.
  std::optional<ReportedFrame> shoot(std::map<std::string, std::string> vars, const std::string& picture = "shot.png") {
    shot_ = artifacts_dir() / (name() + "-" + picture);
    stdfs::remove(shot_);
    vars["VESSARIN_SHOT"] = shot_.string();
    auto app = start_vessarin_on(*x_, project(), env_with(vars), &watch_);
    if (!app) return std::nullopt;
    if (!app->wait(90s)) {
      ::kill(app->pid(), SIGKILL);
      ADD_FAILURE() << "the program did not close after its picture";
      return std::nullopt;
    }
    EXPECT_EQ(app->exit_code(), std::optional<int>(0)) << app->read_stderr();
    return watch_.last();
  }
  // `jq -c <filter> <file>`'s output, trimmed.
  std::string jq(const std::string& filter, const stdfs::path& file) {
    platform::ProcessSpec spec;
    spec.argv = {"jq", "-c", filter, file.string()};
    spec.timeout = 20s;
    auto r = platform::run_process(spec);
    if (!r.ok() || !r->success()) return "<jq failed>";
    std::string out = r->stdout_text;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
  }
  // The demo brain's content without its ids and times.
  std::string demo_brain_content() {
    const stdfs::path b = demo() / ".vessarin" / "brain";
    return jq("(.memories // .) | map([.kind, .text, .tags])", b / "memories.json") + "\n" +
           jq("(.artifacts // .) | map(.title)", b / "artifacts.json") + "\n" +
           jq("[.edges[] | select(.relation != \"similar-to\" and .relation != \"shares-entity\" and "
              ".relation != \"supersedes\") | [.relation, .weight]]",
              b / "edges.json") +
           "\n" + jq("(.quests // .) | map([.name, .column, .skillSlugs])", b / "quests.json") + "\n" +
           jq("(.agents // .) | map([.id, .loadout])", b / "agents.json");
  }
  // The side bar's title: the text at its top-left corner.
  static std::string side_bar_title(const ReportedFrame& f) {
    for (const ReportedText& t : f.texts) {
      if (t.rect.x0 > 50 && t.rect.x0 < 60 && t.rect.y0 > 40 && t.rect.y0 < 60) return t.text;
    }
    return {};
  }
  static std::string read(const stdfs::path& file) {
    auto text = fs::read_file(file);
    return text.ok() ? *text : std::string();
  }

  std::unique_ptr<Xvfb> x_;
  TempDir home_{"demo-mode-home"};
  FrameWatch watch_;  // outlives the program, whose output it reads
  stdfs::path shot_;
};

TEST_F(DemoModeGui, ThePictureHoldsTheSampleConversation) {
  REQUIRE_PEER("tesseract");
  auto frame = shoot({});
  ASSERT_TRUE(frame);
  EXPECT_TRUE(shows("Prompt finished")(*frame)) << frame->all_text();
  // The picture itself, read back.
  platform::ProcessSpec ocr;
  ocr.argv = {"tesseract", shot_.string(), "-"};
  // One thread: tesseract otherwise starts a thread per core, and beside
  // other window tests on a loaded machine reading the whole screen then
  // takes minutes. The limit is only there for a reader that hangs.
  ocr.env.set["OMP_THREAD_LIMIT"] = "1";
  ocr.timeout = 150s;
  auto r = platform::run_process(ocr);
  ASSERT_TRUE(r.ok() && r->success()) << (r.ok() ? r->stderr_text : r.error().message);
  // The dash after "Done" reads as "-" or "—" depending on the glyph's pixels.
  EXPECT_NE(r->stdout_text.find("Done"), std::string::npos) << r->stdout_text;
  EXPECT_NE(r->stdout_text.find("the chat now shows"), std::string::npos) << r->stdout_text;
  EXPECT_NE(r->stdout_text.find("Searched"), std::string::npos) << r->stdout_text;
  // A fixture, never saved as one of the project's chats.
  EXPECT_FALSE(stdfs::exists(project() / ".vessarin" / "sessions" / "index.json"));

  // In the Timeline the run's summary row carries its figures.
  write_settings([](settings::Settings& s) { s.chat_focus_mode = false; });
  frame = shoot({}, "timeline.png");
  ASSERT_TRUE(frame);
  EXPECT_TRUE(shows("5.6s \u00b7 1200 tok \u00b7 5 tools")(*frame)) << frame->all_text();
  // The row's body under its title (the title may lie above the view's top
  // when the panel's bottom holds more).
  EXPECT_TRUE(shows("The agent completed this turn successfully.")(*frame)) << frame->all_text();
}

TEST_F(DemoModeGui, TheBrainDemoIsBuiltOpenedAndTheSameOnASecondStart) {
  auto frame = shoot({{"VESSARIN_BRAIN_DEMO", "1"}});
  ASSERT_TRUE(frame);
  EXPECT_TRUE(shows("halvicor-atlas-demo")(*frame)) << frame->all_text();
  const stdfs::path b = demo() / ".vessarin" / "brain";
  EXPECT_EQ(jq("(.memories // .) | map(.text)", b / "memories.json"),
            "[\"Tree-sitter reparse must run on a background thread to keep the UI responsive.\","
            "\"Never block the UI update thread on network or disk I/O.\","
            "\"The brain bundle lives under .vessarin/brain and is fully portable.\"]");
  EXPECT_EQ(jq("(.memories // .) | map(.kind)", b / "memories.json"), "[\"lesson\",\"warning\",\"fact\"]");
  EXPECT_EQ(jq("(.artifacts // .) | map(.title)", b / "artifacts.json"), "[\"Editor Performance Runbook\"]");
  EXPECT_EQ(jq("(.artifacts // .)[0].slug", b / "artifacts.json").empty(), false);
  // The four explicit edges, one date, kept by the first open's tidy pass.
  EXPECT_EQ(jq("[.edges[0:4][] | [.relation, .weight]]", b / "edges.json"),
            "[[\"uses\",2],[\"derived-from\",1.5],[\"related-to\",1],[\"uses\",0.8]]");
  EXPECT_EQ(jq("[.edges[0:4][].reinforcedAt] | unique | length", b / "edges.json"), "1");
  EXPECT_EQ(jq("(.quests // .) | map(.name)", b / "quests.json"),
            "[\"Ship the editor perf pass\",\"Add OAuth refresh to the auth module\",\"Review the git watcher for "
            "races\",\"Write the release changelog\",\"Design the rate limiter\"]");
  EXPECT_EQ(jq("(.quests // .)[1:4] | map(.column)", b / "quests.json"), "[\"in-progress\",\"review\",\"done\"]");
  EXPECT_EQ(jq("(.agents // .) | map(.id) | sort", b / "agents.json"),
            "[\"agt_architect\",\"agt_engineer\",\"agt_lead\",\"agt_reviewer\",\"agt_scout\",\"agt_scribe\"]");
  EXPECT_EQ(jq("(.agents // .) | map(select(.displayName == \"Scout\") | .loadout)", b / "agents.json"),
            "[[\"async-patterns\"]]");
  // The demo is no project of the operator's: not among the recents.
  EXPECT_EQ(read(config() / "settings.json").find("halvicor-atlas-demo"), std::string::npos);

  const std::string first = demo_brain_content();
  frame = shoot({{"VESSARIN_BRAIN_DEMO", "1"}}, "again.png");
  ASSERT_TRUE(frame);
  EXPECT_EQ(demo_brain_content(), first);
}

TEST_F(DemoModeGui, APlantedLinkAtTheDemosLocalStateLeavesItsTargetAlone) {
  const stdfs::path victim = home_.path() / "victim";
  vessarin::testing::write_text(victim / "precious.txt", "keep");
  stdfs::create_directories(demo());
  stdfs::permissions(demo().parent_path(), stdfs::perms::owner_all);
  stdfs::create_directory_symlink(victim, demo() / ".vessarin");
  auto frame = shoot({{"VESSARIN_BRAIN_DEMO", "1"}});
  ASSERT_TRUE(frame);
  EXPECT_EQ(read(victim / "precious.txt"), "keep");
  EXPECT_EQ(std::distance(stdfs::directory_iterator(victim), stdfs::directory_iterator()), 1);
  EXPECT_FALSE(stdfs::is_symlink(demo() / ".vessarin"));
  EXPECT_TRUE(shows("halvicor-atlas-demo")(*frame));
}

TEST_F(DemoModeGui, AnUnusableTemporaryFolderSkipsTheBrainDemo) {
  // TMPDIR names a file: no folder can be made in it. The window starts on
  // the operator's project all the same.
  const stdfs::path file = home_.path() / "tmp-file";
  vessarin::testing::write_text(file, "x");
  platform::EnvChanges env = env_with({{"VESSARIN_BRAIN_DEMO", "1"}});
  env.set["TMPDIR"] = file.string();
  shot_ = artifacts_dir() / (name() + "-shot.png");
  stdfs::remove(shot_);
  env.set["VESSARIN_SHOT"] = shot_.string();
  auto app = start_vessarin_on(*x_, project(), env, &watch_);
  ASSERT_NE(app, nullptr);
  ASSERT_TRUE(app->wait(90s));
  EXPECT_EQ(app->exit_code(), std::optional<int>(0));
  ASSERT_TRUE(watch_.last());
  EXPECT_FALSE(shows("halvicor-atlas-demo")(*watch_.last()));
  EXPECT_TRUE(shows("Prompt finished")(*watch_.last()));
  EXPECT_TRUE(stdfs::exists(shot_));
}

TEST_F(DemoModeGui, TheTabVariableSelectsASideBarTab) {
  write_settings([](settings::Settings& s) { s.tab = settings::SidebarTab::Files; });
  const struct {
    const char* value;
    const char* title;
  } rows[] = {{" source control ", "Source Control"}, {"no such tab", "Explorer"}};
  for (const auto& r : rows) {
    auto frame = shoot({{"VESSARIN_SHOT_TAB", r.value}});
    ASSERT_TRUE(frame) << r.value;
    EXPECT_EQ(side_bar_title(*frame), r.title) << r.value;
  }
}

TEST_F(DemoModeGui, SkillsSectionWordsAllStartTheWindow) {
  for (const char* section : {"MCP", "servers", "hooks", "other"}) {
    auto frame = shoot({{"VESSARIN_SHOT_TAB", "skills"}, {"VESSARIN_SHOT_SECTION", section}});
    ASSERT_TRUE(frame) << section;
    EXPECT_EQ(side_bar_title(*frame), "Skills") << section;
  }
}

TEST_F(DemoModeGui, CentreValuesOpenTheirFixtures) {
  const struct {
    const char* value;
    std::vector<std::string> shown;
    std::vector<std::string> absent;
  } rows[] = {
      {"Welcome", {"acme-web", "payments-api", "No workspace"}, {}},
      {" welcome", {"proj"}, {"acme-web"}},
      {"import", {"Made 2026-07-06 21:04 on DESKTOP-OLD \u00b7 Vessarin 0.1.0"}, {}},
      {"export", {"Create a backup"}, {}},
      {"clone", {"vessarin/vessarin", "vessarin/vessarin-site", "octocat/hello-world", "No workspace"}, {}},
      {"console_preview",
       {"Dispatched to Scout", "Dispatched to Engineer", "Add login rate limiting", "Refactor token refresh"},
       {"Prompt finished"}},
      {"projects", {"acme-web", "payments-api", "mobile-app"}, {}},
      {"progress", {"Progress & achievements", "Changes shipped"}, {}},
      {"backup", {"Data & Backup", "Restore from a backup\u2026"}, {}},
      {"EDITOR", {"proj", "Go to File"}, {"acme-web"}},
      {"nonsense", {"proj", "Prompt finished"}, {"acme-web", "Create a backup"}},
  };
  for (const auto& r : rows) {
    auto frame = shoot({{"VESSARIN_SHOT_CENTER", r.value}}, std::string(r.value) + ".png");
    ASSERT_TRUE(frame) << r.value;
    for (const std::string& text : r.shown) EXPECT_TRUE(shows(text)(*frame)) << r.value << ": " << text;
    for (const std::string& text : r.absent) EXPECT_FALSE(shows(text)(*frame)) << r.value << ": " << text;
  }
  // The fixtures' recent projects never reach the operator's settings.
  EXPECT_EQ(read(config() / "settings.json").find("acme-web"), std::string::npos);
}

TEST_F(DemoModeGui, WithoutAPicturePathTheVariablesChangeNothing) {
  REQUIRE_PEER("diff");
  // A run without the variables, then one with them: the settings, the
  // project and the temporary folder as the first left them.
  const auto run = [&](const std::map<std::string, std::string>& vars) {
    auto app = start_vessarin_on(*x_, project(), env_with(vars), &watch_);
    ASSERT_NE(app, nullptr);
    ASSERT_TRUE(watch_.wait_for(shows("Ask, plan, or @mention files"))) << "no main frame";
    EXPECT_FALSE(shows("acme-web")(*watch_.last()));
    EXPECT_FALSE(shows("halvicor-atlas-demo")(*watch_.last()));
    ::kill(app->pid(), SIGTERM);
    ASSERT_TRUE(app->wait(30s));
  };
  run({});
  const stdfs::path before = home_.path() / "before";
  stdfs::create_directories(before);
  for (const stdfs::path& p : {config() / "settings.json", project(), tmp()}) {
    stdfs::copy(p, before / p.filename(), stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks);
  }
  run({{"VESSARIN_BRAIN_DEMO", "1"},
       {"VESSARIN_SHOT_TAB", "Skills"},
       {"VESSARIN_SHOT_SECTION", "mcp"},
       {"VESSARIN_SHOT_SELECT", "x"},
       {"VESSARIN_SHOT_CENTER", "welcome"}});
  for (const stdfs::path& p : {config() / "settings.json", project(), tmp()}) {
    platform::ProcessSpec diff;
    // Every open stamps the project's tidy time and its timeline, with or
    // without the variables.
    diff.argv = {"diff", "-r", "-x", "maintenance-state.json", "-x", "timeline.jsonl", (before / p.filename()).string(),
                 p.string()};
    diff.timeout = 20s;
    auto r = platform::run_process(diff);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(r->success()) << p << "\n" << r->stdout_text;
  }
  EXPECT_FALSE(stdfs::exists(demo()));
}

}  // namespace
}  // namespace vessarin::app::testing
