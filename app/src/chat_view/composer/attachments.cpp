/*
 * Turns pasted text, files and raw image bytes into the documents and pictures of a chat's
 * composer. File and image work takes two steps: a call queues a shared slot on the chat and posts
 * the reading and decoding to the blocking pool; later the take functions move finished slots into
 * the composer, in the order they were queued. The slot's mutex guards the result, and the pool
 * jobs do not touch the chat. Pasted text and workspace paths given directly are added at once.
 * Documents from either route meet the same limit, and a refusal is reported through the composer
 * notice.
 */
#include "chat_view/composer/attachments.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

#include "files/attachment_kinds.hpp"
#include "files/image_data.hpp"
#include "util/blocking_pool.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vessarin::agent_panel {

namespace stdfs = std::filesystem;

namespace {

std::string too_many_documents() {
  return "At most " + std::to_string(kMaxComposerDocuments) + " document attachments \u2014 remove one to add another.";
}

ui::RgbaImage ui_image(platform::RgbaImage picture) {
  ui::RgbaImage out;
  out.width = static_cast<int>(picture.width);
  out.height = static_cast<int>(picture.height);
  out.pixels = std::move(picture.pixels);
  return out;
}

std::optional<std::string> read_whole(const stdfs::path& path) {
  // Only regular files: reading a FIFO or a device would never end.
  std::error_code ec;
  if (!stdfs::is_regular_file(path, ec)) return std::nullopt;
  auto bytes = fs::read_file(path);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

}  // namespace

ChatImageTextures& composer_image_textures(PanelServices& services, const ui::Context& ctx) {
  // The context matters only when no cache exists yet: the loader captured here then serves later
  // calls made with the same services.
  if (!services.chat_images) {
    // Headless runs (the driver, tests) have no GL textures: images then get
    // a placeholder texture of their size, so they are kept and saved back.
    services.chat_images = std::make_shared<ChatImageTextures>(
        [textures = ctx.textures()](std::string_view name, const ui::RgbaImage& image) -> std::optional<ui::Texture> {
          if (textures) return textures->load(name, image);
          return ui::Texture(ui::TextureHandle{nullptr, static_cast<int>(image.width), static_cast<int>(image.height),
                                               std::string(name)});
        });
  }
  return *services.chat_images;
}

// A path with no last part, such as "docs/", or one whose last part is not valid UTF-8 falls back
// to the whole path.
std::string attachment_display_name(const stdfs::path& path) {
  const std::string name = path.filename().string();
  if (!name.empty() && text::is_valid_utf8(name)) return name;
  return text::lossy_utf8(path.string());
}

namespace {

// A document made from text as the composer keeps it: line ends made LF,
// counted, under its context path; none when the text is blank. Runs on
// the pool for a file, so a large one is not copied in a frame.
std::optional<sessions::AttachedDocument> prepared_document(std::string_view raw, std::string name,
                                                            sessions::DocumentSource source) {
  std::string body = files::normalise_line_ends(raw);
  if (text::trim(body).empty()) return std::nullopt;
  sessions::AttachedDocument d;
  d.name = std::move(name);
  // The source decides the path: an External "notes.md" becomes "attached/notes.md", while a
  // Workspace document keeps its name as the path.
  switch (source) {
    case sessions::DocumentSource::Paste: d.context_path = "pasted/" + d.name; break;
    case sessions::DocumentSource::Workspace: d.context_path = d.name; break;
    case sessions::DocumentSource::External: d.context_path = "attached/" + d.name; break;
  }
  d.char_count = text::char_count(body);
  // Line feeds plus one: "a", LF, "b" counts 2 lines, and a closing LF makes it 3. Both counts
  // must come before the body is moved away below.
  d.line_count = static_cast<std::uint64_t>(std::count(body.begin(), body.end(), '\n')) + 1;
  d.text = std::make_shared<const std::string>(std::move(body));
  d.source = source;
  return d;
}

// Appends a prepared document within the composer's limit.
bool admit_document(ChatChannel& chat, sessions::AttachedDocument d) {
  std::vector<sessions::AttachedDocument>& docs = chat.prompts.composer_documents;
  // A file read on the pool may arrive after other documents have filled the list, so the limit is
  // tested at the moment of adding. A serial is taken only for a document that gets in.
  if (docs.size() >= kMaxComposerDocuments) {
    chat.prompts.composer_notice = too_many_documents();
    return false;
  }
  d.serial = sessions::next_document_serial();
  docs.push_back(std::move(d));
  return true;
}

}  // namespace

bool add_composer_document(ChatChannel& chat, std::string_view raw, std::optional<std::string> name,
                           sessions::DocumentSource source) {
  // Blank text fails without a notice, even when the list is full. The limit is then tested before
  // the text is normalised, so a refused paste costs little.
  if (text::trim(raw).empty()) return false;
  std::vector<sessions::AttachedDocument>& docs = chat.prompts.composer_documents;
  if (docs.size() >= kMaxComposerDocuments) {
    chat.prompts.composer_notice = too_many_documents();
    return false;
  }
  if (!name) {
    // Counts only the pastes still attached: with two pastes and one file in the list, the naming
    // gets 2.
    const std::size_t pastes = static_cast<std::size_t>(std::count_if(
        docs.begin(), docs.end(), [](const sessions::AttachedDocument& d) { return d.source == sessions::DocumentSource::Paste; }));
    name = files::pasted_document_name(files::normalise_line_ends(raw), pastes);
  }
  std::optional<sessions::AttachedDocument> d = prepared_document(raw, std::move(*name), source);
  if (!d) return false;
  return admit_document(chat, std::move(*d));
}

// Adds a reference without reading the file: the text stays unset, which makes
// insert_document_into write a mention in place of the contents. An empty path or one already
// attached returns false with no notice.
bool add_workspace_document(ChatChannel& chat, std::string_view path) {
  std::string p(path);
  // Spellings of one path are brought to one form for the duplicate test: ".\docs\a.md" becomes
  // "./docs/a.md" and then "docs/a.md". Parts such as ".." stay as they are.
  std::replace(p.begin(), p.end(), '\\', '/');
  std::string_view rest = p;
  while (rest.starts_with("./")) rest.remove_prefix(2);
  if (rest.empty()) return false;
  const std::string context_path(rest);
  // Tested ahead of the limit, so attaching the same file again to a full list raises no notice.
  for (const sessions::AttachedDocument& d : chat.prompts.composer_documents) {
    if (d.source == sessions::DocumentSource::Workspace && d.context_path == context_path) return false;
  }
  if (chat.prompts.composer_documents.size() >= kMaxComposerDocuments) {
    chat.prompts.composer_notice = too_many_documents();
    return false;
  }
  sessions::AttachedDocument d;
  const std::string file_name = stdfs::path(context_path).filename().string();
  d.name = file_name.empty() ? context_path : text::lossy_utf8(file_name);
  d.context_path = context_path;
  d.source = sessions::DocumentSource::Workspace;
  d.serial = sessions::next_document_serial();
  chat.prompts.composer_documents.push_back(std::move(d));
  return true;
}

void add_composer_image(ChatChannel& chat, const ui::Context& ctx, ComposerImageRequest request) {
  // The chat's list and the pool job share the slot, so it lives until both let go. Queuing it
  // before the post fixes its place in line, however long the decoding takes.
  auto slot = std::make_shared<PendingComposerImage>();
  slot->name = std::move(request.name);
  slot->focus_field = request.focus_field;
  chat.prompts.pending_composer_images.push_back(slot);
  BlockingPool::global().post([slot, read = std::move(request.read), mime = std::move(request.mime),
                               undecodable = std::move(request.undecodable), ui = ctx] {
    ComposerImageBytes got = read ? read() : ComposerImageBytes{};
    std::optional<files::NormalisedImage> image;
    if (got.bytes) {
      if (auto normalised = files::normalise_image(*got.bytes, mime)) image = std::move(*normalised);
    }
    {
      // The result and the done flag change under one lock, so the take side finds either an
      // unfinished slot or a complete one. Reading and decoding are over by now, so a frame does
      // not wait on them here.
      std::lock_guard<std::mutex> lock(slot->mu);
      if (image) {
        slot->data_url = files::data_url(image->mime, image->bytes);
        slot->picture = ui_image(std::move(image->picture));
      } else {
        // Bytes that were read but could not be normalised get the request's own text; bytes that
        // never came carry the reader's message.
        slot->failure = got.bytes ? undecodable : std::move(got.failure);
      }
      slot->done = true;
    }
    // Asked for once done is set, so the frame it brings can take the slot.
    ui.request_repaint("composer image");
  });
}

void add_composer_image(ChatChannel& chat, const ui::Context& ctx, std::string bytes, std::string mime,
                        std::string name) {
  ComposerImageRequest request;
  request.name = std::move(name);
  request.mime = std::move(mime);
  // Moves the bytes out, so only the first call yields them; the pool job calls it once.
  request.read = [bytes = std::move(bytes)]() mutable { return ComposerImageBytes{std::move(bytes), {}}; };
  add_composer_image(chat, ctx, std::move(request));
}

void attach_image_file(ChatChannel& chat, const ui::Context& ctx, const stdfs::path& path) {
  chat.prompts.composer_notice.clear();
  ComposerImageRequest request;
  const std::string file_name = path.filename().string();
  request.name = file_name.empty() ? "image" : text::lossy_utf8(file_name);
  request.mime = files::image_mime_for_path(path);
  // Captures the path by value, because the read may run after this call has returned.
  request.read = [path] {
    if (auto bytes = read_whole(path)) return ComposerImageBytes{std::move(*bytes), {}};
    return ComposerImageBytes{std::nullopt, "Could not read image file: " + attachment_display_name(path)};
  };
  add_composer_image(chat, ctx, std::move(request));
}

namespace {

// What attaching `path` as a document finds, read off the frame: the
// workspace file's relative path, the outside file's text, or the notice.
void read_attached_document(PendingComposerDocument& out, const stdfs::path& path,
                            const std::optional<stdfs::path>& workspace) {
  const std::string shown = attachment_display_name(path);
  std::optional<std::string> content;
  bool read_tried = false;
  // Reads the file at most once, and only when a check needs the contents: a workspace file whose
  // path already marks it as text is accepted without being opened. The flag is set first, so a
  // failed read is not repeated.
  const auto read_text = [&]() -> const std::optional<std::string>& {
    if (!read_tried) {
      read_tried = true;
      content = read_whole(path);
    }
    return content;
  };
  const auto utf8 = [&] { return read_text() && text::is_valid_utf8(*read_text()); };
  if (workspace) {
    std::error_code ec1, ec2;
    // Resolving both sides compares real locations: a link in the workspace to a file elsewhere
    // counts as outside. If either path cannot be resolved, the file is handled as an outside one.
    const stdfs::path root = stdfs::canonical(*workspace, ec1);
    const stdfs::path file = stdfs::canonical(path, ec2);
    if (!ec1 && !ec2) {
      const stdfs::path rel = file.lexically_relative(root);
      const std::string rel_text = rel.generic_string();
      // With root /w, /w/src/a.md gives "src/a.md" and is inside, while /x/a.md gives "../x/a.md"
      // and is not. The slash in the prefix test keeps a file named "..notes" inside.
      const bool inside = !rel.empty() && rel_text != "." && !rel_text.starts_with("../") && rel_text != "..";
      if (inside && (files::is_text_document_path(file) || utf8())) {
        out.workspace_path = rel_text;
        return;
      }
    }
  }
  // A path not known as text can still pass on its contents, so an unreadable file of unknown kind
  // also ends here. The two failures below are left for paths that do name a text kind.
  if (!files::is_text_document_path(path) && !utf8()) {
    out.failure = "Not a text document or image: " + shown;
    return;
  }
  if (!read_text()) {
    out.failure = "Could not read as UTF-8 text: " + shown + " (the file could not be read)";
    return;
  }
  if (!text::is_valid_utf8(*content)) {
    out.failure = "Could not read as UTF-8 text: " + shown + " (stream did not contain valid UTF-8)";
    return;
  }
  const std::string file_name = path.filename().string();
  out.document = prepared_document(*content, !file_name.empty() && text::is_valid_utf8(file_name) ? file_name : "document.txt",
                                   sessions::DocumentSource::External);
  // Set even when a blank file left no document, so that take_composer_documents can tell this
  // from a failure.
  out.read = true;
}

}  // namespace

void attach_file(ChatChannel& chat, const ui::Context& ctx, const stdfs::path& path,
                 const std::optional<stdfs::path>& workspace) {
  if (files::is_image_path(path)) {
    attach_image_file(chat, ctx, path);
    return;
  }
  auto slot = std::make_shared<PendingComposerDocument>();
  slot->name = attachment_display_name(path);
  chat.prompts.pending_composer_documents.push_back(slot);
  BlockingPool::global().post([slot, path, workspace, ui = ctx] {
    // Filled privately and moved over under the lock, so no file is read while the lock is held.
    PendingComposerDocument found;
    read_attached_document(found, path, workspace);
    {
      std::lock_guard<std::mutex> lock(slot->mu);
      slot->workspace_path = std::move(found.workspace_path);
      slot->document = std::move(found.document);
      slot->read = found.read;
      slot->failure = std::move(found.failure);
      slot->done = true;
    }
    ui.request_repaint("composer document");
  });
}

bool take_composer_documents(ChatChannel& chat) {
  auto& pending = chat.prompts.pending_composer_documents;
  bool took = false;
  while (!pending.empty()) {
    std::shared_ptr<PendingComposerDocument> slot = pending.front();
    std::unique_lock<std::mutex> lock(slot->mu);
    // Stops at the first unfinished slot even if later ones are done, which keeps the order of
    // attaching. The result tells whether a slot was consumed, blank and failed ones included.
    if (!slot->done) return took;
    took = true;
    if (slot->workspace_path) {
      // A refusal leaves the notice the workspace document's rule set.
      if (add_workspace_document(chat, *slot->workspace_path)) chat.prompts.composer_notice.clear();
    } else if (slot->read) {
      // A blank file adds nothing and says nothing.
      if (slot->document && admit_document(chat, std::move(*slot->document))) chat.prompts.composer_notice.clear();
    } else if (!slot->failure.empty()) {
      chat.prompts.composer_notice = slot->failure;
    }
    // Released before the erase drops the list's reference; the local pointer keeps the mutex
    // alive through both.
    lock.unlock();
    pending.erase(pending.begin());
  }
  return took;
}

bool take_composer_images(PanelServices& services, ChatChannel& chat, const ui::Context& ctx) {
  auto& pending = chat.prompts.pending_composer_images;
  bool focus = false;
  while (!pending.empty()) {
    std::shared_ptr<PendingComposerImage> slot = pending.front();
    std::unique_lock<std::mutex> lock(slot->mu);
    if (!slot->done) return focus;
    if (slot->data_url) {
      std::vector<ImageAttachment>& images = chat.prompts.composer_images;
      // The image count is part of the name: with one image attached, another "a.png" becomes
      // "attach-a.png-1".
      const std::string texture = "attach-" + slot->name + "-" + std::to_string(images.size());
      if (auto image = composer_image_textures(services, ctx).add_decoded(std::move(*slot->data_url), slot->picture,
                                                                          texture, slot->name)) {
        images.push_back(std::move(*image));
        // Reached only when the picture was really added, so a failed image does not ask for
        // focus.
        focus |= slot->focus_field;
      }
    } else if (!slot->failure.empty()) {
      chat.prompts.composer_notice = slot->failure;
    }
    lock.unlock();
    pending.erase(pending.begin());
  }
  return focus;
}

// Text starts on a line of its own, while a reference becomes a mention after a space: "see" with
// docs/a.md gives "see @docs/a.md".
void insert_document_into(std::string& message, const sessions::AttachedDocument& document) {
  if (document.text) {
    if (!message.empty() && message.back() != '\n') message += '\n';
    message += *document.text;
    return;
  }
  if (!message.empty() && message.back() != ' ') message += ' ';
  message += "@" + document.context_path;
}

bool is_long_paste(std::string_view paste) {
  // Either limit is enough. Line feeds are counted first, so a paste of many lines is settled
  // without counting its characters.
  return static_cast<std::size_t>(std::count(paste.begin(), paste.end(), '\n')) >= kLongPasteLineFeeds ||
         text::char_count(paste) >= kLongPasteChars;
}

bool attach_long_paste(ChatChannel& chat, std::string& field, std::string_view paste) {
  if (!is_long_paste(paste)) return false;
  // The field may have kept the paste with its line ends made LF.
  const std::string normalised = files::normalise_line_ends(paste);
  std::string_view cut;
  std::size_t at = std::string::npos;
  // For each form the end of the field is preferred, then the last occurrence: a paste X in
  // "abXcd" is found at 2, and cutting it leaves "abcd".
  for (std::string_view candidate : {paste, std::string_view(normalised)}) {
    if (field.size() >= candidate.size() && std::string_view(field).substr(field.size() - candidate.size()) == candidate) {
      at = field.size() - candidate.size();
    } else {
      at = field.rfind(candidate);
    }
    if (at != std::string::npos) {
      cut = candidate;
      break;
    }
  }
  if (at == std::string::npos) return false;
  // Attached before the field is cut, so a blank paste or a full list leaves the typed text as it
  // was.
  if (!add_composer_document(chat, paste, std::nullopt, sessions::DocumentSource::Paste)) return false;
  field.erase(at, cut.size());
  chat.prompts.composer_notice = "Long paste attached as " + chat.prompts.composer_documents.back().name;
  return true;
}

}  // namespace vessarin::agent_panel
