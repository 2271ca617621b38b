/*
 * Rewinds files by choosing one saved copy per path from the checkpoint index and handing the
 * whole set to restore_snapshot. Collecting and writing are separate steps, and the first must
 * succeed completely before the second starts. The note functions sit on top: they turn a session
 * key into a scope or a range into a call, and fold success and failure alike into one text for
 * the chat.
 */
#include "files/rewind.hpp"

#include "files/confined_io.hpp"

namespace vessarin::files {

namespace {

std::string files_word(std::size_t n) { return n == 1 ? "file" : "files"; }

}  // namespace

Result<std::map<std::string, std::string>> collect_rewind_copies(const std::vector<CheckpointEntry>& index,
                                                                 std::uint64_t bound, RewindRange range) {
  std::map<std::string, std::string> copies;
  for (const CheckpointEntry& e : index) {
    // With bound 5, AtOrAfter starts at checkpoint 5 and After at checkpoint 6.
    const bool inside = range == RewindRange::AtOrAfter ? e.seq >= bound : e.seq > bound;
    // The first entry wins, which relies on the index being ordered oldest first. If a path has
    // checkpoints 4 and 7 and the bound is 3, the copy from 4 is taken and the one from 7 is not
    // even opened.
    if (!inside || copies.contains(e.path)) continue;
    auto text = read_text_no_links(e.blob);
    if (!text) return text.error();
    copies.emplace(e.path, std::move(*text));
  }
  return copies;
}

Result<std::size_t> rewind_files_in_range(const stdfs::path& workspace_root, std::string_view session_key,
                                          std::uint64_t bound, RewindRange range) {
  const std::string scope = checkpoint_scope(session_key);
  auto copies = collect_rewind_copies(read_checkpoint_index(workspace_root, scope), bound, range);
  if (!copies) return copies.error();
  // An empty range is an error rather than a count of zero, so the notes don't claim a rewind that
  // touched no file.
  if (copies->empty()) {
    return Error(ErrorKind::NotFound, (range == RewindRange::AtOrAfter ? "no checkpoints at or after #"
                                                                       : "no checkpoints after #") +
                                          std::to_string(bound));
  }
  if (auto st = restore_snapshot(workspace_root, scope, *copies); !st) return st.error();
  return copies->size();
}

std::string restore_checkpoint_note(const stdfs::path& workspace_root, std::string_view session_key,
                                    std::uint64_t seq) {
  auto r = restore_checkpoint(workspace_root, checkpoint_scope(session_key), seq);
  if (!r) return "Restore failed: " + r.error().message;
  return *r;
}

std::string rewind_files_note(const stdfs::path& workspace_root, std::string_view session_key, std::uint64_t seq) {
  auto r = rewind_files_in_range(workspace_root, session_key, seq, RewindRange::AtOrAfter);
  if (!r) return "Rewind failed: " + r.error().message;
  return "Rewound " + std::to_string(*r) + " " + files_word(*r) + " to before checkpoint #" + std::to_string(seq) +
         ".";
}

std::string conversation_files_note(const stdfs::path& workspace_root, std::string_view session_key,
                                    std::uint64_t watermark) {
  auto r = rewind_files_in_range(workspace_root, session_key, watermark, RewindRange::After);
  if (!r) return "File rewind failed: " + r.error().message;
  return "Rewound " + std::to_string(*r) + " " + files_word(*r) + " to conversation checkpoint #" +
         std::to_string(watermark) + ".";
}

}  // namespace vessarin::files
