// The phone app's static routes on the real devserver, answered by curl:
// each route's headers exactly, HEAD without a body, the icons under both
// names, the version probe against the worker, and the page's titles and
// manifest link for the ways a phone can arrive (and the names the guard
// refuses before any page is built).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devserver_child.hpp"
#include "server/phone_static.hpp"
#include "support/files.hpp"
#include "support/peers.hpp"
#include "support/shell_output.hpp"
#include "support/temp_dir.hpp"
#include "support/test_env.hpp"

namespace vessarin::remote::mod {
namespace {

namespace vt = ::vessarin::testing;

// Each test gets a fresh fixture object from GoogleTest, and so its own temporary directory, child
// devserver and port. SetUp starts the server and reads its address from the first line it prints.
// The tests then build each URL from address_, and they use port_ where they set a Host header by
// hand.
class PhonePageDevserver : public ::testing::Test {
 protected:
  void SetUp() override {
    if (auto why = vt::missing_peer("curl")) PEER_UNAVAILABLE(*why);
    // Port 0 lets the system pick a free port, so the real one is known only from the server's
    // first line. The public URL is what makes pc7.tailnet.example an accepted Host name in the
    // tests below.
    ASSERT_TRUE(server_.start({"--config", (dir_.path() / "config").string(), "--workspace", dir_.path().string(),
                               "--public-url", "https://pc7.tailnet.example", "--port", "0"}));
    const std::string first = server_.next_line();
    const std::string prefix = "{\"address\": \"";
    // This has to be fatal, because the slice below counts from the end of the prefix and would
    // give nonsense on another line.
    ASSERT_EQ(first.rfind(prefix, 0), 0u) << first;
    address_ = first.substr(prefix.size(), first.find('"', prefix.size()) - prefix.size());
    // The last colon is the one before the port, so a colon in a scheme or an IPv6 host is passed
    // over. An address ending in ":4100" gives "4100".
    port_ = address_.substr(address_.rfind(':') + 1);
  }
  // GoogleTest calls this even when an assertion in SetUp failed, so stop() is also reached after
  // a start() that returned false.
  void TearDown() override { server_.stop(); }

  static std::string curl(const std::string& args) { return vt::DevserverChild::curl(args); }
  // The reply's head (status line and headers, without Date) for `path`.
  std::string head_of(const std::string& args) {
    // This is a GET whose body is thrown away. "-D -" sends the head to standard output, so what
    // gets parsed is the head of a real GET, not of a HEAD.
    std::string head = curl("-o /dev/null -D - " + args);
    std::string out;
    std::size_t at = 0;
    while (at < head.size()) {
      const std::size_t end = head.find("\r\n", at);
      // With no CRLF left, end is npos and substr clamps the huge length to the rest of the text.
      const std::string line = head.substr(at, end - at);
      // Date changes between runs and Content-Length follows the asset, which the route test
      // checks separately. The blank line that ends the head is dropped too. The header names are
      // matched by case.
      if (!line.empty() && line.rfind("Date:", 0) != 0 && line.rfind("Content-Length:", 0) != 0) out += line + "\n";
      // Without this break, npos + 2 would wrap round to 1 and the loop would start over near the
      // front of the text.
      if (end == std::string::npos) break;
      at = end + 2;
    }
    return out;
  }

  // Members are destroyed in reverse order, so keeping the directory first makes it outlive the
  // server that uses it as config and workspace.
  vt::TempDir dir_{"phone-page-devserver"};
  vt::DevserverChild server_;
  std::string address_;
  std::string port_;
};

TEST_F(PhonePageDevserver, EachRouteCarriesItsHeadersExactly) {
  // 604800 seconds is seven days.
  const std::string image = "Cache-Control: public, max-age=604800, immutable\n";
  struct Case {
    const char* path;
    std::string head;
  };
  const std::vector<Case> cases = {
      {"/", "HTTP/1.1 200 OK\nContent-Type: text/html; charset=utf-8\n"},
      {"/sw.js", "HTTP/1.1 200 OK\nContent-Type: text/javascript\nCache-Control: no-cache\n"},
      {"/manifest.webmanifest", "HTTP/1.1 200 OK\nContent-Type: application/manifest+json\nCache-Control: no-cache\n"},
      {"/version", "HTTP/1.1 200 OK\nContent-Type: application/json\nCache-Control: no-store\n"},
      {"/icon-512-v2.png", "HTTP/1.1 200 OK\nContent-Type: image/png\n" + image},
      {"/icon-512.png", "HTTP/1.1 200 OK\nContent-Type: image/png\n" + image},
      {"/icon-192-v2.png", "HTTP/1.1 200 OK\nContent-Type: image/png\n" + image},
      {"/icon-192.png", "HTTP/1.1 200 OK\nContent-Type: image/png\n" + image},
      {"/icon-180-v2.png", "HTTP/1.1 200 OK\nContent-Type: image/png\n" + image},
      {"/icon-180.png", "HTTP/1.1 200 OK\nContent-Type: image/png\n" + image},
      {"/icon-maskable-512-v2.png", "HTTP/1.1 200 OK\nContent-Type: image/png\n" + image},
      {"/icon-maskable-512.png", "HTTP/1.1 200 OK\nContent-Type: image/png\n" + image},
      {"/codec/operator.jpg", "HTTP/1.1 200 OK\nContent-Type: image/jpeg\n" + image},
      {"/codec/agent.jpg", "HTTP/1.1 200 OK\nContent-Type: image/jpeg\n" + image},
  };
  for (const Case& c : cases) {
    // The whole head is compared, so an extra, missing or reordered header fails.
    EXPECT_EQ(head_of(address_ + c.path), c.head) << c.path;
    // HEAD: the same headers, the GET body's length, no body.
    const std::string get_size = curl("-o /dev/null -w '%{size_download}' " + address_ + c.path);
    const std::string head = curl("-I " + address_ + c.path);
    // The trailing CRLF closes the number: without it, a size of 12 would also match
    // "Content-Length: 123".
    EXPECT_NE(head.find("Content-Length: " + get_size + "\r\n"), std::string::npos) << c.path << head;
    EXPECT_EQ(curl("-I -o /dev/null -w '%{size_download}' " + address_ + c.path), "0") << c.path;
  }
  // Digests are compared because the bodies are binary. The pipe works only because the arguments
  // pass through a shell.
  EXPECT_EQ(curl(address_ + "/icon-192.png | sha256sum"), curl(address_ + "/icon-192-v2.png | sha256sum"));
  EXPECT_EQ(curl("-i -X POST -d x " + address_ + "/sw.js").rfind("HTTP/1.1 405", 0), 0u);
}

TEST_F(PhonePageDevserver, VersionProbeNamesTheWorkersCache) {
  const std::string worker = curl(address_ + "/sw.js");
  const std::string prefix = "const CACHE='";
  ASSERT_EQ(worker.rfind(prefix, 0), 0u);
  const std::string name = worker.substr(prefix.size(), worker.find('\'', prefix.size()) - prefix.size());
  EXPECT_EQ(name.rfind("vessarin-codec-", 0), 0u);
  // The full body is compared, so an added field would fail here.
  EXPECT_EQ(curl(address_ + "/version"), "{\"shell\":\"" + name + "\"}");
}

TEST_F(PhonePageDevserver, PageIsNamedForHowThePhoneCame) {
  // Looked up at run time, so the expected titles hold on whatever machine runs the test.
  const std::string computer = local_host_name();
  struct Case {
    std::string query;
    std::string host;  // empty: curl's own (the loopback address)
    // Holds at most nine characters of the name after its prefix, while the page title and the
    // link keep up to 32. Forty w's therefore appear as nine here and as 32 there.
    std::string app_title;
    std::string page_title;
    std::string manifest_link;
  };
  const std::string dot = " \xC2\xB7 ";
  // The ampersand is written as an entity because the link sits in an HTML attribute.
  const std::string computer_link = "/manifest.webmanifest?via=tailscale&amp;host=" + computer;
  // An explicit via=tailscale wins over a room. The value is matched by case, so RELAY counts as
  // no choice. Without via, a relay_ticket means relay even when empty, but a room must have a
  // value. A host is cut at its first dot, so "My Work.lan" becomes "My Work". One with nothing
  // usable left, such as "..." or "!!!", falls back to the computer's name, as a loopback Host
  // header does.
  const std::vector<Case> cases = {
      {"via=tailscale&room=abc", "", "TS " + computer.substr(0, 9), "Vessarin " + computer + dot + "Tailscale",
       computer_link},
      {"via=RELAY", "", "TS " + computer.substr(0, 9), "Vessarin " + computer + dot + "Tailscale", computer_link},
      {"relay_ticket=", "", "Relay", "Vessarin Relay", "/manifest.webmanifest?via=relay"},
      {"room=", "", "TS " + computer.substr(0, 9), "Vessarin " + computer + dot + "Tailscale", computer_link},
      {"room=abc", "", "Relay", "Vessarin Relay", "/manifest.webmanifest?via=relay"},
      {"host=My%20Work.lan", "", "TS My Work", "Vessarin My Work" + dot + "Tailscale",
       "/manifest.webmanifest?via=tailscale&amp;host=My+Work"},
      {"host=...", "", "TS " + computer.substr(0, 9), "Vessarin " + computer + dot + "Tailscale", computer_link},
      {"host=!!!", "", "TS " + computer.substr(0, 9), "Vessarin " + computer + dot + "Tailscale", computer_link},
      {"host=" + std::string(40, 'w'), "", "TS wwwwwwwww", "Vessarin " + std::string(32, 'w') + dot + "Tailscale",
       "/manifest.webmanifest?via=tailscale&amp;host=" + std::string(32, 'w')},
      {"", "127.0.0.1:" + port_, "TS " + computer.substr(0, 9), "Vessarin " + computer + dot + "Tailscale",
       computer_link},
      {"", "pc7.tailnet.example:443", "TS pc7", "Vessarin pc7" + dot + "Tailscale",
       "/manifest.webmanifest?via=tailscale&amp;host=pc7"},
      {"", "[::1]:" + port_, "TS " + computer.substr(0, 9), "Vessarin " + computer + dot + "Tailscale",
       computer_link},
      {"room=abc", "[::1]:" + port_, "Relay", "Vessarin Relay", "/manifest.webmanifest?via=relay"},
  };
  for (const Case& c : cases) {
    // The URL is in single quotes because the shell would otherwise act on its ampersands and
    // question mark.
    const std::string args = (c.host.empty() ? std::string() : "-H 'Host: " + c.host + "' ") + "'" + address_ + "/?" +
                             c.query + "'";
    const std::string page = curl(args);
    EXPECT_NE(page.find("<meta name=\"apple-mobile-web-app-title\" content=\"" + c.app_title + "\">"),
              std::string::npos)
        << c.query << " " << c.host;
    EXPECT_NE(page.find("<title>" + c.page_title + "</title>"), std::string::npos) << c.query << " " << c.host;
    EXPECT_NE(page.find("<link rel=\"manifest\" href=\"" + c.manifest_link + "\">"), std::string::npos)
        << c.query << " " << c.host;
  }
}

TEST_F(PhonePageDevserver, ForeignNamesGetNoPage) {
  struct Case {
    const char* host;
    const char* status;
  };
  // The second name begins with the accepted one, so a prefix match in the guard would let it
  // through. The third holds a non-ASCII byte and is refused as malformed, hence 400 and not 421.
  // The dot after \x80 also ends the hex escape.
  for (const Case& c : std::vector<Case>{{"evil.example", "421"},
                                         {"pc7.tailnet.example.evil.example", "421"},
                                         {"pc7.tailnet\x80.example", "400"}}) {
    // curl writes the status after the body, so it is always the last three characters of the
    // reply.
    const std::string reply = curl("-w ' %{http_code}' -H 'Host: " + std::string(c.host) + "' " + address_ + "/");
    EXPECT_EQ(reply.substr(reply.size() - 3), c.status) << c.host;
    EXPECT_EQ(reply.find("<html"), std::string::npos) << c.host;
  }
}

TEST_F(PhonePageDevserver, ManifestFollowsItsOwnQuery) {
  // Unlike the page's relay link, this query carries a host, and the name then shows up in both
  // names and in start_url. The space arrives as %20 and goes out as a plus sign.
  const std::string manifest = curl("'" + address_ + "/manifest.webmanifest?via=relay&host=Lab%20One'");
  EXPECT_NE(manifest.find("\"name\":\"Vessarin Lab One \xC2\xB7 Relay\",\"short_name\":\"RL Lab One\""),
            std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find("\"start_url\":\"/?via=relay&host=Lab+One\""), std::string::npos) << manifest;
}

TEST_F(PhonePageDevserver, HostileQueriesStillGetAPage) {
  // Ten thousand pairs make a request head over the server's limit: refused
  // whole (431), and the next request is served.
  std::string many;
  // The pairs come to 68,890 bytes, since the numbers grow from one digit to four.
  for (int i = 0; i < 10'000; ++i) many += "k=" + std::to_string(i) + "&";
  const vt::TempDir files{"phone-page-query"};
  // Too long for a command line: curl reads the URL from a config file.
  vt::write_text(files.path() / "many", "url = \"" + address_ + "/?" + many + "host=Last\"\n");
  EXPECT_EQ(curl("-o /dev/null -w '%{http_code}' -K " + (files.path() / "many").string()), "431");
  // A thousand pairs fit: the last `host` names the page.
  std::string some;
  // The remainder keeps each pair at four bytes, so the thousand pairs take only 4,000.
  for (int i = 0; i < 1'000; ++i) some += "k=" + std::to_string(i % 10) + "&";
  std::string reply = curl("-w ' %{http_code}' '" + address_ + "/?" + some + "host=First&host=Last'");
  EXPECT_EQ(reply.substr(reply.size() - 3), "200");
  EXPECT_NE(reply.find("<title>Vessarin Last \xC2\xB7 Tailscale</title>"), std::string::npos);

  // Broken escapes must not fail the request. The stray percent signs and the lone byte E2, which
  // is not valid UTF-8 by itself, are dropped, leaving "ZZ4". The unreadable via still gives the
  // Tailscale prefix.
  reply = curl("-w ' %{http_code}' '" + address_ + "/?host=%E2%%ZZ%4&via=%'");
  EXPECT_EQ(reply.substr(reply.size() - 3), "200");
  EXPECT_NE(reply.find("content=\"TS ZZ4\""), std::string::npos);
  reply = curl("-w ' %{http_code}' '" + address_ + "/?host=" + std::string(10 * 1024, 'q') + "'");
  EXPECT_EQ(reply.substr(reply.size() - 3), "200");
  EXPECT_NE(reply.find("content=\"TS qqqqqqqqq\""), std::string::npos);
}

// The build's embedding step: the cache name follows the content of the page,
// the worker and the re-sign-in script, so a changed page announces itself,
// and the same files always give the same name.
TEST(PhoneWebEmbedding, CacheNameIsAHashOfPageAndWorker) {
  const vt::TempDir dir{"phone-web-embed"};
  const std::filesystem::path source = vt::source_dir();
  const auto write = [](const std::filesystem::path& path, const std::string& text) { vt::write_text(path, text); };
  write(dir.path() / "worker.js", "const CACHE='@SHELL_CACHE_NAME@';\n");
  // The name the step gives for this page text (read back from the worker).
  const auto cache_name_for = [&](const std::string& page, const std::string& run, const std::string& resignin = "x();") {
    write(dir.path() / "page.html", page);
    write(dir.path() / "resignin.js", resignin);
    // Each run has its own output directory, so a result left by an earlier run can't be read by
    // mistake.
    const std::filesystem::path work = dir.path() / run;
    // cmake needs the -D values ahead of -P for the script to see them.
    const std::string out = vt::shell_output(
        "cmake -DOUTPUT=" + (work / "web.cpp").string() + " -DNAMESPACE=t -DWORK=" + work.string() +
        " -DPAGE_PARTS=" + (dir.path() / "page.html").string() + " -DWORKER=" + (dir.path() / "worker.js").string() +
        " -DRESIGNIN=" + (dir.path() / "resignin.js").string() +
        " -DMANIFEST=" + (source / "companion/web/manifest.webmanifest").string() +
        " -DART=" + (source / "companion/web/art").string() + " -P " + (source / "cmake/phone_web.cmake").string() +
        " 2>&1");
    // Standard error is merged in, so even a warning fails. GoogleTest's ASSERT macros can't be
    // used here, as they need a function that returns void.
    EXPECT_EQ(out, "");
    const std::string worker = vt::read_text(work / "sw.js");
    const std::string page_out = vt::read_text(work / "page.html");
    // 13 is the length of "const CACHE='", so the name runs from there to the closing quote.
    const std::string name = worker.substr(13, worker.find('\'', 13) - 13);
    EXPECT_EQ(page_out.find("@SHELL_CACHE_NAME@"), std::string::npos);
    // The page must carry the same name as the worker, not just lose its placeholder.
    EXPECT_NE(page_out.find(name), std::string::npos);
    return name;
  };
  const std::string first = cache_name_for("<p>@SHELL_CACHE_NAME@</p>", "a");
  EXPECT_EQ(first.rfind("vessarin-codec-", 0), 0u);
  EXPECT_EQ(first.size(), std::string("vessarin-codec-").size() + 12);
  // Same text in another directory: the name must not depend on the output path.
  EXPECT_EQ(cache_name_for("<p>@SHELL_CACHE_NAME@</p>", "b"), first);
  EXPECT_NE(cache_name_for("<p>@SHELL_CACHE_NAME@</p>!", "c"), first);
  // Only the re-sign-in script differs here, so it must feed the hash as well.
  EXPECT_NE(cache_name_for("<p>@SHELL_CACHE_NAME@</p>", "d", "y();"), first);
}

}  // namespace
}  // namespace vessarin::remote::mod
