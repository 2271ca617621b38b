// The model picker's view between frames and the model lists' refreshes
// and sign-in state as their jobs left them: the panel holds one of each
// (panel_parts.hpp), the picker, the sign-ins and the account manager
// change them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vessarin::agent_panel {

// The model picker's view state: its page, search and open group, and the
// effort last checked.
struct ModelPickerView {
  std::uint8_t picker_page = 0;  // 0 Model, 1 Effort, 2 Mode
  std::string model_search;
  std::optional<std::string> shown_model_group;
  bool tall_model_list = false;
  std::optional<std::string> effort_signature;
};

// The xAI and Copilot model refreshes and the provider sign-in, as their
// jobs left them.
struct ModelListState {
  bool xai_models_loading = false;
  bool xai_models_loaded = false;
  std::optional<std::string> model_status;
  bool copilot_models_loading = false;
  std::optional<std::string> copilot_status;
  bool sign_in_in_progress = false;
  std::uint8_t sign_in_provider = 255;  // 0 Grok, 1 ChatGPT; 255 none
  std::optional<std::string> sign_in_status;
};

}  // namespace vessarin::agent_panel
