/*
 * Checks how transcript entries and provider messages are turned into JSON and back, without
 * touching the disk. Reading is tolerant: a damaged optional part is dropped or given a default
 * while its entry stays, and an entry is refused when its role is missing or unknown. Most reading
 * rules sit in tables whose rows hold the stored text and the expected outcome. The writing tests
 * fix the exact compact text, then read it again to show which fields are lost on purpose.
 * Synthetic tool ids are checked against a hash built here by hand, because a saved tool without
 * an id must get the same one at each reading.
 */
#include "sessions/transcript.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <limits>

#include "util/siphash.hpp"

namespace vessarin::sessions {
namespace {

// Bad test input is reported as a failure here and then continues as a null Json, so a typing
// error in a row does not dereference an empty result.
Json parse(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.ok()) << text;
  return v.ok() ? *v : Json();
}

std::optional<TranscriptEntry> read(std::string_view text) { return transcript_entry_from_json(parse(text)); }

// A record with compact_events and review_first_edit left out, which lets one row check their
// defaults. It also serves as the object form beside the array form further down.
constexpr const char* kRunRecord =
    R"({"model":"m","stop_reason":"EndTurn","duration_ms":1,"tokens_in":2,"tokens_out":3,"tokens_total":5,)"
    R"("cache_read":0,"tool_calls":1,"cost_usd":null,"approvals":{"approved":1,"denied":0,"rejected_edits":0},)"
    R"("verify":{"mission_id":null,"mission_title":null,"command_count":0,"ran":false,"evidence":[]}})";

// The reader's and the stored provider form's tolerances, one row each.
TEST(TranscriptReading, EdgeCases) {
  // The check receives the optional itself, not the entry, so that a row can also expect a
  // refusal.
  struct Case {
    const char* what;
    std::string json;
    std::function<void(const std::optional<TranscriptEntry>&)> check;
  };
  // A std::string is needed because one row joins it to two literals with +, which plain character
  // pointers do not allow.
  const std::string run_record = kRunRecord;
  const Case cases[] = {
      {"role must be exact lower case", R"({"role":"User","text":"hi"})",
       [](const auto& e) { EXPECT_FALSE(e); }},
      {"no role", R"({"text":"hi"})", [](const auto& e) { EXPECT_FALSE(e); }},
      {"not an object", R"(["user","hi"])", [](const auto& e) { EXPECT_FALSE(e); }},
      {"role not a text", R"({"role":3})", [](const auto& e) { EXPECT_FALSE(e); }},
      {"note without text", R"({"role":"note"})",
       [](const auto& e) {
         // ASSERT_TRUE returns from this lambda only. The loop then goes on with the next row.
         ASSERT_TRUE(e);
         EXPECT_EQ(e->role, EntryRole::Note);
         EXPECT_EQ(e->text, "");
       }},
      {"running tool saved as ok", R"({"role":"tool","text":"","tool":{"id":"c1","name":"Read","summary":"Read a","result":"","ok":true,"ms":null}})",
       [](const auto& e) {
         ASSERT_TRUE(e && e->tool);
         // Only the ok flag is stored, so a tool that was still running when saved comes back as
         // Done. The null ms leaves its time unset.
         EXPECT_EQ(e->tool->status, ToolStatus::Done);
         EXPECT_FALSE(e->tool->elapsed_ms);
         EXPECT_EQ(e->tool->id, "c1");
       }},
      {"failed tool", R"({"role":"tool","text":"","tool":{"id":"c1","name":"Bash","summary":"","result":"x","ok":false,"ms":12}})",
       [](const auto& e) {
         ASSERT_TRUE(e && e->tool);
         EXPECT_EQ(e->tool->status, ToolStatus::Failed);
         EXPECT_EQ(e->tool->elapsed_ms, 12u);
       }},
      {"tool ok not a boolean", R"({"role":"tool","tool":{"id":"c","ok":"no","ms":-5}})",
       [](const auto& e) {
         ASSERT_TRUE(e && e->tool);
         // Failed needs a real false. The text "no" counts as no answer and gives Done, and the
         // negative time is dropped, not converted to a huge unsigned number.
         EXPECT_EQ(e->tool->status, ToolStatus::Done);
         EXPECT_FALSE(e->tool->elapsed_ms);
       }},
      {"tool not an object", R"({"role":"tool","tool":7})",
       [](const auto& e) {
         ASSERT_TRUE(e && e->tool);
         EXPECT_EQ(e->tool->name, "");
         EXPECT_EQ(e->tool->status, ToolStatus::Done);
         // The value 7 is read like a tool with every field empty, so the id is the hash of three
         // empty texts.
         EXPECT_EQ(e->tool->id, synth_tool_id("", "", ""));
       }},
      {"tool with empty id gets a synthetic one", R"({"role":"tool","tool":{"id":"","name":"Read","summary":"Read a","result":"abc"}})",
       [](const auto& e) {
         ASSERT_TRUE(e && e->tool);
         // An empty id is treated like a missing one. The id is then made from the name, summary
         // and result.
         EXPECT_EQ(e->tool->id, synth_tool_id("Read", "Read a", "abc"));
       }},
      {"document with only a name", R"({"role":"user","documents":[{"name":"notes.txt"}]})",
       [](const auto& e) {
         ASSERT_TRUE(e);
         ASSERT_EQ(e->documents.size(), 1u);
         const AttachedDocument& d = e->documents[0];
         EXPECT_EQ(d.source, DocumentSource::Paste);
         // Without a path of its own the document takes its name as the path. The null text
         // differs from an empty one: the content was not stored.
         EXPECT_EQ(d.context_path, "notes.txt");
         EXPECT_EQ(d.text, nullptr);
         EXPECT_EQ(d.char_count, 0u);
         EXPECT_EQ(d.line_count, 0u);
       }},
      {"document counts from its text", R"({"role":"user","documents":[{"name":"a","source":"workspace","text":"a\nb\n"}]})",
       [](const auto& e) {
         ASSERT_TRUE(e);
         ASSERT_EQ(e->documents.size(), 1u);
         EXPECT_EQ(e->documents[0].char_count, 4u);
         // Lines are the breaks plus one: "a\nb\n" has two breaks and so three lines, and its four
         // characters include both breaks.
         EXPECT_EQ(e->documents[0].line_count, 3u);
         EXPECT_EQ(e->documents[0].source, DocumentSource::Workspace);
       }},
      {"bad documents are skipped", R"({"role":"user","documents":[1,{"name":2},{"name":"ok","source":"EXTERNAL","charCount":-1,"lineCount":1.5,"text":"\u00e9"}]})",
       [](const auto& e) {
         ASSERT_TRUE(e);
         // The number and the object whose name is not a text are skipped one by one; the valid
         // third element still arrives.
         ASSERT_EQ(e->documents.size(), 1u);
         // Source names are matched by exact case, so "EXTERNAL" is unknown and falls back to
         // Paste.
         EXPECT_EQ(e->documents[0].source, DocumentSource::Paste);
         // The counts -1 and 1.5 are not usable, so they are worked out from the text. The letter
         // is two bytes in UTF-8 but counts as one character.
         EXPECT_EQ(e->documents[0].char_count, 1u);
         EXPECT_EQ(e->documents[0].line_count, 1u);
       }},
      {"documents not an array", R"({"role":"user","documents":{"name":"a"}})",
       [](const auto& e) {
         ASSERT_TRUE(e);
         EXPECT_TRUE(e->documents.empty());
       }},
      {"image array with a number and a comma-less text",
       R"({"role":"user","images":[5,"data:image/png;base64,AA==","no comma"]})",
       [](const auto& e) {
         ASSERT_TRUE(e);
         ASSERT_EQ(e->images.size(), 2u);
         // Names follow the position among the kept images, not in the stored array: the skipped 5
         // takes no number, so the second element becomes "image 1". The text without a comma is
         // kept as it is.
         EXPECT_EQ(e->images[0], (EntryImage{"data:image/png;base64,AA==", "image 1"}));
         EXPECT_EQ(e->images[1].name, "image 2");
       }},
      {"images not an array", R"({"role":"note","images":"data:x,AA"})",
       [](const auto& e) {
         ASSERT_TRUE(e);
         EXPECT_TRUE(e->images.empty());
       }},
      {"auth_recovery github", R"({"role":"error","auth_recovery":"github"})",
       [](const auto& e) {
         ASSERT_TRUE(e);
         EXPECT_EQ(e->auth_recovery, ProviderKind::Copilot);
         // The reader accepts an alias, but the writer knows one name per provider, so the alias
         // disappears at the next save.
         EXPECT_EQ(transcript_entry_to_json(*e)["auth_recovery"], "copilot");
       }},
      {"auth_recovery chatgpt", R"({"role":"error","auth_recovery":"chatgpt"})",
       [](const auto& e) {
         ASSERT_TRUE(e);
         EXPECT_EQ(transcript_entry_to_json(*e)["auth_recovery"], "codex");
       }},
      {"auth_recovery unknown or not a text", R"({"role":"error","auth_recovery":["grok"]})",
       [](const auto& e) {
         ASSERT_TRUE(e);
         // The array holds a known name, yet only a plain text is looked at. The entry itself
         // stays.
         EXPECT_FALSE(e->auth_recovery);
       }},
      {"numbers: negative ms, beyond u64, fractions", R"({"role":"reasoning","ms":-1,"checkpoint_watermark":18446744073709551616,"history_watermark":2.5})",
       [](const auto& e) {
         ASSERT_TRUE(e);
         EXPECT_FALSE(e->thinking_ms);
         // This number is 2^64, one more than the field can hold. It is left unset, neither
         // wrapped to 0 nor cut to the maximum.
         EXPECT_FALSE(e->checkpoint_watermark);
         EXPECT_FALSE(e->history_watermark);
       }},
      {"largest u64 is kept", R"({"role":"user","checkpoint_watermark":18446744073709551615,"ms":0})",
       [](const auto& e) {
         ASSERT_TRUE(e);
         EXPECT_EQ(e->checkpoint_watermark, std::numeric_limits<std::uint64_t>::max());
         // Zero is a real value and must stay distinct from an unset time.
         EXPECT_EQ(e->thinking_ms, 0u);
       }},
      {"wrong types everywhere keep the entry", R"({"role":"summary","text":5,"tool":null,"documents":"x","context_breakdown":[],"run_record":"r"})",
       [](const auto& e) {
         ASSERT_TRUE(e);
         EXPECT_EQ(e->text, "");
         EXPECT_TRUE(e->tool);  // the key is present, whatever its value
         EXPECT_FALSE(e->context_breakdown);
         EXPECT_FALSE(e->run_record);
       }},
      {"context breakdown beyond u32", R"({"role":"summary","context_breakdown":{"sections":[],"total_tokens":4294967296}})",
       [](const auto& e) {
         ASSERT_TRUE(e);
         // The total is 2^32, one past the largest u32. The whole breakdown goes, since a part of
         // it would show a wrong total.
         EXPECT_FALSE(e->context_breakdown);
       }},
      {"run record defaults", R"({"role":"summary","run_record":)" + run_record + "}",
       [](const auto& e) {
         ASSERT_TRUE(e && e->run_record);
         EXPECT_EQ(e->run_record->compact_events, 0u);
         EXPECT_FALSE(e->run_record->review_first_edit);
       }},
      {"run record without verify is dropped", R"({"role":"summary","text":"t","run_record":{"model":"m"}})",
       [](const auto& e) {
         ASSERT_TRUE(e);
         // verify is required. A record without it is dropped as a whole while the entry keeps its
         // text.
         EXPECT_FALSE(e->run_record);
         EXPECT_EQ(e->text, "t");
       }},
      {"run record with a token count beyond u32", R"({"role":"summary","run_record":[ "m","s",1,4294967296,0,0,0,0,null,[0,0,0],[null,null,0,false,[]]]})",
       [](const auto& e) {
         ASSERT_TRUE(e);
         // In the array form the values go by position, and the fourth one, tokens_in, is 2^32
         // here.
         EXPECT_FALSE(e->run_record);
       }},
      {"run record in array form", R"({"role":"summary","run_record":["m","s",1,2,3,5,0,1,0.5,[1,0,0],[null,null,0,false,[]]]})",
       [](const auto& e) {
         ASSERT_TRUE(e && e->run_record);
         // The cost is the ninth value. The approvals and verify parts inside may be arrays too,
         // each in its own field order.
         EXPECT_EQ(e->run_record->cost_usd, 0.5);
       }},
  };
  for (const Case& c : cases) {
    // Names the row in each failure message, as the checks themselves do not mention it.
    SCOPED_TRACE(c.what);
    c.check(read(c.json));
  }
}

// A stored tool without an id is hashed again at every reopening, so the id must depend on the
// saved content alone and not on a counter or the clock.
TEST(TranscriptReading, SameSavedToolGivesTheSameSyntheticIdEveryTime) {
  const char* saved = R"({"role":"tool","text":"","tool":{"name":"Read","summary":"Read a.txt","result":"hello","ok":true,"ms":3}})";
  auto first = read(saved);
  auto second = read(saved);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->tool->id, second->tool->id);
  EXPECT_EQ(first->tool->id.substr(0, 6), "synth_");
  // Six characters of prefix and sixteen hex digits.
  EXPECT_EQ(first->tool->id.size(), 22u);
}

TEST(TranscriptReading, DocumentSerialsOnlyGrow) {
  auto a = document_from_json(parse(R"({"name":"a"})"));
  auto b = document_from_json(parse(R"({"name":"b"})"));
  ASSERT_TRUE(a && b);
  EXPECT_GE(a->serial, 1u);
  // Only the order is checked, not exact numbers, because the other tests in this process draw
  // serials too.
  EXPECT_GT(b->serial, a->serial);
  EXPECT_GT(next_document_serial(), b->serial);
}

TEST(TranscriptReading, NonArraysAndBadEntriesAreDropped) {
  EXPECT_TRUE(transcript_from_json(parse(R"({"role":"user"})")).empty());
  // The number and the unknown role "Robot" are dropped, and the two entries around them keep
  // their order.
  auto entries = transcript_from_json(parse(R"([1,{"role":"user","text":"a"},{"role":"Robot"},{"role":"error","text":"b"}])"));
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].role, EntryRole::Error);
}

// Rebuilds the byte stream by hand. A change to the order, the separators, the cut or the length
// would give saved tools other ids than before.
TEST(SynthToolId, HashesTheFedBytes) {
  // The id is the hash of exactly this byte stream.
  const std::string result(300, 'r');
  SipHasher13 h;
  h.write("Grep");
  // The byte 0xFF never occurs in valid UTF-8, so it marks the end of a field without being
  // mistaken for text. Without it "ab" with "" and "a" with "b" would feed the same bytes.
  h.write_u8(0xFF);
  h.write("Grep TODO");
  h.write_u8(0xFF);
  // Only the first 256 characters of the 300 are hashed.
  h.write(std::string(256, 'r'));
  h.write_u8(0xFF);
  // The full length is fed as well, so two long results with the same beginning but different
  // lengths still get different ids.
  h.write_u64_le(300);
  char want[32];
  // The zero padding keeps the id at a fixed width when the hash has leading zeros.
  std::snprintf(want, sizeof want, "synth_%016llx", static_cast<unsigned long long>(h.finish()));
  EXPECT_EQ(synth_tool_id("Grep", "Grep TODO", result), want);
  // Characters, not bytes: 256 two-byte characters are all fed.
  std::string wide;
  for (int i = 0; i < 300; ++i) wide += "\xc3\xa9";
  // Both texts are 600 bytes long and agree in their first 510 bytes. A cut at 256 bytes would
  // feed 128 equal characters from each, and a length in bytes would not tell them apart either.
  // Counted in characters, the 256th already differs.
  EXPECT_NE(synth_tool_id("n", "s", wide), synth_tool_id("n", "s", wide.substr(0, 2 * 255) + std::string(90, 'x')));
  EXPECT_NE(synth_tool_id("ab", "", ""), synth_tool_id("a", "b", ""));
}

// A card's summary entry keeps its mark over a save and a reopen; an entry
// without the key (every older file) is no card's.
TEST(TranscriptWriting, ACardEntryKeepsItsMark) {
  TranscriptEntry card;
  card.role = EntryRole::Summary;
  card.card_entry = true;
  // The card key is written only when true, so entries that are no card's keep the form they had
  // without it.
  EXPECT_EQ(json::dump_compact(transcript_entry_to_json(card)), R"({"role":"summary","text":"","card":true})");
  const auto back = transcript_entry_from_json(transcript_entry_to_json(card));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->card_entry);
  const auto plain = transcript_entry_from_json(Json{{"role", "summary"}, {"text", ""}});
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->card_entry);
  const auto odd = transcript_entry_from_json(Json{{"role", "summary"}, {"text", ""}, {"card", "yes"}});
  ASSERT_TRUE(odd);
  // A value that is not a boolean leaves the mark off, and the entry is still read.
  EXPECT_FALSE(odd->card_entry);
}

TEST(TranscriptWriting, KeysInOrderAndOnlyWhenSet) {
  TranscriptEntry e;
  e.role = EntryRole::User;
  e.text = "go";
  EXPECT_EQ(json::dump_compact(transcript_entry_to_json(e)), R"({"role":"user","text":"go"})");

  TranscriptEntry tool;
  tool.role = EntryRole::Tool;
  // Running and the progress line have no place in the stored form: the expected text has ok true
  // and no progress. The unset time is written as null instead of being left out.
  tool.tool = TranscriptTool{"c1", "Read", "Read a", "x", ToolStatus::Running, std::nullopt, {"50%"}, std::nullopt};
  EXPECT_EQ(json::dump_compact(transcript_entry_to_json(tool)),
            R"({"role":"tool","text":"","tool":{"id":"c1","name":"Read","summary":"Read a","result":"x","ok":true,"ms":null}})");

  TranscriptEntry summary;
  summary.role = EntryRole::Summary;
  agent::RunRecord r;
  r.cost_usd = std::numeric_limits<double>::infinity();
  summary.run_record = r;
  const Json written = transcript_entry_to_json(summary);
  // JSON has no infinity, so such a cost is written as null, just like an unknown one.
  EXPECT_TRUE(written["run_record"]["cost_usd"].is_null());

  TranscriptEntry bad_text;
  // The literal is split because a hex escape would otherwise take the following b as another
  // digit. The lone 0xff is not valid UTF-8 and is written as U+FFFD, the three bytes ef bf bd, so
  // the dump does not fail.
  bad_text.text = "a\xff" "b";
  EXPECT_EQ(json::dump_compact(transcript_entry_to_json(bad_text)), "{\"role\":\"note\",\"text\":\"a\xef\xbf\xbd" "b\"}");
}

// Each entry sets fields of a different kind, some stored and some only of use while the chat
// runs. The second writing is the real test, since it catches any stored field that the reader
// loses.
TEST(TranscriptWriting, RoundTripLosesOnlyWhatIsNotSaved) {
  std::vector<TranscriptEntry> entries(4);
  entries[0].role = EntryRole::User;
  entries[0].text = "look";
  entries[0].checkpoint_watermark = 4;
  entries[0].history_watermark = 9;
  entries[0].images = {{"data:image/png;base64,AA==", "shot.png"}, {"data:image/jpeg;base64,AQ==", "b.jpg"}};
  // The serial 77 stands out from the values in the file, where it must not appear. The counts 2
  // and 1 agree with the text "hi".
  AttachedDocument doc{"n.txt", "docs/n.txt", 77, std::make_shared<const std::string>("hi"), 2, 1,
                       DocumentSource::External};
  entries[0].documents = {doc};
  entries[1].role = EntryRole::Reasoning;
  entries[1].text = "hmm";
  entries[1].thinking_ms = 1200;
  entries[1].reasoning_started = std::chrono::steady_clock::now();
  entries[2].role = EntryRole::Tool;
  entries[2].tool = TranscriptTool{"c1", "Bash", "ls", "a b", ToolStatus::Failed, 30, {"line"},
                                   std::chrono::steady_clock::now()};
  entries[3].role = EntryRole::Summary;
  entries[3].context_breakdown = agent::ContextBreakdown{{{"Tools", 10, "3 tools"}}, 10};
  entries[3].run_record = agent::RunRecord{};
  entries[3].auth_recovery = ProviderKind::Grok;

  // Goes through text rather than a Json value, so the dump and the parser take part too.
  auto text = json::dump_compact(transcript_to_json(entries));
  auto back = transcript_from_json(parse(text));
  ASSERT_EQ(back.size(), entries.size());
  // Image names, progress lines and start times are not saved.
  EXPECT_EQ(back[0].images[0], (EntryImage{"data:image/png;base64,AA==", "image 1"}));
  EXPECT_EQ(back[0].images[1].name, "image 2");
  EXPECT_FALSE(back[1].reasoning_started);
  EXPECT_TRUE(back[2].tool->progress.empty());
  EXPECT_FALSE(back[2].tool->started);
  EXPECT_NE(back[0].documents[0].serial, 77u);
  // Everything else survives: writing again gives the same text.
  EXPECT_EQ(json::dump_compact(transcript_to_json(back)), text);
  EXPECT_EQ(back[0].documents[0].source, DocumentSource::External);
  // The text is held by pointer, so the content is compared and not the address.
  EXPECT_EQ(*back[0].documents[0].text, "hi");
  EXPECT_EQ(back[2].tool->status, ToolStatus::Failed);
  EXPECT_EQ(back[3].auth_recovery, ProviderKind::Grok);
}

TEST(ProviderMessages, StoredFormEdgeCases) {
  using agent::ChatMessage;
  using agent::ToolCall;
  // An empty want means that the message must be skipped.
  struct Case {
    const char* what;
    const char* stored;
    std::optional<ChatMessage> want;
  } cases[] = {
      {"assistant with null content and no calls", R"({"role":"assistant","content":null})",
       ChatMessage::assistant(std::nullopt)},
      {"user with a non-text content is skipped", R"({"role":"user","content":5})", std::nullopt},
      {"tool without an id", R"({"role":"tool","content":"r"})", ChatMessage::tool("", "r")},
      {"opaque without item", R"({"role":"opaque"})", ChatMessage::opaque(nullptr)},
      {"unknown role", R"({"role":"developer","content":"x"})", std::nullopt},
      {"calls: bad elements skipped, arguments default", R"({"role":"assistant","content":"c","tool_calls":[1,{"id":"a"},{"id":"b","name":"Read","caller":"{}"}]})",
       ChatMessage::assistant(std::string("c"), {ToolCall{"b", "Read", "", std::string("{}")}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The reader takes an array only, so each single message is wrapped first. The bare object
    // after the loop shows the other side of this rule.
    auto got = provider_messages_from_json(Json::array({parse(c.stored)}));
    if (c.want) {
      ASSERT_EQ(got.size(), 1u);
      // In the last row the call without a name is skipped, like the number. The call "b" gets an
      // empty arguments text, and its caller is read although the writer does not store one.
      EXPECT_EQ(got[0], *c.want);
    } else {
      EXPECT_TRUE(got.empty());
    }
  }
  EXPECT_TRUE(provider_messages_from_json(parse(R"({"role":"user","content":"x"})")).empty());

  // The writer: null content and no tool_calls key; the caller is not stored.
  const agent::Conversation conversation = {
      ChatMessage::assistant(std::nullopt),
      ChatMessage::assistant(std::nullopt, {ToolCall{"c", "Read", "{}", std::string("{\"k\":1}")}})};
  const Json stored = provider_messages_to_json(conversation);
  // An assistant without calls gets no tool_calls key at all, not an empty array, while its null
  // content is always written out.
  EXPECT_EQ(json::dump_compact(stored),
            R"([{"role":"assistant","content":null},{"role":"assistant","content":null,"tool_calls":[{"id":"c","name":"Read","arguments":"{}"}]}])");
  auto back = provider_messages_from_json(stored);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0], conversation[0]);
  // The caller set above is gone after one round, which is why only the first message is compared
  // as a whole.
  EXPECT_FALSE(back[1].as<agent::AssistantMessage>()->tool_calls[0].caller);
}

TEST(RunRecordReading, RepeatedKeysAreRefusedByTheReader) {
  // The one JSON reader refuses a record with a key given twice.
  EXPECT_FALSE(json::parse(R"({"model":"a","model":"b"})").ok());
}

}  // namespace
}  // namespace vessarin::sessions
