#include "platform/fd_line_reader.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "util/unique_fd.hpp"

namespace vessarin::platform {
namespace {

// The lines a reader handed over, for the test thread to wait on.
struct Lines {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> got;

  FdLineReader::LineHandler handler() {
    return [this](std::string_view line) {
      {
        std::lock_guard lock(mu);
        got.emplace_back(line);
      }
      cv.notify_all();
    };
  }
  // The first `n` lines, once that many arrived (a stuck reader fails after
  // a minute instead of hanging the suite).
  std::vector<std::string> wait_for(std::size_t n) {
    std::unique_lock lock(mu);
    cv.wait_for(lock, std::chrono::minutes(1), [&] { return got.size() >= n; });
    return got;
  }
};

struct Pipe {
  UniqueFd read, write;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read.reset(fds[0]);
    write.reset(fds[1]);
  }
  void put(std::string_view bytes) {
    ASSERT_EQ(::write(write.get(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
};

TEST(FdLineReader, SplitsLinesAcrossWritesAndHandsOverTheLastOneAtEndOfInput) {
  Pipe pipe;
  Lines lines;
  FdLineReader reader(pipe.read.get(), lines.handler());
  pipe.put("{\"answer\":\"y");
  pipe.put("es\"}\n\n{\"steer\":\"left\"}\r\n{\"stop\":");
  pipe.put("true}");
  pipe.write.reset();
  const std::vector<std::string> expected = {"{\"answer\":\"yes\"}", "", "{\"steer\":\"left\"}\r", "{\"stop\":true}"};
  EXPECT_EQ(lines.wait_for(4), expected);
}

TEST(FdLineReader, EndsWhenDestroyedWhileItsInputStaysOpen) {
  Pipe pipe;
  Lines lines;
  {
    FdLineReader reader(pipe.read.get(), lines.handler());
    pipe.put("first\n");
    EXPECT_EQ(lines.wait_for(1), std::vector<std::string>{"first"});
  }  // nobody closed the write end: the destructor must not wait for input
  pipe.put("after\n");
  std::lock_guard lock(lines.mu);
  EXPECT_EQ(lines.got, std::vector<std::string>{"first"});
}

}  // namespace
}  // namespace vessarin::platform
