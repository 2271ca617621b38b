/*
 * Runs the shell behind a tab, from its start on the blocking pool to its end. A starting tab gets
 * its emulator at once and shares a ShellStart slot with the pool job; settle_start later moves
 * the running shell's parts out of that slot into the tab. From then on a reader thread sends
 * output through a channel, which feed_output passes to the emulator, while input is queued and
 * flushed without waiting. Closing a tab hands it to the pool, because its destructor joins the
 * reader thread.
 */
#include "terminal/session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "perf/perf_recorder.hpp"
#include "util/blocking_pool.hpp"

namespace vessarin::terminal {

// Body of the reader thread. It sleeps in poll with no timeout, so it ends only through the stop
// descriptor, a closed channel, or a failed or finished read.
void terminal_reader_loop(int fd, int stop_fd, ChannelPtr<std::string> output, RepaintWaker waker) {
  using SteadyClock = std::chrono::steady_clock;
  // Starting at now makes the first chunk ask for a repaint immediately.
  auto deadline = SteadyClock::now();
  char buffer[kReadChunk];
  for (;;) {
    struct pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    const int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the read, so a stop wins even while the shell keeps printing.
    if (fds[1].revents != 0) return;
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (n <= 0) return;  // EIO once the shell's side is closed
    if (!output->send(std::string(buffer, static_cast<std::size_t>(n)))) return;
    perf::PerfRecorder::global().record_count("terminal");
    const auto now = SteadyClock::now();
    // At most one immediate repaint per kRepaintThrottle. A chunk arriving early asks for one at
    // the deadline instead, rounded up: 3.2 ms left becomes 4 ms, so the wake does not come before
    // the deadline.
    if (now >= deadline) {
      deadline = now + kRepaintThrottle;
      if (waker) waker(std::chrono::milliseconds(0));
    } else if (waker) {
      waker(std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    }
  }
}

// The order matters: the channel is closed and the stop signalled before the join, or the join
// could wait forever on an idle shell. The descriptors the thread polls are members, so they
// outlive it.
LiveTerminal::~LiveTerminal() {
  if (start) {
    // A shell that answered but was never taken ends here with this tab; one
    // still starting is ended by its job.
    std::optional<Result<std::unique_ptr<LiveTerminal>>> unclaimed;
    {
      // Flag and answer change under one lock, so the job either sees the flag or has its answer
      // taken here. The answer is destroyed after the lock is released.
      std::lock_guard lock(start->mu);
      start->abandoned = true;
      unclaimed.swap(start->answer);
    }
  }
  if (output) output->mark_closed();
  if (reader_stop) {
    const std::uint64_t one = 1;
    ssize_t ignored = ::write(reader_stop.get(), &one, sizeof one);
    (void)ignored;
  }
  if (reader.joinable()) reader.join();
  if (child) child->stop();
}

// Writes as much queued input as the terminal takes now. While the shell is starting nothing is
// written and the input stays queued.
void LiveTerminal::flush_input() {
  if (start || !writer_fd) return;
  while (input_offset < input.size()) {
    const ssize_t n = ::write(writer_fd.get(), input.data() + input_offset, input.size() - input_offset);
    if (n > 0) {
      input_offset += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    // The terminal is full for now; the rest waits for the next flush.
    if (n < 0 && errno == EAGAIN) break;
    input_offset = input.size();  // the shell is gone
  }
  if (input_offset == input.size()) {
    input.clear();
    // Drops the written front only once it is over 1 MiB and more than half the buffer, so partial
    // writes do not move the remainder each time. With 3 MiB queued, 1.2 MiB written stays put,
    // while 1.6 MiB written is erased.
    input_offset = 0;
  } else if (input_offset > (1u << 20) && input_offset * 2 > input.size()) {
    input.erase(0, input_offset);
    input_offset = 0;
  }
}

// Feeds up to `budget` bytes and returns how many were fed, keeping a chunk's remainder for the
// next call. With a budget of 1024 and a 1500-byte chunk, the first call feeds 1024 bytes; the
// next feeds the other 476 and up to 548 from the following chunk.
std::size_t LiveTerminal::feed_output(std::size_t budget) {
  std::size_t fed = 0;
  while (fed < budget) {
    if (pending_offset >= pending_output.size()) {
      auto chunk = output ? output->try_recv() : std::nullopt;
      if (!chunk) break;
      pending_output = std::move(*chunk);
      pending_offset = 0;
    }
    const std::size_t take = std::min(budget - fed, pending_output.size() - pending_offset);
    const std::string_view piece(pending_output.data() + pending_offset, take);
    bytes_received += take;
    // Keeps only the first kStartupCaptureLimit bytes of output; the piece crossing the limit is
    // cut.
    if (startup_capture.size() < kStartupCaptureLimit)
      startup_capture.append(piece.substr(0, kStartupCaptureLimit - startup_capture.size()));
    emulator->feed(piece);
    display_offset = emulator->display_offset();
    pending_offset += take;
    fed += take;
  }
  if (pending_offset >= pending_output.size()) {
    pending_output.clear();
    pending_offset = 0;
  }
  return fed;
}

bool LiveTerminal::output_waiting() const {
  return pending_offset < pending_output.size() || (output && output->size() > 0);
}

// Nothing means no start is under way or it has no answer yet; otherwise the outcome is returned
// once, as success or the start's error.
std::optional<Status> LiveTerminal::settle_start() {
  if (!start) return std::nullopt;
  std::optional<Result<std::unique_ptr<LiveTerminal>>> answer;
  {
    std::lock_guard lock(start->mu);
    answer.swap(start->answer);
  }
  if (!answer) return std::nullopt;
  // Cleared on failure too, and before the flush below, which does nothing while `start` is set.
  start.reset();
  if (!*answer) return Status(answer->error());
  LiveTerminal& started = ***answer;
  // The tab keeps its own emulator, and the one made with the shell is dropped. The reader thread
  // holds plain descriptor numbers, which stay open because their owners move along with it.
  child = std::move(started.child);
  reader_fd = std::move(started.reader_fd);
  writer_fd = std::move(started.writer_fd);
  reader_stop = std::move(started.reader_stop);
  output = std::move(started.output);
  reader = std::move(started.reader);
  // The grid may have been resized while the shell started.
  if (child && child->master_fd() >= 0 && emulator)
    (void)platform::resize_pty(child->master_fd(), static_cast<std::uint16_t>(emulator->rows()),
                               static_cast<std::uint16_t>(emulator->cols()));
  // Sends what was typed while the shell was starting.
  flush_input();
  return Status{};
}

void retire_live_terminal(std::unique_ptr<LiveTerminal> live) {
  if (!live) return;
  // The job holds the only reference: a copy kept here could be the last one
  // when the job ran first, and then the shell would be stopped on this thread.
  auto held = std::shared_ptr<LiveTerminal>(std::move(live));
  try {
    BlockingPool::global().post([held = std::move(held)]() mutable { held.reset(); });
  } catch (...) {
    // No worker to be had: the job was never queued and ends the shell here.
  }
}

// The move leaves `live` null, so the tab counts as not running at once, even though the shell
// ends later on the pool.
void TerminalSession::stop() {
  retire_live_terminal(std::move(live));
  error.reset();
}

// Appending before flushing keeps new bytes behind any still queued. Without a live terminal they
// are dropped.
void write_to_pty(TerminalSession& session, std::string_view bytes) {
  if (!session.live || bytes.empty()) return;
  session.live->input.append(bytes);
  session.live->flush_input();
}

void resize_session(TerminalSession& session, std::uint16_t rows, std::uint16_t cols) {
  if (!session.live) return;
  // A zero size from a collapsed layout becomes one row or column.
  rows = std::max<std::uint16_t>(rows, 1);
  cols = std::max<std::uint16_t>(cols, 1);
  LiveTerminal& live = *session.live;
  if (live.emulator->rows() != rows || live.emulator->cols() != cols) live.emulator->resize(rows, cols);
  // A tab still starting has no child yet; settle_start passes the emulator's size on later.
  if (live.child && live.child->master_fd() >= 0) (void)platform::resize_pty(live.child->master_fd(), rows, cols);
  live.display_offset = live.emulator->display_offset();
}

void scroll_to_bottom(TerminalSession& session) {
  if (!session.live) return;
  session.live->emulator->set_display_offset(0);
  session.live->display_offset = 0;
}

// Does the blocking work of a start. On an early return after the spawn, destroying `live` stops
// the shell again.
Result<std::unique_ptr<LiveTerminal>> start_live_terminal(const StartRequest& request, ShellProfile profile) {
  auto fail = [](std::string_view head, const Error& e) {
    return Error(e.kind, std::string(head) + e.message, e.os_code);
  };
  auto pair = platform::open_pty(request.rows, request.cols);
  if (!pair) return fail("Failed to open PTY: ", pair.error());
  platform::PtyCommand command{request.command.program, request.command.args, request.env, request.cwd};
  auto child = platform::PtyChild::spawn(std::move(*pair), command);
  if (!child) return fail("Failed to spawn shell: ", child.error());
  auto live = std::make_unique<LiveTerminal>();
  live->child = std::move(*child);
  const int master = live->child->master_fd();
  // A separate descriptor numbered 3 or higher, clear of the standard streams, and closed on exec
  // so that other programs started later do not inherit it.
  live->reader_fd = UniqueFd(fcntl(master, F_DUPFD_CLOEXEC, 3));
  if (!live->reader_fd) return fail("Failed to attach terminal reader: ", Error(ErrorKind::Io, std::strerror(errno)));
  live->reader_stop = UniqueFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!live->reader_stop)
    return fail("Failed to attach terminal reader: ", Error(ErrorKind::Io, std::strerror(errno)));
  live->writer_fd = UniqueFd(fcntl(master, F_DUPFD_CLOEXEC, 3));
  if (!live->writer_fd) return fail("Failed to attach terminal writer: ", Error(ErrorKind::Io, std::strerror(errno)));
  live->output = std::make_shared<Channel<std::string>>(kOutputChunks);
  live->emulator = std::make_unique<TerminalEmulator>(request.rows, request.cols);
  try {
    // Started last, once the descriptors and the channel it uses exist.
    live->reader = std::jthread(terminal_reader_loop, live->reader_fd.get(), live->reader_stop.get(), live->output,
                                request.waker);
  } catch (const std::system_error& e) {
    return fail("Failed to attach terminal reader: ", Error(ErrorKind::Io, e.what()));
  }
  live->working_folder = request.cwd;
  live->profile = profile;
  return live;
}

// Returns at once with a terminal that can be shown, resized and typed into; the job shares only
// the slot, so the tab may go away first.
std::unique_ptr<LiveTerminal> begin_live_terminal(const StartRequest& request, ShellProfile profile) {
  auto live = std::make_unique<LiveTerminal>();
  live->emulator = std::make_unique<TerminalEmulator>(request.rows, request.cols);
  live->working_folder = request.cwd;
  live->profile = profile;
  auto slot = std::make_shared<ShellStart>();
  live->start = slot;
  try {
    BlockingPool::global().post([slot, request, profile] {
      // Run outside the lock, so the UI thread never waits on a spawn when it looks into the slot.
      auto started = start_live_terminal(request, profile);
      {
        std::lock_guard lock(slot->mu);
        if (!slot->abandoned) {
          slot->answer.emplace(std::move(started));
        }
      }
      // An abandoned start's shell (still in `started`) ends here.
      if (request.waker) request.waker(std::chrono::milliseconds(0));
    });
  } catch (const std::exception& e) {
    // No job was queued, so no lock is needed. The error reaches the tab through settle_start,
    // like any failed start.
    slot->answer.emplace(Error(ErrorKind::Io, std::string("Failed to spawn shell: ") + e.what()));
  }
  return live;
}

}  // namespace vessarin::terminal
