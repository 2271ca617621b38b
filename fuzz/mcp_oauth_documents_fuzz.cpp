// MCP OAuth documents come from servers the operator only named: the
// protected-resource and authorization-server metadata, a registration
// reply, a device authorization reply and a 401's WWW-Authenticate value are
// read from arbitrary bytes, and the addresses built from them are tested.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "agent/mcp_oauth/oauth_discovery.hpp"
#include "agent/mcp_oauth/oauth_documents.hpp"

using namespace vessarin::agent::mcp_oauth;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)parse_bearer_challenge(input);
  (void)read_client_registration(input);
  (void)read_device_auth_start(input);
  (void)is_safe_oauth_address(input);
  (void)mcp_url_origin(input);
  (void)auth_server_metadata_addresses(input);
  if (auto resource = read_protected_resource_doc(input); resource && resource->scopes_supported) {
    (void)join_scopes(*resource->scopes_supported);
  }
  if (auto doc = read_auth_server_doc(input); doc && doc->scopes_supported) {
    (void)scope_from_supported(*doc->scopes_supported);
  }
  return 0;
}
