// The fixed table of model provider kinds an account can name: display texts,
// supported sign-in modes, default models, default base URL and the request
// family that serves it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::credentials {

// How an account authenticates. Stored in accounts.json as the variant name.
enum class AccountMode { Subscription, ApiKey, Local };

std::string_view account_mode_name(AccountMode mode);
std::optional<AccountMode> parse_account_mode(std::string_view name);

// The request family that serves an account of a kind.
enum class ProviderWire : std::uint8_t {
  AnthropicMessages = 0,
  OpenAiCompatible = 1,
  Grok = 2,
  ChatGptCodex = 3,
  Copilot = 4,
};

struct ProviderKindInfo {
  std::string_view id;
  std::string_view display_name;
  std::string_view help_text;
  std::vector<AccountMode> modes;
  std::vector<std::string_view> default_models;
  std::optional<std::string_view> default_base_url;
  ProviderWire wire;
};

// All kinds, in lookup order.
std::span<const ProviderKindInfo> provider_kinds();

// The kind whose id equals `id` byte for byte, or nullptr.
const ProviderKindInfo* provider_kind_info(std::string_view id);

}  // namespace vessarin::credentials
