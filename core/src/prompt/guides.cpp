/*
 * Gathers the workspace's guide files and joins them into one fenced block for the prompt.
 * append_project_guides drives it: collect_guides yields the readable files in a fixed order, and
 * each distinct non-blank text goes through append_guide_block, which shortens it when long and
 * neutralizes the fence's end line. The bootstrap artifact's body is tried only when no guide
 * supplied any text.
 */
#include "prompt/guides.hpp"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "brain/base/confine.hpp"
#include "brief/briefing.hpp"
#include "tools/base/redaction.hpp"
#include "util/text.hpp"

namespace vessarin::prompt {

namespace {

struct Guide {
  std::string label;
  std::string text;
};

// A guide file's text, read through the workspace-confined reader so a link
// leading out of the workspace is refused; none for anything unreadable or
// not UTF-8.
std::optional<std::string> read_guide(const stdfs::path& workspace, const stdfs::path& relative) {
  auto text = brain::read_inside(workspace, workspace, relative);
  if (!text || !text::is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

std::vector<Guide> collect_guides(const stdfs::path& workspace) {
  std::vector<Guide> guides;
  // This order also decides which label survives when texts are equal: with the same text in
  // AGENTS.md and CLAUDE.md, only the AGENTS.md block is written.
  for (std::string_view name : {"AGENTS.md", "CLAUDE.md", ".cursorrules"}) {
    if (auto text = read_guide(workspace, name)) guides.push_back({std::string(name), std::move(*text)});
  }
  const stdfs::path rules_dir = workspace / ".cursor" / "rules";
  std::error_code ec;
  std::vector<stdfs::path> rules;
  stdfs::directory_iterator it(rules_dir, ec);
  // A missing rules directory sets ec instead of throwing, and then simply contributes no rules.
  if (!ec) {
    for (const stdfs::directory_entry& entry : it) {
      if (is_rule_file(entry.path())) rules.push_back(entry.path());
    }
  }
  // Directory iteration has no specified order; sorting keeps the prompt the same from run to run.
  std::sort(rules.begin(), rules.end());
  for (const stdfs::path& rule : rules) {
    const std::string file_name = rule.filename().string();
    auto text = read_guide(workspace, stdfs::path(".cursor") / "rules" / rule.filename());
    if (!text) continue;
    const std::string label = file_name.empty() || !text::is_valid_utf8(file_name) ? std::string("rule") : file_name;
    guides.push_back({".cursor/rules/" + label, std::move(*text)});
  }
  return guides;
}

}  // namespace

void append_guide_block(std::string& out, std::string_view title, std::string_view text) {
  out += "\n\n## ";
  out += title;
  out += '\n';
  // The limit itself is already too long: an estimate of 1500 tokens goes in whole, 1501 is cut.
  if (brief::estimate_tokens(text) < kGuideTokenLimit) {
    out += tools::neutralize_fence_end(text, kGuideFenceEndMarker);
    return;
  }
  // The cut comes before neutralizing, so the 6000 characters are counted on the guide's own text
  // and the end marker is looked for in exactly the part that is kept.
  out += tools::neutralize_fence_end(text::take_chars(text, kGuideCutChars), kGuideFenceEndMarker);
  out += "\n\n\u2026(";
  out += title;
  out += " truncated to fit context \u2014 call `Read` for the full guide.)";
}

bool is_rule_file(const stdfs::path& path) {
  const std::string native = path.string();
  if (!text::is_valid_utf8(native)) return false;
  const std::string ext = path.extension().string();
  return text::equals_ignore_ascii_case(ext, ".md") || text::equals_ignore_ascii_case(ext, ".mdc");
}

std::optional<recall::Artifact> find_bootstrap_artifact(const stdfs::path& workspace) {
  for (recall::Artifact& artifact : recall::load_artifacts(workspace)) {
    // 23 is the byte length of kBootstrapTitle; a title that goes on after it matches too.
    const bool titled = artifact.title.size() >= 23 && artifact.title.starts_with(kBootstrapTitle);
    const bool tagged = std::find(artifact.tags.begin(), artifact.tags.end(), kBootstrapTag) != artifact.tags.end();
    if (titled || tagged) return std::move(artifact);
  }
  return std::nullopt;
}

std::optional<std::string> append_project_guides(const stdfs::path& workspace) {
  std::string blocks;
  std::vector<std::string> written;
  for (const Guide& guide : collect_guides(workspace)) {
    const std::string_view trimmed = text::trim(guide.text);
    if (trimmed.empty()) continue;
    // Texts are compared after trimming, so copies that differ only in surrounding whitespace are
    // written once.
    if (std::find(written.begin(), written.end(), trimmed) != written.end()) continue;
    written.emplace_back(trimmed);
    append_guide_block(blocks, "Project guide (" + guide.label + ")", trimmed);
  }
  // This asks whether a text was written, not whether a file exists: a workspace whose guides are
  // all blank also falls back to the bootstrap artifact.
  if (written.empty()) {
    if (auto artifact = find_bootstrap_artifact(workspace)) {
      if (auto body = recall::read_artifact_body(workspace, artifact->slug)) {
        const std::string_view trimmed = text::trim(*body);
        if (!trimmed.empty()) append_guide_block(blocks, kBootstrapTitle, trimmed);
      }
    }
  }
  if (blocks.empty()) return std::nullopt;
  std::string out(kGuideFenceStart);
  out += blocks;
  out += kGuideFenceEnd;
  return out;
}

}  // namespace vessarin::prompt
