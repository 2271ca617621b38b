// The Responses API of the ChatGPT (Codex) sign-in: the conversation travels
// as typed input items, system text as "instructions", and every function call
// is paired with an output item (a made-up one when the result never came) so
// the backend always sees complete call/output pairs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "agent/model/provider_adapter.hpp"

namespace vessarin::agent::providers {

// The ChatGPT backend's Codex base: "/responses" and "/responses/compact" follow.
inline constexpr std::string_view kCodexBaseUrl = "https://chatgpt.com/backend-api/codex";

struct CodexResponsesConfig {
  std::string access_token;
  std::string model;
  std::optional<std::string> account_id;
  std::optional<std::string> conversation_id;  // empty counts as none
  ReasoningEffort effort = ReasoningEffort::Auto;
  std::string base_url = std::string(kCodexBaseUrl);  // tests point this at a loopback server
};

class CodexResponsesAdapter final : public ProviderAdapter {
 public:
  explicit CodexResponsesAdapter(CodexResponsesConfig config) : cfg_(std::move(config)) {}

  std::string name() const override { return "codex"; }
  std::string model() const override { return cfg_.model; }
  std::string endpoint_url() const override;
  RequestHeaders apply_headers(RequestHeaders headers) const override;
  Json build_body(const Conversation& messages, const ImageAttachments& images, const Json& catalogue,
                  const std::vector<Json>& extra_tools) const override;
  std::optional<StreamChunk> parse_event(std::string_view event_name, std::string_view data) const override;

  // The provider-side compaction request: {"model", "input"} without images,
  // sent with these headers to compact_url().
  Json request_model_and_input(std::string_view model, const Conversation& messages) const;
  std::string compact_url() const;

 private:
  CodexResponsesConfig cfg_;
};

// The "effort" value for a Responses request; absent when none is sent.
std::optional<std::string> responses_effort(std::string_view model, ReasoningEffort effort);

// The "input" array: typed items for the messages, then the call/output
// pairing (see pair_calls_with_outputs).
Json build_responses_input(const Conversation& messages, const ImageAttachments& images);

// Appends "(no output recorded)" outputs for calls that have none, and copies
// (or removes) each paired call's "caller" onto its outputs.
void pair_calls_with_outputs(Json& items);

// The output gets the call's "caller" when it has one; otherwise the output's
// own "caller" is removed.
void copy_tool_caller(const Json& call_item, Json& output_item);

}  // namespace vessarin::agent::providers
