// RepoMap and ChangeImpact answer in one shape: unindented file paths, each
// followed by indented lines about that file, with free lines before and
// after. The card lists each file as a link with its lines beneath.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "tool_cards/card_slots.hpp"
#include "ui/context.hpp"

namespace vessarin::tool_cards {

inline constexpr std::size_t kRepoMapFiles = 25;
inline constexpr std::size_t kRepoMapChildren = 10;

struct RepoMapFile {
  std::string_view path;  // without a trailing ':'
  std::vector<std::string_view> children;
};
struct RepoMapView {
  std::vector<std::string_view> preamble;
  std::vector<RepoMapFile> files;
  std::vector<std::string_view> trailing;
};
RepoMapView parse_repo_map(std::string_view text);

void draw_repo_map_card(ui::Context& ctx, std::string_view tool_name, std::string_view result_text, CardSlots& slots);

}  // namespace vessarin::tool_cards
