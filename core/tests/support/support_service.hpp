// A stand-in for the vendor's support service, for the tests of the support
// upload and the report window: core/tests/app_start/support_https_server.py
// under ssl on 127.0.0.1, with a server certificate from a throw-away CA that
// openssl makes (its CA file is what the upload is told to trust). The
// script keeps each report it receives (body-N) and answers as its mode file
// says; see the script for the modes.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/loopback_tls.hpp"
#include "support/peers.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"

namespace vessarin::testing {

class SupportService {
 public:
  // Starts the service; started() is false when python3 or openssl is
  // missing or the service did not come up.
  SupportService() : dir_("support-service") {
    if (missing_peer("python3") || missing_peer("openssl")) return;
    const std::filesystem::path dir = dir_.path();
    const bool made = make_loopback_certificates(dir, "Support Test CA");
    if (!made) return;
    platform::ChildProcess::Options options;
    options.argv = {"python3", (source_dir() / "core" / "tests" / "app_start" / "support_https_server.py").string(),
                    (dir / "server.pem").string(), (dir / "server.key").string(), dir.string()};
    options.pipe_stdin = false;
    options.on_stderr = [](std::string_view bytes) { std::fwrite(bytes.data(), 1, bytes.size(), stderr); };
    auto child = platform::ChildProcess::spawn(std::move(options));
    if (!child) return;
    server_ = std::move(*child);
    if (!wait_for_file(dir / "port")) return;
    port_ = std::stoi(read_text(dir / "port"));
  }

  bool started() const { return port_ != 0; }
  int port() const { return port_; }
  // The account host that reaches it ("127.0.0.1:PORT") and the CA to trust.
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::string ca_file() const { return (dir_.path() / "ca.pem").string(); }
  // How the next reports are answered ("ok", "status 500 text", "redirect", "silent").
  void set_mode(const std::string& mode) const { write_text(dir_.path() / "mode", mode); }
  // How many reports arrived, and the n-th one's body and content type (from 1).
  int received() const {
    const auto file = dir_.path() / "count";
    return std::filesystem::exists(file) ? std::stoi(read_text(file)) : 0;
  }
  std::string body(int n) const { return read_text(dir_.path() / ("body-" + std::to_string(n))); }
  std::string content_type(int n) const { return read_text(dir_.path() / ("type-" + std::to_string(n))); }
  const std::filesystem::path& folder() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::unique_ptr<platform::ChildProcess> server_;
  int port_ = 0;
};

}  // namespace vessarin::testing
