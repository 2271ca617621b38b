// An artifact record for tests: id "art_<slug>", the given title and kind,
// created and updated at one fixed time.
#pragma once

#include <string>

#include "recall/artifacts.hpp"

namespace vessarin::testing {

inline recall::Artifact fixture_artifact(std::string slug, std::string title,
                                         recall::ArtifactKind kind = recall::ArtifactKind::Guide,
                                         std::string updated_at = "2026-05-01T09:00:00.000Z") {
  recall::Artifact a;
  a.id = "art_" + slug;
  a.slug = std::move(slug);
  a.title = std::move(title);
  a.kind = kind;
  a.created_at = updated_at;
  a.updated_at = std::move(updated_at);
  return a;
}

}  // namespace vessarin::testing
