/*
 * Turns growth of a project's commit count into skill experience. The watch's poll limits how
 * often it asks git, remembers the last count, and on a rise passes the newest commit's subject
 * and file list to award_commit_xp. That function compares keywords with the installed skills'
 * names, then updates the skill statistics and the quest log under the brain write lock. The git
 * calls finish before that lock is taken, so a slow repository does not hold it.
 */
#include "skills/commit_xp.hpp"

#include <algorithm>
#include <charconv>

#include "brain/base/embedding.hpp"
#include "brain/base/write_lock.hpp"
#include "brain/rpg/memory_use_log.hpp"
#include "brain/rpg/mission_credit.hpp"
#include "brain/rpg/quest_store.hpp"
#include "brain/rpg/skill_stats.hpp"
#include "git/base/git_runner.hpp"
#include "skills/skills_library.hpp"
#include "util/slug.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::skills {

// Statistics and quest file are loaded afresh for each matching skill, so a change whose save
// failed is not carried into the next skill's save.
std::vector<brain::XpAward> award_commit_xp(const stdfs::path& workspace, std::string_view subject,
                                            const std::vector<std::string>& files, brain::rpg::QuestStore& quests) {
  const Clock& clock = quests.clock();
  std::vector<brain::XpAward> out;
  auto lock = brain::BrainWriteLock::acquire(workspace, clock);
  if (!lock) return out;
  std::string text(subject);
  // The space keeps the end of one path from fusing with the start of the next into a single
  // token.
  for (const std::string& f : files) text += " " + f;
  const std::vector<std::string> tokens = brain::keyword_tokens(text);
  if (tokens.empty()) return out;
  const std::string source = "commit: " + brain::rpg::clip_query(subject, 48).value_or(std::string());
  for (const brain::InstalledSkill& skill : list_skills(workspace)) {
    const std::vector<std::string> words = brain::keyword_tokens(skill.name);
    const bool shares = std::any_of(words.begin(), words.end(), [&](const std::string& w) {
      return std::find(tokens.begin(), tokens.end(), w) != tokens.end();
    });
    if (!shares) continue;
    const std::string slug = text::slugify(skill.name);
    auto stats = brain::rpg::load_skill_stats_for_change(workspace, clock, quests.notices());
    if (!stats) continue;
    auto stat = std::find_if(stats->begin(), stats->end(), [&](const brain::SkillStat& s) { return s.slug == slug; });
    if (stat == stats->end()) {
      // push_back may move the vector's elements, so the iterator is taken again afterwards.
      stats->push_back(brain::new_skill_stat(slug, skill.name));
      stat = std::prev(stats->end());
    }
    brain::XpAward award = brain::rpg::award_skill_xp(*stat, kCommitXp, clock);
    // Statistics go first: if they cannot be saved, the log gets no entry for XP that was not
    // stored.
    if (!brain::rpg::save_skill_stats(workspace, *stats, clock)) continue;
    // Both entries in one save of the quest file.
    brain::rpg::QuestStoreFile file = quests.load(workspace);
    const std::string now = timefmt::rfc3339_ms(clock.now_ms());
    if (award.leveled_up) {
      file.log.push_back({now, "level-up", slug + " reached level " + std::to_string(award.new_level)});
    }
    file.log.push_back({now, "xp-award", slug + " +" + std::to_string(kCommitXp) + " XP (" + source + ")"});
    if (!quests.save(workspace, file)) continue;
    out.push_back(std::move(award));
  }
  return out;
}

}  // namespace vessarin::skills

namespace vessarin::skills {

std::vector<brain::XpAward> CommitXpWatch::poll(const stdfs::path& workspace, double now_seconds,
                                                brain::rpg::QuestStore& quests) {
  // An empty workspace_ also differs from any path, so the very first poll comes through here.
  if (workspace_ != workspace) {
    // Another project: its history starts from its own count.
    workspace_ = workspace;
    count_.reset();
    last_check_.reset();
  }
  if (last_check_ && now_seconds - *last_check_ < kIntervalSeconds) return {};
  // Set before git runs, so a failed count waits out the interval too instead of being retried on
  // the next poll.
  last_check_ = now_seconds;
  const Clock& clock = quests.clock();
  const git::GitOutput counted = git::run_git_retrying_on_index_lock(workspace, {"rev-list", "--count", "HEAD"}, clock);
  if (counted.code != 0) return {};
  std::uint64_t count = 0;
  const std::string_view digits = text::trim(counted.stdout_text);
  const auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  // The whole trimmed text must be a number: "41" passes, while empty output or trailing text ends
  // the poll with count_ unchanged.
  if (parsed.ec != std::errc() || parsed.ptr != digits.data() + digits.size()) return {};
  const std::optional<std::uint64_t> before = count_;
  count_ = count;
  // The new count is kept even when it fell, so later rises are measured from there. Going from 40
  // to 43 yields one call, for the newest commit only.
  if (!before || count <= *before) return {};
  const git::GitOutput subject = git::run_git_retrying_on_index_lock(workspace, {"log", "-1", "--pretty=%s"}, clock);
  const git::GitOutput listed = git::run_git_retrying_on_index_lock(
      workspace, {"diff-tree", "--no-commit-id", "--name-only", "-r", "HEAD"}, clock);
  std::vector<std::string> files;
  std::string_view rest = listed.stdout_text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = text::trim(rest.substr(0, end));
    if (!line.empty()) files.emplace_back(line);
    // A last line without a newline has been added by now; npos + 1 would wrap to 0 and the loop
    // would never advance.
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return award_commit_xp(workspace, text::trim(subject.stdout_text), files, quests);
}

}  // namespace vessarin::skills
