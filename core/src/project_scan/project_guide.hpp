// The two documents written from a project scan: the project guide
// `AGENTS.md` an operator asks for, and the setup runbook (with its short
// bootstrap memory) the brain keeps from a project's first open. Both are
// plain text composed from the scan alone, so they read the same on every
// machine: LF line ends, the last line included, lists in the scan's order.
//
// Commands read from a README or package.json are data here: an agent only
// ever sees these documents inside the untrusted fences of its briefing and
// guides.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "project_scan/project_scan.hpp"

namespace vessarin::project_scan {

// The category blocks of both documents come in this order, which is not the
// sort order of the command list: installing comes first.
inline constexpr CommandCategory kDocumentCategoryOrder[] = {
    CommandCategory::Install, CommandCategory::Run,    CommandCategory::Build, CommandCategory::Test,
    CommandCategory::Check,   CommandCategory::Format, CommandCategory::Lint,  CommandCategory::Other};

// "Install dependencies", "Run", ...: the category's label with its first
// letter upper-cased.
std::string category_heading(CommandCategory category);

// The whole text of a generated `AGENTS.md`.
std::string compose_agents_md(const ProjectScan& scan);

// The setup runbook: its title ("Project setup bootstrap for {name}", the name
// untrimmed), its body, and the files it links (every document, manifest and
// setup file, byte order, no repeats).
std::string setup_runbook_title(const ProjectScan& scan);
std::string compose_setup_runbook(const ProjectScan& scan);
std::vector<std::string> runbook_linked_files(const ProjectScan& scan);

// The bootstrap memory's text that points agents at the runbook.
std::string compose_bootstrap_memory(const ProjectScan& scan);

// Nothing worth a runbook was found: no language, manifest, document, setup
// file or command (notable folders alone do not count).
bool scan_is_empty_for_runbook(const ProjectScan& scan);

// What asking for a project guide came to.
struct GuideOutcome {
  enum class Kind { Created, Exists, Failed };
  Kind kind = Kind::Failed;
  std::filesystem::path path;  // the workspace's AGENTS.md
  std::string error;           // the system's text, when it failed
};

// Writes `AGENTS.md` into `workspace` from a fresh scan, never replacing a
// file that is there: the file is created exclusively before anything is
// scanned, so a guide that exists (even an empty one, or one another process
// created a moment ago) is reported and left untouched. A write that fails
// after the creation leaves the created file as it is. Blocks on the scan:
// call it off the UI thread.
GuideOutcome create_agents_md(const std::filesystem::path& workspace);

// The operator's notices for each outcome.
std::string guide_outcome_notice(const GuideOutcome& outcome);

}  // namespace vessarin::project_scan
