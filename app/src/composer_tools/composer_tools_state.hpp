// What the composer's tools keep between frames: the remembered queries and
// selected rows of the mention and command completions, whether the CI watch
// strip showed and how high the Git changes strip was drawn (the region's
// height, measured before the frame's drawing, makes room for them), the
// dispatch card's measured chips, the mention picker's ranked files and the
// command popup's candidates. The composer holds one and hands it to the
// tools, directly or through their host.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "brain/base/progression_services.hpp"
#include "composer_tools/dispatch_card.hpp"
#include "composer_tools/slash_commands.hpp"
#include "workspace/workspace_file_list.hpp"

namespace vessarin::agent_panel {

struct ComposerToolsState {
  // The mention completion's remembered query (none: forgotten) and its
  // selected row.
  std::optional<std::string> mention_query;
  std::size_t mention_selected = 0;
  // The command completion's remembered query and its selected row.
  std::optional<std::string> slash_query;
  std::size_t slash_selected = 0;
  bool ci_strip_shown = false;
  // The Git changes strip's height as the last frame drew it (0: not drawn).
  float git_strip_height = 0;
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
  // The command popup's rows: the built-ins and the skills of `workspace`
  // as the last scan found them (a job started each time command mode
  // begins; `valid` while it lasts), and the popup's height as it was last
  // drawn. Until the first answer the popup offers the built-ins and says
  // it is loading.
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

}  // namespace vessarin::agent_panel
