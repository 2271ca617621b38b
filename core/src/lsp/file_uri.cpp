#include "lsp/file_uri.hpp"

#include "util/text.hpp"

namespace vessarin::lsp {

namespace {

void replace_every(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

}  // namespace

std::string file_uri_from_path(const std::filesystem::path& path) {
  std::string text = text::lossy_utf8(path.native());
  replace_every(text, "%", "%25");
  replace_every(text, " ", "%20");
  replace_every(text, "#", "%23");
  replace_every(text, "?", "%3F");
  // An absolute path brings its own first slash: "file://" + "/home/a".
  if (!text.empty() && text.front() == '/') return "file://" + text;
  return "file:///" + text;
}

std::optional<std::filesystem::path> path_from_file_uri(std::string_view uri) {
  constexpr std::string_view kPrefix = "file://";
  if (uri.size() < kPrefix.size() || uri.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string_view rest = uri.substr(kPrefix.size());
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  std::string text(rest);
  replace_every(text, "%20", " ");
  replace_every(text, "%23", "#");
  replace_every(text, "%3F", "?");
  replace_every(text, "%25", "%");
  if (text.empty()) return std::nullopt;
  return std::filesystem::path("/" + text);
}

}  // namespace vessarin::lsp
