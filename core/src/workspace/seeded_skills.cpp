// The skills a fresh project starts with. Their texts are kept with line
// feeds here and written with CRLF line ends.
#include <string>
#include <string_view>
#include <vector>

#include "workspace/local_state.hpp"

namespace vessarin::workspace {

namespace {

// Joins front matter, an empty line and the body, then turns the line ends. Name and description
// go in as they are, unquoted and unescaped, so each has to stay on one line: a line feed in a
// description would start a new line of the front matter.
std::string skill_file(std::string_view name, std::string_view description, std::string_view body) {
  std::string lf = "---\nname: ";
  lf += name;
  lf += "\ndescription: ";
  lf += description;
  lf += "\n---\n\n";
  lf += body;
  std::string out;
  // Room for one carriage return per 16 bytes: 1600 bytes reserve 1700, enough for 100 lines. A
  // text with shorter lines still comes out right, as the string grows.
  out.reserve(lf.size() + lf.size() / 16);
  for (char c : lf) {
    // Expects bare line feeds; a text that already had CRLF would get a second carriage return.
    // Going byte by byte is fine for the dashes in these texts, since no multi-byte UTF-8
    // character contains the line feed byte.
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// In these raw strings the text starts right after the opening bracket, so the heading is the
// body's first line, and the closing bracket on its own line gives the final line feed. Tool names
// inside are plain text that no compiler checks: renaming a tool means changing them here by hand.
// An edited text reaches a project only where the file is missing, as existing ones are not
// overwritten.
constexpr std::string_view kSelfImprovement = R"(# Run a bounded self-improvement cycle

Use this only when the operator asks for a self-improvement cycle. Improve the agent harness on evidence, one
bounded step at a time. This is never a perpetual or self-triggered loop.

## 1. Establish the baseline before proposing work

- Read the latest cycle's event in `ProjectEvents` and the report it links.
- Review the mission board and campaigns.
- Check git status, the log and the diff since the last cycle.
- Look at runtime and performance signals.
- Use `MemoryRecall`, the artifacts and the installed skills.

Agent prose and recalled summaries are leads, not proof. Confirm them against the code and fresh output.

## 2. Pick at most one evidence-backed improvement

Write down the problem, the evidence, the expected benefit, the surface it touches and the smallest gate that
verifies it. A substantial change becomes one ordinary `CampaignPlan` with a charter and real verify commands;
a small one becomes a claimed mission.

## 3. Implement through the normal factory loop

Use the normal tools, permissions, worktrees and gates. Produce fresh executable proof, and where the change
warrants it, ask an independent reviewer.

## 4. Record the result and stop

Commit. Close the mission or campaign with its evidence. Add a `WikiAppendLog` entry named
`self-improvement-cycle`. Use `MemoryRemember` only for durable lessons. Then stop, also when there is no
candidate, when an operator decision is needed, when a budget or retry limit is reached, or when verification
fails.

## Never do these things

- Schedule automations, or self-trigger chats or campaigns.
- Accept a change without fresh evidence.
- Bypass blocked work, permissions or the operator's authority.
- Change unrelated behaviour.
)";

// The order of the steps carries the rule: preview, then the operator's approval, then the install
// with the same source, so what was approved is what gets installed. The folder named here is the
// skills folder that `prepare_local_state` makes.
constexpr std::string_view kInstallSkill = R"(# Install a skill

## Steps

1. Take the source the operator gave: a raw `SKILL.md` address, a gist, or a git repository (owner/repo, an
   https or ssh address, or a .git address).
2. Call `SkillPreview` with it first.
3. Show the operator the skill's name, description and gist, and wait for explicit approval.
4. Call `SkillInstall` with the same source.
5. Report the installed slugs. A new skill starts at level 1.

Skills are installed into `.vessarin/skills/`, only through these tools.

## Notes

- Only https sources are accepted.
- Repositories are cloned shallowly; their root `SKILL.md` and every `skills/<name>/SKILL.md` are installed.
- A skill is Markdown with `name` and `description` front matter.
- In plan or read-only mode `SkillInstall` is refused.
)";

// The size of the change picks the path: small ones go straight to a commit, substantial ones get
// one plan. The single product question for a brand-new workspace is the one exception to starting
// without waiting.
constexpr std::string_view kStartFeature = R"(# Start a feature

The operator is the customer. When the injected brief is thin, call `VessarinPrepare` with the task (or
`MemoryRecall`) to ground yourself in what the project knows. Then do the work: do not wait for the operator to
approve a plan.

- Small changes: edit, self-review, verify and commit.
- Substantial changes: write one `CampaignPlan` with a charter.
- A brand-new workspace gets one product question before you start.
- Broad or unfamiliar code is scouted first by a delegated read-only Scout.
)";

// Gate and self-review come before the commit, so nothing unproven is committed, and the merge
// stays with the operator.
constexpr std::string_view kFinishPr = R"(# Finish / ship

1. Run the repository's real gate (its build and tests), not a subset.
2. Self-review the diff; delegate a Reviewer for non-trivial changes.
3. Commit only this thread's files, with a structured message.
4. Log what shipped and why with `WikiAppendLog` or `MemoryRemember`.
5. Open a pull request only when asked or needed: a feature branch, never a push to main. Title, then the body
   sections Summary, What is new, Proof and Out of scope.
6. Leave merging to the operator.
)";

// The failing test is run alone first and the whole suite last: the first keeps the search narrow,
// the second shows what the fix broke elsewhere. Step 4 comes before any edit, so that a wrong
// test is not met by bending the code.
constexpr std::string_view kFixTest = R"(# Fix a failing test

1. Read the whole test, then the failing assertion in its context.
2. Reproduce the single failing test on its own.
3. Narrow the scope; use `MemoryRecall` for what the project already knows about this area.
4. Decide whether the test or the code is wrong, and fix that one.
5. Verify with the test, then with the whole suite.
6. Record a non-obvious root cause with `MemoryRemember` of kind lesson.

Never skip or disable a failing test to make the suite green.
)";

constexpr std::string_view kReviewPr = R"(# Self-review (agent-only)

Review your own diff before you commit (optionally delegate a Reviewer):

- Every hunk belongs to this change; one change per commit.
- Names say what things do.
- Look for security smells: injection, secrets, unchecked input.
- There is a check that fails without the change.
- Comments say why, not what.

Then commit. Open points go to memory, never to the operator as a checklist.
)";

// The chart rules work together. In a plot 200 high with a maximum of 50, the value 20 gives a bar
// of 20 / 50 × 200 = 80; because y grows downwards, that bar starts at y = 120 and ends at 200,
// the zero line.
constexpr std::string_view kGenerateReport = R"(# Generate a report from memory

Knowledge views are generated on demand, never maintained as a wiki. Write one self-contained HTML file under
`reports/` in the workspace, shaped by the operator's scope, angle and format. Feed it from `MemoryRecall`,
`MemoryList`, `ProjectEvents` and the other tools, and cite the sources. Give the operator the path and a
one-line summary.

## Charts — make them accurate, not just present

- Chart only quantitative data.
- Use inline SVG or CSS bars; no external scripts.
- Compute the geometry from the maximum value.
- SVG's y axis grows downwards: handle it.
- Axes start at zero; label everything.
- Fit the chart type to the data.
- Put the raw numbers in a table beside the chart.
)";

// The `.vessarin/mcp.json` named in this text is a different file from the workspace's own
// `.mcp.json`, which points outside clients at the server.
constexpr std::string_view kAuthorExtension = R"(# Author a Vessarin extension

Extensions are data: a folder or zip with `extension.json` and optional sibling files, which Vessarin paints
itself. They are never HTML, webviews or another editor's interfaces.

## extension.json

The manifest declares the extension's views, its sources (for example an MCP tool of a server already listed
in `.vessarin/mcp.json`) and its actions.

## Creating & installing

Use `ExtCreate` to create an extension and `ExtInstall` to install one. Changes to the JSON are hot-reloaded.

## Project vs global

Project extensions live in a folder per extension under `extensions` in the project's `.vessarin` folder;
global ones live in the per-user extensions folder and show in every project.

## ExtAction verbs (what you can put in `action`)

Actions name a verb and its arguments; `invoke-mcp` calls a tool of a configured MCP server.

## Sharing

Share an extension as a zip of its folder; the receiver installs it with `ExtInstall`.

## WASM (only when JSON is not enough)

Use WASM only for logic that JSON templates cannot express.

## What you must never do

- Use HTML, webviews or VS Code APIs.
- Reach outside the manifest's declared sources and actions.
)";

}  // namespace

// The list is built at the first call and kept until the program ends, so callers may hold the
// reference. Initialising a local static is thread-safe, so two first calls at once still build it
// once.
const std::vector<SeededSkill>& seeded_skills() {
  static const std::vector<SeededSkill> skills = [] {
    std::vector<SeededSkill> v;
    // `SeededSkill::name` is only a view, so a name has to outlive the list; the literals below
    // do, a name put together at run time would dangle. The text is an owned string. One argument
    // feeds both the field and the front matter, so the two names cannot differ.
    auto add = [&v](std::string_view name, std::string_view description, std::string_view body) {
      v.push_back(SeededSkill{name, skill_file(name, description, body)});
    };
    // The order of these calls is the order callers see.
    add("self-improvement-cycle",
        "Run one bounded, evidence-led improvement cycle for the Vessarin harness after reviewing the last cycle "
        "and changes since it.",
        kSelfImprovement);
    // Neighbouring literals join with nothing between them; the space before each closing quote
    // keeps "add a" and "skill" apart.
    add("install-skill",
        "Install a skill into this project from a URL or git repo. Use when the operator asks to install/add a "
        "skill, gives you a SKILL.md link, a gist, a GitHub repo (owner/repo), or a .git URL.",
        kInstallSkill);
    add("start-feature",
        "Use at the start of any new feature, bug fix, or non-trivial code change. Ground in memory, then do the "
        "work \u2014 do not wait for the operator to approve a plan.",
        kStartFeature);
    add("finish-pr",
        "Use when the work is ready to ship or the operator wants a PR. Run the repo's real gate, commit if "
        "needed, open the PR. Do not wait for them to commit or review hunks.",
        kFinishPr);
    add("fix-test",
        "Use when a test is failing and the operator wants it green. Walks the standard debug sequence \u2014 "
        "read the test first, understand the assertion, narrow the scope, then fix.",
        kFixTest);
    // Repeats the end of the body, that open points do not go to the operator, so that an agent
    // shown only the description knows it too.
    add("review-pr",
        "Agent-only self-review before you commit or open a PR. Never ask the operator to read hunks \u2014 they "
        "taste-test the product after you ship.",
        kReviewPr);
    add("generate-report",
        "Use when the operator wants a report, summary, status overview, or visual snapshot of what the project "
        "knows. Generates a standalone HTML report from project memory on demand \u2014 no wiki to maintain.",
        kGenerateReport);
    // Names the topics of the body's sections, so a section added or dropped there changes this
    // list as well.
    add("author-extension",
        "How to author and share Vessarin extensions. Use ExtCreate/ExtInstall, understand extension.json, hot "
        "reload, project vs global, live sources, ExtAction verbs (including invoke-mcp), zip share. Never use "
        "HTML, webviews, or VS Code APIs.",
        kAuthorExtension);
    return v;
  }();
  return skills;
}

}  // namespace vessarin::workspace
