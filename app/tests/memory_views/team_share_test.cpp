/*
 * Drives a TeamShareRow against a scripted sharing backend, with its background jobs held in a
 * queue. A refresh or a share posts a job, and its answer reaches the row when run_all has emptied
 * the queue and polled. That poll can post a follow-up job, such as the count after a share, so
 * several tests call run_all twice. The fake reads its scripted answers when a job runs, not when
 * it is posted.
 */
#include "memory_views/team_share.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>

namespace vessarin::memory_views {
namespace {

// Answers what the test sets; jobs wait until the test runs them.
struct FakeSharing final : TeamSharing {
  Result<std::size_t> count = std::size_t{0};
  Result<relaunch::PublishReport> report = relaunch::PublishReport{"Shared 2 team brain files with your team.", 2, true};
  bool throw_on_share = false;
  int counts = 0;
  int shares = 0;
  // Each workspace a count was asked for, in order, so a test can tell which project the last
  // answer belongs to.
  std::vector<stdfs::path> asked;

  Result<std::size_t> ready_count(const stdfs::path& workspace) override {
    ++counts;
    asked.push_back(workspace);
    return count;
  }
  Result<relaunch::PublishReport> share(const stdfs::path&) override {
    ++shares;
    if (throw_on_share) throw std::runtime_error("git vanished");
    return report;
  }
};

class TeamShareRowTest : public ::testing::Test {
 protected:
  // Takes each job off the queue before running it, so a job may post another. The single poll
  // comes after the queue is empty; a job posted by that poll waits for the next run_all.
  void run_all() {
    while (!jobs_.empty()) {
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      job();
    }
    row_.poll();
  }

  std::shared_ptr<FakeSharing> fake_ = std::make_shared<FakeSharing>();
  std::deque<std::function<void()>> jobs_;
  int wakes_ = 0;
  // Declared after the fake, the queue and the wake counter because its constructor arguments use
  // them; it is also destroyed before them.
  TeamShareRow row_{fake_, [this](std::function<void()> job) { jobs_.push_back(std::move(job)); },
                    [this] { ++wakes_; }};
  stdfs::path ws_ = "/work/ws";
};

TEST_F(TeamShareRowTest, CountsAndAFailedCountShowsNothingReady) {
  fake_->count = std::size_t{2};
  row_.refresh(ws_);
  EXPECT_EQ(row_.ready(), 0u);  // not answered yet
  run_all();
  EXPECT_EQ(row_.ready(), 2u);
  EXPECT_GE(wakes_, 1);

  // A failed count must replace the earlier 2 with 0 rather than leave the old number standing.
  fake_->count = Error("outbox unreadable");
  row_.refresh(ws_);
  run_all();
  EXPECT_EQ(row_.ready(), 0u);

  // No workspace: nothing asked, nothing ready.
  const int before = fake_->counts;
  row_.refresh(std::nullopt);
  run_all();
  EXPECT_EQ(fake_->counts, before);
  EXPECT_EQ(row_.ready(), 0u);
}

// Three requests make two counts: the first posts a job, and the other two merge into one
// follow-up that starts once the first has answered.
TEST_F(TeamShareRowTest, ACountAskedWhileOneIsOutRunsOnceAfterIt) {
  row_.refresh(ws_);
  row_.refresh(ws_);
  row_.refresh(ws_);
  ASSERT_EQ(jobs_.size(), 1u);
  fake_->count = std::size_t{1};
  run_all();  // the first answers; one more is started
  ASSERT_EQ(jobs_.size(), 1u);
  fake_->count = std::size_t{3};
  run_all();
  EXPECT_EQ(row_.ready(), 3u);
  EXPECT_EQ(fake_->counts, 2);
}

TEST_F(TeamShareRowTest, ShareRunsOnceAndSaysWhatHappenedThenCountsAgain) {
  fake_->count = std::size_t{2};
  row_.refresh(ws_);
  run_all();
  row_.start_share(ws_);
  row_.start_share(ws_);  // a second click while it runs
  EXPECT_TRUE(row_.sharing());
  EXPECT_EQ(row_.shares_started(), 1u);
  // The recount reads 0, so the final ready() of 0 shows that it ran; without it the row would
  // still say 2.
  fake_->count = std::size_t{0};
  run_all();  // the share answers, then the count that follows it
  run_all();
  EXPECT_EQ(fake_->shares, 1);
  EXPECT_FALSE(row_.sharing());
  ASSERT_TRUE(row_.message());
  EXPECT_EQ(*row_.message(), "Shared 2 team brain files with your team.");
  EXPECT_FALSE(row_.failed());
  EXPECT_EQ(row_.ready(), 0u);
}

// A share can fail by returning an error or by throwing; both must end as a message with the same
// prefix, and the exception must not escape the job. The row is kept between the cases, so the
// second starts with the first one's failure on it.
TEST_F(TeamShareRowTest, FailedSharesSayWhyAndKeepTheCount) {
  struct Case {
    bool throws;
    const char* error;
    const char* message;
  } cases[] = {
      {false, "Exact content is committed locally; delivery failed, proposals retained for retry: refused",
       "Share failed: Exact content is committed locally; delivery failed, proposals retained for retry: refused"},
      {true, "", "Share failed: git vanished"},
  };
  for (const Case& c : cases) {
    fake_->count = std::size_t{2};
    fake_->throw_on_share = c.throws;
    fake_->report = Error(c.error);
    row_.refresh(ws_);
    run_all();
    row_.start_share(ws_);
    run_all();
    run_all();
    ASSERT_TRUE(row_.message());
    EXPECT_EQ(*row_.message(), c.message);
    EXPECT_TRUE(row_.failed());
    EXPECT_FALSE(row_.sharing());
    EXPECT_EQ(row_.ready(), 2u);
  }
}

TEST_F(TeamShareRowTest, AnotherProjectDropsTheOldProjectsAnswers) {
  fake_->count = std::size_t{4};
  row_.refresh(ws_);
  row_.start_share(ws_);
  // Switches project while the old one's count and share are still queued. The fake answers 1 for
  // either path, so the last entry in asked is what ties the final count to the new project.
  row_.refresh(stdfs::path("/work/other"));
  fake_->count = std::size_t{1};
  run_all();
  run_all();
  EXPECT_FALSE(row_.message());  // the old project's share said nothing here
  EXPECT_EQ(row_.ready(), 1u);
  EXPECT_EQ(fake_->asked.back(), stdfs::path("/work/other"));
}

}  // namespace
}  // namespace vessarin::memory_views
