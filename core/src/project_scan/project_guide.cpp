#include "project_scan/project_guide.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>


namespace vessarin::project_scan {

namespace {

constexpr std::string_view kDash = "\u2014";

std::string trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

void line(std::string& out, std::string_view text = {}) {
  out += text;
  out += '\n';
}

std::string code(std::string_view text) { return "`" + std::string(text) + "`"; }

void languages_line(std::string& out, const ProjectScan& scan) {
  if (scan.languages.empty()) return;
  std::string names;
  for (const DetectedLanguage& language : scan.languages) {
    if (!names.empty()) names += ", ";
    names += language.name;
  }
  line(out, "- Languages detected: " + names + ".");
}

void manifests_block(std::string& out, const ProjectScan& scan) {
  if (scan.manifests.empty()) return;
  line(out, "- Package/config manifests:");
  for (const DetectedManifest& m : scan.manifests) {
    if (m.name) {
      line(out, "  - " + code(m.path) + " (" + m.kind + ", " + *m.name + ")");
    } else {
      line(out, "  - " + code(m.path) + " (" + m.kind + ")");
    }
  }
}

void folders_block(std::string& out, const ProjectScan& scan) {
  if (scan.folders.empty()) return;
  line(out, "- Notable structure:");
  for (const NotableFolder& f : scan.folders) line(out, "  - " + code(f.path) + " " + std::string(kDash) + " " + f.role);
}

void labeled_lines(std::string& out, const std::vector<LabeledPath>& entries, std::string_view indent) {
  for (const LabeledPath& e : entries) {
    line(out, std::string(indent) + "- " + code(e.path) + " " + std::string(kDash) + " " + e.label);
  }
}

// The command blocks of either document; false when there is no command.
bool command_blocks(std::string& out, const ProjectScan& scan) {
  if (scan.commands.empty()) return false;
  for (CommandCategory category : kDocumentCategoryOrder) {
    const bool any = std::any_of(scan.commands.begin(), scan.commands.end(),
                                 [&](const SuggestedCommand& c) { return c.category == category; });
    if (!any) continue;
    line(out);
    line(out, "### " + category_heading(category));
    for (const SuggestedCommand& c : scan.commands) {
      if (c.category != category) continue;
      line(out, "- " + code(c.command) + " " + std::string(kDash) + " from " + code(c.source));
    }
  }
  return true;
}

}  // namespace

std::string category_heading(CommandCategory category) {
  std::string label(category_label(category));
  if (!label.empty() && label[0] >= 'a' && label[0] <= 'z') label[0] = static_cast<char>(label[0] - 'a' + 'A');
  return label;
}

std::string compose_agents_md(const ProjectScan& scan) {
  std::string out;
  line(out, "# Agent guide for " + trimmed(scan.name));
  line(out);
  line(out,
       "This guide was generated from a read-only scan of the workspace. Review and edit it before committing "
       "project-specific conventions.");
  line(out);
  line(out, "## Project snapshot");
  languages_line(out, scan);
  if (scan.languages.empty() && scan.folders.empty() && scan.manifests.empty() && scan.docs.empty() &&
      scan.setup_files.empty() && scan.commands.empty()) {
    line(out,
         "- No common language manifests or source layout were detected. Add project-specific build, test, and run "
         "instructions here.");
  }
  manifests_block(out, scan);
  folders_block(out, scan);
  if (!scan.docs.empty()) {
    line(out, "- Setup/onboarding docs:");
    labeled_lines(out, scan.docs, "  ");
  }
  if (!scan.setup_files.empty()) {
    line(out, "- Setup-sensitive files and directories:");
    labeled_lines(out, scan.setup_files, "  ");
  }
  line(out);
  line(out, "## Common commands");
  if (!command_blocks(out, scan)) {
    line(out, "- Add the exact install, run, build, test, format, and lint commands for this project.");
  }
  line(out);
  line(out, "## Agent workflow");
  line(out, "- Prefer the commands above when verifying changes; update this guide when the project workflow changes.");
  line(out,
       "- Read the setup docs and inspect the config files above before guessing how local services, secrets, or "
       "databases are wired.");
  line(out, "- Keep edits focused and avoid committing generated/cache/build output.");
  line(out,
       "- If a command is missing or fails because the environment is incomplete, document the blocker in your "
       "handoff.");
  return out;
}

std::string setup_runbook_title(const ProjectScan& scan) { return "Project setup bootstrap for " + scan.name; }

std::string compose_setup_runbook(const ProjectScan& scan) {
  std::string out;
  line(out, "# Project setup bootstrap for " + trimmed(scan.name));
  line(out);
  line(out,
       "This runbook was auto-generated from a read-only workspace scan when Vessarin first opened the project. It "
       "is meant to give an agent or a newly-joining developer the fastest path to understanding how this codebase "
       "is configured, built, and launched. Confirm the details below against the linked docs before relying on "
       "them.");
  line(out);
  line(out, "## What to read first");
  if (scan.docs.empty()) {
    line(out,
         "- No obvious setup docs were detected. Look for project-specific onboarding notes before assuming the "
         "default commands are complete.");
  } else {
    labeled_lines(out, scan.docs, "");
  }
  line(out);
  line(out, "## Project snapshot");
  languages_line(out, scan);
  manifests_block(out, scan);
  folders_block(out, scan);
  line(out);
  line(out, "## Setup-sensitive files and directories");
  if (scan.setup_files.empty()) {
    line(out,
         "- No obvious env/config/database scaffolding was detected. If startup needs secrets or services, document "
         "them once confirmed.");
  } else {
    labeled_lines(out, scan.setup_files, "");
  }
  line(out);
  line(out, "## Candidate commands");
  if (!command_blocks(out, scan)) {
    line(out,
         "- No install/build/run/test commands were detected. Add the real commands after validating the project "
         "manually.");
  }
  line(out);
  line(out, "## What to confirm next");
  line(out,
       "- Verify which command(s) are the canonical local startup path, especially if multiple apps or services were "
       "detected.");
  line(out,
       "- Capture any required secrets, env-file copying, appsettings overrides, database bootstrap, and external "
       "service prerequisites once confirmed.");
  line(out,
       "- If the docs disagree with detected defaults, prefer the docs and update `AGENTS.md` or this artifact with "
       "the resolved truth.");
  return out;
}

std::vector<std::string> runbook_linked_files(const ProjectScan& scan) {
  std::vector<std::string> files;
  for (const LabeledPath& d : scan.docs) files.push_back(d.path);
  for (const DetectedManifest& m : scan.manifests) files.push_back(m.path);
  for (const LabeledPath& s : scan.setup_files) files.push_back(s.path);
  std::sort(files.begin(), files.end());
  files.erase(std::unique(files.begin(), files.end()), files.end());
  return files;
}

std::string compose_bootstrap_memory(const ProjectScan& scan) {
  std::string text =
      "First-open scan captured how this repo is configured, built, and launched. Read the Project setup bootstrap "
      "runbook and linked docs before guessing commands.";
  const auto joined = [](const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (const std::string& item : items) {
      if (!out.empty()) out += sep;
      out += item;
    }
    return out;
  };
  if (!scan.docs.empty()) {
    std::vector<std::string> docs;
    for (std::size_t i = 0; i < scan.docs.size() && i < 4; ++i) docs.push_back(scan.docs[i].path);
    text += " Docs: " + joined(docs, ", ") + ".";
  }
  std::vector<std::string> commands;
  for (const SuggestedCommand& c : scan.commands) {
    if (commands.size() == 6) break;
    if (c.category == CommandCategory::Run || c.category == CommandCategory::Build ||
        c.category == CommandCategory::Test || c.category == CommandCategory::Install) {
      commands.push_back(c.command);
    }
  }
  if (!commands.empty()) text += " Candidate commands: " + joined(commands, "; ") + ".";
  if (!scan.setup_files.empty()) {
    std::vector<std::string> setup;
    for (std::size_t i = 0; i < scan.setup_files.size() && i < 5; ++i) setup.push_back(scan.setup_files[i].path);
    text += " Setup files: " + joined(setup, ", ") + ".";
  }
  return text;
}

bool scan_is_empty_for_runbook(const ProjectScan& scan) {
  return scan.languages.empty() && scan.manifests.empty() && scan.docs.empty() && scan.setup_files.empty() &&
         scan.commands.empty();
}

GuideOutcome create_agents_md(const std::filesystem::path& workspace) {
  GuideOutcome outcome;
  outcome.path = workspace / "AGENTS.md";
  // O_EXCL: the open itself refuses a file that exists, so no check-then-write
  // race can replace a guide; O_NOFOLLOW keeps a dangling link named
  // AGENTS.md from creating a file somewhere else.
  const int fd = ::open(outcome.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int err = errno;
    if (err == EEXIST) {
      outcome.kind = GuideOutcome::Kind::Exists;
    } else {
      outcome.kind = GuideOutcome::Kind::Failed;
      outcome.error = std::strerror(err);
    }
    return outcome;
  }
  const std::string text = compose_agents_md(scan_project(workspace.string()));
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      outcome.error = n < 0 ? std::strerror(errno) : std::string("nothing could be written");
      ::close(fd);
      return outcome;
    }
    written += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    outcome.error = std::strerror(errno);
    return outcome;
  }
  outcome.kind = GuideOutcome::Kind::Created;
  return outcome;
}

std::string guide_outcome_notice(const GuideOutcome& outcome) {
  const std::string shown = outcome.path.string();
  switch (outcome.kind) {
    case GuideOutcome::Kind::Created:
      return "Created " + shown +
             ". Review and edit it before committing project-specific conventions; future agent runs will read it "
             "automatically.";
    case GuideOutcome::Kind::Exists:
      return "AGENTS.md already exists at " + shown +
             "; generation skipped so the existing guide was not overwritten. Opened it for review instead.";
    case GuideOutcome::Kind::Failed:
      break;
  }
  return "Could not generate AGENTS.md: " + outcome.error +
         ". Check workspace permissions and try again; no existing guide was changed.";
}

}  // namespace vessarin::project_scan
