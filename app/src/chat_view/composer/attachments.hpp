// What the operator attaches to the prompt being written: files (picked or
// dropped), images and long pastes, on the chat's composer. Documents are
// kept as text (or, for a workspace file, as its path, read at send time);
// images are read, decoded and scaled to fit 1600 x 1600 on the blocking
// pool and appended by the frame in the order they were asked for. Every
// refusal says why in the composer's notice line.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "chat_parts/chat_channel.hpp"
#include "chat_parts/panel_services.hpp"
#include "sessions/transcript.hpp"
#include "ui/context.hpp"

namespace vessarin::agent_panel {

inline constexpr std::size_t kMaxComposerDocuments = 5;
// A paste this long (characters) or with this many line feeds becomes a
// document instead of flooding the field.
inline constexpr std::size_t kLongPasteChars = 5000;
inline constexpr std::size_t kLongPasteLineFeeds = 79;

inline constexpr std::string_view kImageFormatNotice =
    "Image format not recognized \u2014 use PNG or JPEG (xAI vision accepts jpg/png only).";

// The chats' image textures (made on first use; headless: placeholders).
ChatImageTextures& composer_image_textures(PanelServices& services, const ui::Context& ctx);

// Appends a document: line ends made LF; blank text adds nothing; a sixth
// is refused with the notice. Without a name a pasted text is named by
// its first line. The context path: "pasted/{}", "attached/{}" or (a
// workspace document) the name.
bool add_composer_document(ChatChannel& chat, std::string_view text, std::optional<std::string> name,
                           sessions::DocumentSource source);
// A workspace file by its relative path ("/" separators, no content); a
// second one of the same path is refused silently, a sixth document with
// the notice.
bool add_workspace_document(ChatChannel& chat, std::string_view path);

// What an image's byte source hands back: the bytes, or none with the notice
// to show instead (none when empty).
struct ComposerImageBytes {
  std::optional<std::string> bytes;
  std::string failure;
};

// One image to add: where its bytes come from and what the operator is told.
struct ComposerImageRequest {
  std::string name;
  std::string mime;
  // Runs on the blocking pool (a file read or a clipboard transfer may block).
  std::function<ComposerImageBytes()> read;
  // The notice when the bytes are no decodable image (none when empty).
  std::string undecodable = std::string(kImageFormatNotice);
  // The prompt field takes the focus once the image is attached.
  bool focus_field = false;
};

// The one way a picture enters the composer: makes the pending slot now (so
// images attach in call order), then on the pool reads the bytes, decodes,
// fits and encodes them; the frame appends the image or shows the notice.
void add_composer_image(ChatChannel& chat, const ui::Context& ctx, ComposerImageRequest request);
// Bytes already at hand, under `name`; the format notice when they do not
// decode.
void add_composer_image(ChatChannel& chat, const ui::Context& ctx, std::string bytes, std::string mime,
                        std::string name);
// Clears the notice and adds the file's image (read on the pool): "Could not
// read image file: {}" when it cannot be read, the format notice when it
// does not decode.
void attach_image_file(ChatChannel& chat, const ui::Context& ctx, const std::filesystem::path& path);
// An image file, a workspace text file (by path), or an outside text file
// (by content); anything else is refused with its notice. The file is read
// on the pool; its chip reads "Reading…" until the frame takes the answer.
void attach_file(ChatChannel& chat, const ui::Context& ctx, const std::filesystem::path& path,
                 const std::optional<std::filesystem::path>& workspace);
// Adds the documents read since the last frame, in the order asked for;
// true when any answer was taken.
bool take_composer_documents(ChatChannel& chat);
// Appends the finished images at the front of the chat's pending list;
// true when one of them asks for the prompt field's focus.
bool take_composer_images(PanelServices& services, ChatChannel& chat, const ui::Context& ctx);

// 5,000 characters or 79 line feeds.
bool is_long_paste(std::string_view text);
// Moves a long paste out of `field` (where it ends the text, else its last
// occurrence) into a pasted document; false, and the text left as it is,
// when it is not long or the document was refused.
bool attach_long_paste(ChatChannel& chat, std::string& field, std::string_view paste);

// Puts a document back into the message: its text on a new line, or (a
// workspace file without its text) "@{path}" after a space.
void insert_document_into(std::string& message, const sessions::AttachedDocument& document);

// The name a path is reported under: its file name when that is text, else
// the whole path as displayed.
std::string attachment_display_name(const std::filesystem::path& path);

}  // namespace vessarin::agent_panel
