// `vessarin-agent mcp serve` as outside agents meet it: curl's requests with
// and without the token, the MCP SDK's own HTTP client, and the stop.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "mcp_server/server_token.hpp"
#include "platform/process.hpp"
#include "support/files.hpp"
#include "support/mcp_node_fixture.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"
#include "support/wait.hpp"
#include "util/json.hpp"

namespace vessarin::mcp_server {
namespace {

namespace stdfs = std::filesystem;

// Starts `vessarin-agent mcp serve` as a child process and talks to it over HTTP, with curl for
// status codes and headers and with a node script for a full client session. Served takes a port
// from unused_port, which lets the system choose one by binding to port 0, and learns the URL from
// the first line the child prints. token_of asks a second process for the bearer token, which
// works because both get the same config directory through serve_env. The two server tests end by
// sending SIGTERM and waiting for the child.
int unused_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  (void)::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// Used for the server and for the token command alike. With different directories the two would
// not share a token file, and requests would be refused.
platform::EnvChanges serve_env(const stdfs::path& config) {
  platform::EnvChanges env;
  env.set["XDG_CONFIG_HOME"] = config.string();
  env.set["XDG_DATA_HOME"] = (config / "data").string();
  env.remove.push_back("VESSARIN_GLOBAL_BRAIN");
  return env;
}

// Gives an empty string when the command cannot run or fails. One closing newline is dropped,
// since the token goes into a header as it is.
std::string token_of(const stdfs::path& config) {
  platform::ProcessSpec spec;
  spec.argv = {(testing::bin_dir() / "vessarin-agent").string(), "mcp", "token"};
  spec.env = serve_env(config);
  spec.timeout = std::chrono::seconds(60);
  auto ran = platform::run_process(spec);
  if (!ran || !ran->success()) return {};
  std::string out = ran->stdout_text;
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Owns the running server. A constructor cannot return an error, so an empty url() is the sign
// that the start failed; check it before child(), which dereferences a pointer that is null when
// the spawn failed. The mutex member rules out copying and moving, which the callback's captured
// this relies on.
class Served {
 public:
  Served(const stdfs::path& config, const stdfs::path& ws) {
    platform::ChildProcess::Options options;
    options.argv = {(testing::bin_dir() / "vessarin-agent").string(), "mcp", "serve", "--workspace", ws.string(),
                    "--ports", std::to_string(unused_port())};
    options.env = serve_env(config);
    options.pipe_stdin = false;
    // Output may arrive in pieces and while the constructor is waiting, hence the lock and the
    // appending.
    options.on_stdout = [this](std::string_view bytes) {
      std::lock_guard lock(mu_);
      out_.append(bytes);
    };
    auto child = platform::ChildProcess::spawn(std::move(options));
    if (!child) return;
    child_ = std::move(child).value();
    // Also ends when the child has exited, so a server that fails at once does not use up the
    // whole wait.
    if (!testing::wait_until([&] { return !line().empty() || !child_->running(); })) return;
    const Json first = Json::parse(line(), nullptr, false);
    if (first.is_object() && first.value("ok", false)) url_ = first.value("url", "");
  }
  // Gives the first line once its newline has arrived, and an empty string until then, so half a
  // JSON line is not parsed. It takes the lock itself and must not be called with mu_ held.
  std::string line() {
    std::lock_guard lock(mu_);
    const std::size_t end = out_.find('\n');
    return end == std::string::npos ? std::string() : out_.substr(0, end);
  }
  const std::string& url() const { return url_; }
  platform::ChildProcess& child() { return *child_; }

 private:
  std::mutex mu_;
  std::string out_;
  std::string url_;
  // Declared last and so destroyed first, while the mutex and the buffer used by the output
  // callback still exist.
  std::unique_ptr<platform::ChildProcess> child_;
};

// A status of 0 means that no response could be read.
struct Curl {
  int status = 0;
  std::string head, body;
};

Curl curl(const std::string& url, const std::vector<std::string>& args) {
  platform::ProcessSpec spec;
  // Headers and body both go to standard output and are split apart below. curl's own limit of 30
  // seconds is shorter than the process limit of 60, so curl gets to report a timeout itself.
  spec.argv = {"curl", "-sS", "-D", "-", "-o", "-", "--max-time", "30"};
  spec.argv.insert(spec.argv.end(), args.begin(), args.end());
  spec.argv.push_back(url);
  spec.timeout = std::chrono::seconds(60);
  Curl out;
  auto ran = platform::run_process(spec);
  if (!ran) return out;
  const std::string& text = ran->stdout_text;
  // The first blank line ends the headers. Without one, the whole text becomes the head and the
  // body stays empty.
  const std::size_t end = text.find("\r\n\r\n");
  out.head = text.substr(0, end);
  out.body = end == std::string::npos ? std::string() : text.substr(end + 4);
  // In "HTTP/1.1 200 OK" the version takes positions 0 to 7 and a space position 8, so the code is
  // the three characters from 9.
  if (out.head.size() > 12) out.status = std::stoi(out.head.substr(9, 3));
  return out;
}

TEST(McpServeDriver, CurlIsAnsweredOnlyWithTheTokenAndFromLoopbackNames) {
  REQUIRE_PEER("curl");
  testing::TempDir config("mcp-serve-config");
  testing::TempDir ws("mcp-serve-ws");
  Served served(config.path(), ws.path());
  ASSERT_FALSE(served.url().empty()) << served.line();
  const std::string token = token_of(config.path());
  ASSERT_TRUE(is_server_token(token)) << token;
  const std::string bearer = "Authorization: Bearer " + token;
  const std::string json = "Content-Type: application/json";
  const std::string list = R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})";
  // Cuts the four characters of "/mcp", so that other paths on the same port can be tried.
  const std::string base = served.url().substr(0, served.url().size() - 4);
  struct Case {
    std::string name, url;
    std::vector<std::string> args;
    int status;
    std::string needle;  // in the head or the body
  };
  // Refused cases differ from the accepted "tools/list" call in one respect, so the status can be
  // put down to that: the foreign host and origin carry the right token and still get 403. --data
  // makes curl send a POST, and without the JSON header it declares a form type, hence 415. A body
  // of 7 is valid JSON, so its error comes inside a 200, while "{" fails at the HTTP level with
  // 400.
  const std::vector<Case> cases = {
      {"tools/list", served.url(), {"-H", bearer, "-H", json, "--data", list}, 200, "\"MemoryRecall\""},
      {"a number body", served.url(), {"-H", bearer, "-H", json, "--data", "7"}, 200, "Method not found"},
      {"no token", served.url(), {"-H", json, "--data", list}, 401, "Missing or wrong bearer token"},
      {"wrong token", served.url(), {"-H", "Authorization: Bearer nope", "-H", json, "--data", list}, 401,
       "WWW-Authenticate: Bearer"},
      {"rebinding host", served.url(), {"-H", "Host: evil.example", "-H", bearer, "-H", json, "--data", list}, 403,
       "Forbidden host"},
      {"page origin", served.url(), {"-H", "Origin: https://evil.example", "-H", bearer, "-H", json, "--data", list},
       403, "Forbidden origin"},
      {"dev server origin", served.url(),
       {"-H", "Origin: http://localhost:5173", "-H", bearer, "-H", json, "--data", list}, 200, "\"git_status\""},
      {"GET", served.url(), {"-H", bearer}, 405, "Allow: POST"},
      {"root", base + "/", {"-H", bearer, "-H", json, "--data", list}, 404, ""},
      {"below /mcp", base + "/mcp/x", {"-H", bearer, "-H", json, "--data", list}, 404, ""},
      {"form type", served.url(), {"-H", bearer, "--data", list}, 415, "Content-Type: application/json"},
      {"bad json", served.url(), {"-H", bearer, "-H", json, "--data", "{"}, 400, "Failed to parse the request body"},
  };
  for (const Case& c : cases) {
    const Curl r = curl(c.url, c.args);
    EXPECT_EQ(r.status, c.status) << c.name << "\n" << r.head << "\n" << r.body;
    // The needle may be in either part; the newline between them keeps a match from running across
    // the join.
    EXPECT_NE((r.head + "\n" + r.body).find(c.needle), std::string::npos) << c.name << "\n" << r.head << r.body;
  }
  ::kill(served.child().pid(), SIGTERM);
  // SIGTERM has to end the server within 30 seconds.
  ASSERT_TRUE(served.child().wait(std::chrono::seconds(30)));
}

TEST(McpServeDriver, TheSdkClientOverHttpListsRemembersRecallsAndSeesErrors) {
  REQUIRE_NPM_PACKAGE("@modelcontextprotocol/sdk/dist/esm/client/streamableHttp.js");
  testing::TempDir config("mcp-serve-sdk-config");
  testing::TempDir ws("mcp-serve-sdk-ws");
  Served served(config.path(), ws.path());
  ASSERT_FALSE(served.url().empty()) << served.line();
  platform::ProcessSpec spec;
  spec.argv = {"node", (testing::source_dir() / "core/tests/support/mcp/builtin_server_http_sdk_client.mjs").string(),
               testing::npm_dir().string(), served.url(), token_of(config.path())};
  spec.timeout = std::chrono::seconds(120);
  auto ran = platform::run_process(spec);
  ASSERT_TRUE(ran) << ran.error().message;
  ASSERT_TRUE(ran->success()) << ran->stderr_text;
  const Json seen = Json::parse(ran->stdout_text, nullptr, false);
  ASSERT_TRUE(seen.is_object()) << ran->stdout_text;
  EXPECT_EQ(seen.at("serverVersion").at("name"), "vessarin");
  // Written as a number, so adding or removing a tool means changing it here as well.
  EXPECT_EQ(seen.at("tools").size(), 16u);
  // rfind with position 0 looks at the start alone, so 0 means that the text begins with this
  // prefix; the id after it varies.
  EXPECT_EQ(seen.at("stored").at("content").at(0).at("text").get<std::string>().rfind("Stored memory mem_", 0), 0u);
  EXPECT_NE(seen.at("recalled").dump().find("Over HTTP we remember."), std::string::npos) << seen.at("recalled");
  // The workspace is a fresh temporary directory. The tool reports this as ordinary content, while
  // the unknown tool below reaches the client as a thrown McpError with the server's code.
  EXPECT_EQ(seen.at("git").at("content").at(0).at("text"), "Not a git repository.");
  EXPECT_EQ(seen.at("unknown").at("code"), -32000);
  EXPECT_EQ(seen.at("unknown").at("name"), "McpError");
  ::kill(served.child().pid(), SIGTERM);
  ASSERT_TRUE(served.child().wait(std::chrono::seconds(30)));
}

TEST(McpServeDriver, TheTokenIsTheSameForEveryCommandOfOneUser) {
  testing::TempDir config("mcp-token-config");
  // The config directory starts out empty, so this call has to create the token, and the next one,
  // a separate process, has to find it again.
  const std::string first = token_of(config.path());
  EXPECT_TRUE(is_server_token(first)) << first;
  EXPECT_EQ(token_of(config.path()), first);
  // token_of removed the newline, so it is put back for the comparison with the file.
  EXPECT_EQ(testing::read_text(config.path() / "vessarin" / "mcp-server-token"), first + "\n");
}

}  // namespace
}  // namespace vessarin::mcp_server
