/*
 * Cuts an artifact's Markdown into passages by splitting the body into lines once and walking them
 * twice, first for the summary and then for the sections. Section splitting and block splitting
 * both flip their state at each fence line, so fence lines are kept in a section's lines for the
 * second walk to see. The line views point into the caller's body; the passages hold copies.
 */
#include "recall/artifact_passages.hpp"

#include "util/text.hpp"

namespace vessarin::recall {

namespace {

// The body's lines: split at line feeds, a carriage return before the line
// feed removed; a final line feed opens no empty line.
std::vector<std::string_view> passage_lines(std::string_view body) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < body.size()) {
    std::size_t end = body.find('\n', start);
    const bool last = end == std::string_view::npos;
    if (last) end = body.size();
    std::string_view line = body.substr(start, end - start);
    if (!last && line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    // For the last line this steps past the body's size and ends the loop.
    start = end + 1;
  }
  return out;
}

// Only the start of the line counts, so "```cpp" is a fence line too, and the same test serves for
// opening and closing.
bool is_fence_line(std::string_view line) { return text::trim_start(line).starts_with("```"); }

// The heading text of a line whose text after leading whitespace is 1 to 6
// "#" and a space; nullopt for any other line.
std::optional<std::string_view> heading_of(std::string_view line) {
  const std::string_view rest = text::trim_start(line);
  std::size_t hashes = 0;
  while (hashes < rest.size() && rest[hashes] == '#') ++hashes;
  // "## Setup" passes; "#tag", a bare "#" and seven hashes do not.
  if (hashes < 1 || hashes > 6 || hashes >= rest.size() || rest[hashes] != ' ') return std::nullopt;
  return text::trim(rest.substr(hashes + 1));
}

// Blank lines before the first prose are passed over; the first one after it ends the paragraph.
std::string summary_paragraph(const std::vector<std::string_view>& lines) {
  std::string paragraph;
  for (std::string_view raw : lines) {
    const std::string_view line = text::trim(raw);
    if (line.empty()) {
      if (!paragraph.empty()) break;
      continue;
    }
    if (line.starts_with('#')) continue;
    if (line.size() >= 3 && (line.starts_with("```") || line.starts_with("---"))) continue;
    if (!paragraph.empty()) paragraph.push_back(' ');
    paragraph.append(line);
  }
  return paragraph;
}

struct PassageSection {
  std::optional<std::string> heading;
  std::vector<std::string_view> lines;
};

std::vector<PassageSection> passage_sections(const std::vector<std::string_view>& lines) {
  // Starts with one section without a heading, which takes the lines before the first heading and
  // keeps `back()` valid.
  std::vector<PassageSection> out(1);
  bool in_fence = false;
  for (std::string_view line : lines) {
    if (is_fence_line(line)) {
      in_fence = !in_fence;
    } else if (!in_fence) {
      if (auto heading = heading_of(line)) {
        out.push_back(PassageSection{std::string(*heading), {}});
        continue;
      }
    }
    out.back().lines.push_back(line);
  }
  return out;
}

}  // namespace

std::vector<ArtifactPassage> split_artifact_passages(std::string_view title, std::string_view body) {
  const std::vector<std::string_view> lines = passage_lines(body);
  std::vector<ArtifactPassage> out;

  const std::string paragraph = summary_paragraph(lines);
  ArtifactPassage summary;
  summary.text = std::string(text::trim(title));
  if (!paragraph.empty()) summary.text += " \u2014 " + paragraph;
  out.push_back(std::move(summary));

  // A passage that is dropped uses up no number, so `index` stays equal to the position in the
  // list.
  auto add = [&out](std::string_view raw, const std::optional<std::string>& heading, PassageKind kind) {
    const std::string_view trimmed = text::trim(raw);
    if (out.size() >= kMaxArtifactPassages || text::char_count(trimmed) < kMinPassageChars) return;
    out.push_back(ArtifactPassage{std::string(trimmed), heading, out.size(), kind});
  };

  for (const PassageSection& section : passage_sections(lines)) {
    if (out.size() >= kMaxArtifactPassages) break;
    std::string prose;
    std::vector<std::string> blocks;
    bool in_block = false;
    for (std::string_view line : section.lines) {
      if (is_fence_line(line)) {
        in_block = !in_block;
        if (in_block) blocks.emplace_back();
        continue;
      }
      std::string& into = in_block ? blocks.back() : prose;
      into.append(line);
      into.push_back('\n');
    }
    // Prose from around the blocks forms one passage ahead of them: text A, a block, text B gives
    // "A\nB" and then the block.
    add(prose, section.heading, PassageKind::Section);
    for (const std::string& block : blocks) add(block, section.heading, PassageKind::Code);
  }
  return out;
}

}  // namespace vessarin::recall
