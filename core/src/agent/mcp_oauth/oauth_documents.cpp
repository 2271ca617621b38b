/*
 * Turns the JSON replies of MCP and authorization servers into plain structs, and holds the URL
 * and scope helpers that go with them. Each public reader goes through read_oauth_document, which
 * parses the text strictly and hands the document to a lambda; the lambda walks the root record
 * against a FieldSpec table and fills the struct one field at a time. An error at any depth
 * travels up as a Status and becomes the Result's error, so a caller never receives a half-filled
 * struct. The functions share no mutable state and need no order of calls.
 */
#include "agent/mcp_oauth/oauth_documents.hpp"

#include <array>

#include "platform/http_client.hpp"
#include "util/json_strict.hpp"
#include "util/text.hpp"

namespace vessarin::agent::mcp_oauth {
namespace {

using json::FieldSpec;
using json::SourceValue;
using json::StrictDocument;

bool oauth_is_null(const SourceValue& value) { return value.kind == SourceValue::Kind::Null; }

// An optional text: null is absent.
Status oauth_optional_text(const StrictDocument& doc, const SourceValue& value, std::optional<std::string>& out) {
  // Two layers: the outer result fails on a wrong type, the inner optional is empty for an absent
  // text. Only the outer one is an error.
  auto text = doc.optional_text(value);
  if (!text) return std::move(text).error();
  out = std::move(*text);
  return {};
}

Status oauth_optional_list(const StrictDocument& doc, const SourceValue& value,
                           std::optional<std::vector<std::string>>& out) {
  // Returns before text_list sees the null, so `out` stays nullopt instead of the read failing on
  // the type.
  if (oauth_is_null(value)) return {};
  auto list = doc.text_list(value);
  if (!list) return std::move(list).error();
  out = std::move(*list);
  return {};
}

Status oauth_required_text(const StrictDocument& doc, const SourceValue& value, std::string& out) {
  auto text = doc.text(value);
  if (!text) return std::move(text).error();
  out = std::move(*text);
  return {};
}

// A non-negative integer; null is absent (the default stays).
Status oauth_optional_unsigned(const StrictDocument& doc, const SourceValue& value, std::uint64_t& out) {
  if (oauth_is_null(value)) return {};
  // The kind test comes first, so a quoted "600" fails like any other text. Of the numbers, -1 and
  // 2.5 fail too, because neither is held as an unsigned integer.
  if (value.kind != SourceValue::Kind::Number || !value.scalar.is_number_unsigned()) {
    return doc.invalid_type(value, "u64");
  }
  out = value.scalar.get<std::uint64_t>();
  return {};
}

// In these tables the flag marks a required key, and an entry's position is the index its
// read_record callback receives. Reordering or inserting an entry means changing the matching
// switch or index test as well.
constexpr std::array<FieldSpec, 2> kOptionFields = {{{"flow", false}, {"authorization_server", false}}};
constexpr std::array<FieldSpec, 1> kHintFields = {{{"options", false}}};
constexpr std::array<FieldSpec, 4> kResourceFields = {
    {{"resource", false}, {"authorization_servers", false}, {"scopes_supported", false},
     {"higgsfield_auth_hints", false}}};
constexpr std::array<FieldSpec, 5> kAuthServerFields = {
    {{"authorization_endpoint", false}, {"token_endpoint", false}, {"registration_endpoint", false},
     {"scopes_supported", false}, {"code_challenge_methods_supported", false}}};
constexpr std::array<FieldSpec, 2> kRegistrationFields = {{{"client_id", true}, {"client_secret", false}}};
constexpr std::array<FieldSpec, 4> kDeviceStartFields = {
    {{"device_code", true}, {"verification_uri", true}, {"expires_in", false}, {"interval", false}}};

// Appends to `hints` as it goes, so after a failure it may hold the options read so far; the
// caller drops its local copy in that case.
Status read_hints(const StrictDocument& doc, const SourceValue& value, HiggsfieldAuthHints& hints) {
  return doc.read_record(value, "struct HiggsfieldAuthHints", kHintFields,
                         [&](std::size_t, const SourceValue& options) -> Status {
    // The one key that must be an array when present, null included.
    return doc.read_elements(options, [&](const SourceValue& element) -> Status {
      // A fresh option for each element, so no value carries over from the one before. An element
      // with neither key still adds an option, with both members nullopt.
      HiggsfieldAuthOption option;
      Status read = doc.read_record(element, "struct HiggsfieldAuthOption", kOptionFields,
                                    [&](std::size_t field, const SourceValue& v) -> Status {
        return oauth_optional_text(doc, v, field == 0 ? option.flow : option.authorization_server);
      });
      if (!read) return read;
      hints.options.push_back(std::move(option));
      return {};
    });
  });
}

// T must be default-constructible, and its member initialisers are what the caller sees for keys
// the reply leaves out. The parsed document lives only until this returns, so `read` has to put
// owned values into T, not views of the document.
template <typename T, typename Read>
Result<T> read_oauth_document(std::string_view text, Read&& read) {
  auto parsed = json::parse_strict(text);
  if (!parsed) return std::move(parsed).error();
  T out;
  if (Status status = read(*parsed, out); !status) return std::move(status).error();
  return out;
}

// Expects a lower-case scheme. nullopt means that no usual port is known, which makes
// mcp_url_origin keep whatever port the URL names.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

}  // namespace

Result<ProtectedResourceDoc> read_protected_resource_doc(std::string_view text) {
  return read_oauth_document<ProtectedResourceDoc>(text, [](const StrictDocument& doc, ProtectedResourceDoc& out) {
    return doc.read_record(doc.root(), "struct ProtectedResourceDoc", kResourceFields,
                           [&](std::size_t field, const SourceValue& value) -> Status {
      switch (field) {
        case 0: return oauth_optional_text(doc, value, out.resource);
        case 1: return oauth_optional_list(doc, value, out.authorization_servers);
        case 2: return oauth_optional_list(doc, value, out.scopes_supported);
        // Index 3, the hint block. Null leaves the member nullopt, whereas an object without
        // `options` sets it to hints with an empty list. A further table entry would also land
        // here unless it gets a case of its own.
        default: {
          if (oauth_is_null(value)) return {};
          HiggsfieldAuthHints hints;
          if (Status read = read_hints(doc, value, hints); !read) return read;
          out.higgsfield_auth_hints = std::move(hints);
          return {};
        }
      }
    });
  });
}

// No key is required here, so success only says that the keys present had the right types. Callers
// must test each endpoint for presence before using it.
Result<AuthServerDoc> read_auth_server_doc(std::string_view text) {
  return read_oauth_document<AuthServerDoc>(text, [](const StrictDocument& doc, AuthServerDoc& out) {
    return doc.read_record(doc.root(), "struct AuthServerDoc", kAuthServerFields,
                           [&](std::size_t field, const SourceValue& value) -> Status {
      switch (field) {
        case 0: return oauth_optional_text(doc, value, out.authorization_endpoint);
        case 1: return oauth_optional_text(doc, value, out.token_endpoint);
        case 2: return oauth_optional_text(doc, value, out.registration_endpoint);
        case 3: return oauth_optional_list(doc, value, out.scopes_supported);
        default: return oauth_optional_list(doc, value, out.code_challenge_methods_supported);
      }
    });
  });
}

Result<ClientRegistration> read_client_registration(std::string_view text) {
  return read_oauth_document<ClientRegistration>(text, [](const StrictDocument& doc, ClientRegistration& out) {
    return doc.read_record(doc.root(), "struct ClientRegistration", kRegistrationFields,
                           [&](std::size_t field, const SourceValue& value) -> Status {
      // Index 0 is the table's only required key; the other one, client_secret, stays nullopt when
      // it is absent or null.
      if (field == 0) return oauth_required_text(doc, value, out.client_id);
      return oauth_optional_text(doc, value, out.client_secret);
    });
  });
}

Result<DeviceAuthStart> read_device_auth_start(std::string_view text) {
  return read_oauth_document<DeviceAuthStart>(text, [](const StrictDocument& doc, DeviceAuthStart& out) {
    return doc.read_record(doc.root(), "struct DeviceAuthStart", kDeviceStartFields,
                           [&](std::size_t field, const SourceValue& value) -> Status {
      switch (field) {
        case 0: return oauth_required_text(doc, value, out.device_code);
        case 1: return oauth_required_text(doc, value, out.verification_uri);
        // Absent or null leaves the struct's 0, so callers cannot tell a missing lifetime or
        // interval from one sent as 0.
        case 2: return oauth_optional_unsigned(doc, value, out.expires_in);
        default: return oauth_optional_unsigned(doc, value, out.interval);
      }
    });
  });
}

Result<std::string> mcp_url_origin(std::string_view url) {
  auto parsed = platform::ParsedUrl::parse_without_host(text::trim(url));
  if (!parsed) return Error(ErrorKind::InvalidInput, "bad MCP url: " + parsed.error().message);
  const std::optional<std::string> host = parsed->part(platform::UrlPart::Host);
  // A URL can parse and still have no host, so that case is tested separately and gets its own
  // message.
  if (!host || host->empty()) return Error(ErrorKind::InvalidInput, "MCP url has no host");
  const std::string scheme = text::to_lower_ascii(parsed->part(platform::UrlPart::Scheme).value_or(""));
  std::string port_part;
  if (const std::optional<std::string> port = parsed->part(platform::UrlPart::Port)) {
    const std::optional<std::uint16_t> usual = default_port(scheme);
    // For https, port 443 adds nothing and 8443 adds ":8443"; http with 443 keeps ":443", since
    // its usual port is 80. Dropping the usual port gives the same origin whether or not the URL
    // spells it out.
    if (!usual || *port != std::to_string(*usual)) port_part = ":" + *port;
  }
  // Host names compare without case; the WHATWG parser writes them lower-cased.
  return scheme + "://" + text::to_lower_ascii(*host) + port_part;
}

std::string url_path_without_slash(std::string_view url) {
  auto parsed = platform::ParsedUrl::parse_without_host(text::trim(url));
  // A URL that does not parse gives the same empty string as one with no path; callers that need
  // to know the difference must parse it themselves.
  if (!parsed) return {};
  // The loop below removes every trailing slash, not just one: "/mcp//" becomes "/mcp" and "/"
  // becomes "".
  std::string path = parsed->part(platform::UrlPart::Path).value_or("");
  while (!path.empty() && path.back() == '/') path.pop_back();
  return path;
}

bool is_safe_oauth_address(std::string_view url) {
  auto parsed = platform::ParsedUrl::parse(text::trim(url), true);
  if (!parsed) return false;
  const std::string scheme = text::to_lower_ascii(parsed->part(platform::UrlPart::Scheme).value_or(""));
  const std::optional<std::string> host = parsed->part(platform::UrlPart::Host);
  // The host test precedes the scheme tests, so even https is refused without a host.
  if (!host || host->empty()) return false;
  if (scheme == "https") return true;
  return scheme == "http" && platform::is_loopback_host(*host);
}

Status check_oauth_address(std::string_view url) {
  if (is_safe_oauth_address(url)) return {};
  // The message quotes the address as given, untrimmed, although the test ran on the trimmed text.
  return Error(ErrorKind::PermissionDenied, std::string(url) + ": not an https address");
}

std::string join_scopes(const std::vector<std::string>& scopes) {
  std::string out;
  for (const std::string& entry : scopes) {
    const std::string_view trimmed = text::trim(entry);
    if (trimmed.empty()) continue;
    // The separator depends on what was already written, not on the loop position, so skipped
    // blanks leave no stray spaces: " read ", "" and "write" give "read write". Duplicates are
    // kept.
    if (!out.empty()) out += ' ';
    out += trimmed;
  }
  return out;
}

std::string scope_from_supported(const std::vector<std::string>& supported) {
  bool openid = false;
  bool offline = false;
  for (const std::string& entry : supported) {
    const std::string_view trimmed = text::trim(entry);
    openid = openid || trimmed == "openid";
    offline = offline || trimmed == "offline_access";
  }
  std::string out = join_scopes(supported);
  // "openid" and "email" give "openid email offline_access"; a list without "openid" gets nothing
  // added. The leading space is correct because a seen "openid" means `out` is not empty.
  if (openid && !offline) out += " offline_access";
  return out;
}

}  // namespace vessarin::agent::mcp_oauth
