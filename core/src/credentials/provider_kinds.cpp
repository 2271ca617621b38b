/*
 * Converts account modes to and from their names and answers lookups over one table of provider
 * kinds. The table is a single static vector that both lookup functions read, so the spans and
 * pointers they hand out stay valid until static destruction and are not the caller's to free.
 */
#include "credentials/provider_kinds.hpp"

#include <array>

namespace vessarin::credentials {

// The switch has no default, so a compiler can warn about an enumerator added without a name. The
// last return covers values outside the enumerators, such as a cast integer.
std::string_view account_mode_name(AccountMode mode) {
  switch (mode) {
    case AccountMode::Subscription: return "Subscription";
    case AccountMode::ApiKey: return "ApiKey";
    case AccountMode::Local: return "Local";
  }
  return "Local";
}

// Matches exactly, so "apikey" gives nullopt. The spellings must stay equal to those in
// account_mode_name, or a stored mode no longer reads back.
std::optional<AccountMode> parse_account_mode(std::string_view name) {
  if (name == "Subscription") return AccountMode::Subscription;
  if (name == "ApiKey") return AccountMode::ApiKey;
  if (name == "Local") return AccountMode::Local;
  return std::nullopt;
}

namespace {

using M = AccountMode;
using W = ProviderWire;

// A function-local static is built on the first call, once even with several threads, and does not
// depend on the initialisation order of other files.
const std::vector<ProviderKindInfo>& table() {
  // Rows are filled by position: id, display name, help text, modes, default models, base URL,
  // wire. The first three share a type, so swapping them still compiles. Readers must expect gaps:
  // chatgpt and copilot have no base URL, and ollama, lmstudio and custom have no default models.
  static const std::vector<ProviderKindInfo> kinds = {
      {"chatgpt", "ChatGPT (Codex)", "Use your ChatGPT Plus/Pro plan via the Codex sign-in.", {M::Subscription},
       {"gpt-6-astra", "gpt-5.6-sol", "gpt-5.6-terra", "gpt-5.6-luna", "gpt-5.3-codex-spark"}, std::nullopt,
       W::ChatGptCodex},
      {"copilot", "GitHub Copilot", "Use your GitHub Copilot subscription's model access.", {M::Subscription},
       {"auto"}, std::nullopt, W::Copilot},
      {"grok", "xAI Grok", "Sign in with your xAI/Grok plan, or paste an xAI API key.",
       {M::Subscription, M::ApiKey},
       {"grok-4.6", "grok-build", "grok-4.5", "grok-composer-2.5-fast", "grok-4.20-0309",
        "grok-4.20-0309-reasoning", "grok-4.20-0309-non-reasoning", "grok-4.3", "grok-4", "grok-build-0.1"},
       "https://api.x.ai/v1", W::Grok},
      {"anthropic", "Anthropic (Claude)",
       "Bring your Anthropic API key. (Claude Pro/Max subscriptions are not permitted in third-party apps, so "
       "this is key-only.)",
       {M::ApiKey}, {"claude-opus-4-8", "claude-sonnet-4-6", "claude-haiku-4-5-20251001"},
       "https://api.anthropic.com", W::AnthropicMessages},
      {"openai", "OpenAI API", "Bring your OpenAI platform API key (pay-per-token).", {M::ApiKey},
       {"gpt-5.5", "gpt-5.2", "gpt-5.1", "o3"}, "https://api.openai.com/v1", W::OpenAiCompatible},
      {"google", "Google Gemini", "Bring a Google AI Studio key (OpenAI-compatible endpoint).", {M::ApiKey},
       {"gemini-2.5-pro", "gemini-2.5-flash"}, "https://generativelanguage.googleapis.com/v1beta/openai",
       W::OpenAiCompatible},
      {"openrouter", "OpenRouter", "One key, hundreds of models routed through OpenRouter.", {M::ApiKey},
       {"anthropic/claude-opus-4-8", "openai/gpt-5.5"}, "https://openrouter.ai/api/v1", W::OpenAiCompatible},
      {"groq", "Groq", "Very fast inference for open models via Groq.", {M::ApiKey}, {"llama-3.3-70b-versatile"},
       "https://api.groq.com/openai/v1", W::OpenAiCompatible},
      {"deepseek", "DeepSeek", "DeepSeek's API (OpenAI-compatible).", {M::ApiKey},
       {"deepseek-chat", "deepseek-reasoner"}, "https://api.deepseek.com/v1", W::OpenAiCompatible},
      {"mistral", "Mistral", "Mistral's API (OpenAI-compatible).", {M::ApiKey}, {"mistral-large-latest"},
       "https://api.mistral.ai/v1", W::OpenAiCompatible},
      {"ollama", "Ollama (local)", "Local models served by Ollama on your machine.", {M::Local}, {},
       "http://localhost:11434/v1", W::OpenAiCompatible},
      {"lmstudio", "LM Studio (local)", "Local models served by LM Studio's OpenAI-compatible server.", {M::Local},
       {}, "http://localhost:1234/v1", W::OpenAiCompatible},
      {"custom", "Custom endpoint", "Any OpenAI-compatible base URL (self-hosted, proxy, gateway).",
       {M::Local, M::ApiKey}, {}, "http://localhost:8080/v1", W::OpenAiCompatible},
  };
  return kinds;
}

}  // namespace

std::span<const ProviderKindInfo> provider_kinds() { return table(); }

const ProviderKindInfo* provider_kind_info(std::string_view id) {
  // The loop binds by reference because the address of the element is returned; a copy would leave
  // a dangling pointer. Ids must stay unique, since the first match wins.
  for (const auto& kind : table()) {
    if (kind.id == id) return &kind;
  }
  return nullptr;
}

}  // namespace vessarin::credentials
