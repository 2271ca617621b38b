// Operator notices reach the sink their owner made: a handler of its own, or
// one line on standard error for programs without a window.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "credentials/notice_sink.hpp"
#include "credentials/test_helpers.hpp"

namespace vessarin::credentials {
namespace {

TEST(NoticeSink, HandlerGetsEveryNoticeFromAnyThread) {
  testing::NoticeCapture capture;
  const NoticeSink sink = capture.sink();
  const NoticeSink copy = sink;  // copies deliver to the same place
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) (t % 2 == 0 ? sink : copy).notify("notice " + std::to_string(t));
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(capture.texts().size(), 100u);
}

TEST(NoticeSink, WithoutAWindowEachNoticeIsOneLineOnStandardError) {
  for (const NoticeSink& sink : {NoticeSink::standard_error(), NoticeSink(nullptr)}) {
    ::testing::internal::CaptureStderr();
    sink.notify("The secrets file \"/x\" is damaged.");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[vessarin] The secrets file \"/x\" is damaged.\n");
  }
}

}  // namespace
}  // namespace vessarin::credentials
