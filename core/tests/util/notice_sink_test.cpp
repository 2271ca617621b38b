// Operator notices reach the sink their owner made: a handler of its own, or
// one line on standard error for programs without a window.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/notice_sink.hpp"

namespace vessarin {
namespace {

TEST(NoticeSink, HandlerGetsEveryNoticeFromAnyThread) {
  std::mutex mutex;
  std::vector<std::string> texts;
  const NoticeSink sink([&](const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex);
    texts.push_back(text);
  });
  const NoticeSink copy = sink;  // copies deliver to the same place
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) (t % 2 == 0 ? sink : copy).notify("notice " + std::to_string(t));
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(texts.size(), 100u);
}

TEST(NoticeSink, WithoutAWindowEachNoticeIsOneLineOnStandardError) {
  for (const NoticeSink& sink : {NoticeSink::standard_error(), NoticeSink(nullptr)}) {
    ::testing::internal::CaptureStderr();
    sink.notify("The secrets file \"/x\" is damaged.");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[vessarin] The secrets file \"/x\" is damaged.\n");
  }
}

TEST(NoticeSink, ToChannelSendsEachNoticeAndFallsBackOnceClosed) {
  auto channel = make_channel<std::string>();
  const NoticeSink sink = NoticeSink::to_channel(channel);
  std::thread worker([&] { sink.notify("moved aside"); });
  worker.join();
  EXPECT_EQ(channel->try_recv(), std::optional<std::string>("moved aside"));
  EXPECT_FALSE(channel->try_recv().has_value());

  channel->mark_closed();  // the window is gone: the notice is not lost
  ::testing::internal::CaptureStderr();
  sink.notify("late");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[vessarin] late\n");
}

}  // namespace
}  // namespace vessarin
