// The phone server over real sockets: the port binding with a helper process
// holding ports (the pauses on a counting clock), the stop with a connection
// open, bad input that ends only its own connection, a paired phone's reads
// of the open project, and the devserver answered by curl (foreign hosts and
// origins, unknown paths, pairing, the project reads, web push).
#include "server/phone_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "agent/roster/roster.hpp"
#include "agent/roster/roster_services.hpp"
#include "avatars/avatars.hpp"
#include "devserver_child.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/script_server.hpp"
#include "support/shell_output.hpp"
#include "support/stepped_clock.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "support/tls_front.hpp"
#include "support/wait.hpp"
#include "util/encoding.hpp"
#include "util/json.hpp"
#include "util/notice_sink.hpp"
#include "util/time.hpp"
#include "util/unique_fd.hpp"
#include "webpush/vapid_keys.hpp"

namespace vessarin::remote::mod {
namespace {

namespace vt = ::vessarin::testing;
namespace stdfs = std::filesystem;

// Port 0 asks the kernel for a free port when the address is bound. Port and address must be in
// network byte order, hence the two conversions.
sockaddr_in phone_loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// Any failure gives an invalid descriptor, which the callers read as "port not available". A
// socket that could not bind or listen is closed on the way out by its owner.
UniqueFd phone_listen_on(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr = phone_loopback(port);
  if (!fd.valid() || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(fd.get(), 4) != 0) {
    return UniqueFd();
  }
  return fd;
}

// `n` consecutive loopback ports that are free now.
std::uint16_t phone_free_ports(int n) {
  // A run can fail because a neighbouring port is in use, so a new starting point is drawn, up to
  // 500 times.
  for (int tries = 0; tries < 500; ++tries) {
    // The kernel picks the starting port. It is read back with getsockname and then released, so
    // that the loop below can bind it again as the first of the run.
    UniqueFd probe = phone_listen_on(0);
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (!probe.valid() || ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) continue;
    const int base = ntohs(addr.sin_port);
    probe.reset();
    // Keeps the narrowing cast below from wrapping. With base 65534 and n 3 the last port would be
    // 65536, which casts to 0, and binding port 0 succeeds on an unrelated port.
    if (base + n > 65535) continue;
    // The listeners stay open until the whole run is counted, which proves the ports are free
    // together. They close on return, leaving the ports for the caller to bind.
    std::vector<UniqueFd> held;
    for (int i = 0; i < n; ++i) {
      UniqueFd fd = phone_listen_on(static_cast<std::uint16_t>(base + i));
      if (!fd.valid()) break;
      held.push_back(std::move(fd));
    }
    if (static_cast<int>(held.size()) == n) return static_cast<std::uint16_t>(base);
  }
  // Records a failure without ending the test, since a function that returns a value cannot use
  // the fatal form.
  ADD_FAILURE() << "no run of free ports";
  return 0;
}

// Another process listening on the ports until released.
class PortHolder {
 public:
  // Two pipes join the processes. The helper writes one byte to `ready` when it listens on all its
  // ports, then blocks reading `hold` until the parent closes the other end. The constructor
  // returns only after that byte, or after the helper has ended without sending it.
  explicit PortHolder(std::vector<std::uint16_t> ports) {
    int ready[2];
    int hold[2];
    // Close-on-exec keeps programs started later from inheriting the pipe ends; a stray copy of
    // the `hold` write end would keep the helper alive after release.
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      // The descriptors are not stored, since they must stay open for the helper's whole life and
      // the kernel closes them when it exits. `_exit` is used throughout the child so that it does
      // not run the test program's exit handlers or flush its copied output buffers.
      for (std::uint16_t port : ports) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = phone_loopback(port);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
          ::_exit(3);
        }
      }
      char c = 'r';
      // Sent only after the loop, so the byte means that all the ports are listening.
      if (::write(ready[1], &c, 1) != 1) ::_exit(4);
      (void)::read(hold[0], &c, 1);  // until the test closes its end
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    // This write end is the helper's lifeline: closing it is what ends the helper's read.
    hold_ = hold[1];
    char c = 0;
    // A helper that exits early closes its end, and the read then returns 0 and not 1. That works
    // because the parent has closed its own copy of the write end first; otherwise this read would
    // wait forever.
    ready_ = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
  }
  // A test may already have released the ports itself; the second call then does nothing.
  ~PortHolder() { release(); }
  bool ready() const { return ready_; }
  // Ends the helper and waits until its ports are closed.
  void release() {
    // A negative value means that the pipes were never made or that the helper has already been
    // released.
    if (hold_ < 0) return;
    ::close(hold_);
    // Marks the holder as released, so a later call neither closes a reused descriptor number nor
    // waits for a child that is gone.
    hold_ = -1;
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  bool ready_ = false;
};

// Counts the binder's pauses; time moves only by them.
class PauseCountingClock final : public Clock {
 public:
  // Wall time and monotonic time share one counter, so code using either sees the same simulated
  // time.
  std::int64_t now_ms() const override { return elapsed_.load(); }
  std::int64_t monotonic_ms() const override { return elapsed_.load(); }
  // Returns without sleeping, so the binder's retries cost the test no real time. Both counters
  // are updated before the hook runs, and the hook gets the number of the pause counting from 1.
  void sleep_ms(std::int64_t ms) const override {
    elapsed_.fetch_add(ms);
    const int n = pauses_.fetch_add(1) + 1;
    // Runs on the thread that is pausing, so whatever the hook does is finished before the binder
    // tries again.
    if (on_pause) on_pause(n);
  }
  int pauses() const { return pauses_.load(); }
  std::int64_t elapsed() const { return elapsed_.load(); }
  // A plain function object without a lock, so it is set before the clock is handed to the server.
  std::function<void(int)> on_pause;

 private:
  // Mutable because `sleep_ms` is const in the interface, and atomic so the test can read the
  // counters from another thread.
  mutable std::atomic<std::int64_t> elapsed_{0};
  mutable std::atomic<int> pauses_{0};
};

// Gives each server its own fresh channel, hub and slots, so tests share no state. Paired devices,
// project reads and a caller's stop signal are left at their defaults for the tests that need them
// to fill in.
PhoneServerArgs phone_test_args() {
  PhoneServerArgs args;
  args.events = std::make_shared<EventChannel>();
  args.hub = std::make_shared<PhoneHub>();
  args.workspace = std::make_shared<CurrentWorkspaceSlot>();
  args.label = std::make_shared<ConfiguredPhoneLabel>();
  args.public_url = std::make_shared<PublicUrlSlot>();
  return args;
}

// The fallback range starts at 1 and ends at 0, so it is empty and the preferred port is the only
// candidate. With port 0 the kernel chooses, and the test learns the number from the handle's
// address.
PhoneServerPorts phone_one_port(std::uint16_t port) {
  PhoneServerPorts ports;
  ports.preferred = port;
  ports.preferred_attempts = 1;
  ports.fallback_first = 1;
  ports.fallback_last = 0;
  return ports;
}

std::string address_of(std::uint16_t port) { return "http://127.0.0.1:" + std::to_string(port); }

// Searches from the right, because the address also has a colon after "http".
std::uint16_t port_of(const std::string& address) {
  return static_cast<std::uint16_t>(std::stoi(address.substr(address.rfind(':') + 1)));
}

// Firing only asks for the stop, and the server finishes on its own time, so the exit is polled
// for.
void stop_and_wait(PhoneServerHandle& handle) {
  handle.stop.fire();
  EXPECT_TRUE(vt::wait_until([&] { return handle.has_exited(); }));
}

// An invalid descriptor means the connection was refused or failed. The stop tests use that to see
// that a port is closed.
UniqueFd phone_connect(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr = phone_loopback(port);
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return UniqueFd();
  return fd;
}

// One send may take just part of the bytes, so the rest is sent in further rounds. MSG_NOSIGNAL
// turns a write to a closed connection into an error return; the default SIGPIPE would end the
// test program.
bool phone_send(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Everything the server sends until it closes the connection (or resets it).
std::string phone_read_to_close(int fd) {
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // An orderly close gives 0 and a reset gives -1. Both end the reading, and what arrived before
    // is kept, so callers can still check an early refusal.
    if (n <= 0) return out;
    out.append(buf, static_cast<std::size_t>(n));
  }
}

// One request on a fresh connection that asks to be closed after it.
std::string phone_exchange(std::uint16_t port, const std::string& request) {
  UniqueFd fd = phone_connect(port);
  if (!fd.valid()) return "(refused)";
  // The result is ignored on purpose: a server that refuses a large request may close before
  // taking all of it, and the reply is what the caller judges.
  phone_send(fd.get(), request);
  return phone_read_to_close(fd.get());
}

// The default path has no route, so a 404 shows that the server is alive without needing a pairing
// or a project. "Connection: close" is what lets `phone_read_to_close` return.
std::string plain_get(std::uint16_t port, const std::string& path = "/nowhere") {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n";
}

// Lists listening TCP sockets with numeric ports and no header line. Unlike a connection attempt,
// this leaves the server under test untouched.
std::string listening_sockets() { return vt::shell_output("ss -ltnH 2>/dev/null"); }

// The colon and the trailing space enclose the number, so port 808 matches neither 8080 nor 18080.
bool listens_on(std::uint16_t port) { return listening_sockets().find(":" + std::to_string(port) + " ") != std::string::npos; }

// The helper holds `base` for the whole test, so the binder uses up its default attempts there and
// takes `base + 1`, the first fallback.
TEST(PhoneServerBind, TakesTheFallbackAfterFifteenPausesOnTheBusyPort) {
  const std::uint16_t base = phone_free_ports(3);
  PortHolder holder({base});
  ASSERT_TRUE(holder.ready());
  PauseCountingClock clock;
  PhoneServerPorts ports{.preferred = base, .fallback_first = static_cast<std::uint16_t>(base + 1),
                         .fallback_last = static_cast<std::uint16_t>(base + 2), .clock = &clock};
  PhoneServerHandle handle = start_phone_server(phone_test_args(), ports);
  EXPECT_EQ(handle.address, address_of(base + 1));
  EXPECT_EQ(clock.pauses(), 15);
  // 15 pauses of 150 ms make 2250 ms, all of it on the counting clock.
  EXPECT_EQ(clock.elapsed(), 15 * 150);
  EXPECT_FALSE(handle.has_exited());
  stop_and_wait(handle);
}

// The port comes free during the third pause. The binder's next attempt must take it, although a
// fallback is free as well.
TEST(PhoneServerBind, TakesThePreferredPortFreedDuringTheRetries) {
  const std::uint16_t base = phone_free_ports(2);
  PortHolder holder({base});
  ASSERT_TRUE(holder.ready());
  PauseCountingClock clock;
  clock.on_pause = [&](int n) {
    // `release` returns only after the helper has been reaped, so the port is closed before the
    // fourth attempt.
    if (n == 3) holder.release();
  };
  PhoneServerPorts ports{.preferred = base, .fallback_first = static_cast<std::uint16_t>(base + 1),
                         .fallback_last = static_cast<std::uint16_t>(base + 1), .clock = &clock};
  PhoneServerHandle handle = start_phone_server(phone_test_args(), ports);
  EXPECT_EQ(handle.address, address_of(base));
  // A fourth pause would mean that the attempt after the release had failed.
  EXPECT_EQ(clock.pauses(), 3);
  stop_and_wait(handle);
}

TEST(PhoneServerBind, GivesNoAddressWhenEveryPortIsHeld) {
  REQUIRE_PEER("ss");
  const std::uint16_t base = phone_free_ports(4);
  // Three of the four ports are held: the preferred one and both fallbacks. The fourth stays free
  // to show that the binder does not go past the end of its range.
  PortHolder holder({base, static_cast<std::uint16_t>(base + 1), static_cast<std::uint16_t>(base + 2)});
  ASSERT_TRUE(holder.ready());
  PauseCountingClock clock;
  PhoneServerPorts ports{.preferred = base, .fallback_first = static_cast<std::uint16_t>(base + 1),
                         .fallback_last = static_cast<std::uint16_t>(base + 2), .clock = &clock};
  PhoneServerHandle handle = start_phone_server(phone_test_args(), ports);
  EXPECT_EQ(handle.address, std::nullopt);
  // A server that found no port still has to report its exit, or a caller waiting for it would
  // hang.
  EXPECT_TRUE(vt::wait_until([&] { return handle.has_exited(); }));
  // The same 15 as with a free fallback, so the held fallback ports are given up without further
  // pauses.
  EXPECT_EQ(clock.pauses(), 15);
  // The port after the range was free all along and nobody listens on it.
  EXPECT_TRUE(listens_on(base));
  EXPECT_FALSE(listens_on(base + 3));
  // Binding the port here confirms that it really was available, so the missing address is not
  // explained by a fourth busy port.
  EXPECT_TRUE(phone_listen_on(static_cast<std::uint16_t>(base + 3)).valid());
}

TEST(PhoneServerBind, AStopFiredDuringTheRetriesTriesNoFurtherPort) {
  REQUIRE_PEER("ss");
  const std::uint16_t base = phone_free_ports(2);
  PortHolder holder({base});
  ASSERT_TRUE(holder.ready());
  // The stop is the caller's, fired at the binder's fourth pause on the busy
  // preferred port; the free fallback is never taken.
  PhoneServerArgs args = phone_test_args();
  const PhoneStopSignal stop;
  // The signal is copied, yet firing the original reaches the server. Copies therefore share one
  // state, as the check of `handle.stop` below also shows.
  args.stop = stop;
  PauseCountingClock clock;
  clock.on_pause = [&](int n) {
    if (n == 4) stop.fire();
  };
  PhoneServerPorts ports{.preferred = base, .fallback_first = static_cast<std::uint16_t>(base + 1),
                         .fallback_last = static_cast<std::uint16_t>(base + 1), .clock = &clock};
  PhoneServerHandle handle = start_phone_server(args, ports);
  EXPECT_EQ(handle.address, std::nullopt);
  // The stop is noticed straight after the pause in which it fired, so there is no fifth one.
  EXPECT_EQ(clock.pauses(), 4);
  EXPECT_TRUE(handle.stop.fired());
  EXPECT_TRUE(vt::wait_until([&] { return handle.has_exited(); }));
  EXPECT_FALSE(listens_on(base + 1));
}

// The stop passed in by the caller must keep working after the bind, not just while ports are
// being tried.
TEST(PhoneServerBind, TheCallersStopStopsTheServerItBound) {
  PhoneServerArgs args = phone_test_args();
  const PhoneStopSignal stop;
  args.stop = stop;
  PhoneServerHandle handle = start_phone_server(args, phone_one_port(0));
  ASSERT_TRUE(handle.address);
  stop.fire();
  EXPECT_TRUE(vt::wait_until([&] { return handle.has_exited(); }));
  EXPECT_FALSE(phone_connect(port_of(*handle.address)).valid());
}

TEST(PhoneServerStop, ClosesThePortAtOnceWithAConnectionOpen) {
  PhoneServerHandle handle = start_phone_server(phone_test_args(), phone_one_port(0));
  ASSERT_TRUE(handle.address);
  const std::uint16_t port = port_of(*handle.address);
  // A kept-alive connection that has been answered once and stays open.
  UniqueFd open = phone_connect(port);
  ASSERT_TRUE(open.valid());
  ASSERT_TRUE(phone_send(open.get(), "GET /x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n"));
  char buf[512];
  // Waiting for the first reply makes sure the connection was accepted and served before the stop.
  // It then sits idle, which is the state a stop must not wait on.
  ASSERT_GT(::recv(open.get(), buf, sizeof buf, 0), 0);

  handle.stop.fire();
  // Polls, as the listener closes shortly after the signal and not within the call.
  EXPECT_TRUE(vt::wait_until([&] { return !phone_connect(port).valid(); }));
  EXPECT_TRUE(vt::wait_until([&] { return handle.has_exited(); }));
  // The reply was already taken above, so an empty result means the server closed the connection
  // without sending anything more.
  EXPECT_EQ(phone_read_to_close(open.get()), "");
  handle.stop.fire();  // a second fire is harmless
}

// The stop comes right after the start, before any client has connected, so the server must notice
// it with no connection to wake it.
TEST(PhoneServerStop, FiredBeforeServingEndsTheServerToo) {
  PhoneServerHandle handle = start_phone_server(phone_test_args(), phone_one_port(0));
  ASSERT_TRUE(handle.address);
  stop_and_wait(handle);
  EXPECT_FALSE(phone_connect(port_of(*handle.address)).valid());
}

TEST(PhoneServerInput, BadInputEndsOnlyItsOwnConnection) {
  PhoneServerPorts ports = phone_one_port(0);
  // Short enough that the two cases with an unfinished header end quickly; the server closes them
  // when the time is up.
  ports.header_deadline = std::chrono::milliseconds(300);
  PhoneServerHandle handle = start_phone_server(phone_test_args(), ports);
  ASSERT_TRUE(handle.address);
  const std::uint16_t port = port_of(*handle.address);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";

  struct Row {
    const char* what;
    std::string request;
    const char* status_line;  // nullptr: the connection just ends
  };
  // The body limit is tested from both sides: 65536 bytes pass the size check and reach a 404,
  // while 70000 are refused with 413. The chunked row writes its size in hexadecimal, 11170 being
  // 65536 + 4464 = 70000, so the limit must hold without a Content-Length. Rows whose request does
  // not ask for a close also prove that the server closes after the error, since the reader waits
  // for that.
  const Row rows[] = {
      {"malformed request line", "GARBAGE\r\n\r\n", "HTTP/1.1 400"},
      {"spaces in the target", "GET / / HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 400"},
      {"no Host", "GET / HTTP/1.0\r\n\r\n", "HTTP/1.0 400"},
      {"foreign Host", "GET / HTTP/1.1\r\nHost: evil.example\r\nConnection: close\r\n\r\n", "HTTP/1.1 421"},
      {"body over 64 KiB", "POST /pair HTTP/1.1\r\n" + host + "Content-Length: 70000\r\n\r\n" + std::string(70000, 'x'),
       "HTTP/1.1 413"},
      {"chunked body over 64 KiB",
       "POST /pair HTTP/1.1\r\n" + host + "Transfer-Encoding: chunked\r\n\r\n11170\r\n" + std::string(70000, 'x') +
           "\r\n0\r\n\r\n",
       "HTTP/1.1 413"},
      {"a 1 MB header", "GET / HTTP/1.1\r\n" + host + "X-Big: " + std::string(1 << 20, 'a') + "\r\n\r\n", nullptr},
      {"a header that never ends", "GET / HTTP/1.1\r\n" + host + "X-Slow: a", nullptr},
      {"body of 64 KiB is read", "POST /pair HTTP/1.1\r\n" + host + "Connection: close\r\nContent-Length: 65536\r\n\r\n" +
                                     std::string(65536, 'x'),
       "HTTP/1.1 404"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string reply = phone_exchange(port, row.request);
    if (row.status_line) {
      EXPECT_EQ(reply.substr(0, std::string_view(row.status_line).size()), row.status_line) << reply.substr(0, 200);
    } else {
      // A 431 may or may not arrive before the reset of a half-sent header.
      EXPECT_TRUE(reply.empty() || reply.rfind("HTTP/1.1 431", 0) == 0) << reply.substr(0, 200);
    }
    // After every bad request a new connection must still get the ordinary answer, which shows the
    // damage stayed with the connection that caused it.
    EXPECT_EQ(phone_exchange(port, plain_get(port)).substr(0, 12), "HTTP/1.1 404");
  }

  // A reset in the middle of a request.
  {
    // The blank line that ends the header is never sent, so the server is still reading when the
    // reset arrives.
    UniqueFd fd = phone_connect(port);
    ASSERT_TRUE(phone_send(fd.get(), "GET / HTTP/1.1\r\n" + host));
    // A linger time of zero makes the close send a reset in place of the normal FIN. The close
    // itself happens when `fd` leaves this block.
    linger hard{1, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
  }
  EXPECT_EQ(phone_exchange(port, plain_get(port)).substr(0, 12), "HTTP/1.1 404");

  // One byte at a time: the header deadline ends the connection.
  {
    UniqueFd fd = phone_connect(port);
    // The eight bytes go out one by one without finishing the request line. Bytes that keep
    // arriving must not extend the deadline without end.
    for (char c : std::string("GET / HT")) ASSERT_TRUE(phone_send(fd.get(), std::string_view(&c, 1)));
    EXPECT_EQ(phone_read_to_close(fd.get()), "");
  }
  stop_and_wait(handle);
}

// Sends three requests in one write, so the server must keep the bytes it has read past the first
// request. HTTP/1.1 keeps a connection open by default, and only the third request asks for a
// close, which ends the read.
TEST(PhoneServerInput, KeepsAConnectionAliveAcrossRequests) {
  PhoneServerHandle handle = start_phone_server(phone_test_args(), phone_one_port(0));
  ASSERT_TRUE(handle.address);
  const std::uint16_t port = port_of(*handle.address);
  UniqueFd fd = phone_connect(port);
  const std::string get = "GET /a HTTP/1.1\r\nHost: localhost:" + std::to_string(port) + "\r\n\r\n";
  ASSERT_TRUE(phone_send(fd.get(), get + get + plain_get(port)));
  const std::string replies = phone_read_to_close(fd.get());
  std::size_t count = 0;
  // Counts status lines; three mean that each request was answered on the same connection.
  for (std::size_t at = replies.find("HTTP/1.1 404"); at != std::string::npos; at = replies.find("HTTP/1.1 404", at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 3u) << replies;
  stop_and_wait(handle);
}

// The project reads over a real connection: a paired phone reads the roster
// of the open project with its token, and once it is revoked the next
// request is refused before anything is read.
TEST(PhoneServerProjectReads, ServesAPairedPhoneUntilItIsRevoked) {
  vt::TempDir project("phone-project");
  agent::roster::RosterServices services;
  services.notices = NoticeSink([](const std::string&) {});
  // Writes the default agents into the temporary project, which is where the count of six below
  // comes from.
  ASSERT_TRUE(agent::roster::seed_default_agents(project.path(), services).ok());
  vt::SteppedClock clock{0};
  PhoneServerArgs args = phone_test_args();
  args.workspace->set_current_workspace(project.path());
  // The test keeps using this device list after the server has started: it issues the code, pairs
  // and later revokes through the same object the server checks.
  args.devices = load_remote_devices(std::nullopt, clock, services.notices);
  args.project_reads = phone_project_reads(std::make_shared<agent::roster::RosterServices>(services),
                                           std::make_shared<avatars::AvatarCache>(), services.notices);
  PhoneServerHandle handle = start_phone_server(args, phone_one_port(0));
  ASSERT_TRUE(handle.address);
  const std::uint16_t port = port_of(*handle.address);

  HttpRequest pair;
  pair.method = "POST";
  pair.headers.emplace_back("Content-Type", "application/json");
  // The pairing body is a JSON array holding the code and then the device's name.
  pair.body = "[\"" + args.devices->issue_pairing_code() + "\",\"Pixel\"]";
  // Pairs by calling the handler directly, so the sockets here carry just the project reads.
  const std::string token = nlohmann::json::parse(args.devices->handle_pair(pair).body).at("token");
  const auto roster_get = [&](const std::string& authorization) {
    return "GET /roster HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n" + authorization +
           "Connection: close\r\n\r\n";
  };
  const std::string reply = phone_exchange(port, roster_get("Authorization: Bearer " + token + "\r\n"));
  ASSERT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
  EXPECT_NE(reply.find("Content-Type: application/json\r\n"), std::string::npos) << reply;
  // The body starts four characters after the blank line is found, past its two line ends.
  const auto body = nlohmann::json::parse(reply.substr(reply.find("\r\n\r\n") + 4));
  ASSERT_EQ(body.at("agents").size(), 6u);
  // Compares with the agents loaded from disk, so the reply must keep the stored order.
  EXPECT_EQ(body.at("agents").at(0).at("id"), agent::roster::load_agents(project.path()).at(0).id);

  EXPECT_EQ(phone_exchange(port, roster_get("")).rfind("HTTP/1.1 401 Unauthorized\r\n", 0), 0u);
  // One phone was paired, so the first entry is that phone, and its `first` is the id that the
  // revocation takes.
  args.devices->revoke_device(args.devices->list_paired_devices().at(0).first);
  // The same token that gave a 200 is sent again with no restart between, so the check must
  // consult the current device list on each request.
  const std::string revoked = phone_exchange(port, roster_get("Authorization: Bearer " + token + "\r\n"));
  EXPECT_EQ(revoked.rfind("HTTP/1.1 401 Unauthorized\r\n", 0), 0u) << revoked;
  EXPECT_EQ(revoked.substr(revoked.find("\r\n\r\n") + 4), "pair this device first");
  stop_and_wait(handle);
}

// The devserver answered by a real HTTP client.
class PhoneDevserver : public ::testing::Test {
 protected:
  // Starts the devserver on a port the kernel picks and learns the address from its first line of
  // output. That line must be read here, as later calls of `next_line` expect the answers to
  // control commands.
  void SetUp() override {
    if (auto why = vt::missing_peer("curl")) PEER_UNAVAILABLE(*why);
    ASSERT_TRUE(server_.start({"--config", (dir_.path() / "config").string(), "--workspace", dir_.path().string(),
                               "--public-url", "https://pc7.tail1.ts.net", "--port", "0"},
                              extra_env_));
    const std::string first = next_line();
    const std::string prefix = "{\"address\": \"";
    ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
    // Takes the text between the prefix and the next quote, which is the address.
    address_ = first.substr(prefix.size(), first.find('"', prefix.size()) - prefix.size());
  }

  // A fresh pairing code from the devserver's "pair" control.
  std::string pairing_code() {
    // An empty code makes a test that checks the length fail there and not later in the pairing.
    if (!server_.control("{\"control\":\"pair\"}")) return "";
    const std::string line = next_line();
    EXPECT_EQ(line.rfind("{\"pair\":\"https://pc7.tail1.ts.net/?pair=", 0), 0u) << line;
    // Skips the five characters of "pair=" to reach the code, which is 36 characters long.
    const std::size_t at = line.find("pair=") + 5;
    return line.substr(at, 36);
  }
  std::string pair(const std::string& body) {
    // The body stands in single quotes on a shell command line, so it must not contain one itself.
    return curl("-H 'Content-Type: application/json' --data-binary '" + body + "' " + address_ + "/pair");
  }
  void TearDown() override { server_.stop(); }

  // curl's status code and body size, or its whole reply with `-i`.
  static std::string curl(const std::string& args) { return vt::DevserverChild::curl(args); }
  // Gives results such as "404 0", so one comparison covers both the status and the number of body
  // bytes.
  std::string status(const std::string& args) { return curl("-o /dev/null -w '%{http_code} %{size_download}' " + args); }

  // Read a line the devserver prints.
  std::string next_line() { return server_.next_line(); }

  // The devserver receives these when `SetUp` starts it; a derived fixture fills them in its
  // constructor, which runs earlier.
  std::map<std::string, std::string> extra_env_;  // set before SetUp
  // Declared before the server, so the folder is removed only after the server object is gone.
  vt::TempDir dir_{"phone-devserver"};
  vt::DevserverChild server_;
  std::string address_;
};

TEST_F(PhoneDevserver, RefusesForeignNamesAndRoutesItsOwn) {
  // 76 is the length of the message compared next, so the two checks describe the same reply.
  EXPECT_EQ(status("-H 'Host: evil.example' " + address_ + "/"), "421 76");
  EXPECT_EQ(curl("-H 'Host: evil.example' " + address_ + "/"),
            "unknown host name: enter this address as the Tailscale HTTPS URL in Vessarin");
  // The host of the `--public-url` option counts as the server's own. The 404 shows that the
  // request got past the name check and reached the routes.
  EXPECT_EQ(status("-H 'Host: pc7.tail1.ts.net' " + address_ + "/nowhere"), "404 0");
  EXPECT_EQ(status("-H 'Origin: https://evil.example' " + address_ + "/"), "403 0");
  // The same holds for the origin: the public URL passes, and the foreign one above is stopped
  // with 403.
  EXPECT_EQ(status("-H 'Origin: https://pc7.tail1.ts.net' " + address_ + "/nowhere"), "404 0");
  EXPECT_EQ(status(address_ + "/no/such/path"), "404 0");
  EXPECT_EQ(status(address_ + "/avatar/a/b/c"), "404 0");
  EXPECT_EQ(status("-X POST -d x=1 " + address_ + "/nowhere"), "404 0");
  EXPECT_EQ(status("-I " + address_ + "/nowhere"), "404 0");
  // The reply carries only what HTTP needs: no header of the router's own.
  const std::string head = curl("-i " + address_ + "/nowhere");
  // Compares the whole reply, so any additional header would fail the test.
  EXPECT_EQ(head, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
}

TEST_F(PhoneDevserver, PairsAPhoneOnceThroughThePairRoute) {
  const std::string code = pairing_code();
  ASSERT_EQ(code.size(), 36u);
  // Three refusals in turn: a wrong content type gives 415, broken JSON 400, and valid JSON of the
  // wrong shape 422. None of them uses up the code, which is still accepted below.
  EXPECT_EQ(status("-H 'Content-Type: text/plain' -d x " + address_ + "/pair"), "415 54");
  EXPECT_EQ(curl("-o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' -d '{' " + address_ + "/pair"),
            "400");
  EXPECT_EQ(curl("-o /dev/null -w '%{http_code}' -H 'Content-Type: application/json' -d '{\"code\":1}' " + address_ +
                 "/pair"),
            "422");
  const std::string reply = pair("[\"" + code + "\",\" Pixel \"]");
  ASSERT_EQ(reply.rfind("{\"token\":\"", 0), 0u) << reply;
  // The opening `{"token":"` is 10 characters and the token 64, so the rest of the reply starts at
  // 74, where the next check looks.
  const std::string token = reply.substr(10, 64);
  EXPECT_EQ(reply.substr(74, 17), "\",\"device\":{\"id\":") << reply;
  // The name was sent with spaces around it and comes back trimmed.
  EXPECT_NE(reply.find("\"name\":\"Pixel\"}}"), std::string::npos) << reply;
  // A code works once; the second use gets the same message as an expired one.
  EXPECT_EQ(pair("[\"" + code + "\"]"), "invalid or expired pairing code");
  EXPECT_EQ(curl("-i " + address_ + "/pair").rfind("HTTP/1.1 405 Method Not Allowed\r\nAllow: POST\r\n", 0), 0u);
  const std::filesystem::path big = dir_.path() / "big.json";
  // A body of over 1 MiB goes through a file, because Linux limits the length of a single command
  // argument. The stream is a temporary and closes here, before curl reads the file.
  std::ofstream(big, std::ios::binary) << "{\"code\":\"" << std::string(1 << 20, 'a') << "\"}";
  EXPECT_EQ(status("-H 'Content-Type: application/json' --data-binary @" + big.string() + " " + address_ + "/pair")
                .substr(0, 3),
            "413");

  // Only the digest reaches the private file.
  const std::filesystem::path file = dir_.path() / "config" / "remote-devices.json";
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\"name\": \"Pixel\""), std::string::npos) << text;
  // The token the phone received must not appear in the stored text, so reading the file does not
  // give it away.
  EXPECT_EQ(text.find(token), std::string::npos);
  // Exactly owner read and write, the mode 0600, with no access for group or others.
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(PhoneDevserver, ReadsTheOpenProjectForAPairedPhoneOnly) {
  agent::roster::RosterServices services;
  // The project is filled after the devserver has started, so the roster has to be read later than
  // startup.
  ASSERT_TRUE(agent::roster::seed_default_agents(dir_.path(), services).ok());
  vt::write_text(dir_.path() / ".vessarin" / "prompt-drafts.json", R"([{"id":5,"text":"fix the build"}])");
  const std::string token = pair("[\"" + pairing_code() + "\"]").substr(10, 64);
  const std::string bearer = "-H 'Authorization: Bearer " + token + "' ";

  // The 22 bytes are the text "pair this device first". A missing token and a wrong one get the
  // same answer.
  EXPECT_EQ(status(address_ + "/roster"), "401 22");
  EXPECT_EQ(status("-H 'Authorization: Bearer nope' " + address_ + "/roster"), "401 22");
  const std::string roster = curl(bearer + address_ + "/roster");
  const auto agents = nlohmann::json::parse(roster).at("agents");
  ASSERT_EQ(agents.size(), 6u) << roster;
  EXPECT_EQ(agents.at(0).at("runs"), 0);
  EXPECT_EQ(curl("-i -X POST " + bearer + address_ + "/roster")
                .rfind("HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, HEAD\r\n", 0),
            0u);
  const std::string head = curl("-I " + bearer + address_ + "/roster");
  EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
  // A HEAD reply has no body but must announce the size that the GET returned.
  EXPECT_NE(head.find("Content-Length: " + std::to_string(roster.size()) + "\r\n"), std::string::npos) << head;

  // The portraits also take the token as a query, as an image element asks.
  const std::string lead = std::to_string(avatars::builtin_portrait("agt_lead")->size());
  // The URL is in single quotes because the shell would otherwise treat the question mark as a
  // pattern.
  EXPECT_EQ(curl("-o /dev/null -w '%{http_code} %{size_download} %{content_type}' '" + address_ +
                 "/avatar/agt_lead/idle?token=" + token + "'"),
            "200 " + lead + " image/jpeg");
  // The token is valid here, so the 404 is about the portrait's state name and not the pairing.
  EXPECT_EQ(status("'" + address_ + "/avatar/agt_lead/thinking?token=" + token + "'"), "404 0");
  EXPECT_EQ(status(address_ + "/avatar/agt_lead"), "401 22");

  const std::string draft = curl("-i " + bearer + address_ + "/draft/5");
  EXPECT_NE(draft.find("Cache-Control: no-store\r\n"), std::string::npos) << draft;
  // The saved draft has no images, and the reply adds the field as an empty list.
  EXPECT_EQ(draft.substr(draft.find("\r\n\r\n") + 4), R"({"id":5,"text":"fix the build","images":[]})");
  EXPECT_EQ(status(bearer + address_ + "/draft/6"), "404 0");
  // This is 2 to the power of 64, one more than an unsigned 64-bit number can hold. It must be
  // refused and not wrap round to 0.
  EXPECT_EQ(status(bearer + address_ + "/draft/18446744073709551616").substr(0, 3), "400");
  EXPECT_EQ(status(bearer + address_ + "/draft/abc").substr(0, 3), "400");
  EXPECT_EQ(curl(bearer + address_ + "/progress").rfind("{\"stats\":{\"changesTotal\":0,", 0), 0u);
}

// A drafts file that is not a plain file of bounded size is no draft at once
// and never holds the server: a FIFO no writer ever opens, a link to
// /dev/zero, a folder, a socket, and files past the bound. curl gives up
// after a while only so that a server that did block fails here instead of
// hanging.
TEST_F(PhoneDevserver, AnswersNoDraftAtOnceForADraftsFileThatIsNotAPlainFile) {
  agent::roster::RosterServices services;
  ASSERT_TRUE(agent::roster::seed_default_agents(dir_.path(), services).ok());
  const std::string token = pair("[\"" + pairing_code() + "\"]").substr(10, 64);
  const std::string bearer = "--max-time 60 -H 'Authorization: Bearer " + token + "' ";
  const stdfs::path file = dir_.path() / ".vessarin" / "prompt-drafts.json";
  // Does nothing if seeding the agents already made the folder.
  stdfs::create_directories(file.parent_path());

  // A plain open of a FIFO for reading blocks until a writer appears, and none ever does here.
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  EXPECT_EQ(status(bearer + address_ + "/draft/1"), "404 0");
  // The server still answers another route while the FIFO has no writer.
  EXPECT_EQ(status(bearer + address_ + "/draft/abc").substr(0, 3), "400");
  // Together with the repeated draft request below, this shows that no earlier read is still
  // holding up the server.
  EXPECT_EQ(status(bearer + address_ + "/roster").substr(0, 3), "200");
  EXPECT_EQ(status(bearer + address_ + "/draft/1"), "404 0");

  stdfs::remove(file);
  // The link leads to a device that yields zeros without end, so a read up to the end of the file
  // would never finish.
  stdfs::create_symlink("/dev/zero", file);
  EXPECT_EQ(status(bearer + address_ + "/draft/1"), "404 0");
  stdfs::remove(file);
  stdfs::create_directory(file);
  EXPECT_EQ(status(bearer + address_ + "/draft/1"), "404 0");
  stdfs::remove(file);
  {
    // A listening socket at the path.
    UniqueFd sock(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // A Unix socket path must fit a small fixed array. Being strictly shorter leaves room for the
    // final zero, which the cleared structure already provides.
    ASSERT_LT(file.string().size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, file.c_str(), file.string().size());
    ASSERT_EQ(::bind(sock.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(sock.get(), 1), 0);
    EXPECT_EQ(status(bearer + address_ + "/draft/1"), "404 0");
  }
  // Closing a Unix socket leaves its name in the folder, so the path has to be removed before a
  // file can take its place.
  stdfs::remove(file);

  // Drafts that would answer, padded past 64 MiB, are not read; nor is a
  // sparse file of that size.
  const std::string drafts = R"([{"id":1,"text":"a"}])";
  // The 21 bytes of valid JSON plus 67108864 spaces make 67108885 bytes. Trailing spaces are
  // allowed in JSON, so the draft would be found if the file were read; the 404 therefore comes
  // from the size.
  vt::write_text(file, drafts + std::string(64u * 1024 * 1024, ' '));
  EXPECT_EQ(status(bearer + address_ + "/draft/1"), "404 0");
  stdfs::remove(file);
  vt::write_text(file, "");
  // Growing an empty file sets its size to 65 MiB without writing the data.
  stdfs::resize_file(file, 65u * 1024 * 1024);
  EXPECT_EQ(status(bearer + address_ + "/draft/1"), "404 0");

  // A saved drafts file still answers its draft.
  vt::write_text(file, drafts);
  // Proves that the earlier 404s came from the kind or size of the file, since the same draft is
  // now found.
  EXPECT_EQ(curl(bearer + address_ + "/draft/1"), R"({"id":1,"text":"a","images":[]})");
}

TEST_F(PhoneDevserver, ServesThePushRoutes) {
  // Sent without a token: the public key is available before pairing.
  const std::string vapid = curl("-i " + address_ + "/push/vapid");
  EXPECT_EQ(vapid.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << vapid;
  EXPECT_NE(vapid.find("Cache-Control: no-store\r\n"), std::string::npos) << vapid;
  const std::filesystem::path file = dir_.path() / "config" / "webpush.json";
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto stored = vessarin::json::parse(text);
  ASSERT_TRUE(stored) << text;
  const std::string key = (*stored)["vapid_pub"].get<std::string>();
  // A P-256 public point is 65 bytes uncompressed. In base64url without padding that is 87
  // characters: 63 bytes give 84, and the last two give 3.
  ASSERT_EQ(key.size(), 87u);
  // The key served and the key stored must be the same, as subscriptions are tied to it.
  EXPECT_EQ(vapid.substr(vapid.find("\r\n\r\n") + 4), "{\"key\":\"" + key + "\"}");
  EXPECT_EQ((*stored)["vapid_priv"], "");
  EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  const std::string sub = R"({"endpoint":"https://push.example/a","keys":{"p256dh":"p","auth":"a"}})";
  const std::string json_post = "-H 'Content-Type: application/json' --data-binary '" + sub + "' ";
  // The same body is refused without a token and accepted with one below, so the pairing alone
  // makes the difference.
  EXPECT_EQ(status(json_post + address_ + "/push/subscribe"), "401 22");
  const std::string code = pairing_code();
  const std::string token = pair("[\"" + code + "\"]").substr(10, 64);
  EXPECT_EQ(status("-H 'Authorization: Bearer " + token + "' " + json_post + address_ + "/push/subscribe"), "204 0");
  const std::filesystem::path big = dir_.path() / "big.json";
  std::ofstream(big, std::ios::binary) << "{\"endpoint\":\"" << std::string(1 << 20, 'a') << "\"}";
  EXPECT_EQ(status("-H 'Authorization: Bearer " + token + "' -H 'Content-Type: application/json' --data-binary @" +
                   big.string() + " " + address_ + "/push/subscribe")
                .substr(0, 3),
            "413");
  // This route is called without the phone's bearer header and carries a token of its own in the
  // body. Its refusal has no text, unlike the 22 bytes of the pairing check.
  EXPECT_EQ(status("-H 'Content-Type: application/json' -d '{\"id\":\"a\",\"token\":\"t\",\"text\":\"y\"}' " +
                   address_ + "/push/answer"),
            "401 0");
}

// A push from the devserver's control to a stand-in push service on this
// computer, reached through the two environment overrides (its CA, loopback
// allowed): the service's 410 drops the subscription from webpush.json.
class PhoneDevserverPush : public PhoneDevserver {
 protected:
  // The test framework constructs the fixture before it calls `SetUp`, so the script and the
  // environment are in place when the devserver starts.
  PhoneDevserverPush() {
    vt::ScriptedResponse gone;
    gone.method = "POST";
    gone.path = "/push/phone";
    gone.status = 410;
    // The scripted answer is sent as one plain response, not in chunks.
    gone.chunked = false;
    push_service_.add(std::move(gone));
    // The devserver has to accept the certificate of the TLS front and an endpoint on a loopback
    // address; these two variables allow that for this process alone.
    extra_env_ = {{"VESSARIN_WEBPUSH_CA_FILE", front_.ca_file()}, {"VESSARIN_WEBPUSH_ALLOW_LOOPBACK", "1"}};
  }
  // Must stay above `front_`: members are initialised in order of declaration, and the front needs
  // this server's port.
  vt::ScriptServer push_service_;
  vt::TlsFront front_{push_service_.port(), {}};
};

TEST_F(PhoneDevserverPush, SendsToTheSubscribedPhoneAndDropsItWhenGone) {
  // Plays the browser's part. VAPID keys and subscription keys are both P-256 pairs, so the same
  // generator serves.
  auto browser = webpush::generate_vapid_keys();
  ASSERT_TRUE(browser);
  const std::string endpoint = "https://127.0.0.1:" + std::to_string(front_.port()) + "/push/phone";
  const std::string sub = R"({"endpoint":")" + endpoint + R"(","keys":{"p256dh":")" +
                          encoding::base64url_encode(browser->public_key) + R"(","auth":")" +
                          encoding::base64url_encode(encoding::random_bytes(16)) + R"("}})";
  const std::string token = pair("[\"" + pairing_code() + "\"]").substr(10, 64);
  ASSERT_EQ(status("-H 'Authorization: Bearer " + token + "' -H 'Content-Type: application/json' --data-binary '" +
                   sub + "' " + address_ + "/push/subscribe"),
            "204 0");
  const std::filesystem::path file = dir_.path() / "config" / "webpush.json";
  // Confirms that the endpoint was stored, without which its absence at the end would prove
  // nothing.
  ASSERT_NE(vt::read_text(file).find(endpoint), std::string::npos);

  ASSERT_TRUE(server_.control(R"({"control":"push","payload":"{\"title\":\"T\",\"body\":\"B\"}","ttl":600})"));
  // The count is 1 although the service answers 410. Waiting for this line also means that the
  // request has been sent before it is inspected.
  EXPECT_EQ(next_line(), R"({"pushed": 1})");
  ASSERT_EQ(push_service_.request_count(), 1u);
  const vt::RecordedRequest request = push_service_.requests().front();
  // The payload is 24 bytes. Web Push encryption puts an 86-byte header before it (16 salt, 4
  // record size, 1 key length, 65 key) and adds 1 delimiter and a 16-byte tag: 86 + 24 + 1 + 16 =
  // 127.
  EXPECT_EQ(request.body.size(), 127u);
  // The `ttl` of the control command must arrive as the header of the push request.
  EXPECT_EQ(request.header("TTL"), "600");
  // Read straight after the reply line without polling, so the removal has to be saved before the
  // devserver prints its result.
  EXPECT_EQ(vt::read_text(file).find(endpoint), std::string::npos);
}

}  // namespace
}  // namespace vessarin::remote::mod
