// A workspace with an operator home beside it, for the sandbox tests: the
// home holds an SSH key and the per-user configuration, so a test can show
// that a contained command sees neither.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "sandbox/sandbox.hpp"
#include "shell/shell_test_support.hpp"

namespace vessarin::sandbox::testing {

using shell::testing::read_text;
using shell::testing::ScopedEnv;
using shell::testing::TempDir;
using shell::testing::write_text;

inline constexpr const char* kKeyText = "-----PRIVATE-KEY-OF-THE-OPERATOR-----";
inline constexpr const char* kConfigText = "{\"operator-only\": true}";

class SandboxPlace {
 public:
  SandboxPlace()
      : root_(std::filesystem::canonical(dir_.path())),
        home_(root_ / "home"),
        ws_(root_ / "work" / "project"),
        home_env_("HOME", home_.c_str()),
        config_env_("XDG_CONFIG_HOME", nullptr),
        data_env_("XDG_DATA_HOME", nullptr),
        cache_env_("XDG_CACHE_HOME", nullptr) {
    std::filesystem::create_directories(ws_);
    write_text(home_ / ".ssh" / "id_ed25519", kKeyText);
    write_text(home_ / ".config" / "vessarin" / "settings.json", kConfigText);
    write_text(ws_ / "README.md", "# project\n");
  }

  const std::filesystem::path& root() const { return root_; }
  const std::filesystem::path& home() const { return home_; }
  const std::filesystem::path& ws() const { return ws_; }
  // The place's own sandbox, recording its grants in the place's home.
  OsSandbox& sandbox() { return sandbox_; }

 private:
  TempDir dir_;
  std::filesystem::path root_;
  std::filesystem::path home_;
  std::filesystem::path ws_;
  ScopedEnv home_env_;
  ScopedEnv config_env_;
  ScopedEnv data_env_;
  ScopedEnv cache_env_;
  OsSandbox sandbox_{sandbox_grants_file()};
};

// A listening TCP socket on 127.0.0.1 (a free port), closed at the end.
class LoopbackListener {
 public:
  LoopbackListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd_, 16);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~LoopbackListener() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A port that was free a moment ago.
inline int free_loopback_port() {
  LoopbackListener l;
  return l.port();
}

}  // namespace vessarin::sandbox::testing
