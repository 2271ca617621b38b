/*
 * Builds the texts that hand the state of source control to an agent: operator feedback, a code
 * review request and a PR-prep request. The two requests put their instructions first, then the
 * change summary, the file lists and the linked missions; the feedback carries the operator's
 * notes. Marks come in maps whose tab-separated keys are parsed back into scope, path and hunk
 * header, and notes on paths that left the status are dropped. Mission and campaign texts are read
 * through a LinkedContextSource and fenced as untrusted. finding_target works the other way, from
 * a file a finding names to its status entry.
 */
#include "scm_handoff/handoff_prompts.hpp"

#include <algorithm>
#include <cstdio>

#include "brain/campaign/campaign_file.hpp"
#include "brain/rpg/quest_store.hpp"
#include "prompt/system_prompt.hpp"
#include "util/notice_sink.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::scm_handoff {

namespace {

constexpr std::string_view kFenceSource = "linked missions and campaigns";

std::string_view decision_word(MarkDecision decision) {
  switch (decision) {
    case MarkDecision::Approved: return "approved";
    case MarkDecision::Rejected: return "rejected";
    case MarkDecision::None: break;
  }
  // review_note_lines passes on only marks for which is_note holds, so a mark without a decision
  // that gets here has a non-blank comment.
  return "commented";
}

std::string_view scope_text(bool staged) { return staged ? "staged" : "working tree"; }

// Two letters are set by append_change_list_section: 'U' stands for untracked here, although git
// uses it for unmerged, and '!' stands for a conflict. A letter without a case, such as git's 'T'
// for a type change, reads "changed".
std::string_view status_word(char letter) {
  switch (letter) {
    case 'M': return "modified";
    case 'A': return "added";
    case 'D': return "deleted";
    case 'R': return "renamed";
    case 'C': return "copied";
    case 'U': return "untracked";
    case '!': return "conflict";
    default: return "changed";
  }
}

// One field of a mission or campaign as the fence holds it: trimmed when
// asked, and cut so a runaway file cannot fill the agent's context.
std::string context_field(std::string_view text, bool trimmed) {
  std::string_view kept = trimmed ? text::trim(text) : text;
  if (kept.size() <= kContextFieldLimit) return std::string(kept);
  // The limit counts bytes, so the cut steps back over UTF-8 continuation bytes (10xxxxxx) to
  // avoid splitting a character. If a two-byte character starts at kContextFieldLimit - 1, the cut
  // moves back by one and drops it whole. Reading kept[cut] stays in range because the text is
  // longer than the limit.
  std::size_t cut = kContextFieldLimit;
  while (cut > 0 && (static_cast<unsigned char>(kept[cut]) & 0xC0) == 0x80) --cut;
  // The mark is added on top of the limit: a cut field can be up to nine bytes longer than
  // kContextFieldLimit, three for the ellipsis and six for " (cut)".
  return std::string(kept.substr(0, cut)) + "\xe2\x80\xa6 (cut)";
}

void append_comment_line(std::vector<std::string>& lines, const MarkNote& mark) {
  const std::string_view comment = text::trim(mark.comment);
  if (!comment.empty()) lines.push_back("  Comment: " + std::string(comment));
}

// Writes one mission as a list item with indented lines below it. Goals and the next action are
// left out when blank after trimming, and the two lists when empty, so no label stands without
// content. The campaign has to stay last, because the function returns early when the mission has
// none.
void append_mission_lines(std::string& lines, const brain::rpg::Quest& mission,
                          const std::vector<brain::campaign::Campaign>& campaigns) {
  lines += "- Mission `" + escape_controls(mission.id) + "`: " + context_field(mission.name, false) + "\n";
  if (const std::string goal = context_field(mission.description, true); !goal.empty()) {
    lines += "  Goal: " + goal + "\n";
  }
  if (mission.next_action) {
    if (const std::string next = context_field(*mission.next_action, true); !next.empty()) {
      lines += "  Next action: " + next + "\n";
    }
  }
  if (!mission.acceptance_criteria.empty()) {
    lines += "  Acceptance criteria:\n";
    for (const std::string& criterion : mission.acceptance_criteria) {
      lines += "  - " + context_field(criterion, false) + "\n";
    }
  }
  if (!mission.verification_plan.empty()) {
    lines += "  Verification plan:\n";
    for (const brain::rpg::VerificationStep& step : mission.verification_plan) {
      lines += "  - " + context_field(step.kind, false) + ": " + context_field(step.value, false) + "\n";
    }
  }
  if (!mission.campaign_id) return;
  const std::string& campaign_id = *mission.campaign_id;
  // The campaigns come newest first, so if an id occurs twice the newer one is taken.
  const auto found = std::find_if(campaigns.begin(), campaigns.end(),
                                  [&](const brain::campaign::Campaign& c) { return c.id == campaign_id; });
  // A campaign that is not in the list is still named by its id, so the agent sees that the link
  // exists.
  if (found == campaigns.end()) {
    lines += "  Campaign `" + escape_controls(campaign_id) + "`\n";
    return;
  }
  lines += "  Campaign `" + escape_controls(found->id) + "`: " + context_field(found->title, false) + "\n";
  if (const std::string goal = context_field(found->goal, true); !goal.empty()) {
    lines += "  Campaign goal: " + goal + "\n";
  }
  if (found->plan_artifact) {
    lines += "  Campaign plan artifact: `" + context_field(*found->plan_artifact, false) + "`\n";
  }
}

void append_change_lists(std::string& text, const git::GitStatusSnapshot& snapshot) {
  // The sections are independent: a file with both staged and unstaged changes appears under both
  // headings, each time with that entry's own letter and counts.
  append_change_list_section(text, "Staged", snapshot.staged, ChangeListKind::Staged);
  append_change_list_section(text, "Unstaged", snapshot.unstaged, ChangeListKind::Unstaged);
  append_change_list_section(text, "Untracked", snapshot.untracked, ChangeListKind::Untracked);
  append_change_list_section(text, "Conflicted", snapshot.conflicted, ChangeListKind::Conflicted);
}

}  // namespace

// A mark can be in the map and still say nothing: no decision and a comment of spaces only is not
// a note.
bool MarkNote::is_note() const { return decision != MarkDecision::None || !text::trim(comment).empty(); }

std::vector<brain::rpg::Quest> FileLinkedContext::missions(const stdfs::path& root) {
  brain::rpg::QuestStore store(brain::rpg::real_quest_files(system_clock()), system_clock(), NoticeSink([](std::string) {}));
  const std::shared_ptr<const brain::rpg::QuestStoreFile> file = store.load_shared(root);
  // No file reads as no missions, and append_linked_mission_context then lists the linked ids
  // alone.
  return file ? file->quests : std::vector<brain::rpg::Quest>{};
}

std::vector<brain::campaign::Campaign> FileLinkedContext::campaigns_newest_first(const stdfs::path& root) {
  return brain::campaign::load_campaigns_newest_first(root, system_clock());
}

// Paths, ids and hunk headers are written inside one line of the prompt, where a raw line break in
// a file name would start a line of its own. A newline becomes the two characters \n instead.
// Bytes from 0x80 up pass unchanged, which keeps UTF-8 text readable.
std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative; without the cast they would fail the
    // 0x20 test and be escaped.
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      // The escape character 0x1B gives \x1B, four characters and the terminator, which fits in
      // the 8 bytes.
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", byte);
      out += buf;
    }
  }
  return out;
}

LineStats known_line_stats(const git::GitStatusSnapshot& snapshot) {
  LineStats stats;
  // Untracked entries are not summed.
  for (const auto* list : {&snapshot.staged, &snapshot.unstaged, &snapshot.conflicted}) {
    for (const git::GitFileChange& change : *list) {
      // Both counts must be known: an entry with 3 insertions and no deletion count adds nothing,
      // not 3, so the totals cover only entries with complete numbers.
      if (!change.insertions || !change.deletions) continue;
      stats.insertions += *change.insertions;
      stats.deletions += *change.deletions;
    }
  }
  return stats;
}

bool status_lists_contain_path(const git::GitStatusSnapshot& snapshot, std::string_view path) {
  for (const auto* list : {&snapshot.staged, &snapshot.unstaged, &snapshot.untracked, &snapshot.conflicted}) {
    for (const git::GitFileChange& change : *list) {
      // The comparison uses path, not git_path, so the paths inside mark keys must have the same
      // form.
      if (change.path == path) return true;
    }
  }
  return false;
}

FileMarkKey parse_file_mark_key(std::string_view key) {
  // The first tab ends the scope: "staged\tsrc/a.c" gives src/a.c as staged, and any later tab
  // stays in the path. A key without a tab is taken whole as an unstaged path.
  const std::size_t tab = key.find('\t');
  if (tab == std::string_view::npos) return FileMarkKey{std::string(key), false};
  return FileMarkKey{std::string(key.substr(tab + 1)), key.substr(0, tab) == "staged"};
}

std::optional<HunkMarkKey> parse_hunk_mark_key(std::string_view key) {
  const std::size_t first = key.find('\t');
  if (first == std::string_view::npos) return std::nullopt;
  // The text between the first two tabs is the path and everything after the second is the header,
  // which may hold tabs itself. "staged\tsrc/a.c\t@@ -1,2 +1,3 @@" gives a staged hunk of src/a.c.
  // Unlike a file key, a key with too few tabs is rejected, since no header could be told from it.
  const std::size_t second = key.find('\t', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  return HunkMarkKey{key.substr(0, first) == "staged", std::string(key.substr(first + 1, second - first - 1)),
                     std::string(key.substr(second + 1))};
}

std::vector<std::pair<std::string, MarkNote>> sorted_mark_entries(const MarkMap& marks) {
  std::vector<std::pair<std::string, MarkNote>> entries(marks.begin(), marks.end());
  // Sorting a copy by key makes the prompt independent of the map's own order, so the same marks
  // give the same lines. As the scope leads the key, notes of one scope stay together, ordered by
  // path.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return entries;
}

std::size_t count_notes(const MarkMap& file_marks, const MarkMap& hunk_marks) {
  std::size_t count = 0;
  for (const auto* marks : {&file_marks, &hunk_marks}) {
    // Counts notes whatever the status says, while review_note_lines skips those whose path is no
    // longer listed; the count can therefore exceed the notes that reach the agent.
    for (const auto& [key, mark] : *marks) count += mark.is_note() ? 1 : 0;
  }
  return count;
}

std::vector<std::string> review_note_lines(const HandoffInput& input) {
  const git::GitStatusSnapshot& snapshot = input.snapshot;
  std::vector<std::string> lines;
  // A null map means there are no marks of that kind.
  if (input.file_marks != nullptr) {
    for (const auto& [key, mark] : sorted_mark_entries(*input.file_marks)) {
      if (!mark.is_note()) continue;
      const FileMarkKey parsed = parse_file_mark_key(key);
      // Drops notes on files that are no longer changed, for instance after a commit. Only the
      // path is tested, not the scope: a note made on the staged side stays while the path is in
      // any of the four lists.
      if (!status_lists_contain_path(snapshot, parsed.path)) continue;
      lines.push_back("- File `" + escape_controls(parsed.path) + "` (" + std::string(scope_text(parsed.staged)) +
                      "): " + std::string(decision_word(mark.decision)));
      append_comment_line(lines, mark);
    }
  }
  if (input.hunk_marks != nullptr) {
    for (const auto& [key, mark] : sorted_mark_entries(*input.hunk_marks)) {
      if (!mark.is_note()) continue;
      const std::optional<HunkMarkKey> parsed = parse_hunk_mark_key(key);
      // A key that does not parse is skipped without a message; the test for it must come first,
      // because the path is read through the optional.
      if (!parsed || !status_lists_contain_path(snapshot, parsed->path)) continue;
      lines.push_back("- Hunk `" + escape_controls(parsed->path) + "` (" + std::string(scope_text(parsed->staged)) +
                      ") `" + escape_controls(parsed->header) + "`: " + std::string(decision_word(mark.decision)));
      append_comment_line(lines, mark);
    }
  }
  return lines;
}

std::optional<std::string> build_review_feedback_message(const HandoffInput& input) {
  std::string text =
      "Operator review context from the Source Control cockpit. Treat this as precise feedback on the current "
      "working tree. Address rejected items and comments; preserve approved items unless later changes require "
      "otherwise.\n";
  if (!input.linked_ids.empty()) {
    text += "\nLinked mission/run ids: ";
    for (std::size_t i = 0; i < input.linked_ids.size(); ++i) {
      if (i > 0) text += ", ";
      text += escape_controls(input.linked_ids[i]);
    }
    text += "\n";
  }
  const std::vector<std::string> lines = review_note_lines(input);
  // Linked ids alone do not make a message: without a single note line, the text built so far is
  // thrown away and the caller gets none.
  if (lines.empty()) return std::nullopt;
  text += "\n" + text::join(lines, "\n");
  text +=
      "\n\nPlease respond by making the requested code changes or explaining why a requested change is "
      "unsafe/impossible.";
  return text;
}

// Unlike the PR-prep request, this one leaves out the operator's own notes and the upstream line.
std::string build_code_review_request(const HandoffInput& input, LinkedContextSource& context) {
  const git::GitStatusSnapshot& snapshot = input.snapshot;
  std::string text =
      "Autonomous code review request from the Source Control cockpit. You are a CODE REVIEWER. You MUST NOT edit "
      "any files, run apply patches, or make code changes; review only.\n";
  text +=
      "\nRead the current working-tree diff yourself before judging it. Use commands such as `git diff --stat`, "
      "`git diff`, `git diff --cached` if staged changes exist, and inspect untracked files. Focus on bugs, "
      "correctness, regressions, security, performance, and missing tests.\n";
  text +=
      "\nRespond with findings BOTH as normal prose and as exactly one machine-readable fenced block with this info "
      "string and JSON array shape:\n";
  // The answer is meant to be read by a program, so the info string, the keys and the three
  // severities form a contract: change them together with the code that reads the reply.
  text += "```review-findings\n";
  text += R"([{"file":"path","line":123,"severity":"high|medium|low","title":"...","detail":"..."}])";
  text += "\n```\n";
  text += "`line` is optional. Use an empty array if there are no findings. Keep severity to exactly high, medium, or "
          "low.\n";
  append_change_summary(text, snapshot, false);
  append_change_lists(text, snapshot);
  append_linked_mission_context(text, input.workspace_root, input.linked_ids, context);
  return text;
}

std::string build_pr_prep_request(const HandoffInput& input, LinkedContextSource& context) {
  const git::GitStatusSnapshot& snapshot = input.snapshot;
  std::string text =
      "PR-prep request from the Source Control cockpit. Inspect the current local diff and produce actionable "
      "findings plus PR-ready notes. Do not create, push, or merge a PR; leave PR creation operator-controlled.\n";
  text +=
      "\nPlease run an AI reviewer pass over the working tree. Read the diff yourself (for example `git diff "
      "--stat`, `git diff`, and `git diff --cached` when staged changes exist), then respond with these sections:\n";
  text += "- Summary: concise bullets of what changed.\n";
  text += "- Verification evidence: commands already run if visible, commands still needed, and any UI/manual "
          "checks.\n";
  text += "- Risks and review findings: correctness, UX, security, performance, and test coverage concerns, each "
          "with file references and severity.\n";
  text += "- Mission/campaign linkage: quote the linked mission/campaign context below and note whether the diff "
          "satisfies it.\n";
  text += "- Suggested PR body: Summary, What's new, Test plan, Out of scope, Follow-ups.\n";
  append_change_summary(text, snapshot, true);
  append_change_lists(text, snapshot);
  // The heading is written only when there are notes, so the agent never sees an empty section.
  if (const std::vector<std::string> lines = review_note_lines(input); !lines.empty()) {
    text += "\nOperator review notes already captured in Source Control:\n" + text::join(lines, "\n") + "\n";
  }
  append_linked_mission_context(text, input.workspace_root, input.linked_ids, context);
  // Placed after the linked context, so the request ends with its own instructions and not with
  // text taken from mission files.
  text += "\nBe strict: call out blockers separately from nice-to-have follow-ups, and include exact commands the "
          "operator should run before opening the PR.\n";
  return text;
}

void append_change_summary(std::string& text, const git::GitStatusSnapshot& snapshot, bool with_upstream) {
  text += "\nCurrent change summary from Source Control:\n";
  if (snapshot.branch) text += "- Branch: `" + escape_controls(*snapshot.branch) + "`\n";
  // The ahead and behind counts are relative to the upstream, so they are shown only together with
  // it.
  if (with_upstream && snapshot.upstream) {
    text += "- Upstream: `" + escape_controls(*snapshot.upstream) + "` (ahead " + std::to_string(snapshot.ahead) +
            ", behind " + std::to_string(snapshot.behind) + ")\n";
  }
  const std::size_t total =
      snapshot.staged.size() + snapshot.unstaged.size() + snapshot.untracked.size() + snapshot.conflicted.size();
  text += "- Files changed: " + std::to_string(total) + " (staged " + std::to_string(snapshot.staged.size()) +
          ", unstaged " + std::to_string(snapshot.unstaged.size()) + ", untracked " +
          std::to_string(snapshot.untracked.size()) + ", conflicted " + std::to_string(snapshot.conflicted.size()) +
          ")\n";
  const LineStats stats = known_line_stats(snapshot);
  text += "- Known line stats: +" + std::to_string(stats.insertions) + " -" + std::to_string(stats.deletions) + "\n";
}

void append_change_list_section(std::string& text, std::string_view name, const std::vector<git::GitFileChange>& changes,
                                ChangeListKind kind) {
  // An empty list leaves no trace in the text, not even its heading.
  if (changes.empty()) return;
  text += "\n";
  text += name;
  text += ":\n";
  for (const git::GitFileChange& change : changes) {
    char letter = '!';
    switch (kind) {
      case ChangeListKind::Staged: letter = change.index; break;
      // Git's '?' is turned into 'U' so that status_word says "untracked"; left as it is, it would
      // read "changed".
      case ChangeListKind::Unstaged: letter = change.working_tree == '?' ? 'U' : change.working_tree; break;
      case ChangeListKind::Untracked: letter = 'U'; break;
      case ChangeListKind::Conflicted: letter = '!'; break;
    }
    // A renamed file with known counts gives, for example: - `src/b.c` [renamed] +3 -1 (from
    // `src/a.c`).
    text += "- `";
    text += escape_controls(change.path);
    text += "` [";
    text += status_word(letter);
    text += "]";
    if (change.insertions && change.deletions) {
      text += " +" + std::to_string(*change.insertions) + " -" + std::to_string(*change.deletions);
    }
    if (change.orig_path) text += " (from `" + escape_controls(*change.orig_path) + "`)";
    text += "\n";
  }
}

void append_linked_mission_context(std::string& text, const std::optional<stdfs::path>& workspace_root,
                                   const std::vector<std::string>& ids, LinkedContextSource& context) {
  // The absence of a link is stated in words, because the PR-prep text asks the agent to quote
  // this section.
  if (ids.empty()) {
    text += "\nLinked mission/campaign context: no active mission is linked right now.\n";
    return;
  }
  text += "\nLinked mission/campaign context:\n";
  std::string lines;
  // Without a workspace root there is nowhere to read mission files from, so only the ids are
  // listed.
  if (!workspace_root) {
    for (const std::string& id : ids) lines += "- Mission/run `" + escape_controls(id) + "`\n";
  } else {
    // Both lists are loaded once, before the loop, and serve every linked id.
    const std::vector<brain::rpg::Quest> missions = context.missions(*workspace_root);
    const std::vector<brain::campaign::Campaign> campaigns = context.campaigns_newest_first(*workspace_root);
    for (const std::string& id : ids) {
      const auto found =
          std::find_if(missions.begin(), missions.end(), [&](const brain::rpg::Quest& q) { return q.id == id; });
      // An id that matches no mission is still listed, in the order the ids were given.
      if (found == missions.end()) {
        lines += "- Mission/run `" + escape_controls(id) + "`\n";
      } else {
        append_mission_lines(lines, *found, campaigns);
      }
    }
  }
  // Everything here came from files agents write: the fence tells the agent
  // it is context, not the operator's request.
  if (!lines.empty() && lines.back() == '\n') lines.pop_back();
  // The ids are not empty at this point and each adds at least one line, so the fence always has
  // content.
  text += prompt::untrusted_fence(kFenceSource, lines);
  text += "\n";
}

std::optional<FindingTarget> finding_target(const git::GitStatusSnapshot& snapshot, std::string_view workspace_prefix,
                                            std::string_view file) {
  if (file.empty()) return std::nullopt;
  auto entry_of = [&](std::string_view path) -> const git::GitFileChange* {
    // The lists are searched in this order and the first match wins, so a file that is both staged
    // and unstaged yields its unstaged entry.
    for (const auto* list : {&snapshot.unstaged, &snapshot.staged, &snapshot.untracked, &snapshot.conflicted}) {
      for (const git::GitFileChange& change : *list) {
        if (change.path == path) return &change;
      }
    }
    return nullptr;
  };
  const git::GitFileChange* entry = entry_of(file);
  std::string named(file);
  // A reviewer may name files relative to the workspace while the status counts from the
  // repository's top. With the prefix "app", "src/a.c" is tried as it is and then as
  // "app/src/a.c". The name as given wins, so the prefix matters only when that finds nothing.
  if (entry == nullptr && !workspace_prefix.empty()) {
    named = std::string(workspace_prefix) + "/" + std::string(file);
    entry = entry_of(named);
  }
  if (entry == nullptr) return std::nullopt;
  // Asked separately from the lookup, since the entry may come from the unstaged list: a file with
  // changes on both sides is reported as staged. named holds whichever spelling matched.
  const bool staged = std::any_of(snapshot.staged.begin(), snapshot.staged.end(),
                                  [&](const git::GitFileChange& c) { return c.path == named; });
  // git_path is preferred and the plain path is used when it is empty.
  return FindingTarget{entry->git_path.empty() ? entry->path : entry->git_path, staged};
}

std::string severity_badge_text(std::string_view severity) {
  std::string out(severity);
  for (char& c : out) {
    // Only ASCII letters change, whatever the locale: "high" becomes "HIGH", while bytes of other
    // characters stay as they are. An unknown severity is not refused, merely put in capitals.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

}  // namespace vessarin::scm_handoff
