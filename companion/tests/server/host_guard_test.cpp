// The names a request may use, as one table: loopback names with the bound
// port, the public URL's host (and port, when sent), foreign hosts (421 with
// its text), foreign and odd origins (403), and unusable Host headers (400).
#include "server/host_guard.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace vessarin::remote::mod {
namespace {

constexpr std::uint16_t kPort = 7730;

// Calls the guard directly with a request built from each row, so no server or socket is involved.
TEST(PhoneHostGuard, AcceptsOnlyTheServersOwnNames) {
  struct Row {
    const char* host;    // nullptr: no Host header
    const char* origin;  // nullptr: no Origin header
    const char* public_url;
    int status;  // 0: passes to the router
  };
  const Row rows[] = {
      {"127.0.0.1:7730", nullptr, "", 0},
      {"localhost:7730", nullptr, "", 0},
      {"LOCALHOST:7730", nullptr, "", 0},
      {"[::1]:7730", nullptr, "", 0},
      {"127.0.0.1:7731", nullptr, "", 421},
      {"127.0.0.1", nullptr, "", 421},
      {"127.0.0.2:7730", nullptr, "", 421},
      {"evil.example", nullptr, "", 421},
      {"evil.example:7730", nullptr, "https://pc7.tail1.ts.net", 421},
      {"pc7.tail1.ts.net", nullptr, "", 421},
      {"pc7.tail1.ts.net", nullptr, "https://pc7.tail1.ts.net", 0},
      {"PC7.Tail1.ts.net:443", nullptr, "https://pc7.tail1.ts.net/", 0},
      {"pc7.tail1.ts.net:8443", nullptr, "https://pc7.tail1.ts.net", 421},
      {"pc7.tail1.ts.net:8443", nullptr, "https://pc7.tail1.ts.net:8443/", 0},
      {"pc7.tail1.ts.net", nullptr, "pc7.tail1.ts.net", 0},
      {"pc7.tail1.ts.net", nullptr, "  https://pc7.tail1.ts.net  ", 0},
      {"pc7.tail1.ts.net.evil.example", nullptr, "https://pc7.tail1.ts.net", 421},
      // Origins.
      {"127.0.0.1:7730", "http://127.0.0.1:7730", "", 0},
      {"127.0.0.1:7730", "http://localhost:7730", "", 0},
      {"127.0.0.1:7730", "https://127.0.0.1:7730", "", 403},
      {"127.0.0.1:7730", "http://127.0.0.1:7731", "", 403},
      {"127.0.0.1:7730", "https://evil.example", "", 403},
      {"127.0.0.1:7730", "null", "", 403},
      {"127.0.0.1:7730", "", "", 403},
      {"pc7.tail1.ts.net", "https://pc7.tail1.ts.net", "https://pc7.tail1.ts.net", 0},
      {"pc7.tail1.ts.net", "https://pc7.tail1.ts.net:443", "https://pc7.tail1.ts.net", 0},
      {"pc7.tail1.ts.net", "http://pc7.tail1.ts.net", "https://pc7.tail1.ts.net", 403},
      {"pc7.tail1.ts.net", "https://evil.example", "https://pc7.tail1.ts.net", 403},
      {"pc7.tail1.ts.net", "https://pc7.tail1.ts.net/path", "https://pc7.tail1.ts.net", 403},
      {"127.0.0.1:7730", "https://pc7.tail1.ts.net", "https://pc7.tail1.ts.net", 0},
      // Unusable Host headers.
      {nullptr, nullptr, "", 400},
      {"", nullptr, "", 400},
      {"127.0.0.1:7730\x01", nullptr, "", 400},
      {"pc7 .tail1.ts.net", nullptr, "https://pc7.tail1.ts.net", 400},
      {"h\xC3\xA9.example", nullptr, "", 400},
      {"127.0.0.1:", nullptr, "", 400},
      {"127.0.0.1:77x0", nullptr, "", 400},
      {"127.0.0.1:99999", nullptr, "", 400},
      {"[::1", nullptr, "", 400},
      {":7730", nullptr, "", 400},
  };
  for (const Row& row : rows) {
    HttpRequest r;
    r.method = "GET";
    r.target = "/";
    // A null pointer adds no header, while "" adds an empty one. For Origin the difference decides
    // the result: absent passes, empty gets 403.
    if (row.host) r.headers.emplace_back("Host", row.host);
    if (row.origin) r.headers.emplace_back("Origin", row.origin);
    // The null checks are needed because a std::string must not be built from a null pointer.
    SCOPED_TRACE(std::string(row.host ? row.host : "(no host)") + " / " + (row.origin ? row.origin : "(no origin)") +
                 " / " + row.public_url);
    const std::optional<HttpResponse> refusal = check_request_names(r, kPort, row.public_url);
    if (row.status == 0) {
      EXPECT_FALSE(refusal);
      // An accepted request has no response to look into, so the checks below are skipped.
      continue;
    }
    // Ends the whole test on failure, since the next lines dereference the optional.
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->status, row.status);
    if (row.status == 421) {
      EXPECT_EQ(refusal->body, kUnknownHostMessage);
      // Compares the full list, so an extra header fails the row too.
      EXPECT_EQ(refusal->headers, (HttpHeaders{{"Content-Type", "text/plain; charset=utf-8"}}));
    } else {
      EXPECT_EQ(refusal->body, "");
    }
  }
}

TEST(PublicUrlSlot, IsReadAndWrittenFromManyThreads) {
  PublicUrlSlot slot;
  EXPECT_EQ(slot.get(), "");
  std::thread writer([&] {
    for (int i = 0; i < 1000; ++i) slot.set(i % 2 ? "https://a.example" : "https://b.example");
  });
  // Reads while the writer runs. An empty value is allowed because a read may come before the
  // first set; anything else must be one of the two URLs whole, not a mix.
  for (int i = 0; i < 1000; ++i) {
    const std::string v = slot.get();
    EXPECT_TRUE(v.empty() || v == "https://a.example" || v == "https://b.example");
  }
  writer.join();
  EXPECT_EQ(slot.get(), "https://a.example");
}

}  // namespace
}  // namespace vessarin::remote::mod
