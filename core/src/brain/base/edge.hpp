// An edge of a brain's memory graph ("edges.json"): two record ids, a relation,
// a weight and when it was last reinforced. Recall reads edges to pass part
// of a match's score to its neighbours; the maintenance passes keep them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vessarin::brain {

// In the stored order.
enum class EdgeRelation : std::uint8_t {
  Uses,          // "uses"
  DerivedFrom,   // "derived-from"
  RelatedTo,     // "related-to"
  DependsOn,     // "depends-on"
  PartOf,        // "part-of"
  Owns,          // "owns"
  SharesEntity,  // "shares-entity"
  SimilarTo,     // "similar-to"
  Supersedes,    // "supersedes"
};

std::string_view to_text(EdgeRelation relation);
std::optional<EdgeRelation> parse_edge_relation(std::string_view text);

struct Edge {
  std::string from;
  std::string to;
  EdgeRelation relation = EdgeRelation::RelatedTo;
  float weight = 0.0F;
  std::string reinforced_at;  // RFC 3339 as stored
  bool operator==(const Edge&) const = default;
};

}  // namespace vessarin::brain
