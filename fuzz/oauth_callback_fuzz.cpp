// The browser's redirect to the sign-in listener is outside input: the bytes
// are sent as the request to the real listener code, which reads the request
// line, checks the state and yields the code. The query reader it uses is also
// run directly, for "error", "state", "code" and names the bytes spell.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "credentials/oauth.hpp"
#include "credentials/oauth_callback.hpp"
#include "util/time.hpp"

using namespace vessarin;
using namespace vessarin::credentials;

namespace {

constexpr std::string_view kState = "xyz";

// Serves `request` through wait_for_oauth_callback. The listener's socket is
// swapped for a local stream socket of the same kind, so a million runs leave
// no TCP connections waiting out TIME_WAIT on the shared loopback.
void serve_one(std::string_view request) {
  int local = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  socklen_t len = sizeof(sa_family_t);  // an abstract name of the kernel's choosing
  if (local < 0 || ::bind(local, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(local, 1) != 0) {
    std::abort();
  }
  len = sizeof addr;
  ::getsockname(local, reinterpret_cast<sockaddr*>(&addr), &len);
  auto listener = LoopbackListener::bind(0);
  if (!listener || ::dup2(local, listener->fd()) < 0) std::abort();
  ::close(local);

  int client = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&addr), len) != 0) std::abort();
  std::size_t off = 0;
  while (off < request.size()) {
    ssize_t n = ::send(client, request.data() + off, request.size() - off, MSG_NOSIGNAL);
    if (n <= 0) break;
    off += static_cast<std::size_t>(n);
  }
  ::shutdown(client, SHUT_WR);
  ManualClock clock;
  CallbackWaitOptions options;
  options.clock = &clock;
  options.timeout_ms = 200;
  options.log = OAuthDebugLog{};
  auto code = wait_for_oauth_callback(std::move(*listener), kState, options);
  if (code && code->empty()) std::abort();
  ::close(client);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  if (size <= 2 * kCallbackMaxRequestBytes) serve_one(input);

  std::size_t q = input.find('?');
  std::string_view query = q == std::string_view::npos ? input : input.substr(q + 1);
  for (std::string_view name : {"error", "state", "code", ""}) {
    auto value = query_param(query, name);
    if (value && value->size() > 3 * query.size()) std::abort();
  }
  std::size_t eq = query.find('=');
  if (eq != std::string_view::npos) (void)query_param(query, query.substr(0, eq));
  return 0;
}
