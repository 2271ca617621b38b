// Source control's state: applying a status of 50,000 unstaged entries with
// 64 cached diffs (aim under 5 ms: the keys are checked against the
// snapshot's digests, which the status job computes off the frame; that cost
// is measured beside it), one frame's drain of 1,000 waiting messages and
// the frames it takes at 32 a frame, and registering the git watcher on a
// tree of 100,000 files (aim under 2 s), and what starting a repository job
// costs the UI thread (aim under 50 µs: the inputs are copied and the job
// posted; git runs on the pool), and a headless frame of the commit graph
// drawing 400 rows with the hover card (aim under 1.5 ms), and a headless
// frame of the whole Source Control side bar over a status of 100,000
// entries, 400 commits and the branch picker open on 5,000 branches (aim
// under 2 ms: the graph and the picker lay out only the rows in view), and
// a headless frame of the changes area over 100,000 entries in its four
// sections (aim under 1.5 ms: each section lays out at most 240 rows and
// draws those in view), and the first such frame after a new snapshot of
// them is applied (aim under 20 ms), and a headless frame of the diff view
// over 200,000 rows with the full diff on, jumping a screen a frame (aim
// under 2 ms: only the rows in view are laid out), and of the Change Review
// with 300 cards, ten of them open on ready previews (aim under 4 ms), and
// the AI code review request over 2,000 changed files with two linked
// missions (aim under 20 ms: built once, on the click), and a headless
// frame of the change-impact window over a report of 10,000 entries with the
// noisy names shown, and that report's hand-off prompt (aim under 5 ms each:
// 24 ranked rows, only the noisy rows in view, 16 entries in the prompt), and
// a headless frame of the composer's Git changes strip over 20,000 changes
// (aim under 0.2 ms: eight rows, the counts summed once a frame).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "composer_tools/git_strip.hpp"
#include "git/base/debounced_watch.hpp"
#include "scm_handoff/handoff_prompts.hpp"
#include "source_control/change_impact.hpp"
#include "source_control/changes.hpp"
#include "source_control/diff_view.hpp"
#include "source_control/graph.hpp"
#include "source_control/review_preview.hpp"
#include "source_control/sidebar.hpp"
#include "source_control/source_control.hpp"
#include "support/window_frames.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace vessarin;

// Drives the source control state and its drawing code without a real repository, over synthetic
// snapshots, and times applies, drains, frames and prompt texts. SourceControl posts its jobs
// through HeldBackend into a Held queue, so a benchmark decides when they run, or drops them, and
// keeps them off the clock. Most benchmarks open a workspace, empty the queue, feed in a status,
// draw a few frames to settle the layout and then loop. Held is declared before the SourceControl
// that shares the backend, since the backend keeps a reference to it. The watcher benchmark is
// apart: it uses real folders.
constexpr int kUnstaged = 50'000;

// The content follows from i alone, so two calls give equal but separate snapshots; the apply
// benchmark depends on that.
git::GitStatusSnapshot big_status() {
  git::GitStatusSnapshot s;
  s.is_repo = true;
  s.branch = "main";
  s.top = "/repo";
  s.unstaged.reserve(kUnstaged);
  for (int i = 0; i < kUnstaged; ++i) {
    git::GitFileChange c;
    // 200 folders of 250 files: i = 413 is src/d13/file_413.rs.
    c.path = "src/d" + std::to_string(i % 200) + "/file_" + std::to_string(i) + ".rs";
    c.git_path = c.path;
    c.working_tree = 'M';
    c.insertions = static_cast<std::uint32_t>(i % 17);
    c.deletions = 1;
    s.unstaged.push_back(std::move(c));
  }
  return s;
}

// Jobs kept for the untimed part (what the state frees waits there too).
struct Held {
  // First in, first out: jobs run in the order they were posted.
  std::deque<std::function<void()>> jobs;
  void run_all() {
    while (!jobs.empty()) {
      // A job may post others while it runs, so it is taken off the queue before the call, and the
      // loop goes on until those have run too. What the job captured is freed at the end of its
      // pass.
      auto job = std::move(jobs.front());
      jobs.pop_front();
      job();
    }
  }
};

// The benchmarks' backend: jobs held for the benchmark to run, an empty
// status, a one-hunk diff, no watcher, and the history and change-impact
// report a benchmark hands in.
class HeldBackend final : public source_control::SourceControlBackend {
 public:
  // Keeps a reference, so held must outlive the backend and whatever shares it.
  explicit HeldBackend(Held& held) : held_(held) {}
  void post(std::function<void()> job) override { held_.jobs.push_back(std::move(job)); }
  git::GitStatusSnapshot read_status(const stdfs::path&) override { return {}; }
  git::HistoryResult read_history(const stdfs::path&) override { return git::HistoryResult{true, {}, history}; }
  scm::DiffReply load_diff(const git::DiffRequest& request) override {
    // The rows are copied into the reply, so one list can answer several requests. The request's
    // key goes back with them.
    if (diff_rows != nullptr) return scm::DiffReady{request.key, *diff_rows, {}};
    return scm::DiffReady{request.key, {git::DiffRow::hunk("@@ -1 +1 @@"), git::DiffRow::added(1, "x")}, {}};
  }
  Result<std::unique_ptr<git::DebouncedWatcher>> start_watcher(const stdfs::path&, git::WatchBatchHandler,
                                                               const git::ExtraWatches&) override {
    // Refusing to watch keeps the benchmarks off the file system, so /repo need not exist.
    return Error("not watched in the benchmark");
  }
  git::CommitStats read_commit_stats(const stdfs::path&, const std::string&) override { return {}; }
  git::CommitFilesResult read_commit_files(const stdfs::path&, const std::string&) override { return {}; }
  std::optional<std::string> fetch_avatar(const std::string&) override { return std::nullopt; }
  intel::ChangeImpactReport analyze_change_impact(const stdfs::path&) override {
    return impact != nullptr ? *impact : intel::ChangeImpactReport{};
  }
  bool offers(source_control::ScmOffer offer) const override {
    // Change impact is offered once a report has been handed in; other offers are refused, which
    // leaves them out of the measured frames.
    return offer == source_control::ScmOffer::ChangeImpact && impact != nullptr;
  }

  // Copied out by read_history, so it has to be set before the history job runs.
  std::vector<git::LogCommit> history;
  // This pointer and the next are borrowed: what they point to must outlive the jobs that read it.
  const intel::ChangeImpactReport* impact = nullptr;
  const std::vector<git::DiffRow>* diff_rows = nullptr;  // none: a one-hunk diff

 private:
  Held& held_;
};

// Wraps a new HeldBackend in services. The optional out-parameter receives a second owner of the
// same backend, through which a benchmark sets the history, the report or the diff rows.
source_control::SourceControlServices held_services(Held& held,
                                                    std::shared_ptr<HeldBackend>* backend = nullptr) {
  source_control::SourceControlServices s;
  auto held_backend = std::make_shared<HeldBackend>(held);
  // The copy has to come before the move below, which leaves held_backend empty.
  if (backend != nullptr) *backend = held_backend;
  s.backend = std::move(held_backend);
  return s;
}

void BM_DigestStatusOnTheJob(benchmark::State& state) {
  const git::GitStatusSnapshot status = big_status();
  for (auto _ : state) {
    state.PauseTiming();
    // make_status consumes its argument, so each pass needs a copy of its own, made off the clock.
    git::GitStatusSnapshot copy = status;
    state.ResumeTiming();
    scm::SharedStatus made = scm::make_status(std::move(copy));
    benchmark::DoNotOptimize(made.get());
    state.PauseTiming();
    // Freed while paused, or the release of 50,000 entries would be charged to the digest.
    made.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_DigestStatusOnTheJob)->Unit(benchmark::kMillisecond);

void BM_ApplyStatusWith64CachedDiffs(benchmark::State& state) {
  Held held;
  ui::Context ctx;
  source_control::SourceControl sc(ctx, held_services(held));
  sc.open_workspace("/repo");
  held.run_all();  // the open's own status job and watcher job
  (void)sc.drain();
  // Two snapshots with equal content, built apart: each timed apply brings in another object while
  // the files behind the cached diffs have not changed.
  const scm::SharedStatus a = scm::make_status(big_status());
  const scm::SharedStatus b = scm::make_status(big_status());
  sc.apply_status(a);
  for (int i = 0; i < 64; ++i) {
    // 64 files, 700 apart: the last index is 63 * 700 = 44,100, which must stay below kUnstaged.
    sc.load_diff(a->git().unstaged[static_cast<std::size_t>(i) * 700].git_path, false, std::nullopt, false);
  }
  sc.select_change(a->git().unstaged[0].git_path, false);
  // Running and draining alternate until a drain takes nothing, because handling a reply can post
  // further jobs and one drain may leave messages waiting.
  held.run_all();
  while (sc.drain().taken > 0) held.run_all();
  bool flip = false;
  for (auto _ : state) {
    // a is the current snapshot when the loop starts and flip is false, so the first pass applies
    // b. No pass applies the snapshot that is already in place.
    sc.apply_status(flip ? a : b);
    flip = !flip;
    state.PauseTiming();
    // Jobs posted by the apply run here, so they neither count nor pile up from pass to pass.
    held.run_all();
    state.ResumeTiming();
  }
  // Both snapshots have the same content, so a smaller cache or more diff jobs than before tells
  // that the applies have begun to throw diffs away.
  state.counters["cached"] = static_cast<double>(sc.diff_cache().size());
  state.counters["diff_jobs"] = static_cast<double>(sc.counters().diff_jobs);
}
BENCHMARK(BM_ApplyStatusWith64CachedDiffs)->Unit(benchmark::kMillisecond);

void BM_Drain1000Messages(benchmark::State& state) {
  Held held;
  ui::Context ctx;
  source_control::SourceControl sc(ctx, held_services(held));
  sc.open_workspace("/repo");
  held.run_all();
  (void)sc.drain();
  // Argument 1 drains the lot in one call with a raised budget. Argument 0 drains with the default
  // budget until nothing is left: at 32 messages a call, 1,000 take 32 calls, the last one taking
  // 8.
  const bool whole = state.range(0) == 1;
  std::size_t frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 1'000; ++i) {
      // The mix is 100 file changes, ten of them with the flag set (i = 0, 100, up to 900), and
      // 900 failed diffs, each for a path of its own.
      if (i % 10 == 0) {
        sc.channel()->send(scm::msg::FilesChanged{"/repo", sc.watcher_generation(), i % 100 == 0});
      } else {
        sc.channel()->send(scm::msg::DiffFailed{git::DiffKey{.path = "f" + std::to_string(i)}, "File is binary"});
      }
    }
    state.ResumeTiming();
    // Reset in each pass, so the counter reports the drains of one pass and not their sum.
    frames = 0;
    if (whole) {
      (void)sc.drain(scm::DrainBudget{1'000, std::chrono::seconds(10)});
      frames = 1;
    } else {
      while (sc.drain().taken > 0) ++frames;
    }
    state.PauseTiming();
    // Handled messages can post jobs, and those send messages in turn. Both are emptied here, or
    // the next pass would start with more than 1,000 waiting.
    held.run_all();
    while (sc.drain().taken > 0) held.run_all();
    state.ResumeTiming();
  }
  state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_Drain1000Messages)->Arg(1)->Arg(0)->ArgNames({"one_frame"})->Unit(benchmark::kMicrosecond);

void BM_StartRepositoryJob(benchmark::State& state) {
  Held held;
  ui::Context ctx;
  source_control::SourceControl sc(ctx, held_services(held));
  sc.open_workspace("/repo");
  held.run_all();
  (void)sc.drain();
  std::vector<std::string> paths;
  for (int i = 0; i < 10; ++i) paths.push_back("src/module_" + std::to_string(i) + "/file.rs");
  // Argument 0 stages the ten paths, argument 1 makes a commit.
  const bool commit = state.range(0) == 1;
  for (auto _ : state) {
    if (commit) {
      // The message is set on the clock in each pass, so its assignment is part of the commit
      // figure.
      sc.commit_message() = "  Tidy the module files  ";
      sc.commit();
    } else {
      sc.stage_paths(paths);
    }
    state.PauseTiming();
    held.jobs.clear();  // never run: they would start git
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartRepositoryJob)->Arg(0)->Arg(1)->ArgNames({"commit"})->Unit(benchmark::kMicrosecond);

// 100,000 files in 2,000 folders, in memory when /dev/shm is there (a
// workspace's folders are in the kernel's cache once it has been opened).
struct BenchTree {
  stdfs::path root;
  BenchTree() {
    const stdfs::path base = stdfs::is_directory("/dev/shm") ? stdfs::path("/dev/shm") : stdfs::temp_directory_path();
    // The process id keeps two runs at the same time apart. A folder left by an earlier process
    // with the same id is removed before the tree is made.
    root = base / ("vessarin-scm-bench-" + std::to_string(::getpid()));
    stdfs::remove_all(root);
    for (int d = 0; d < 2'000; ++d) {
      // 40 pkg folders hold 50 mod folders each: d = 83 is pkg3/mod83. With the pkg folders and
      // the root that makes 2,041 folders.
      const stdfs::path dir = root / ("pkg" + std::to_string(d % 40)) / ("mod" + std::to_string(d));
      stdfs::create_directories(dir);
      // The temporary stream closes at the end of the statement, so one file is open at a time.
      for (int f = 0; f < 50; ++f) std::ofstream(dir / ("f" + std::to_string(f) + ".rs")).put('\n');
    }
  }
  ~BenchTree() {
    std::error_code ec;
    stdfs::remove_all(root, ec);
  }
};

void BM_RegisterWatcherOn100000Files(benchmark::State& state) {
  // Static, so the tree is made once for repeated calls and removed when the program exits.
  static BenchTree tree;
  std::size_t watched = 0;
  for (auto _ : state) {
    auto w = git::DebouncedWatcher::start(tree.root, [](const git::WatchBatch&) {});
    if (!w) {
      state.SkipWithError(w.error().message.c_str());
      return;
    }
    // Read while the watcher is alive. The reset below then destroys it while paused, so the
    // teardown is not timed and watches do not add up over the passes.
    watched = (*w)->watch_count();
    state.PauseTiming();
    w->reset();
    state.ResumeTiming();
  }
  state.counters["folders"] = static_cast<double>(watched);
}
BENCHMARK(BM_RegisterWatcherOn100000Files)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_GraphFrame400RowsWithCard(benchmark::State& state) {
  std::vector<git::LogCommit> commits(400);
  for (std::size_t i = 0; i < commits.size(); ++i) {
    commits[i].hash = "c" + std::to_string(i);
    // Each commit has the next one as its parent; the last names c400, which is not in the list.
    // Every tenth also has a parent five rows down, so c20 merges c21 and c25 and the graph gets
    // side lanes to draw.
    commits[i].parents = {"c" + std::to_string(i + 1)};
    if (i % 10 == 0) commits[i].parents.push_back("c" + std::to_string(i + 5));
    commits[i].author_name = "Ann Author";
    commits[i].author_email = "ann@example.invalid";
    commits[i].subject = "Commit number " + std::to_string(i);
    commits[i].absolute_date = "Mar 5, 2024 at 3:04 PM";
    commits[i].relative_date = "2 days ago";
  }
  // The first commit carries the references, the body and the co-author because it is the one the
  // card shows.
  commits[0].references = {"HEAD -> main", "origin/main", "tag: v1"};
  commits[0].body = "A body.\n\nCo-authored-by: Bob <bob@example.invalid>";
  // Lanes are laid out once, outside the frame, so their cost is not in the result.
  const auto layout = git::layout_history_lanes(commits);
  // Left empty: no commit has its files loaded and no avatar is there to draw.
  const std::map<std::string, source_control::CommitFilesEntry, std::less<>> files;
  const std::map<std::string, source_control::CommitAvatar, std::less<>> avatars;
  const std::optional<git::CommitStats> stats = git::CommitStats{true, 3, 10, 2};
  bench::WindowFrames frames(ImVec2(1200, 800));
  auto draw = [&](ui::Context&) {
    // Rows are rebuilt in each frame, so that cost counts. The view points at them and at the
    // layout, which both outlive the draw call.
    const auto rows = source_control::build_graph_rows(layout.rows, std::nullopt, files);
    source_control::GraphRowsView view;
    view.rows = &rows;
    view.history = &layout.rows;
    view.graph_width = layout.width;
    view.card_commit = 0;
    source_control::GraphHandBack back;
    source_control::draw_graph_rows(view, 0, rows.size(), back);
    // The tooltip is opened directly, without a hover test, so the card is in each frame. Begin
    // and End have to stay paired.
    ImGui::BeginTooltip();
    (void)source_control::draw_commit_card(layout.rows[0].commit, avatars, stats, std::string("https://example.invalid/r"));
    ImGui::EndTooltip();
  };
  // Untimed frames first: ImGui sizes some windows, tooltips among them, from what an earlier
  // frame measured.
  for (int i = 0; i < 3; ++i) frames.frame(draw);
  for (auto _ : state) frames.frame(draw);
}
BENCHMARK(BM_GraphFrame400RowsWithCard)->Unit(benchmark::kMicrosecond);

void BM_SideBarFrame100000EntriesPickerOpen(benchmark::State& state) {
  Held held;
  std::vector<git::LogCommit> commits(400);
  for (std::size_t i = 0; i < commits.size(); ++i) {
    commits[i].hash = "c" + std::to_string(i);
    // The test leaves the last commit without a parent, so this history ends inside the list.
    if (i + 1 < commits.size()) commits[i].parents = {"c" + std::to_string(i + 1)};
    commits[i].author_name = "Ann Author";
    commits[i].subject = "Commit number " + std::to_string(i);
  }
  std::shared_ptr<HeldBackend> backend;
  source_control::SourceControlServices services = held_services(held, &backend);
  // Has to be in place before run_all below runs the history job.
  backend->history = commits;
  ui::Context ctx;
  source_control::SourceControl sc(ctx, std::move(services));
  sc.open_workspace("/repo");
  // The opening jobs are dropped, not run: the backend would answer the status job with an empty
  // snapshot.
  held.jobs.clear();
  git::GitStatusSnapshot status = big_status();
  // These 50,000 untracked files join the 50,000 unstaged ones of big_status.
  for (int i = 0; i < 50'000; ++i) {
    git::GitFileChange c;
    c.path = "new/u_" + std::to_string(i) + ".txt";
    c.git_path = c.path;
    c.index = '?';
    c.working_tree = '?';
    status.untracked.push_back(std::move(c));
  }
  status.upstream = "origin/main";
  status.ahead = 2;
  // Goes in as the message a status job would send, stamped with the state's present generation.
  sc.apply_message(scm::msg::Status{"/repo", scm::make_status(std::move(status)), sc.status_generation()});
  // The history job waits in the queue until run_all; the drain after it hands the 400 commits to
  // the state.
  sc.spawn_git_history_worker();
  held.run_all();
  (void)sc.drain();
  std::vector<std::string> branches;
  for (int i = 0; i < 5'000; ++i) branches.push_back("feature/branch-" + std::to_string(i));
  sc.apply_message(scm::msg::Branches{std::move(branches)});
  source_control::SidebarUi view;
  // The picker is opened by its flag, without a click, so its branch list is part of the frame.
  view.picker.open = true;
  const source_control::SidebarServices side;
  bench::WindowFrames frames(ImVec2(380, 900));
  auto draw = [&](ui::Context& c) { source_control::draw_source_control_sidebar(c, sc, view, side); };
  for (int i = 0; i < 3; ++i) frames.frame(draw);
  for (auto _ : state) frames.frame(draw);
  // Jobs posted while drawing are dropped unrun.
  held.jobs.clear();
}
BENCHMARK(BM_SideBarFrame100000EntriesPickerOpen)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// 100,000 entries, a quarter in each section, with marks on some rows.
git::GitStatusSnapshot four_sections() {
  git::GitStatusSnapshot s;
  s.is_repo = true;
  s.branch = "main";
  s.top = "/repo";
  // The folder name keeps the paths of the four lists apart, and the two status letters differ
  // from section to section. In the unstaged list i = 203 gives work/d3/file_203.rs.
  const auto fill = [](std::vector<git::GitFileChange>& list, const char* folder, char index, char worktree) {
    list.reserve(25'000);
    for (int i = 0; i < 25'000; ++i) {
      git::GitFileChange c;
      c.path = std::string(folder) + "/d" + std::to_string(i % 100) + "/file_" + std::to_string(i) + ".rs";
      c.git_path = c.path;
      c.index = index;
      c.working_tree = worktree;
      list.push_back(std::move(c));
    }
  };
  fill(s.staged, "staged", 'M', '.');
  fill(s.unstaged, "work", '.', 'M');
  fill(s.untracked, "new", '?', '?');
  fill(s.conflicted, "clash", 'U', 'U');
  return s;
}

// Marks 67 files, i = 0 to 198 in steps of 3. The keys must spell paths as four_sections does for
// its unstaged list, for example work/d2/file_102.rs, or the marks would match no row.
void mark_some(source_control::SourceControl& sc) {
  for (int i = 0; i < 200; i += 3) {
    sc.file_marks()[source_control::file_review_key(false, "work/d" + std::to_string(i % 100) + "/file_" +
                                                               std::to_string(i) + ".rs")] =
        source_control::ReviewMark{"look", source_control::ReviewDecision::Rejected};
  }
}

void BM_ChangesAreaFrame100000EntriesInFourSections(benchmark::State& state) {
  Held held;
  source_control::SourceControlServices services = held_services(held);
  ui::Context ctx;
  source_control::SourceControl sc(ctx, std::move(services));
  sc.open_workspace("/repo");
  held.jobs.clear();
  sc.apply_message(scm::msg::Status{"/repo", scm::make_status(four_sections()), sc.status_generation()});
  // Cleared a second time, as applying the status can post jobs of its own.
  held.jobs.clear();
  mark_some(sc);
  // Keeps the snapshot alive through the loop, since the draw call is given a reference into it.
  const scm::SharedStatus status = sc.status();
  bench::WindowFrames frames(ImVec2(380, 1600));
  auto draw = [&](ui::Context& c) {
    // Reset in each frame, so the counters read after the loop describe the last frame alone.
    sc.reset_change_row_counters();
    source_control::draw_changes_area(c, sc, status->git());
  };
  for (int i = 0; i < 3; ++i) frames.frame(draw);
  for (auto _ : state) frames.frame(draw);
  state.counters["rows_drawn"] = static_cast<double>(sc.change_rows_drawn());
  state.counters["rows_left_out"] = static_cast<double>(sc.change_rows_left_out());
  held.jobs.clear();
}
BENCHMARK(BM_ChangesAreaFrame100000EntriesInFourSections)->Unit(benchmark::kMicrosecond);

void BM_ChangesAreaFirstFrameAfterANewSnapshot(benchmark::State& state) {
  Held held;
  source_control::SourceControlServices services = held_services(held);
  ui::Context ctx;
  source_control::SourceControl sc(ctx, std::move(services));
  sc.open_workspace("/repo");
  held.jobs.clear();
  mark_some(sc);
  bench::WindowFrames frames(ImVec2(380, 1600));
  auto draw = [&](ui::Context& c) {
    sc.reset_change_row_counters();
    // The status is looked up in each frame because each pass replaces it; a snapshot fetched
    // before the loop would be out of date.
    source_control::draw_changes_area(c, sc, sc.status()->git());
  };
  for (auto _ : state) {
    state.PauseTiming();
    // Built while paused: the digests have a benchmark of their own.
    scm::SharedStatus next = scm::make_status(four_sections());
    state.ResumeTiming();
    // The apply and the frame after it are timed as one, so work that the apply puts off until
    // drawing is counted too.
    sc.apply_message(scm::msg::Status{"/repo", std::move(next), sc.status_generation()});
    frames.frame(draw);
    state.PauseTiming();
    held.run_all();  // the replaced snapshot is freed here, off the clock
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ChangesAreaFirstFrameAfterANewSnapshot)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

namespace {

void BM_DiffViewFrame200000RowsFullDiff(benchmark::State& state) {
  Held held;
  // A change every 40 rows: each jump moves about a screen.
  std::vector<git::DiffRow> rows{git::DiffRow::hunk("@@ -1,200000 +1,200000 @@")};
  // One hunk row and 199,999 lines make the 200,000 rows.
  rows.reserve(200'000);
  for (std::uint32_t i = 1; i < 200'000; ++i) {
    // Multiples of 40 become added rows, 4,999 in all, each alone between unchanged lines, so they
    // are separate changes to jump to.
    rows.push_back(i % 40 == 0 ? git::DiffRow::added(i, "let changed_value = compute(i) + offset; // edited")
                               : git::DiffRow::context(i, i, "let value = compute(i); // unchanged line of code"));
  }
  std::shared_ptr<HeldBackend> backend;
  source_control::SourceControlServices services = held_services(held, &backend);
  // Set before the selection below posts its diff job, which would otherwise get the one-hunk
  // diff.
  backend->diff_rows = &rows;
  ui::Context ctx;
  source_control::SourceControl sc(ctx, std::move(services));
  sc.open_workspace("/repo");
  held.jobs.clear();
  git::GitStatusSnapshot status;
  status.is_repo = true;
  status.top = "/repo";
  git::GitFileChange c;
  c.path = c.git_path = "src/big.rs";
  c.working_tree = 'M';
  status.unstaged.push_back(c);
  sc.apply_message(scm::msg::Status{"/repo", scm::make_status(std::move(status)), sc.status_generation()});
  held.jobs.clear();
  // The selection posts the diff job, run_all answers it from rows, and the drain hands the reply
  // to the state before the first frame.
  sc.select_change("src/big.rs", false);
  held.run_all();
  (void)sc.drain();
  sc.set_full_diff(true);
  bench::WindowFrames frames(ImVec2(1200, 900));
  auto draw = [&](ui::Context& f) { (void)source_control::draw_diff_view(f, sc); };
  for (int i = 0; i < 3; ++i) frames.frame(draw);
  bool forward = true;
  for (auto _ : state) {
    // At either end of the file the step leaves current_change where it was, and that turns the
    // direction round. The walk so goes up and down for as many passes as the library asks for.
    const std::size_t at = sc.current_change();
    if (forward) sc.next_change(); else sc.previous_change();
    if (sc.current_change() == at) forward = !forward;
    frames.frame(draw);
  }
  held.jobs.clear();
}
BENCHMARK(BM_DiffViewFrame200000RowsFullDiff)->Unit(benchmark::kMicrosecond);

void BM_ChangeReview300CardsTenOpen(benchmark::State& state) {
  Held held;
  std::vector<git::DiffRow> rows{git::DiffRow::hunk("@@ -1,60 +1,60 @@")};
  // 59 unchanged lines and the hunk row; this one list answers for each card's preview.
  for (std::uint32_t i = 1; i < 60; ++i) rows.push_back(git::DiffRow::context(i, i, "a line of the file"));
  std::shared_ptr<HeldBackend> backend;
  source_control::SourceControlServices services = held_services(held, &backend);
  backend->diff_rows = &rows;
  ui::Context ctx;
  source_control::SourceControl sc(ctx, std::move(services));
  sc.open_workspace("/repo");
  held.jobs.clear();
  git::GitStatusSnapshot status;
  status.is_repo = true;
  status.top = "/repo";
  for (int i = 0; i < 300; ++i) {
    git::GitFileChange c;
    c.path = c.git_path = "src/module_" + std::to_string(i) + "/file.rs";
    c.working_tree = 'M';
    c.insertions = 3;
    c.deletions = 1;
    status.unstaged.push_back(std::move(c));
  }
  sc.apply_message(scm::msg::Status{"/repo", scm::make_status(std::move(status)), sc.status_generation()});
  held.jobs.clear();
  bench::WindowFrames frames(ImVec2(1200, 900));
  // No change is selected here, unlike in the benchmark above, and the same call then draws the
  // review cards.
  auto draw = [&](ui::Context& f) { (void)source_control::draw_diff_view(f, sc); };
  // The cards are opened inside a frame of their own, because the call needs the context that the
  // frame hands over.
  frames.frame([&](ui::Context& f) {
    for (int i = 0; i < 10; ++i) {
      source_control::set_review_card_open(f, false, "src/module_" + std::to_string(i) + "/file.rs", true);
    }
  });
  // Drawing an open card asks for its preview, the queued job makes it and the drain stores it.
  // After these rounds the timed frames find the ten previews ready.
  for (int i = 0; i < 3; ++i) {
    frames.frame(draw);
    held.run_all();
    (void)sc.drain();
  }
  for (auto _ : state) frames.frame(draw);
  held.jobs.clear();
}
BENCHMARK(BM_ChangeReview300CardsTenOpen)->Unit(benchmark::kMicrosecond);

// Serves missions and campaigns from its two public lists. They are returned by value, so a
// request that asks for them also pays for the copies.
class BenchLinkedContext final : public scm_handoff::LinkedContextSource {
 public:
  std::vector<brain::rpg::Quest> missions(const stdfs::path&) override { return quests; }
  std::vector<brain::campaign::Campaign> campaigns_newest_first(const stdfs::path&) override { return campaigns; }
  std::vector<brain::rpg::Quest> quests;
  std::vector<brain::campaign::Campaign> campaigns;
};

void BM_CodeReviewRequest2000Files(benchmark::State& state) {
  git::GitStatusSnapshot s;
  s.is_repo = true;
  s.branch = "main";
  for (int i = 0; i < 2'000; ++i) {
    git::GitFileChange c;
    c.path = "src/d" + std::to_string(i % 40) + "/file_" + std::to_string(i) + ".rs";
    c.git_path = c.path;
    // Every third file is staged, the others are not: 667 and 1,333. The letter M sits in the
    // index column for the first group and in the working tree column for the second, in line with
    // the list each file joins.
    c.index = i % 3 == 0 ? 'M' : '.';
    c.working_tree = i % 3 == 0 ? '.' : 'M';
    c.insertions = static_cast<std::uint32_t>(i % 23);
    c.deletions = 2;
    (i % 3 == 0 ? s.staged : s.unstaged).push_back(std::move(c));
  }
  BenchLinkedContext context;
  // 200 missions for two linked ones, so the request has to find qst_m3 and qst_m150 among the
  // rest. They all name the same campaign.
  for (int m = 0; m < 200; ++m) {
    brain::rpg::Quest q;
    q.id = "qst_m" + std::to_string(m);
    q.name = "Mission " + std::to_string(m);
    q.description = std::string(400, 'g');
    q.acceptance_criteria = {"one", "two", "three"};
    q.campaign_id = "qst_c1";
    context.quests.push_back(std::move(q));
  }
  brain::campaign::Campaign c;
  c.id = "qst_c1";
  c.title = "Campaign";
  c.goal = std::string(300, 'c');
  context.campaigns.push_back(std::move(c));
  const scm_handoff::MarkMap none;
  // One empty map serves for both sets of marks. The input points at it, so it must live through
  // the loop.
  const scm_handoff::HandoffInput input{s, &none, &none, {"qst_m3", "qst_m150"}, stdfs::path("/repo")};
  for (auto _ : state) {
    std::string text = scm_handoff::build_code_review_request(input, context);
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_CodeReviewRequest2000Files)->Unit(benchmark::kMillisecond);

intel::ChangeImpactReport big_impact_report() {
  intel::ChangeImpactReport r;
  r.label = "uncommitted changes vs HEAD";
  r.headline = "5000 high-risk symbols";
  r.note = "advisory";
  for (int i = 0; i < 10'000; ++i) {
    intel::ImpactEntry e;
    e.name = "symbol_" + std::to_string(i);
    e.file = "src/d" + std::to_string(i % 40) + "/file_" + std::to_string(i) + ".rs";
    e.detail = "wide fan-out";
    e.action = "re-check";
    e.start_line = static_cast<std::size_t>(i);
    // Even entries are high risk and odd ones noise, 5,000 of each. The report's totals are
    // counted along with them, so they agree with the entries and with the headline.
    e.category = i % 2 == 0 ? intel::ImpactCategory::High : intel::ImpactCategory::Noise;
    (i % 2 == 0 ? r.high : r.noise) += 1;
    r.entries.push_back(std::move(e));
  }
  return r;
}

void BM_ChangeImpactWindow10000Entries(benchmark::State& state) {
  Held held;
  std::shared_ptr<HeldBackend> backend;
  source_control::SourceControlServices services = held_services(held, &backend);
  const intel::ChangeImpactReport report = big_impact_report();
  // Has to come before the job starts. It also turns on the backend's change-impact offer, and the
  // report is borrowed, so it lives as long as the benchmark.
  backend->impact = &report;
  ui::Context ctx;
  source_control::SourceControl sc(ctx, std::move(services));
  sc.open_workspace("/repo");
  held.jobs.clear();
  // Posts the analysis; run_all has the backend copy out the finished report, so no analysis is
  // timed.
  sc.start_change_impact_job();
  held.run_all();
  (void)sc.drain();
  // A toggle, not a setter: a second call would hide the 5,000 noisy rows again.
  sc.toggle_impact_show_noise();
  git::GitStatusSnapshot snapshot;
  snapshot.is_repo = true;
  bench::WindowFrames frames(ImVec2(1000, 900));
  auto draw = [&](ui::Context& c) { source_control::draw_change_impact_window(c, sc, snapshot); };
  for (int i = 0; i < 3; ++i) frames.frame(draw);
  for (auto _ : state) frames.frame(draw);
  // 1 tells that the window was still open after the last frame; 0 would mean the figure is not
  // that of the open window.
  state.counters["open"] = sc.impact_modal_open() ? 1 : 0;
  held.jobs.clear();
}
BENCHMARK(BM_ChangeImpactWindow10000Entries)->Unit(benchmark::kMicrosecond);

// Needs no state, queue or window: the prompt is made from the report and the intent text alone.
void BM_ChangeImpactPrompt10000Entries(benchmark::State& state) {
  const intel::ChangeImpactReport report = big_impact_report();
  for (auto _ : state) {
    std::string prompt = source_control::change_impact_prompt(report, source_control::kVerifyHighIntent);
    benchmark::DoNotOptimize(prompt);
  }
}
BENCHMARK(BM_ChangeImpactPrompt10000Entries)->Unit(benchmark::kMicrosecond);

void BM_GitStripFrame20000Changes(benchmark::State& state) {
  git::GitStatusSnapshot s;
  s.is_repo = true;
  s.branch = "main";
  s.top = "/repo";
  for (int i = 0; i < 20'000; ++i) {
    git::GitFileChange c;
    c.path = "src/d" + std::to_string(i % 40) + "/file_" + std::to_string(i) + ".rs";
    c.git_path = c.path;
    c.working_tree = 'M';
    c.insertions = 3;
    c.deletions = 1;
    s.unstaged.push_back(std::move(c));
  }
  // Digested once before the frames. The strip gets a pointer into this snapshot, so it must stay
  // alive through the loop.
  const scm::SharedStatus status = scm::make_status(std::move(s));
  bool expanded = true;
  std::size_t commands = 0;
  bench::WindowFrames frames(ImVec2(560, 600));
  auto draw = [&](ui::Context& c) {
    agent_panel::GitStripRequests requests;
    agent_panel::draw_git_strip_body(
        c, agent_panel::GitStripInput{expanded, &status->git(), stdfs::path("/repo"), 540, ui::Color32::rgb(80, 160, 255)},
        requests);
    // The requests are new in each frame, so they are added up here, the settling frames included.
    // The counter gives the commands asked for over the whole benchmark.
    commands += requests.commands.size();
  };
  for (int i = 0; i < 3; ++i) frames.frame(draw);
  for (auto _ : state) frames.frame(draw);
  state.counters["commands"] = static_cast<double>(commands);
}
BENCHMARK(BM_GitStripFrame20000Changes)->Unit(benchmark::kMicrosecond);

}  // namespace
