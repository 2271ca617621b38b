// A loopback stand-in of the cloud account service for the client's tests:
// a scripted HTTP server behind a TLS front whose throw-away CA the client is
// told to trust, answering the account paths as each test scripts them and
// recording every request.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "support/files.hpp"
#include "support/script_server.hpp"
#include "support/tls_front.hpp"

namespace vessarin::cloud::cloud_test {

namespace vt = ::vessarin::testing;

inline constexpr const char* kToken = "rt-5f1e9c0b7a2d4e86-secret";
inline constexpr const char* kAccountJson = R"({"id":"acc-1","email":"op@example.test","name":"Operator One"})";

// The account service as this desk sees it: HTTPS on 127.0.0.1 with a CA the
// client is told to trust.
struct CloudStandIn {
  vt::ScriptServer server;
  vt::TlsFront front{server.port(), {}};
  std::string host() const { return "127.0.0.1:" + std::to_string(front.port()); }
  // Answers `path` with `status` and a JSON body, for a request that carries
  // the bearer credential (any other gets 401 "bad bearer").
  void add_authenticated(const std::string& path, int status, std::string body) {
    vt::ScriptedResponse r;
    r.method = "POST";
    r.path = path;
    r.handler = [status, body](const vt::RecordedRequest& request) {
      if (request.header("Authorization") != std::string("Bearer ") + kToken) {
        return vt::json_response(401, R"({"message":"bad bearer"})");
      }
      return vt::json_response(status, body);
    };
    server.add(std::move(r));
  }
  void add(const std::string& path, int status, std::string body) {
    vt::ScriptedResponse r = vt::json_response(status, std::move(body));
    r.method = "POST";
    r.path = path;
    server.add(std::move(r));
  }
};

// Every file below `dir` whose bytes hold `needle`.
inline std::vector<std::filesystem::path> files_holding(const std::filesystem::path& dir, const std::string& needle) {
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    if (entry.is_regular_file() && vt::read_text(entry.path()).find(needle) != std::string::npos) {
      out.push_back(entry.path());
    }
  }
  return out;
}


}  // namespace vessarin::cloud::cloud_test
