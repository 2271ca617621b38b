// Loopback git remotes for clone tests: a socket that accepts and never
// answers (a remote that hangs), and `git daemon` serving a folder of bare
// repositories on a free loopback port, ended by its id with the object.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/wait.hpp"

namespace vessarin::testing {

// A loopback socket that accepts connections and never says a word.
struct SilentListener {
  int fd = -1;
  std::uint16_t port = 0;
  SilentListener() {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd, 8);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  ~SilentListener() { ::close(fd); }
  SilentListener(const SilentListener&) = delete;
  SilentListener& operator=(const SilentListener&) = delete;
  // Whether a caller's connection waits in the backlog (it is never accepted).
  bool has_caller() const {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
  }
};

inline std::uint16_t free_loopback_port() {
  SilentListener probe;
  return probe.port;
}

inline bool loopback_port_answers(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

// A bare-enough repository with one empty commit on "main" at `repo`;
// false when git failed.
inline bool make_served_repo(const std::filesystem::path& repo) {
  std::filesystem::create_directories(repo);
  const std::string q = "'" + repo.string() + "'";
  return std::system(("git -C " + q + " init -q -b main && git -C " + q +
                      " -c user.email=t@e -c user.name=T commit -q --allow-empty -m first")
                         .c_str()) == 0;
}

// `git daemon` exporting every repository under `base` on 127.0.0.1.
class GitDaemon {
 public:
  explicit GitDaemon(const std::filesystem::path& base) : port_(free_loopback_port()) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execlp("git", "git", "daemon", "--reuseaddr", "--export-all", ("--base-path=" + base.string()).c_str(),
               "--listen=127.0.0.1", ("--port=" + std::to_string(port_)).c_str(), base.string().c_str(), nullptr);
      ::_exit(127);
    }
    up_ = pid_ > 0 && wait_until([&] { return loopback_port_answers(port_); });
  }
  ~GitDaemon() { stop(); }
  GitDaemon(const GitDaemon&) = delete;
  GitDaemon& operator=(const GitDaemon&) = delete;

  bool up() const { return up_; }
  std::uint16_t port() const { return port_; }
  // "git://127.0.0.1:{port}/{path}".
  std::string url(const std::string& path) const { return "git://127.0.0.1:" + std::to_string(port_) + "/" + path; }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  bool up_ = false;
};

}  // namespace vessarin::testing
