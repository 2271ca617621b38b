/*
 * Drives the debouncer with made-up time points, so no test sleeps, and hands the batch handler
 * ready-made batches to see what reaches the consumer and the trace. Paths go in with add and come
 * out once through take_due when they have been pending long enough. The handler then filters a
 * batch, optionally writes one trace line and calls the consumer at most once.
 */
#include "git/base/debounced_watch.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace vessarin::git {
namespace {

using namespace std::chrono_literals;
using TimePoint = WatchDebouncer::TimePoint;

TEST(WatchDebouncer, APathSettlesAfterTheDebounceTime) {
  WatchDebouncer d(250ms);
  const TimePoint t0{};
  d.add("/r/a", t0);
  d.add("/r/b", t0 + 10ms);
  EXPECT_TRUE(d.take_due(t0 + 200ms).empty());
  // The limit is inclusive: /r/a is due at exactly 250 ms, while /r/b, added 10 ms later, waits
  // until 260 ms.
  EXPECT_EQ(d.take_due(t0 + 250ms), (std::vector<stdfs::path>{"/r/a"}));
  EXPECT_EQ(d.take_due(t0 + 260ms), (std::vector<stdfs::path>{"/r/b"}));
  EXPECT_TRUE(d.empty());
}

TEST(WatchDebouncer, RepeatedChangesFoldIntoOneAndABurstIsStillSeen) {
  WatchDebouncer d(250ms);
  const TimePoint t0{};
  // A change every 10 ms: held back until it has been pending for the debounce
  // time, then handed over once; the last change after it is handed over too.
  std::vector<std::vector<stdfs::path>> batches;
  // The wait runs from the first pending change, not the latest; otherwise a change every 10 ms
  // would postpone the path forever. With a poll every 60 ms, the path first seen at 0 is due at
  // 250 and taken at 300; seen again at 310, it is due at 560 and taken at 600.
  for (int i = 0; i <= 60; ++i) {
    const TimePoint now = t0 + i * 10ms;
    d.add("/r/f", now);
    if (i % 6 == 0) {
      auto due = d.take_due(now);
      if (!due.empty()) batches.push_back(due);
    }
  }
  EXPECT_GE(batches.size(), 1u);
  EXPECT_LE(batches.size(), 3u);
  for (const auto& b : batches) EXPECT_EQ(b, (std::vector<stdfs::path>{"/r/f"}));
  d.add("/r/f", t0 + 610ms);  // the last change
  EXPECT_TRUE(d.take_due(t0 + 800ms).empty());
  EXPECT_EQ(d.take_due(t0 + 610ms + 250ms), (std::vector<stdfs::path>{"/r/f"}));
}

TEST(WatchDebouncer, KeepsTheOrderFirstSeen) {
  WatchDebouncer d(250ms);
  const TimePoint t0{};
  d.add("/r/z", t0);
  d.add("/r/a", t0 + 1ms);
  d.add("/r/m", t0 + 2ms);
  // Adding /r/z again neither lists it twice nor moves it behind the others.
  d.add("/r/z", t0 + 3ms);
  EXPECT_EQ(d.take_due(t0 + 1s), (std::vector<stdfs::path>{"/r/z", "/r/a", "/r/m"}));
}

WatchBatch batch_of(std::vector<stdfs::path> paths) {
  WatchBatch b;
  for (auto& p : paths) b.events.push_back(WatchEvent{{std::move(p)}});
  return b;
}

TEST(HandleWatchBatch, ErrorsAndIgnoredPathsCallNothing) {
  int calls = 0;
  std::ostringstream trace;
  auto consumer = [&](bool) { ++calls; };
  WatchBatch errors;
  errors.errors.push_back("watch failed");
  // /r/a.toml would be relevant by itself, so this shows that one error discards the whole batch.
  errors.events = batch_of({"/r/a.toml"}).events;
  handle_watch_batch("/r", true, errors, consumer, trace);
  handle_watch_batch("/r", true, batch_of({"/r/node_modules/x", "/r/target/y", "/r/.vessarin/z"}), consumer, trace);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(trace.str(), "");
}

TEST(HandleWatchBatch, RelevantPathsTraceAndCallOnce) {
  std::vector<bool> calls;
  std::ostringstream trace;
  auto consumer = [&](bool git_meta) { calls.push_back(git_meta); };
  handle_watch_batch("/r", false, batch_of({"/r/a.toml", "/r/node_modules/b"}), consumer, trace);
  EXPECT_EQ(calls, (std::vector<bool>{false}));
  EXPECT_EQ(trace.str(), "");

  // One path under .git is enough to make the flag true for the whole batch, and three paths still
  // give one call. A path outside the root is traced in full.
  handle_watch_batch("/r", true, batch_of({"/r/src/main.rs", "/r/.git/HEAD", "/elsewhere/x"}), consumer, trace);
  EXPECT_EQ(calls, (std::vector<bool>{false, true}));
  EXPECT_EQ(trace.str(), "[idle-trace] git watcher relevant events=3 paths=[src/main.rs, .git/HEAD, /elsewhere/x]\n");
}

TEST(HandleWatchBatch, TraceListsEightPaths) {
  std::vector<stdfs::path> ten, eight;
  for (int i = 0; i < 10; ++i) ten.push_back("/r/f" + std::to_string(i));
  for (int i = 0; i < 8; ++i) eight.push_back("/r/f" + std::to_string(i));
  // The count covers all ten paths though eight are listed; the dots appear only when some were
  // left out.
  EXPECT_EQ(watch_trace_line("/r", ten),
            "[idle-trace] git watcher relevant events=10 paths=[f0, f1, f2, f3, f4, f5, f6, f7, ...]");
  EXPECT_EQ(watch_trace_line("/r", eight),
            "[idle-trace] git watcher relevant events=8 paths=[f0, f1, f2, f3, f4, f5, f6, f7]");
  // The root has no path relative to itself, so it is printed whole.
  EXPECT_EQ(watch_trace_line("/r", {"/r"}), "[idle-trace] git watcher relevant events=1 paths=[/r]");
}

}  // namespace
}  // namespace vessarin::git
