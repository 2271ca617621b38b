/*
 * Collects what the model picker starts from into one ModelChoices: stored choices read from the
 * user's folders, and model lists built here. load_model_choices is the entry point and calls the
 * three list functions itself. Nothing is cached in this code, so a second call reads the stored
 * choices again.
 */
#include "settings/model_choices.hpp"

#include "agent/providers/model_rules.hpp"
#include "util/time.hpp"

namespace vessarin::settings {

std::vector<std::string> codex_model_ids() {
  return {"gpt-6-astra", "gpt-5.6-sol", "gpt-5.6-terra", "gpt-5.6-luna", "gpt-5.3-codex-spark"};
}

std::vector<CopilotModel> copilot_model_catalogue() {
  // Fields are positional: input price, output price, id, label, category, price label. Both
  // prices are doubles, so swapping them still compiles.
  return {
      {2.5, 15.0, "gpt-5.4", "GPT-5.4", "Versatile", "medium"},
      {0.75, 4.5, "gpt-5.4-mini", "GPT-5.4 mini", "Lightweight", "low"},
      {5.0, 30.0, "gpt-5.5", "GPT-5.5", "Powerful", "high"},
      {1.75, 14.0, "gpt-5.3-codex", "GPT-5.3-Codex", "Powerful", "medium"},
      {3.0, 15.0, "claude-sonnet-4.6", "Claude Sonnet 4.6", "Versatile", "medium"},
      {1.0, 5.0, "claude-haiku-4.5", "Claude Haiku 4.5", "Versatile", "low"},
      {1.25, 10.0, "gemini-2.5-pro", "Gemini 2.5 Pro", "Powerful", "medium"},
  };
}

std::vector<std::string> grok_model_list(const std::vector<std::string>& cached_ids) {
  // Emptiness is tested before filtering, so the filter's result is passed on as it is, without a
  // second fallback.
  if (cached_ids.empty()) return agent::providers::grok_model_ids();
  return agent::providers::filter_chat_model_ids(cached_ids);
}

ModelChoices load_model_choices(const UserFolders& folders, const NoticeSink& notices) {
  ModelChoices out;
  out.active_provider = read_active_provider(folders);
  const SystemClock clock;
  out.accounts = credentials::load_accounts_from(folders.config, clock, notices).accounts;
  out.selected_account = read_selected_account(folders);
  out.codex_model = read_codex_model(folders);
  out.reasoning_effort = read_reasoning_effort(folders);
  out.copilot_model = read_copilot_model(folders);
  out.codex_models = codex_model_ids();
  out.grok_models = grok_model_list(read_grok_model_ids(folders));
  out.copilot_models = copilot_model_catalogue();
  return out;
}

}  // namespace vessarin::settings
