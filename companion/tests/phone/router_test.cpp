// The router's rules over a table of test handlers: exact paths, one-segment
// parameters (percent-decoded, "%2F" kept inside its segment), 404 and 405
// with `Allow`, HEAD through GET without the body, and no header of its own.
#include "phone/router.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vessarin::remote::mod {
namespace {

// Each handler answers with its name and the parameters it got, and one
// header of its own.
RouteHandler named(std::string name) {
  // The name is captured by value, so the handler does not depend on the argument after this
  // function returns.
  return [name](const HttpRequest&, const PathParams& params) {
    HttpResponse r;
    r.headers.emplace_back("X-Handler", name);
    r.body = name;
    // Parameters are appended in path order, each after a bar, so "/avatar/ada" gives "avatar|ada"
    // and a row can check the handler and its parameters in one string.
    for (const std::string& p : params) r.body += "|" + p;
    return r;
  };
}

// "/both" is added once per method to show that entries for one path are combined, both for
// choosing a handler and for the Allow list.
Router test_router() {
  Router router;
  router.add("/", "GET", named("page"));
  router.add("/pair", "POST", named("pair"));
  router.add("/avatar/{agent_id}", "GET", named("avatar"));
  router.add("/avatar/{agent_id}/{expr}", "GET", named("expression"));
  router.add("/both", "GET", named("both-get"));
  router.add("/both", "POST", named("both-post"));
  return router;
}

HttpRequest request(const char* method, const char* target) {
  HttpRequest r;
  r.method = method;
  r.target = target;
  return r;
}

TEST(PhoneRouter, AppliesItsRulesBeforeAnyHandler) {
  struct Row {
    const char* method;
    const char* target;
    int status;
    const char* body;
    const char* allow;  // nullptr: no Allow header
    const char* handler;  // nullptr: no handler ran
  };
  // A GET route also allows HEAD, so "/both" lists GET, HEAD, POST. In "a%20b+c/%7e%zz" the %20
  // becomes a space, the plus stays, %7e becomes a tilde, and %zz stays as written because it is
  // not hex. An empty segment never fills a parameter, so "/avatar/" and "/avatar//x" are not
  // found.
  const Row rows[] = {
      {"GET", "/", 200, "page", nullptr, "page"},
      {"GET", "/?x=1&y=2", 200, "page", nullptr, "page"},
      {"POST", "/", 405, "", "GET, HEAD", nullptr},
      {"GET", "/pair", 405, "", "POST", nullptr},
      {"HEAD", "/pair", 405, "", "POST", nullptr},
      {"DELETE", "/both", 405, "", "GET, HEAD, POST", nullptr},
      {"POST", "/both", 200, "both-post", nullptr, "both-post"},
      {"POST", "/pair", 200, "pair", nullptr, "pair"},
      {"GET", "/nowhere", 404, "", nullptr, nullptr},
      {"GET", "/pair/", 404, "", nullptr, nullptr},
      {"GET", "/avatar/a/b/c", 404, "", nullptr, nullptr},
      {"GET", "/avatar/", 404, "", nullptr, nullptr},
      {"GET", "/avatar//x", 404, "", nullptr, nullptr},
      {"GET", "/avatar/ada", 200, "avatar|ada", nullptr, "avatar"},
      {"GET", "/avatar/a%2Fb", 200, "avatar|a/b", nullptr, "avatar"},
      {"GET", "/avatar/a%20b+c/%7e%zz", 200, "expression|a b+c|~%zz", nullptr, "expression"},
      {"GET", "/avatar/ada?size=2", 200, "avatar|ada", nullptr, "avatar"},
      {"GET", "", 404, "", nullptr, nullptr},
      {"GET", "*", 404, "", nullptr, nullptr},
  };
  const Router router = test_router();
  for (const Row& row : rows) {
    const HttpResponse r = router.handle(request(row.method, row.target));
    SCOPED_TRACE(std::string(row.method) + " " + row.target);
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.body, row.body);
    EXPECT_FALSE(r.head_length);
    // The whole header list is compared, so any header the router added by itself would fail the
    // row.
    HttpHeaders expected;
    if (row.allow) expected.emplace_back("Allow", row.allow);
    if (row.handler) expected.emplace_back("X-Handler", row.handler);
    EXPECT_EQ(r.headers, expected);
  }
}

TEST(PhoneRouter, HeadRunsTheGetHandlerWithoutItsBody) {
  const Router router = test_router();
  const HttpResponse r = router.handle(request("HEAD", "/avatar/ada"));
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "");
  // The length the body would have had is kept: 6 for "avatar", 1 for the bar and 3 for "ada" make
  // 10.
  EXPECT_EQ(r.head_length, std::string("avatar|ada").size());
  EXPECT_EQ(r.headers, (HttpHeaders{{"X-Handler", "avatar"}}));
}

TEST(PhoneRouter, EmptyTableAnswersNotFound) {
  const Router router;
  EXPECT_TRUE(router.empty());
  EXPECT_EQ(router.handle(request("GET", "/")).status, 404);
  // A path that no entry knows gives 404 for every method; 405 needs the path to exist under
  // another one.
  EXPECT_EQ(router.handle(request("POST", "/pair")).status, 404);
}

// The query starts after the first question mark, so a later one belongs to it. Of two headers
// that differ only in case the first is returned, and an absent header gives nullopt, not an empty
// string.
TEST(PhoneRequest, ReadsPathQueryAndHeadersWithoutCase) {
  HttpRequest r = request("GET", "/a/b?c=d?e");
  r.headers = {{"host", "x"}, {"HOST", "y"}};
  EXPECT_EQ(r.path(), "/a/b");
  EXPECT_EQ(r.query(), "c=d?e");
  EXPECT_EQ(r.header("Host"), "x");
  EXPECT_EQ(r.header("Origin"), std::nullopt);
}

}  // namespace
}  // namespace vessarin::remote::mod
