// The phone server's requests and replies as plain records, and the router
// that picks a handler for each. The server's transport (phone_server.cpp)
// turns the wire into these and back, so nothing here sees the HTTP
// library.
//
// Router rules: a path no route names gets 404 with an empty body; a known
// path asked with a method it does not answer gets 405 with an empty body
// and an `Allow` header listing the methods it answers; a GET route also
// answers HEAD (the handler runs as for GET, the reply goes out without its
// body). The router adds no header of its own. Path segments written
// "{name}" in a pattern match one non-empty segment of the request path,
// handed to the handler percent-decoded ("%2F" stays inside the segment).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vessarin::remote::mod {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;  // as sent ("GET")
  std::string target;  // path and query as sent
  HttpHeaders headers;
  std::string body;

  std::string_view path() const;   // the target before "?"
  std::string_view query() const;  // after "?", empty without one
  // The first header of that name (names compare without case).
  std::optional<std::string_view> header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  HttpHeaders headers;
  std::string body;
  // A reply to HEAD: the length its GET body had (the body is left out).
  std::optional<std::size_t> head_length;
};

HttpResponse empty_response(int status);
HttpResponse text_response(int status, std::string body);

using PathParams = std::vector<std::string>;
using RouteHandler = std::function<HttpResponse(const HttpRequest&, const PathParams&)>;

class Router {
 public:
  // Routes are tried in the order added.
  void add(std::string pattern, std::string method, RouteHandler handler);
  HttpResponse handle(const HttpRequest& request) const;
  bool empty() const { return routes_.empty(); }

 private:
  struct Route {
    std::vector<std::string> segments;
    std::string method;
    RouteHandler handler;
  };
  std::vector<Route> routes_;
};

}  // namespace vessarin::remote::mod
