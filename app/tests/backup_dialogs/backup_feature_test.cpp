// The backup dialogs and their requests over real folders, with a scripted
// folder dialog and jobs run in place: what the export dialog offers, what
// the import dialog shows of a bundle, the refusals that keep a dialog open,
// a job the pool refuses, and whole round trips through the feature's logic
// step with the texts the operator reads.
#include <gtest/gtest.h>
#include <imgui.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <stdexcept>

#include "backup/backup.hpp"
#include "backup_dialogs/backup_dialogs.hpp"
#include "backup_dialogs/backup_feature.hpp"
#include "support/fake_backup_backend.hpp"
#include "support/fake_window_facts.hpp"
#include "support/files.hpp"
#include "support/headless_ui.hpp"
#include "support/shell_output.hpp"
#include "support/temp_dir.hpp"
#include "support/unprivileged_user.hpp"

namespace vessarin::app::backup_dialogs {
namespace {

namespace stdfs = std::filesystem;
using app::testing::has_text;
using vessarin::testing::read_text;
using vessarin::testing::write_text;

// Stands in for the native folder dialog. Answers leave the queue front first, one for each dialog
// shown, and each request's title is kept so a test can tell which question was asked and how
// often. A test has to queue its answers before the request that uses them, because the jobs run
// in place.
class ScriptedPicker final : public FolderPicker {
 public:
  std::optional<stdfs::path> pick(const CancelFlag&) override { return next(); }
  std::optional<stdfs::path> pick_with(const CancelFlag&, const Options& options) override {
    titles.push_back(options.title);
    starts.push_back(options.start);
    return next();
  }
  // With a dialog available, the base class does the work and comes back through pick_with, which
  // is where the title and start folder are recorded. The unavailable branch records the title
  // itself and takes nothing from answers, so a queued folder stays there for the next request.
  Outcome pick_outcome(const CancelFlag& cancel, const Options& options) override {
    if (!unavailable) return FolderPicker::pick_outcome(cancel, options);
    titles.push_back(options.title);
    // The second member marks that no dialog could be shown, which the feature tells apart from a
    // dialog that closed without a folder.
    return Outcome{std::nullopt, true};
  }
  std::deque<std::optional<stdfs::path>> answers;
  bool unavailable = false;  // no dialog can be shown
  std::vector<std::string> titles;
  std::vector<std::optional<stdfs::path>> starts;

 private:
  // An empty queue gives the same nullopt as a queued nullopt, so a test that queues too few
  // answers sees "no folder chosen" and not a failure here.
  std::optional<stdfs::path> next() {
    if (answers.empty()) return std::nullopt;
    auto a = answers.front();
    answers.pop_front();
    return a;
  }
};

// Writes a small brain under root: its toml, one memory and one skill. The restore tests compare
// the memory text byte for byte, so a change here must be made there too.
void make_brain(const stdfs::path& root) {
  const stdfs::path b = backup::brain_folder_of(root);
  write_text(b / "brain.toml", "v=1");
  write_text(b / "memories.json", R"([{"id":"m"}])");
  write_text(b / "skills/review/SKILL.md", "s");
}

// Shared setup: a config folder, a global brain and a saves folder on disk, and a feature wired to
// fakes. A test prepares projects, recents and program_ first, then calls make(), then drives the
// feature by a request followed by step(). Nothing that reaches feature_ may run before make().
class BackupFeatureTest : public ::testing::Test {
 protected:
  // The counts and texts expected later rest on these files: one theme gives "Themes (1)", and
  // with no agents written there is no "Global agents" row.
  BackupFeatureTest() {
    write_text(config() / "settings.json", R"({"theme":"dusk"})");
    write_text(config() / "themes/dusk.toml", "x");
    make_brain(tmp_ / "global");
    stdfs::create_directories(tmp_ / "saves");
  }
  stdfs::path config() const { return tmp_ / "config"; }

  // Builds a fresh feature, and may be called again within a test. The old feature goes first
  // because it was built over *facts_, which the next line replaces.
  void make(std::optional<stdfs::path> workspace = std::nullopt) {
    feature_.reset();
    facts_.emplace(settings_, std::move(workspace));
    BackupServices s;
    s.environment.config_dir = config();
    s.environment.global_brain_root = tmp_ / "global";
    s.environment.app_version = "0.2.10";
    s.environment.machine = "desk";
    // program_ is copied here, so a test that changes it has to call make() again before the
    // install folder check sees the new path.
    s.environment.program = program_;
    s.picker = picker_;
    s.pickers = std::make_shared<PickerGate>();
    s.backend = backend_;
    feature_.reset();
    // An empty registry and handler set keep the dialogs of an earlier feature from being drawn
    // beside the new ones.
    places_ = Registry{};
    handlers_ = CommandHandlers{};
    feature_.emplace(ui_.ctx(), *facts_, std::move(s));
    FeatureSetup setup{places_, handlers_};
    feature_->install(setup);
  }
  BackupState& state() { return feature_->state(); }
  // One pass of the feature's logic. An accepted export needs two: the first takes the chosen
  // folder and starts the job, the second takes the job's result. A refused folder needs just one.
  void step() { feature_->logic(ui_.ctx()); }
  // One frame of every registered backup dialog that is shown; its texts.
  std::vector<std::string> frame(const std::function<void()>& input = {}) {
    // Input is queued once, ahead of the first of the four frames, so a key press is not repeated
    // on the later ones.
    if (input) input();
    // A modal fits itself to its content over its first frames.
    for (int i = 0; i < 4; ++i) {
      ui_.frame([&](ui::Context& ctx) {
        for (const WindowEntry& d : places_.dialogs()) {
          if (d.shown()) d.draw(ctx);
        }
      });
    }
    // Every run the frame report carries has a place on the screen.
    for (const ui::DrawnText& t : ui::drawn_texts(ImGui::GetDrawData(), *ImGui::GetIO().Fonts, false)) {
      // A NaN or infinite coordinate would still leave the text in the list, so a test that only
      // looks for words would miss a broken layout.
      const bool placed = std::isfinite(t.rect.x0) && std::isfinite(t.rect.y0) && std::isfinite(t.rect.x1) &&
                          std::isfinite(t.rect.y1) &&
                          std::all_of(t.words.begin(), t.words.end(), [](float w) { return std::isfinite(w); });
      // EXPECT and not ASSERT, since gtest's fatal assertions return without a value and this
      // function returns the texts.
      EXPECT_TRUE(placed) << t.text;
    }
    return ui_.texts();
  }
  // A fatal failure in here returns only from this helper, so callers wrap it in
  // ASSERT_NO_FATAL_FAILURE to stop the test as well.
  void click_word(std::string_view word) {
    ASSERT_TRUE(ui_.click_word(word, [&](ui::Context& ctx) {
      for (const WindowEntry& d : places_.dialogs()) {
        if (d.shown()) d.draw(ctx);
      }
    })) << word;
  }

  // Declared first, so it exists when backend_ is initialised from its path and is destroyed after
  // the members that use the folders.
  vessarin::testing::TempDir tmp_;
  app::testing::HeadlessUi ui_{1280, 900, app::testing::vessarin_fonts()};
  settings::Settings settings_;
  std::optional<app::testing::FakeWindowFacts> facts_;
  std::shared_ptr<ScriptedPicker> picker_ = std::make_shared<ScriptedPicker>();
  std::optional<stdfs::path> program_;
  std::shared_ptr<app::testing::FakeBackupBackend> backend_ =
      std::make_shared<app::testing::FakeBackupBackend>(tmp_ / "saves");
  Registry places_;
  CommandHandlers handlers_;
  // Declared last, so it is destroyed before the facts, registry, handlers and UI it was built
  // over. Keep it at the end when adding members.
  std::optional<BackupFeature> feature_;
};

TEST_F(BackupFeatureTest, TheExportDialogOffersProjectsWithABrainOnce) {
  const stdfs::path active = tmp_ / "work" / "active";
  const stdfs::path bare = tmp_ / "work" / "bare";
  const stdfs::path recent = tmp_ / "work" / "recent";
  stdfs::create_directories(bare);
  make_brain(active);
  make_brain(recent);
  // Of the four recents, bare has no brain, gone does not exist and active is also the open
  // workspace. That leaves two rows: active first and ticked, then recent unticked.
  settings_.recents = {bare, active, tmp_ / "work" / "gone", recent};
  make(active);
  feature_->open_export_dialog();
  ASSERT_TRUE(state().export_dialog);
  const BackupExportDialog& d = *state().export_dialog;
  ASSERT_EQ(d.projects.size(), 2u);
  EXPECT_EQ(d.projects[0].folder, active);
  EXPECT_TRUE(d.projects[0].include);
  EXPECT_EQ(d.projects[1].name, "recent");
  EXPECT_FALSE(d.projects[1].include);
  EXPECT_EQ(d.projects[1].brain, recent / ".vessarin" / "brain");
  EXPECT_TRUE(d.include_settings && d.include_themes && d.include_global_brain);
  const auto texts = frame();
  EXPECT_TRUE(has_text(texts, "Create a backup"));
  EXPECT_TRUE(has_text(texts, "The global (cross-project) brain"));
  EXPECT_TRUE(has_text(texts, "Progress & missions"));
  EXPECT_FALSE(has_text(texts, "No projects with saved data yet."));

  // An active project without a brain is not offered; the category ticks
  // of the last opening stay, the items are ticked again.
  state().export_dialog->categories = {false, true, false, false, false};
  state().export_dialog->include_settings = false;
  (void)frame();  // the dialog hands its ticks back
  // Called directly with a project without a brain, no recents and no global brain, which accounts
  // for the empty project list and the unticked global brain below.
  open_backup_export_dialog(state(), bare, {}, false);
  EXPECT_TRUE(state().export_dialog->projects.empty());
  // The two kinds of tick part here: the categories come back as {false, true, false, false,
  // false}, while include_settings, cleared above, is true again.
  EXPECT_EQ(state().export_dialog->categories, (CategoryTicks{false, true, false, false, false}));
  EXPECT_TRUE(state().export_dialog->include_settings);
  EXPECT_FALSE(state().export_dialog->include_global_brain);
  for (int i = 0; i < 2; ++i) {
    ui_.frame([&](ui::Context& ctx) { (void)show_backup_export_modal(ctx, *state().export_dialog, false); });
  }
  EXPECT_TRUE(has_text(ui_.texts(), "No projects with saved data yet."));
  EXPECT_FALSE(has_text(ui_.texts(), "global (cross-project)"));
}

TEST_F(BackupFeatureTest, EscapeAndTheBackdropLeaveTheModalsOpenAndCancelChangesNothing) {
  make();
  feature_->open_export_dialog();
  (void)frame();
  (void)frame([&] { ui_.key(ui::Key::Escape); });
  (void)frame();
  EXPECT_TRUE(state().export_dialog);
  // The point (4, 4) is in the corner of the 1280 by 900 screen, outside the modal, so the click
  // lands on the backdrop.
  ui_.click(4, 4, [&](ui::Context& ctx) {
    for (const WindowEntry& d : places_.dialogs()) {
      if (d.shown()) d.draw(ctx);
    }
  });
  EXPECT_TRUE(state().export_dialog);
  ASSERT_NO_FATAL_FAILURE(click_word("Cancel"));
  EXPECT_FALSE(state().export_dialog);
  EXPECT_FALSE(state().status);
  // No title recorded means Cancel never asked for a folder.
  EXPECT_TRUE(picker_->titles.empty());
}

TEST_F(BackupFeatureTest, NoFolderDialogIsSaidAndLeavesNothingBusy) {
  picker_->unavailable = true;
  make();
  feature_->request_import_pick();
  step();
  EXPECT_EQ(state().status,
            (BackupStatus{BackupStatus::Kind::Error, "No file chooser is available (install zenity)."}));
  EXPECT_FALSE(state().import_dialog);
  // The next ask opens a dialog again; one that answers goes on.
  picker_->unavailable = false;
  const stdfs::path bundle = tmp_ / "not a bundle";
  // The folder exists but holds no manifest, so the second request gets past the chooser and fails
  // on the bundle instead.
  stdfs::create_directories(bundle);
  picker_->answers.push_back(bundle);
  feature_->request_import_pick();
  step();
  // One title comes from the unavailable request and one from the request that was answered, so
  // the first failure did not block the second dialog.
  EXPECT_EQ(picker_->titles.size(), 2u);
  ASSERT_TRUE(state().status);
  EXPECT_NE(state().status->text, "No file chooser is available (install zenity).");
}

TEST_F(BackupFeatureTest, RefusalsKeepTheExportDialogOpenWithTheirText) {
  make();
  feature_->open_export_dialog();
  BackupExportDialog& d = *state().export_dialog;
  // d refers into the optional in the state, so these writes change the dialog the request reads.
  // The reference is dead once make() below replaces the feature.
  d.include_settings = d.include_themes = d.include_global_brain = false;
  d.categories = {};
  feature_->request_export();
  // This refusal is there straight after the request, with no step() between, and no folder dialog
  // was opened for it.
  EXPECT_EQ(state().status, (BackupStatus{BackupStatus::Kind::Error, "Pick at least one thing to back up."}));
  EXPECT_TRUE(state().export_dialog);
  EXPECT_TRUE(picker_->titles.empty());
  EXPECT_TRUE(has_text(frame(), "Pick at least one thing to back up."));

  // Inside the install folder (<root>/current/bin/vessarin): refused, however
  // deep; its parent is fine.
  program_ = tmp_ / "inst" / "current" / "bin" / "vessarin";
  // Only folders are made; the program file itself does not exist. The chosen logs folder is a
  // sibling of bin, so the refusal covers the tree under current and not just the program's own
  // folder.
  stdfs::create_directories(tmp_ / "inst" / "current" / "logs");
  make();
  feature_->open_export_dialog();
  picker_->answers = {tmp_ / "inst" / "current" / "logs"};
  feature_->request_export();
  step();
  EXPECT_EQ(picker_->titles.back(), "Choose where to save the backup");
  EXPECT_EQ(picker_->starts.back(), tmp_ / "saves");
  ASSERT_TRUE(state().status);
  EXPECT_EQ(state().status->text, kInsideInstallFolder);
  EXPECT_TRUE(state().export_dialog);
  // The refusal comes before an export starts, so the dialog is still there for another choice of
  // folder.
  EXPECT_FALSE(state().running);

  // The pool refuses the job: nothing stays busy, the dialog stays usable.
  picker_->answers = {tmp_ / "saves"};
  backend_->refuse_posts = 2;  // the folder dialog runs, the export is refused
  feature_->request_export();
  step();
  ASSERT_TRUE(state().status);
  EXPECT_EQ(state().status->text, "Backup failed: could not start the backup job: the pool is closed");
  EXPECT_FALSE(state().running);
  EXPECT_TRUE(state().export_dialog);
}

TEST_F(BackupFeatureTest, AnExportThenItsRestoreThroughTheDialogs) {
  const stdfs::path project = tmp_ / "work" / "shop";
  make_brain(project);
  make(project);
  feature_->open_export_dialog();
  picker_->answers = {tmp_ / "saves"};
  feature_->request_export();
  step();
  EXPECT_FALSE(state().export_dialog);
  step();
  EXPECT_FALSE(state().running);
  ASSERT_TRUE(state().status);
  EXPECT_EQ(state().status->text, "Backup created — 1 project plus your global environment.");
  EXPECT_EQ(state().status->kind, BackupStatus::Kind::Success);
  ASSERT_TRUE(state().last_backup);
  // A copy, because the requests further down work on the same state and the path is needed to the
  // end of the test.
  const stdfs::path bundle = *state().last_backup;
  EXPECT_TRUE(stdfs::exists(bundle / "manifest.json"));
  EXPECT_EQ(bundle.parent_path(), tmp_ / "saves");

  // The same minute again: refused.
  feature_->open_export_dialog();
  picker_->answers = {tmp_ / "saves"};
  feature_->request_export();
  step();
  EXPECT_EQ(state().status->text, bundle.string() + " already exists.");
  EXPECT_TRUE(state().export_dialog);
  // Closed by hand, since the refused export left it open and the rest of the test is about
  // importing.
  state().export_dialog.reset();

  // A folder that is not a bundle.
  picker_->answers = {tmp_ / "work"};
  feature_->request_import_pick();
  step();
  EXPECT_EQ(picker_->titles.back(), "Choose a Vessarin backup folder");
  EXPECT_FALSE(state().import_dialog);
  ASSERT_TRUE(state().status);
  // rfind with position 0 tests for a prefix. The tail is the reader's own error text and is left
  // open.
  EXPECT_EQ(state().status->text.rfind("That folder isn't a Vessarin backup: manifest.json: ", 0), 0u)
      << state().status->text;

  // The bundle: its project found where it was; restored instead into an
  // empty folder chosen for its row.
  picker_->answers = {bundle};
  feature_->request_import_pick();
  step();
  ASSERT_TRUE(state().import_dialog);
  // Opening a valid bundle also clears the error left by the folder before it.
  EXPECT_FALSE(state().status);
  ASSERT_EQ(state().import_dialog->rows.size(), 1u);
  // The project still exists at the path stored in the bundle, so the row gets that path as its
  // target and starts ticked.
  EXPECT_EQ(state().import_dialog->rows[0].target, project);
  EXPECT_TRUE(state().import_dialog->rows[0].include);
  const auto texts = frame();
  EXPECT_TRUE(has_text(texts, "on desk · Vessarin 0.2.10"));
  EXPECT_TRUE(has_text(texts, "Themes (1)"));
  EXPECT_TRUE(has_text(texts, "Skills"));
  EXPECT_FALSE(has_text(texts, "Global agents"));
  const stdfs::path target = tmp_ / "elsewhere" / "shop";
  stdfs::create_directories(target);
  picker_->answers = {target};
  // The button's request uses the answer queued just above; step() then writes the chosen folder
  // into the row.
  ASSERT_NO_FATAL_FAILURE(click_word("folder…"));
  step();
  EXPECT_EQ(picker_->titles.back(), "Choose the project folder to restore into");
  EXPECT_EQ(state().import_dialog->rows[0].target, target);
  // Makes the restore visible: without this change the settings would already equal the bundle's,
  // and the check below would pass even if nothing had been written.
  write_text(config() / "settings.json", "changed here");
  feature_->request_import();
  // Unlike the export dialog, which waits for a usable folder, this one closes with the request
  // itself.
  EXPECT_FALSE(state().import_dialog);
  step();
  EXPECT_FALSE(state().running);
  ASSERT_TRUE(state().status);
  EXPECT_EQ(state().status->text, "Restored — 1 project imported.");
  EXPECT_TRUE(state().import_result);
  EXPECT_TRUE(state().restart_suggested);
  EXPECT_EQ(backend_->settings_reloads, 1);
  EXPECT_EQ(read_text(config() / "settings.json"), R"({"theme":"dusk"})");
  EXPECT_EQ(read_text(target / ".vessarin/brain/memories.json"), R"([{"id":"m"}])");
}

TEST_F(BackupFeatureTest, ABundleWithALinkIsRefusedByThePickAndByTheImport) {
  const stdfs::path project = tmp_ / "work" / "shop";
  make_brain(project);
  make(project);
  feature_->open_export_dialog();
  picker_->answers = {tmp_ / "saves"};
  feature_->request_export();
  step();
  step();
  ASSERT_TRUE(state().last_backup);
  const stdfs::path bundle = *state().last_backup;
  write_text(tmp_ / "outside.json", R"({"theme":"outside"})");
  const stdfs::path settings = bundle / "global/settings.json";

  // Linked out before the pick: no dialog, the place named.
  stdfs::rename(settings, tmp_ / "kept.json");
  stdfs::create_symlink(tmp_ / "outside.json", settings);
  picker_->answers = {bundle};
  feature_->request_import_pick();
  step();
  EXPECT_FALSE(state().import_dialog);
  ASSERT_TRUE(state().status);
  EXPECT_EQ(state().status->text, "That folder isn't a Vessarin backup: global/settings.json in the backup is a link");

  // Linked out between the pick and the import: the import refuses it
  // before it writes anything.
  stdfs::remove(settings);
  stdfs::rename(tmp_ / "kept.json", settings);
  picker_->answers = {bundle};
  feature_->request_import_pick();
  step();
  ASSERT_TRUE(state().import_dialog);
  // The swap happens after the pick has accepted the bundle, so only a check made by the import
  // itself can catch it.
  stdfs::rename(settings, tmp_ / "kept.json");
  stdfs::create_symlink(tmp_ / "outside.json", settings);
  // Both local files now differ from the bundle's copies, so finding them unchanged afterwards
  // shows that the import wrote neither.
  write_text(config() / "settings.json", "changed here");
  write_text(project / ".vessarin/brain/memories.json", "[]");
  feature_->request_import();
  step();
  ASSERT_TRUE(state().status);
  EXPECT_EQ(state().status->text, "Import failed: global/settings.json in the backup is a link");
  EXPECT_EQ(read_text(config() / "settings.json"), "changed here");
  EXPECT_EQ(read_text(project / ".vessarin/brain/memories.json"), "[]");
}

TEST_F(BackupFeatureTest, TheImportDialogTicksTheManifestsKnownCategories) {
  using Cat = brain::BrainBundleCategory;
  struct Case {
    std::vector<std::string> names;
    std::vector<Cat> ticked;
  };
  // In the first case six names give two ticks: "Memory" and "memories" do not match the known
  // name "memory", "nope" matches nothing, and the repeated "skills" still gives one tick.
  const std::vector<Case> cases = {
      {{"skills", "Memory", "memories", "progress", "skills", "nope"}, {Cat::Skills, Cat::Progress}},
      {{}, {}},
      {{"agents", "artifacts"}, {Cat::Agents, Cat::Artifacts}},
  };
  for (const Case& c : cases) {
    brain::BackupManifest m;
    m.categories = c.names;
    const BackupImportDialog dialog = import_dialog_for(tmp_ / "bundle", m);
    for (std::size_t i = 0; i < dialog.categories.size(); ++i) {
      // The position in the tick array is the category's enum value, so reordering the enum
      // changes which tick each index stands for.
      const bool want = std::find(c.ticked.begin(), c.ticked.end(), static_cast<Cat>(i)) != c.ticked.end();
      EXPECT_EQ(dialog.categories[i], want) << i << " of " << c.names.size() << " names";
    }
  }

  // A restore with the dialog's ticks copies only those categories' entries
  // (and the brain's own two files).
  const stdfs::path project = tmp_ / "work" / "shop";
  make_brain(project);
  write_text(project / ".vessarin/brain/quests.json", "[]");
  write_text(project / ".vessarin/brain/agents.json", "[]");
  make(project);
  // With every category exported, whatever is absent from the target later was held back by the
  // import and not by the export.
  state().category_ticks = {true, true, true, true, true};
  feature_->open_export_dialog();
  picker_->answers = {tmp_ / "saves"};
  feature_->request_export();
  step();
  step();
  ASSERT_TRUE(state().last_backup);
  auto manifest = backup::read_backup_manifest(*state().last_backup);
  ASSERT_TRUE(manifest.ok()) << manifest.error().message;
  // Only the manifest in memory changes; the bundle on disk still holds every category. The dialog
  // is then built from it without going through the picker.
  manifest->categories = {"skills", "Memory", "memories", "progress", "skills", "nope"};
  state().import_dialog = import_dialog_for(*state().last_backup, std::move(*manifest));
  const stdfs::path target = tmp_ / "elsewhere" / "shop";
  stdfs::create_directories(target);
  state().import_dialog->rows.at(0).target = target;
  state().import_dialog->rows.at(0).include = true;
  feature_->request_import();
  step();
  ASSERT_TRUE(state().status);
  EXPECT_EQ(state().status->text, "Restored — 1 project imported.");
  std::vector<std::string> copied;
  for (const auto& e : stdfs::directory_iterator(target / ".vessarin/brain")) {
    copied.push_back(e.path().filename().string());
  }
  // Directory iteration has no fixed order, so the names are sorted before the comparison.
  std::sort(copied.begin(), copied.end());
  // quests.json comes with progress and the skills folder with skills. memories.json and
  // agents.json stay behind, as neither category is ticked.
  EXPECT_EQ(copied, (std::vector<std::string>{"brain.toml", "quests.json", "skills"}));
}

TEST_F(BackupFeatureTest, AReadOnlyDestinationFailsWithTheDialogClosedAndNoManifest) {
  // Root ignores permission bits, so as root the export would succeed in a folder of mode 0555.
  RUN_AS_UNPRIVILEGED_USER();
  make();
  const stdfs::path saves = tmp_ / "read-only";
  stdfs::create_directories(saves);
  ::chmod(saves.c_str(), 0555);
  feature_->open_export_dialog();
  picker_->answers = {saves};
  feature_->request_export();
  step();
  step();
  ::chmod(saves.c_str(), 0755);
  // The mode is put back before the first check, so a fatal failure below cannot leave a read-only
  // folder for the clean-up. The dialog is closed because the folder was accepted and the failure
  // came from the job.
  EXPECT_FALSE(state().export_dialog);
  EXPECT_FALSE(state().running);
  ASSERT_TRUE(state().status);
  EXPECT_EQ(state().status->kind, BackupStatus::Kind::Error);
  EXPECT_EQ(state().status->text.rfind("Backup failed: ", 0), 0u) << state().status->text;
  // Looks at every depth under the folder: a restore reads manifest.json first, so a failed export
  // must not leave one that makes it look complete.
  EXPECT_EQ(vessarin::testing::shell_output("find '" + saves.string() + "' -name manifest.json | wc -l"), "0\n");
}

TEST_F(BackupFeatureTest, TheImportDialogShowsOnlyWhatTheBundleHolds) {
  make();
  brain::BackupManifest m;
  m.created_display = "2026-01-02 03:04";
  m.machine = "old desk";
  m.app_version = "0.2.9";
  m.categories = {"memory"};
  // Five hundred rows with paths of more than 4096 characters strain the layout, and frame()
  // checks that each drawn text still has finite coordinates. The paths do not exist, so no row
  // gets a target.
  for (int i = 0; i < 500; ++i) {
    m.projects.push_back(brain::ProjectEntry{"p" + std::to_string(i), "/nowhere/" + std::string(4096, 'x'),
                                             "p" + std::to_string(i), {}});
  }
  state().import_dialog = import_dialog_for(tmp_ / "bundle", m);
  EXPECT_FALSE(state().import_dialog->rows[0].target);
  EXPECT_FALSE(state().import_dialog->rows[0].include);
  const auto texts = frame();
  EXPECT_TRUE(has_text(texts, "Made 2026-01-02 03:04 on old desk · Vessarin 0.2.9"));
  EXPECT_TRUE(has_text(texts, "Memory"));
  // The manifest names one category and sets no settings, themes or global brain, so none of these
  // labels may appear.
  for (const char* absent : {"Settings & preferences", "Themes (", "Skills", "Global (cross-project) brain"}) {
    EXPECT_FALSE(has_text(texts, absent)) << absent;
  }
  EXPECT_TRUE(has_text(texts, "not found — choose a folder"));
  // The rows scroll: the last of 500 is not drawn, the buttons are.
  EXPECT_FALSE(has_text(texts, "p499"));
  EXPECT_TRUE(has_text(texts, "Importing replaces the selected data on this computer."));
  // An import with nothing that has a target still runs and closes.
  feature_->request_import();
  EXPECT_FALSE(state().import_dialog);
  step();
  // Rows without a target are left out, giving a successful import of zero. With no global data
  // restored either, no restart is suggested, unlike after the full round trip.
  EXPECT_EQ(state().status->text, "Restored — 0 projects imported.");
  EXPECT_FALSE(state().restart_suggested);
}

}  // namespace
}  // namespace vessarin::app::backup_dialogs
