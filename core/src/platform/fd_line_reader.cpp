/*
 * Runs a thread that polls two descriptors, the input and an eventfd, so a stop request can end a
 * wait that has no time-out. Bytes read gather in a buffer, are cut at newlines and go to the
 * callback on that thread. Destroying the object makes the jthread request a stop, which fires the
 * stop callback that writes the eventfd, and then joins.
 */
#include "platform/fd_line_reader.hpp"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>

#include "util/unique_fd.hpp"

namespace vessarin::platform {

struct FdLineReader::Impl {
  int fd = -1;
  LineHandler on_line;
  UniqueFd wake;  // written once to end the poll when a stop is asked
  std::jthread thread;  // last: it goes first, while the rest still stands

  void wake_up() {
    const std::uint64_t one = 1;
    ssize_t ignored = ::write(wake.get(), &one, sizeof one);
    (void)ignored;
  }

  void run(std::stop_token stop) {
    std::stop_callback on_stop(stop, [this] { wake_up(); });
    std::string pending;
    char buf[4096];
    while (!stop.stop_requested()) {
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake.get(), POLLIN, 0}};
      int rc = ::poll(fds, 2, -1);
      if (rc < 0) {
        if (errno == EINTR) continue;
        break;
      }
      // Looked at before the input, so a stop wins even when data is ready.
      if (fds[1].revents != 0 || stop.stop_requested()) return;
      if (fds[0].revents == 0) continue;
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) break;
      pending.append(buf, static_cast<std::size_t>(n));
      std::size_t start = 0;
      for (std::size_t nl; (nl = pending.find('\n', start)) != std::string::npos; start = nl + 1) {
        on_line(std::string_view(pending).substr(start, nl - start));
      }
      // Only the unfinished tail stays: from "ab\ncd" the callback got "ab", and "cd" waits for
      // more bytes.
      pending.erase(0, start);
    }
    if (!pending.empty() && !stop.stop_requested()) on_line(pending);
  }
};

FdLineReader::FdLineReader(int fd, LineHandler on_line) : impl_(std::make_unique<Impl>()) {
  impl_->fd = fd;
  impl_->on_line = std::move(on_line);
  impl_->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!impl_->wake.valid()) throw std::system_error(errno, std::generic_category(), "eventfd");
  impl_->thread = std::jthread([impl = impl_.get()](std::stop_token stop) { impl->run(std::move(stop)); });
}

FdLineReader::~FdLineReader() = default;

}  // namespace vessarin::platform
