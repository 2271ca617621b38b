// The quest file's text: a compact single line with the keys in declaration
// order, and a reader in three tiers that keeps what it can of a damaged file.
//
// The strict tier reads each record as an object (keys in any order, unknown
// keys skipped, a key given twice refused) or as an array of its values in
// declaration order; defaults fill missing keys, a missing required key, a
// wrong type, an unsigned counter that is negative, fractional, written with
// an exponent or beyond 32 bits, and an enumerated text outside its list are
// errors; only white space may follow. When it fails, the salvage tier parses
// generic JSON (a repeated key keeps its last value) and drops the records
// that break the strict rules. When that fails too, every escaped UTF-16
// surrogate is deleted from the text and salvage runs once more. A text that
// no tier reads (a byte-order mark, invalid UTF-8) is the empty store.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "brain/rpg/quest_records.hpp"

namespace vessarin::brain::rpg {

// The whole file's text, its final line feed included.
std::string encode_quest_store(const QuestStoreFile& store);

// Which tier read a text.
enum class QuestTier { Strict, Salvaged, SurrogatesRemoved, Unreadable };

struct DecodedQuests {
  QuestStoreFile store;
  QuestTier tier = QuestTier::Strict;
};

DecodedQuests decode_quest_store_tiered(std::string_view text);
// Never fails: the store of the first tier that reads the text, else empty.
QuestStoreFile decode_quest_store(std::string_view text);

// The strict tier alone; none when it refuses the text.
std::optional<QuestStoreFile> decode_quest_store_strict(std::string_view text);
// The salvage tier alone; none when the text is not JSON at all.
std::optional<QuestStoreFile> salvage_quest_store(std::string_view text);
// The text with every escape "\u" + a UTF-16 surrogate's four hex digits removed.
std::string remove_surrogate_escapes(std::string_view text);

// The mission list alone, read strictly (`quests` required, every other key
// ignored, any broken mission failing the whole read).
std::optional<Missions> decode_missions(std::string_view text);

}  // namespace vessarin::brain::rpg
