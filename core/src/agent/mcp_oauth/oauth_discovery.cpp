/*
 * Works out, from the address of an MCP server, which authorization server signs in for it, and
 * registers this program there. Both `discover_auth_server` and `find_device_auth_server` start
 * with `find_protected_resource`, which probes the server and then fetches candidate documents
 * until one can be read. For the browser flow the chosen issuer goes through `lookup_auth_server`
 * to `endpoints_from_doc`, which turns its metadata into checked endpoints. Nothing is remembered
 * between calls, so each discovery repeats its requests.
 */
#include "agent/mcp_oauth/oauth_discovery.hpp"

#include <nlohmann/json.hpp>

#include "agent/mcp_client/mcp_protocol.hpp"
#include "agent/mcp_client/mcp_token_refresh.hpp"
#include "util/json_strict.hpp"
#include "util/text.hpp"

namespace vessarin::agent::mcp_oauth {
namespace {

// 1 << 20 is 1,048,576 bytes; it bounds the body of a metadata reply and of a registration reply.
constexpr std::size_t kMetadataCap = 1 << 20;
constexpr std::size_t kRegistrationQuoteChars = 240;

// The well-known suffixes begin with "/", so an issuer must lose its own trailing ones before they
// are joined. A text of slashes alone becomes empty.
std::string strip_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

// The characters an HTTP token may hold. The cast matters: isalnum is undefined for a negative
// char, which a header byte above 127 can be.
bool is_token_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || std::string_view("!#$%&'*+-.^_`|~").find(c) !=
                                                                  std::string_view::npos;
}

// The issuer's endpoints from its document: both endpoints present, PKCE
// with S256 when methods are listed, every address one we may use.
Result<AuthServerEndpoints> endpoints_from_doc(const AuthServerDoc& doc, const std::string& issuer) {
  if (!doc.authorization_endpoint || doc.authorization_endpoint->empty()) {
    return Error(ErrorKind::InvalidData, issuer + ": authorization_endpoint missing");
  }
  if (!doc.token_endpoint || doc.token_endpoint->empty()) {
    return Error(ErrorKind::InvalidData, issuer + ": token_endpoint missing");
  }
  // A missing list is accepted, since it says nothing about PKCE. A list that is present must
  // contain "S256" exactly: an empty one, or one with only "plain", is refused.
  if (doc.code_challenge_methods_supported) {
    bool s256 = false;
    for (const std::string& method : *doc.code_challenge_methods_supported) s256 = s256 || method == "S256";
    if (!s256) return Error(ErrorKind::InvalidData, "authorization server does not support PKCE S256");
  }
  AuthServerEndpoints out;
  out.authorization_endpoint = *doc.authorization_endpoint;
  out.token_endpoint = *doc.token_endpoint;
  if (doc.registration_endpoint && !doc.registration_endpoint->empty()) {
    out.registration_endpoint = *doc.registration_endpoint;
  }
  // These addresses were chosen by the peer, so they are tested before a caller can see them. One
  // failure rejects the whole document.
  for (const std::string* address : {&out.authorization_endpoint, &out.token_endpoint}) {
    if (Status safe = check_oauth_address(*address); !safe) return std::move(safe).error();
  }
  // A bad registration address also fails the lookup; it is not treated as if registration were
  // absent.
  if (out.registration_endpoint) {
    if (Status safe = check_oauth_address(*out.registration_endpoint); !safe) return std::move(safe).error();
  }
  // Only a starting value: `discover_auth_server` replaces it when the challenge or the resource
  // document names a scope.
  out.scope = scope_from_supported(doc.scopes_supported.value_or(std::vector<std::string>{}));
  return out;
}

// The issuer's metadata, or none when no address answered with JSON (the
// last failure then in `failure`).
std::optional<Result<AuthServerEndpoints>> lookup_auth_server(platform::HttpClient& client, std::string_view issuer,
                                                              std::string& failure) {
  const std::string stripped = strip_trailing_slashes(issuer);
  // The outer optional and the inner Result mean different things. None says that no address gave
  // JSON, which lets `discover_auth_server` fall back to default endpoints; an error inside says
  // that the issuer did answer, but with something unusable, and no fallback follows.
  for (const std::string& address : auth_server_metadata_addresses(issuer)) {
    auto body = fetch_oauth_json(client, address);
    if (!body) {
      failure = body.error().message;
      continue;
    }
    auto doc = read_auth_server_doc(*body);
    // JSON that is not a metadata document ends the search here, as does a document that
    // `endpoints_from_doc` rejects. The remaining addresses are not tried.
    if (!doc) return Result<AuthServerEndpoints>(Error(ErrorKind::InvalidData, address + ": " + doc.error().message));
    return endpoints_from_doc(*doc, stripped);
  }
  return std::nullopt;
}

// Whether a document about `resource` may describe the server at `url`: the
// same origin, the server's path at or under the resource's.
bool resource_covers(std::string_view resource, std::string_view url) {
  auto resource_origin = mcp_url_origin(resource);
  auto url_origin = mcp_url_origin(url);
  if (!resource_origin || !url_origin || *resource_origin != *url_origin) return false;
  const std::string base = url_path_without_slash(resource);
  const std::string path = url_path_without_slash(url);
  // The character after the prefix must be "/", so that only whole path segments match. A resource
  // at "/mcp" covers "/mcp" and "/mcp/a" but not "/mcpx". A resource with an empty path covers
  // every path that starts with "/".
  return path == base || (path.size() > base.size() && path.starts_with(base) && path[base.size()] == '/');
}

// The fixed id 1 is enough, because the probe sends one message and never reads the reply's body.
std::string oauth_initialize_body() {
  Json params = Json::object();
  params["protocolVersion"] = std::string(mcp_client::kMcpProtocolVersion);
  params["capabilities"] = Json::object();
  params["clientInfo"] = {{"name", std::string(mcp_client::kMcpClientName)},
                          {"version", std::string(mcp_client::kMcpClientVersion)}};
  Json message = {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", params}};
  return json::dump_compact(message);
}

// Stops the transfer at the head: only the status and its headers matter.
class HeadOnlySink final : public platform::HttpStreamSink {
 public:
  bool on_head(const platform::HttpHead&) override { return false; }
  bool on_data(std::string_view) override { return false; }
};

}  // namespace

std::optional<BearerChallenge> parse_bearer_challenge(std::string_view header) {
  std::string_view rest = text::trim_ascii(header);
  // The scheme name is compared without regard to case. The length test comes first so that a
  // shorter header is turned away at once.
  if (rest.size() < 6 || text::to_lower_ascii(rest.substr(0, 6)) != "bearer") return std::nullopt;
  rest.remove_prefix(6);
  // The name must end here: "Bearerx" is another scheme. A bare "Bearer" is still a Bearer
  // challenge and gives an empty result, not none.
  if (!rest.empty() && rest.front() != ' ' && rest.front() != '\t') return std::nullopt;
  BearerChallenge out;
  // Each pass reads one name=value pair and either consumes at least one character or leaves the
  // loop, so it ends on any input. With `Bearer scope="a", Basic realm="b"` the first pass stores
  // scope a; the second reads "basic", finds "r" where "=" should be, and stops with the scope
  // kept.
  while (true) {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t' || rest.front() == ',')) rest.remove_prefix(1);
    std::size_t name_end = 0;
    while (name_end < rest.size() && is_token_char(rest[name_end])) ++name_end;
    // The end of the header, or a character no name can start with, stops the parsing; pairs read
    // so far are kept.
    if (name_end == 0) break;
    const std::string name = text::to_lower_ascii(rest.substr(0, name_end));
    rest.remove_prefix(name_end);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (rest.empty() || rest.front() != '=') break;  // another scheme follows
    rest.remove_prefix(1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    std::string value;
    if (!rest.empty() && rest.front() == '"') {
      rest.remove_prefix(1);
      while (!rest.empty() && rest.front() != '"') {
        // A backslash is dropped and the next character taken as it is, so `"a\"b"` gives a"b and
        // the inner quote does not end the value. The size test keeps a lone backslash at the end
        // as a character, so there is always one to append.
        if (rest.front() == '\\' && rest.size() > 1) rest.remove_prefix(1);
        value += rest.front();
        rest.remove_prefix(1);
      }
      // A value whose closing quote is missing runs to the end of the header, which leaves nothing
      // to skip.
      if (!rest.empty()) rest.remove_prefix(1);
    } else {
      // Without quotes a value ends at the first comma or space, so a scope list of several words
      // arrives whole only when quoted.
      std::size_t end = 0;
      while (end < rest.size() && rest[end] != ',' && rest[end] != ' ') ++end;
      value = std::string(rest.substr(0, end));
      rest.remove_prefix(end);
    }
    // Parameters with other names are read and dropped. When a name is repeated, the later value
    // replaces the earlier one.
    if (name == "resource_metadata") out.resource_metadata = value;
    if (name == "scope") out.scope = value;
  }
  return out;
}

BearerChallenge probe_bearer_challenge(platform::HttpClient& client, std::string_view url) {
  platform::HttpRequest request = mcp_client::mcp_auth_request("POST", std::string(text::trim(url)), nullptr);
  request.headers = {{"Content-Type", "application/json"}, {"Accept", "application/json, text/event-stream"}};
  request.body = oauth_initialize_body();
  HeadOnlySink sink;
  const platform::HttpOutcome outcome = client.stream(request, sink);
  // The sink stops the transfer on purpose, so the test is whether a head arrived, not whether the
  // outcome is ok.
  if (!outcome.head || outcome.head->status != 401) return {};
  // A server may offer several schemes, one header each.
  for (const auto& [name, value] : outcome.head->headers) {
    if (text::to_lower_ascii(name) != "www-authenticate") continue;
    // The first header that parses as Bearer wins, even when it carries no parameters; headers of
    // other schemes are passed over.
    if (std::optional<BearerChallenge> bearer = parse_bearer_challenge(value)) return *bearer;
  }
  return {};
}

std::vector<std::string> protected_resource_addresses(std::string_view origin, std::string_view url,
                                                      const BearerChallenge& challenge) {
  // An address named by the server is the only candidate: if it fails, the well-known ones are not
  // tried. A blank value counts as not named.
  if (challenge.resource_metadata && !text::trim(*challenge.resource_metadata).empty()) {
    return {std::string(text::trim(*challenge.resource_metadata))};
  }
  std::vector<std::string> out;
  const std::string path = url_path_without_slash(url);
  // The suffix goes between origin and path: for "/mcp" the first candidate ends in
  // "/.well-known/oauth-protected-resource/mcp", the second has no path after the suffix. The more
  // specific one must come first, as the first readable document is used.
  if (!path.empty()) out.push_back(std::string(origin) + std::string(kProtectedResourceSuffix) + path);
  out.push_back(std::string(origin) + std::string(kProtectedResourceSuffix));
  return out;
}

std::vector<std::string> auth_server_metadata_addresses(std::string_view issuer) {
  const std::string stripped = strip_trailing_slashes(issuer);
  const std::string own = stripped + std::string(kAuthServerSuffix);
  auto origin = mcp_url_origin(stripped);
  const std::string path = origin ? url_path_without_slash(stripped) : std::string();
  // Without an origin the suffix cannot be placed before a path, which leaves only the plain
  // joining of issuer and suffix.
  if (!origin) return {own};
  if (path.empty()) return {own, *origin + std::string(kOpenIdSuffix)};
  // For an issuer with path "/t" the order is: OAuth suffix before "/t", OpenID suffix before
  // "/t", OpenID suffix after "/t", OAuth suffix after "/t". The order matters because
  // `lookup_auth_server` stops at the first that answers with JSON.
  return {*origin + std::string(kAuthServerSuffix) + path, *origin + std::string(kOpenIdSuffix) + path,
          stripped + std::string(kOpenIdSuffix), own};
}

Result<std::string> fetch_oauth_json(platform::HttpClient& client, std::string_view address) {
  platform::HttpRequest request = mcp_client::mcp_auth_request("GET", std::string(address), nullptr);
  request.headers = {{"MCP-Protocol-Version", std::string(kOAuthMetadataProtocolVersion)}};
  request.max_body_bytes = kMetadataCap;
  platform::HttpResponse response = client.fetch(request);
  const std::string where = std::string(address);
  // This test must precede the next one, which reads the head without checking that there is one.
  if (!response.outcome.ok()) {
    return Error(ErrorKind::Io, "GET " + where + ": " + response.outcome.error(request).message);
  }
  if (!response.outcome.head->success()) {
    return Error(ErrorKind::NotFound, "GET " + where + ": HTTP " + std::to_string(response.status()));
  }
  // The parsed value is thrown away; the raw text is returned for the reader of the particular
  // document. Rejecting non-JSON here lets callers move on to the next address when, say, an HTML
  // page comes back with status 200.
  if (auto parsed = json::parse_strict(response.body); !parsed) {
    return Error(ErrorKind::InvalidData, "GET " + where + ": bad JSON: " + parsed.error().message);
  }
  return std::move(response.body);
}

Result<AuthServerEndpoints> fetch_auth_server_metadata(platform::HttpClient& client, std::string_view issuer) {
  std::string failure;
  if (auto found = lookup_auth_server(client, issuer, failure)) return std::move(*found);
  // The message names one fixed address, while `failure` holds the error of the last address
  // tried, so the two may differ.
  return Error(ErrorKind::NotFound, strip_trailing_slashes(issuer) + std::string(kAuthServerSuffix) +
                                        ": authorization server metadata not advertised (" + failure + ")");
}

Result<ProtectedResourceLookup> find_protected_resource(platform::HttpClient& client, std::string_view url) {
  auto origin = mcp_url_origin(url);
  if (!origin) return std::move(origin).error();
  ProtectedResourceLookup out;
  out.challenge = probe_bearer_challenge(client, url);
  // A candidate that cannot be fetched or read is skipped, but one that describes another resource
  // ends the lookup with an error. A document that names no resource is accepted.
  for (const std::string& address : protected_resource_addresses(*origin, url, out.challenge)) {
    auto body = fetch_oauth_json(client, address);
    if (!body) continue;
    auto doc = read_protected_resource_doc(*body);
    if (!doc) continue;
    if (doc->resource && !resource_covers(*doc->resource, url)) {
      return Error(ErrorKind::PermissionDenied, "protected resource metadata is for " + *doc->resource + ", not " +
                                                    std::string(text::trim(url)));
    }
    out.doc = std::move(*doc);
    break;
  }
  // Finding no document is not an error; the challenge may still carry a scope that the caller
  // needs.
  return out;
}

Result<AuthServerEndpoints> discover_auth_server(platform::HttpClient& client, std::string_view url) {
  // Taken before any request, so a bad address fails without traffic. The origin is also needed
  // below as the fallback issuer and as the base of the default endpoints.
  auto origin = mcp_url_origin(url);
  if (!origin) return std::move(origin).error();
  auto resource = find_protected_resource(client, url);
  if (!resource) return std::move(resource).error();
  std::optional<std::string> issuer;
  // The header's scope, else the resource's; the authorization server's
  // rule only when neither names one.
  std::string scope = join_scopes({resource->challenge.scope.value_or("")});
  if (resource->doc) {
    // The first entry that is not blank is the issuer; later ones are not tried, even if its
    // metadata cannot be fetched.
    for (const std::string& entry : resource->doc->authorization_servers.value_or(std::vector<std::string>{})) {
      if (!text::trim(entry).empty()) {
        issuer = std::string(text::trim(entry));
        break;
      }
    }
    if (scope.empty()) scope = join_scopes(resource->doc->scopes_supported.value_or(std::vector<std::string>{}));
  }
  // A placeholder only: both branches below either replace it or return.
  Result<AuthServerEndpoints> found = Error("");
  if (issuer) {
    // An issuer named by the resource must publish metadata. The default endpoints are for servers
    // that name none.
    found = fetch_auth_server_metadata(client, *issuer);
  } else {
    std::string failure;
    if (auto answered = lookup_auth_server(client, *origin, failure)) {
      found = std::move(*answered);
    } else {
      // Nothing published at all: the older protocol's default endpoints.
      AuthServerEndpoints defaults;
      defaults.authorization_endpoint = *origin + "/authorize";
      defaults.token_endpoint = *origin + "/token";
      defaults.registration_endpoint = *origin + "/register";
      // The three defaults differ only in their path and share one origin, so one test stands for
      // all of them.
      if (Status safe = check_oauth_address(defaults.authorization_endpoint); !safe) return std::move(safe).error();
      found = std::move(defaults);
    }
  }
  if (!found) return found;
  // The scope asked for by the server or its resource document takes precedence over the one
  // derived from the authorization server's list.
  if (!scope.empty()) found->scope = scope;
  return found;
}

Result<AuthServerEndpoints> discover_auth_server(std::string_view url) {
  auto client = mcp_client::mcp_auth_http_client();
  if (!client) return std::move(client).error();
  // The client lives in this function, which is enough because the requests have finished when the
  // call returns.
  return discover_auth_server(**client, url);
}

std::optional<std::string> find_device_auth_server(platform::HttpClient& client, std::string_view url) {
  if (!mcp_url_origin(url)) return std::nullopt;
  auto resource = find_protected_resource(client, url);
  if (!resource || !resource->doc) return std::nullopt;
  const ProtectedResourceDoc& doc = *resource->doc;
  // When hints are present they alone decide: if no option fits, the plain server list is not
  // searched. An option fits when its flow is exactly "device_code" and its server is not blank.
  if (doc.higgsfield_auth_hints) {
    for (const HiggsfieldAuthOption& option : doc.higgsfield_auth_hints->options) {
      if (option.flow != "device_code" || !option.authorization_server) continue;
      const std::string_view server = text::trim(*option.authorization_server);
      if (!server.empty()) return std::string(server);
    }
  } else if (doc.authorization_servers) {
    for (const std::string& entry : *doc.authorization_servers) {
      const std::string_view server = text::trim(entry);
      // Without hints the address itself is the only sign: it must contain one of these two texts,
      // in lower case. An ordinary authorization server therefore gives none.
      if (server.find("device-auth") != std::string_view::npos ||
          server.find("device_authorization") != std::string_view::npos) {
        return std::string(server);
      }
    }
  }
  return std::nullopt;
}

Result<ClientRegistration> register_mcp_client(platform::HttpClient& client, std::string_view endpoint,
                                               std::string_view redirect_ip, std::string_view redirect_localhost) {
  // Tested before anything is sent, so the redirect addresses never go to an endpoint that fails
  // the test.
  if (Status safe = check_oauth_address(endpoint); !safe) return std::move(safe).error();
  // The keys go in this order; the JSON library would sort them.
  const auto quoted = [](std::string_view text) { return Json(std::string(text)).dump(); };
  // Only the two redirect addresses vary, and `quoted` adds their quotes and escapes, so a quote
  // or backslash in one cannot break the hand-written JSON around it. The method "none" registers
  // a client that authenticates without a secret.
  const std::string body = "{\"client_name\":\"Vessarin\",\"redirect_uris\":[" + quoted(redirect_ip) + "," +
                           quoted(redirect_localhost) +
                           "],\"grant_types\":[\"authorization_code\",\"refresh_token\"],\"response_types\":[\"code\"],"
                           "\"token_endpoint_auth_method\":\"none\",\"application_type\":\"native\"}";
  platform::HttpRequest request = mcp_client::mcp_auth_request("POST", std::string(endpoint), nullptr);
  request.headers = {{"MCP-Protocol-Version", std::string(kOAuthMetadataProtocolVersion)},
                     {"Content-Type", "application/json"}};
  request.body = body;
  request.max_body_bytes = kMetadataCap;
  platform::HttpResponse response = client.fetch(request);
  // No head means that no answer came. A head with a failed outcome, tested next, means that the
  // answer began but its body could not be read in full.
  if (!response.outcome.head) {
    return Error(ErrorKind::Io, "client registration: " + response.outcome.error(request).message);
  }
  if (!response.outcome.ok()) {
    return Error(ErrorKind::Io, "client registration body: " + response.outcome.error(request).message);
  }
  if (!response.outcome.head->success()) {
    // The server's own explanation is quoted, cut to 240 characters so that a long error page does
    // not fill the message.
    return Error(ErrorKind::Other, "client registration HTTP " + std::to_string(response.status()) + ": " +
                                       std::string(text::take_chars(response.body, kRegistrationQuoteChars)));
  }
  auto registration = read_client_registration(response.body);
  if (!registration) {
    return Error(ErrorKind::InvalidData, "client registration JSON: " + registration.error().message);
  }
  return registration;
}

}  // namespace vessarin::agent::mcp_oauth
