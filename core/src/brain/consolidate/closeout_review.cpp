/*
 * Finds older project memories that cite the same files, pages or memory ids as a completed
 * mission's evidence, and words them as suggestions. The entry point reads the quest and memory
 * files, the builder intersects reference sets, and the formatter renders the result; neither
 * store is written. Both sides pass through evidence_reference, because matching is by equal
 * strings. Inputs are capped throughout, and a `bounded` flag, once set, stays set to tell the
 * reader that something may have been left out.
 */
#include "brain/consolidate/closeout_review.hpp"

#include <algorithm>
#include <fstream>

#include "brain/consolidate/usefulness.hpp"
#include "brain/rpg/quest_codec.hpp"
#include "brain/rpg/quest_store.hpp"
#include "memory/store.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::brain::consolidate {

namespace {

constexpr std::size_t kTextChars = 4096;
constexpr std::size_t kWordsRead = 128;
constexpr std::size_t kReferencesMax = 32;
constexpr std::size_t kWordBytesMax = 256;
constexpr std::size_t kEventsMax = 32;
constexpr std::size_t kEvidenceMax = 64;
constexpr std::size_t kMemoriesMax = 512;
constexpr std::size_t kRelatedMax = 32;
constexpr std::size_t kItemsMax = 5;

bool closeout_id_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool closeout_is_memory_id(std::string_view w) {
  return w.size() >= 4 && w.starts_with("mem_") && std::all_of(w.begin(), w.end(), closeout_id_char);
}

// The words of `text` split at Unicode white space, at most `max_words`
// (and a count of all of them in `total`).
std::vector<std::string_view> closeout_words(std::string_view text, std::size_t max_words, std::size_t& total) {
  std::vector<std::string_view> words;
  total = 0;
  std::size_t start = std::string_view::npos;
  std::size_t i = 0;
  // Ends the open word, if there is one. Words past `max_words` are still counted in `total` but
  // not stored, and the stored views point into `text`, which must outlive them.
  const auto close = [&](std::size_t end) {
    if (start == std::string_view::npos) return;
    ++total;
    if (words.size() < max_words) words.push_back(text.substr(start, end - start));
    start = std::string_view::npos;
  };
  while (i < text.size()) {
    const text::DecodedChar c = text::decode_char(text.substr(i));
    // At least one byte, so the loop moves on even if decoding reports a length of zero.
    const std::size_t len = std::max<std::size_t>(c.length, 1);
    if (c.valid && text::is_white_space(c.cp)) {
      close(i);
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  // The last word has no white space after it to close it.
  close(text.size());
  return words;
}

// Replaces each control character with one space, so a memory's text stays on one line of the
// report: "a", line feed, "b" becomes "a b". The limit counts decoded characters, not bytes, so
// the cut does not split a valid multi-byte character.
std::string closeout_clean(std::string_view s, std::size_t max_chars) {
  std::string out;
  std::size_t i = 0;
  std::size_t chars = 0;
  while (i < s.size() && chars < max_chars) {
    const text::DecodedChar c = text::decode_char(s.substr(i));
    const std::size_t len = std::max<std::size_t>(c.length, 1);
    if (c.valid && (c.cp < 32 || (c.cp >= 127 && c.cp <= 159))) {
      out += ' ';
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
    ++chars;
  }
  return out;
}

// The file's text when it opens and holds at most 4 MiB.
std::optional<std::string> closeout_read_capped(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  // One byte more than the limit is requested, so a file that is too large shows itself by filling
  // the extra byte. A shorter file ends the read early, which is normal; hence only bad() is
  // tested.
  std::string text(kCloseoutStoreLimit + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  const auto got = static_cast<std::size_t>(in.gcount());
  if (in.bad() || got > kCloseoutStoreLimit) return std::nullopt;
  text.resize(got);
  return text;
}

}  // namespace

// Brings one word to a comparable form, or gives none if it is not a reference. For example
// `(./src\main.cpp:42),` loses its punctuation, gets forward slashes, drops "./" and then ":42",
// and comes out as "src/main.cpp".
std::optional<std::string> evidence_reference(std::string_view word) {
  constexpr std::string_view strip = "\"'(),;[]`{}";
  while (!word.empty() && strip.find(word.front()) != std::string_view::npos) word.remove_prefix(1);
  while (!word.empty() && strip.find(word.back()) != std::string_view::npos) word.remove_suffix(1);
  if (word.empty() || word.size() > kWordBytesMax) return std::nullopt;
  while (!word.empty() && word.back() == '.') word.remove_suffix(1);
  std::string w(word);
  std::replace(w.begin(), w.end(), '\\', '/');
  if (w.starts_with("./")) w.erase(0, 2);
  if (w.empty()) return std::nullopt;
  // Must come before the cut at the colon, which would reduce an address to "https".
  if (closeout_is_memory_id(w) || w.starts_with("https://") || w.starts_with("http://")) return w;
  // Drops a line number. It also turns "C:/src/a.cpp" into "C", which the slash test below
  // rejects.
  if (const auto colon = w.find(':'); colon != std::string::npos) w.resize(colon);
  if (w.empty() || w.front() == '-' || w.front() == '/' || w.find('*') != std::string::npos) return std::nullopt;
  const auto slash = w.rfind('/');
  // A path needs a slash and a dot in its last part: "src/a.cpp" passes, while "README.md",
  // "src/Makefile" and "and/or" do not.
  if (slash == std::string::npos || w.find('.', slash + 1) == std::string::npos) return std::nullopt;
  std::size_t start = 0;
  while (start <= w.size()) {
    const auto end = std::min(w.find('/', start), w.size());
    // Only a whole segment of ".." is refused: "a/../b.cpp" fails, "a/..b/c.cpp" passes.
    if (std::string_view(w).substr(start, end - start) == "..") return std::nullopt;
    start = end + 1;
  }
  return w;
}

EvidenceSet collect_evidence_references(std::string_view text) {
  const std::string_view head = text::take_chars(text, kTextChars);
  std::size_t total = 0;
  EvidenceSet refs;
  std::size_t found = 0;
  for (std::string_view word : closeout_words(head, kWordsRead, total)) {
    // Repeats count towards the limit, so the set may hold fewer than 32 entries when the loop
    // stops.
    if (found == kReferencesMax) break;
    if (auto ref = evidence_reference(word)) {
      ++found;
      refs.insert(std::move(*ref));
    }
  }
  return refs;
}

// Collects the references and sets `bounded` if the limits may have cut anything. The flag is
// never cleared here, so one variable can gather the answer over many texts.
EvidenceSet evidence_references(std::string_view text, bool& bounded) {
  const std::string_view head = text::take_chars(text, kTextChars + 1);
  if (text::char_count(text) > kTextChars) bounded = true;
  std::size_t total = 0;
  const std::vector<std::string_view> words = closeout_words(head, kWordsRead, total);
  // There cannot be more references than words, so up to 32 words cannot exceed the reference
  // limit. Beyond that the text is flagged without checking how many of the words are references.
  if (total > kReferencesMax) bounded = true;
  if (std::any_of(words.begin(), words.end(), [](std::string_view w) { return w.size() > kWordBytesMax; })) {
    bounded = true;
  }
  EvidenceSet refs = collect_evidence_references(head);
  if (refs.size() == kReferencesMax) bounded = true;
  return refs;
}

CloseoutReview build_closeout_review(const std::vector<memory::MemoryRecord>& memories, std::size_t count,
                                     const rpg::Quest& mission, const Clock& clock) {
  CloseoutReview review;
  const auto created = timefmt::parse_rfc3339(mission.created_at);
  // Only a completed mission with a readable creation time is compared; otherwise the review is
  // empty and unbounded, which the formatter turns into no text.
  if (mission.status != rpg::QuestStatus::Completed || !created) return review;
  std::vector<const std::string*> evidence;
  std::size_t visited_strings = 0;
  const std::size_t events = mission.event_log.size();
  for (std::size_t n = 0; n < events && n < kEventsMax; ++n) {
    // Walks back from the end of the log: with 40 events it reads indexes 39 down to 8 and leaves
    // out the first eight.
    const rpg::MissionEvent& e = mission.event_log[events - 1 - n];
    // Counts every string of the visited events, stored or not, so that going over the evidence
    // limit can be noticed below.
    visited_strings += e.evidence.size();
    for (const std::string& s : e.evidence) {
      if (evidence.size() < kEvidenceMax) evidence.push_back(&s);
    }
  }
  review.bounded = count > kMemoriesMax || events > kEventsMax || visited_strings > kEvidenceMax;
  EvidenceSet mission_refs;
  for (const std::string* s : evidence) {
    if (text::char_count(*s) > kTextChars) review.bounded = true;
    mission_refs.merge(evidence_references(*s, review.bounded));
  }
  // Without mission references no memory could match, so the scan is skipped.
  if (!mission_refs.empty()) {
    const std::size_t looked = std::min(memories.size(), kMemoriesMax);
    for (std::size_t i = 0; i < looked; ++i) {
      const memory::MemoryRecord& m = memories[i];
      if (!memory::memory_in_force(m, memory::MemoryOrigin::Project, clock)) continue;
      if (memory::memory_recall_class(m, clock) == memory::MemoryLifecycleClass::Episode) continue;
      if (m.mission_ownership.has_value()) continue;
      using K = memory::MemoryKind;
      if (m.kind != K::Lesson && m.kind != K::Fact && m.kind != K::Warning && m.kind != K::Skill) continue;
      const auto since = timefmt::parse_rfc3339(m.valid_from.empty() ? m.created_at : m.valid_from);
      // Only claims dated strictly before the mission's creation are kept. One with the same time,
      // or with a date that cannot be parsed, is passed over.
      if (!since || *since >= *created) continue;
      EvidenceSet refs = evidence_references(m.text, review.bounded);
      std::size_t related = 0;
      for (const auto* list : {&m.related_files, &m.related_pages}) {
        for (const std::string& entry : *list) {
          // The limit spans both lists together: with 20 files and 20 pages, all the files and the
          // first 12 pages are read.
          if (related++ >= kRelatedMax) {
            review.bounded = true;
            continue;
          }
          refs.merge(evidence_references(entry, review.bounded));
        }
      }
      // Lets evidence that names the memory's own id count as a match, even if the two share no
      // file.
      refs.insert(m.id);
      CloseoutReviewItem item;
      std::set_intersection(refs.begin(), refs.end(), mission_refs.begin(), mission_refs.end(),
                            std::back_inserter(item.shared_references));
      if (item.shared_references.empty()) continue;
      item.memory_id = closeout_clean(m.id, 100);
      item.claim = closeout_clean(m.text, 160);
      review.items.push_back(std::move(item));
    }
  }
  // Sorted before the cut, so which five items remain depends on their ids and not on their order
  // in the store.
  std::stable_sort(review.items.begin(), review.items.end(),
                   [](const CloseoutReviewItem& a, const CloseoutReviewItem& b) { return a.memory_id < b.memory_id; });
  if (review.items.size() > kItemsMax) {
    review.bounded = true;
    review.items.resize(kItemsMax);
  }
  return review;
}

std::string format_closeout_review(const CloseoutReview& review) {
  // An empty but bounded review still produces text, so that finding nothing is not taken for a
  // complete check.
  if (review.items.empty() && !review.bounded) return {};
  std::string out =
      "\n\nMemory closeout review (suggestions only; no memories changed):\nReview older claims, if listed, against "
      "recorded mission evidence. Overlap is not contradiction; inspect the current source and claim before "
      "correcting anything. Do not supersede based on this list alone.\n";
  for (const CloseoutReviewItem& item : review.items) {
    out += "- " + item.memory_id + ": " + item.claim + "\n";
    out += "  Evidence reference(s): " + text::join(item.shared_references, ", ") + "\n";
  }
  if (review.bounded) {
    out += "Bounded review: some inputs/results were omitted; this is not an exhaustive stale-claim audit.\n";
  }
  return out;
}

std::string memory_closeout_review(const std::filesystem::path& workspace, std::string_view mission_id,
                                   const Clock& clock) {
  const auto quests_text = closeout_read_capped(rpg::quest_file_path(workspace));
  const auto missions = quests_text ? rpg::decode_missions(*quests_text) : std::nullopt;
  // Points into `missions`, which must therefore stay alive until the review is built.
  const rpg::Quest* mission = nullptr;
  if (missions) {
    const auto it = std::find_if(missions->quests.begin(), missions->quests.end(),
                                 [&](const rpg::Quest& q) { return q.id == mission_id; });
    if (it != missions->quests.end()) mission = &*it;
  }
  // An unreadable or oversized quest file, one that does not decode, and an unknown mission id all
  // end in this same answer.
  if (mission == nullptr) return std::string(kCloseoutSkipped);
  const auto store_text = closeout_read_capped(memory::memory_store_path(workspace));
  if (!store_text) return std::string(kCloseoutSkipped);
  auto memories = memory::parse_memory_store(*store_text);
  if (!memories) return std::string(kCloseoutSkipped);
  // The full size is passed as the count: with 600 memories the builder examines the first 512 and
  // marks the review as bounded.
  return format_closeout_review(build_closeout_review(*memories, memories->size(), *mission, clock));
}

}  // namespace vessarin::brain::consolidate
