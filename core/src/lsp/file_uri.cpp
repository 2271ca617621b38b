#include "lsp/file_uri.hpp"

namespace vessarin::lsp {

namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

std::string file_uri_from_path(const std::filesystem::path& path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string& bytes = path.native();
  std::string uri = "file://";
  uri.reserve(uri.size() + bytes.size() + 8);
  // An absolute path brings its own first slash: "file://" + "/home/a".
  if (bytes.empty() || bytes.front() != '/') uri.push_back('/');
  for (const char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (unreserved(c) || c == '/') {
      uri.push_back(ch);
    } else {
      uri.push_back('%');
      uri.push_back(kHex[c >> 4]);
      uri.push_back(kHex[c & 0xF]);
    }
  }
  return uri;
}

std::optional<std::filesystem::path> path_from_file_uri(std::string_view uri) {
  constexpr std::string_view kPrefix = "file://";
  if (uri.size() < kPrefix.size() || uri.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string_view rest = uri.substr(kPrefix.size());
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  std::string text = "/";
  text.reserve(rest.size() + 1);
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size()) {
      const int hi = hex_value(rest[i + 1]);
      const int lo = hex_value(rest[i + 2]);
      if (hi >= 0 && lo >= 0) {
        const char byte = static_cast<char>(hi * 16 + lo);
        if (byte == '/' || byte == '\0') return std::nullopt;
        text.push_back(byte);
        i += 2;
        continue;
      }
    }
    text.push_back(rest[i]);
  }
  return std::filesystem::path(std::move(text));
}

bool same_document_uri(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const auto pa = path_from_file_uri(a);
  if (!pa) return false;
  const auto pb = path_from_file_uri(b);
  return pb && pa->native() == pb->native();
}

std::string canonical_document_uri(std::string_view uri) {
  if (const auto path = path_from_file_uri(uri)) return file_uri_from_path(*path);
  return std::string(uri);
}

}  // namespace vessarin::lsp
