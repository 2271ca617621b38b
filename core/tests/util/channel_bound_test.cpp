// A channel given a capacity holds its sender back while it is full, lets it
// go on once a value is taken, and releases it (the value dropped) when closed.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/wait.hpp"
#include "util/channel.hpp"

namespace vessarin {
namespace {

TEST(ChannelBoundTest, FullChannelHoldsTheSenderUntilRoomOrClose) {
  Channel<int> channel(2);
  EXPECT_EQ(channel.capacity(), 2u);
  ASSERT_TRUE(channel.send(1));
  ASSERT_TRUE(channel.send(2));
  std::atomic<int> sent{0};
  std::atomic<bool> third_ok{false};
  std::atomic<bool> fourth_ok{true};
  std::thread sender([&] {
    third_ok = channel.send(3);
    sent = 1;
    fourth_ok = channel.send(4);
    sent = 2;
  });
  // The third send waits while two values are queued.
  ASSERT_TRUE(testing::wait_until([&] { return channel.size() == 2u; }));
  EXPECT_EQ(sent.load(), 0);
  EXPECT_EQ(channel.try_recv(), 1);
  ASSERT_TRUE(testing::wait_until([&] { return sent.load() == 1; }));
  EXPECT_TRUE(third_ok.load());
  EXPECT_EQ(channel.size(), 2u);
  // The fourth waits until the channel closes, then is dropped.
  channel.mark_closed();
  sender.join();
  EXPECT_EQ(sent.load(), 2);
  EXPECT_FALSE(fourth_ok.load());
  EXPECT_EQ(channel.try_recv(), 2);
  EXPECT_EQ(channel.try_recv(), 3);
  EXPECT_FALSE(channel.try_recv());
}

}  // namespace
}  // namespace vessarin
