// The subscription model lists' refreshes: the Grok ids of the signed-in xAI
// account and the Copilot models of the GitHub account. The panel starts a
// refresh on the UI thread (the run-settings picker, a finished sign-in);
// the job itself runs on the blocking pool, shares nothing with the panel
// but its result channel and the UI context, and sends exactly one result
// that the event drain takes.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "credentials/grok_session_record.hpp"
#include "util/cancel.hpp"

namespace vessarin::credentials {
class GrokSessions;
}

namespace vessarin::agent_panel {

struct ModelListState;

inline constexpr std::chrono::milliseconds kCopilotListLimit{30'000};

// Starts an xAI model refresh unless one runs or no Grok session is stored:
// sets `xai_models_loading` and "Refreshing Grok models…", then posts
// `fetch_xai_models` with the stored session.
void refresh_xai_models(PanelServices& panel, ModelListState& lists);
// Starts a Copilot model refresh unless one runs (or the panel has no run
// services, which name the CLI and the pool): sets
// `copilot_models_loading` and "Refreshing Copilot models…", then posts
// `fetch_copilot_models`.
void refresh_copilot_models(PanelServices& panel, ModelListState& lists);

// The xAI job's body: the session made usable (refreshed in its last
// minute; the given one when that fails), then the chat models of the
// account at `api_root` ("…/v1"). Null `sessions`: the given session as is.
XaiModelsResult fetch_xai_models(credentials::GrokSessions* sessions, const credentials::GrokSession& given,
                                 std::string_view api_root, const CancelFlag* cancel = nullptr);

// How the Copilot job reaches the command-line tool: the program and its
// leading arguments (empty: found through `read_env`, as the Copilot route
// finds it), the environment look-up, the folder it runs in and the limit of
// its start and of the listing.
struct CopilotListing {
  std::vector<std::string> cli_command;
  std::function<std::optional<std::string>(std::string_view)> read_env;
  std::filesystem::path cwd;
  std::chrono::milliseconds limit = kCopilotListLimit;
};
// The Copilot job's body: starts its own client, asks `models.list`, stops
// the client.
CopilotModelsResult fetch_copilot_models(const CopilotListing& listing);

}  // namespace vessarin::agent_panel
