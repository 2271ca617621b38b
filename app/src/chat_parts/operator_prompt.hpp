// The shapes a prompt takes on its way to a run, built from two parts so that
// no two of them carry the same fields: what goes to the agent with a prompt
// (`PromptContent`) and where and how its run goes (`RunPlace`). The operator's
// prompt adds what the transcript shows and the files its mentions resolved
// to; the run start (run_services.hpp) and a prompt held for the operator's
// agent pick (run_types.hpp) add theirs. A hand-over from one to the next
// assigns the part they share.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "sessions/session_save.hpp"
#include "sessions/transcript.hpp"
#include "settings/sections.hpp"

namespace vessarin::agent_panel {

// The prompt the agent reads, with its pictures (data URLs) and documents.
struct PromptContent {
  std::string prompt;
  std::vector<std::string> image_data_urls;
  std::vector<sessions::AttachedDocument> documents;
};

// The project a run belongs to, the folder it works in (a worktree, say),
// its model and its agent mode.
struct RunPlace {
  std::filesystem::path project_folder;
  std::filesystem::path run_folder;
  std::string model;
  settings::PermissionMode mode = settings::PermissionMode::AcceptEdits;
};

// An operator prompt as the composer hands it to the run start: the text the
// transcript shows and the files its mentions resolved to, beside the content.
struct OperatorPrompt : PromptContent {
  std::string display;
  std::vector<sessions::FileContext> file_contexts;
};

}  // namespace vessarin::agent_panel
