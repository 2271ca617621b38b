/*
 * Drives the memory tab, the activity dashboard and the combined views by hand, with background
 * work held in a queue, so a test decides when a job runs and when its answer is taken. The usual
 * path is that a call such as ensure_loaded, start_remember or start_health_refresh posts a job,
 * run_all executes it, and a later poll or step moves the answer into the state the assertions
 * read. Several tests check the gap between those last two, where the old state still shows. The
 * text and search tests need no jobs and call free functions on record vectors. Where real waiting
 * matters, the queue is replaced by threads that are joined at the end.
 */
#include "memory_views/memory_tab.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <set>
#include <thread>
#include <fstream>

#include <imgui.h>

#include <map>

#include "brain/base/write_lock.hpp"
#include "memory_views/activity_state.hpp"
#include "memory_views/memory_draw.hpp"
#include "perf/perf_recorder.hpp"
#include "support/fake_memory_view_backend.hpp"
#include "support/headless_ui.hpp"
#include "sessions/run_telemetry.hpp"
#include "support/stepped_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/wait.hpp"
#include "util/fs.hpp"
#include "util/time.hpp"

namespace vessarin::memory_views {
namespace {

using memory::MemoryKind;
using memory::MemoryRecord;

// `created` is stored as given and never parsed here, so tests that don't care about order pass
// short forms such as "1". Status, salience and validity keep their defaults; a test that needs
// others sets them on the finished record.
MemoryRecord memory_record(std::string id, MemoryKind kind, std::string text, std::string created,
                           std::vector<std::string> tags = {}) {
  MemoryRecord r;
  r.id = std::move(id);
  r.kind = kind;
  // Copied here and moved only on the next line, so text and summary hold the same words. With the
  // two swapped, text would read a moved-from string.
  r.text = text;
  r.summary = std::move(text);
  r.created_at = std::move(created);
  r.tags = std::move(tags);
  return r;
}

// Jobs wait in a queue until the test runs them; the loaders count.
struct QueuedServices {
  // A test may take the front job out and run it after the others, which is how answers arriving
  // out of order are staged.
  std::deque<std::function<void()>> jobs;
  std::vector<MemoryRecord> store;
  std::optional<std::string> store_error;
  int memory_loads = 0;
  int usage_loads = 0;
  std::vector<std::string> remembered;
  std::vector<stdfs::path> health_asked;
  // Six different values, so a count printed under the wrong label shows up in the expected health
  // line.
  brain::MemoryCleanupCounts health{1, 2, 3, 4, 5, 6};

  // The hooks and the post function capture this, so the struct must outlive the views built from
  // the result and any job still queued. Calling it again makes a new fake backend, but it feeds
  // the same counters and the same queue.
  MemoryViewServices services() {
    MemoryViewServices s;
    auto s_reads = std::make_shared<app::testing::FakeMemoryViewBackend>(s.backend);
    s.backend = s_reads;
    s_reads->on_load_memories = [this](const stdfs::path&) -> Result<std::vector<MemoryRecord>> {
      // Counted before the error check, so a failed load counts as a load too.
      ++memory_loads;
      if (store_error) return Error(*store_error);
      return store;
    };
    s_reads->on_remember = [this](const stdfs::path&, MemoryKind kind, const std::string& text,
                        const std::vector<std::string>& tags) -> Result<MemoryRecord> {
      remembered.push_back(text);
      return memory_record("mem_new", kind, text, "2030-01-01T00:00:00.000Z", tags);
    };
    s_reads->on_load_usage = [this](const stdfs::path& root) {
      ++usage_loads;
      brain::telemetry::UsageSummary summary;
      // The figure tells which project was read: a root ending in "a" gives 3 runs, any other
      // gives 7.
      summary.runs = root.filename() == "a" ? 3 : 7;
      return summary;
    };
    s_reads->on_load_progress = [](const stdfs::path&) { return brain::progress::ProgressionStats{}; };
    s_reads->on_refresh_health = [this](const stdfs::path& root) {
      health_asked.push_back(root);
      return health;
    };
    s.post = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    return s;
  }
  // Each job is moved out and popped before it is called, so a job that posts another changes a
  // deque nobody is reading from. The loop runs until the queue is empty and therefore also runs
  // jobs posted along the way.
  void run_all() {
    while (!jobs.empty()) {
      auto job = std::move(jobs.front());
      jobs.pop_front();
      job();
    }
  }
};

// The detail title uses a short upper-case label (OPEN-Q), while to_text gives the full spelling
// (open-question). The form's order is compared through to_text.
TEST(MemoryViewsText, KindLabelsAndTheFormsOrder) {
  EXPECT_EQ(memory_detail_title(MemoryKind::OpenQuestion), "Memory / OPEN-Q");
  EXPECT_EQ(memory_detail_title(MemoryKind::Lesson), "Memory / LESSON");
  std::vector<std::string> order;
  for (MemoryKind k : kRememberKinds) order.emplace_back(memory::to_text(k));
  EXPECT_EQ(order, (std::vector<std::string>{"fact", "lesson", "handoff", "warning", "skill", "open-question",
                                             "deferred", "event"}));
}

// The first input splits into " build ", " ", "ci" and an empty tail; after trimming, the blank
// pieces are dropped and two tags remain.
TEST(MemoryViewsText, TagsAreSplitAtCommasAndTrimmed) {
  EXPECT_EQ(split_tags(" build , ,ci,"), (std::vector<std::string>{"build", "ci"}));
  EXPECT_TRUE(split_tags("   ").empty());
}

TEST(MemoryViewsText, TheListIsNewestFirstAndTheFilterLooksAtTextKindAndTags) {
  const std::vector<MemoryRecord> records = {
      memory_record("a", MemoryKind::Fact, "Uses CMake", "2026-01-01T00:00:00.000Z"),
      memory_record("b", MemoryKind::Warning, "Never force-push", "2026-03-01T00:00:00.000Z", {"git"}),
      memory_record("c", MemoryKind::Lesson, "Run tests first", "2026-02-01T00:00:00.000Z")};
  const ManualClock clock;
  std::vector<std::string> ids;
  for (const MemoryRecord* r : visible_memories(records, "", clock)) ids.push_back(r->id);
  EXPECT_EQ(ids, (std::vector<std::string>{"b", "c", "a"}));
  // Each filter reaches its record by another route: "cmake" through the text despite its case,
  // "GIT" through a tag, and "lesson" through the kind, as that word is not in the record's text.
  // "  warning " shows that outer spaces are ignored.
  const std::vector<std::pair<std::string, std::vector<std::string>>> filters = {
      {"cmake", {"a"}}, {"GIT", {"b"}}, {"lesson", {"c"}}, {"  warning ", {"b"}}, {"nothing", {}}};
  for (const auto& [filter, want] : filters) {
    ids.clear();
    for (const MemoryRecord* r : visible_memories(records, filter, clock)) ids.push_back(r->id);
    EXPECT_EQ(ids, want) << filter;
  }
}

// visible_memories returns pointers into `records`; the ids are copied so that expectations can be
// written as plain strings.
std::vector<std::string> visible_ids(const std::vector<MemoryRecord>& records, std::string_view filter,
                                     const Clock& clock) {
  std::vector<std::string> ids;
  for (const MemoryRecord* r : visible_memories(records, filter, clock)) ids.push_back(r->id);
  return ids;
}

// The word search leads the list, the substring matches follow newest first;
// the ranking judges validity by the clock it is given.
TEST(MemoryViewsSearch, TheWordSearchLeadsAndTheSubstringMatchesFollow) {
  const vessarin::testing::SteppedClock clock(1000);
  std::vector<MemoryRecord> records = {
      memory_record("script", MemoryKind::Fact, "script to deploy", "2026-01-01T00:00:00.000Z"),
      memory_record("notes", MemoryKind::Fact, "deployment notes", "2026-02-01T00:00:00.000Z"),
      memory_record("archived", MemoryKind::Fact, "deploy old release", "2026-03-01T00:00:00.000Z"),
      memory_record("salient", MemoryKind::Fact, "cache warm keys", "2026-01-05T00:00:00.000Z"),
      memory_record("plain", MemoryKind::Fact, "cache warm keys", "2026-04-01T00:00:00.000Z"),
      memory_record("other", MemoryKind::Lesson, "Read the changelog", "2026-05-01T00:00:00.000Z"),
      memory_record("later", MemoryKind::Fact, "deploy tomorrow", "2026-06-01T00:00:00.000Z")};
  // Archived records are left out of the word search but still match as substrings, so for
  // "Deploy" this one comes after "script" although it is newer.
  records[2].status = memory::MemoryStatus::Archived;
  // Sets apart two records with the same text. By date "plain" (April) would precede "salient"
  // (January); the ranking puts the salient one first.
  records[3].salience = 5;
  // Valid only from a day past the clock's time: not searched, still filtered.
  records[6].valid_from = timefmt::rfc3339_ms(clock.now_ms() + 86'400'000);
  struct Case {
    std::string filter;
    std::vector<std::string> want;
  };
  // For "Deploy" the word search yields only "script": "deployment" is another word, and the
  // archived and not yet valid records are not searched. The substring matches then follow by
  // date: June, March, February. "depl" is no whole word, so all four come by date alone, which
  // moves "script" to the end.
  const std::vector<Case> cases = {
      {"", {"later", "other", "plain", "archived", "notes", "salient", "script"}},
      {"deploy script", {"script"}},
      {"Deploy", {"script", "later", "archived", "notes"}},
      {"depl", {"later", "archived", "notes", "script"}},
      {"cache warm keys", {"salient", "plain"}},
      {"the", {"other"}},  // a stop word only: the substring filter alone
      {"lesson", {"other"}},
      {"zzz unknown", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(visible_ids(records, c.filter, clock), c.want) << c.filter;
}

TEST(MemoryViewsSearch, ALongFilterAndFiveThousandMemoriesListEachRecordOnce) {
  const ManualClock clock;
  std::vector<MemoryRecord> records;
  for (int i = 0; i < 5000; ++i) {
    records.push_back(memory_record("m" + std::to_string(i), MemoryKind::Fact,
                                    "deploy note " + std::to_string(i), "2026-01-01T00:00:00.000Z"));
  }
  // Past the ranking's 500, the substring matches carry the rest.
  const std::vector<const MemoryRecord*> all = visible_memories(records, "deploy", clock);
  // The size shows that no record is lost past the ranking's limit; the set of pointers below
  // shows that a ranked record is not listed again among the substring matches.
  ASSERT_EQ(all.size(), 5000u);
  std::set<const MemoryRecord*> once(all.begin(), all.end());
  EXPECT_EQ(once.size(), 5000u);
  std::string long_filter;
  while (long_filter.size() < 2000) long_filter += "deploy ";
  // The filter is now 286 repeats of "deploy ", 2002 characters, which no record contains as a
  // substring. Only the ranked matches are left, so the result stops exactly at the limit.
  const std::vector<const MemoryRecord*> ranked = visible_memories(records, long_filter, clock);
  EXPECT_EQ(ranked.size(), kMemorySearchLimit);
  EXPECT_TRUE(visible_memories(records, std::string(2000, 'x'), clock).empty());
}

class MemoryTabTest : public ::testing::Test {
 protected:
  // One dashboard step at `now` whose check runs, and the step that takes its answer.
  void dashboard_check(ActivityDashboard& dash, const stdfs::path& ws, double now) {
    dash.step(ws, now);
    q_.run_all();
    dash.step(ws, now + 0.05);
  }
  // ASSERT_TRUE needs a function returning void and leaves only this helper: a failed write marks
  // the test as failed, but the caller goes on.
  static void append_run(const stdfs::path& ws) {
    sessions::RunTelemetry run;
    run.model = "m";
    ASSERT_TRUE(sessions::append_run_telemetry(ws, run));
  }
  // Must be declared before ws_, whose initializer reads dir_.path(); members are initialized in
  // declaration order.
  vessarin::testing::TempDir dir_;
  QueuedServices q_;
  stdfs::path ws_ = dir_.path();
};

TEST_F(MemoryTabTest, TheListLoadsOnceAndIsReadAgainOnlyWhenTheStoreMoved) {
  q_.store = {memory_record("m1", MemoryKind::Fact, "one", "2026-01-01")};
  MemoryTab tab(q_.services());
  tab.ensure_loaded(ws_, 0);
  tab.ensure_loaded(ws_, 0.2);  // a check is out: nothing more
  EXPECT_EQ(q_.jobs.size(), 1u);
  q_.run_all();
  tab.poll(ws_);
  ASSERT_EQ(tab.records().size(), 1u);
  // Within the second nothing is asked; after it the unchanged stamp reads nothing.
  tab.ensure_loaded(ws_, 0.5);
  EXPECT_TRUE(q_.jobs.empty());
  tab.ensure_loaded(ws_, 1.5);
  q_.run_all();
  tab.poll(ws_);
  // The second check ran, as checks_done shows, but it found the stamp unchanged and did not call
  // the loader.
  EXPECT_EQ(q_.memory_loads, 1);
  EXPECT_EQ(tab.checks_done(), 2u);
  // The store written: the next check reads it.
  ASSERT_TRUE(fs::write_file_atomic(memory::memory_store_path(ws_), "{}").ok());
  // The file and this vector play separate parts: writing the file moves the stamp the check
  // compares, while the fake loader answers from the vector. The "{}" in the file is not parsed
  // here, and both changes are needed for the second record to appear.
  q_.store.push_back(memory_record("m2", MemoryKind::Lesson, "two", "2026-01-02"));
  tab.ensure_loaded(ws_, 3);
  q_.run_all();
  tab.poll(ws_);
  EXPECT_EQ(q_.memory_loads, 2);
  EXPECT_EQ(tab.records().size(), 2u);
}

TEST_F(MemoryTabTest, TheLastDetailRequestWinsAndEachReloadsFirst) {
  q_.store = {memory_record("m1", MemoryKind::Fact, "one", "1"), memory_record("m2", MemoryKind::Fact, "two", "2")};
  MemoryTab tab(q_.services());
  tab.request_detail("m1");
  tab.request_detail("m2");
  tab.poll(ws_);
  q_.run_all();
  tab.poll(ws_);
  EXPECT_EQ(tab.detail_id, "m2");
  // Two requests a frame apart answered out of order: the later one holds.
  tab.detail_id.reset();
  tab.request_detail("m1");
  tab.poll(ws_);
  tab.request_detail("m2");
  tab.poll(ws_);
  // The job for m1 is held back so that m2's answer is taken first. When m1's answer finally
  // arrives it must not replace the newer choice.
  auto first = std::move(q_.jobs.front());
  q_.jobs.pop_front();
  q_.run_all();
  tab.poll(ws_);
  first();
  tab.poll(ws_);
  EXPECT_EQ(tab.detail_id, "m2");
  // Four detail requests were made and the store file was never written, so these loads come from
  // the requests themselves and not from a moved stamp.
  EXPECT_GE(q_.memory_loads, 4);
}

TEST_F(MemoryTabTest, AnotherProjectOpenedDropsTheRecordsAndClosesTheWindow) {
  q_.store = {memory_record("m1", MemoryKind::Fact, "one", "1")};
  MemoryTab tab(q_.services());
  tab.request_detail("m1");
  tab.poll(ws_);
  q_.run_all();
  tab.poll(ws_);
  ASSERT_EQ(tab.detail_id, "m1");
  // The folder need not exist; a path other than the last one polled is enough to drop the state.
  tab.poll(ws_ / "other");
  EXPECT_FALSE(tab.detail_id);
  EXPECT_TRUE(tab.records().empty());
}

TEST_F(MemoryTabTest, ADetailRequestWithoutAWorkspaceOpensOnlyWhatIsLoaded) {
  MemoryTab tab(q_.services());
  tab.request_detail("m9");
  tab.poll(std::nullopt);
  EXPECT_TRUE(q_.jobs.empty());
  // The id is set although no record backs it. Code that draws the detail window must therefore
  // cope with find() returning nullptr.
  EXPECT_EQ(tab.detail_id, "m9");
  EXPECT_EQ(tab.find("m9"), nullptr);
}

TEST_F(MemoryTabTest, ADamagedStoreGivesAnEmptyListWithItsErrorAndIsLeftWhereItIs) {
  MemoryViewServices real = q_.services();
  // A second fake is laid over the first so that only the memory loader reads the real file; jobs
  // still go through q_'s queue.
  auto real_reads = std::make_shared<app::testing::FakeMemoryViewBackend>(real.backend);
  real.backend = real_reads;
  real_reads->on_load_memories = [](const stdfs::path& root) { return memory::load_memory_store(root); };
  const stdfs::path store = memory::memory_store_path(ws_);
  stdfs::create_directories(store.parent_path());
  { std::ofstream(store) << "{ not json"; }
  MemoryTab tab(real);
  tab.ensure_loaded(ws_, 0);
  q_.run_all();
  tab.poll(ws_);
  EXPECT_TRUE(tab.records().empty());
  ASSERT_TRUE(tab.load_error());
  EXPECT_FALSE(tab.load_error()->empty());
  EXPECT_EQ(*fs::read_file(store), "{ not json");
  // The store is the folder's only entry, so the failed load left neither a renamed copy nor any
  // other file beside it.
  EXPECT_EQ(std::distance(stdfs::directory_iterator(store.parent_path()), stdfs::directory_iterator()), 1);
}

TEST_F(MemoryTabTest, SaveRefusesBlankTextAndClosesTheFormOnceStored) {
  MemoryTab tab(q_.services());
  tab.remember_memory_open = true;
  // Spaces and newlines alone count as blank. The refusal happens inside start_remember, before a
  // job is posted, so the error is there without a poll.
  tab.form.text = "   \n ";
  tab.start_remember(ws_);
  EXPECT_EQ(tab.form.error, "Memory text must not be empty.");
  EXPECT_TRUE(q_.jobs.empty());
  tab.form.text = "Ship on Fridays";
  tab.form.tags = "process, team";
  tab.start_remember(ws_);
  EXPECT_TRUE(tab.form.saving);
  EXPECT_FALSE(tab.form.error);
  tab.start_remember(ws_);  // a second click while saving does nothing
  EXPECT_EQ(q_.jobs.size(), 1u);
  q_.run_all();
  EXPECT_TRUE(tab.remember_memory_open);  // until the answer is taken
  tab.poll(ws_);
  EXPECT_FALSE(tab.remember_memory_open);
  // The text is cleared with the close, so the form does not offer the stored words again when it
  // is next opened.
  EXPECT_TRUE(tab.form.text.empty());
  EXPECT_EQ(q_.remembered, (std::vector<std::string>{"Ship on Fridays"}));
}

TEST_F(MemoryTabTest, AFailedSaveKeepsTheFormOpenWithTheError) {
  MemoryViewServices s = q_.services();
  auto s_reads = std::make_shared<app::testing::FakeMemoryViewBackend>(s.backend);
  s.backend = s_reads;
  s_reads->on_remember = [](const stdfs::path&, MemoryKind, const std::string&, const std::vector<std::string>&)
      -> Result<MemoryRecord> { return Error("the brain lock is held"); };
  MemoryTab tab(s);
  tab.remember_memory_open = true;
  tab.form.text = "x";
  tab.start_remember(ws_);
  q_.run_all();
  tab.poll(ws_);
  EXPECT_TRUE(tab.remember_memory_open);
  // Saving has to be reset on failure as well, because start_remember ignores clicks while it is
  // set and the user could not try again.
  EXPECT_FALSE(tab.form.saving);
  EXPECT_EQ(tab.form.error, "the brain lock is held");
  EXPECT_EQ(tab.form.text, "x");
}

// Runs the form's values through the real store and reads the file back. The form is never marked
// open here: start_remember works from its fields alone.
TEST_F(MemoryTabTest, RememberThroughTheStoreWritesTheRecord) {
  MemoryViewServices s = q_.services();
  auto s_reads = std::make_shared<app::testing::FakeMemoryViewBackend>(s.backend);
  s.backend = s_reads;
  s_reads->on_remember = [](const stdfs::path& root, MemoryKind kind, const std::string& text,
                  const std::vector<std::string>& tags) { return memory::remember_memory(root, kind, text, tags); };
  MemoryTab tab(s);
  tab.form.text = "Prefer small commits";
  tab.form.kind = MemoryKind::Lesson;
  tab.form.tags = "git,  habits";
  tab.start_remember(ws_);
  q_.run_all();
  tab.poll(ws_);
  auto stored = memory::load_memory_store(ws_);
  ASSERT_TRUE(stored.ok());
  ASSERT_EQ(stored->size(), 1u);
  EXPECT_EQ((*stored)[0].text, "Prefer small commits");
  EXPECT_EQ((*stored)[0].kind, MemoryKind::Lesson);
  EXPECT_EQ((*stored)[0].tags, (std::vector<std::string>{"git", "habits"}));
}

TEST_F(MemoryTabTest, TheListIsDerivedOnlyWhenTheFilterOrTheRecordsChange) {
  q_.store = {memory_record("m1", MemoryKind::Fact, "script to deploy", "2026-01-01"),
              memory_record("m2", MemoryKind::Fact, "deployment notes", "2026-01-02")};
  MemoryTab tab(q_.services());
  tab.ensure_loaded(ws_, 0);
  q_.run_all();
  tab.poll(ws_);
  ASSERT_EQ(tab.visible().size(), 2u);
  ASSERT_EQ(tab.visible().size(), 2u);  // a second frame derives nothing
  EXPECT_EQ(tab.visible_derived(), 1u);
  tab.filter = "deploy script";
  // Words are ranked by a job: the list made before shows until it answers.
  EXPECT_EQ(tab.visible().size(), 2u);
  EXPECT_TRUE(tab.filtering());
  q_.run_all();
  // No poll is needed here: visible() itself takes the finished ranking, unlike loaded records,
  // which arrive through poll.
  ASSERT_EQ(tab.visible().size(), 1u);
  EXPECT_FALSE(tab.filtering());
  EXPECT_EQ(tab.visible()[0]->id, "m1");
  EXPECT_EQ(tab.visible_derived(), 2u);
  // The store moved: the records are new, the list is derived over them.
  ASSERT_TRUE(fs::write_file_atomic(memory::memory_store_path(ws_), "{}").ok());
  q_.store.push_back(memory_record("m3", MemoryKind::Fact, "deploy script runner", "2026-01-03"));
  tab.ensure_loaded(ws_, 5);
  q_.run_all();
  tab.poll(ws_);
  // The filter is still "deploy script": m1 and the new m3 contain both words, while m2's
  // "deployment notes" contains neither.
  ASSERT_EQ(tab.visible().size(), 2u);
  EXPECT_EQ(tab.visible_derived(), 3u);
  // The list holds pointers into the tab's records. After a reload each one must belong to the new
  // set, since pointers into the replaced records would dangle.
  for (const MemoryRecord* r : tab.visible()) EXPECT_NE(tab.find(r->id), nullptr);
  // Another project: its list is empty until it loads.
  tab.poll(ws_ / "other");
  EXPECT_TRUE(tab.visible().empty());
}

TEST_F(MemoryTabTest, RefreshHealthPostsOneJobAndShowsTheCountsItAnswers) {
  MemoryTab tab(q_.services());
  tab.start_health_refresh(std::nullopt);  // no project: nothing to count
  EXPECT_TRUE(q_.jobs.empty());
  tab.start_health_refresh(ws_);
  EXPECT_TRUE(tab.health_running());
  tab.start_health_refresh(ws_);  // a second click while it runs
  EXPECT_EQ(q_.jobs.size(), 1u);
  tab.poll(ws_);
  EXPECT_TRUE(tab.health_running());  // till its answer
  EXPECT_FALSE(tab.health_line());
  q_.run_all();
  // The job has finished, but its answer counts only once poll has taken it, so the tab still
  // reports the refresh as running.
  EXPECT_TRUE(tab.health_running());
  tab.poll(ws_);
  EXPECT_FALSE(tab.health_running());
  EXPECT_EQ(tab.health_line(),
            "1 dup pairs \u00b7 2 prune \u00b7 3 promote \u00b7 4 isolated \u00b7 5 derived \u00b7 6 edges evaporated");
  // One entry: neither the call without a project nor the second click reached the backend.
  EXPECT_EQ(q_.health_asked, (std::vector<stdfs::path>{ws_}));
  // Another project clears the line.
  tab.poll(ws_ / "b");
  EXPECT_FALSE(tab.health_line());
}

TEST_F(MemoryTabTest, AHealthAnswerForAProjectLeftIsDropped) {
  const stdfs::path a = ws_ / "a", b = ws_ / "b";
  MemoryTab tab(q_.services());
  tab.start_health_refresh(a);
  tab.poll(b);  // the operator opened another project while it ran
  // Changing project ends the running state at once, though the old job is still queued. It is not
  // cancelled: it runs below, and only its answer is discarded.
  EXPECT_FALSE(tab.health_running());
  q_.run_all();
  tab.poll(b);
  EXPECT_FALSE(tab.health_line());
  // The new project's own refresh answers as usual.
  q_.health.duplicate_pairs = 9;
  tab.start_health_refresh(b);
  q_.run_all();
  tab.poll(b);
  ASSERT_TRUE(tab.health_line());
  EXPECT_TRUE(tab.health_line()->starts_with("9 dup pairs")) << *tab.health_line();
  EXPECT_EQ(q_.health_asked, (std::vector<stdfs::path>{a, b}));
}

TEST_F(MemoryTabTest, ReopeningTheDashboardWithoutANewRunLoadsNothing) {
  const stdfs::path a = ws_ / "a";
  stdfs::create_directories(a);
  ActivityDashboard dash(q_.services());
  dash.open();
  dashboard_check(dash, a, 0);
  ASSERT_NE(dash.data(a), nullptr);
  EXPECT_EQ(q_.usage_loads, 1);
  dash.is_open = false;
  dash.open();
  dashboard_check(dash, a, 0.2);
  // Reopening asks for a check straight away, only 0.2 seconds after the first. The unchanged
  // stamp then spares the load, and the figures from before the close stay in use.
  EXPECT_EQ(dash.checks_done(), 2u);
  EXPECT_EQ(q_.usage_loads, 1);
  // A new run's line moves the stamp: the next check loads.
  append_run(a);
  dashboard_check(dash, a, 2);
  EXPECT_EQ(q_.usage_loads, 2);
}

TEST_F(MemoryTabTest, TwoProjectsWithEqualStampsShowTheirOwnFigures) {
  const stdfs::path a = ws_ / "a", b = ws_ / "b";
  append_run(a);
  append_run(b);
  // Gives both logs the same modification time, and each holds one like run. A cache that compared
  // stamps without the project would go on showing a's 3 runs for b.
  stdfs::last_write_time(sessions::run_telemetry_path(b), stdfs::last_write_time(sessions::run_telemetry_path(a)));
  ActivityDashboard dash(q_.services());
  dash.open();
  dashboard_check(dash, a, 0);
  ASSERT_NE(dash.data(a), nullptr);
  EXPECT_EQ(dash.data(a)->runs, 3u);
  EXPECT_EQ(dash.data(b), nullptr);  // another project's figures are not shown
  dashboard_check(dash, b, 0.2);
  ASSERT_NE(dash.data(b), nullptr);
  EXPECT_EQ(dash.data(b)->runs, 7u);
  EXPECT_EQ(q_.usage_loads, 2);
}

TEST_F(MemoryTabTest, TheProgramsLoaderSurvivesBadTelemetryLines) {
  // One line as the writer makes it, then the log: bad times, negative
  // numbers, a line that is no JSON, and ten thousand good lines.
  const stdfs::path scratch = ws_ / "scratch";
  sessions::RunTelemetry run;
  run.model = "m";
  run.tool_calls = 1;
  ASSERT_TRUE(sessions::append_run_telemetry(scratch, run));
  // Written by the real writer under a separate root, so the log under test holds only the lines
  // put together below. The text keeps its own line end, which is why copies can be written back
  // to back.
  std::string good = *fs::read_file(sessions::run_telemetry_path(scratch));
  const stdfs::path log = sessions::run_telemetry_path(ws_);
  stdfs::create_directories(log.parent_path());
  {
    std::ofstream out(log);
    std::string bad_ts = good;
    // Skips the six characters of "ts":" and overwrites the four that follow, so the line stays
    // valid JSON and only its time is unreadable.
    bad_ts.replace(bad_ts.find("\"ts\":\"") + 6, 4, "yest");
    std::string negative = good;
    negative.replace(negative.find("\"tool_calls\":1"), 14, "\"tool_calls\":-1");
    out << bad_ts << negative << "not json\n";
    for (int i = 0; i < 10000; ++i) out << good;
  }
  MemoryViewServices s = default_memory_view_services({}, NoticeSink::standard_error(), {});
  // Puts the real loaders on the test's queue instead of the blocking pool. The services object is
  // a temporary, but the post function it leaves behind captures q_, which outlives the dashboard.
  s.post = q_.services().post;
  ActivityDashboard dash(s);
  dash.open();
  dashboard_check(dash, ws_, 0);
  ASSERT_NE(dash.data(ws_), nullptr);
  EXPECT_GE(dash.data(ws_)->runs, 10000u);
  // The range leaves open whether one of the two altered lines still counts as a run; the line
  // that is not JSON must never add one, and no good line may be lost.
  EXPECT_LE(dash.data(ws_)->runs, 10001u);
}

// Save while a run of this process holds the brain lock: the frame goes on,
// the job waits for the lock and stores once it is free.
TEST_F(MemoryTabTest, SaveWaitsForTheBrainLockOffTheUiThread) {
  std::vector<std::thread> threads;
  MemoryViewServices s = q_.services();
  auto s_reads = std::make_shared<app::testing::FakeMemoryViewBackend>(s.backend);
  s.backend = s_reads;
  s_reads->on_remember = [](const stdfs::path& root, MemoryKind kind, const std::string& text,
                  const std::vector<std::string>& tags) { return memory::remember_memory(root, kind, text, tags); };
  // Each job gets its own thread, because a job blocked on the lock would otherwise block the
  // test's thread, which is the one that has to release it.
  s.post = [&](std::function<void()> job) { threads.emplace_back(std::move(job)); };
  {
    MemoryViews views(s);
    MemoryTab& tab = views.tab;
    {
      // The inner scope ends before the wait below, and that releases the lock. Waiting while it
      // was still held would run into the timeout, as the job could not store anything.
      auto held = brain::BrainWriteLock::acquire(ws_);
      ASSERT_TRUE(held.ok());
      tab.remember_memory_open = true;
      tab.form.text = "Waits for the lock";
      tab.start_remember(ws_);
      tab.poll(ws_);  // returns at once: the job waits, not the frame
      EXPECT_TRUE(tab.form.saving);
      EXPECT_TRUE(tab.remember_memory_open);
    }
    ASSERT_TRUE(vessarin::testing::wait_until([&] {
      tab.poll(ws_);
      return !tab.form.saving;
    }));
    EXPECT_FALSE(tab.remember_memory_open);
    EXPECT_EQ(memory::load_project_memories(ws_).size(), 1u);
  }
  // Joined after the views are gone. A std::thread that is still joinable when destroyed
  // terminates the program.
  for (std::thread& t : threads) t.join();
}

// The side bar, its load check, the centre and its brain map each run inside
// the profiling scope the five-second report lists.
TEST_F(MemoryTabTest, TheSideBarAndCentreRunInsideTheirProfilingScopes) {
  perf::PerfRecorder& rec = perf::PerfRecorder::global();
  if (rec.mode() == perf::SamplingMode::Off) GTEST_SKIP() << "profiling is switched off for this process";
  // Returns how many samples are kept for a label, or 0 if the label has not been recorded yet.
  const auto samples = [&](std::string_view label) {
    std::size_t n = 0;
    (void)rec.read([&](const perf::PerfData& d) {
      if (const auto it = d.spans.find(label); it != d.spans.end()) n = it->second.size();
    });
    return n;
  };
  static constexpr std::string_view kLabels[] = {"memory.ui", "memory.ensure_loaded", "memory.center", "graph.show",
                                                 "graph.step"};
  q_.store = {memory_record("m1", MemoryKind::Fact, "one", "2026-01-01")};
  MemoryViews views(q_.services());
  app::testing::HeadlessUi h(900, 700, app::testing::vessarin_fonts());
  const std::optional<stdfs::path> ws = ws_;
  const auto draw = [&](ui::Context& ctx) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(900, 700));
    ImGui::Begin("memory_host", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    views.tab.ensure_loaded(ws, ctx.time());
    ImGui::BeginChild("side", ImVec2(300, 0));
    draw_memory_sidebar(ctx, views.tab, ws, false, nullptr);
    ImGui::EndChild();
    ImGui::SameLine();
    ImGui::BeginChild("centre", ImVec2(0, 0));
    draw_memory_centre(views, ctx, ws, false);
    ImGui::EndChild();
    ImGui::End();
  };
  std::map<std::string_view, std::size_t> before;
  // The recorder is shared by the whole process and may already hold samples, so the test compares
  // against these counts rather than against zero.
  for (std::string_view label : kLabels) before[label] = samples(label);
  if (rec.mode() == perf::SamplingMode::PanelGated) {
    h.frame(draw);  // the panel's gate is down: nothing is sampled
    for (std::string_view label : kLabels) EXPECT_EQ(samples(label), before[label]) << label;
  }
  perf::set_perf_ui_active(true);
  h.frame(draw);
  // Lowered right after the frame because the flag is global; left up, it would let later frames
  // in this process be sampled too.
  perf::set_perf_ui_active(false);
  for (std::string_view label : kLabels) {
    // One frame must add exactly one sample per label. The recorder keeps at most kRecentSamples
    // of them, so a label already at that number stays there instead of growing by one.
    EXPECT_EQ(samples(label), std::min(before[label] + 1, perf::kRecentSamples)) << label;
  }
  // Runs what the frames posted while the views those jobs answer to are still alive.
  q_.run_all();
}

// `finished` is read before any thread is joined, so a value of 1 has to come from the destructor
// of MemoryViews waiting for its job. The inner scope destroys the views first and the queue
// struct last, which keeps the hooks' captures valid during that wait.
TEST(MemoryViewsJobs, TheViewsWaitForTheirJobsWhenTheyGo) {
  std::vector<std::thread> threads;
  std::atomic<int> finished{0};
  {
    QueuedServices q;
    MemoryViewServices s = q.services();
    auto s_reads = std::make_shared<app::testing::FakeMemoryViewBackend>(s.backend);
    s.backend = s_reads;
    s_reads->on_load_progress = [&](const stdfs::path&) {
      ++finished;
      return brain::progress::ProgressionStats{};
    };
    s.post = [&](std::function<void()> job) { threads.emplace_back(std::move(job)); };
    MemoryViews views(s);
    views.progress.open(stdfs::path("/nowhere"));
  }
  // The views were gone only once the job had run.
  EXPECT_EQ(finished.load(), 1);
  for (std::thread& t : threads) t.join();
}

}  // namespace
}  // namespace vessarin::memory_views
