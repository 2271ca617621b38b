// The params of the first request to every language server: who the client
// is, the one folder it works on and what it can take. The capability set is
// fixed: it does not depend on the language, the server or any setting.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "util/json.hpp"

namespace vessarin::lsp {

// Who sends the request: "processId" and the version in "clientInfo".
struct ClientIdentity {
  std::int64_t process_id = 0;
  std::string version;
};

// This process and this program's version.
ClientIdentity this_client();

// The params object, members in a fixed order, with `root_uri` as the root and
// as the one workspace folder (named "root"). The same root gives the same
// bytes when written compact.
Json initialize_params(std::string_view root_uri, const ClientIdentity& client);
Json initialize_params(std::string_view root_uri);

// Where a token's type index in a server's semantic tokens points: the token
// types the params announce, in their order.
inline constexpr std::string_view kSemanticTokenTypes[] = {
    "namespace", "type",   "class",  "enum",     "interface", "struct",   "typeParameter", "parameter",
    "variable",  "property", "enumMember", "event", "function", "method", "macro",         "keyword",
    "modifier",  "comment", "string", "number",   "regexp",    "operator"};
inline constexpr std::string_view kSemanticTokenModifiers[] = {"declaration", "definition", "readonly"};

}  // namespace vessarin::lsp
