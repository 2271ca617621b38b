// The phone page's assembly and its link context: the transport and label
// rules over query and Host, the titles and the manifest link in the page,
// the personalised manifest, the shell version, and hostile input.
#include "server/phone_static.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "util/json.hpp"

namespace vessarin::remote::mod {
namespace {

// Feeds the phone page functions plain values and compares the exact strings that come back. A
// URI, a header list and the sources built here go into phone_link_context, which yields a relay
// flag and a label; the page and manifest tests write that context out by hand, so each step is
// checked alone. The sources have a fixed computer name and relay host, which keeps the expected
// labels independent of the machine. One later test mounts the same sources on a Router and checks
// status, headers and body. The tests share no state and can run in any order.
PhoneLinkSources static_sources(std::shared_ptr<ConfiguredPhoneLabel> configured = nullptr) {
  PhoneLinkSources s;
  s.configured = std::move(configured);
  s.relay_host = "relay.vessarin.test";
  s.computer = [] { return std::string("Deskbox"); };
  return s;
}

// An empty string means no Host header at all, not a Host header with an empty value, so the rows
// with "" below show what the query alone decides.
HttpHeaders host_header(const std::string& host) {
  if (host.empty()) return {};
  return {{"Host", host}};
}

// The rows pin an order of precedence. A known via value settles the transport; after it come a
// relay_ticket, a non-empty room, and a Host under the relay's own name. The label comes from the
// host parameter, then from the Host header, then from the computer name, but a relay link skips
// the last two and stays empty.
TEST(PhoneLinkContext, TransportAndLabelFollowQueryThenHost) {
  struct Case {
    const char* uri;
    const char* host;
    bool relay;
    const char* label;
  };
  const std::string forty(40, 'a');
  // Named so that the c_str() pointer held in the table below stays valid through the loop; a
  // temporary string would be gone by then.
  const std::string forty_uri = "/?host=" + forty;
  // Some rows traced: "My%20Work.lan" decodes to "My Work.lan" and is cut at the first dot. "..."
  // and "!!!" leave no usable character, so the computer name steps in. "%ZZ%4" holds no valid
  // escape, so its text stays and only the percent signs drop out. RELAY in capitals is not a
  // known via value. Of a repeated parameter the last one counts. A Host with a byte outside ASCII
  // is ignored as a whole, not trimmed to "pc7".
  const std::vector<Case> cases = {
      {"/?via=tailscale&room=abc", "", false, "Deskbox"},
      {"/?via=RELAY", "", false, "Deskbox"},
      {"/?relay_ticket=", "", true, ""},
      {"/?room=", "", false, "Deskbox"},
      {"/?room=abc", "", true, ""},
      {"/?host=My%20Work.lan", "", false, "My Work"},
      {"/?host=...", "", false, "Deskbox"},
      {"/?host=!!!", "", false, "Deskbox"},
      {forty_uri.c_str(), "", false, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"},
      {"/", "127.0.0.1:7730", false, "Deskbox"},
      {"/", "localhost:7730", false, "Deskbox"},
      {"/", "pc7.tailnet.example:443", false, "pc7"},
      {"/", "PC7.Tailnet.Example", false, "pc7"},
      {"/", "[::1]:7730", false, "Deskbox"},
      {"/?room=abc", "[::1]:7730", true, ""},
      {"/", "desk.relay.vessarin.test", true, ""},
      {"/", "DESK.RELAY.VESSARIN.TEST:443", true, ""},
      {"/?via=tailscale", "desk.relay.vessarin.test", false, "Deskbox"},
      {"/?host=Lab&via=relay", "desk.relay.vessarin.test", true, "Lab"},
      {"/?host=one&host=two", "", false, "two"},
      {"/?via=relay&via=tailscale", "", false, "Deskbox"},
      {"/?host=%ZZ%4", "", false, "ZZ4"},
      {"/", "pc7.tailnet.example\x80", false, "Deskbox"},
  };
  for (const Case& c : cases) {
    const PhoneLinkContext ctx = phone_link_context(c.uri, host_header(c.host), static_sources());
    EXPECT_EQ(ctx.relay, c.relay) << c.uri << " " << c.host;
    EXPECT_EQ(ctx.label, c.label) << c.uri << " " << c.host;
  }
}

// The configured label sits between the two: it beats the Host header but yields to a host
// parameter in the query. It is cut at the first dot like the others, so "Studio.lan" shows as
// "Studio".
TEST(PhoneLinkContext, ConfiguredLabelComesBeforeTheHostName) {
  auto configured = std::make_shared<ConfiguredPhoneLabel>();
  configured->set("Studio.lan");
  EXPECT_EQ(phone_link_context("/", host_header("pc7.tailnet.example"), static_sources(configured)).label, "Studio");
  EXPECT_EQ(phone_link_context("/?host=Lab", host_header("pc7.tailnet.example"), static_sources(configured)).label,
            "Lab");
  // Over a relay the configured label still names the desk.
  EXPECT_EQ(phone_link_context("/?room=r", {}, static_sources(configured)).label, "Studio");
}

TEST(PhoneLinkContext, SurvivesHostileQueries) {
  std::string many = "/?";
  // The host parameter comes after 10,000 others, so a parser that stopped at some number of pairs
  // would lose it and answer "Deskbox".
  for (int i = 0; i < 10'000; ++i) many += "k" + std::to_string(i) + "=v&";
  many += "host=Last";
  EXPECT_EQ(phone_link_context(many, {}, static_sources()).label, "Last");

  // A value of 10 KiB is accepted but the label keeps only its first 32 characters.
  const std::string big_host = "/?host=" + std::string(10 * 1024, 'x');
  EXPECT_EQ(phone_link_context(big_host, {}, static_sources()).label, std::string(32, 'x'));
  // Broken escapes in a key or a value must not stop the parse. The via value here is no known
  // transport and there is no Host, so the link counts as direct.
  EXPECT_EQ(phone_link_context("/?%%%=%&via=%7", {}, static_sources()).relay, false);
  // Empty keys and values give no host parameter, so the label comes from the Host header, under
  // the same limit of 32 characters.
  EXPECT_EQ(phone_link_context("/?=&&&=", host_header(std::string(10 * 1024, 'h')), static_sources()).label,
            std::string(32, 'h'));
}

// Because the single quote is left as it is, escaped text fits element content and double-quoted
// attributes, which is how the page writes its attributes.
TEST(PhoneStatic, HtmlEscapeLeavesTheSingleQuote) {
  EXPECT_EQ(html_escape("a&b<c>d\"e'f"), "a&amp;b&lt;c&gt;d&quot;e'f");
  // Text that already looks like an entity is escaped again, so the reader sees the characters
  // that were typed.
  EXPECT_EQ(html_escape("&lt;"), "&amp;lt;");
  EXPECT_EQ(html_escape(""), "");
}

TEST(PhoneStatic, PageCarriesTheTitlesAndTheInstallLink) {
  struct Case {
    PhoneLinkContext ctx;
    const char* manifest_link;
    const char* app_title;
    const char* page_title;
  };
  // The app title is held to 12 characters with its prefix: "TS " and "Workbench 7" would make 14,
  // so it ends at "TS Workbench", and "RL " leaves room for nine letters. The page title keeps the
  // whole label. In the link a space is written as a plus and the ampersand as an entity, since it
  // stands in an attribute. The bytes C2 B7 are the middle dot in UTF-8.
  const std::vector<Case> cases = {
      {{"", true}, "/manifest.webmanifest?via=relay", "Relay", "Vessarin Relay"},
      {{"", false}, "/manifest.webmanifest?via=tailscale", "Vessarin", "Vessarin Tailscale"},
      {{"Workbench 7", false}, "/manifest.webmanifest?via=tailscale&amp;host=Workbench+7", "TS Workbench",
       "Vessarin Workbench 7 \xC2\xB7 Tailscale"},
      {{"abcdefghijklmnop", true}, "/manifest.webmanifest?via=relay&amp;host=abcdefghijklmnop", "RL abcdefghi",
       "Vessarin abcdefghijklmnop \xC2\xB7 Relay"},
  };
  for (const Case& c : cases) {
    const std::string page = assemble_phone_page(c.ctx);
    EXPECT_NE(page.find(std::string("<link rel=\"manifest\" href=\"") + c.manifest_link + "\">"), std::string::npos)
        << c.manifest_link;
    EXPECT_NE(page.find(std::string("<meta name=\"apple-mobile-web-app-title\" content=\"") + c.app_title + "\">"),
              std::string::npos)
        << c.app_title;
    EXPECT_NE(page.find(std::string("<title>") + c.page_title + "</title>"), std::string::npos) << c.page_title;
    // This is the tail of the template's own app title. Its absence shows that the title was
    // replaced and not added beside the old one.
    EXPECT_EQ(page.find("Vessarin Codec\">"), std::string::npos);
  }
}

TEST(PhoneStatic, TemplateHoldsEachAnchorOnceAndEndsTheBody) {
  const std::string_view page = phone_page_html();
  // The personalised page differs from the template at these exact texts. If an edit to the
  // template changed or doubled one, the assembly would have no single place to work on.
  for (const std::string_view anchor :
       {std::string_view(R"(<link rel="manifest" href="/manifest.webmanifest">)"),
        std::string_view(R"(<meta name="apple-mobile-web-app-title" content="Vessarin Codec">)"),
        std::string_view("<title>Vessarin \xE2\x80\x94 live</title>"), std::string_view("</body>")}) {
    const std::size_t at = page.find(anchor);
    // This has to stop the test: npos + 1 wraps to 0, and the search below would then start again
    // from the top.
    ASSERT_NE(at, std::string_view::npos) << anchor;
    EXPECT_EQ(page.find(anchor, at + 1), std::string_view::npos) << anchor;
  }
  // The head's order: charset, viewport, the two theme colours, the app
  // flags, the anchors, then the icon links.
  std::vector<std::string_view> order = {
      "<meta charset=\"utf-8\">",
      "content=\"width=device-width,initial-scale=1,viewport-fit=cover\"",
      "<meta name=\"theme-color\" content=\"#030604\">",
      "<meta name=\"theme-color\" media=\"(prefers-color-scheme: dark)\" content=\"#030604\">",
      "<meta name=\"apple-mobile-web-app-capable\" content=\"yes\">",
      "<meta name=\"mobile-web-app-capable\" content=\"yes\">",
      "<meta name=\"apple-mobile-web-app-status-bar-style\" content=\"black-translucent\">",
      "<link rel=\"manifest\"",
      "<meta name=\"apple-mobile-web-app-title\"",
      "<title>",
      "<link rel=\"icon\" type=\"image/png\" sizes=\"192x192\" href=\"/icon-192-v2.png\">",
      "<link rel=\"apple-touch-icon\" href=\"/icon-180-v2.png\">",
  };
  // Each search starts where the previous piece ended, so a piece that moved ahead of its
  // neighbour is not found. Other text may stand between two pieces.
  std::size_t last = 0;
  for (const std::string_view piece : order) {
    const std::size_t at = page.find(piece, last);
    ASSERT_NE(at, std::string_view::npos) << piece;
    last = at + piece.size();
  }
  EXPECT_TRUE(page.ends_with("</body>\n</html>\n"));
  const std::string assembled = assemble_phone_page({"", false}, "auth.example.test");
  const std::string element = resignin_element("auth.example.test");
  const std::size_t at = assembled.find(element);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(assembled.find(element, at + 1), std::string::npos);
  // The element goes directly before the closing body tag, whose text is 7 characters long.
  EXPECT_EQ(assembled.substr(at + element.size(), 7), "</body>");
  EXPECT_NE(element.find("const RESIGNIN_ISSUER_HOST = \"auth.example.test\";"), std::string::npos);
  EXPECT_NE(element.find(std::string(resignin_js())), std::string::npos);
  EXPECT_NE(resignin_js().find("Reconnect Grok"), std::string_view::npos);
  // The page knows its own shell version.
  EXPECT_NE(page.find("const SHELL_CACHE_NAME = '" + std::string(shell_cache_name()) + "';"), std::string_view::npos);
}

TEST(PhoneStatic, ManifestIsPersonalisedWithItsKeysInPlace) {
  const std::string text = personalised_manifest({"My Work", false});
  auto manifest = json::parse(text);
  ASSERT_TRUE(manifest.ok()) << text;
  // The order of the keys is part of the check, so they are collected as the parsed object lists
  // them and compared as a sequence.
  std::vector<std::string> keys;
  for (const auto& [key, value] : manifest->items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "short_name", "description", "start_url", "scope", "display",
                                             "display_override", "orientation", "background_color", "theme_color",
                                             "categories", "shortcuts", "icons"}));
  EXPECT_EQ((*manifest)["name"], "Vessarin My Work \xC2\xB7 Tailscale");
  EXPECT_EQ((*manifest)["short_name"], "TS My Work");
  // Inside JSON the ampersand stays bare, unlike in the page's link, where the same query is
  // HTML-escaped.
  EXPECT_EQ((*manifest)["start_url"], "/?via=tailscale&host=My+Work");
  // No colon followed by a space means the manifest is written in compact form; none of its values
  // may contain that pair either.
  EXPECT_EQ(text.find(": "), std::string::npos);

  // A template that does not parse still gives the three keys.
  EXPECT_EQ(personalised_manifest({"", true}, "{broken"),
            "{\"name\":\"Vessarin Relay\",\"short_name\":\"Relay\",\"start_url\":\"/?via=relay\"}");
}

// The worker script is the source of the name: the version reply repeats what stands between the
// quotes after "const CACHE=". A script without that declaration gives "unknown" instead of an
// error.
TEST(PhoneStatic, ShellVersionIsTheWorkersCacheName) {
  EXPECT_TRUE(shell_cache_name().starts_with("vessarin-codec-"));
  // The prefix alone would pass the check above, so something must follow it.
  EXPECT_GT(shell_cache_name().size(), std::string_view("vessarin-codec-").size());
  EXPECT_EQ(shell_version_body(), "{\"shell\":\"" + std::string(shell_cache_name()) + "\"}");
  EXPECT_TRUE(service_worker_js().starts_with("const CACHE='" + std::string(shell_cache_name()) + "';"));
  EXPECT_EQ(shell_version_body("const CACHE='x-1';"), "{\"shell\":\"x-1\"}");
  EXPECT_EQ(shell_version_body("let cache = 1;"), "{\"shell\":\"unknown\"}");
}

TEST(PhoneStatic, RoutesAnswerWithTheirHeaders) {
  Router router;
  add_static_routes(router, static_sources());
  struct Case {
    const char* target;
    const char* type;
    const char* cache;  // null: none
  };
  // The page itself carries no Cache-Control. The worker and the manifest are revalidated, the
  // version is never stored, and the pictures may be kept for 604800 seconds, which is seven days.
  const std::vector<Case> cases = {
      {"/", "text/html; charset=utf-8", nullptr},
      {"/sw.js", "text/javascript", "no-cache"},
      {"/manifest.webmanifest", "application/manifest+json", "no-cache"},
      {"/version", "application/json", "no-store"},
      {"/icon-512-v2.png", "image/png", "public, max-age=604800, immutable"},
      {"/icon-192.png", "image/png", "public, max-age=604800, immutable"},
      {"/icon-maskable-512.png", "image/png", "public, max-age=604800, immutable"},
      {"/codec/operator.jpg", "image/jpeg", "public, max-age=604800, immutable"},
      {"/codec/agent.jpg", "image/jpeg", "public, max-age=604800, immutable"},
  };
  for (const Case& c : cases) {
    HttpRequest request{"GET", c.target, {{"Host", "127.0.0.1:7730"}}, ""};
    const HttpResponse reply = router.handle(request);
    EXPECT_EQ(reply.status, 200) << c.target;
    HttpHeaders want = {{"Content-Type", c.type}};
    if (c.cache) want.emplace_back("Cache-Control", c.cache);
    // The whole list is compared, so an extra header or a different order fails as well.
    EXPECT_EQ(reply.headers, want) << c.target;
    EXPECT_FALSE(reply.body.empty()) << c.target;
  }
  const HttpRequest v2{"GET", "/icon-180-v2.png", {}, ""};
  const HttpRequest old{"GET", "/icon-180.png", {}, ""};
  // The name with the version suffix and the plain one serve the same bytes, so links to either
  // keep working.
  EXPECT_EQ(router.handle(v2).body, router.handle(old).body);
  // A PNG file starts with the byte 0x89 and then the letters "PNG", hence the offset of 1. The
  // JPEG below is known by its first three bytes, FF D8 FF.
  EXPECT_EQ(router.handle(v2).body.substr(1, 3), "PNG");
  const HttpRequest portrait{"GET", "/codec/agent.jpg", {}, ""};
  EXPECT_EQ(router.handle(portrait).body.substr(0, 3), "\xFF\xD8\xFF");
}


// Whatever the host text, it stays one JSON string inside the one element.
TEST(PhoneStatic, ResigninHostStaysInsideItsString) {
  struct Case {
    std::string host;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"auth.x.ai", "\"auth.x.ai\""},
      {"a\"b", "\"a\\\"b\""},
      {"</script><script>alert(1)</script>", "\"\\u003c/script>\\u003cscript>alert(1)\\u003c/script>\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) {
    const std::string element = resignin_element(c.host);
    EXPECT_NE(element.find("const RESIGNIN_ISSUER_HOST = " + c.written + ";"), std::string::npos) << c.host;
    EXPECT_TRUE(element.starts_with("<script>"));
    // The first closing tag must also be the last 9 characters, which rules out an earlier one
    // that would end the script halfway.
    EXPECT_EQ(element.find("</script>"), element.size() - 9) << c.host;
    EXPECT_EQ(element.find("</body>"), std::string::npos);
  }
}

TEST(PhoneStatic, IssuerHostAndTheServedPage) {
  // The scheme, the port and the path are dropped and the name is put in lower case. Text that is
  // not a URL gives an empty host.
  EXPECT_EQ(issuer_host_of("https://auth.x.ai"), "auth.x.ai");
  EXPECT_EQ(issuer_host_of("http://127.0.0.1:8123/"), "127.0.0.1");
  EXPECT_EQ(issuer_host_of("HTTPS://Auth.Example.TEST/path"), "auth.example.test");
  EXPECT_EQ(issuer_host_of("not a url"), "");
  EXPECT_EQ(default_link_sources(nullptr).grok_issuer_host, "auth.x.ai");
  PhoneLinkSources sources = static_sources();
  // Follows the issuer host from the sources into the served page, where the element must again
  // stand right before the closing body tag.
  sources.grok_issuer_host = "issuer.example.test";
  HttpRequest request;
  request.target = "/";
  const HttpResponse page = serve_phone_page(request, sources);
  EXPECT_NE(page.body.find(resignin_element("issuer.example.test") + "</body>"), std::string::npos);
}

}  // namespace
}  // namespace vessarin::remote::mod
