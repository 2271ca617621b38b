// The chat sessions area: saved chats of a workspace, their summary index and
// the logs of messages evicted from a chat's model history.
//
// What the area holds (core/ARCHITECTURE.md points here):
// Chat session files, saved transcript entries (their tolerant reader, synthetic tool ids, attached documents), the
// stored form of provider messages, the evicted-items log, the run telemetry line (`sessions/run_telemetry.hpp`:
// `RunTelemetry`, `estimate_tokens`, `producers_into_list`, `sort_producers`, `append_run_telemetry` as one append
// to ".vessarin/brain/run-telemetry.jsonl", `load_run_telemetry` skipping bad lines and `scan_run_telemetry` visiting
// the summed figures without building records, both over simdjson in `run_telemetry_reader.cpp`, the one TU that
// includes it; `tool_result_producers_of`, the stored rows read back); saving
// (`sessions/session_save.hpp`: `SaveFingerprint` with `text_hash`, `SessionSaveValue` and `write_session_value`,
// the merge with the stored file; `SessionWriter`, the one ordered writer on the blocking pool, a newer value of a
// chat replacing one not yet written, reports on a channel).
#pragma once

#include "sessions/session_record.hpp"
#include "sessions/session_store.hpp"
