// Certificates for loopback HTTPS servers in tests: a throw-away CA and a
// server certificate it signed for 127.0.0.1, made by openssl in a folder
// ("ca.pem", "server.pem", "server.key"); the client trusts "ca.pem".
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/files.hpp"

namespace vessarin::testing {

// Runs openssl in `folder`; a failure carries its output.
inline ::testing::AssertionResult run_openssl(const std::filesystem::path& folder, std::vector<std::string> args) {
  using namespace std::chrono_literals;
  platform::ProcessSpec spec;
  spec.argv = {"openssl"};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.cwd = folder;
  spec.timeout = 60s;
  spec.merge_stderr = true;
  auto result = platform::run_process(spec);
  if (!result) return ::testing::AssertionFailure() << result.error().message;
  if (!result->success()) return ::testing::AssertionFailure() << result->stdout_text;
  return ::testing::AssertionSuccess();
}

// The CA (named `ca_name`) and the server certificate for 127.0.0.1.
inline bool make_loopback_certificates(const std::filesystem::path& dir, const std::string& ca_name) {
  write_text(dir / "server.ext",
             "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n"
             "subjectAltName=IP:127.0.0.1\n");
  return run_openssl(dir, {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                           "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=" + ca_name, "-addext",
                           "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"}) &&
         run_openssl(dir, {"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                           "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"}) &&
         run_openssl(dir, {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                           "-out", "server.pem", "-days", "2", "-extfile", "server.ext"});
}

}  // namespace vessarin::testing
