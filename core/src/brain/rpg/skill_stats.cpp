/*
 * Keeps a brain's skill records in one JSON file and derives strength and duplicate judgements
 * from them. Encoding goes through a small append-only writer; decoding is all or nothing, since
 * one bad award or record fails read_award, then read_stat, then decode_skill_stats. A change
 * takes the brain write lock, loads with load_skill_stats_for_change, edits the list in memory and
 * saves it whole, as record_skill_use does. The plain load turns damage into an empty list, so a
 * save must not start from it. The scoring and pruning functions touch no file and work from the
 * records and time passed in.
 */
#include "brain/rpg/skill_stats.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>

#include "brain/base/layout.hpp"
#include "brain/base/write_lock.hpp"
#include "brain/rpg/quest_store.hpp"
#include "util/fs.hpp"
#include "util/json.hpp"
#include "util/json_float.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::brain::rpg {

namespace {

// -- Writing ------------------------------------------------------------------

class StatsWriter {
 public:
  // The string is held by reference and must outlive the writer; encode_skill_stats also pushes
  // the list's brackets and commas into it directly.
  explicit StatsWriter(std::string& out) : out_(out) {}
  // One flag serves nested objects too: open() sets it for the first inner key, and close() clears
  // it because the enclosing object then holds at least the member just closed. Keys a, b holding
  // c, then d come out as {"a":1,"b":{"c":2},"d":3}.
  StatsWriter& key(std::string_view k) {
    if (!first_) out_.push_back(',');
    first_ = false;
    text(k);
    out_.push_back(':');
    return *this;
  }
  // Keys and values both pass through the JSON dump, so quotes and control characters in a
  // description or a mission id are escaped.
  void text(std::string_view s) { out_ += json::dump_compact(Json(std::string(s))); }
  void number(std::uint64_t n) { out_ += std::to_string(n); }
  // A value JSON cannot hold (not finite) is stored as 0.0 so the file
  // reads back.
  void f32(float v) { out_ += std::isfinite(v) ? json::format_f32(v) : std::string("0.0"); }
  void boolean(bool b) { out_ += b ? "true" : "false"; }
  void open() {
    out_.push_back('{');
    first_ = true;
  }
  void close() {
    out_.push_back('}');
    first_ = false;
  }

 private:
  std::string& out_;
  bool first_ = true;
};

void write_award(StatsWriter& w, const XpAward& a) {
  w.open();
  w.key("slug").text(a.slug);
  w.key("gained").number(a.gained);
  w.key("leveledUp").boolean(a.leveled_up);
  w.key("oldLevel").number(a.old_level);
  w.key("newLevel").number(a.new_level);
  w.key("newStrength").f32(a.new_strength);
  w.close();
}

void write_stat(StatsWriter& w, const SkillStat& s) {
  w.open();
  w.key("slug").text(s.slug);
  w.key("name").text(s.name);
  w.key("level").number(s.level);
  w.key("xp").number(s.xp);
  w.key("xpToNext").number(s.xp_to_next);
  w.key("strength").f32(s.strength);
  w.key("reliability").f32(s.reliability);
  w.key("attempts").number(s.attempts);
  w.key("completions").number(s.completions);
  w.key("lastUsedAt").text(s.last_used_at);
  w.key("description").text(s.description);
  w.key("usageCount").number(s.usage_count);
  w.key("archived").boolean(s.archived);
  if (!s.mission_awards.empty()) {
    w.key("missionAwards").open();
    for (const auto& [mission, award] : s.mission_awards) {
      w.key(mission);
      write_award(w, award);
    }
    w.close();
  }
  w.close();
}

// -- Reading ------------------------------------------------------------------

// One member into `out`: false when it is present with the wrong type, or
// required and missing (a JSON null counts as missing); absent leaves the
// default.
template <typename T>
bool member(const json::Record& record, std::string_view key, T& out, bool required = false) {
  // The result has two layers: the outer one is empty on a wrong type, the inner one when the key
  // is absent or null.
  auto value = record.optional<T>(key);
  if (!value) return false;
  if (!*value) return !required;
  out = std::move(**value);
  return true;
}

// A required 32-bit float; one out of its range fails.
bool f32_member(const json::Record& record, std::string_view key, float& out) {
  double wide = 0;
  if (!member(record, key, wide, true)) return false;
  // The finite test has to follow the narrowing: 1e39 is a finite double but lies beyond the range
  // of a float.
  out = static_cast<float>(wide);
  return std::isfinite(out);
}

std::optional<XpAward> read_award(const Json& value) {
  auto record = json::Record::of(value, "award");
  if (!record) return std::nullopt;
  XpAward a;
  // An award has no optional keys, so a single missing one makes the whole file count as damaged.
  if (!member(*record, "slug", a.slug, true) || !member(*record, "gained", a.gained, true) ||
      !member(*record, "leveledUp", a.leveled_up, true) || !member(*record, "oldLevel", a.old_level, true) ||
      !member(*record, "newLevel", a.new_level, true) || !f32_member(*record, "newStrength", a.new_strength)) {
    return std::nullopt;
  }
  return a;
}

std::optional<SkillStat> read_stat(const Json& value) {
  auto record = json::Record::of(value, "skill");
  if (!record) return std::nullopt;
  const json::Record& r = *record;
  SkillStat s;
  // The counters, lastUsedAt, description and archived may be absent, so a record without them
  // still loads with SkillStat's defaults.
  if (!member(r, "slug", s.slug, true) || !member(r, "name", s.name, true) || !member(r, "level", s.level, true) ||
      !member(r, "xp", s.xp, true) || !member(r, "xpToNext", s.xp_to_next, true) ||
      !f32_member(r, "strength", s.strength) || !f32_member(r, "reliability", s.reliability) ||
      !member(r, "attempts", s.attempts) || !member(r, "completions", s.completions) ||
      !member(r, "lastUsedAt", s.last_used_at) || !member(r, "description", s.description) ||
      !member(r, "usageCount", s.usage_count) || !member(r, "archived", s.archived)) {
    return std::nullopt;
  }
  // Three outcomes: a wrong type fails the record, an absent object is a null pointer and leaves
  // the awards empty, otherwise each entry is read under its mission id.
  auto awards = r.optional_object("missionAwards");
  if (!awards) return std::nullopt;
  if (*awards != nullptr) {
    for (auto it = (*awards)->begin(); it != (*awards)->end(); ++it) {
      auto award = read_award(it.value());
      if (!award) return std::nullopt;
      s.mission_awards.emplace(it.key(), std::move(*award));
    }
  }
  return s;
}

std::string time_now(const Clock& clock) { return timefmt::rfc3339_ms(clock.now_ms()); }

}  // namespace

stdfs::path skill_stats_path(const stdfs::path& root) { return brain_dir(root) / std::string(kSkillStatsFile); }

std::string encode_skill_stats(const std::vector<SkillStat>& stats) {
  std::string out;
  // A size estimate that only spares reallocations; longer records still fit.
  out.reserve(64 + stats.size() * 256);
  StatsWriter w(out);
  w.open();
  w.key("schemaVersion").number(1);
  w.key("skills");
  // List items have no key, so key() cannot place their commas and the loop below does it.
  out.push_back('[');
  for (std::size_t i = 0; i < stats.size(); ++i) {
    if (i > 0) out.push_back(',');
    write_stat(w, stats[i]);
  }
  out.push_back(']');
  w.close();
  out.push_back('\n');
  return out;
}

std::optional<std::vector<SkillStat>> decode_skill_stats(std::string_view text) {
  // The document parser would skip a byte-order mark; the file never has one.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  auto document = json::parse(text);
  if (!document) return std::nullopt;
  auto file = json::Record::of(*document, "skills.json");
  if (!file) return std::nullopt;
  std::uint32_t version = 1;  // read, not checked
  if (!member(*file, "schemaVersion", version)) return std::nullopt;
  auto list = file->optional_list("skills");
  if (!list) return std::nullopt;
  std::vector<SkillStat> stats;
  // A file without a list is valid and holds no records, which differs from the nullopt given for
  // damaged text.
  if (*list == nullptr) return stats;
  stats.reserve((*list)->size());
  for (const Json& item : **list) {
    auto stat = read_stat(item);
    if (!stat) return std::nullopt;
    stats.push_back(std::move(*stat));
  }
  return stats;
}

std::vector<SkillStat> load_skill_stats(const stdfs::path& root, const Clock& clock) {
  auto text = read_to_string_with_retry(skill_stats_path(root), clock);
  if (!text) return {};
  return decode_skill_stats(*text).value_or(std::vector<SkillStat>{});
}

Result<std::vector<SkillStat>> load_skill_stats_for_change(const stdfs::path& root, const Clock& clock,
                                                           const NoticeSink& notices) {
  const stdfs::path file = skill_stats_path(root);
  auto text = read_to_string_with_retry(file, clock);
  // A missing file is tested first because it is the normal start of a new brain and must not be
  // reported as damage.
  if (!text && text.error().kind == ErrorKind::NotFound) return std::vector<SkillStat>{};
  // Text that is not UTF-8 is as damaged as text that does not parse.
  if (!text && text.error().kind != ErrorKind::InvalidData) {
    return Error(text.error().kind, file.string() + " cannot be read (" + text.error().message +
                                        "), so the skill statistics are not changed");
  }
  if (text) {
    if (auto stats = decode_skill_stats(*text)) return std::move(*stats);
  }
  // Reached with text that did not decode or was not UTF-8. The file must be out of the way before
  // the empty list is returned, since the caller's save would otherwise overwrite the damaged
  // records.
  auto moved = fs::move_aside_corrupt(file, clock);
  if (!moved) {
    const std::string message = "The skill statistics file " + file.string() +
                                " is damaged and could not be moved aside (" + moved.error().message +
                                "); skill statistics will not be saved until it is repaired.";
    notices.notify(message);
    // Returning an error rather than an empty list stops the caller before its save, so the
    // damaged file stays where it is.
    return Error(ErrorKind::InvalidData, message);
  }
  notices.notify("The skill statistics file " + file.string() + " is damaged; it was moved aside to " +
                 moved->string() + " and the statistics start again from the installed skills.");
  return std::vector<SkillStat>{};
}

Status save_skill_stats(const stdfs::path& root, const std::vector<SkillStat>& stats, const Clock& clock) {
  if (auto st = ensure_brain_layout(root, clock); !st) return st;
  return write_file_atomically(skill_stats_path(root), encode_skill_stats(stats), clock);
}

void record_skill_use(const stdfs::path& root, std::span<const std::string> slugs, QuestStore& quests,
                      const Clock& clock, const NoticeSink& notices) {
  // A skill named twice in one call counts as one use: " pdf ", "pdf" and "" leave just "pdf". A
  // linear search keeps the order of first mention, which the log lines follow.
  std::vector<std::string> used;
  for (const std::string& raw : slugs) {
    const std::string slug(text::trim(raw));
    if (slug.empty() || std::find(used.begin(), used.end(), slug) != used.end()) continue;
    used.push_back(slug);
  }
  if (used.empty()) return;
  // The lock is held until the function returns, so the load, the save and the log entries all
  // happen under it.
  auto lock = BrainWriteLock::acquire(root, clock);
  if (!lock) return;
  auto stats = load_skill_stats_for_change(root, clock, notices);
  if (!stats) return;
  const std::string now = time_now(clock);
  for (const std::string& slug : used) {
    auto it = std::find_if(stats->begin(), stats->end(), [&](const SkillStat& s) { return s.slug == slug; });
    if (it == stats->end()) {
      // With no other source for a name here, the slug serves as the name too.
      SkillStat fresh = new_skill_stat(slug, slug);
      fresh.usage_count = 1;
      fresh.last_used_at = now;
      // Appending can move the records and invalidate `it`, so the loop goes straight on and
      // searches afresh for the next slug.
      stats->push_back(std::move(fresh));
      continue;
    }
    if (it->usage_count < std::numeric_limits<std::uint32_t>::max()) ++it->usage_count;
    it->last_used_at = now;
    it->archived = false;
  }
  (void)save_skill_stats(root, *stats, clock);
  for (const std::string& slug : used) (void)quests.append_log(root, "skill-used", slug + " applied");
}

// Used 30 days ago (recency 0.5), 3 of 4 attempts completed (0.75), level 4 (3/6 = 0.5), 5 uses
// (0.5) and no bonus: 0.075 + 0.3 × 0.75 + 0.175 = 0.475.
float skill_strength_score(const SkillStat& stat, std::uint32_t bonus, std::int64_t now_ms) {
  float recency = 0.0F;
  if (const auto used = timefmt::parse_rfc3339(stat.last_used_at)) {
    // A last use in the future, as after a clock change, counts as just now; without the floor at
    // 0 the age would be negative.
    const std::int64_t seconds = std::max<std::int64_t>(0, timefmt::saturating_add(now_ms, -*used) / 1000);
    const float days = static_cast<float>(seconds) / 86400.0F;
    recency = std::min(1.0F, std::exp2(-days / 30.0F));
  }
  const float success =
      stat.attempts == 0 ? 0.0F : static_cast<float>(stat.completions) / static_cast<float>(stat.attempts);
  // Level 0 is handled apart because the unsigned level - 1 would wrap to a huge value. Level 7
  // and above give the full 1.
  const float level =
      stat.level == 0 ? 0.0F : std::min(1.0F, static_cast<float>(stat.level - 1) / 6.0F);
  const float uses = std::min(1.0F, static_cast<float>(stat.usage_count) / 10.0F);
  const float extra = std::min(1.0F, static_cast<float>(bonus) / 5.0F);
  const float raw = 0.15F * recency + 0.3F * std::max(success, level) + 0.35F * uses + 0.2F * extra;
  return std::clamp(raw, 0.0F, 1.0F);
}

float skill_strength_now(const SkillStat& stat, std::int64_t now_ms) { return skill_strength_score(stat, 0, now_ms); }

// Slug and name feed one set, so "pdf-reader" with the name "The PDF Reader v2" gives pdf, reader
// and v2.
std::set<std::string> skill_keywords(std::string_view slug, std::string_view name) {
  static constexpr std::string_view kStopWords[] = {"a", "an", "the", "from", "for", "of"};
  std::set<std::string> out;
  const auto add = [&](std::string_view source) {
    std::string word;
    const auto flush = [&] {
      if (word.size() >= 2 && std::find(std::begin(kStopWords), std::end(kStopWords), word) == std::end(kStopWords)) {
        out.insert(word);
      }
      word.clear();
    };
    for (const char c : source) {
      const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (alnum) {
        word.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
      } else {
        flush();
      }
    }
    // The last word has no separator after it, so it is added here.
    flush();
  };
  add(slug);
  add(name);
  return out;
}

bool is_keyword_subset(const std::set<std::string>& a, const std::set<std::string>& b) {
  // The size test is a shortcut; std::includes then needs both ranges sorted, which std::set
  // guarantees. An empty `a` is a subset of everything, so skill_is_prunable checks for that
  // itself.
  if (a.size() > b.size()) return false;
  return std::includes(b.begin(), b.end(), a.begin(), a.end());
}

bool skill_is_prunable(const std::vector<SkillStat>& all, const SkillStat& skill, std::int64_t now_ms) {
  // A record without uses can still score through its level: at level 5 it has at least 0.3 × 4/6
  // = 0.2, so this test spares it and only the duplicate tests can select it.
  if (skill.usage_count == 0 && skill_strength_score(skill, 0, now_ms) <= 0.15F) return true;
  const bool named = !text::trim(skill.name).empty();
  const std::set<std::string> mine = skill_keywords(skill.slug, skill.name);
  for (const SkillStat& other : all) {
    // The record itself is in `all` and would match its own name and keywords, so it is skipped by
    // slug.
    if (other.slug == skill.slug || other.archived || (other.attempts == 0 && other.completions == 0)) continue;
    // Blank names are kept out, or two unnamed skills would count as duplicates of each other.
    if (named && skill.name.size() == other.name.size() && text::equals_ignore_ascii_case(skill.name, other.name)) {
      return true;
    }
    // The test runs both ways: {pdf} and {pdf, reader} match whichever of the two is being judged.
    // Empty sets are excluded because they would match every skill.
    const std::set<std::string> theirs = skill_keywords(other.slug, other.name);
    if (!mine.empty() && !theirs.empty() && (is_keyword_subset(mine, theirs) || is_keyword_subset(theirs, mine))) {
      return true;
    }
  }
  return false;
}

}  // namespace vessarin::brain::rpg
