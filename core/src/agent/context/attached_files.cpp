#include "agent/context/attached_files.hpp"

#include <algorithm>

#include "util/text.hpp"

namespace vessarin::agent::context {

namespace {

constexpr std::string_view kClosingTag = "</attached_file";

std::string escape_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

// The content goes in as written, except that a closing tag (in any letter
// case) has its "<" written as "&lt;": a file must not be able to end its
// element and have its remaining text read as the operator's own words.
void append_content(std::string& out, std::string_view content) {
  std::size_t from = 0;
  for (std::size_t lt = content.find('<'); lt != std::string_view::npos; lt = content.find('<', lt + 1)) {
    if (!text::starts_with_ignore_ascii_case(content.substr(lt), kClosingTag)) continue;
    out.append(content.substr(from, lt - from));
    out += "&lt;";
    from = lt + 1;
  }
  out.append(content.substr(from));
}

}  // namespace

AttachmentText take_attachment_text(std::string_view text) {
  AttachmentText out;
  out.content.reserve(std::min<std::size_t>((text.size() + 3) / 4, kAttachmentMaxChars));
  const std::string_view head = text::take_chars(text, kAttachmentMaxChars);
  out.content.assign(head);
  out.truncated = head.size() < text.size();
  return out;
}

std::string attachment_display_path(const std::filesystem::path& relative) {
  std::string out;
  for (const std::filesystem::path& part : relative.relative_path()) {
    const std::string name = part.string();
    if (name.empty() || name == "." || name == "..") continue;
    if (!out.empty()) out.push_back('/');
    out += text::lossy_utf8(name);
  }
  return out;
}

std::string render_attached_files(const std::vector<AttachedFile>& files) {
  if (files.empty()) return {};
  std::string out(kAttachedFilesHeader);
  for (const AttachedFile& f : files) {
    out += "\n<attached_file path=\"";
    out += escape_path(f.path);
    out += "\">\n";
    append_content(out, f.content);
    if (f.truncated) out += "\n\u2026[truncated]";
    out += "\n</attached_file>\n";
  }
  return out;
}

}  // namespace vessarin::agent::context
