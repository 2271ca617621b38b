#include <gtest/gtest.h>

#include <condition_variable>
#include <stop_token>
#include <mutex>
#include <set>
#include <vector>

#include "diagram/mermaid_render.hpp"
#include "support/wait.hpp"

namespace vessarin::diagram {
namespace {

constexpr const char* kTinySvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"2\" height=\"2\"><rect width=\"2\" height=\"2\"/></svg>";

// Holds every render until the test lets it go, and counts how many run.
class GatedRenderer final : public SvgRenderer {
 public:
  Result<std::string> mermaid_to_svg(std::string_view source, const CancelFlag& stop) override {
    const std::stop_callback wake(stop.token(), [this] {
      std::lock_guard lock(mu_);
      cv_.notify_all();
    });
    std::unique_lock lock(mu_);
    ++live_;
    peak_ = std::max(peak_, live_);
    started_.emplace_back(source);
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_ || permits_ > 0 || stop.is_cancelled(); });
    if (!open_ && permits_ > 0 && !stop.is_cancelled()) --permits_;
    --live_;
    if (stop.is_cancelled()) return Error(ErrorKind::Cancelled, "stopped");
    if (source == "bad") return Error(ErrorKind::InvalidData, "no such diagram");
    return std::string(kTinySvg);
  }
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  // Lets one held render end.
  void release_one() {
    std::lock_guard lock(mu_);
    ++permits_;
    cv_.notify_all();
  }
  std::size_t started_count() {
    std::lock_guard lock(mu_);
    return started_.size();
  }
  std::vector<std::string> started() {
    std::lock_guard lock(mu_);
    return started_;
  }
  int peak() {
    std::lock_guard lock(mu_);
    return peak_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
  int permits_ = 0;
  int live_ = 0;
  int peak_ = 0;
  std::vector<std::string> started_;
};

std::vector<MermaidResult> take_all(MermaidRenderPool& pool, std::size_t count) {
  std::vector<MermaidResult> out;
  EXPECT_TRUE(testing::wait_until([&] {
    while (auto r = pool.try_take()) out.push_back(std::move(*r));
    return out.size() >= count;
  }));
  return out;
}

TEST(MermaidRenderPool, RunsTwoAtOnceAndTheNewestWaitingFirst) {
  auto renderer = std::make_shared<GatedRenderer>();
  BlockingPool threads(16);
  MermaidRenderPool pool(renderer, threads, 2);
  for (std::uint64_t h = 1; h <= 6; ++h) pool.request(h, "d" + std::to_string(h));
  ASSERT_TRUE(testing::wait_until([&] { return renderer->started_count() == 2; }));
  EXPECT_EQ(pool.running(), 2u);
  EXPECT_EQ(pool.waiting(), 4u);
  // Asking again for a waiting diagram (it is on screen again) puts it first.
  // One render ends at a time, so one slot frees at a time and the order the
  // renders start in is the pool's (two freed at once start on two threads
  // in whatever order those run).
  pool.request(3, "d3");
  renderer->release_one();
  ASSERT_TRUE(testing::wait_until([&] { return renderer->started_count() == 3; }));
  EXPECT_EQ(renderer->started()[2], "d3");
  // Then the newest waiting.
  renderer->release_one();
  ASSERT_TRUE(testing::wait_until([&] { return renderer->started_count() == 4; }));
  EXPECT_EQ(renderer->started()[3], "d6");
  renderer->open();
  const auto results = take_all(pool, 6);
  const auto order = renderer->started();
  ASSERT_EQ(order.size(), 6u);
  EXPECT_LE(renderer->peak(), 2);
  EXPECT_LE(pool.peak_running(), 2u);
  for (const auto& r : results) {
    ASSERT_TRUE(r.image);
    EXPECT_EQ(r.image->width, 4u);
  }
}

TEST(MermaidRenderPool, AFailedRenderAnswersWithoutAnImage) {
  auto renderer = std::make_shared<GatedRenderer>();
  renderer->open();
  BlockingPool threads(4);
  MermaidRenderPool pool(renderer, threads, 2);
  pool.request(7, "bad");
  pool.request(8, std::string(kMaxMermaidSourceBytes + 1, 'x'));
  const auto results = take_all(pool, 2);
  for (const auto& r : results) EXPECT_FALSE(r.image) << r.hash;
  // The oversized source never reached the renderer.
  EXPECT_EQ(renderer->started_count(), 1u);
}

TEST(MermaidRenderPool, ARunningOrWaitingHashIsNotStartedTwice) {
  auto renderer = std::make_shared<GatedRenderer>();
  BlockingPool threads(4);
  MermaidRenderPool pool(renderer, threads, 1);
  pool.request(1, "a");
  pool.request(2, "b");
  ASSERT_TRUE(testing::wait_until([&] { return renderer->started_count() == 1; }));
  pool.request(1, "a");
  pool.request(2, "b");
  EXPECT_EQ(pool.waiting(), 1u);
  renderer->open();
  const auto results = take_all(pool, 2);
  EXPECT_EQ(renderer->started_count(), 2u);
}

TEST(MermaidRenderPool, ItsEndStopsRendersAndDropsWhatWaits) {
  auto renderer = std::make_shared<GatedRenderer>();
  {
    BlockingPool threads(4);
    MermaidRenderPool pool(renderer, threads, 2);
    for (std::uint64_t h = 1; h <= 10; ++h) pool.request(h, "d");
    ASSERT_TRUE(testing::wait_until([&] { return renderer->started_count() == 2; }));
    // The pool goes first; the threads' end then waits for its two renders,
    // which only the pool's stop can end (the gate never opens).
  }
  EXPECT_EQ(renderer->started_count(), 2u);
}

}  // namespace
}  // namespace vessarin::diagram
