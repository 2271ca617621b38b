// Anthropic Messages: system text in one cached top-level block, tool results
// as user-role blocks merged while they follow each other, images only as
// base64 data, and a prompt-cache mark on the last tool definition so the
// whole tool list is cached with the system block.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agent/model/provider_adapter.hpp"

namespace vessarin::agent::providers {

struct AnthropicConfig {
  std::string api_key;
  std::string base_url;
  std::string model;
  std::uint32_t max_tokens = 8192;
};

class AnthropicMessagesAdapter final : public ProviderAdapter {
 public:
  explicit AnthropicMessagesAdapter(AnthropicConfig config) : cfg_(std::move(config)) {}

  std::string name() const override { return "anthropic"; }
  // Empty on purpose: the model travels only inside the body, and the turn
  // loop then applies its default context window to these runs.
  std::string model() const override { return {}; }
  std::string endpoint_url() const override;
  RequestHeaders apply_headers(RequestHeaders headers) const override;
  Json build_body(const Conversation& messages, const ImageAttachments& images, const Json& catalogue,
                  const std::vector<Json>& extra_tools) const override;
  std::optional<StreamChunk> parse_event(std::string_view event_name, std::string_view data) const override;

 private:
  AnthropicConfig cfg_;
};

// A data URL as an Anthropic image source {"type": "base64", "media_type",
// "data"}; absent for anything that is not "data:...,...".
std::optional<Json> anthropic_image_source(std::string_view image_url);

// The "messages" array of an Anthropic request.
Json build_anthropic_messages(const Conversation& messages, const ImageAttachments& images);

}  // namespace vessarin::agent::providers
