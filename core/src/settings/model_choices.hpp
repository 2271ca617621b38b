// The model choices the window restores at start-up and the built-in model
// lists it offers: the active provider, the accounts, the selected account, the
// Codex and Copilot models, the reasoning effort, the Codex model list, the
// Grok model list (the cached ids of grok-models.json, else the built-in ids)
// and the Copilot model catalogue.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "agent/model/chat_message.hpp"
#include "credentials/accounts.hpp"
#include "settings/user_files.hpp"
#include "util/notice_sink.hpp"

namespace vessarin::settings {

struct CopilotModel {
  std::optional<double> input_price;   // carried, not interpreted
  std::optional<double> output_price;
  std::string id;
  std::string label;
  std::string category;     // "Model", "Lightweight", "Versatile" or "Powerful"
  std::string price_label;  // "varies", "low", "medium", "high" or "very high"
  bool operator==(const CopilotModel&) const = default;
};

// "gpt-6-astra", "gpt-5.6-sol", "gpt-5.6-terra", "gpt-5.6-luna", "gpt-5.3-codex-spark".
std::vector<std::string> codex_model_ids();
// The seven Copilot models, in the order the model picker offers them.
std::vector<CopilotModel> copilot_model_catalogue();
// The Grok ids to offer for the ids of grok-models.json: the built-in list
// when there are none, else the ids through the chat-model filter.
std::vector<std::string> grok_model_list(const std::vector<std::string>& cached_ids);

struct ModelChoices {
  ActiveProvider active_provider = ActiveProvider::Grok;
  std::vector<credentials::Account> accounts;
  std::optional<AccountSelection> selected_account;
  std::string codex_model;
  agent::ReasoningEffort reasoning_effort = agent::ReasoningEffort::Auto;
  std::string copilot_model;
  std::vector<std::string> codex_models;
  std::vector<std::string> grok_models;
  std::vector<CopilotModel> copilot_models;
};

// Reads, in this order: active provider, accounts, selected account, Codex
// model, reasoning effort, Copilot model, Grok model ids; then builds the
// lists. Writes nothing (a damaged accounts file is moved aside by the
// accounts reader, which tells `notices`).
ModelChoices load_model_choices(const UserFolders& folders, const NoticeSink& notices);

}  // namespace vessarin::settings
