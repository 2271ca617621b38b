// Filled-in chat records for the golden files.
#pragma once

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "agent/model/run_records.hpp"
#include "sessions/transcript.hpp"

namespace vessarin::sessions::test {

// Sets the optional fields too, so that their keys show up in the golden file. The sparse record
// in golden_records is the counterpart.
inline agent::RunRecord sample_run_record() {
  agent::RunRecord r;
  r.model = "gpt-5";
  r.stop_reason = "EndTurn";
  r.duration_ms = 61000;
  r.tokens_in = 12000;
  r.tokens_out = 345;
  // The sum of the two counts above: 12000 + 345.
  r.tokens_total = 12345;
  r.cache_read = 2048;
  r.tool_calls = 3;
  r.cost_usd = 0.004;
  // In order: approved, denied, rejected edits. All three are plain counts, so a swap would
  // compile and show only in the golden file.
  r.approvals = {2, 1, 0};
  r.verify = {std::string("q1"), std::string("Fix build"), 2, true, {"ctest passed"}};
  r.restore_seq = 17;
  r.restore_label = "before edit";
  r.review_first_edit = true;
  r.compact_events = 1;
  r.compact_note = "compacted once";
  return r;
}

// One entry for each of seven roles. Tests and golden_records use fixed positions, such as the
// prompt with its image and documents at index 0, so new entries belong at the end.
inline std::vector<TranscriptEntry> sample_transcript() {
  std::vector<TranscriptEntry> out(7);
  out[0].role = EntryRole::User;
  out[0].text = "fix the build";
  out[0].checkpoint_watermark = 3;
  out[0].history_watermark = 12;
  out[0].images = {{"data:image/png;base64,iVBORw0KGgo=", "shot.png"}};
  // The first document has its text, and its counts 4 and 3 agree with it. The second has none, so
  // its counts cannot be worked out and must survive through the file.
  out[0].documents = {
      AttachedDocument{"notes.md", "notes.md", 1, std::make_shared<const std::string>("a\nb\n"), 4, 3,
                       DocumentSource::Paste},
      AttachedDocument{"big.log", "logs/big.log", 2, nullptr, 90000, 1200, DocumentSource::Workspace}};
  out[1].role = EntryRole::Reasoning;
  out[1].text = "Looking at the linker line.";
  out[1].thinking_ms = 1500;
  out[2].role = EntryRole::Tool;
  // The last two fields, progress and start time, stay empty because they are not saved.
  out[2].tool = TranscriptTool{"call_1", "Bash", "cmake --build build", "ok", ToolStatus::Done, 4200, {}, {}};
  out[3].role = EntryRole::Assistant;
  out[3].text = "Fixed.";
  out[4].role = EntryRole::Summary;
  // Matches the run record below: 61000 ms is 1m 01s, and 12345 tokens round to 12.3k.
  out[4].text = "1m 01s · 12.3k tok";
  out[4].context_breakdown = agent::ContextBreakdown{{{"System instructions", 1200, "prompt"}}, 1200};
  out[4].run_record = sample_run_record();
  out[5].role = EntryRole::Note;
  out[5].text = "Consolidated 61 older turns";
  out[6].role = EntryRole::Error;
  out[6].text = "Sign-in expired";
  out[6].auth_recovery = ProviderKind::Copilot;
  return out;
}

// The tool message answers the call "c1" of the assistant before it. That call's caller is not
// stored, and the integration test clears it at index 2, so the order matters.
inline agent::Conversation sample_provider_messages() {
  using agent::ChatMessage;
  return {ChatMessage::system("You are helpful."), ChatMessage::user("hi"),
          ChatMessage::assistant(std::nullopt, {agent::ToolCall{"c1", "Read", "{\"path\":\"a\"}", std::string("{}")}}),
          ChatMessage::tool("c1", "contents"), ChatMessage::assistant(std::string("done")),
          ChatMessage::opaque(Json::parse(R"({"type":"compaction","encrypted_content":"xyz"})"))};
}

// Name and value of every golden record file.
inline std::vector<std::pair<std::string, Json>> golden_records() {
  // Leaves the other fields at their defaults, and its infinite cost must come out as null.
  agent::RunRecord sparse;
  sparse.model = "grok-4";
  sparse.stop_reason = "cancelled";
  sparse.cost_usd = std::numeric_limits<double>::infinity();
  // Each name is also the file name under golden/records, so a renamed entry is compared with
  // another file.
  return {
      {"run_record", agent::run_record_to_json(sample_run_record())},
      {"run_record_sparse", agent::run_record_to_json(sparse)},
      {"approval_tally", agent::approval_tally_to_json({2, 1, 4})},
      {"verify_snapshot", agent::verify_snapshot_to_json(sample_run_record().verify)},
      {"verify_snapshot_empty", agent::verify_snapshot_to_json({})},
      {"context_section", agent::context_section_to_json({"Tools", 800, "12 tools"})},
      {"context_breakdown", agent::context_breakdown_to_json({{{"Tools", 800, "12 tools"}, {"Chat", 50, ""}}, 850})},
      {"document", document_to_json(sample_transcript()[0].documents[0])},
      {"document_unloaded", document_to_json(sample_transcript()[0].documents[1])},
      {"transcript", transcript_to_json(sample_transcript())},
      {"provider_messages", provider_messages_to_json(sample_provider_messages())},
  };
}

}  // namespace vessarin::sessions::test
