// Formatting and the save sequence: the language server's formatting request
// and its reply, Prettier on the blocking pool, the paste and typing
// triggers, and the steps of Ctrl+S with their time limit.
#include "editor/format.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "editor/base/unicode.hpp"
#include "editor/editor.hpp"
#include "lsp/file_uri.hpp"
#include "lsp/servers.hpp"
#include "platform/process.hpp"
#include "util/text.hpp"
#include "util/time.hpp"

namespace vessarin::editor {

namespace {

// Strips ASCII white space from both ends by narrowing the view, so one copy is made at the end. A
// string of nothing but white space gives an empty string. run_prettier uses it on stderr, whose
// last line break would otherwise end up in the message.
std::string fmt_trimmed(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// Puts the smaller offset first: (9, 4) becomes (4, 9), and an absent range stays absent. The
// bounds check in apply_format_edits and the start and end sent by format_tab both depend on this
// order.
std::optional<std::pair<std::size_t, std::size_t>> fmt_ordered(std::optional<std::pair<std::size_t, std::size_t>> r) {
  if (r && r->first > r->second) std::swap(r->first, r->second);
  return r;
}

constexpr const char* kPrettierMissing =
    "Prettier is selected but not installed in this workspace. Vessarin will not install npm packages.";
constexpr const char* kPrettierWholeFile =
    "Prettier formats the whole file. Use the language server for selection format.";
// Shared by both formatters: shown when a reply or a finished run belongs to an earlier document
// version, outside a save sequence.
constexpr const char* kFormatStale = "Formatting result was discarded because the file changed.";

}  // namespace

FormatOptions format_options(const settings::EditorSettings& settings) {
  FormatOptions o;
  o.formatter = settings.formatter;
  o.tab_size = format_tab_size(settings.indent_width);
  o.insert_spaces = settings.indent_style == settings::IndentStyle::Spaces;
  return o;
}

// The width is widened before clamping: 0 gives 1, 4 stays 4, 200 gives 8.
std::uint32_t format_tab_size(std::uint8_t indent_width) {
  return std::clamp<std::uint32_t>(indent_width, 1, 8);
}

std::pair<std::uint32_t, std::uint32_t> char_index_to_lsp_position(const EditorDocument& document,
                                                                   std::size_t offset) {
  const Rope& text = document.text();
  // An offset past the end counts as the end of the text, so the rope lookups below stay within
  // it.
  const std::size_t at = std::min(offset, text.size());
  const std::size_t line = text.line_of_char(at);
  const std::size_t start = text.line_start(line);
  // Two counts from the start of the text are subtracted, which leaves the UTF-16 units within the
  // line. In the line "a😀b" the offset of "b" is 2 characters from the line's start, but the
  // result is 3, since the emoji takes two units.
  const std::size_t units = text.char_to_utf16(at) - text.char_to_utf16(start);
  return {static_cast<std::uint32_t>(line), static_cast<std::uint32_t>(units)};
}

std::vector<SaveStep> save_steps(const settings::EditorSettings& settings) {
  std::vector<SaveStep> steps;
  if (settings.organize_imports_on_save) steps.push_back(SaveStep::OrganizeImports);
  if (settings.format_on_save) steps.push_back(SaveStep::Format);
  // Save is added whatever the settings say, so the list is never empty and its last entry is the
  // write.
  steps.push_back(SaveStep::Save);
  return steps;
}

FormatEditOutcome apply_format_edits(EditorDocument& document, SelectionSnapshot before, std::int32_t version_now,
                                     std::int32_t request_version, std::span<const lsp::LspTextEdit> edits,
                                     std::optional<std::pair<std::size_t, std::size_t>> range) {
  // This check comes first because the edits' positions, and the range, refer to the text of the
  // requested version. Against another version they would point at the wrong characters.
  if (version_now != request_version) return FormatApplied::Stale;
  // No edits is a success without an undo step: the function returns before anything touches the
  // document.
  if (edits.empty()) return FormatApplied::Applied;
  auto prepared = lsp::prepare_text_edits(document, edits);
  if (const auto* error = lsp::edit_error(prepared)) return *error;
  const std::vector<lsp::PreparedEdit>& list = std::get<std::vector<lsp::PreparedEdit>>(prepared);
  // From here on the range is ordered, and its offsets still fit the text because the versions
  // were equal.
  if (range = fmt_ordered(range); range) {
    for (const lsp::PreparedEdit& e : list) {
      // Edits may touch the bounds: for the range 10..20 an edit 10..20 passes and 9..12 is
      // refused. The whole list is checked before the first change, so one bad edit leaves the
      // document as it was.
      if (e.start < range->first || e.end > range->second) return lsp::WorkspaceEditError::OverlappingEdits;
    }
  }
  // With a single edit there is nothing to merge, so it is applied directly and the text is not
  // walked.
  if (list.size() == 1) {
    lsp::apply_text_edits(document, std::move(before), list);
    return FormatApplied::Applied;
  }
  // A formatter often answers with an edit per line: they become one edit
  // over the span they cover, built in one walk over the text, instead of
  // one change of the text per edit.
  const Rope& text = document.text();
  // The walk takes the list as ordered by start: its front gives the start of the span, and `next`
  // moves through it in one direction.
  const std::size_t span_start = static_cast<std::size_t>(list.front().start);
  std::size_t span_end = span_start;
  // The largest end is searched for rather than read from the last edit, so the span covers every
  // edit in the list.
  for (const lsp::PreparedEdit& e : list) span_end = std::max(span_end, static_cast<std::size_t>(e.end));
  span_end = std::min(span_end, text.size());
  std::u32string merged;
  // An estimate of the final length that saves reallocations; the string still grows if the new
  // text is longer.
  merged.reserve(span_end - span_start + list.size() * 8);
  std::size_t next = 0;
  // `at` is the document offset of the next character to handle and moves in step with `i`, the
  // index within the chunk. Edits before `next` have already put their new text into `merged`.
  std::size_t at = span_start;
  std::size_t skip_until = span_start;  // characters before this are replaced
  // Adds the new text of the edits that start at or before `pos` and moves skip_until to the end
  // of what they replace. Edits with the same start are added in list order.
  const auto put_inserts_at = [&](std::size_t pos) {
    while (next < list.size() && static_cast<std::size_t>(list[next].start) <= pos) {
      merged += decode_utf8(list[next].new_text);
      skip_until = std::max(skip_until, static_cast<std::size_t>(list[next].end));
      ++next;
    }
  };
  text.for_each_chunk(span_start, span_end, [&](std::u32string_view chunk) {
    std::size_t i = 0;
    while (i < chunk.size()) {
      // Example: "abcdef" with 1..3 becoming "X" and "Y" inserted at 4. The span is 1..4. At 1 "X"
      // is added and skip_until becomes 3, so "bc" is skipped; at 3 "d" is copied. The call after
      // the walk adds "Y", and "XdY" replaces "bcd", giving "aXdYef".
      put_inserts_at(at);
      // The run up to the next edit's start, less what an edit replaces.
      const std::size_t next_start =
          next < list.size() ? std::max(static_cast<std::size_t>(list[next].start), at + 1) : SIZE_MAX;
      // The run ends beyond `at`, because the chunk still has characters and next_start is at
      // least at + 1. Both branches below therefore advance, and the loop ends.
      const std::size_t run_end = std::min(at + (chunk.size() - i), next_start);
      // These characters are replaced by an edit whose new text is already in `merged`, so they
      // are passed over and not copied.
      if (at < skip_until) {
        const std::size_t skip = std::min(run_end, skip_until) - at;
        i += skip;
        at += skip;
        continue;
      }
      merged.append(chunk.substr(i, run_end - at));
      i += run_end - at;
      at = run_end;
    }
    return true;
  });
  // The walk visits characters before span_end, so an insertion exactly there, such as a line
  // break added at the end of the text, is still waiting. With a span of zero length all the edits
  // are added here.
  put_inserts_at(SIZE_MAX);
  // The merged text is complete by now, so nothing reads the rope reference once the document
  // changes. One begin and end pair around one replacement makes this a single undo step, with
  // `before` as its starting selection.
  document.begin_edit(std::move(before));
  document.replace_range(span_start, span_end, std::u32string_view(merged));
  SelectionSnapshot after;
  // The caret recorded with the step sits after the new text. take_format_results afterwards puts
  // the tab's selections back to where they were before the edit.
  set_single_caret(after, std::min(span_start + merged.size(), document.size()));
  document.end_edit(std::move(after));
  return FormatApplied::Applied;
}

// The workspace's own copy comes first, then PATH. An empty result means that none was found or
// that the one found may not be run; format_with_prettier reports both with the same message.
std::optional<stdfs::path> find_prettier(const std::optional<stdfs::path>& workspace_root,
                                         bool allow_workspace_programs) {
  // The Windows launcher names (".cmd", ".exe") have no meaning here: the
  // package's "prettier" is the node script itself.
  if (workspace_root) {
    const stdfs::path candidate = *workspace_root / "node_modules" / ".bin" / "prettier";
    // With an error code a missing node_modules gives false and no exception. The test follows
    // symbolic links, which is what npm puts in .bin on Unix.
    std::error_code ec;
    if (stdfs::is_regular_file(candidate, ec) &&
        lsp::server_program_allowed(candidate, *workspace_root, allow_workspace_programs)) {
      return candidate;
    }
  }
  static constexpr std::string_view kNames[] = {"prettier"};
  std::optional<stdfs::path> found = lsp::find_executable(kNames);
  // A copy inside the workspace reached through PATH is still the
  // workspace's program.
  if (found && workspace_root && !lsp::server_program_allowed(*found, *workspace_root, allow_workspace_programs)) {
    // A refused program ends the search; later PATH entries are not tried.
    return std::nullopt;
  }
  return found;
}

PrettierOutcome run_prettier(const stdfs::path& program, const stdfs::path& file, std::string text,
                             std::chrono::milliseconds limit, std::size_t max_output, const CancelFlag& stop) {
  platform::ProcessSpec spec;
  // Prettier reads the text from its input and uses the path to choose the parser and the
  // configuration. Unsaved changes are therefore formatted too, and the file on disk is not
  // written.
  spec.argv = {program.string(), "--stdin-filepath", file.string()};
  spec.stdin_payload = std::move(text);
  spec.timeout = limit;
  spec.cancel = stop;
  spec.kill_grace = std::chrono::milliseconds(500);
  spec.poll_interval = std::chrono::milliseconds(15);
  spec.max_capture_bytes = max_output;
  spec.raw_stdout = true;
  spec.end_tree_at_exit = true;
  PrettierOutcome out;
  Result<platform::ProcessResult> ran = platform::run_process(spec);
  if (!ran) {
    out.error = "prettier spawn failed: " + ran.error().message;
    return out;
  }
  const platform::ProcessResult& r = *ran;
  // Limit and stop are tested before the exit status, because a run ended that way can also lack
  // an exit code and would then be described by its signal.
  if (r.timed_out) {
    out.error = "prettier timed out";
  } else if (r.cancelled) {
    out.error = "prettier wait failed: stopped";
  } else if (!r.exit_code || *r.exit_code != 0) {
    // Exit code 2 reads "prettier exited 2: ...", and a child ended by signal 9 reads "prettier
    // exited by signal 9: ...".
    const std::string code = r.exit_code ? std::to_string(*r.exit_code)
                                         : "by signal " + std::to_string(r.signal.value_or(0));
    out.error = "prettier exited " + code + ": " + fmt_trimmed(r.stderr_text);
  } else if (r.stdout_cut) {
    out.error = "prettier output is larger than " + std::to_string(max_output >> 20) + " MiB";
  } else if (!text::is_valid_utf8(r.stdout_text)) {
    out.error = "prettier emitted non-UTF-8";
  } else {
    // `output` is set on this path alone, and poll_prettier_job takes its presence as success.
    out.output = r.stdout_text;
  }
  return out;
}

void Editor::sync_tab_to_server(OpenTab& tab) {
  // A request goes out right after an edit of this frame (organize imports
  // just applied) or for a tab not shown: its server must have that text
  // first, or it answers for an older one under the new version.
  EditorView& view = tab.view;
  EditorDocument& doc = tab.file.document;
  // Nothing is sent for a document the server has not been given yet, or when it already has this
  // version. Calling this before every request is therefore cheap.
  if (!view.language_state.opened || view.language_state.sent_version.is_for(doc.version())) return;
  if (!lsp_->enabled || !lsp_->command_sender || doc.size() > kMaxLspDocument) return;
  std::optional<ServerTarget> target = lsp_->target_for(view.language, tab.file.path);
  if (!target) return;
  lsp::command::DidChange change;
  change.server_id = std::move(target->server_id);
  change.root_uri = std::move(target->root_uri);
  change.uri = lsp::file_uri_from_path(tab.file.path);
  change.text = doc.snapshot();
  // format_tab derives its request version with the same function, so the request and the text
  // sent here carry the same number.
  change.version = lsp_document_version(doc.version());
  send_to_lsp_worker(*lsp_, std::move(change));
  // Marked once the change is handed over; otherwise the next call would send the same version
  // again.
  view.language_state.sent_version.mark(doc.version());
}

// Paths are compared as written, without asking the file system. The pointer leads into tabs_, so
// look it up again after anything that may change the tabs.
OpenTab* Editor::text_tab_at(const stdfs::path& path) {
  for (OpenTab& tab : tabs_) {
    if (tab.file.kind == TabKind::Text && tab.file.path.compare(path) == 0) return &tab;
  }
  return nullptr;
}

std::optional<std::pair<std::size_t, std::size_t>> first_selection_range(const ViewSelections& selections) {
  if (selections.selections.empty()) return std::nullopt;
  const Selection& s = selections.selections.front();
  // A bare caret is not a range. Otherwise the direction of selecting is dropped: anchor 12 and
  // head 5 give 5..12.
  if (s.anchor == s.head) return std::nullopt;
  return std::make_pair(std::min(s.anchor, s.head), std::max(s.anchor, s.head));
}

void Editor::format_document(std::optional<std::pair<std::size_t, std::size_t>> range, bool continue_save,
                             const settings::EditorSettings& settings) {
  OpenTab* tab = active_tab();
  // A tab still loading holds only part of its file, so formatting is refused without a message.
  if (tab == nullptr || tab->file.kind != TabKind::Text || tab->file.loading) return;
  format_tab(*tab, range, continue_save, format_options(settings));
}

void Editor::format_tab(OpenTab& tab, std::optional<std::pair<std::size_t, std::size_t>> range, bool continue_save,
                        const FormatOptions& options) {
  range = fmt_ordered(range);
  if (options.formatter == settings::EditorFormatter::Prettier) {
    format_with_prettier(tab, range, continue_save);
    return;
  }
  // Left empty, this asks for the whole document.
  std::optional<lsp::LspRange> lsp_range;
  if (range) {
    const auto [l0, c0] = char_index_to_lsp_position(tab.file.document, range->first);
    const auto [l1, c1] = char_index_to_lsp_position(tab.file.document, range->second);
    lsp_range = lsp::LspRange{l0, c0, l1, c1};
  }
  const auto [caret_line, caret_character] = cursor_lsp_position(tab.file.selections, tab.file.document);
  const std::int32_t version = lsp_document_version(tab.file.document.version());
  // The server must get the current text before the request, or its edits would be computed for an
  // older one. The version read above still holds, since syncing does not edit the document.
  sync_tab_to_server(tab);
  const auto [sent, token] = lsp_->request_format(tab.view.language, tab.file.path, version, options.tab_size,
                                                  options.insert_spaces, lsp_range, std::nullopt, caret_line,
                                                  caret_character);
  if (!sent) {
    // A missing server must not hold up the save, so the sequence goes on to its next step without
    // a message.
    if (continue_save) {
      move_save_sequence_on();
    } else {
      set_status(StatusKind::Error, "Language server is not ready to format this document.");
    }
    return;
  }
  // An earlier pending request is overwritten: one is remembered at a time, and
  // take_format_results drops replies that do not match it.
  pending_format = PendingFormat{LspPendingRequest{lsp::file_uri_from_path(tab.file.path), token, version}, range,
                                 continue_save};
}

void Editor::format_with_prettier(OpenTab& tab, std::optional<std::pair<std::size_t, std::size_t>> range,
                                  bool continue_save) {
  const std::optional<stdfs::path> program =
      find_prettier(workspace_root_, lsp_->worker_config.allow_workspace_programs);
  if (!program) {
    edit_message = kPrettierMissing;
    if (continue_save) move_save_sequence_on();
    return;
  }
  // A newer run replaces one still going (its process group is ended).
  prettier_job_.reset();
  PrettierJob& job = prettier_job_.emplace();
  job.path = tab.file.path;
  // Version and text are taken in the same call, so comparing versions when the run ends tells
  // whether the text has changed since.
  job.version = lsp_document_version(tab.file.document.version());
  job.range = range;
  job.continue_save = continue_save;
  BlockingPool& pool = services_.pool != nullptr ? *services_.pool : BlockingPool::global();
  // A rope snapshot: the input's text is made in the job, not in the frame.
  job.outcome = pool.submit([program = *program, file = tab.file.path, text = tab.file.document.text(),
                             stop = job.stop, wake = services_.wake]() mutable {
    PrettierOutcome out = run_prettier(program, file, text.to_utf8(), kPrettierLimit, kPrettierMaxOutput, stop);
    if (wake) wake();
    return out;
  });
}

void Editor::poll_prettier_job() {
  if (!prettier_job_ || !prettier_job_->outcome.valid()) return;
  // A wait of zero asks for the state without blocking the frame.
  if (prettier_job_->outcome.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  // Taken out before it is handled, because move_save_sequence_on can start another run or reset
  // prettier_job_.
  PrettierJob job = std::move(*prettier_job_);
  prettier_job_.reset();
  PrettierOutcome outcome;
  try {
    // get() rethrows whatever the task threw; it becomes an ordinary error so that a waiting save
    // still moves on.
    outcome = job.outcome.get();
  } catch (const std::exception& e) {
    outcome.error = std::string("prettier wait failed: ") + e.what();
  }
  // Only a sequence waiting on this run is moved on by its end.
  const bool in_sequence = job.continue_save && save_sequence_ && save_sequence_->path.compare(job.path) == 0;
  OpenTab* tab = text_tab_at(job.path);
  if (tab != nullptr) {
    if (!outcome.output) {
      edit_message = outcome.error;
    } else if (job.range) {
      // Prettier is given the whole text, so its output is not applied to a selection; the
      // operator gets the message instead.
      edit_message = kPrettierWholeFile;
    } else if (lsp_document_version(tab->file.document.version()) != job.version) {
      if (!in_sequence) set_status(StatusKind::Info, kFormatStale);
    } else if (tab->file.document.to_utf8() != *outcome.output) {
      EditorDocument& doc = tab->file.document;
      const SelectionSnapshot before = tab->file.selections.snapshot();
      const lsp::PreparedEdit whole{0, doc.size(), std::move(*outcome.output)};
      lsp::apply_text_edits(doc, before, std::span<const lsp::PreparedEdit>(&whole, 1));
      // The selections stay where they were, within the new text.
      tab->file.selections.set_selection_ranges(before, doc.size());
    }
  }
  // Reached after success, failure and stale output alike: a formatter's trouble does not keep the
  // file from being saved.
  if (in_sequence) move_save_sequence_on();
}

void Editor::take_format_results() {
  std::vector<lsp::event::Formatting> results = std::move(lsp_->formatting_results);
  // A moved-from vector has no guaranteed content, so it is cleared explicitly.
  lsp_->formatting_results.clear();
  for (lsp::event::Formatting& result : results) {
    if (!pending_format || !pending_format->request.answered_by(result)) continue;
    // The request is taken and cleared before it is handled, since moving the sequence on can lead
    // to new requests.
    const PendingFormat request = std::move(*pending_format);
    pending_format.reset();
    const bool in_sequence = request.continue_save;
    OpenTab* tab = nullptr;
    for (OpenTab& t : tabs_) {
      if (t.file.kind == TabKind::Text && lsp::same_document_uri(lsp::file_uri_from_path(t.file.path), result.uri)) {
        tab = &t;
        break;
      }
    }
    if (tab == nullptr) {
      // In a sequence the closed tab has ended it already.
      if (!in_sequence) set_status(StatusKind::Info, "Formatting result was discarded because the file closed.");
      continue;
    }
    // A reply without edits and an empty list are treated alike.
    if (!result.edits || result.edits->empty()) {
      if (in_sequence) {
        move_save_sequence_on();
      } else {
        set_status(StatusKind::Error, "Formatting did not return an edit; the document is unchanged.");
      }
      continue;
    }
    EditorDocument& doc = tab->file.document;
    const SelectionSnapshot before = tab->file.selections.snapshot();
    const FormatEditOutcome outcome = apply_format_edits(
        doc, before, lsp_document_version(doc.version()), request.request.version, *result.edits, request.range);
    if (const auto* applied = std::get_if<FormatApplied>(&outcome); applied && *applied == FormatApplied::Applied) {
      // Applying the edits left a caret after the new text in the undo step; the live selections
      // go back to their old offsets, limited to the new length.
      tab->file.selections.set_selection_ranges(before, doc.size());
    }
    const auto* error = std::get_if<lsp::WorkspaceEditError>(&outcome);
    if (in_sequence) {
      // In a sequence the error is shown but the save goes on with the text as it is. A stale
      // reply is passed over silently.
      if (error != nullptr) edit_message = std::string(lsp::workspace_edit_error_name(*error));
      move_save_sequence_on();
    } else if (error != nullptr) {
      edit_message = std::string(lsp::workspace_edit_error_name(*error));
      set_status(StatusKind::Error, "Formatting could not be applied.");
    } else if (std::get<FormatApplied>(outcome) == FormatApplied::Stale) {
      set_status(StatusKind::Info, kFormatStale);
    } else {
      set_status(StatusKind::Info, "Formatting complete.");
    }
  }
}

void Editor::format_triggers(OpenTab& tab, const settings::EditorSettings& settings) {
  // Taken while the settings ask for them; a paste or keystroke from before
  // an option was switched on never triggers it.
  if (settings.format_on_paste && !format_on_paste_was_on_) tab.view.popups.triggers.last_paste.reset();
  if (settings.format_on_type && !format_on_type_was_on_) tab.view.popups.triggers.on_type_format.reset();
  // Updated after the checks above, so they see the values of the previous call and clear old
  // triggers just when an option goes from off to on.
  format_on_paste_was_on_ = settings.format_on_paste;
  format_on_type_was_on_ = settings.format_on_type;
  std::optional<std::pair<std::size_t, std::size_t>> pasted;
  std::optional<std::string> typed;
  // exchange empties the trigger, so one paste asks for formatting once.
  if (settings.format_on_paste) pasted = std::exchange(tab.view.popups.triggers.last_paste, std::nullopt);
  if (settings.format_on_type) typed = std::exchange(tab.view.popups.triggers.on_type_format, std::nullopt);
  if (pasted && pasted->first != pasted->second) format_tab(tab, pasted, false, format_options(settings));
  if (typed) {
    const auto [line, character] = cursor_lsp_position(tab.file.selections, tab.file.document);
    const std::int32_t version = lsp_document_version(tab.file.document.version());
    // Typing triggers go to the language server whichever formatter is selected, with the typed
    // text in place of a range.
    const auto [sent, token] =
        lsp_->request_format(tab.view.language, tab.file.path, version, format_tab_size(settings.indent_width),
                             settings.indent_style == settings::IndentStyle::Spaces, std::nullopt, *typed, line,
                             character);
    if (sent) {
      pending_format =
          PendingFormat{LspPendingRequest{lsp::file_uri_from_path(tab.file.path), token, version}, std::nullopt, false};
    }
  }
}

void Editor::start_save(const settings::EditorSettings& settings) {
  OpenTab* tab = active_tab();
  // A tab still loading holds only its first lines: there is nothing to save.
  if (tab == nullptr || tab->file.kind != TabKind::Text || tab->file.loading) return;
  // One save per tab at a time: the text as it is once this one is written
  // is saved next.
  if (TabSave* running = save_of(*tab)) {
    running->again = true;
    return;
  }
  if (save_sequence_) {
    // One sequence per tab; a save asked on another tab first saves the
    // earlier one as it is now.
    if (save_sequence_->path.compare(tab->file.path) == 0) return;
    finish_save_sequence();
    // Finishing the other sequence has started a save, so the active tab is looked up again and
    // the old pointer is not reused.
    tab = active_tab();
    if (tab == nullptr || tab->file.kind != TabKind::Text) return;
  }
  SaveSequence sequence;
  sequence.path = tab->file.path;
  sequence.steps = save_steps(settings);
  // The age is measured on a monotonic clock, so setting the system time neither shortens nor
  // extends the limit.
  sequence.started_ms = services_.clock->monotonic_ms();
  // Options are copied here, so a settings change during the sequence does not affect its format
  // step.
  sequence.options = format_options(settings);
  save_sequence_ = std::move(sequence);
  advance_save_steps();
}

// Call this once per finished step; a second call would skip one. A step that cannot start calls
// it from within advance_save_steps, and that nesting is bounded by the number of steps.
void Editor::move_save_sequence_on() {
  if (!save_sequence_) return;
  ++save_sequence_->position;
  advance_save_steps();
}

// Ends the sequence by saving the text as it is, whether the steps are done or the limit has
// passed. Requests and runs that do not belong to the sequence are left going.
void Editor::finish_save_sequence() {
  if (!save_sequence_) return;
  const SaveSequence sequence = std::move(*save_sequence_);
  // Cleared before the save starts, so a nested call finds no sequence and returns at once.
  save_sequence_.reset();
  // Late replies then match nothing, and a Prettier run still going ends.
  if (pending_format && pending_format->continue_save) pending_format.reset();
  if (organize_continue_save_) {
    pending_organize_imports.reset();
    organize_continue_save_ = false;
  }
  if (prettier_job_ && prettier_job_->continue_save) prettier_job_.reset();
  if (OpenTab* tab = text_tab_at(sequence.path)) (void)start_tab_save(*tab, sequence.force);
}

void Editor::advance_save_steps() {
  if (!save_sequence_) return;
  // Past the limit the remaining steps are dropped and the file is saved. Exactly 8000 ms still
  // counts as in time.
  if (services_.clock->monotonic_ms() - save_sequence_->started_ms > kSaveStepLimitMs) {
    finish_save_sequence();
    return;
  }
  OpenTab* tab = text_tab_at(save_sequence_->path);
  if (tab == nullptr) {
    forget_format_work(save_sequence_->path);
    return;
  }
  const std::vector<SaveStep>& steps = save_sequence_->steps;
  const std::size_t at = save_sequence_->position;
  if (at < steps.size() && steps[at] == SaveStep::OrganizeImports) {
    organize_imports_for(*tab, true);
  } else if (at < steps.size() && steps[at] == SaveStep::Format) {
    format_tab(*tab, std::nullopt, true, save_sequence_->options);
  } else {
    // Reached at the Save step, and also if the position is past the list.
    finish_save_sequence();
  }
}

void Editor::save_sequence_step(ui::Context& ctx) {
  // Polled first, because a finished run may move the sequence on or end it, and the checks below
  // must see that.
  poll_prettier_job();
  if (prettier_job_) {
    const stdfs::path path = prettier_job_->path;
    if (text_tab_at(path) == nullptr) prettier_job_.reset();
  }
  if (!save_sequence_) return;
  if (text_tab_at(save_sequence_->path) == nullptr) {
    forget_format_work(save_sequence_->path);
    return;
  }
  const std::int64_t elapsed = services_.clock->monotonic_ms() - save_sequence_->started_ms;
  // The repaint requested below lands just past the limit: after 3000 ms it is due in 5001 ms, at
  // 8001, where this test holds.
  if (elapsed > kSaveStepLimitMs) {
    advance_save_steps();
    return;
  }
  // A server that never answers sends no frame: the limit asks for one.
  ctx.request_repaint_after(std::chrono::milliseconds(kSaveStepLimitMs - elapsed + 1), "save sequence limit");
}

void Editor::forget_format_work(const stdfs::path& path) {
  if (save_sequence_ && save_sequence_->path.compare(path) == 0) {
    // Dropped without a write, unlike in finish_save_sequence.
    save_sequence_.reset();
    if (organize_continue_save_) {
      pending_organize_imports.reset();
      organize_continue_save_ = false;
    }
  }
  // A request of its own still says, when answered, that the file closed.
  if (pending_format && pending_format->continue_save &&
      lsp::same_document_uri(pending_format->request.uri, lsp::file_uri_from_path(path))) {
    pending_format.reset();
  }
  if (prettier_job_ && prettier_job_->path.compare(path) == 0) prettier_job_.reset();
}

}  // namespace vessarin::editor
