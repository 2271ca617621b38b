// What the composer keeps between its frames: whether the CI watch strip
// showed (the region's height, measured before the frame's drawing, makes
// room for it), the usable accounts the run-settings chip names the
// selected model by, the sign-ins the open run-settings popup offers
// (read when it opens: asking the secret store every frame would cost a
// keyring call each time), the files the chip saves the choices in, and the
// dispatch card's measured chips, and the mention picker's ranked files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "account_manager/model_picker.hpp"
#include "agent_panel/composer/dispatch_card.hpp"
#include "agent_panel/composer/slash_commands.hpp"
#include "brain/base/progression_services.hpp"
#include "chat_parts/panel_services.hpp"
#include "chat_parts/project_session.hpp"
#include "credentials/accounts.hpp"
#include "workspace/workspace_file_list.hpp"

namespace vessarin::agent_panel {
struct ComposerFocus;

struct ComposerCaches {
  bool ci_strip_shown = false;
  // The Git changes strip's height as the last frame drew it (0: not drawn).
  float git_strip_height = 0;
  std::optional<std::vector<credentials::Account>> usable_accounts;
  std::optional<PickerSources> popup_sources;
  // Where the chip and its popup save the choices: the user's folders, looked
  // up once rather than every frame the chip is drawn.
  std::optional<ChoiceFiles> choice_files;
  // The held prompt's candidate chips, measured by the region's height and
  // drawn by the card in the same frame; the rest says what they were
  // measured for.
  struct DispatchChips {
    std::vector<CandidateChip> chips;
    int frame = -1;
    const void* candidates = nullptr;
    std::size_t count = 0;
    const void* font = nullptr;
    float font_size = 0;
  };
  DispatchChips dispatch_chips;
  // The mention picker's ranked files, kept while the query and the file
  // list are the same (ranking 2,500 paths every frame would cost half a
  // millisecond each time).
  struct MentionMatches {
    bool valid = false;
    std::string query;
    std::uint64_t revision = 0;
    std::size_t count = 0;
    std::vector<workspace::PathMatch> matches;
  };
  MentionMatches mention_matches;
  // The command popup's candidates, read when command mode begins (the
  // skills' folders and the campaigns are not listed at every keystroke),
  // and the popup's height as it was last drawn.
  // The command popup's rows: the built-ins and the skills of `workspace`
  // as the last scan found them (a job started each time command mode
  // begins; `valid` while it lasts). Until the first answer the popup
  // offers the built-ins and says it is loading.
  struct SlashScan {
    std::mutex mu;
    bool done = false;
    std::optional<RunnableCampaign> campaign;
    std::vector<brain::InstalledSkill> skills;
  };
  struct SlashCatalog {
    bool valid = false;
    std::optional<std::filesystem::path> workspace;
    std::vector<SlashCatalogEntry> entries;
    bool answered = false;
    std::shared_ptr<SlashScan> scan;
    float popup_height = 0;
    std::size_t popup_rows = 0;
  };
  SlashCatalog slash_catalog;
};

// The panel's caches, made on first use.
ComposerCaches& composer_caches(ComposerFocus& focus);

}  // namespace vessarin::agent_panel
