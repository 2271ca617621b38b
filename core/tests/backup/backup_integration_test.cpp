// Environment bundles against real folders: what an export writes per
// category and item, the manifest's form, what a restore reads back, and the
// manifests a restore refuses.
#include "backup/backup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "brain/base/write_lock.hpp"
#include "support/files.hpp"
#include "support/foreign_lock.hpp"
#include "support/peers.hpp"
#include "support/shell_output.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged_user.hpp"
#include "util/fs.hpp"

namespace vessarin::backup {
namespace {

namespace stdfs = std::filesystem;
using brain::BrainBundleCategory;
using testing::read_text;
using testing::write_text;

// Wraps a path in single quotes for the shell, so that names with spaces, such as "My App" or the
// bundle folder, stay one argument. The path must not contain a single quote itself.
std::string quoted(const stdfs::path& p) { return "'" + p.string() + "'"; }

// Builds a brain whose summary is {2, 1, 1, 1}: two memories, one skill, one agent, one artifact.
// Tests compare with these numbers, so a file added here can change what they expect.
void make_brain(const stdfs::path& b) {
  for (const char* f : {"brain.toml", ".gitignore", "edges.json", "skills.json", "agents.json", "quests.json",
                        "artifacts.json"}) {
    // Each file first holds its own name as text. For skills.json and artifacts.json that stays so
    // and is not valid JSON, so the counts of one skill and one artifact come from the folders and
    // not from these lists.
    write_text(b / f, f);
  }
  write_text(b / "memories.json", R"([{"id":"m1"},{"id":"m2"}])");
  write_text(b / "agents.json", R"({"agents":[{"id":"a"}]})");
  write_text(b / "skills/review/SKILL.md", "s");
  // A folder whose name starts with an underscore is left out of the skill count, which stays 1,
  // but it is still copied, as the recursive diff of the round trip shows.
  write_text(b / "skills/_draft/SKILL.md", "s");
  write_text(b / "artifacts/plan.md", "a");
}

// A configuration folder, a global brain root and projects under one folder.
struct Environment {
  // Has to stay the first member: the paths below are initialised from it in declaration order.
  testing::TempDir tmp;
  stdfs::path config = tmp / "config";
  stdfs::path global_root = tmp / "global";
  // Only named here and not created; the export makes the folder. The spaces in the name also put
  // the quoting of shell commands to use.
  stdfs::path bundle = tmp / "out" / "Vessarin Backup 2026-01-02 0304";

  Environment() {
    write_text(config / "settings.json", R"({"theme":"hacker"})");
    write_text(config / "accounts.json", R"([{"id":"acc"}])");
    write_text(config / "personas.json", "[]");
    write_text(config / "themes/dusk.toml", "name='dusk'");
    // Lies in a sub-folder, so it is copied with the themes but not counted: theme_count is 1, for
    // dusk.toml alone.
    write_text(config / "themes/extra/part.toml", "x");
    make_brain(brain_folder_of(global_root));
  }
  // Creates the project with a full brain and returns the project folder, not the brain, which is
  // the form project_row and the restore targets take.
  stdfs::path project(const std::string& name) {
    const stdfs::path folder = tmp / "projects" / name;
    make_brain(brain_folder_of(folder));
    return folder;
  }
  // Points at every global source and leaves projects empty for the test to fill. The paths are
  // only recorded, so a test may delete a source after this call and before the export to see how
  // a missing one is handled.
  BackupExportRequest everything(std::vector<BrainBundleCategory> categories) const {
    BackupExportRequest r;
    r.bundle_dir = bundle;
    r.categories = std::move(categories);
    r.app_version = "0.2.10";
    r.machine = "desk";
    // The time and machine are fixed values, so nothing in the request depends on the clock or the
    // host.
    r.created_display = "2026-01-02 03:04";
    r.created_epoch = 1767322440;
    r.settings_json = config / "settings.json";
    r.accounts_json = config / "accounts.json";
    r.themes_dir = config / "themes";
    r.personas_json = config / "personas.json";
    r.global_brain = brain_folder_of(global_root);
    return r;
  }
};

// The project's name is the last component of its folder, and the export derives the slug from
// that name.
ExportProject project_row(const stdfs::path& folder) {
  return ExportProject{folder.filename().string(), folder, brain_folder_of(folder)};
}

TEST(BackupSlug, FollowsTheNameAndStaysUnique) {
  struct Case {
    std::string name;
    std::vector<std::string> taken;
    std::string slug;
  };
  // A space becomes a hyphen, hyphens at the ends are trimmed and underscores are kept. A taken
  // slug gets a number from 2 upward: "My App" with My-App and My-App-2 taken gives My-App-3. If
  // nothing usable is left, as with the Japanese name or the empty one, the slug is "project".
  const Case cases[] = {
      {"My App", {}, "My-App"},
      {"My-App", {"My-App"}, "My-App-2"},
      {"My App", {"My-App", "My-App-2"}, "My-App-3"},
      {"\xe3\x83\x97\xe3\x83\xad\xe3\x82\xb8\xe3\x82\xa7\xe3\x82\xaf\xe3\x83\x88", {}, "project"},
      {"__x__", {}, "__x__"},
      {"--x--", {}, "x"},
      {"", {}, "project"},
      {"../../x", {}, "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(project_slug(c.name, c.taken), c.slug) << c.name;
}

TEST(BackupSlug, FolderNamesOnly) {
  // The explicit length 3 keeps the NUL inside the last name; without it the view would end after
  // "a" and be a good name.
  const std::vector<std::string_view> bad_names = {"", ".", "..", "../../x", "a/b", "a\\b", std::string_view("a\0b", 3)};
  for (std::string_view bad : bad_names) {
    EXPECT_FALSE(is_folder_name(bad)) << bad;
  }
  // Three dots are an ordinary name to the file system; only "." and ".." have a meaning of their
  // own, so only those two are refused.
  for (std::string_view good : {"x", "My-App-2", "...", "project"}) EXPECT_TRUE(is_folder_name(good)) << good;
}

TEST(BackupTime, NamesTheFolderByTheMinute) {
  // Two days before the epoch is a negative count of seconds. It is held at 0, because converted
  // to an unsigned number it would become a huge one.
  const BundleTime t = bundle_time(std::chrono::system_clock::from_time_t(0) - std::chrono::hours(48));
  EXPECT_EQ(t.epoch, 0u);
  const BundleTime now = bundle_time(std::chrono::system_clock::now());
  EXPECT_EQ(bundle_folder_name(now), "Vessarin Backup " + now.folder_stamp);
  // The current time differs on each run, so only the length and the relation between the two
  // texts can be checked.
  EXPECT_EQ(now.folder_stamp.size(), std::string("2026-01-02 0304").size());
  // Dropping the character at index 13, the colon, turns the display form into the folder form:
  // "2026-01-02 03:04" becomes "2026-01-02 0304".
  EXPECT_EQ(now.display.substr(0, 13) + now.display.substr(14), now.folder_stamp);
}

TEST(BackupExport, EveryItemAndTwoProjectsRoundTrip) {
  REQUIRE_PEER("diff");
  REQUIRE_PEER("python3");
  Environment env;
  const stdfs::path a = env.project("My App");
  // Both names give the slug My-App, so the second project has to be numbered.
  const stdfs::path b = env.project("My-App");
  const stdfs::path none = env.tmp / "projects" / "no brain";
  stdfs::create_directories(none);
  BackupExportRequest r = env.everything({BrainBundleCategory::Memory, BrainBundleCategory::Skills,
                                          BrainBundleCategory::Agents, BrainBundleCategory::Artifacts,
                                          BrainBundleCategory::Progress});
  // The project without a brain stands between the other two, which shows that it is left out
  // without an error and takes up neither a manifest row nor a slug number.
  r.projects = {project_row(a), project_row(none), project_row(b)};
  auto done = run_backup_export(r);
  ASSERT_TRUE(done.ok()) << done.error().message;
  const brain::BackupManifest& m = done->manifest;
  ASSERT_EQ(m.projects.size(), 2u);
  EXPECT_EQ(m.projects[0].slug, "My-App");
  EXPECT_EQ(m.projects[1].slug, "My-App-2");
  EXPECT_EQ(m.projects[0].original_path, a.string());
  // The order is memories, skills, agents, artifacts, the same as the keys the script below checks
  // in global_summary.
  EXPECT_EQ(m.projects[0].summary, (brain::BrainSummary{2, 1, 1, 1}));
  EXPECT_TRUE(m.has_settings && m.has_themes && m.has_global_agents && m.has_global_brain);
  EXPECT_EQ(m.theme_count, 1u);
  const stdfs::path& out = env.bundle;
  // diff prints nothing and succeeds when the trees match, and only then does echo run. The exact
  // text "same\n" therefore rules out differing bytes as well as entries found on one side only.
  EXPECT_EQ(testing::shell_output("diff -r " + quoted(brain_folder_of(a)) + " " +
                                  quoted(out / "projects/My-App/brain") + " && echo same"),
            "same\n");
  // The comparison takes in the themes sub-folder, which is copied although it does not count as a
  // theme.
  EXPECT_EQ(testing::shell_output("diff -r " + quoted(env.config / "themes") + " " + quoted(out / "global/themes") +
                                  " && diff " + quoted(env.config / "accounts.json") + " " +
                                  quoted(out / "global/accounts.json") + " && echo same"),
            "same\n");
  EXPECT_FALSE(stdfs::exists(out / "projects/project"));
  // The manifest as another program reads it: keys, order and types.
  const std::string check =
      "import json,sys\n"
      "m=json.load(open(sys.argv[1]))\n"
      "keys=['format','created_epoch','created_display','machine','app_version','categories','has_settings',"
      "'has_themes','theme_count','has_global_agents','has_global_brain','global_summary','projects']\n"
      "assert list(m)==keys, list(m)\n"
      "assert m['format']=='halvicor-backup/1' and isinstance(m['created_epoch'],int)\n"
      "assert m['categories']==['memory','skills','agents','artifacts','progress']\n"
      "assert all(isinstance(m[k],bool) for k in keys if k.startswith('has_'))\n"
      "assert list(m['global_summary'])==['memories','skills','agents','artifacts']\n"
      "p=m['projects'][1]\n"
      "assert list(p)==['name','original_path','slug','summary'] and p['slug']=='My-App-2'\n"
      "print('ok')\n";
  // The script is kept outside the bundle, so that the search of the bundle below does not read
  // it.
  write_text(env.tmp / "check.py", check);
  // A failed assert ends the script before it prints, so any wrong key, order or type shows as
  // output other than "ok".
  EXPECT_EQ(testing::shell_output("python3 " + quoted(env.tmp / "check.py") + " " + quoted(out / "manifest.json")),
            "ok\n");
  // No secret of the credential store is ever named in a bundle.
  EXPECT_EQ(testing::shell_output("grep -rli 'api_key\\|token\\|secret' " + quoted(out) + " | wc -l"), "0\n");
}

TEST(BackupExport, CategoriesAndItemsChooseWhatIsCopied) {
  Environment env;
  const stdfs::path a = env.project("app");
  // accounts.json stays in place. It is nevertheless not copied, because accounts travel only
  // together with the settings.
  stdfs::remove(env.config / "settings.json");
  stdfs::remove(env.config / "themes/dusk.toml");
  // Skills is the only category, so whatever else turns up in the copied brain comes along
  // regardless of the choice.
  BackupExportRequest r = env.everything({BrainBundleCategory::Skills});
  r.projects = {project_row(a)};
  auto done = run_backup_export(r);
  ASSERT_TRUE(done.ok()) << done.error().message;
  std::vector<std::string> copied;
  for (const auto& e : stdfs::directory_iterator(env.bundle / "projects/app/brain")) {
    copied.push_back(e.path().filename().string());
  }
  // A directory iterator gives no fixed order, so the names are sorted before they are compared.
  std::sort(copied.begin(), copied.end());
  // brain.toml and .gitignore go with the brain even when just skills are chosen; the category
  // itself brings its folder and its JSON file. Memories, edges, agents, quests and artifacts stay
  // behind.
  EXPECT_EQ(copied, (std::vector<std::string>{".gitignore", "brain.toml", "skills", "skills.json"}));
  const brain::BackupManifest& m = done->manifest;
  // Settings missing: neither file; themes with only a sub-folder count 0;
  // personas only with "agents".
  EXPECT_FALSE(m.has_settings);
  EXPECT_FALSE(stdfs::exists(env.bundle / "global/settings.json"));
  EXPECT_FALSE(stdfs::exists(env.bundle / "global/accounts.json"));
  EXPECT_FALSE(m.has_themes);
  EXPECT_EQ(m.theme_count, 0u);
  // has_themes speaks only of theme files at the top level, so the folder can be copied while the
  // flag is false.
  EXPECT_TRUE(stdfs::exists(env.bundle / "global/themes/extra/part.toml"));
  EXPECT_FALSE(m.has_global_agents);
  EXPECT_FALSE(stdfs::exists(env.bundle / "global/personas.json"));
  // The summary counts the whole source brain, not the chosen categories.
  ASSERT_TRUE(m.global_summary.has_value());
  EXPECT_EQ(*m.global_summary, (brain::BrainSummary{2, 1, 1, 1}));
}

TEST(BackupExport, AFailedCopyLeavesNoManifest) {
  Environment env;
  // A read-only target, or anything else in the way of the first folder the
  // export makes, ends it with the file system's error.
  write_text(env.bundle / "global", "in the way");
  auto done = run_backup_export(env.everything({BrainBundleCategory::Memory}));
  ASSERT_FALSE(done.ok());
  // The message has to name the path in the way, so that the user can tell which item failed.
  EXPECT_NE(done.error().message.find("global"), std::string::npos) << done.error().message;
  // The manifest marks a finished bundle: a folder without one is refused on reading, so a
  // broken-off export cannot be restored by mistake.
  EXPECT_FALSE(stdfs::exists(env.bundle / "manifest.json"));
}

TEST(BackupExport, ACopyFailingMidwayLeavesNoManifest) {
  // Root reads files whatever their mode, so the chmod to 0 below would not stop the copy for it.
  RUN_AS_UNPRIVILEGED_USER();
  Environment env;
  // A project's brain file unreadable: the global files are written, then
  // the copy stops at that file.
  const stdfs::path a = env.project("app");
  ::chmod((brain_folder_of(a) / "memories.json").c_str(), 0);
  BackupExportRequest r = env.everything({BrainBundleCategory::Memory});
  r.projects = {project_row(a)};
  auto done = run_backup_export(r);
  ASSERT_FALSE(done.ok());
  EXPECT_NE(done.error().message.find("memories.json"), std::string::npos) << done.error().message;
  // The settings were already written, which proves that the failure came midway and not at the
  // start.
  EXPECT_TRUE(stdfs::exists(env.bundle / "global/settings.json"));
  EXPECT_FALSE(stdfs::exists(env.bundle / "manifest.json"));
}

TEST(BackupExport, AReadOnlyDestinationLeavesNoManifest) {
  RUN_AS_UNPRIVILEGED_USER();
  Environment env;
  const stdfs::path parent = env.bundle.parent_path();
  // The parent must exist before its mode can be changed. The bundle folder itself is left for the
  // export to create, and that is the step that fails.
  stdfs::create_directories(parent);
  ::chmod(parent.c_str(), 0555);
  auto done = run_backup_export(env.everything({BrainBundleCategory::Memory}));
  ::chmod(parent.c_str(), 0755);
  // Checked only once the mode is back to 0755: ASSERT returns from the test at once and would
  // otherwise leave the folder read-only.
  ASSERT_FALSE(done.ok());
  EXPECT_NE(done.error().message.find("Permission denied"), std::string::npos) << done.error().message;
  EXPECT_FALSE(stdfs::exists(env.bundle / "manifest.json"));
}

// Writes the manifest as plain text so that a test can leave a field out or give it twice, which a
// JSON writer would not do. The tail goes between two fields, so it must be empty or end with a
// comma.
std::string manifest_with(std::string_view format, std::string_view tail) {
  return std::string(R"({"format":")") + std::string(format) +
         R"(","created_epoch":1,"created_display":"d","machine":"m","app_version":"v","categories":["skills","notes"],)"
         R"("has_settings":true,"has_themes":false,)" +
         std::string(tail) + R"("has_global_agents":false,"has_global_brain":false})";
}

TEST(BackupManifestRead, RefusesWhatIsNotABundle) {
  testing::TempDir tmp;
  struct Case {
    std::string text;  // empty: no manifest.json at all
    std::string error;  // empty: accepted
  };
  // The field each accepted manifest needs. It is passed separately so that one case can omit it
  // and another repeat it.
  const std::string count = R"("theme_count":0,)";
  // Only the part of the format up to and including the slash is compared: "halvicor-backup/2" and
  // even "halvicor-backup/" are accepted, while the name without the slash is refused. A null
  // projects list reads as an empty one. Slugs become folder names below the bundle, so one that
  // is not a plain folder name refuses the whole manifest, and a NUL in it appears as "?" in the
  // message.
  const Case cases[] = {
      {"", "manifest.json"},
      {manifest_with("other/1", count), "not a Vessarin backup (format: other/1)"},
      {manifest_with("halvicor-backup", count), "not a Vessarin backup (format: halvicor-backup)"},
      {manifest_with("halvicor-backup/", count), ""},
      {manifest_with("halvicor-backup/2", count), ""},
      {manifest_with("halvicor-backup/1", ""), "missing field `theme_count`"},
      {manifest_with("halvicor-backup/1", count + R"("theme_count":1,)"), "duplicate field `theme_count`"},
      {manifest_with("halvicor-backup/1", count + R"("projects":null,)"), ""},
      {manifest_with("halvicor-backup/1",
                     count + R"("projects":[{"name":"x","original_path":"/x","slug":"../../x","summary":[0,0,0,0]}],)"),
       "project slug ../../x is not a folder name"},
      {manifest_with("halvicor-backup/1",
                     count + R"("projects":[{"name":"x","original_path":"/x","slug":"a/b","summary":[0,0,0,0]}],)"),
       "project slug a/b is not a folder name"},
      {manifest_with("halvicor-backup/1",
                     count + R"("projects":[{"name":"x","original_path":"/x","slug":"a\u0000","summary":[0,0,0,0]}],)"),
       "project slug a? is not a folder name"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Each case gets its own folder, so the case without a manifest cannot find one left by
    // another.
    const stdfs::path folder = tmp / std::to_string(n++);
    stdfs::create_directories(folder);
    if (!c.text.empty()) write_text(folder / "manifest.json", c.text);
    auto m = read_backup_manifest(folder);
    if (c.error.empty()) {
      ASSERT_TRUE(m.ok()) << c.text << ": " << m.error().message;
      EXPECT_EQ(m->categories, std::vector<std::string>{"skills"});  // "notes" dropped
      EXPECT_TRUE(m->projects.empty());
    } else {
      ASSERT_FALSE(m.ok()) << c.text;
      // A partial match is enough, since the reader may put more text around the part that
      // matters.
      EXPECT_NE(m.error().message.find(c.error), std::string::npos) << m.error().message;
    }
  }
  // A ten-megabyte original path reads (the dialog cuts it to one line).
  const stdfs::path big = tmp / "big";
  stdfs::create_directories(big);
  // The path is 10 << 20 = 10485760 bytes long and has to come back whole. The summary is given
  // here as an array of four numbers, a form the reader accepts besides the object that an export
  // writes.
  write_text(big / "manifest.json",
             manifest_with("halvicor-backup/1", count + R"("projects":[{"name":"x","original_path":")" +
                                                    std::string(10u << 20, 'p') +
                                                    R"(","slug":"x","summary":[0,0,0,0]}],)"));
  auto m = read_backup_manifest(big);
  ASSERT_TRUE(m.ok()) << m.error().message;
  EXPECT_EQ(m->projects.at(0).original_path.size(), 10u << 20);
}

TEST(BackupManifestRead, KeepsTheNamesOfKnownCategoriesInOrder) {
  testing::TempDir tmp;
  // Puts the list into an otherwise valid manifest without changing it, so the categories are the
  // only thing that varies.
  const auto with_categories = [](const std::string& list) {
    return std::string(R"({"format":"halvicor-backup/1","created_epoch":1,"created_display":"d","machine":"m",)") +
           R"("app_version":"v","categories":)" + list +
           R"(,"has_settings":false,"has_themes":false,"theme_count":0,"has_global_agents":false,)"
           R"("has_global_brain":false})";
  };
  std::string many = "[";
  // Even positions hold "agents" and odd ones the unknown "x", so 10000 entries leave 5000 to
  // keep.
  for (int i = 0; i < 10000; ++i) many += std::string(i == 0 ? "" : ",") + (i % 2 == 0 ? "\"agents\"" : "\"x\"");
  many += "]";
  struct Case {
    std::string list;
    std::vector<std::string> kept;
  };
  // Names match exactly: "Memory", "memories" and a "skills" with a NUL at its end are dropped
  // without an error. A repeated name is kept twice, so the reader filters but does not remove
  // duplicates.
  const std::vector<Case> cases = {
      {R"(["skills","Memory","memories","progress","skills","nope"])", {"skills", "progress", "skills"}},
      {"[]", {}},
      {R"(["skills\u0000","memory"])", {"memory"}},
      {many, std::vector<std::string>(5000, "agents")},
  };
  int n = 0;
  for (const Case& c : cases) {
    const stdfs::path folder = tmp / std::to_string(n++);
    write_text(folder / "manifest.json", with_categories(c.list));
    auto m = read_backup_manifest(folder);
    ASSERT_TRUE(m.ok()) << m.error().message;
    // The message is cut to 80 characters because one of the lists has 10000 entries.
    EXPECT_EQ(m->categories, c.kept) << c.list.substr(0, 80);
  }
}

TEST(BackupImport, RestoresTheChosenPartsIntoThisComputer) {
  REQUIRE_PEER("diff");
  Environment env;
  const stdfs::path a = env.project("app");
  BackupExportRequest r = env.everything({BrainBundleCategory::Memory, BrainBundleCategory::Skills});
  r.projects = {project_row(a)};
  // Removed before the export, so the bundle has settings but no accounts. The missing file does
  // not make the export fail.
  stdfs::remove(env.config / "accounts.json");
  ASSERT_TRUE(run_backup_export(r).ok());

  // Another computer: a configuration folder with its own accounts, and a
  // project folder without a .vessarin folder yet.
  testing::TempDir other;
  write_text(other / "config/accounts.json", "mine");
  write_text(other / "config/settings.json", "old");
  BackupImportRequest in;
  in.bundle_dir = env.bundle;
  in.categories = {BrainBundleCategory::Memory, BrainBundleCategory::Skills};
  // "absent" is not in the bundle. Such a target is skipped: it is not counted, gives no error and
  // gets no brain folder.
  in.projects = {RestoreTarget{"app", other / "work/app"}, RestoreTarget{"absent", other / "work/absent"}};
  in.settings_dir = other / "config";
  in.global_brain_root = other / "global";
  // Everything is asked for, including the global agents that this bundle lacks. The report says
  // what was really restored, so that flag comes back false instead of failing the import.
  in.restore_settings = in.restore_themes = in.restore_global_agents = in.restore_global_brain = true;
  in.restart_suggested = true;
  auto report = run_backup_import(in);
  ASSERT_TRUE(report.ok()) << report.error().message;
  EXPECT_EQ(report->projects, 1u);
  EXPECT_TRUE(report->settings);
  EXPECT_FALSE(report->global_agents);  // "agents" was not exported
  EXPECT_TRUE(report->global_brain);
  // Counts as the export does: dusk.toml is a theme, the file in the sub-folder is not.
  EXPECT_EQ(report->themes, 1u);
  EXPECT_TRUE(report->restart_suggested);
  EXPECT_EQ(read_text(other / "config/settings.json"), R"({"theme":"hacker"})");
  EXPECT_EQ(read_text(other / "config/accounts.json"), "mine");  // not in the bundle: kept
  // The new brain has to hold exactly the bundle's entries, so a lock or temporary file left
  // behind in it would show here as a difference.
  EXPECT_EQ(testing::shell_output("diff -r " + quoted(env.bundle / "projects/app/brain") + " " +
                                  quoted(brain_folder_of(other / "work/app")) + " && echo same"),
            "same\n");
  EXPECT_FALSE(stdfs::exists(other / "work/absent/.vessarin/brain"));
  // One project takes the singular; zero and two take the plural.
  EXPECT_EQ(import_success_text(report->projects), "Restored — 1 project imported.");
  EXPECT_EQ(import_success_text(2), "Restored — 2 projects imported.");
  EXPECT_EQ(export_success_text(0), "Backup created — 0 projects plus your global environment.");
}

// A bundle with every item and the project "shop", restored over another
// computer whose files all differ from the bundle's, so that a restore that
// reached any of them would show in a comparison with copies made first.
struct RestoreScene {
  Environment env;
  testing::TempDir other;
  stdfs::path config = other / "config";
  stdfs::path global_root = other / "global";
  stdfs::path shop = other / "work/shop";
  stdfs::path outside = other / "outside";
  stdfs::path snapshots = other / "snapshots";

  // Exports first, then fills the second computer with "old" in each file. Its brains hold just
  // four files, so a restore would show both as changed files and as added ones.
  RestoreScene() {
    BackupExportRequest r = env.everything({BrainBundleCategory::Memory, BrainBundleCategory::Skills,
                                            BrainBundleCategory::Agents, BrainBundleCategory::Artifacts,
                                            BrainBundleCategory::Progress});
    r.projects = {project_row(env.project("shop"))};
    // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
    // constructor.
    EXPECT_TRUE(run_backup_export(r).ok());
    for (const char* f : {"settings.json", "accounts.json", "personas.json", "themes/dusk.toml"}) {
      write_text(config / f, "old");
    }
    for (const stdfs::path& b : {brain_folder_of(global_root), brain_folder_of(shop)}) {
      for (const char* f : {"brain.toml", "memories.json", "skills/review/SKILL.md", "agents.json"}) {
        write_text(b / f, "old");
      }
    }
    // Both folders have to exist beforehand: tests rename items into outside, and the copies made
    // by snapshot() need their parent folder.
    stdfs::create_directories(outside);
    stdfs::create_directories(snapshots);
  }
  // Copies of what a refused restore must leave as it was.
  void snapshot() {
    // To be called after a test has changed the scene and before the restore runs; otherwise the
    // test's own changes would count as differences.
    for (const stdfs::path& p : {config, global_root, shop}) {
      // Links are copied as links. Followed, they would become ordinary files and folders in the
      // copy, and the scene would not be kept as it was.
      stdfs::copy(p, snapshots / p.filename(), stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks);
    }
  }
  // Gives one "same" line for each of the three folders, so a caller that expects nothing to have
  // changed compares with "same\nsame\nsame\n".
  std::string compare_with_snapshots() const {
    std::string out;
    for (const stdfs::path& p : {config, global_root, shop}) {
      out += testing::shell_output("diff -r " + quoted(snapshots / p.filename()) + " " + quoted(p) + " && echo same");
    }
    return out;
  }
  // Asks for all the bundle contains, so that a check made too late would already have let some
  // part be written.
  BackupImportRequest everything() const {
    BackupImportRequest in;
    in.bundle_dir = env.bundle;
    in.categories = {BrainBundleCategory::Memory, BrainBundleCategory::Skills, BrainBundleCategory::Agents,
                     BrainBundleCategory::Artifacts, BrainBundleCategory::Progress};
    in.projects = {RestoreTarget{"shop", shop}};
    in.settings_dir = config;
    in.global_brain_root = global_root;
    in.restore_settings = in.restore_themes = in.restore_global_agents = in.restore_global_brain = true;
    in.restart_suggested = true;
    return in;
  }
};

TEST(BackupImport, RefusesABundleWhoseShapeLeadsOutsideIt) {
  REQUIRE_PEER("diff");
  enum class Put { LinkOut, Fifo, File };
  struct Case {
    std::string place;
    Put put;
    std::string error;
  };
  // The linked places are the manifest and the fixed files and folders of the bundle's layout, at
  // each level down to a brain. The last two rows put the wrong kind of thing in a place: a pipe
  // for a file and a file for a folder.
  const std::vector<Case> cases = {
      {"manifest.json", Put::LinkOut, "manifest.json in the backup is a link"},
      {"global", Put::LinkOut, "global in the backup is a link"},
      {"global/settings.json", Put::LinkOut, "global/settings.json in the backup is a link"},
      {"global/accounts.json", Put::LinkOut, "global/accounts.json in the backup is a link"},
      {"global/personas.json", Put::LinkOut, "global/personas.json in the backup is a link"},
      {"global/themes", Put::LinkOut, "global/themes in the backup is a link"},
      {"global/brain", Put::LinkOut, "global/brain in the backup is a link"},
      {"projects", Put::LinkOut, "projects in the backup is a link"},
      {"projects/shop", Put::LinkOut, "projects/shop in the backup is a link"},
      {"projects/shop/brain", Put::LinkOut, "projects/shop/brain in the backup is a link"},
      {"global/settings.json", Put::Fifo, "global/settings.json in the backup is not a file"},
      {"projects", Put::File, "projects in the backup is not a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.place);
    // A new scene for each case, since the case damages the bundle.
    RestoreScene scene;
    const stdfs::path at = scene.env.bundle / c.place;
    switch (c.put) {
      case Put::LinkOut: {
        // The place's own contents moved out of the bundle and linked back:
        // followed, the link would restore them as if they were the bundle's.
        const stdfs::path out = scene.outside / "moved";
        // A rename does not cross file systems, so this relies on both temporary folders being on
        // the same one.
        stdfs::rename(at, out);
        stdfs::create_symlink(out, at);
        break;
      }
      // Opening a pipe for reading waits until a writer appears, so its kind has to be checked
      // before it is opened; otherwise the restore would hang here instead of failing.
      case Put::Fifo:
        stdfs::remove(at);
        ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
        break;
      case Put::File:
        // The place may be a folder with contents, which a plain remove would not delete.
        stdfs::remove_all(at);
        write_text(at, "not a folder");
        break;
    }
    scene.snapshot();
    auto manifest = read_backup_manifest(scene.env.bundle);
    ASSERT_FALSE(manifest.ok());
    EXPECT_EQ(manifest.error().message, c.error);
    // The import is called by itself and gives the same message, so it makes the check again and
    // does not rely on the manifest having been read before.
    auto report = run_backup_import(scene.everything());
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error().message, c.error);
    EXPECT_EQ(scene.compare_with_snapshots(), "same\nsame\nsame\n");
  }
  // Links inside a brain or the themes stay skipped, as before.
  RestoreScene scene;
  write_text(scene.outside / "secret", "secret");
  // Deeper links do not refuse the bundle: the restore succeeds and leaves them out, unlike a link
  // at one of the places in the table above.
  stdfs::create_symlink(scene.outside / "secret", scene.env.bundle / "projects/shop/brain/skills/review/leak.md");
  stdfs::create_symlink(scene.outside / "secret", scene.env.bundle / "global/themes/leak.toml");
  ASSERT_TRUE(read_backup_manifest(scene.env.bundle).ok());
  auto report = run_backup_import(scene.everything());
  ASSERT_TRUE(report.ok()) << report.error().message;
  EXPECT_FALSE(path_exists(brain_folder_of(scene.shop) / "skills/review/leak.md"));
  EXPECT_FALSE(path_exists(scene.config / "themes/leak.toml"));
}

TEST(BackupImport, ReplacesATargetsLinksInsteadOfWritingThroughThem) {
  REQUIRE_PEER("diff");
  RestoreScene scene;
  const stdfs::path brain = brain_folder_of(scene.shop);
  // A memories.json committed as a link to a file of the operator's: the
  // restore replaces the link and the file keeps its bytes.
  write_text(scene.outside / "bashrc", "export PATH=/mine\n");
  // A link cannot be created over an existing name, so the old file has to go first.
  stdfs::remove(brain / "memories.json");
  stdfs::create_symlink(scene.outside / "bashrc", brain / "memories.json");
  // The same for the settings file.
  write_text(scene.outside / "settings", "mine");
  stdfs::remove(scene.config / "settings.json");
  stdfs::create_symlink(scene.outside / "settings", scene.config / "settings.json");
  auto report = run_backup_import(scene.everything());
  ASSERT_TRUE(report.ok()) << report.error().message;
  // Had the restore opened the target by its name, the write would have gone through the link into
  // this file.
  EXPECT_EQ(read_text(scene.outside / "bashrc"), "export PATH=/mine\n");
  EXPECT_EQ(read_text(scene.outside / "settings"), "mine");
  EXPECT_FALSE(stdfs::is_symlink(brain / "memories.json"));
  EXPECT_EQ(read_text(brain / "memories.json"), read_text(scene.env.bundle / "projects/shop/brain/memories.json"));
  EXPECT_EQ(read_text(scene.config / "settings.json"), R"({"theme":"hacker"})");
  // No temporary file is left beside the replaced ones.
  EXPECT_EQ(testing::shell_output("find " + quoted(scene.other.path()) + " -name '*.tmp-*' | wc -l"), "0\n");
}

TEST(BackupImport, RefusesATargetFolderThatIsALinkBeforeAnyWrite) {
  REQUIRE_PEER("diff");
  struct Case {
    std::string folder;  // below the project folder (or, with `config`, the settings folder); made a link out
    bool config = false;
  };
  // The brain's path is tried at each level, from .vessarin down to a single skill's folder, and
  // the themes folder on the settings side. A linked file is replaced, but a linked folder refuses
  // the whole restore, since everything below it would be written elsewhere.
  for (const Case& c : {Case{".vessarin/brain/skills"}, Case{".vessarin/brain/skills/review"},
                        Case{".vessarin/brain"}, Case{".vessarin"}, Case{"themes", true}}) {
    SCOPED_TRACE(c.folder);
    RestoreScene scene;
    // The place is below the settings folder for the themes case and below the project for the
    // others.
    const stdfs::path at = (c.config ? scene.config : scene.shop) / c.folder;
    const stdfs::path out = scene.outside / "moved";
    stdfs::rename(at, out);
    stdfs::create_symlink(out, at);
    scene.snapshot();
    // The snapshot keeps the link, which still points at this same folder, so comparing through it
    // would compare the folder with itself. A real copy of the contents is what reveals a write
    // through the link.
    stdfs::copy(out, scene.snapshots / "moved", stdfs::copy_options::recursive);
    auto report = run_backup_import(scene.everything());
    ASSERT_FALSE(report.ok());
    EXPECT_EQ(report.error().message, at.string() + " is a link");
    // The settings and the global brain were asked for too and are unchanged, so all targets are
    // checked before the first write.
    EXPECT_EQ(scene.compare_with_snapshots(), "same\nsame\nsame\n");
    EXPECT_EQ(testing::shell_output("diff -r " + quoted(scene.snapshots / "moved") + " " + quoted(out) +
                                    " && echo same"),
              "same\n");
  }
}

TEST(BackupImport, AProjectFolderNamedInNonUtf8BytesRoundTrips) {
  REQUIRE_PEER("diff");
  Environment env;
  // The byte e9 on its own is not valid UTF-8, though a file system that treats names as bytes
  // accepts it.
  const stdfs::path a = env.project("caf\xe9");
  BackupExportRequest r = env.everything({BrainBundleCategory::Memory, BrainBundleCategory::Skills});
  r.projects = {project_row(a)};
  auto done = run_backup_export(r);
  ASSERT_TRUE(done.ok()) << done.error().message;
  auto m = read_backup_manifest(env.bundle);
  ASSERT_TRUE(m.ok()) << m.error().message;
  ASSERT_EQ(m->projects.size(), 1u);
  // The manifest is text: the name is kept lossily, the slug plainly.
  EXPECT_EQ(m->projects[0].name, "caf\xEF\xBF\xBD");
  EXPECT_EQ(m->projects[0].slug, "caf");
  testing::TempDir other;
  const stdfs::path target = other / "caf\xe9";
  BackupImportRequest in;
  in.bundle_dir = env.bundle;
  in.categories = {BrainBundleCategory::Memory, BrainBundleCategory::Skills};
  // The slug connects the bundle's folder with the target, so the altered name does no harm, and
  // the target path keeps its raw byte.
  in.projects = {RestoreTarget{m->projects[0].slug, target}};
  auto report = run_backup_import(in);
  ASSERT_TRUE(report.ok()) << report.error().message;
  EXPECT_EQ(report->projects, 1u);
  EXPECT_EQ(testing::shell_output("diff -r " + quoted(env.bundle / "projects/caf/brain") + " " +
                                  quoted(brain_folder_of(target)) + " && echo same"),
            "same\n");
}

TEST(BackupImport, WaitsForNoWriterItCannotOutlast) {
  Environment env;
  const stdfs::path a = env.project("app");
  BackupExportRequest r = env.everything({BrainBundleCategory::Memory});
  r.projects = {project_row(a)};
  ASSERT_TRUE(run_backup_export(r).ok());
  testing::TempDir other;
  const stdfs::path target = other / "app";
  // Differs from the two memories in the bundle, so a restore that wrote despite the lock would be
  // seen in the last check.
  write_text(brain_folder_of(target) / "memories.json", "[]");
  // Another process is mid-change in the destination brain: the restore
  // does not write under it, and says why.
  testing::LockHolder holder(target);
  BackupImportRequest in;
  in.bundle_dir = env.bundle;
  in.categories = {BrainBundleCategory::Memory};
  in.projects = {RestoreTarget{"app", target}};
  auto report = run_backup_import(in);
  ASSERT_FALSE(report.ok());
  // The import gives up with the brain's own lock message, passed on unchanged.
  EXPECT_EQ(report.error().message, std::string(::vessarin::brain::kWriteLockTimeout));
  EXPECT_EQ(read_text(brain_folder_of(target) / "memories.json"), "[]");
}

}  // namespace
}  // namespace vessarin::backup
