// The window's file index with a scripted git, a clock and an executor of
// the test's own: starts and generations (only the newest job's result of
// the bound folder applies, the old list stays readable meanwhile), binding
// and clearing, a dropped index whose jobs go stale, and the job at the gate
// (no git while the deadline is ahead, both slots are taken or the job went
// stale; the slot always given back).
#include "main/projects/file_index.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vessarin::app {
namespace {

using namespace std::string_literals;

std::vector<std::string> rels(const std::vector<git::FileIndexEntry>& entries) {
  std::vector<std::string> out;
  for (const git::FileIndexEntry& e : entries) out.push_back(e.rel);
  return out;
}

// The services of a test: jobs wait in `posted` until the test runs them;
// git answers from `listings` (the folder is its own top); the gate's clock
// reads `now`.
struct Harness {
  std::shared_ptr<perf::JobGate> gate = std::make_shared<perf::JobGate>();
  std::vector<std::function<void()>> posted;
  std::map<stdfs::path, std::string> listings;  // NUL-separated, as ls-files -z
  std::vector<std::vector<std::string>> git_calls;
  std::function<void()> during_git;
  std::uint64_t now = 1'000;
  std::uint64_t clock_step = 0;
  std::uint64_t clock_reads = 0;
  int pauses = 0;
  std::function<void()> on_pause;

  FileIndexServices services() {
    FileIndexServices s;
    s.gate = gate;
    s.now_ms = [this] {
      ++clock_reads;
      return now += clock_step;
    };
    s.pause = [this] {
      ++pauses;
      if (on_pause) on_pause();
    };
    s.run_git = [this](const stdfs::path& folder, const std::vector<std::string>& args) {
      git_calls.push_back(args);
      if (during_git) during_git();
      auto it = listings.find(folder);
      if (it == listings.end()) return git::GitOutput{"", "fatal: not a git repository\n", 128};
      if (args.front() == "rev-parse") return git::GitOutput{folder.string() + "\n", "", 0};
      return git::GitOutput{it->second, "", 0};
    };
    s.post = [this](std::function<void()> job) { posted.push_back(std::move(job)); };
    return s;
  }
  void run(std::size_t job) { posted.at(job)(); }
  // Binds or starts `index`; the place of the job it posted. (Applying posts
  // too: the lists it lets go of are freed where the jobs run.)
  std::size_t open(FileIndex& index, const stdfs::path& folder) {
    const std::size_t before = posted.size();
    index.open_workspace(folder, services());
    EXPECT_EQ(posted.size(), before + 1);
    return before;
  }
  std::size_t start(FileIndex& index) {
    const std::size_t before = posted.size();
    index.start(services());
    EXPECT_EQ(posted.size(), before + 1);
    return before;
  }
};

TEST(FileIndex, AnOpenIndexesTheFolderAndApplyingInstallsListNamesAndRevision) {
  Harness h;
  h.listings["/ws/a"] = "src/Main.rs\0README.md\0b/readme.md\0"s;
  FileIndex index;
  EXPECT_FALSE(index.indexing());
  const std::size_t job = h.open(index, "/ws/a");
  EXPECT_TRUE(index.indexing());
  EXPECT_EQ(index.generation(), 1U);
  EXPECT_EQ(index.apply_results(), 0U);  // nothing has come yet
  h.run(job);
  EXPECT_EQ(index.apply_results(), 1U);
  EXPECT_FALSE(index.indexing());
  EXPECT_EQ(index.revision(), 1U);
  EXPECT_FALSE(index.error());
  EXPECT_EQ(rels(index.entries()), (std::vector<std::string>{"README.md", "b/readme.md", "src/Main.rs"}));
  EXPECT_EQ(index.entries()[2].abs, stdfs::path("/ws/a/src/Main.rs"));
  EXPECT_EQ(index.unique_names(), (git::FileNames{{"main.rs", "src/Main.rs"}}));
  EXPECT_EQ(h.gate->running_jobs(), 0U);
}

TEST(FileIndex, OnlyTheNewestStartsResultAppliesAndTheOldListStaysMeanwhile) {
  Harness h;
  h.listings["/ws"] = "one.txt\0"s;
  FileIndex index;
  const std::size_t first = h.open(index, "/ws");
  // A second start before the first job ran: the first ends at the gate.
  const std::size_t second = h.start(index);
  h.run(first);
  EXPECT_TRUE(h.git_calls.empty());
  EXPECT_EQ(index.apply_results(), 0U);
  EXPECT_TRUE(index.indexing());
  h.run(second);
  EXPECT_EQ(index.apply_results(), 1U);
  EXPECT_EQ(rels(index.entries()), (std::vector<std::string>{"one.txt"}));
  const auto first_names = index.shared_unique_names();

  // A result that came before the next start is dropped; until the newest
  // job's result applies, readers see the previous list.
  h.listings["/ws"] = "two.txt\0"s;
  h.run(h.start(index));
  const std::size_t newest = h.start(index);
  std::size_t posted = h.posted.size();
  EXPECT_EQ(index.apply_results(), 0U);
  EXPECT_EQ(h.posted.size(), posted + 1) << "the dropped result's list is freed where jobs run";
  EXPECT_TRUE(index.indexing());
  EXPECT_FALSE(index.error());
  EXPECT_EQ(rels(index.entries()), (std::vector<std::string>{"one.txt"}));
  EXPECT_EQ(index.revision(), 1U);
  EXPECT_EQ(index.shared_unique_names(), first_names);
  h.run(newest);
  posted = h.posted.size();
  EXPECT_EQ(index.apply_results(), 1U);
  EXPECT_EQ(h.posted.size(), posted + 1) << "so is the list it replaced";
  EXPECT_FALSE(index.indexing());
  EXPECT_EQ(rels(index.entries()), (std::vector<std::string>{"two.txt"}));
  EXPECT_EQ(index.revision(), 2U);
  EXPECT_NE(index.shared_unique_names(), first_names);  // a new table, not the old one changed
  EXPECT_EQ(index.generation(), 4U);
}

TEST(FileIndex, AResultForTheFolderLeftIsDroppedAndTheBoundFolderStartsNothing) {
  Harness h;
  h.listings["/ws/a"] = "a.txt\0"s;
  h.listings["/ws/b"] = "b.txt\0"s;
  FileIndex index;
  h.run(h.open(index, "/ws/a"));
  EXPECT_EQ(index.apply_results(), 1U);
  // The same folder again (in another spelling): the list stays, no job.
  const std::size_t posted = h.posted.size();
  index.open_workspace("/ws/./a/", h.services());
  EXPECT_EQ(h.posted.size(), posted);
  EXPECT_EQ(index.generation(), 1U);
  EXPECT_EQ(rels(index.entries()), (std::vector<std::string>{"a.txt"}));

  h.run(h.start(index));  // a's second result waits...
  const std::size_t b = h.open(index, "/ws/b");  // ...when the index moves to b
  EXPECT_TRUE(index.entries().empty());
  EXPECT_TRUE(index.unique_names().empty());
  EXPECT_EQ(index.apply_results(), 0U);
  EXPECT_TRUE(index.indexing());
  h.run(b);
  EXPECT_EQ(index.apply_results(), 1U);
  EXPECT_EQ(index.root(), std::make_optional(stdfs::path("/ws/b")));
  EXPECT_EQ(rels(index.entries()), (std::vector<std::string>{"b.txt"}));
}

TEST(FileIndex, WithoutAFolderAStartClearsAndRunsNothing) {
  Harness h;
  FileIndex index;
  index.start(h.services());
  EXPECT_TRUE(h.posted.empty());
  EXPECT_FALSE(index.indexing());
  EXPECT_TRUE(index.entries().empty());
  EXPECT_FALSE(index.error());
  EXPECT_EQ(index.generation(), 0U);
}

TEST(FileIndex, AnErrorEmptiesTheListAndStaysUntilTheNextSuccess) {
  Harness h;
  h.listings["/ws"] = "a.txt\0"s;
  FileIndex index;
  h.run(h.open(index, "/ws"));
  (void)index.apply_results();
  h.listings.erase("/ws");
  h.run(h.start(index));
  EXPECT_EQ(index.apply_results(), 1U);
  EXPECT_EQ(index.error(), std::make_optional("fatal: not a git repository"s));
  EXPECT_TRUE(index.entries().empty());
  EXPECT_TRUE(index.unique_names().empty());
  EXPECT_FALSE(index.indexing());
  h.listings["/ws"] = "b.txt\0"s;
  const std::size_t job = h.start(index);
  EXPECT_FALSE(index.error());  // a start clears it
  h.run(job);
  (void)index.apply_results();
  EXPECT_FALSE(index.error());
  EXPECT_EQ(rels(index.entries()), (std::vector<std::string>{"b.txt"}));
}

TEST(FileIndex, ADroppedIndexsJobsGoStaleAndAMovedOnesKeepRunning) {
  Harness h;
  h.listings["/ws"] = "a.txt\0"s;
  std::size_t job = 0;
  {
    FileIndex dropped;
    job = h.open(dropped, "/ws");
  }
  h.run(job);
  EXPECT_TRUE(h.git_calls.empty());

  FileIndex replaced;
  job = h.open(replaced, "/ws");
  replaced = FileIndex{};
  h.run(job);
  EXPECT_TRUE(h.git_calls.empty());

  // Moving the index (a project parked and swapped back) keeps its jobs wanted.
  FileIndex first;
  job = h.open(first, "/ws");
  FileIndex other;
  std::swap(first, other);
  h.run(job);
  EXPECT_EQ(h.git_calls.size(), 2U);
  EXPECT_EQ(other.apply_results(), 1U);
  EXPECT_EQ(rels(other.entries()), (std::vector<std::string>{"a.txt"}));
  EXPECT_EQ(first.apply_results(), 0U);
}

// The job run on the test's thread with a record of the test's own.
struct DirectJob {
  ChannelPtr<FileIndexResult> results = make_channel<FileIndexResult>();
  std::shared_ptr<std::atomic<std::uint64_t>> cell = std::make_shared<std::atomic<std::uint64_t>>(7);
  FileIndexJob job() const { return FileIndexJob{results, "/ws", cell, 7}; }
  void make_stale() const { cell->store(8); }
};

TEST(FileIndexJob, AtAClosedGateNoGitRunsAndAStaleJobEndsThere) {
  struct Case {
    const char* name;
    std::function<void(Harness&)> close;
    int held_slots;
  };
  const std::vector<Case> cases = {
      {"deadline ahead", [](Harness& h) { h.gate->raise_not_before(h.now + 1'000); }, 0},
      {"both slots taken",
       [](Harness& h) {
         ASSERT_TRUE(h.gate->try_enter(h.now));
         ASSERT_TRUE(h.gate->try_enter(h.now));
       },
       2},
  };
  for (const Case& c : cases) {
    Harness h;
    h.listings["/ws"] = "a.txt\0"s;
    c.close(h);
    DirectJob d;
    h.on_pause = [&] {
      if (h.pauses == 3) d.make_stale();
    };
    run_file_index_job(d.job(), h.services());
    EXPECT_TRUE(h.git_calls.empty()) << c.name;
    EXPECT_EQ(h.pauses, 3) << c.name;
    EXPECT_EQ(d.results->size(), 0U) << c.name;
    EXPECT_EQ(h.gate->running_jobs(), static_cast<std::uint64_t>(c.held_slots)) << c.name;
  }
  // Stale before it ever looked at the gate: it does not even wait.
  Harness h;
  DirectJob d;
  d.make_stale();
  run_file_index_job(d.job(), h.services());
  EXPECT_EQ(h.pauses, 0);
  EXPECT_EQ(h.clock_reads, 1U);
  EXPECT_TRUE(h.git_calls.empty());
  EXPECT_EQ(h.gate->running_jobs(), 0U);
}

TEST(FileIndexJob, ItWaitsOnTheGivenClockUntilTheDeadlineThenRunsGitOnce) {
  Harness h;
  h.listings["/ws"] = "z\0a\0"s;
  h.now = 0;
  h.clock_step = 5;
  h.gate->raise_not_before(100);
  std::uint64_t slots_while_git = 0;
  std::uint64_t time_at_git = 0;
  h.during_git = [&] {
    slots_while_git = h.gate->running_jobs();
    time_at_git = h.now;
  };
  DirectJob d;
  run_file_index_job(d.job(), h.services());
  EXPECT_EQ(time_at_git, 100U);
  EXPECT_EQ(h.pauses, 19);  // read at 5, 10, ... 95: closed; at 100: open
  EXPECT_EQ(slots_while_git, 1U);
  EXPECT_EQ(h.gate->running_jobs(), 0U);
  ASSERT_EQ(d.results->size(), 1U);
  const FileIndexResult r = *d.results->try_recv();
  EXPECT_EQ(r.root, stdfs::path("/ws"));
  EXPECT_EQ(r.generation, 7U);
  EXPECT_EQ(rels(r.entries), (std::vector<std::string>{"a", "z"}));
  EXPECT_FALSE(r.error);
}

TEST(FileIndexJob, EveryRoadPastTheGateGivesTheSlotBack) {
  struct Case {
    const char* name;
    bool repository;
    bool stale_during_git;
    std::size_t results;
  };
  for (const Case& c : {Case{"listed", true, false, 1}, Case{"git failed", false, false, 1},
                        Case{"went stale while git ran", true, true, 0}}) {
    Harness h;
    if (c.repository) h.listings["/ws"] = "a\0"s;
    DirectJob d;
    if (c.stale_during_git) h.during_git = [&] { d.make_stale(); };
    run_file_index_job(d.job(), h.services());
    EXPECT_EQ(d.results->size(), c.results) << c.name;
    EXPECT_EQ(h.gate->running_jobs(), 0U) << c.name;
    EXPECT_FALSE(h.git_calls.empty()) << c.name;
  }
  // A runner that throws still gives the slot back.
  Harness h;
  FileIndexServices s = h.services();
  s.run_git = [](const stdfs::path&, const std::vector<std::string>&) -> git::GitOutput { throw std::bad_alloc(); };
  DirectJob d;
  EXPECT_THROW(run_file_index_job(d.job(), s), std::bad_alloc);
  EXPECT_EQ(h.gate->running_jobs(), 0U);
}

}  // namespace
}  // namespace vessarin::app
