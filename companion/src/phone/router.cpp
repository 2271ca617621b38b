/*
 * Cuts a request's path and a route's pattern with the same routine and compares them segment by
 * segment, so both sides follow one rule about slashes. Routes are tried in turn, and the first
 * that fits by path and method runs its handler and ends the search. A route that fits by path
 * alone only adds its method to the list a 405 reply will carry. The pieces of the request's path
 * are views into its target, while the parameters a handler receives are copies.
 */
#include "phone/router.hpp"

#include <algorithm>

#include "util/encoding.hpp"
#include "util/text.hpp"

namespace vessarin::remote::mod {
namespace {

// "/a/b/" gives "a", "b" and "", so a trailing slash makes a different path, and "/" gives one
// empty segment. A path without a leading slash gives no segments and cannot match a pattern that
// starts with one.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> out;
  if (path.empty() || path.front() != '/') return out;
  path.remove_prefix(1);
  for (;;) {
    const std::size_t slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

bool is_param(std::string_view segment) {
  return segment.size() >= 2 && segment.front() == '{' && segment.back() == '}';
}

// The decoded parameters when `segments` match the pattern.
std::optional<PathParams> match_route(const std::vector<std::string>& pattern,
                                      const std::vector<std::string_view>& segments) {
  // Equal counts also keep segments[i] in range below.
  if (segments.size() != pattern.size()) return std::nullopt;
  PathParams params;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (is_param(pattern[i])) {
      if (segments[i].empty()) return std::nullopt;
      // Only parameters are decoded. A literal segment is compared as sent, so "/p%61ir" does not
      // match "/pair".
      params.push_back(text::lossy_utf8(encoding::percent_decode(segments[i])));
    } else if (pattern[i] != segments[i]) {
      return std::nullopt;
    }
  }
  return params;
}

}  // namespace

std::string_view HttpRequest::path() const {
  const std::string_view t = target;
  return t.substr(0, t.find('?'));
}

std::string_view HttpRequest::query() const {
  const std::string_view t = target;
  const std::size_t q = t.find('?');
  return q == std::string_view::npos ? std::string_view() : t.substr(q + 1);
}

std::optional<std::string_view> HttpRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // The returned view points into this request's headers and must not outlive them.
    if (text::to_lower_ascii(key) == text::to_lower_ascii(name)) return std::string_view(value);
  }
  return std::nullopt;
}

HttpResponse empty_response(int status) {
  HttpResponse r;
  r.status = status;
  return r;
}

HttpResponse text_response(int status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
  r.body = std::move(body);
  return r;
}

void Router::add(std::string pattern, std::string method, RouteHandler handler) {
  Route route;
  // The segments are copied into strings because the views point into `pattern`, which ends with
  // this call.
  for (std::string_view s : split_path(pattern)) route.segments.emplace_back(s);
  route.method = std::move(method);
  route.handler = std::move(handler);
  routes_.push_back(std::move(route));
}

HttpResponse Router::handle(const HttpRequest& request) const {
  const std::vector<std::string_view> segments = split_path(request.path());
  const bool head = request.method == "HEAD";
  std::vector<std::string> allowed;
  for (const Route& route : routes_) {
    std::optional<PathParams> params = match_route(route.segments, segments);
    if (!params) continue;
    if (route.method == request.method || (head && route.method == "GET")) {
      HttpResponse response = route.handler(request, *params);
      if (head) {
        // The length has to be read before the body is cleared, or it would be 0.
        response.head_length = response.body.size();
        response.body.clear();
      }
      return response;
    }
    // Keeps each method once, in route order: GET and POST routes on one path give "GET, HEAD,
    // POST".
    auto add_allowed = [&](const std::string& m) {
      if (std::find(allowed.begin(), allowed.end(), m) == allowed.end()) allowed.push_back(m);
    };
    add_allowed(route.method);
    if (route.method == "GET") add_allowed("HEAD");
  }
  if (allowed.empty()) return empty_response(404);
  HttpResponse response = empty_response(405);
  std::string allow;
  for (const std::string& m : allowed) {
    if (!allow.empty()) allow += ", ";
    allow += m;
  }
  response.headers.emplace_back("Allow", std::move(allow));
  return response;
}

}  // namespace vessarin::remote::mod
