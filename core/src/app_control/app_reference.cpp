/*
 * Holds the application's built-in reference as one Markdown text and picks sections from it by
 * topic. The topic is trimmed and lowered, the document is cut at its level-two headings, and the
 * pieces whose heading line contains the topic are joined again in document order. Without a topic
 * the whole document comes back; with one that matches nothing it comes back too, after a line
 * saying so. The cutting works on views into the given text, and nothing is kept between calls.
 */
#include "app_control/app_reference.hpp"

#include <vector>

#include "util/text.hpp"

namespace vessarin::app_control {

namespace {

// The headings are matched by DescribeApp's topic filter, so they stay exactly
// as written; the prose under them may grow with the application.
constexpr std::string_view kReference = R"REF(# Vessarin — capabilities & how-to reference

Vessarin is a local-first desktop app for directing AI coding agents inside any project. The operator brings their own model (an API key, a subscription sign-in or a local model); nothing is sent anywhere the operator did not configure. Everything for a project — memory, missions, campaigns, checkpoints, hooks, skills — lives in its `.vessarin/` folder.

## Panels & screens
- Agent chat / console: the conversation with the active agent, its tool calls and their results, the composer at the bottom.
- Files: the project tree; click a file to open it in the editor.
- Search: text and regular-expression search across the project.
- Editor: the built-in code editor with diagnostics and symbols.
- Source control: changes, staging, commits, branches and pull requests.
- Mission board: missions by column (hailing, assigned, in progress, review, done), claims and next actions.
- Memory: the project's durable memories and how strongly they are recalled.
- Skills: reusable instructions the agents load when a task matches.
- Agents: the roster of agents, their classes, trust and progress.
- Progress: quests, levels and what each agent has earned.
- Settings: every preference (the gear in the sidebar, or the command palette).
Agents can switch the operator's view with `OpenPanel` (panels: files, search, source-control, editor, memory, skills, agents, missions, settings, projects, account-manager, learning-center).

## Connecting a model (do this first — nothing runs without it)
- The model chip above the composer shows the active model; click it to switch models or providers.
- The Account Manager (profile button → Account Manager) connects providers: API keys, subscription sign-ins and local models (any OpenAI-compatible local server).
- Keys live in the operating system's keychain (the Secret Service of the desktop session), never in project files or settings files.
- Agents never type, read or ask for the operator's credentials. Point the operator to the Account Manager instead (`OpenPanel` {"panel": "account-manager"}).

## Opening or cloning a project
- The welcome screen lists recent projects and offers Open folder and Clone repository; the command palette has the same entries.
- An agent can open another existing project for the operator with `OpenProject`: `path` must be an absolute local folder that already exists. An optional `prompt` queues work there (the operator is asked first); `agent` names who takes it; `focus` false keeps the current project in front.
- Use CloneRepo only for a NEW repository that is not on disk yet.

## Trust levels & permission modes (safety)
- Trust levels: Cautious (asks before risky commands and edits), Balanced (asks before risky commands), Autonomous (asks only for safety settings and destructive operations).
- Permission modes: Plan (read-only; the agent proposes, nothing changes), Accept edits (file edits apply without review), Bypass (no approval prompts; for trusted, contained work only).
- The optional OS sandbox (Settings → Safety → sandbox mode "os") runs shell commands in a contained environment: read-only system, writable project and granted folders, no network.
- Changing permission or sandbox settings always needs the operator's approval.

## Campaigns & the swarm
- CampaignPlan splits a large goal into missions; the Conductor assigns them to agents and watches progress.
- Agent-handled campaigns continue by themselves when the operator allows it (Settings → Agents & Missions).
- Each campaign mission can work in its own isolated git worktree, so parallel agents never edit the same checkout; the Traffic view shows who touches what.
- Verify has two modes: run (execute a verification command now) and register (record it as the mission's gate). MissionComplete re-runs the gate before a mission may close.

## Memory (the brain)
- Each project keeps a durable memory: lessons, facts, handoffs, warnings, open questions.
- Relevant memories are recalled into the agent's context automatically; each recall strengthens a memory, unused ones fade.
- Automatic tidying merges duplicates and archives stale entries; nothing is deleted silently.
- Team sharing publishes selected memories to a team brain folder that collaborators share.

## Phone companion
- Follow and steer agents from a phone: connect over Tailscale or through a relay, then pair by scanning the QR code shown in Settings → Phone.
- The phone view is an installable web app; it shows runs, approvals and missions, and sends prompts.
- Notifications tell the operator when an agent needs an answer or finishes.

## Restarting Vessarin (apply a rebuild from the phone)
- When an agent has changed Vessarin's own source code, `RestartVessarin` rebuilds and relaunches the app so the change takes effect, even when the operator follows only from the phone.
- Closeout first: file a memory (MemoryRemember), checkpoint, complete or release the claimed mission, and set the working notes (NotesSet). The tool refuses until all three are on disk.
- It builds only the source root the operator configured in Settings (`self_rebuild_source_root`), only after the operator approves the restart, and never while the OS sandbox is on. The build runs `cmake --build` into the sibling build folder `build-next`, the new `vessarin` binary is staged, the window closes and the restarter starts the new build on the same project.
- `rebuild` false relaunches the last build without building; `resume_campaign_id` arms one agent-owned campaign to continue after the relaunch.
- The phone drops while the window restarts; reconnect after about a minute if it does not come back by itself.

## Current beta boundaries
- The hosted relay is not available in the beta; use Tailscale or your own relay for the phone companion.
- Credential storage falls back to device-local storage (an encrypted file) where no keychain exists.

## Live tutorials (agent-guided)
- Call LoadTools first: the teaching tools are loaded on demand.
- `StartGuide` walks the operator through several beats (up to 12 steps); the operator clicks Next between steps, so no further agent turns are needed.
- `ShowCoachMark` shows one tip, optionally highlighting a target and opening a panel.
- `StartTour` starts a Learning Center tour: connect-model, find-your-way, memory-basics.
- `DismissGuide` ends the active tour or coach mark.
- The Learning Center tab lists every tour and lets the operator replay them.

## Themes
- Settings → General → Theme picks the look; built-in and own themes are listed.
- Theme files in the configuration folder's `themes` folder reload live when edited.
- The theme-designer skill helps an agent write a new theme file with the operator.

## Data & backup
- Settings → Data & Backup exports selected categories (settings, agents, memory, global brain) into one bundle and imports them on another machine.
- Secrets (keys, tokens, passwords) are never exported.

## Settings sections
- General: theme, effects, fonts, language.
- Agents & Missions: default agent, auto-continue, campaigns, worktree isolation, memory handling.
- Safety: trust level, permission mode, risky-command approval, sandbox mode.
- Editor: font, tabs, formatting.
- Data & Backup: export and import.
- About: version and updates.
- Phone: pairing and relay.

## Updating
- Settings → About → Check for updates looks for a newer release.
- The update installs in place and keeps settings, accounts and memory.
)REF";

}  // namespace

// The view refers to a constant that exists for the whole run, so a caller may keep it without
// copying.
std::string_view capabilities_reference_document() { return kReference; }

// Only heading lines are compared, not the prose under them. In the built-in reference "tailscale"
// occurs in the text but in no heading, so that topic gives the notice and the full document. A
// heading that is reworded therefore changes which topics find its section.
std::string reference_sections(std::string_view document, std::optional<std::string_view> topic) {
  // A missing topic and one of nothing but blanks both become the empty view, so a single test
  // handles them.
  const std::string_view t = topic ? text::trim(*topic) : std::string_view{};
  // This has to come before the search: an empty needle is found in every string, so each piece
  // would count as a match and the text would be rebuilt instead of returned as it is.
  if (t.empty()) return std::string(document);
  // Lowered once here, and each heading is lowered in the loop, so case does not matter. The
  // spelling in t is kept for the notice.
  const std::string needle = text::to_lower_ascii(t);
  // The line feed ties the match to the start of a line, so "## " in the middle of a sentence does
  // not cut. The space after the second mark keeps "### " headings inside the section they belong
  // to.
  constexpr std::string_view kSep = "\n## ";
  // The pieces are views into document, which must stay alive until they have been copied into the
  // result.
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  while (true) {
    // For "# T\n## A\nx\n## B\ny" the separator is found at 3 and then at 10, and start moves from
    // 0 to 7 to 14. The pieces are "# T", "A\nx" and "B\ny".
    const std::size_t at = document.find(kSep, start);
    pieces.push_back(document.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    // Checked after the push, so the last section is kept, and a document without such headings is
    // one single piece.
    if (at == std::string_view::npos) break;
    // Steps over the separator, so a section's piece begins with its title and lacks the "## "
    // mark, which is put back on output.
    start = at + kSep.size();
  }
  std::string out;
  bool any = false;
  for (std::string_view piece : pieces) {
    // A piece without a line feed is all heading: find gives npos and substr then takes the whole
    // piece.
    std::string_view first = piece.substr(0, piece.find('\n'));
    // In a text with CRLF line ends the heading would keep a carriage return; dropping it leaves
    // just the title to compare. The piece itself is not changed.
    if (!first.empty() && first.back() == '\r') first.remove_suffix(1);
    // A match anywhere in the heading is enough, so one topic can select several sections. " Phone
    // " becomes "phone" and selects both "Phone companion" and "Restarting Vessarin (apply a
    // rebuild from the phone)".
    if (text::to_lower_ascii(first).find(needle) == std::string::npos) continue;
    // The first match gets the mark without a line feed, so the result does not open with a blank
    // line. Later ones get the full separator, which restores the line feed removed by the cut:
    // "A\nx" and "B\ny" become "## A\nx\n## B\ny".
    out += any ? kSep : std::string_view("## ");
    out += piece;
    any = true;
  }
  if (!any) {
    // The notice quotes the topic trimmed but in its own case, and the full text follows, so the
    // caller gets the material without asking again.
    return "No section titled like \"" + std::string(t) + "\". Here is the full Vessarin reference:\n\n" +
           std::string(document);
  }
  return out;
}

// Applies the section filter to the built-in document; an absent topic is passed on as it is and
// gives the full text.
std::string app_reference_text(std::optional<std::string_view> topic) {
  return reference_sections(capabilities_reference_document(), topic);
}

}  // namespace vessarin::app_control
