// An operator prompt as the composer hands it to the run start: the text the
// transcript shows, the prompt the agent reads, and what goes with it.
#pragma once

#include <string>
#include <vector>

#include "sessions/session_save.hpp"
#include "sessions/transcript.hpp"

namespace vessarin::agent_panel {

struct OperatorPrompt {
  std::string display;
  std::string prompt;
  std::vector<sessions::FileContext> file_contexts;
  std::vector<std::string> image_data_urls;
  std::vector<sessions::AttachedDocument> documents;
};

}  // namespace vessarin::agent_panel
