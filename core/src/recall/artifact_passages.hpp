// Cutting an artifact into passages for the recall index and the project
// briefing: a summary (title and first paragraph), then one passage per
// section's prose and per fenced code block long enough to be worth
// retrieving on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vessarin::recall {

enum class PassageKind : std::uint8_t { Summary, Section, Code };

struct ArtifactPassage {
  std::string text;
  // The heading of the section the passage came from; none for the summary
  // and for text before the first heading.
  std::optional<std::string> heading;
  std::size_t index = 0;  // position in the list, from 0
  PassageKind kind = PassageKind::Summary;
  bool operator==(const ArtifactPassage&) const = default;
};

// Passages never hold more than this many entries, the summary included.
inline constexpr std::size_t kMaxArtifactPassages = 20;
// Prose or code shorter than this (Unicode scalar values, trimmed) is no passage.
inline constexpr std::size_t kMinPassageChars = 50;

// The passages of an artifact, at most 20, the summary always first:
//   - summary: the trimmed title, then " — " and the first paragraph of
//     prose (headings, fence lines and "---" rules skipped, lines joined by
//     one space) when there is one;
//   - sections: a heading is a line (outside a fenced block) whose text after
//     leading whitespace is 1 to 6 "#" and a space; each section gives its
//     prose, then each of its fenced blocks, as passages carrying the
//     section's heading when they hold at least 50 characters.
// Lines end at line feeds, a carriage return before one removed. Pure.
std::vector<ArtifactPassage> split_artifact_passages(std::string_view title, std::string_view body);

}  // namespace vessarin::recall
