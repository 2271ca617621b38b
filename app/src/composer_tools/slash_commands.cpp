/*
 * Turns prompt text that begins with "/" into a typed command, and supplies the rows a command
 * popup offers while one is typed. Parsing and completion are separate paths: parse_slash_command
 * reads the whole text, while slash_query_of takes just the first word, which rank_slash_entries
 * matches against a catalogue of built-in commands and installed skills. The campaign lookup
 * serves both the catalogue's optional campaign row and a campaign named by its id. No state is
 * kept here between calls, so results depend on the arguments and on what the campaign and quest
 * stores hold.
 */
#include "composer_tools/slash_commands.hpp"

#include <algorithm>
#include <memory>

#include "brain/base/progression_services.hpp"
#include "brain/campaign/campaign_file.hpp"
#include "brain/missions/mission_engine.hpp"
#include "brain/rpg/quest_store.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel {

namespace {

namespace camp = brain::campaign;
namespace rpg = brain::rpg;

// Makes sure the command's name ended: "/dispatch" and "/dispatch x" pass, "/dispatcher" does not.
bool slash_rest_starts_with_space(std::string_view rest) {
  if (rest.empty()) return true;
  const text::DecodedChar d = text::decode_char(rest);
  return d.valid && text::is_white_space(d.cp);
}

// The number of white-space-separated words, counted only up to four.
std::size_t slash_word_count(std::string_view s) {
  std::size_t words = 0;
  bool in_word = false;
  for (std::size_t at = 0; at < s.size() && words < 4;) {
    const text::DecodedChar d = text::decode_char(s.substr(at));
    const bool space = d.valid && text::is_white_space(d.cp);
    if (!space && !in_word) ++words;
    in_word = !space;
    at += std::max<std::size_t>(1, d.length);
  }
  return words;
}

// Splits at the first colon when at most three words stand before it and some text follows. "code
// review: fix the build" gives "code review" and "fix the build". With four words or more before
// the colon, or nothing after it, the whole text becomes the second value and the first stays
// empty.
SlashDispatch parse_dispatch_rest(std::string_view rest) {
  const std::string_view r = text::trim(rest);
  if (r.empty()) return SlashDispatch{};
  const std::size_t colon = r.find(':');
  if (colon != std::string_view::npos) {
    const std::string_view before = r.substr(0, colon);
    const std::string_view after = text::trim(r.substr(colon + 1));
    if (!after.empty() && slash_word_count(before) <= 3) {
      return SlashDispatch{std::string(text::trim(before)), std::string(after)};
    }
  }
  return SlashDispatch{std::string(), std::string(r)};
}

// A campaign needs an open state and at least one of its own quests outside the Done column, so
// one without quests is not runnable.
bool slash_campaign_runnable(const camp::Campaign& c, const std::vector<rpg::Quest>& quests, const Clock& clock) {
  if (c.status != camp::CampaignState::Planning && c.status != camp::CampaignState::Running &&
      c.status != camp::CampaignState::Paused) {
    return false;
  }
  return std::any_of(quests.begin(), quests.end(), [&](const rpg::Quest& q) {
    return q.campaign_id == c.id && q.board_column(clock) != rpg::BoardColumn::Done;
  });
}

}  // namespace

// Names are case-sensitive. The four plain commands must be the whole trimmed text, so "/clear
// now" is no command, while the other two accept an argument. None tells the caller that the text
// is not a command known here.
std::optional<SlashCommand> parse_slash_command(std::string_view text) {
  const std::string_view t = text::trim(text);
  if (t.empty() || !t.starts_with('/')) return std::nullopt;
  if (t == "/clear") return SlashClear{};
  if (t == "/compact") return SlashCompact{};
  if (t == "/tidy") return SlashTidy{};
  if (t == "/cancel") return SlashCancel{};
  constexpr std::string_view kRun = "/run-campaign";
  if (t.starts_with(kRun) && slash_rest_starts_with_space(t.substr(kRun.size()))) {
    // A bare "/run-campaign" gives an empty argument, which find_runnable_campaign takes as no
    // particular campaign.
    return SlashRunCampaign{std::string(text::trim(t.substr(kRun.size())))};
  }
  constexpr std::string_view kDispatch = "/dispatch";
  if (t.starts_with(kDispatch) && slash_rest_starts_with_space(t.substr(kDispatch.size()))) {
    return parse_dispatch_rest(t.substr(kDispatch.size()));
  }
  return std::nullopt;
}

// Lower-cases ASCII letters, keeps digits, turns every other character into a dash, and trims
// dashes at both ends. Runs of dashes inside stay: "C++ Helper!" becomes "c---helper".
std::string skill_slug(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x80) {
      if (c >= 'A' && c <= 'Z') {
        out.push_back(static_cast<char>(c - 'A' + 'a'));
      } else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
        out.push_back(c);
      } else {
        out.push_back('-');
      }
      ++i;
      continue;
    }
    // One dash for each character, not for each of its bytes.
    const text::DecodedChar d = text::decode_char(text.substr(i));
    out.push_back('-');
    // An invalid byte is stepped over alone, so decoding resumes at the very next byte.
    i += d.valid ? d.length : 1;
  }
  const std::size_t first = out.find_first_not_of('-');
  // Nothing but dashes means the text held no ASCII letter or digit. The empty result lets
  // skill_slash_entries try another name.
  if (first == std::string::npos) return {};
  const std::size_t last = out.find_last_not_of('-');
  return out.substr(first, last - first + 1);
}

std::vector<SlashCatalogEntry> builtin_slash_catalog(const std::optional<RunnableCampaign>& campaign) {
  std::vector<SlashCatalogEntry> out;
  out.push_back(SlashCatalogEntry{"clear", std::string(kClearDescription), std::nullopt, std::string(kSlashKindBuiltin), {}});
  out.push_back(
      SlashCatalogEntry{"compact", std::string(kCompactDescription), std::nullopt, std::string(kSlashKindBuiltin), {}});
  out.push_back(SlashCatalogEntry{"tidy", std::string(kTidyDescription), std::nullopt, std::string(kSlashKindBuiltin), {}});
  // The campaign row is offered only when the caller passes a campaign to run.
  if (campaign) {
    out.push_back(SlashCatalogEntry{"run-campaign",
                                    "Run the campaign \u201c" + campaign->title + "\u201d to completion (autonomous).",
                                    std::nullopt, std::string(kSlashKindBuiltin), {}});
  }
  return out;
}

std::vector<SlashCatalogEntry> skill_slash_entries(const std::vector<brain::InstalledSkill>& skills) {
  std::vector<SlashCatalogEntry> out;
  out.reserve(skills.size());
  for (const brain::InstalledSkill& s : skills) {
    std::string name = skill_slug(s.name);
    // A name written wholly in another script slugs to nothing, so the skill's stored slug stands
    // in. With neither, the skill gets no row, as there would be nothing to type.
    if (name.empty()) name = s.slug;
    if (name.empty()) continue;
    out.push_back(SlashCatalogEntry{std::move(name), s.description, s.path, std::string(kSlashKindSkill), s.name});
  }
  return out;
}

// An exact name beats a prefix, and a prefix beats a match inside: for "compact", the query
// "compact" scores 100, "comp" 50 and "pact" 25. An empty query gives each entry the same 1, and
// no match gives none, which drops the row.
std::optional<std::uint8_t> score_slash_entry(const SlashCatalogEntry& entry, std::string_view query) {
  if (query.empty()) return std::uint8_t{1};
  const std::string q = text::to_lower_ascii(query);
  const std::string name = text::to_lower_ascii(entry.name);
  if (name == q) return std::uint8_t{100};
  if (name.starts_with(q)) return std::uint8_t{50};
  if (name.find(q) != std::string::npos) return std::uint8_t{25};
  return std::nullopt;
}

std::vector<SlashCatalogEntry> rank_slash_entries(const std::vector<SlashCatalogEntry>& catalog, std::string_view query) {
  // Scored by index first, so a keystroke copies only the rows it keeps.
  std::vector<std::pair<std::uint8_t, std::size_t>> kept;
  kept.reserve(catalog.size());
  const std::string q = text::to_lower_ascii(query);
  for (std::size_t i = 0; i < catalog.size(); ++i) {
    if (const std::optional<std::uint8_t> s = score_slash_entry(catalog[i], q)) kept.emplace_back(*s, i);
  }
  // The sort has to be stable, so that equal scores keep the catalogue's order. An empty query
  // therefore lists the catalogue's first rows as they stand.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  if (kept.size() > kSlashPopupRows) kept.resize(kSlashPopupRows);
  std::vector<SlashCatalogEntry> out;
  out.reserve(kept.size());
  for (const auto& [score, i] : kept) out.push_back(catalog[i]);
  return out;
}

// Takes the text between the slash and the first white space, in lower case: "/Run-Campaign abc"
// gives "run-campaign". A lone "/" gives an empty query, which matches every entry, and so does
// text without a slash.
std::string slash_query_of(std::string_view text) {
  if (!text.starts_with('/')) return {};
  const std::string_view rest = text.substr(1);
  std::size_t end = 0;
  while (end < rest.size()) {
    const text::DecodedChar d = text::decode_char(rest.substr(end));
    if (d.valid && text::is_white_space(d.cp)) break;
    end += std::max<std::size_t>(1, d.length);
  }
  return text::to_lower_ascii(rest.substr(0, end));
}

// Tries the argument as an exact campaign id first, then takes the first runnable campaign, newest
// first. An id that is unknown or not runnable also ends in that second search.
std::optional<RunnableCampaign> find_runnable_campaign(brain::missions::MissionEngine* missions,
                                                       const std::filesystem::path& workspace,
                                                       std::string_view argument) {
  if (missions == nullptr) return std::nullopt;
  const Clock& clock = missions->clock();
  const std::vector<camp::Campaign> campaigns = camp::load_campaigns_newest_first(workspace, clock);
  if (campaigns.empty()) return std::nullopt;
  const std::shared_ptr<const rpg::QuestStoreFile> snap = missions->store().load_shared(workspace);
  const std::vector<rpg::Quest> no_quests;
  // The reference points into the snapshot, which the shared pointer keeps alive until the
  // function returns. Without a snapshot the list is empty, and no campaign counts as runnable.
  const std::vector<rpg::Quest>& quests = snap ? snap->quests : no_quests;
  const std::string_view wanted = text::trim(argument);
  if (!wanted.empty()) {
    for (const camp::Campaign& c : campaigns) {
      if (c.id == wanted && slash_campaign_runnable(c, quests, clock)) return RunnableCampaign{c.id, c.title};
    }
  }
  for (const camp::Campaign& c : campaigns) {
    if (slash_campaign_runnable(c, quests, clock)) return RunnableCampaign{c.id, c.title};
  }
  return std::nullopt;
}

std::optional<RunnableCampaign> newest_runnable_campaign(brain::missions::MissionEngine* missions,
                                                         const std::filesystem::path& workspace) {
  return find_runnable_campaign(missions, workspace, {});
}

std::string tidy_prompt_text(std::size_t live_turns) {
  // The phrase brings its own comma, so the sentence reads whole either way: 160 turns give "(160
  // live turns)", and from 161 on the phrase follows inside the parentheses.
  const std::string watermark = live_turns >= 161 ? ", already past the auto-fold watermark" : "";
  return "Walk me through cleaning up this project's chat and memory. This is still the one project conversation (" +
         std::to_string(live_turns) + " live turns" + watermark +
         "); do not start a second chat.\n\n"
         "1. MemoryRecall what this project already knows that this rail is repeating.\n"
         "2. MemoryRemember any durable fact/lesson still trapped only in the live transcript.\n"
         "3. MemoryConsolidate if the brain has redundancy (reversible).\n"
         "4. If the rail is still noisy, tell me to run /clear \u2014 that folds this season into Memory and keeps the "
         "same chat.\n"
         "5. Tell me what you filed and what you left alone. Confirm before applying any memory write.";
}

}  // namespace vessarin::agent_panel
