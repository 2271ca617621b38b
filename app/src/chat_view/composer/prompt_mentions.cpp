/*
 * Turns a prompt's "@path" words and attached documents into bounded file contexts, and can merge
 * those back into the document list. resolve_workspace_attachments does the blocking work: inline
 * texts first, then workspace files and mentions, until the shared limit is reached. MentionReads
 * runs it on the pool and hands the result over once through a lock and a done flag.
 * kickoff_file_contexts is meant to be called again until it returns a value, keeping its running
 * job in the ChatPrompts between calls.
 */
#include "chat_view/composer/prompt_mentions.hpp"

#include <algorithm>
#include <iterator>
#include <set>
#include <system_error>
#include <utility>

#include "chat_parts/chat_prompts.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel {


// Splits on Unicode white space and keeps words that begin with an at sign. "see @src/a.cpp, then
// (@b) and @src/a.cpp." gives just "src/a.cpp": the comma and full stop are stripped, the repeat
// is dropped, and "(@b)" starts with a bracket.
std::vector<std::string> extract_at_mentions(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    // Skip white space, then take one word.
    while (i < text.size()) {
      const text::DecodedChar c = text::decode_char(text.substr(i));
      if (!(c.valid && text::is_white_space(c.cp))) break;
      i += c.length;
    }
    const std::size_t start = i;
    while (i < text.size()) {
      const text::DecodedChar c = text::decode_char(text.substr(i));
      // An undecodable byte counts as part of the word instead of ending it. Both loops need a
      // length of at least 1 to move on.
      if (c.valid && text::is_white_space(c.cp)) break;
      i += c.length;
    }
    std::string_view word = text.substr(start, i - start);
    if (word.empty() || word.front() != '@') continue;
    word.remove_prefix(1);
    // Strips from the end one character at a time, so "a.txt)." loses the full stop, then the
    // bracket. Dots inside the name stay, and a word made only of such characters ends up empty
    // and is dropped below.
    while (!word.empty() && std::string_view("\"'),.:;]}").find(word.back()) != std::string_view::npos) {
      word.remove_suffix(1);
    }
    if (word.empty() || word.find('@') != std::string_view::npos) continue;
    if (std::find(out.begin(), out.end(), word) == out.end()) out.emplace_back(word);
  }
  return out;
}

// Gives the spelling under which contexts and documents are compared: "/a/./b/../c" becomes
// "a/b/c". A ".." is skipped, not resolved, so the result is a label and not a path to open.
std::string normalise_context_path(std::string_view path) {
  std::string out;
  for (const std::filesystem::path& part : std::filesystem::path(std::string(path)).relative_path()) {
    const std::string s = part.generic_string();
    // A trailing separator yields an empty last component, which would otherwise leave a slash at
    // the end.
    if (s.empty() || s == "." || s == ".." || s == "/") continue;
    if (!out.empty()) out += '/';
    out += s;
  }
  return out;
}

namespace {

sessions::FileContext cut_context(std::string path, std::string_view contents) {
  sessions::FileContext ctx;
  ctx.path = std::move(path);
  const std::string_view kept = text::take_chars(contents, kMaxFileContextChars);
  ctx.contents = std::string(kept);
  // The limit counts characters while this compares bytes; that works because the kept part is a
  // prefix, shorter exactly when something was cut.
  ctx.truncated = kept.size() < contents.size();
  return ctx;
}

// Compares whole components rather than text, so "/w/app2/x" is not inside "/w/app". The root
// itself counts as inside; the regular-file test later turns it down.
bool inside(const std::filesystem::path& root, const std::filesystem::path& p) {
  auto r = root.begin();
  auto q = p.begin();
  for (; r != root.end(); ++r, ++q) {
    if (r->empty() && std::next(r) == root.end()) break;  // a trailing separator
    if (q == p.end() || *r != *q) return false;
  }
  return true;
}

}  // namespace

// Blocks on the disk, so it belongs on the pool. Problems with one candidate are recorded and the
// loop goes on; the order of the phases decides who gets a place when there are more than five.
FileContextResolution resolve_workspace_attachments(const std::vector<sessions::AttachedDocument>& documents,
                                                    const std::filesystem::path& workspace, std::string_view prompt) {
  FileContextResolution res;
  std::vector<std::string> seen;
  // 1. Inline document texts first.
  for (const sessions::AttachedDocument& d : documents) {
    if (res.resolved.size() >= kMaxFileContexts) {
      res.omitted.push_back(d.context_path);
      continue;
    }
    // Workspace documents wait for the second phase even if they carry text, since they are read
    // from disk there. Another document without text adds nothing.
    if (d.source == sessions::DocumentSource::Workspace || !d.text) continue;
    if (std::find(seen.begin(), seen.end(), d.context_path) != seen.end()) continue;
    seen.push_back(d.context_path);
    res.resolved.push_back(cut_context(normalise_context_path(d.context_path), *d.text));
  }
  // 2. Workspace documents, then the mentions.
  std::vector<std::string> candidates;
  for (const sessions::AttachedDocument& d : documents) {
    if (d.source == sessions::DocumentSource::Workspace) candidates.push_back(d.context_path);
  }
  for (std::string& m : extract_at_mentions(prompt)) {
    // Attached files stand ahead of mentions, and a mention spelled like one of them is not queued
    // again.
    if (std::find(candidates.begin(), candidates.end(), m) == candidates.end()) candidates.push_back(std::move(m));
  }
  // A mention of an inline document's context path, such as "pasted/notes", is already answered by
  // its text and must not be looked up on disk.
  std::erase_if(candidates, [&](const std::string& c) { return std::find(seen.begin(), seen.end(), c) != seen.end(); });
  // 3.
  if (res.resolved.size() >= kMaxFileContexts) {
    // Nothing can be added any more, so return before touching the disk. This also keeps the
    // budget below at 1 or more, so its unsigned subtraction cannot wrap.
    for (std::string& c : candidates) res.omitted.push_back(std::move(c));
    return res;
  }
  // 4.
  std::error_code ec;
  // The candidates are made canonical too, so the root must be: with a workspace reached through a
  // symbolic link, files within it would otherwise seem to lie outside.
  std::filesystem::path root = std::filesystem::canonical(workspace, ec);
  if (ec) root = workspace;
  const std::size_t budget = kMaxFileContexts - res.resolved.size();
  std::size_t taken = 0;
  std::set<std::string> tried;
  auto fail = [&](std::string mention, std::string message, FileContextErrorKind kind) {
    res.errors.push_back({std::move(mention), std::move(message), kind});
  };
  // 5.
  for (const std::string& raw : candidates) {
    std::string c(text::trim(raw));
    // With separators unified, "src\a.cpp" and "src/a.cpp" share one entry in `tried`.
    std::replace(c.begin(), c.end(), '\\', '/');
    if (c.empty()) {
      fail(raw, "empty file mention", FileContextErrorKind::EmptyMention);
      continue;
    }
    // Comes before the budget test so that a repeated path is neither read nor listed as omitted
    // twice.
    if (!tried.insert(c).second) continue;
    // `taken` counts successes only. With two inline texts the budget is 3, and a missing file
    // followed by three good ones still yields all three.
    if (taken >= budget) {
      res.omitted.push_back(c);
      continue;
    }
    const std::filesystem::path rel(c);
    // On Windows a path like "/x" has no drive and is not absolute to the library, hence the
    // separate test for the leading slash.
    if (rel.is_absolute() || c.front() == '/') {
      fail(c, "absolute paths cannot be attached as workspace context", FileContextErrorKind::AbsolutePath);
      continue;
    }
    // Judged on the spelling alone, so "src/../a.txt" is refused although it would stay within the
    // workspace.
    if (std::any_of(rel.begin(), rel.end(), [](const std::filesystem::path& p) { return p == ".."; })) {
      fail(c, "parent-directory segments cannot be attached as workspace context",
           FileContextErrorKind::EscapesWorkspace);
      continue;
    }
    // canonical() needs the file to exist and follows symbolic links, so the containment test
    // below sees the real target and not the link's own place.
    const std::filesystem::path full = std::filesystem::canonical(workspace / rel, ec);
    if (ec) {
      if (ec == std::errc::no_such_file_or_directory) {
        fail(c, "file does not exist", FileContextErrorKind::Missing);
      } else {
        fail(c, "could not resolve file: " + ec.message(), FileContextErrorKind::Unreadable);
      }
      continue;
    }
    if (!inside(root, full)) {
      fail(c, "resolved path is outside the workspace", FileContextErrorKind::EscapesWorkspace);
      continue;
    }
    const std::filesystem::file_status st = std::filesystem::status(full, ec);
    if (ec) {
      fail(c, "could not inspect file: " + ec.message(), FileContextErrorKind::Unreadable);
      continue;
    }
    if (!std::filesystem::is_regular_file(st)) {
      fail(c, "resolved path is not a regular file", FileContextErrorKind::NotRegularFile);
      continue;
    }
    Result<std::string> read = fs::read_file(full);
    if (!read) {
      fail(c, "could not read UTF-8 file: read failed", FileContextErrorKind::Unreadable);
      continue;
    }
    const std::string body = std::move(*read);
    // The whole file is checked before the cut, so an invalid byte beyond the first 8000
    // characters still refuses it.
    if (!text::is_valid_utf8(body)) {
      fail(c, "could not read UTF-8 file: stream did not contain valid UTF-8", FileContextErrorKind::Unreadable);
      continue;
    }
    // Labelled with the path as asked for, not the resolved target; add_mention_documents finds
    // the matching document by this spelling.
    res.resolved.push_back(cut_context(normalise_context_path(c), body));
    ++taken;
  }
  return res;
}

// Matches on the normalised path, so a document attached as "./a.txt" meets the context "a.txt"
// and no second entry appears.
void add_mention_documents(std::vector<sessions::AttachedDocument>& documents,
                           const std::vector<sessions::FileContext>& contexts) {
  for (const sessions::FileContext& c : contexts) {
    auto same = [&](const sessions::AttachedDocument& d) { return normalise_context_path(d.context_path) == c.path; };
    const auto it = std::find_if(documents.begin(), documents.end(), same);
    if (it != documents.end()) {
      // Text a document already has is left alone; the context's copy may be cut.
      if (!it->text) it->text = std::make_shared<const std::string>(c.contents);
      continue;
    }
    sessions::AttachedDocument d;
    d.name = c.path;
    d.context_path = c.path;
    d.serial = sessions::next_document_serial();
    d.text = std::make_shared<const std::string>(c.contents);
    d.char_count = text::char_count(c.contents);
    d.source = sessions::DocumentSource::Workspace;
    documents.push_back(std::move(d));
  }
}

// A cheap test without disk access. Any attached document counts, even one that already carries
// its text.
bool attachments_need_reads(const std::vector<sessions::AttachedDocument>& documents, std::string_view prompt) {
  return !documents.empty() || !extract_at_mentions(prompt).empty();
}

std::shared_ptr<MentionReads> MentionReads::start(std::vector<sessions::AttachedDocument> documents,
                                                  std::filesystem::path workspace, std::string prompt,
                                                  BlockingPool& pool,
                                                  std::function<void()> wake) {
  auto reads = std::make_shared<MentionReads>();
  reads->prompt_ = std::move(prompt);
  reads->workspace_ = std::move(workspace);
  // The prompt and folder are set before the post and not changed afterwards, so both threads read
  // them without the lock. The job's own shared pointer keeps the object alive if the caller drops
  // it.
  pool.post([reads, documents = std::move(documents), wake = std::move(wake)] {
    FileContextResolution found = resolve_workspace_attachments(documents, reads->workspace_, reads->prompt_);
    {
      std::lock_guard lock(reads->mu_);
      reads->answer_ = std::move(found);
    }
    // Set after the answer is stored, and the release pairs with the acquire in done(), so whoever
    // sees true finds the answer. The wake comes last, so the frame it asks for does not arrive
    // too early.
    reads->done_.store(true, std::memory_order_release);
    if (wake) wake();
  });
  return reads;
}

std::optional<FileContextResolution> MentionReads::take() {
  if (!done()) return std::nullopt;
  std::lock_guard lock(mu_);
  // done() stays true afterwards; the emptied answer is what makes later calls return none.
  return std::exchange(answer_, std::nullopt);
}

// An empty list means there is nothing to wait for, while none means call again.
std::optional<std::vector<sessions::FileContext>> kickoff_file_contexts(
    ChatPrompts& prompts, const std::filesystem::path& folder, const std::string& prompt,
    BlockingPool& pool, std::function<void()> wake) {
  if (!attachments_need_reads({}, prompt)) return std::vector<sessions::FileContext>{};
  const std::shared_ptr<MentionReads>& reads = prompts.kickoff_reads;
  // A changed prompt or folder replaces the job. The old one runs to its end on its own reference
  // and its answer is never taken.
  if (!reads || reads->prompt() != prompt || reads->workspace() != folder) {
    prompts.kickoff_reads = MentionReads::start({}, folder, prompt, pool, std::move(wake));
    return std::nullopt;
  }
  std::optional<FileContextResolution> found = reads->take();
  if (!found) return std::nullopt;
  // `reads` is a reference to this very pointer, so it is null from here on. Clearing it makes a
  // later kickoff with the same prompt read the files afresh.
  prompts.kickoff_reads.reset();
  return std::move(found->resolved);
}

}  // namespace vessarin::agent_panel
