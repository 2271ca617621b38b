/*
 * Converts edge relations to their stored texts and back through one table indexed by the enum
 * value, so its order must match EdgeRelation. Parsing needs an exact match and gives nullopt for
 * other text.
 */
#include "brain/base/edge.hpp"

#include <array>

namespace vessarin::brain {

namespace edge_detail {
constexpr std::array<std::string_view, 9> kRelationTexts = {
    "uses", "derived-from", "related-to", "depends-on", "part-of", "owns", "shares-entity", "similar-to", "supersedes"};
}  // namespace edge_detail

std::string_view to_text(EdgeRelation relation) { return edge_detail::kRelationTexts[static_cast<std::size_t>(relation)]; }

std::optional<EdgeRelation> parse_edge_relation(std::string_view text) {
  for (std::size_t i = 0; i < edge_detail::kRelationTexts.size(); ++i) {
    if (edge_detail::kRelationTexts[i] == text) return static_cast<EdgeRelation>(i);
  }
  return std::nullopt;
}

}  // namespace vessarin::brain
