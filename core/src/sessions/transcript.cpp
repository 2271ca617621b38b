/*
 * Turns transcript entries into JSON and back. Writing goes from the list through the entry writer
 * to helpers for the tool and the documents; an unset optional part of an entry leaves its key
 * out. Reading takes the same path back: an entry without a known role is dropped, while other
 * gaps are filled with defaults or left unset. Enum names come from tables indexed by the enum's
 * value. The one piece of shared state is an atomic document counter, so the functions can be
 * called in any order.
 */
#include "sessions/transcript.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>

#include "util/json.hpp"
#include "util/siphash.hpp"
#include "util/text.hpp"

namespace vessarin::sessions {
namespace {

// The position in each of these tables is the enum's numeric value, so the order must match the
// enum declarations. A role inserted in only one place would shift the names after it and change
// what saved files mean.
constexpr std::array<std::string_view, 7> kRoleNames = {"user",    "assistant", "reasoning", "tool",
                                                         "summary", "note",      "error"};
constexpr std::array<std::string_view, 3> kSourceNames = {"paste", "workspace", "external"};
constexpr std::array<std::string_view, 3> kProviderNames = {"grok", "codex", "copilot"};

// Characters of a result that feed a synthetic id.
constexpr std::size_t kSynthResultChars = 256;
// The byte 0xFF never occurs in valid UTF-8, so it marks where one field ends. Without it, name
// "ab" with summary "c" would hash the same bytes as "a" with "bc".
constexpr std::uint8_t kSynthSeparator = 0xFF;

// The process's document counter: a unique-number source nobody reads back.
std::atomic<std::uint64_t> g_document_serial{0};

Json optional_uint(const std::optional<std::uint64_t>& v) { return v ? Json(*v) : Json(nullptr); }

// Two aliases are read but not written: an entry holding "github" becomes Copilot and is saved
// again as "copilot". A value that is no string or no known name gives nullopt, and the entry
// itself is kept.
std::optional<ProviderKind> auth_recovery_from(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  const std::string& s = value.get_ref<const std::string&>();
  if (s == "grok") return ProviderKind::Grok;
  if (s == "codex" || s == "chatgpt") return ProviderKind::Codex;
  if (s == "copilot" || s == "github") return ProviderKind::Copilot;
  return std::nullopt;
}

// Any value yields a tool: one that is not an object gives empty texts, the status Done and a
// synthetic id.
TranscriptTool tool_from_json(const Json& value) {
  TranscriptTool tool;
  tool.status = ToolStatus::Done;
  if (value.is_object()) {
    tool.name = json::string_or(value, "name");
    tool.summary = json::string_or(value, "summary");
    tool.result = json::string_or(value, "result");
    if (const std::string* id = json::text_member(value, "id"); id != nullptr && !id->empty()) tool.id = *id;
    // Only an explicit false means failed; a tool saved while running comes
    // back as done.
    if (auto ok = value.find("ok"); ok != value.end() && ok->is_boolean() && !ok->get<bool>()) {
      tool.status = ToolStatus::Failed;
    }
    tool.elapsed_ms = json::count_if(value, "ms");
  }
  // Must come after the three texts are read, because the id is hashed from them. An empty saved
  // id is treated like a missing one.
  if (tool.id.empty()) tool.id = synth_tool_id(tool.name, tool.summary, tool.result);
  return tool;
}

Json tool_to_json(const TranscriptTool& tool) {
  Json out = Json::object();
  out["id"] = tool.id;
  out["name"] = tool.name;
  out["summary"] = tool.summary;
  out["result"] = tool.result;
  // Three states shrink to one flag here: Running and Done both write true.
  out["ok"] = tool.status != ToolStatus::Failed;
  // An unknown duration is written as null, so a saved tool has the same six keys each time.
  out["ms"] = optional_uint(tool.elapsed_ms);
  return out;
}

}  // namespace

// The cast is not range checked; a role outside the enum would index past the table.
std::string_view entry_role_name(EntryRole role) { return kRoleNames[static_cast<std::size_t>(role)]; }

// The index found is the role itself: "tool" matches at 3, which is EntryRole::Tool.
std::optional<EntryRole> parse_entry_role(std::string_view name) {
  for (std::size_t i = 0; i < kRoleNames.size(); ++i) {
    if (kRoleNames[i] == name) return static_cast<EntryRole>(i);
  }
  return std::nullopt;
}

std::string_view document_source_name(DocumentSource source) {
  return kSourceNames[static_cast<std::size_t>(source)];
}

std::string_view provider_kind_name(ProviderKind kind) { return kProviderNames[static_cast<std::size_t>(kind)]; }

// fetch_add returns the old value, so adding 1 makes the first number 1 and leaves 0 for a
// document that never drew one. Relaxed order is enough because only uniqueness matters; no other
// memory is published through the counter.
std::uint64_t next_document_serial() { return g_document_serial.fetch_add(1, std::memory_order_relaxed) + 1; }

std::string synth_tool_id(std::string_view name, std::string_view summary, std::string_view result) {
  SipHasher13 h;
  h.write(name);
  h.write_u8(kSynthSeparator);
  h.write(summary);
  h.write_u8(kSynthSeparator);
  h.write(text::take_chars(result, kSynthResultChars));
  h.write_u8(kSynthSeparator);
  // The full byte length separates results that share their first 256 characters: 1000 and 1200
  // bytes with the same start feed different input. Results of equal length that differ only after
  // that point get the same id.
  h.write_u64_le(static_cast<std::uint64_t>(result.size()));
  // The text needs 6 + 16 characters and the terminator, 23 bytes of the 32. The zero padding
  // keeps the id's length fixed for small hashes.
  char buf[32];
  std::snprintf(buf, sizeof buf, "synth_%016llx", static_cast<unsigned long long>(h.finish()));
  return buf;
}

Json document_to_json(const AttachedDocument& d) {
  Json out = Json::object();
  out["name"] = d.name;
  out["contextPath"] = d.context_path;
  out["source"] = std::string(document_source_name(d.source));
  out["charCount"] = d.char_count;
  out["lineCount"] = d.line_count;
  // A loaded but empty text is still written, which keeps it distinct from a text that was not
  // loaded.
  if (d.text) out["text"] = *d.text;
  return out;
}

std::optional<AttachedDocument> document_from_json(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const std::string* name = json::text_member(value, "name");
  if (name == nullptr) return std::nullopt;
  AttachedDocument d;
  d.name = *name;
  const std::string* path = json::text_member(value, "contextPath");
  d.context_path = path != nullptr ? *path : *name;
  // "paste" needs no branch: a missing or unknown source keeps the struct's default, Paste.
  if (const std::string* source = json::text_member(value, "source")) {
    if (*source == "external") d.source = DocumentSource::External;
    if (*source == "workspace") d.source = DocumentSource::Workspace;
  }
  if (const std::string* text = json::text_member(value, "text")) d.text = std::make_shared<const std::string>(*text);
  // Saved counts win over counting, since a document may be stored without its text. Only a
  // missing count is worked out from the text, and with neither it stays 0.
  if (auto chars = json::count_if(value, "charCount")) {
    d.char_count = *chars;
  } else if (d.text) {
    d.char_count = text::char_count(*d.text);
  }
  if (auto lines = json::count_if(value, "lineCount")) {
    d.line_count = *lines;
  } else if (d.text && !d.text->empty()) {
    // Counts line breaks plus one: "a\nb" gives 2, and so does "a\n". The empty text is excluded
    // above, otherwise it would count as one line.
    d.line_count = static_cast<std::uint64_t>(std::count(d.text->begin(), d.text->end(), '\n')) + 1;
  }
  // Each read draws a fresh serial, so the same saved document read twice gives two different
  // numbers.
  d.serial = next_document_serial();
  return d;
}

Json transcript_entry_to_json(const TranscriptEntry& e) {
  Json out = Json::object();
  out["role"] = std::string(entry_role_name(e.role));
  out["text"] = e.text;
  // This "ms" is the entry's thinking time; a tool's own duration is the "ms" inside the "tool"
  // object.
  if (e.thinking_ms) out["ms"] = *e.thinking_ms;
  if (e.checkpoint_watermark) out["checkpoint_watermark"] = *e.checkpoint_watermark;
  if (e.history_watermark) out["history_watermark"] = *e.history_watermark;
  if (!e.images.empty()) {
    Json images = Json::array();
    // Only the URL is saved, and the order matters because the reader numbers the images by it.
    for (const EntryImage& image : e.images) images.push_back(image.data_url);
    out["images"] = std::move(images);
  }
  if (!e.documents.empty()) {
    Json documents = Json::array();
    for (const AttachedDocument& d : e.documents) documents.push_back(document_to_json(d));
    out["documents"] = std::move(documents);
  }
  if (e.tool) out["tool"] = tool_to_json(*e.tool);
  if (e.context_breakdown) out["context_breakdown"] = agent::context_breakdown_to_json(*e.context_breakdown);
  if (e.auth_recovery) out["auth_recovery"] = std::string(provider_kind_name(*e.auth_recovery));
  if (e.run_record) out["run_record"] = agent::run_record_to_json(*e.run_record);
  if (e.dispatch_no) out["dispatch_no"] = *e.dispatch_no;
  if (e.card_entry) out["card"] = true;
  return out;
}

Json transcript_to_json(const std::vector<TranscriptEntry>& entries) {
  Json out = Json::array();
  for (const TranscriptEntry& e : entries) out.push_back(transcript_entry_to_json(e));
  return out;
}

std::optional<TranscriptEntry> transcript_entry_from_json(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const std::string* role_name = json::text_member(value, "role");
  if (role_name == nullptr) return std::nullopt;
  auto role = parse_entry_role(*role_name);
  if (!role) return std::nullopt;

  TranscriptEntry e;
  e.role = *role;
  e.text = json::string_or(value, "text");
  e.thinking_ms = json::count_if(value, "ms");
  e.checkpoint_watermark = json::count_if(value, "checkpoint_watermark");
  e.history_watermark = json::count_if(value, "history_watermark");
  e.dispatch_no = json::count_if(value, "dispatch_no");
  // The type is checked before get<bool>, so a "card" of 1 or "true" is ignored and the flag stays
  // false.
  if (auto card = value.find("card"); card != value.end() && card->is_boolean()) e.card_entry = card->get<bool>();
  if (auto tool = value.find("tool"); tool != value.end()) e.tool = tool_from_json(*tool);
  if (auto documents = value.find("documents"); documents != value.end() && documents->is_array()) {
    for (const Json& d : *documents) {
      if (auto doc = document_from_json(d)) e.documents.push_back(std::move(*doc));
    }
  }
  if (auto images = value.find("images"); images != value.end() && images->is_array()) {
    // Positions count the text elements only; the window drops the ones it
    // cannot decode and the rest keep their numbers.
    for (const Json& image : *images) {
      if (!image.is_string()) continue;
      // The number is taken before the new image is added, so the first gets 1. An array of URL,
      // 5, URL gives "image 1" and "image 2".
      e.images.push_back(EntryImage{image.get<std::string>(), "image " + std::to_string(e.images.size() + 1)});
    }
  }
  if (auto breakdown = value.find("context_breakdown"); breakdown != value.end()) {
    if (auto b = agent::context_breakdown_from_json(*breakdown)) e.context_breakdown = std::move(*b);
  }
  if (auto auth = value.find("auth_recovery"); auth != value.end()) e.auth_recovery = auth_recovery_from(*auth);
  if (auto record = value.find("run_record"); record != value.end()) {
    if (auto r = agent::run_record_from_json(*record)) e.run_record = std::move(*r);
  }
  return e;
}

std::vector<TranscriptEntry> transcript_from_json(const Json& array) {
  std::vector<TranscriptEntry> out;
  if (!array.is_array()) return out;
  out.reserve(array.size());
  for (const Json& value : array) {
    // A dropped entry leaves no gap, so later entries can sit at a lower index than in the saved
    // array.
    if (auto e = transcript_entry_from_json(value)) out.push_back(std::move(*e));
  }
  return out;
}

Json provider_messages_to_json(const agent::Conversation& messages) { return agent::conversation_to_stored(messages); }

agent::Conversation provider_messages_from_json(const Json& array) { return agent::conversation_from_stored(array); }

}  // namespace vessarin::sessions
