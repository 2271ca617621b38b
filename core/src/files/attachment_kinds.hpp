// What an attached file or pasted text is, by name and content: the image
// and text-document tests, the MIME type an image is sent under, the line
// ends a document is kept with and the name a pasted text gets. The
// composer and the prompt drafts use the same rules.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace vessarin::files {

// The text after the last "." of the file name, in ASCII lower case; empty
// when there is none or the only "." is the name's first character.
std::string attachment_extension(const std::filesystem::path& path);

// png, jpg, jpeg, gif, bmp or webp.
bool is_image_path(const std::filesystem::path& path);
// jpg/jpeg "image/jpeg", gif "image/gif", webp "image/webp"; else "image/png".
std::string image_mime_for_path(const std::filesystem::path& path);
// A known source or text extension, or a known file name (README,
// Dockerfile..., package-lock.json, ...).
bool is_text_document_path(const std::filesystem::path& path);

// CR LF, then any lone CR, become LF.
std::string normalise_line_ends(std::string_view text);

// The kind of a pasted text by its first non-blank line: "stack-trace",
// "build-output", "pasted-markup", "pasted-json" or "pasted-text".
std::string pasted_text_kind(std::string_view text);
// "{kind}.txt" for the first paste held, "{kind}-{n+1}.txt" when `held`
// pastes are attached already.
std::string pasted_document_name(std::string_view text, std::size_t held);

}  // namespace vessarin::files
