/*
 * Tests the highlight worker both through a real thread fed by channels and by calling its state
 * directly. An update brings a text with a version, a range asks for lines of one version, and the
 * answers come back as lines stamped with that version. In the threaded tests the repaint signal
 * is the point of synchronisation: replies are read only after it arrives. Silence cannot be
 * waited for, so it is shown by sending a further range and checking that its answer comes first.
 */
#include "editor/highlight_worker/highlight_worker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "editor/base/rope.hpp"
#include "editor/highlight/highlight_names.hpp"
#include "support/wait.hpp"

namespace vessarin::editor::highlight_worker {
namespace {

using highlight::kDefaultTextDark;
using highlight::kDefaultTextLight;

// A liveness bound for a real worker thread, not a speed check.
constexpr auto kPatience = std::chrono::seconds(30);

HighlightRequest update(std::uint64_t version, std::string text, std::string language = "txt",
                        std::size_t from_line = 0, bool dark = true) {
  return HighlightUpdate{"", std::move(language), Rope::from_utf8(text), version, from_line, dark};
}
HighlightRequest range(std::uint64_t version, std::size_t from, std::size_t to) {
  return HighlightRange{version, from, to};
}

// A real worker thread whose first batch is exactly the requests queued
// before it starts; each batch that sends lines counts one repaint.
class RunningWorker {
 public:
  // Everything is queued before the thread exists, so the worker cannot take a part of the batch
  // early. The thread's lambda holds this, which stays valid because the class can be neither
  // copied nor moved.
  explicit RunningWorker(const std::vector<HighlightRequest>& first_batch) {
    for (const HighlightRequest& r : first_batch) requests_->send(r);
    thread_ = std::jthread([this] {
      highlight_worker_main(requests_, replies_, [this] { repaints_->send(1); });
    });
  }
  // Closing the channels is what lets the worker's loop end. The stop request of jthread would not
  // do it, since the lambda takes no stop token, and the join that follows would keep waiting.
  ~RunningWorker() {
    requests_->mark_closed();
    replies_->mark_closed();
  }

  // The lines of the next batch that answers (after its repaint).
  std::vector<HighlightedLine> next_batch() {
    std::vector<HighlightedLine> out;
    // One call consumes one repaint, so batches are read in the order they answered. On a timeout
    // the result is empty and the caller's size check fails. The drain does not wait, so it counts
    // on a batch's lines being sent before its repaint.
    if (!repaints_->recv_for(kPatience)) return out;
    while (std::optional<HighlightedLine> l = replies_->try_recv()) out.push_back(std::move(*l));
    return out;
  }
  // Proves the earlier batches answered nothing: a probe range on the
  // current text must be the first thing that comes back.
  void expect_silent_then_probe(std::uint64_t version, std::size_t line) {
    while (requests_->size() > 0) std::this_thread::yield();
    // The queue has to be empty first. Were the probe to join the earlier batch, it would be that
    // batch's last range and replace the one under test, hiding a wrong answer.
    requests_->send(range(version, line, line + 1));
    const std::vector<HighlightedLine> got = next_batch();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].line, line);
    EXPECT_EQ(got[0].version, version);
  }
  void send(HighlightRequest r) { requests_->send(std::move(r)); }

 private:
  ChannelPtr<HighlightRequest> requests_ = make_channel<HighlightRequest>();
  ChannelPtr<HighlightedLine> replies_ = make_channel<HighlightedLine>();
  ChannelPtr<int> repaints_ = make_channel<int>();
  // Declared last so that it is destroyed, and thereby joined, first, while the channels the
  // worker uses still exist.
  std::jthread thread_;
};

TEST(HighlightWorker, RangesOfOtherVersionsOrEmptyGetNothing) {
  struct Case {
    const char* name;
    std::vector<HighlightRequest> batch;
  };
  const std::string text = "a\nb\nc\nd\n";  // five lines, the last empty
  // The text's lines are 0 to 4, so a range from 5 starts past the end. In the third case the
  // range matched when it was queued, but the update behind it makes version 6 current before
  // anything is served.
  const std::vector<Case> cases = {
      {"older version", {update(5, text), range(4, 0, 3)}},
      {"newer version", {update(5, text), range(6, 0, 3)}},
      {"update after the range", {update(5, text), range(5, 0, 3), update(6, text)}},
      {"from equals to", {update(5, text), range(5, 2, 2)}},
      {"from after to", {update(5, text), range(5, 3, 1)}},
      {"from past the end", {update(5, text), range(5, 5, 9)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunningWorker worker(c.batch);
    // A batch that ends in an update leaves version 6 current, the others version 5; a probe with
    // the wrong version would get no answer.
    const bool moved_on = std::holds_alternative<HighlightUpdate>(c.batch.back());
    worker.expect_silent_then_probe(moved_on ? 6 : 5, 1);
  }
}

TEST(HighlightWorker, OnlyTheLastRangeOfABatchIsServedAndCut) {
  RunningWorker worker({update(3, "one\ntwo\nthree\n"), range(3, 0, 1), range(3, 1, 40)});
  const std::vector<HighlightedLine> got = worker.next_batch();
  ASSERT_EQ(got.size(), 3u);  // lines 1, 2 and the empty line 3
  EXPECT_EQ(got[0].line, 1u);
  EXPECT_EQ(got[2].line, 3u);
  EXPECT_TRUE(got[2].spans.empty());
  for (const HighlightedLine& l : got) EXPECT_EQ(l.version, 3u);
  EXPECT_EQ(got[0].spans, (std::vector<HighlightSpan>{{0, 3, kDefaultTextDark}}));
}

TEST(HighlightWorker, ARangeBeforeAnyUpdateIsTheEmptyText) {
  // Before any update the current version is 0 and the text counts as one empty line, so ten
  // requested lines are cut to one.
  RunningWorker worker({range(0, 0, 10)});
  const std::vector<HighlightedLine> got = worker.next_batch();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].line, 0u);
  EXPECT_TRUE(got[0].spans.empty());
}

TEST(HighlightWorker, AThousandUpdatesAreServedOnce) {
  std::vector<HighlightRequest> batch;
  for (std::uint64_t v = 1; v <= 1000; ++v) batch.push_back(update(v, "x" + std::to_string(v)));
  batch.push_back(range(1000, 0, 1));
  RunningWorker worker(batch);
  const std::vector<HighlightedLine> got = worker.next_batch();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].version, 1000u);
  // The last text is "x1000", five bytes, so the span ends at 5; a span from "x999" would end at
  // 4.
  EXPECT_EQ(got[0].spans, (std::vector<HighlightSpan>{{0, 5, kDefaultTextDark}}));
  worker.expect_silent_then_probe(1000, 0);
}

TEST(HighlightWorker, RustKeywordsColourThroughTheThread) {
  RunningWorker worker({update(1, "fn main() {}\n", "rs"), range(1, 0, 2)});
  const std::vector<HighlightedLine> got = worker.next_batch();
  ASSERT_EQ(got.size(), 2u);
  ASSERT_FALSE(got[0].spans.empty());
  EXPECT_EQ(got[0].spans[0].start, 0u);
  EXPECT_EQ(got[0].spans[0].end, 2u);
  EXPECT_EQ(got[0].spans[0].color, highlight::Rgba::rgb(0x569CD6));
  // A light theme recolours the same text from line 0.
  worker.send(update(2, "fn main() {}\n", "rs", 0, false));
  // The worker may take the update and this range as one batch or as two. Either way only the
  // range sends lines, so a single repaint follows.
  worker.send(range(2, 0, 1));
  const std::vector<HighlightedLine> light = worker.next_batch();
  ASSERT_EQ(light.size(), 1u);
  ASSERT_FALSE(light[0].spans.empty());
  EXPECT_EQ(light[0].spans[0].color, highlight::Rgba::rgb(0x0000FF));
}

TEST(HighlightWorker, ClosingTheViewEndsAWorkerInTheMiddleOfALongText) {
  // The worker is held inside its repaint; the token lives as long as the
  // callback, so its end shows the thread's body has returned.
  auto entered = make_channel<int>();
  auto release = make_channel<int>();
  auto token = std::make_shared<int>(1);
  const std::weak_ptr<int> alive = token;
  std::unique_ptr<HighlightLink> link = HighlightLink::start([entered, release, token] {
    entered->send(1);
    (void)release->recv_for(kPatience);
  });
  // Leaves the callback with the only strong reference, so the weak one expires when the callback
  // is destroyed.
  token.reset();
  ASSERT_NE(link, nullptr);
  // Keeps the reply channel readable after the link is gone.
  const ChannelPtr<HighlightedLine> replies = link->replies();
  link->send(update(1, "fn a() {}\n", "rs"));
  send_highlight_range(*link, 1, 0, 1);
  ASSERT_TRUE(entered->recv_for(kPatience)) << "the first batch never repainted";

  std::string big;
  // 20000 lines, each ending in a newline, make 20001 with the empty last one, which is the end of
  // the range below.
  for (int i = 0; i < 20000; ++i) big += "fn f" + std::to_string(i) + "() { let x = 1; }\n";
  link->send(update(2, big, "rs"));
  send_highlight_range(*link, 2, 0, 20001);
  auto dropped = make_channel<int>();
  // The link is dropped on a thread of its own, so that a close which blocks shows up as a timeout
  // here. The release must come after that check, while the worker is still held.
  std::jthread closer([&link, dropped] {
    link.reset();
    dropped->send(1);
  });
  EXPECT_TRUE(dropped->recv_for(kPatience)) << "closing the view waited for the worker";
  EXPECT_FALSE(alive.expired()) << "the worker is still held in its repaint";
  release->send(1);
  closer.join();
  EXPECT_TRUE(vessarin::testing::wait_until([&] { return alive.expired(); }, kPatience))
      << "the worker thread did not end";
  std::vector<HighlightedLine> after;
  while (std::optional<HighlightedLine> l = replies->try_recv()) after.push_back(std::move(*l));
  for (const HighlightedLine& l : after) EXPECT_EQ(l.version, 1u) << "line " << l.line << " of the dropped text";
  EXPECT_EQ(after.size(), 1u);
}

TEST(HighlightWorkerState, LanguageChoosesTheEngineAndBrightnessRecolours) {
  HighlightWorkerState state;
  EXPECT_EQ(state.mode(), HighlightMode::TextMateGrammar);
  state.handle(update(1, "fn a() {}", "rs"));
  EXPECT_EQ(state.mode(), HighlightMode::SyntaxQuery);
  EXPECT_TRUE(state.query().has_query());
  state.handle(update(2, "# Title", "md"));
  EXPECT_EQ(state.mode(), HighlightMode::SyntaxInjections);
  state.handle(update(3, "fn a() {}", "rs"));
  EXPECT_EQ(state.mode(), HighlightMode::SyntaxQuery);
  state.handle(update(4, "plain words", "no-such-language"));
  EXPECT_EQ(state.mode(), HighlightMode::TextMateGrammar);
  // A language name of 1048576 bytes is treated like any other unknown name.
  state.handle(update(5, std::string(1 << 20, 'l'), std::string(1 << 20, 'q')));
  EXPECT_EQ(state.mode(), HighlightMode::TextMateGrammar);

  state.handle(update(6, "ab\r\n\ncd\r", "txt", 2, false));
  state.begin_batch();
  state.handle(range(6, 0, 3));
  const std::vector<HighlightedLine> lines = state.serve();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].spans, (std::vector<HighlightSpan>{{0, 2, kDefaultTextLight}}));
  EXPECT_TRUE(lines[1].spans.empty());
  EXPECT_EQ(lines[2].spans, (std::vector<HighlightSpan>{{0, 2, kDefaultTextLight}}));  // the lone "\r" dropped
  EXPECT_FALSE(state.dark());
}

TEST(HighlightWorkerState, AFiveMegabyteLineIsOneSpan) {
  HighlightWorkerState state;
  state.handle(update(1, std::string(5 << 20, 'z'), "txt"));
  state.handle(range(1, 0, 1));
  const std::vector<HighlightedLine> lines = state.serve();
  ASSERT_EQ(lines.size(), 1u);
  // The line is 5 * 1048576 = 5242880 bytes and is neither cut nor split.
  EXPECT_EQ(lines[0].spans, (std::vector<HighlightSpan>{{0, 5u << 20, kDefaultTextDark}}));
}

}  // namespace
}  // namespace vessarin::editor::highlight_worker
